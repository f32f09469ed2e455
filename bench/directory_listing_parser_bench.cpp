// The directory-listing parser on listings of 100,000 lines in four common
// formats, fed in 4 KiB chunks as the data connection delivers them.
// Counters: lines per second, the process's peak resident memory so far, and
// the size of the shared string pool. The last benchmark parses many
// listings whose owners are ever new texts: the pool must stay bounded.

#include "engine/listing/directory_listing_parser.h"
#include "engine/listing/listing_string_pool.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace {

// RunListing reports an error for any parse that does not return exactly this many entries.
constexpr int kLines = 100000;
// Each AddData call gets this many bytes, so a line often spans two chunks.
constexpr size_t kChunk = 4096;

std::string UnixListing(int lines)
{
    std::string text;
    char line[160];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof(line), "-rw-r--r--   1 user%d    staff    %8d %s %2d %s file_%06d.dat\r\n", i % 7,
                      i * 37, i % 2 ? "Jan" : "Sep", 1 + i % 28, i % 3 ? "2019" : "12:34", i);
        text += line;
    }
    return text;
}

// Each line's owner is u(ownerBase + i % 7). With ownerBase = 7k, listing k uses u(7k) to u(7k+6),
// which no other listing uses.
std::string MlsdListing(int lines, int ownerBase = 0)
{
    std::string text;
    char line[200];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof(line),
                      "type=file;size=%d;modify=2020%02d%02d123456;perm=adfrw;unix.mode=0644;unix.owner=u%d;"
                      "unix.group=staff; file_%06d.dat\r\n",
                      i * 37, 1 + i % 12, 1 + i % 28, ownerBase + i % 7, i);
        text += line;
    }
    return text;
}

std::string DosListing(int lines)
{
    std::string text;
    char line[120];
    for (int i = 0; i < lines; ++i) {
        if (i % 10 == 0) {
            std::snprintf(line, sizeof(line), "%02d-%02d-20  %02d:%02dPM       <DIR>          folder_%06d\r\n",
                          1 + i % 12, 1 + i % 28, 1 + i % 12, i % 60, i);
        }
        else {
            std::snprintf(line, sizeof(line), "%02d-%02d-20  %02d:%02dAM          %9d file_%06d.dat\r\n",
                          1 + i % 12, 1 + i % 28, 1 + i % 12, i % 60, i * 37, i);
        }
        text += line;
    }
    return text;
}

// Every line carries a ;1 version suffix, a used/allocated block pair and the same [GROUP,OWNER]
// text.
std::string VmsListing(int lines)
{
    std::string text;
    char line[160];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof(line),
                      "FILE_%06d.DAT;1          %5d/%d  %2d-DEC-2020 12:%02d:%02d  [GROUP,OWNER]  (RWED,RWED,RE,)\r\n",
                      i, i % 500, 1 + i % 500, 1 + i % 28, i % 60, i % 60);
        text += line;
    }
    return text;
}

// ru_maxrss is given in KiB on Linux and only grows over the process. A later benchmark therefore
// reports at least the peak of any earlier one.
size_t PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<size_t>(usage.ru_maxrss);
}

// Each call uses a new parser with no engine, an empty server and an unknown encoding. Every chunk
// goes into a fresh buffer because AddData takes ownership of it.
unsigned int ParseInChunks(const std::string& listing)
{
    CServer server;
    CDirectoryListingParser parser(nullptr, server, LISTING_ENCODING_UNKNOWN, false);
    for (size_t pos = 0; pos < listing.size(); pos += kChunk) {
        const size_t n = std::min(kChunk, listing.size() - pos);
        auto buffer = std::make_unique<char[]>(n);
        std::copy(listing.data() + pos, listing.data() + pos + n, buffer.get());
        parser.AddData(std::move(buffer), n);
    }
    // RunListing compares this entry count with kLines.
    return parser.Parse(CServerPath()).GetCount();
}

