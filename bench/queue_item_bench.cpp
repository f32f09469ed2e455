// The queue's item tree at a million rows: row lookups in order and at
// random, picking the next file as processing does, and removing many items
// at once against removing them one at a time.

#include "engine/local/local_path.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/queue/file_item.h"
#include "interface/queue/server_item.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// Builds one FTP server item with `files` file items. All of them share the same name, paths and
// two leading true flags, and differ only in the last constructor argument, the loop index 0 to
// files-1. The returned unique_ptr owns the server, and each child is passed to AddChild as a raw
// new pointer.
std::unique_ptr<CServerItem> MakeServer(int files)
{
    CServer server;
    server.SetProtocol(FTP);
    server.SetHost("example.com", 21);
    auto item = std::make_unique<CServerItem>(server);
    const CLocalPath local("/home/user/");
    const CServerPath remote("/pub/", UNIX);
    for (int i = 0; i < files; ++i) {
        item->AddChild(new CFileItem(nullptr, true, true, "file", wxString(), local, remote, i));
    }
    return item;
}

void BM_RowLookupInOrder(benchmark::State& state)
{
    auto server = MakeServer(static_cast<int>(state.range(0)));
    // The row count comes from ChildCount(true), not from the argument, and is read once outside
    // the timed loop so only ChildAt is measured.
    const int rows = server->ChildCount(true);
    for (auto _ : state) {
        for (int r = 0; r < rows; ++r) {
            // DoNotOptimize keeps the returned pointer alive, so the compiler cannot drop the
            // lookup as unused.
            benchmark::DoNotOptimize(server->ChildAt(r, true));
        }
    }
    // Reports lookups per second: three iterations over 1,000,000 rows count as 3,000,000 items.
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_RowLookupInOrder)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_RowLookupAtRandom(benchmark::State& state)
{
    auto server = MakeServer(static_cast<int>(state.range(0)));
    const int rows = server->ChildCount(true);
    // The random rows are drawn before timing with the fixed seed 1, so every run visits the same
    // sequence and the drawing cost stays out of the figure. Rows may repeat.
    std::vector<int> order(rows);
    std::mt19937 random(1);
    for (int& r : order) {
        r = std::uniform_int_distribution<int>(0, rows - 1)(random);
    }
    for (auto _ : state) {
        for (int r : order) {
            benchmark::DoNotOptimize(server->ChildAt(r, true));
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_RowLookupAtRandom)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// As processing does: at most 10 transfers at once, each removed when done.
void BM_NextIdleFileProcessing(benchmark::State& state)
{
    const int files = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Building the server is excluded from timing; only picking and removing are measured.
        state.PauseTiming();
        auto server = MakeServer(files);
        state.ResumeTiming();
        std::vector<CFileItem*> active;
        int done = 0;
        while (done < files) {
            // Refills up to 10 active items. When NextIdleFile(false) returns null, the loop stops
            // with fewer than 10 active.
            while (active.size() < 10) {
                CFileItem* next = server->NextIdleFile(false);
                if (!next) {
                    break;
                }
                next->SetActive(true);
                active.push_back(next);
            }
            // The oldest active item finishes first, so transfers complete in the order they were
            // picked.
            CFileItem* finished = active.front();
            active.erase(active.begin());
            finished->SetActive(false);
            // Each round deactivates and removes exactly one item, so the outer loop runs `files`
            // rounds.
            server->RemoveChild(finished);
            ++done;
        }
    }
    state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_NextIdleFileProcessing)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Collects the children at even indices. With 5 children it takes indices 0, 2 and 4, so 3 items.
std::vector<CQueueItem*> EverySecond(const CServerItem& server)
{
    std::vector<CQueueItem*> items;
    for (int i = 0; i < server.ChildCount(false); i += 2) {
        items.push_back(server.ChildAt(i, false));
    }
    return items;
}

void BM_RemoveHalfInOneBatch(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto server = MakeServer(static_cast<int>(state.range(0)));
        const auto items = EverySecond(*server);
        state.ResumeTiming();
        // One call removes every collected item; BM_RemoveHalfOneAtATime times the same removal
        // done item by item.
        CQueueItem::RemoveItems(items);
        state.PauseTiming();
        server.reset();  // the rest is not timed
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RemoveHalfInOneBatch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RemoveHalfOneAtATime(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto server = MakeServer(static_cast<int>(state.range(0)));
        const auto items = EverySecond(*server);
        state.ResumeTiming();
        for (CQueueItem* item : items) {
            server->RemoveChild(item);
        }
        state.PauseTiming();
        server.reset();
        state.ResumeTiming();
    }
}
// This variant stops at 30,000 rather than 100,000, so it lines up with the batch removal only at
// 10,000.
BENCHMARK(BM_RemoveHalfOneAtATime)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_RemoveAllInOneBatch(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto server = MakeServer(static_cast<int>(state.range(0)));
        std::vector<CQueueItem*> items;
        // Every child is collected, not every second one.
        for (int i = 0; i < server->ChildCount(false); ++i) {
            items.push_back(server->ChildAt(i, false));
        }
        state.ResumeTiming();
        CQueueItem::RemoveItems(items);
        state.PauseTiming();
        server.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RemoveAllInOneBatch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
