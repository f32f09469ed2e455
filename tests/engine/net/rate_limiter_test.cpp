/*
 * Tests how the rate limiter splits each direction's limit into per-tick budgets for the objects
 * registered with it. A fake clock drives the event loop. Tick() moves that clock on by one tick
 * interval and then uses Sync to wait until the loop has run what fell due, so budgets read
 * afterwards show the new tick. Holder counts its OnRateAvailable wake-ups on the loop thread. The
 * tests cover shares, caps and how a capped excess is handed on, burst tolerance, the one-byte
 * minimum, when the tick starts and stops, wake-ups and calls back into the limiter, and the debt
 * a leaving object passes to the next arrival.
 */
#include "engine/event_handler.h"
#include "engine/event_loop.h"
#include "engine/net/rate_limiter.h"
#include "engine/support/memory_options.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ks::test::CMemoryOptions;

constexpr RateDirection in = RateDirection::inbound;
constexpr RateDirection out = RateDirection::outbound;

// The loop's clock, moved by hand. It also counts how often the loop reads
// it: a loop without timers never does.
struct FakeClock
{
    std::atomic<int64_t> now{5000000};
    std::atomic<int> reads{0};
    CEventLoop::Clock Function()
    {
        return [this] {
            // Counting every read lets TickRunning() tell a loop that checks its timers from one
            // that sleeps without a timeout.
            ++reads;
            return now.load();
        };
    }
};

struct sync_event_type {};

// An event that the loop delivers after every due timer: once Sync() returns,
// the ticks due before it have run.
class Sync final : public CEventHandler
{
public:
    explicit Sync(CEventLoop& loop)
        : CEventHandler(loop)
    {
    }
    ~Sync() override { RemoveHandler(); }

    void operator()()
    {
        std::unique_lock<std::mutex> lock(m_);
        // Each call waits for its own event by number, so a seen_ count left over from an earlier
        // call cannot end this wait early.
        const int wanted = ++sent_;
        event_loop_.SendEvent(this, new CEvent<sync_event_type>());
        // The wait releases m_, so the handler on the loop thread can take it and bump seen_. The
        // predicate also absorbs spurious wake-ups.
        cv_.wait(lock, [&] { return seen_ == wanted; });
    }

private:
    void operator()(const CEventBase&) override
    {
        std::lock_guard<std::mutex> lock(m_);
        ++seen_;
        cv_.notify_all();
    }

    std::mutex m_;
    std::condition_variable cv_;
    int sent_{0};
    int seen_{0};
};

// A budget holder that notes its wake-ups (on the loop thread).
class Holder final : public CRateLimiterObject
{
public:
    void OnRateAvailable(RateDirection direction) override
    {
        std::lock_guard<std::mutex> lock(m_);
        // This runs with m_ held, and on_wakeup runs inside it too. A callback that called
        // Wakeups() on the same holder would deadlock on the non-recursive mutex.
        ++wakeups_[Index(direction)];
        if (on_wakeup) {
            on_wakeup();
        }
    }

    int Wakeups(RateDirection direction)
    {
        std::lock_guard<std::mutex> lock(m_);
        return wakeups_[Index(direction)];
    }

    // Spends the whole budget, as a busy transfer does.
    void SpendAll(RateDirection direction) { UpdateUsage(direction, GetAvailableBytes(direction)); }

    // Set it before the tick that should trigger it. It runs on the loop thread.
    std::function<void()> on_wakeup;

private:
    std::mutex m_;
    int wakeups_[2]{};
};

class RateLimiterTest : public ::testing::Test
{
protected:
    RateLimiterTest()
    {
        // By default only inbound is limited, at 100 KiB/s. An outbound limit of 0 reads back as
        // -1, meaning unlimited.
        options.SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
        options.SetIntOption(OPTION_SPEEDLIMIT_INBOUND, 100);
        options.SetIntOption(OPTION_SPEEDLIMIT_OUTBOUND, 0);
        // Announced by the first NotifyChanged() of a test, if any.
    }