// The listing text is built by the caller, so only parsing is timed. Only the last iteration's
// count decides the error.
void RunListing(benchmark::State& state, const std::string& listing)
{
    unsigned int entries = 0;
    for (auto _ : state) {
        entries = ParseInChunks(listing);
        benchmark::DoNotOptimize(entries);
    }
    if (entries != kLines) {
        state.SkipWithError("not every line was parsed");
    }
    // Items are lines, so the rate comes out as lines per second: iterations times 100,000.
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(listing.size()));
    state.counters["peak_rss_MiB"] = static_cast<double>(PeakResidentKiB()) / 1024;
    // The pool is static, so its size also includes texts left by the benchmarks that ran before
    // this one.
    state.counters["pool_texts"] = static_cast<double>(CListingStringPool::Size());
}

void BM_Unix(benchmark::State& state)
{
    RunListing(state, UnixListing(kLines));
}

// The baseline of BM_Unix: the same listing, in the same chunks, cut into
// lines and the lines into blank-separated tokens (views, no copies), which
// any parser must do at least; the parser's goal is at most three times this.
void BM_UnixTokenSplit(benchmark::State& state)
{
    const std::string listing = UnixListing(kLines);
    for (auto _ : state) {
        // `carry` holds the unfinished tail of the previous chunk with the new chunk appended to
        // it.
        std::string carry;
        size_t tokens = 0;
        size_t lines = 0;
        for (size_t pos = 0; pos < listing.size(); pos += kChunk) {
            const size_t n = std::min(kChunk, listing.size() - pos);
            auto buffer = std::make_unique<char[]>(n);
            std::copy(listing.data() + pos, listing.data() + pos + n, buffer.get());
            carry.append(buffer.get(), n);
            size_t start = 0;
            // CR and LF each end a line, so every CRLF leaves an empty line between them. That
            // empty line is skipped, which keeps the count at one per listing line.
            for (size_t end; (end = carry.find_first_of("\r\n", start)) != std::string::npos; start = end + 1) {
                std::string_view line(carry.data() + start, end - start);
                if (line.empty()) {
                    continue;
                }
                ++lines;
                for (size_t t = line.find_first_not_of(" \t"); t != std::string_view::npos;) {
                    // When no blank follows the token, find_first_of returns npos, and the min
                    // turns that into line.size().
                    const size_t e = std::min(line.find_first_of(" \t", t), line.size());
                    benchmark::DoNotOptimize(line.substr(t, e - t));
                    ++tokens;
                    t = line.find_first_not_of(" \t", e);
                }
            }
            // This drops everything up to just past the last line end, so only a partial line is
            // carried into the next chunk.
            carry.erase(0, start);
        }
        benchmark::DoNotOptimize(tokens);
        if (lines != kLines) {
            state.SkipWithError("not every line was cut");
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_Mlsd(benchmark::State& state)
{
    RunListing(state, MlsdListing(kLines));
}

void BM_Dos(benchmark::State& state)
{
    RunListing(state, DosListing(kLines));
}

void BM_Vms(benchmark::State& state)
{
    RunListing(state, VmsListing(kLines));
}

// 1,000 listings of 100 lines, each with owners no listing had before.
void BM_PoolOverManyListings(benchmark::State& state)
{
    for (auto _ : state) {
        for (int listing = 0; listing < 1000; ++listing) {
            // Each listing is generated inside the timed loop, so generating the text is timed
            // along with parsing it.
            benchmark::DoNotOptimize(ParseInChunks(MlsdListing(100, listing * 7)));
        }
    }
    state.counters["pool_texts"] = static_cast<double>(CListingStringPool::Size());
    // The limit is shown next to the size, so a reader can see whether the pool stayed within it.
    state.counters["pool_limit"] = static_cast<double>(CListingStringPool::kMaxTexts);
}

}  // namespace

BENCHMARK(BM_Unix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnixTokenSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mlsd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vms)->Unit(benchmark::kMillisecond);
// A single iteration means 1,000 listings with 7 new owners each, that is 7,000 owner texts the
// pool has not seen, on top of what earlier benchmarks left.
BENCHMARK(BM_PoolOverManyListings)->Unit(benchmark::kMillisecond)->Iterations(1);
