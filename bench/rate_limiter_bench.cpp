// The rate the limiter lets through against the limit that is set: greedy
// consumers on the engine's event loop spend every byte they are given and
// wait for the next tick. Counters: achieved bytes per second and the ratio
// to the limit (the first quarter second's share and the burst allowance
// make it a little above 1 over a short run).

#include "engine/event_handler.h"
#include "engine/event_loop.h"
#include "engine/net/rate_limiter.h"
#include "engine/option_index.h"
#include "engine/options_base.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Only the options the limiter reads.
class LimitOptions final : public COptionsBase
{
public:
    explicit LimitOptions(int kib)
        : kib_(kib)
    {
    }
    int GetIntOption(unsigned int nID) override
    {
        switch (nID) {
        case OPTION_SPEEDLIMIT_ENABLE:
            return 1;
        case OPTION_SPEEDLIMIT_INBOUND:
            return kib_;
        default:
            return 0;
        }
    }
    wxString GetStringOption(unsigned int) override { return wxString(); }
    bool SetStringOption(unsigned int, const wxString&) override { return false; }
    bool SetIntOption(unsigned int, int) override { return false; }

private:
    int kib_;
};

struct start_event_type {};

// Takes everything it may, then waits for more.
class GreedyConsumer final : public CEventHandler, public CRateLimiterObject
{
public:
    GreedyConsumer(CEventLoop& loop, std::atomic<int64_t>& total)
        : CEventHandler(loop)
        , total_(total)
    {
    }
    ~GreedyConsumer() override { RemoveHandler(); }

    void Start() { event_loop_.SendEvent(this, new CEvent<start_event_type>()); }
    void OnRateAvailable(RateDirection) override { Consume(); }

private:
    void operator()(const CEventBase&) override { Consume(); }

    void Consume()
    {
        const int64_t available = GetAvailableBytes(RateDirection::inbound);
        if (available < 0) {
            return;  // no limit: nothing to measure
        }
        total_ += available;
        UpdateUsage(RateDirection::inbound, available);
        Wait(RateDirection::inbound);
    }

    std::atomic<int64_t>& total_;
};

void BM_AchievedRate(benchmark::State& state)
{
    const int kib = static_cast<int>(state.range(0));
    const int consumers = static_cast<int>(state.range(1));
    const auto duration = std::chrono::seconds(4);

    for (auto _ : state) {
        LimitOptions options(kib);
        CEventLoop loop;
        std::atomic<int64_t> total{0};
        std::vector<std::unique_ptr<GreedyConsumer>> list;
        for (int i = 0; i < consumers; ++i) {
            list.push_back(std::make_unique<GreedyConsumer>(loop, total));
        }
        // Goes first: its destructor waits until no tick is calling a consumer.
        CRateLimiter limiter(loop, options);

        const auto start = std::chrono::steady_clock::now();
        for (auto& consumer : list) {
            limiter.AddObject(consumer.get());
            consumer->Start();
        }
        std::this_thread::sleep_for(duration);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        const double rate = static_cast<double>(total.load()) / seconds;
        state.counters["achieved_Bps"] = rate;
        state.counters["limit_Bps"] = kib * 1024.0;
        state.counters["ratio"] = rate / (kib * 1024.0);
    }
}

BENCHMARK(BM_AchievedRate)
    ->ArgNames({"KiB/s", "consumers"})
    ->Args({100, 1})
    ->Args({100, 10})
    ->Args({10240, 1})
    ->Args({10240, 10})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
