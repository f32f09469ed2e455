/*
 * Tests the static registry behind COptionChangeEventHandler, and how CKestrelonEngineContext
 * keeps the logging option copies of its two threads current. RecordingHandler appends one string
 * per notification to a shared vector, so each test compares that vector with the handlers, order
 * and option sets the registry should produce. The registry tests call DoNotify directly, and the
 * engine tests drive it through CMemoryOptions::NotifyChanged. LoopProbe posts an event to the
 * engine's loop and blocks until the loop thread has copied its own logging values, which lets the
 * test read that thread's view.
 */
#include "engine/event_handler.h"
#include "engine/event_loop.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/option_change_event_handler.h"
#include "engine/support/memory_options.h"
#include "engine/thread_logging_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ks::test::CMemoryOptions;

// Records every call as "<name>:<option>,<option>...".
class RecordingHandler final : public COptionChangeEventHandler
{
public:
    RecordingHandler(std::vector<std::string>& calls, std::string name)
        : calls_(calls)
        , name_(std::move(name))
    {
    }

    // The entry lists set bits from the lowest index up, so a notification built from {11, 40}
    // records "engine:11,40," whatever order the indices were set in. The hook runs only after the
    // entry is pushed, so a hook that creates or destroys handlers acts after this call is already
    // recorded.
    void OnOptionsChanged(const changed_options_t& options) override
    {
        std::string entry = name_ + ":";
        for (size_t i = 0; i < options.size(); ++i) {
            if (options.test(i)) {
                entry += std::to_string(i) + ",";
            }
        }
        calls_.push_back(entry);
        if (then) {
            then();
        }
    }

    // Optional hook run at the end of each notification; it is empty unless a test assigns it.
    std::function<void()> then;

private:
    // Held by reference, so the vector must outlive every handler that records into it.
    std::vector<std::string>& calls_;
    std::string name_;
};

changed_options_t Set(std::initializer_list<int> indices)
{
    changed_options_t set;
    for (int i : indices) {
        set.set(i);
    }
    return set;
}

// Every test leaves the registry as it found it: its handlers die with it.
TEST(OptionChangeHandlers, EachHandlerHearsOnlyWhatItWatchesInRegistrationOrder)
{
    std::vector<std::string> calls;
    RecordingHandler logging(calls, "logging");
    logging.RegisterOption(11);
    logging.RegisterOption(12);
    logging.RegisterOption(12);  // twice changes nothing
    logging.RegisterOption(-1);  // ignored
    RecordingHandler engine(calls, "engine");
    engine.RegisterOption(40);
    engine.RegisterOption(11);
    engine.RegisterOption(12);
    RecordingHandler sizes(calls, "sizes");
    sizes.RegisterOption(41);

    // Only options 11 and 40 change, so "sizes" (41) stays silent, and "logging" comes before
    // "engine" because it registered first.
    COptionChangeEventHandler::DoNotify(Set({11, 40}));
    EXPECT_EQ(calls, (std::vector<std::string>{"logging:11,", "engine:11,40,"}));

    calls.clear();
    {
        RecordingHandler gone(calls, "gone");
        gone.RegisterOption(41);
    }
    // "gone" registered 41 and was destroyed in the block above, so only "sizes" is expected; 127
    // is a valid index that nobody watches.
    COptionChangeEventHandler::DoNotify(Set({41, 127}));
    EXPECT_EQ(calls, (std::vector<std::string>{"sizes:41,"}));
}

TEST(OptionChangeHandlers, AnIndexOutOfRangeThrowsAndLeavesNoDanglingEntry)
{
    std::vector<std::string> calls;
    {
        RecordingHandler bad(calls, "bad");
        // Index 128 must throw, while 127 was accepted above, so valid indices run from 0 to 127.
        EXPECT_THROW(bad.RegisterOption(128), std::out_of_range);
    }
    // A dangling entry would be called here (ASan reports the use).
    COptionChangeEventHandler::DoNotify(changed_options_t().set());
    EXPECT_TRUE(calls.empty());

    RecordingHandler retried(calls, "retried");
    EXPECT_THROW(retried.RegisterOption(200), std::out_of_range);
    retried.RegisterOption(3);
    // All options are set, yet only 3 is recorded, which shows the throwing 200 left no entry
    // behind.
    COptionChangeEventHandler::DoNotify(changed_options_t().set());
    EXPECT_EQ(calls, (std::vector<std::string>{"retried:3,"}));
}

TEST(OptionChangeHandlers, UnregisterAllSilencesEveryoneUntilTheyRegisterAgain)
{
    std::vector<std::string> calls;
    auto early = std::make_unique<RecordingHandler>(calls, "early");
    early->RegisterOption(5);
    RecordingHandler late(calls, "late");
    late.RegisterOption(5);

    // Empties the registry while both handlers are still alive.
    COptionChangeEventHandler::UnregisterAll();
    COptionChangeEventHandler::DoNotify(Set({5}));
    EXPECT_TRUE(calls.empty());
    early.reset();  // must not touch the emptied registry

    // After UnregisterAll the earlier registration of 5 is gone, so only the newly registered 6
    // reaches "late".
    late.RegisterOption(6);
    COptionChangeEventHandler::DoNotify(Set({5, 6}));
    EXPECT_EQ(calls, (std::vector<std::string>{"late:6,"}));
}