    void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            // Each step moves the clock by exactly one interval, then waits until the loop has
            // handled that tick.
            clock.now += CRateLimiter::kTickInterval;
            sync();
        }
    }

    // Whether the loop still runs a timer: with one it wakes at least every
    // tick interval and reads its clock; without, it sleeps untimed.
    bool TickRunning()
    {
        // Syncing first means any work already pending is handled before the clock reads are
        // counted.
        sync();
        const int before = clock.reads;
        // The sleep is longer than one tick interval. The fake clock does not move, so no tick
        // fires, but a loop that holds a timer still wakes and reads the clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(CRateLimiter::kTickInterval + 100));
        return clock.reads != before;
    }

    std::vector<std::unique_ptr<Holder>> AddHolders(int count)
    {
        std::vector<std::unique_ptr<Holder>> holders;
        for (int i = 0; i < count; ++i) {
            holders.push_back(std::make_unique<Holder>());
            limiter.AddObject(holders.back().get());
        }
        return holders;
    }

    // Declaration order matters. The clock outlives the loop whose clock lambda captures it, and
    // the loop outlives the limiter and sync that register with it.
    CMemoryOptions options;
    FakeClock clock;
    CEventLoop loop{clock.Function()};
    CRateLimiter limiter{loop, options};
    Sync sync{loop};
};

TEST_F(RateLimiterTest, WorkedExampleSharesAndRedistributesTheCappedExcess)
{
    // 100 KiB/s among three: 25,600 bytes a tick, 8,533 each, capped at
    // 102,400 (one second of the whole limit).
    auto h = AddHolders(3);
    // Each arrival's first budget is the tick's 25,600 bytes divided among the objects present so
    // far: 25,600 alone, 12,800 of two, and 25,600 / 3 = 8,533 (rounded down) of three.
    EXPECT_EQ(h[0]->GetAvailableBytes(in), 25600);  // a quarter second's worth, split among those there
    EXPECT_EQ(h[1]->GetAvailableBytes(in), 12800);
    EXPECT_EQ(h[2]->GetAvailableBytes(in), 8533);
    EXPECT_EQ(h[0]->GetAvailableBytes(out), -1);

    // h[0] idles, the others spend everything every tick.
    std::vector<int64_t> busy;
    // The idle h[0] gains 8,533 a tick: 25,600 + 9 × 8,533 = 102,397 after tick 9. On tick 10 it
    // takes 3 bytes to reach the 102,400 cap. The busy two split the other 8,530, 4,265 each. From
    // tick 11 on they split a whole share.
    for (int tick = 1; tick <= 11; ++tick) {
        h[1]->SpendAll(in);
        h[2]->SpendAll(in);
        Tick();
        busy.push_back(h[1]->GetAvailableBytes(in));
        EXPECT_EQ(h[2]->GetAvailableBytes(in), busy.back()) << "tick " << tick;
        if (tick == 9) {
            EXPECT_EQ(h[0]->GetAvailableBytes(in), 25600 + 9 * 8533);
        }
    }
    EXPECT_EQ(h[0]->GetAvailableBytes(in), 102400);
    EXPECT_EQ(busy[0], 8533);
    EXPECT_EQ(busy[8], 8533);
    EXPECT_EQ(busy[9], 8533 + 8530 / 2);  // h[0] took 3 of its share before the cap
    // The remainder is rounded down: 8,533 / 2 = 4,266.
    EXPECT_EQ(busy[10], 8533 + 8533 / 2);
    EXPECT_EQ(h[0]->GetAvailableBytes(out), -1);
}

struct BurstCase
{
    int tolerance;
    int64_t cap;
};

std::ostream& operator<<(std::ostream& os, const BurstCase& c)
{
    return os << "tolerance " << c.tolerance;
}

class RateLimiterBurst : public RateLimiterTest, public ::testing::WithParamInterface<BurstCase>
{
};

