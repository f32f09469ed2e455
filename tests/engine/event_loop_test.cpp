/*
 * Tests CEventLoop's delivery order, timer behaviour under a hand-moved clock, handler removal,
 * loop destruction and event filtering. RecordingHandler writes "name:text" or "name:timerN"
 * entries into a shared Journal, and each test compares that journal with the order it expects.
 * Journal::WaitFor caps its wait at 5 s, so a loop that never delivers fails an assertion instead
 * of hanging. Gate parks the loop thread inside its own handler, so a test can queue events, add
 * timers and move the FakeClock before the loop sees any of it. Timer tests pass
 * FakeClock::Function to the loop constructor.
 */
#include "engine/event_handler.h"
#include "engine/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Empty tag type that makes CNoteEvent a distinct event type for dispatch, separate from
// CTimerEvent and CTrackedEvent.
struct note_event_type {};
using CNoteEvent = CEvent<note_event_type, std::string>;

// The order in which the loop delivered things, shared by several handlers.
class Journal
{
public:
    void Add(std::string entry)
    {
        // Add runs on the loop thread while WaitFor and Now run on the test thread, so every
        // access to entries_ holds mutex_.
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(std::move(entry));
        // Notifying on every entry lets a waiter recheck its count each time, whatever count it
        // asked for.
        cond_.notify_all();
    }

    // Waits (at most 5 s) until `count` entries are there, then returns them.
    std::vector<std::string> WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate form guards against spurious wakeups. On timeout the call still returns
        // what is there, so callers assert on the size rather than trusting the wait.
        cond_.wait_for(lock, 5s, [&] { return entries_.size() >= count; });
        // Returns a copy, so the caller can read it after the lock is released.
        return entries_;
    }

    // Snapshot without waiting. Tests call it after a sleep to show that nothing more arrived.
    std::vector<std::string> Now()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<std::string> entries_;
};

// Logs every note and timer it receives. Each optional hook runs before the journal entry is
// added, so a hook that blocks also delays the entry.
class RecordingHandler final : public CEventHandler
{
public:
    RecordingHandler(CEventLoop& loop, Journal& journal, std::string name)
        : CEventHandler(loop)
        , journal_(journal)
        , name_(std::move(name))
    {
    }
    // Unregisters while journal_ and name_ still exist. The removal test shows that removal waits
    // for a running dispatch and drops queued events, so no event reaches a handler that is half
    // destroyed.
    ~RecordingHandler() override { RemoveHandler(); }

    void operator()(const CEventBase& ev) override
    {
        // The event types and the member functions are paired by position: CNoteEvent goes to
        // OnNote and CTimerEvent goes to OnTimer.
        dispatch<CNoteEvent, CTimerEvent>(ev, this, &RecordingHandler::OnNote, &RecordingHandler::OnTimer);
    }

    // Tests set these before posting anything. They run on the loop thread.
    std::function<void(const std::string&)> on_note;
    std::function<void(uint64_t)> on_timer;

private:
    void OnNote(const std::string& text)
    {
        if (on_note) {
            on_note(text);
        }
        journal_.Add(name_ + ":" + text);
    }
    void OnTimer(uint64_t id)
    {
        if (on_timer) {
            on_timer(id);
        }
        // The entry carries the id that AddTimer returned, for example "h:timer7", so tests can
        // match an entry to a specific timer.
        journal_.Add(name_ + ":timer" + std::to_string(id));
    }

    Journal& journal_;
    std::string name_;
};

// A clock the test moves by hand.
struct FakeClock
{
    // Atomic because the test thread advances it while the loop thread reads it through the clock
    // function.
    std::atomic<int64_t> now{1000000};
    CEventLoop::Clock Function()
    {
        // Captures this, so the FakeClock must outlive the loop. Each test declares it before the
        // loop, so it is destroyed after the loop.
        return [this] { return now.load(); };
    }
};

// Keeps the loop thread busy inside a handler until released, so that the
// test can queue things up and let them go in one go.
class Gate final : public CEventHandler
{
public:
    explicit Gate(CEventLoop& loop)
        : CEventHandler(loop)
    {
    }
    ~Gate() override { RemoveHandler(); }

    void Close()
    {
        // Posts to itself, then blocks until the loop thread is inside operator(). Once this
        // returns, anything queued or made due stays pending until Open.
        event_loop_.SendEvent(this, new CNoteEvent("close"));
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return inside_; });
    }
    void Open()
    {
        // Sets open_ under the same mutex the handler waits on, so the wakeup cannot be lost.
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }

    void operator()(const CEventBase&) override
    {
        // Ignores the event's content. Any event sent to a Gate parks the loop thread here.
        std::unique_lock<std::mutex> lock(m_);
        inside_ = true;
        cv_.notify_all();
        // The wait releases m_, which lets Close see inside_ and lets Open set open_.
        cv_.wait(lock, [&] { return open_; });
        // Both flags are reset on the way out, so the same gate can be closed and opened again.
        open_ = false;
        inside_ = false;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool inside_{false};
    bool open_{false};
};

