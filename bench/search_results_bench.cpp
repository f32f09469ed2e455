// A search's result rows as they grow: 200,000 results arriving in 5,000
// listings of 40, each listing's results sorted and merged into the rows
// sorted before, by name and by path. The peer is the plain way of sorting
// all rows again after every listing, run on a tenth of the results (it
// grows with the square of the listings) so that the ratio per result can
// be read from the same run.

#include "interface/search/search_sort.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>

namespace {

class NoTypes final : public CFileTypeSource
{
public:
    const wxString& ItemFileType(unsigned int) override { return empty_; }

private:
    wxString empty_;
};

constexpr size_t kPerListing = 40;

// Listing l holds names "file<i>.txt" below "/tree/d<l>"; every fifth entry
// is a directory.
SearchResults Results(size_t listings)
{
    SearchResults results;
    results.reserve(listings * kPerListing);
    for (size_t l = 0; l < listings; ++l) {
        const CServerPath dir(wxString::Format("/tree/d%zu", (l * 7919) % listings));
        for (size_t i = 0; i < kPerListing; ++i) {
            CSearchFileData item;
            item.name = wxString::Format("file%zu.txt", (i * 31 + l) % 97);
            item.path = dir;
            item.flags = i % 5 == 0 ? DIRENTRY_DIR : 0;
            item.size = static_cast<int64_t>(i * 100);
            results.push_back(std::move(item));
        }
    }
    return results;
}

template <bool merge>
void Grow(benchmark::State& state)
{
    const size_t listings = static_cast<size_t>(state.range(0));
    const int column = static_cast<int>(state.range(1));
    const SearchResults results = Results(listings);
    NoTypes types;
    const auto sort = MakeSearchSortObject(results, column, 0, CFileListCtrlSortBase::dirsort_ontop,
                                           name_sort_case_insensitive, types);
    const auto less = [&sort](unsigned int a, unsigned int b) { return (*sort)(a, b); };
    for (auto _ : state) {
        std::vector<unsigned int> rows;
        rows.reserve(results.size());
        for (size_t l = 0; l < listings; ++l) {
            const size_t firstNew = rows.size();
            for (size_t i = 0; i < kPerListing; ++i) {
                rows.push_back(static_cast<unsigned int>(rows.size()));
            }
            if (merge) {
                MergeSortedBatch(rows, 0, firstNew, *sort);
            }
            else {
                std::stable_sort(rows.begin(), rows.end(), less);
            }
        }
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["results"] = static_cast<double>(results.size());
    state.counters["per_result"] = benchmark::Counter(static_cast<double>(results.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void BM_MergeEachListing(benchmark::State& state)
{
    Grow<true>(state);
}
void BM_FullSortEachListing(benchmark::State& state)
{
    Grow<false>(state);
}

// Columns: 0 name, 1 path.
BENCHMARK(BM_MergeEachListing)->Args({5000, 0})->Args({5000, 1})->Args({500, 0})->Args({500, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSortEachListing)->Args({500, 0})->Args({500, 1})->Unit(benchmark::kMillisecond);

}  // namespace
