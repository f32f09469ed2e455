#pragma once

// The engine's event loop: one thread that delivers posted events to their
// handlers, first in first out across all handlers, and runs timers. Timers
// come first: while any timer is due, no queued event is delivered, and each
// pass delivers at most one timer or one event.

#include "engine/event.h"
#include "engine/sync.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

class CEventHandler;

struct timer_event_type {};
using CTimerEvent = CEvent<timer_event_type, uint64_t>;

class CEventLoop final
{
public:
    // A clock in milliseconds. Deadlines run on the monotonic clock, so
    // setting the wall clock back or forward never stalls or rushes timers.
    using Clock = std::function<int64_t()>;

    CEventLoop();
    // For tests: a loop whose timers read `clock`.
    explicit CEventLoop(Clock clock);
    // Delivers nothing more, deletes queued events undelivered. Must not be
    // called from the loop's own thread.
    ~CEventLoop();

    CEventLoop(const CEventLoop&) = delete;
    CEventLoop& operator=(const CEventLoop&) = delete;

    // Takes ownership of `ev`. Any thread. An event for a handler that is
    // being removed is deleted at once.
    void SendEvent(CEventHandler* handler, CEventBase* ev);

    // Returns once no event or timer of `handler` can be delivered any more.
    // A handler must not remove itself from inside its own dispatch.
    void RemoveHandler(CEventHandler* handler);

    // Calls `filter` for each queued pair, front to back, under the loop's
    // lock; a pair for which it returns true is dropped and its event deleted.
    // The filter may rewrite the pair's handler. It must not call the loop.
    void FilterEvents(const std::function<bool(std::pair<CEventHandler*, CEventBase*>&)>& filter);

    // Returns the new timer's id (never 0), or 0 for a handler being removed.
    uint64_t AddTimer(CEventHandler* handler, int ms_interval, bool one_shot);
    // 0 and unknown ids are ignored.
    void StopTimer(uint64_t id);

    // Timers later than this are re-based instead of fired.
    static constexpr int64_t kRebaseLateness = 60000;

private:
    struct timer_data
    {
        CEventHandler* handler_{};
        uint64_t id_{};
        int64_t deadline_{};
        int ms_interval_{};
        bool one_shot_{};
    };

    void Entry();
    int GetNextWaitInterval();
    int64_t Remaining(timer_data& timer, int64_t now);
    bool ProcessTimers();
    bool ProcessEvent();

    Clock clock_;
    std::deque<std::pair<CEventHandler*, CEventBase*>> pending_events_;
    std::vector<timer_data> timers_;
    CMutex sync_;
    CCondition cond_;
    bool work_pending_{false};
    bool quit_{false};
    CEventHandler* active_handler_{nullptr};
    std::thread thread_;
};
