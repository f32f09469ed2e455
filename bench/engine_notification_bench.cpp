// Notifications per second through an engine's queue: a producer thread
// queues notifications as the loop thread's protocol code would, the owner
// (the benchmark thread) waits for the wake-up event and drains the queue
// each time, as the main frame does. Counters: notifications per second and
// wake-up events per 1000 notifications (the batching the wake-up rule
// buys). The "log lines" variant goes through the logger as well, without a
// log file.

#include "engine/kestrelon_engine.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/ks_event.h"
#include "engine/logging.h"
#include "engine/option_index.h"
#include "engine/options_base.h"

#include <benchmark/benchmark.h>

#include <wx/event.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Defaults only: no log file; detailed logs on, so no line is held back.
class BenchOptions final : public COptionsBase
{
public:
    int GetIntOption(unsigned int nID) override { return nID == OPTION_LOGGING_SHOW_DETAILED_LOGS ? 1 : 0; }
    wxString GetStringOption(unsigned int) override { return wxString(); }
    bool SetStringOption(unsigned int, const wxString&) override { return false; }
    bool SetIntOption(unsigned int, int) override { return false; }
};

// The owner's side: counts wake-up events without a main loop.
class Owner final : public wxEvtHandler
{
public:
    void QueueEvent(wxEvent* event) override
    {
        delete event;
        std::lock_guard<std::mutex> lock(mutex_);
        ++events_;
        cond_.notify_one();
    }

    // Waits for an event beyond `seen`; returns the new count.
    int64_t Wait(int64_t seen)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait(lock, [&] { return events_ > seen; });
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    int64_t events_{0};
};

constexpr int kBatch = 20000;

template<typename Produce>
void RunQueue(benchmark::State& state, Produce produce)
{
    BenchOptions options;
    CKestrelonEngineContext context(options);
    Owner owner;
    CKestrelonEngine engine(context);
    engine.Init(&owner);
    CKestrelonEnginePrivate& core = CKestrelonEnginePrivate::Get(engine);

    int64_t events = 0;
    int64_t taken = 0;
    for (auto _ : state) {
        const int64_t target = taken + kBatch;
        std::thread producer([&] {
            for (int i = 0; i < kBatch; ++i) {
                produce(core, i);
            }
        });
        while (taken < target) {
            events = owner.Wait(events);
            while (engine.GetNextNotification()) {
                ++taken;
            }
        }
        producer.join();
    }
    state.SetItemsProcessed(taken);
    state.counters["notifications/s"] = benchmark::Counter(static_cast<double>(taken), benchmark::Counter::kIsRate);
    state.counters["events per 1000"] = taken ? 1000.0 * static_cast<double>(events) / static_cast<double>(taken) : 0;
}

void BM_NotificationQueue(benchmark::State& state)
{
    RunQueue(state, [](CKestrelonEnginePrivate& core, int i) {
        core.AddNotification(std::make_unique<CActiveNotification>(i & 1));
    });
}

void BM_NotificationQueueLogLines(benchmark::State& state)
{
    RunQueue(state, [](CKestrelonEnginePrivate& core, int i) {
        core.GetLogger().LogMessage(LogMessageType::Command, "RETR file%d.bin", i);
    });
}

}  // namespace

BENCHMARK(BM_NotificationQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NotificationQueueLogLines)->Unit(benchmark::kMillisecond)->UseRealTime();