TEST_P(RateLimiterBurst, AnIdleBudgetGrowsByOneShareUpToTheCap)
{
    // 4 KiB/s makes a share of 1,024 bytes a tick. The cap is 4,096, 8,192 or 20,480 for tolerance
    // 0, 1 or 2, as the instantiated cases expect.
    options.SetIntOption(OPTION_SPEEDLIMIT_INBOUND, 4);
    options.SetIntOption(OPTION_SPEEDLIMIT_BURSTTOLERANCE, GetParam().tolerance);
    Holder holder;
    limiter.AddObject(&holder);
    EXPECT_EQ(holder.GetAvailableBytes(in), 1024);

    int64_t expected = 1024;
    // At least 19 ticks are needed to climb from 1,024 to the largest cap, so 25 ticks reach every
    // cap and also check that it holds.
    for (int tick = 1; tick <= 25; ++tick) {
        Tick();
        expected = std::min<int64_t>(expected + 1024, GetParam().cap);
        ASSERT_EQ(holder.GetAvailableBytes(in), expected) << "tick " << tick;
    }
    EXPECT_EQ(expected, GetParam().cap);
    // The holder lives on the stack, so it is removed before it goes out of scope.
    limiter.RemoveObject(&holder);
}

INSTANTIATE_TEST_SUITE_P(Tolerances, RateLimiterBurst,
                         ::testing::Values(BurstCase{0, 4096}, BurstCase{1, 8192}, BurstCase{2, 20480}));

TEST_F(RateLimiterTest, EveryObjectGetsAtLeastAByteATick)
{
    options.SetIntOption(OPTION_SPEEDLIMIT_INBOUND, 1);  // 256 bytes a tick
    // Shares are 256 divided by the number of objects present, so every object arriving after the
    // 256th gets 0.
    auto h = AddHolders(300);
    EXPECT_EQ(h.front()->GetAvailableBytes(in), 256);
    EXPECT_EQ(h.back()->GetAvailableBytes(in), 0);
    for (int tick = 1; tick <= 2; ++tick) {
        std::vector<int64_t> before;
        for (auto& holder : h) {
            before.push_back(holder->GetAvailableBytes(in));
        }
        Tick();
        for (size_t i = 0; i < h.size(); ++i) {
            // Even though 256 / 300 rounds down to 0, every object gains exactly one byte each
            // tick. Nobody spends and no cap is near.
            ASSERT_EQ(h[i]->GetAvailableBytes(in), before[i] + 1) << "object " << i << ", tick " << tick;
        }
    }
    for (auto& holder : h) {
        limiter.RemoveObject(holder.get());
    }
}

TEST_F(RateLimiterTest, NoTickWithoutALimit)
{
    struct Case
    {
        int enable;
        int inbound;
        int outbound;
    };
    // Both ways of having no limit are checked: enabled with both limits at zero, and disabled
    // with limits set.
    for (Case c : {Case{1, 0, 0}, Case{0, 100, 20}}) {
        options.SetIntOption(OPTION_SPEEDLIMIT_ENABLE, c.enable);
        options.SetIntOption(OPTION_SPEEDLIMIT_INBOUND, c.inbound);
        options.SetIntOption(OPTION_SPEEDLIMIT_OUTBOUND, c.outbound);
        options.NotifyChanged();
        Holder holder;
        limiter.AddObject(&holder);
        EXPECT_EQ(holder.GetAvailableBytes(in), -1);
        EXPECT_EQ(holder.GetAvailableBytes(out), -1);
        EXPECT_FALSE(TickRunning());
        limiter.RemoveObject(&holder);
    }
}

TEST_F(RateLimiterTest, TheTickStopsWhenTheLastObjectLeaves)
{
    Holder holder;
    limiter.AddObject(&holder);
    limiter.RemoveObject(&holder);
    // One tick lets any timer already armed fire before the check.
    Tick();
    EXPECT_FALSE(TickRunning());
}

TEST_F(RateLimiterTest, AWaitingObjectIsWokenOnceAfterTheNextTick)
{
    Holder waiting, leaving, idle;
    limiter.AddObject(&waiting);
    limiter.AddObject(&leaving);
    limiter.AddObject(&idle);
    // Only objects that spent everything and called Wait() count as waiting. The idle one is never
    // woken.
    for (Holder* h : {&waiting, &leaving}) {
        h->SpendAll(in);
        h->Wait(in);
    }
    limiter.RemoveObject(&leaving);

    Tick();
    // The waiting object is woken once, its waiting flag is cleared and it has a budget again. The
    // object that left while waiting is not woken.
    EXPECT_EQ(waiting.Wakeups(in), 1);
    EXPECT_FALSE(waiting.IsWaiting(in));
    EXPECT_GT(waiting.GetAvailableBytes(in), 0);
    EXPECT_EQ(leaving.Wakeups(in), 0);
    EXPECT_EQ(idle.Wakeups(in), 0);

    Tick();
    // No longer waiting, it is not woken again on the next tick.
    EXPECT_EQ(waiting.Wakeups(in), 1);
    EXPECT_EQ(waiting.Wakeups(out), 0);
}

