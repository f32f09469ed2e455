/*
 * Runs one worker thread that, under a single mutex, fires due timers and delivers queued events,
 * and sleeps on a condition variable when neither is ready. Posting, timer changes and handler
 * removal take the same mutex and wake the worker through work_pending_. A handler's callback
 * always runs with the mutex released and active_handler_ set, which lets RemoveHandler() wait for
 * a running callback to return. The loop owns each event from posting on and deletes it after
 * delivery or when it is dropped.
 */
#include "engine/event_loop.h"

#include "engine/event_handler.h"
#include "platform/monotonic_clock.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>

namespace {
// One process-wide id counter for all loops; 0 means "no timer".
std::atomic<uint64_t> next_timer_id{0};
}  // namespace

CEventLoop::CEventLoop()
    : CEventLoop(&ks::platform::MonotonicMilliseconds)
{
}

CEventLoop::CEventLoop(Clock clock)
    : clock_(std::move(clock))
{
    // Started in the body, after every member is initialised, because Entry() reads them at once.
    thread_ = std::thread([this] { Entry(); });
}

CEventLoop::~CEventLoop()
{
    {
        CScopedLock lock(sync_);
        // Setting work_pending_ keeps Entry() from going back to wait before it checks quit_.
        work_pending_ = true;
        quit_ = true;
        cond_.signal(lock);
    }
    assert(thread_.get_id() != std::this_thread::get_id());
    thread_.join();

    CScopedLock lock(sync_);
    // Events still queued after the thread has ended were never delivered, so they are deleted
    // here.
    for (auto& pending : pending_events_) {
        delete pending.second;
    }
    pending_events_.clear();
    timers_.clear();
}

void CEventLoop::SendEvent(CEventHandler* handler, CEventBase* ev)
{
    assert(handler);
    CScopedLock lock(sync_);
    if (handler->removing_) {
        delete ev;
        return;
    }
    pending_events_.emplace_back(handler, ev);
    work_pending_ = true;
    cond_.signal(lock);
}

void CEventLoop::RemoveHandler(CEventHandler* handler)
{
    CScopedLock lock(sync_);
    handler->removing_ = true;

    auto dropEvent = [handler](std::pair<CEventHandler*, CEventBase*>& pending) {
        if (pending.first != handler) {
            return false;
        }
        delete pending.second;
        return true;
    };
    pending_events_.erase(std::remove_if(pending_events_.begin(), pending_events_.end(), dropEvent),
                          pending_events_.end());
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [handler](const timer_data& t) { return t.handler_ == handler; }),
                  timers_.end());

    // Polls every millisecond, with the lock released, until this handler's running callback, if
    // any, returns; the loop thread needs the lock to clear active_handler_.
    while (active_handler_ == handler) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
    }
}

void CEventLoop::FilterEvents(const std::function<bool(std::pair<CEventHandler*, CEventBase*>&)>& filter)
{
    CScopedLock lock(sync_);
    auto drop = [&filter](std::pair<CEventHandler*, CEventBase*>& pending) {
        if (!filter(pending)) {
            return false;
        }
        delete pending.second;
        return true;
    };
    pending_events_.erase(std::remove_if(pending_events_.begin(), pending_events_.end(), drop),
                          pending_events_.end());
}

uint64_t CEventLoop::AddTimer(CEventHandler* handler, int ms_interval, bool one_shot)
{
    const int64_t now = clock_();
    CScopedLock lock(sync_);
    if (handler->removing_) {
        return 0;
    }
    timer_data timer;
    timer.handler_ = handler;
    // Pre-increment, so the first id is 1 and 0 stays free to mean no timer.
    timer.id_ = ++next_timer_id;
    // Example: clock 5000 and interval 250 give a deadline of 5250.
    timer.deadline_ = now + ms_interval;
    timer.ms_interval_ = ms_interval;
    timer.one_shot_ = one_shot;
    timers_.push_back(timer);
    work_pending_ = true;
    cond_.signal(lock);
    return timer.id_;
}