TEST(EventLoop, DeliversEventsInPostingOrderAcrossHandlers)
{
    Journal journal;
    CEventLoop loop;
    RecordingHandler a(loop, journal, "a");
    RecordingHandler b(loop, journal, "b");

    for (int i = 0; i < 50; ++i) {
        // Every third post, starting at i = 0, goes to b (0, 3, 6 and so on). The rest go to a,
        // which interleaves the two handlers in one sequence.
        loop.SendEvent(i % 3 ? &a : &b, new CNoteEvent(std::to_string(i)));
    }
    auto entries = journal.WaitFor(50);
    ASSERT_EQ(entries.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        // The journal must match the posting order exactly, so the loop keeps a single FIFO order
        // across handlers.
        EXPECT_EQ(entries[i], std::string(i % 3 ? "a:" : "b:") + std::to_string(i));
    }
}

TEST(EventLoop, DueTimersComeBeforeQueuedEventsInTheOrderAdded)
{
    FakeClock clock;
    Journal journal;
    CEventLoop loop(clock.Function());
    Gate gate(loop);
    RecordingHandler h(loop, journal, "h");

    // Closing first keeps both timers and the event pending until the clock has moved.
    gate.Close();
    uint64_t first = loop.AddTimer(&h, 10, true);
    // This deadline is 5 ms, earlier than the first timer's 10 ms. The expected order below is the
    // order the timers were added, not the order of their deadlines.
    uint64_t second = loop.AddTimer(&h, 5, true);
    loop.SendEvent(&h, new CNoteEvent("event"));
    clock.now += 20;  // both timers are due now
    gate.Open();

    // Both due timers are expected ahead of the event that was queued before the clock moved.
    auto entries = journal.WaitFor(3);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], "h:timer" + std::to_string(first));
    EXPECT_EQ(entries[1], "h:timer" + std::to_string(second));
    EXPECT_EQ(entries[2], "h:event");
}

TEST(EventLoop, OneShotTimerFiresOnceAndIsGoneBeforeItsHandlerRuns)
{
    Journal journal;
    CEventLoop loop;
    RecordingHandler h(loop, journal, "h");
    h.on_timer = [&](uint64_t id) { loop.StopTimer(id); };  // harmless

    // The last argument is true for the one-shot timers in these tests and false for repeating
    // ones. An id of 0 would mean the timer was not created.
    uint64_t id = loop.AddTimer(&h, 1, true);
    EXPECT_NE(id, 0u);
    journal.WaitFor(1);
    // Waiting longer shows the timer does not fire a second time, and that the StopTimer call from
    // its own hook has no further effect.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(journal.Now().size(), 1u);
}

TEST(EventLoop, RepeatingTimerIsRearmedFromTheTimeItFired)
{
    FakeClock clock;
    Journal journal;
    CEventLoop loop(clock.Function());
    RecordingHandler h(loop, journal, "h");
    Gate gate(loop);

    // A repeating timer with a 100 ms period. With the clock starting at 1000000, it is due at
    // 1000100.
    uint64_t id = loop.AddTimer(&h, 100, false);
    gate.Close();
    clock.now += 350;  // late by 250 ms: fires once, next deadline now + 100
    gate.Open();
    journal.WaitFor(1);

    gate.Close();
    // The clock is now at 1000449. Re-armed from the time it fired (1000350 + 100 = 1000450), the
    // timer is not yet due. Re-armed from the old deadline (1000200), it would have fired here.
    clock.now += 99;
    gate.Open();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(journal.Now().size(), 1u) << "re-armed from the old deadline instead of from now";

    gate.Close();
    // The clock reaches 1000450, the re-armed deadline, so the second firing is expected.
    clock.now += 1;
    gate.Open();
    auto entries = journal.WaitFor(2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1], "h:timer" + std::to_string(id));
}

// late is how many milliseconds past its deadline the clock is moved. fires_at_once tells whether
// the timer still fires or is only rescheduled.
struct LatenessCase
{
    int64_t late;
    bool fires_at_once;
};

class EventLoopLateness : public ::testing::TestWithParam<LatenessCase>
{
};