TEST_F(RateLimiterTest, AWokenObjectMayCallBackIntoTheLimiter)
{
    // The lock is free during the wake-up: the first object unregisters
    // itself and the second, which therefore is not called.
    Holder first, second;
    for (Holder* h : {&first, &second}) {
        limiter.AddObject(h);
        h->SpendAll(in);
        h->Wait(in);
    }
    // The first wake-up removes both objects, so the limiter skips the second one and, with no
    // objects left, stops ticking.
    first.on_wakeup = [&] {
        limiter.RemoveObject(&first);
        limiter.RemoveObject(&second);
    };
    Tick();
    EXPECT_EQ(first.Wakeups(in), 1);
    EXPECT_EQ(second.Wakeups(in), 0);
    EXPECT_FALSE(TickRunning());
}

TEST_F(RateLimiterTest, AnObjectLeavingOnAnotherThreadWaitsForItsRunningWakeUpAndOwesWhatItSpent)
{
    // Its owner closes what the wake-up writes to (an SFTP program's input)
    // and destroys it right after leaving: the wake-up must be over by then.
    // What the wake-up spends after the owner began to leave is owed too.
    Holder holder;
    limiter.AddObject(&holder);
    holder.SpendAll(in);
    holder.Wait(in);
    std::thread owner;
    std::mutex m;
    std::condition_variable cv;
    bool left = false;
    // The owner thread starts inside the wake-up. Its RemoveObject() must block until this
    // callback returns, so `left` stays false for the whole 300 ms.
    holder.on_wakeup = [&] {
        owner = std::thread([&] {
            limiter.RemoveObject(&holder);
            std::lock_guard<std::mutex> lock(m);
            left = true;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(m);
        // Given time to leave, the owner still waits.
        EXPECT_FALSE(cv.wait_for(lock, 300ms, [&] { return left; }));
        // The leaving object's 10,000 bytes of the 25,600 are charged to the next arrival, as the
        // check below expects.
        holder.UpdateUsage(in, 10000);  // of the tick's 25,600
    };
    Tick();
    // Tick() has returned once the wake-up has run. Joining waits for the removal that was blocked
    // until then.
    owner.join();
    EXPECT_TRUE(left);
    EXPECT_EQ(holder.Wakeups(in), 1);

    Holder arrival;
    limiter.AddObject(&arrival);
    EXPECT_EQ(arrival.GetAvailableBytes(in), 25600 - 10000);
    limiter.RemoveObject(&arrival);
}

TEST_F(RateLimiterTest, SwitchingLimitsOffWakesTheWaitingAndStopsTheTick)
{
    Holder holder;
    limiter.AddObject(&holder);
    holder.SpendAll(in);
    holder.Wait(in);

    options.SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 0);
    options.NotifyChanged();
    sync();
    // Disabling takes effect only at the next tick, so the spent budget still reads 0 here.
    EXPECT_EQ(holder.GetAvailableBytes(in), 0) << "budgets change only at the next tick";

    Tick();
    EXPECT_EQ(holder.GetAvailableBytes(in), -1);
    EXPECT_EQ(holder.Wakeups(in), 1);
    EXPECT_FALSE(TickRunning());
    limiter.RemoveObject(&holder);
}

TEST_F(RateLimiterTest, SwitchingLimitsOnStartsTheTick)
{
    options.SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 0);
    // With limits off, the holder added next is unlimited and no timer runs.
    options.NotifyChanged();
    Holder holder;
    limiter.AddObject(&holder);
    EXPECT_FALSE(TickRunning());

    options.SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    options.SetIntOption(OPTION_SPEEDLIMIT_OUTBOUND, 8);
    options.NotifyChanged();
    sync();  // the limit change reached the loop
    Tick();
    EXPECT_EQ(holder.GetAvailableBytes(in), 25600);
    // One tick gives 25,600 inbound and, at 8 KiB/s, 2,048 outbound. The idle inbound budget
    // doubles on the next tick.
    EXPECT_EQ(holder.GetAvailableBytes(out), 2048);
    Tick();
    EXPECT_EQ(holder.GetAvailableBytes(in), 51200);
    limiter.RemoveObject(&holder);
}