void CEventLoop::StopTimer(uint64_t id)
{
    if (!id) {
        return;
    }
    CScopedLock lock(sync_);
    auto it = std::find_if(timers_.begin(), timers_.end(), [id](const timer_data& t) { return t.id_ == id; });
    if (it != timers_.end()) {
        timers_.erase(it);
    }
}

void CEventLoop::Entry()
{
    CScopedLock lock(sync_);
    while (!quit_) {
        // Pending work skips the wait; a wait of 0 means a timer is already due.
        if (!work_pending_) {
            int wait = GetNextWaitInterval();
            if (wait == INT_MAX) {
                cond_.wait(lock);
            }
            else if (wait > 0) {
                cond_.wait(lock, wait);
            }
        }
        // Cleared before processing; anything posted during a callback sets it again.
        work_pending_ = false;

        // Each pass fires at most one timer or, when none is due, delivers one event.
        if (!ProcessTimers() && ProcessEvent()) {
            work_pending_ = true;
        }
    }
}

// Remaining time of a timer; a timer late by a minute or more is re-based to
// now + its interval (a suspended machine or a long-blocked loop must not
// fire a burst of stale timers).
int64_t CEventLoop::Remaining(timer_data& timer, int64_t now)
{
    int64_t r = timer.deadline_ - now;
    // Example: deadline 1000 and now 61000 give r = -60000, so the deadline becomes 61000 plus the
    // interval and r becomes the interval.
    if (r <= -kRebaseLateness) {
        timer.deadline_ = now + timer.ms_interval_;
        r = timer.ms_interval_;
    }
    return r;
}

int CEventLoop::GetNextWaitInterval()
{
    if (timers_.empty()) {
        return INT_MAX;
    }
    const int64_t now = clock_();
    // Starting at INT_MAX caps the result, so the cast to int cannot overflow; an overdue timer
    // gives 0, so Entry() does not wait.
    int64_t smallest = INT_MAX;
    for (auto& timer : timers_) {
        smallest = std::min(smallest, Remaining(timer, now));
    }
    return static_cast<int>(std::max<int64_t>(smallest, 0));
}

bool CEventLoop::ProcessTimers()
{
    if (timers_.empty()) {
        return false;
    }
    const int64_t now = clock_();

    auto due = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        const int64_t late = now - it->deadline_;
        // A timer a minute or more late is re-based and skipped in this pass.
        if (late >= kRebaseLateness) {
            Remaining(*it, now);
            continue;
        }
        // The first due timer in list order fires, which is not necessarily the earliest.
        if (late >= 0) {
            due = it;
            break;
        }
    }
    if (due == timers_.end()) {
        return false;
    }

    CEventHandler* const handler = due->handler_;
    const uint64_t id = due->id_;
    if (due->one_shot_) {
        timers_.erase(due);
    }
    else {
        // A repeating timer's next deadline counts from now, so a late firing is not followed by
        // catch-up firings.
        due->deadline_ = now + due->ms_interval_;
    }

    // Queued events or a quit request make the next pass skip the wait; events posted during the
    // callback set work_pending_ themselves.
    const bool more = !pending_events_.empty() || quit_;
    if (!handler->removing_) {
        active_handler_ = handler;
        sync_.unlock();
        // The timer event lives on the stack and is handled with the lock released, so the handler
        // may post events or change timers.
        CTimerEvent ev(id);
        (*handler)(ev);
        sync_.lock();
        active_handler_ = nullptr;
    }
    if (more) {
        work_pending_ = true;
    }
    return true;
}

bool CEventLoop::ProcessEvent()
{
    if (pending_events_.empty()) {
        return false;
    }
    auto [handler, ev] = pending_events_.front();
    pending_events_.pop_front();
    const bool more = !pending_events_.empty() || quit_;

    // A null handler, which a filter may leave in a pair, and a handler under removal both get
    // their events deleted undelivered.
    if (!handler || handler->removing_) {
        delete ev;
        return more;
    }

    active_handler_ = handler;
    sync_.unlock();
    if (ev) {
        (*handler)(*ev);
    }
    delete ev;
    sync_.lock();
    active_handler_ = nullptr;
    return more;
}
