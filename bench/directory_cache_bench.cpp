// The directory cache with 1,000 and 50,000 cached listings: storing a
// listing over a cached path, storing a new one (which prunes once the cache
// is full), looking a listing up and looking one file up. And the memory of
// one 100,000-entry listing as the listing parser builds it: names of their
// own, permission and owner texts shared by all entries.

#include "engine/listing/directory_cache.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <deque>
#include <random>
#include <vector>

namespace {

// Every listing is stored and looked up under this one server, so the listings within a benchmark
// differ only by their path.
CServer Server()
{
    CServer server;
    server.SetProtocol(FTP);
    server.SetHost("ftp.example.test", 21);
    return server;
}

// Twenty entries, file00.txt to file19.txt, with sizes 1000 to 1019. Callers reuse one such
// listing and change only its m_path before each store.
CDirectoryListing SmallListing()
{
    std::deque<CRefcountObject<CDirentry>> entries;
    for (int i = 0; i < 20; ++i) {
        CRefcountObject<CDirentry> entry;
        entry.Get().name = wxString::Format("file%02d.txt", i);
        entry.Get().size = 1000 + i;
        entries.push_back(entry);
    }
    CDirectoryListing listing;
    listing.m_firstListTime = CUniqueTimestamp::Now();
    listing.Assign(entries);
    return listing;
}

// Gives distinct UNIX paths /<top>/dirN/sub for N from 0 to count-1. For example, Paths(2, "new")
// gives /new/dir0/sub and /new/dir1/sub. The top folder keeps the fresh paths of BM_StoreNew apart
// from the cached "home" ones.
std::vector<CServerPath> Paths(size_t count, const char* top)
{
    std::vector<CServerPath> paths;
    paths.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        CServerPath path(wxString::Format("/%s/dir%zu/sub", top, i), UNIX);
        paths.push_back(path);
    }
    return paths;
}

// The cache is filled before the timed loop, with one listing per path in `paths`, so setup is not
// measured. The benchmarks then draw their keys from `paths`.
struct Filled
{
    explicit Filled(size_t listings)
        : paths(Paths(listings, "home"))
    {
        // The same listing is pointed at each path in turn, and Store takes its current m_path.
        CDirectoryListing listing = SmallListing();
        for (const CServerPath& path : paths) {
            listing.m_path = path;
            cache.Store(listing, server);
        }
    }

    CDirectoryCache cache;
    CServer server = Server();
    std::vector<CServerPath> paths;
};

// Every path drawn is one the constructor already stored, so each timed Store goes over an
// existing entry.
void BM_StoreReplacing(benchmark::State& state)
{
    Filled filled(static_cast<size_t>(state.range(0)));
    CDirectoryListing listing = SmallListing();
    // The fixed seeds (1, 2 and 3 across the benchmarks) make every run draw the same sequence of
    // paths.
    std::mt19937 random(1);
    for (auto _ : state) {
        listing.m_path = filled.paths[random() % filled.paths.size()];
        filled.cache.Store(listing, filled.server);
    }
}
BENCHMARK(BM_StoreReplacing)->Arg(1000)->Arg(50000);

void BM_StoreNew(benchmark::State& state)
{
    Filled filled(static_cast<size_t>(state.range(0)));
    // None of these 200,000 paths is cached at the start. Paths repeat only after 200,000
    // iterations, when next % 200000 wraps around.
    const std::vector<CServerPath> fresh = Paths(200000, "new");
    CDirectoryListing listing = SmallListing();
    size_t next = 0;
    for (auto _ : state) {
        listing.m_path = fresh[next++ % fresh.size()];
        filled.cache.Store(listing, filled.server);
    }
    // This is read after the loop, so it shows how many listings the cache holds after every timed
    // store.
    state.counters["listings"] = static_cast<double>(filled.cache.GetListingCount());
}
BENCHMARK(BM_StoreNew)->Arg(1000)->Arg(50000);