TEST(OptionChangeHandlers, AHandlerMayDestroyOrCreateHandlersWhileNotified)
{
    std::vector<std::string> calls;
    RecordingHandler first(calls, "first");
    first.RegisterOption(1);
    auto second = std::make_unique<RecordingHandler>(calls, "second");
    second->RegisterOption(1);
    std::unique_ptr<RecordingHandler> third;

    // While "first" is being notified, this destroys "second" and registers a new "third" for the
    // same option.
    first.then = [&] {
        second.reset();
        third = std::make_unique<RecordingHandler>(calls, "third");
        third->RegisterOption(1);
    };
    COptionChangeEventHandler::DoNotify(Set({1}));
    // Only two things are pinned: "first" ran first, and the destroyed "second" never ran. Whether
    // "third" hears this same notification is left open.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "first:1,");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "second:1,"), 0);
}

struct probe_event_type {};

// Reads the loop thread's logging copies on the loop thread.
class LoopProbe final : public CEventHandler
{
public:
    explicit LoopProbe(CEventLoop& loop)
        : CEventHandler(loop)
    {
    }
    ~LoopProbe() override { RemoveHandler(); }

    // Queued behind whatever the loop already holds.
    std::pair<int, int> Read()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            // done_ is reset under the lock before the event is sent, so a true flag left from an
            // earlier Read cannot end this wait early.
            done_ = false;
        }
        event_loop_.SendEvent(this, new CEvent<probe_event_type>());
        std::unique_lock<std::mutex> lock(m_);
        // The predicate covers spurious wakeups, and it also covers a notify that happened before
        // the wait began.
        cv_.wait(lock, [&] { return done_; });
        return values_;
    }

private:
    void operator()(const CEventBase&) override
    {
        std::lock_guard<std::mutex> lock(m_);
        // Runs on the loop thread, so these are that thread's copies, not the test thread's.
        values_ = {CThreadLoggingOptions::DebugLevel(), CThreadLoggingOptions::RawListing()};
        done_ = true;
        cv_.notify_all();
    }

    std::mutex m_;
    std::condition_variable cv_;
    bool done_{false};
    std::pair<int, int> values_;
};

TEST(EngineContext, KeepsTheLoggingOptionsOfBothThreadsCurrent)
{
    CMemoryOptions options;
    options.SetIntOption(OPTION_LOGGING_DEBUGLEVEL, 3);
    options.SetIntOption(OPTION_LOGGING_RAWLISTING, 1);
    // Notifying with no watchers must be harmless. The context below has to pick up the stored
    // values itself.
    options.NotifyChanged();  // nobody watches yet

    CKestrelonEngineContext context(options);
    // The constructing thread's copies already hold the stored values when the constructor
    // returns.
    EXPECT_EQ(CThreadLoggingOptions::DebugLevel(), 3);
    EXPECT_EQ(CThreadLoggingOptions::RawListing(), 1);
    LoopProbe probe(context.GetEventLoop());
    EXPECT_EQ(probe.Read(), std::make_pair(3, 1));

    // Stored but not yet announced: no thread sees it.
    options.SetIntOption(OPTION_LOGGING_DEBUGLEVEL, 4);
    EXPECT_EQ(CThreadLoggingOptions::DebugLevel(), 3);
    EXPECT_EQ(probe.Read(), std::make_pair(3, 1));

    options.SetIntOption(OPTION_LOGGING_RAWLISTING, 0);
    // One notification carries both pending changes: DEBUGLEVEL 4, stored earlier, and RAWLISTING
    // 0.
    options.NotifyChanged();
    EXPECT_EQ(CThreadLoggingOptions::DebugLevel(), 4);
    EXPECT_EQ(CThreadLoggingOptions::RawListing(), 0);
    EXPECT_EQ(probe.Read(), std::make_pair(4, 0));

    // Other options leave the copies alone.
    options.SetIntOption(OPTION_LOGGING_SHOW_DETAILED_LOGS, 1);
    options.NotifyChanged();
    EXPECT_EQ(probe.Read(), std::make_pair(4, 0));
}

TEST(EngineContext, TearsDownWithWatcherEventsStillQueued)
{
    CMemoryOptions options;
    for (int i = 0; i < 20; ++i) {
        // Each context is destroyed right after a notification, possibly while the loop thread's
        // update is still queued. The test passes if teardown completes.
        CKestrelonEngineContext context(options);
        options.SetIntOption(OPTION_LOGGING_DEBUGLEVEL, i % 5);
        options.NotifyChanged();
    }
    // The watchers left the registry with their contexts.
    options.SetIntOption(OPTION_LOGGING_DEBUGLEVEL, 1);
    // This notification must reach none of the destroyed contexts' watchers.
    options.NotifyChanged();
    SUCCEED();
}

}  // namespace