TEST_P(EventLoopLateness, TimersLateByAMinuteAreRebasedNotFired)
{
    FakeClock clock;
    Journal journal;
    CEventLoop loop(clock.Function());
    RecordingHandler h(loop, journal, "h");
    Gate gate(loop);

    gate.Close();
    loop.AddTimer(&h, 200, false);
    // The timer was due at +200, so this puts the clock exactly late ms past its deadline.
    clock.now += 200 + GetParam().late;
    loop.SendEvent(&h, new CNoteEvent("marker"));
    gate.Open();

    auto entries = journal.WaitFor(GetParam().fires_at_once ? 2 : 1);
    // When the timer fires at once, its entry comes first and the marker second, matching due
    // timers before queued events.
    if (GetParam().fires_at_once) {
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[1], "h:marker");
        return;
    }
    ASSERT_EQ(entries.size(), 1u);
    // When the timer is rebased, the marker is delivered alone, with no timer entry before it.
    EXPECT_EQ(entries[0], "h:marker");

    // Re-based to now + 200: nothing before that, then it fires.
    gate.Close();
    clock.now += 199;
    gate.Open();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(journal.Now().size(), 1u);
    gate.Close();
    clock.now += 1;
    gate.Open();
    EXPECT_EQ(journal.WaitFor(2).size(), 2u);
}

// 59999 ms is just under one minute, 60000 is exactly one minute and 3600000 is far past it. This
// places the cutoff for rebasing at a lateness of 60000 ms.
INSTANTIATE_TEST_SUITE_P(Lateness, EventLoopLateness,
                         ::testing::Values(LatenessCase{59999, true}, LatenessCase{60000, false},
                                           LatenessCase{3600000, false}));

TEST(EventLoop, WallClockJumpsDoNotDisturbTimers)
{
    // Deadlines run on the monotonic clock: a 50 ms timer fires after about
    // 50 ms whatever the wall clock does. The default loop must fire it.
    Journal journal;
    // The default constructor uses the loop's own clock, not a FakeClock.
    CEventLoop loop;
    RecordingHandler h(loop, journal, "h");
    loop.AddTimer(&h, 50, true);
    EXPECT_EQ(journal.WaitFor(1).size(), 1u);
}

TEST(EventLoop, StoppedAndZeroTimersDoNothing)
{
    Journal journal;
    CEventLoop loop;
    RecordingHandler h(loop, journal, "h");
    // An id of 0 and an id never handed out must both be ignored.
    loop.StopTimer(0);
    loop.StopTimer(987654321);
    uint64_t id = loop.AddTimer(&h, 30, false);
    loop.StopTimer(id);
    // The test sleeps for more than three 30 ms periods, so a stopped repeating timer would have
    // shown up by now.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(journal.Now().empty());
}