void BM_Lookup(benchmark::State& state)
{
    Filled filled(static_cast<size_t>(state.range(0)));
    std::mt19937 random(2);
    // Lookup writes `found` and `outdated`. Both are reused across iterations rather than rebuilt.
    CDirectoryListing found;
    bool outdated = false;
    for (auto _ : state) {
        const bool hit =
            filled.cache.Lookup(found, filled.server, filled.paths[random() % filled.paths.size()], outdated);
        // This keeps the result in use, so the timed call cannot be dropped.
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_Lookup)->Arg(1000)->Arg(50000);

void BM_LookupFile(benchmark::State& state)
{
    Filled filled(static_cast<size_t>(state.range(0)));
    std::mt19937 random(3);
    CDirentry entry;
    bool dirDidExist = false;
    bool matchedCase = false;
    for (auto _ : state) {
        // The stored name is file07.txt, so this name matches it only when case is ignored.
        // dirDidExist and matchedCase are written by LookupFile.
        const bool hit = filled.cache.LookupFile(entry, filled.server, filled.paths[random() % filled.paths.size()],
                                                 "FILE07.TXT", dirDidExist, matchedCase);
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_LookupFile)->Arg(1000)->Arg(50000);

// uordblks counts the bytes allocated from malloc's arenas, and hblkhd counts the bytes in blocks
// served by mmap, so large allocations are included too. This needs glibc's mallinfo2.
size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

CDirectoryListing BigListing(size_t count)
{
    const CRefcountObject<wxString> permissions(wxString("-rw-r--r--"));
    const CRefcountObject<wxString> owner(wxString("ftp ftp"));
    std::deque<CRefcountObject<CDirentry>> entries;
    for (size_t i = 0; i < count; ++i) {
        CRefcountObject<CDirentry> holder;
        CDirentry& entry = holder.Get();
        entry.name = wxString::Format("IMG_%06zu.jpg", i);
        entry.size = 2000000 + static_cast<int64_t>(i);
        // Every entry is given the same permissions and ownerGroup holders, which are built once
        // before the loop.
        entry.permissions = permissions;
        entry.ownerGroup = owner;
        entry.time = CTimestamp(int64_t{1700000000000} + static_cast<int64_t>(i) * 1000, CTimestamp::minutes);
        entries.push_back(holder);
    }
    CDirectoryListing listing;
    listing.m_path = CServerPath("/photos", UNIX);
    listing.m_firstListTime = CUniqueTimestamp::Now();
    listing.Assign(entries);
    return listing;
}

void BM_ListingOf100000Entries(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        CDirectoryListing listing = BigListing(100000);
        // Both name indexes, as after the first lookups of each kind.
        benchmark::DoNotOptimize(listing.FindFileCaseSensitive("missing"));
        benchmark::DoNotOptimize(listing.FindFileCaseInsensitive("missing"));
        // This is measured while `listing` is still alive and after both lookups, so it covers the
        // entries together with whatever those lookups built. The listing is freed at the end of
        // each iteration.
        bytes = HeapInUse() - before;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    // The last iteration's bytes are divided by the 100,000 entries: for example, 12,000,000 bytes
    // gives 120 per entry.
    state.counters["bytes_per_entry"] = static_cast<double>(bytes) / 100000.0;
}
BENCHMARK(BM_ListingOf100000Entries)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ListingOf100000EntriesWithoutIndexes(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        CDirectoryListing listing = BigListing(100000);
        // No lookup is made here, so subtracting these bytes from the indexed benchmark's bytes
        // gives what the two lookups added.
        bytes = HeapInUse() - before;
        benchmark::DoNotOptimize(listing.GetCount());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["bytes_per_entry"] = static_cast<double>(bytes) / 100000.0;
}
BENCHMARK(BM_ListingOf100000EntriesWithoutIndexes)->Unit(benchmark::kMillisecond)->Iterations(3);

// Copies share the entries: a copy costs the same for any size.
void BM_CopyListingOf100000Entries(benchmark::State& state)
{
    // The listing is built once, outside the loop, so only the copy is timed.
    const CDirectoryListing listing = BigListing(100000);
    for (auto _ : state) {
        CDirectoryListing copy = listing;
        benchmark::DoNotOptimize(copy.GetCount());
    }
}
BENCHMARK(BM_CopyListingOf100000Entries);

}  // namespace