struct DebtCase
{
    const char* name;
    bool limited_while_leaving;
    int64_t used;
    bool tick_before_arrival;
    int64_t arrival_budget;
};

std::ostream& operator<<(std::ostream& os, const DebtCase& c)
{
    return os << c.name;
}

class RateLimiterDebt : public RateLimiterTest, public ::testing::WithParamInterface<DebtCase>
{
};

TEST_P(RateLimiterDebt, WhatALeaverUsedOfItsShareIsOwedByTheNextArrival)
{
    // 8 KiB/s: a lone object's share is 2,048 bytes.
    const DebtCase& c = GetParam();
    options.SetIntOption(OPTION_SPEEDLIMIT_INBOUND, 8);
    // The flag converts to 1 or 0, so a leaver can be limited or unlimited while it is registered.
    options.SetIntOption(OPTION_SPEEDLIMIT_ENABLE, c.limited_while_leaving);
    Holder leaver, arrival;
    limiter.AddObject(&leaver);
    if (c.used) {
        leaver.UpdateUsage(in, c.used);
    }
    limiter.RemoveObject(&leaver);
    // Re-enabling without NotifyChanged() still leaves the arrival limited, as every case's
    // expected budget shows.
    options.SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    if (c.tick_before_arrival) {
        Tick();
    }
    limiter.AddObject(&arrival);
    // The arrival's budget is its 2,048-byte share minus the debt: 2,048 − 1,000 = 1,048 in the
    // partial case. A tick before it arrives clears the debt, and an unlimited leaver leaves none.
    EXPECT_EQ(arrival.GetAvailableBytes(in), c.arrival_budget);
    limiter.RemoveObject(&arrival);
}

INSTANTIATE_TEST_SUITE_P(Cases, RateLimiterDebt,
                         ::testing::Values(DebtCase{"PartOfTheShare", true, 1000, false, 1048},
                                           DebtCase{"TheWholeShare", true, 2048, false, 0},
                                           DebtCase{"NothingUsed", true, 0, false, 2048},
                                           DebtCase{"ForgivenByTheTick", true, 1000, true, 2048},
                                           DebtCase{"UnlimitedLeaverOwesNothing", false, 0, false, 2048}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RateLimiterTest, ADebtLargerThanTheShareWaitsForTheTick)
{
    options.SetIntOption(OPTION_SPEEDLIMIT_INBOUND, 8);
    auto leavers = AddHolders(2);  // shares 2,048 and 1,024
    for (auto& h : leavers) {
        h->SpendAll(in);
    }
    // Debt is what was spent of the share at the moment of leaving: first 1,024 while two were
    // present, then 2,048 with one left, 3,072 in all.
    limiter.RemoveObject(leavers[0].get());  // owes 1,024 (the share among two)
    limiter.RemoveObject(leavers[1].get());  // owes 2,048 more

    auto arrivals = AddHolders(2);
    // 3,072 of debt is more than a lone share of 2,048, so both arrivals start at 0.
    EXPECT_EQ(arrivals[0]->GetAvailableBytes(in), 0);
    EXPECT_EQ(arrivals[1]->GetAvailableBytes(in), 0) << "the debt stays until the tick";
    Tick();
    // After the tick the debt is gone and the two split the 2,048 evenly.
    EXPECT_EQ(arrivals[0]->GetAvailableBytes(in), 1024);
    EXPECT_EQ(arrivals[1]->GetAvailableBytes(in), 1024);
    for (auto& h : arrivals) {
        limiter.RemoveObject(h.get());
    }
}

}  // namespace