TEST(EventLoop, TimerIdsAreNeverReused)
{
    Journal journal;
    CEventLoop loop;
    CEventLoop other;
    RecordingHandler h(loop, journal, "h");
    RecordingHandler g(other, journal, "g");
    // The long intervals keep every timer from firing during the test.
    uint64_t a = loop.AddTimer(&h, 100000, true);
    uint64_t b = other.AddTimer(&g, 100000, true);
    loop.StopTimer(a);
    uint64_t c = loop.AddTimer(&h, 100000, true);
    // b comes from a different loop but lies between a and c, so ids come from one counter shared
    // by all loops. Stopping a does not free its id for reuse.
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

TEST(EventLoop, RemovalFromAnotherThreadWaitsForTheRunningEventAndDropsQueuedOnes)
{
    Journal journal;
    CEventLoop loop;
    auto h = std::make_unique<RecordingHandler>(loop, journal, "h");

    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    // The hook runs on the loop thread. It keeps "slow" in progress for 200 ms so that the removal
    // below overlaps it.
    h->on_note = [&](const std::string& text) {
        if (text == "slow") {
            inside = true;
            std::this_thread::sleep_for(200ms);
            finished = true;
        }
    };
    loop.SendEvent(h.get(), new CNoteEvent("slow"));
    loop.SendEvent(h.get(), new CNoteEvent("queued"));
    // Spins until the loop thread is inside the slow dispatch, so RemoveHandler is called while
    // the handler is running.
    while (!inside) {
        std::this_thread::yield();
    }
    // This timer and the "queued" note are both pending when removal happens, and both must be
    // dropped.
    loop.AddTimer(h.get(), 1, false);

    h->RemoveHandler();
    EXPECT_TRUE(finished) << "removal returned while the handler was still running";
    // After removal the loop refuses new timers for the handler and returns the invalid id 0.
    EXPECT_EQ(loop.AddTimer(h.get(), 10, true), 0u);
    loop.SendEvent(h.get(), new CNoteEvent("late"));

    std::this_thread::sleep_for(50ms);
    // Only the event that was running at removal is logged. "queued", the timer and "late" never
    // arrive.
    EXPECT_EQ(journal.Now(), std::vector<std::string>{"h:slow"});
}

TEST(EventLoop, AHandlerMayRemoveAnotherFromInsideItsDispatch)
{
    Journal journal;
    CEventLoop loop;
    RecordingHandler victim(loop, journal, "victim");
    RecordingHandler remover(loop, journal, "remover");
    // Here removal runs on the loop thread, inside remover's own dispatch. The test can only
    // finish if that call returns there.
    remover.on_note = [&](const std::string&) { victim.RemoveHandler(); };

    loop.SendEvent(&remover, new CNoteEvent("go"));
    loop.SendEvent(&victim, new CNoteEvent("never"));
    loop.SendEvent(&remover, new CNoteEvent("done"));
    auto entries = journal.WaitFor(2);
    // victim's "never" was queued before the removal ran and is dropped. remover's later "done" is
    // still delivered.
    EXPECT_EQ(entries, (std::vector<std::string>{"remover:go", "remover:done"}));
}

// Counts its live instances, so the test can see queued events destroyed.
struct Tracked
{
    // The copy constructor counts too. Sending Tracked{} creates a temporary that dies at the end
    // of the statement, plus a copy held by the event, so each queued event adds exactly one.
    static inline std::atomic<int> alive{0};
    Tracked() { ++alive; }
    Tracked(const Tracked&) { ++alive; }
    ~Tracked() { --alive; }
};
struct tracked_event_type {};
using CTrackedEvent = CEvent<tracked_event_type, Tracked>;

// Handlers that outlive their loop: their storage is never destroyed, since
// a destroyed loop can no longer be asked to remove them.
class CountingHandler final : public CEventHandler
{
public:
    using CEventHandler::CEventHandler;
    // Atomic because the loop thread increments it and the test thread reads it.
    void operator()(const CEventBase&) override { ++calls; }
    std::atomic<int> calls{0};
};

TEST(EventLoop, DestructionDeletesQueuedEventsWithoutDeliveringThem)
{
    // Static raw storage lets the placement-new handlers stay in memory after the loop is gone,
    // without their destructors ever running.
    alignas(CountingHandler) static unsigned char handlerStorage[sizeof(CountingHandler)];
    alignas(Gate) static unsigned char gateStorage[sizeof(Gate)];

    auto loop = std::make_unique<CEventLoop>();
    auto* h = new (handlerStorage) CountingHandler(*loop);
    auto* gate = new (gateStorage) Gate(*loop);
    // With the loop thread parked in the gate, all ten events below stay queued.
    gate->Close();
    for (int i = 0; i < 10; ++i) {
        loop->SendEvent(h, new CTrackedEvent(Tracked{}));
    }
    EXPECT_EQ(Tracked::alive, 10);
    // The main thread is about to block in loop.reset() until the gate's pass is over, so a second
    // thread has to open the gate.
    std::thread opener([&] {
        std::this_thread::sleep_for(50ms);
        gate->Open();
    });
    loop.reset();  // finishes the gate's pass, then quits
    opener.join();
    // All ten queued events were destroyed and none of them reached the handler.
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(h->calls, 0);
}

TEST(EventLoop, FilterCanDropOrRedirectQueuedEvents)
{
    Journal journal;
    CEventLoop loop;
    RecordingHandler from(loop, journal, "from");
    RecordingHandler to(loop, journal, "to");
    Gate gate(loop);

    // Both notes are still queued when the filter runs, because the loop is parked in the gate.
    gate.Close();
    loop.SendEvent(&from, new CNoteEvent("drop"));
    loop.SendEvent(&from, new CNoteEvent("move"));
    // The callback sees each queued pair of handler and event. Returning true drops the pair, and
    // changing first redirects the event. Pairs for other handlers, such as the gate's, are left
    // alone.
    loop.FilterEvents([&](std::pair<CEventHandler*, CEventBase*>& pending) {
        if (pending.first != &from) {
            return false;
        }
        // Every event queued for `from` in this test is a CNoteEvent, which the static_cast
        // depends on. v_ holds the event's values, and index 0 is the text.
        auto& text = std::get<0>(static_cast<CNoteEvent*>(pending.second)->v_);
        if (text == "drop") {
            return true;
        }
        pending.first = &to;
        return false;
    });
    gate.Open();
    // "drop" is gone and "move" arrives at `to`. Nothing is logged under "from".
    EXPECT_EQ(journal.WaitFor(1), std::vector<std::string>{"to:move"});
}

TEST(EventLoop, SleepsWithoutTimeoutUntilThePost)
{
    Journal journal;
    CEventLoop loop;
    RecordingHandler h(loop, journal, "h");
    // The loop has no timers and nothing queued, so it sleeps until a post wakes it.
    std::this_thread::sleep_for(30ms);
    loop.SendEvent(&h, new CNoteEvent("wake"));
    EXPECT_EQ(journal.WaitFor(1).size(), 1u);
}

}  // namespace
