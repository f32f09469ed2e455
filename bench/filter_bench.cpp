// 100,000 entries, local and remote, matched against 20 filters of mixed
// condition types (regular expressions among them), the way a view filters
// one big listing. Expressions are compiled once, before the loop.

#include "interface/filters/filter_manager.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <vector>

namespace {

// `op` is passed through unchanged as the condition index for `type`. Date conditions also get
// their date field set here, because the text is not parsed.
CFilterCondition Cond(FilterType type, int op, const wxString& value, int64_t number = 0)
{
    CFilterCondition c;
    c.type = type;
    c.condition = op;
    c.valueText = value;
    c.number = number;
    if (type == filter_date) {
        c.date.SetDate(2020, 1, 1);
    }
    return c;
}

// Filters cycle through five condition sets by i % 5 and three match types by i % 3, with case
// matching on even i. For example, filter 7 gets set 2 (name and date), match type 1, and ignores
// case.
std::vector<CFilter> TwentyFilters()
{
    std::vector<CFilter> filters;
    for (int i = 0; i < 20; ++i) {
        CFilter f;
        f.name = wxString::Format("filter %d", i);
        f.matchType = static_cast<MatchType>(i % 3);
        f.matchCase = i % 2 == 0;
        switch (i % 5) {
        case 0:
            f.filters = {Cond(filter_name, 4, wxString::Format("^tmp%d_.*\\.(bak|old)$", i)),
                         Cond(filter_size, 0, wxT("1000000"), 1000000)};
            break;
        case 1:
            f.filters = {Cond(filter_name, 3, wxString::Format(".ext%d", i)), Cond(filter_path, 0, wxT("/cache/"))};
            break;
        case 2:
            f.filters = {Cond(filter_name, 0, wxString::Format("Backup-%d", i)),
                         Cond(filter_date, 0, wxT("2020-01-01"))};
            break;
        case 3:
            f.filters = {Cond(filter_attributes, 3, wxT("1"), 1), Cond(filter_name, 2, wxT("zz")),
                         Cond(filter_permissions, 1, wxT("1"), 1)};
            break;
        default:
            f.filters = {Cond(filter_path, 4, wxT("/(node_modules|\\.git)/")),
                         Cond(filter_name, 1, wxString::Format("Thumbs%d.db", i))};
            break;
        }
        // Compiling here, before the filter is copied into the vector, leaves only matching for
        // the timed loop.
        CFilterManager::CompileRegexes(f);
        filters.push_back(f);
    }
    return filters;
}

struct Entry
{
    wxString name;
    int64_t size;
    CTimestamp date;
};

// Every seventh name (i % 7 == 0) ends in .bak and the rest end in .txt. Sizes are i * 37 bytes.
std::vector<Entry> Entries()
{
    std::vector<Entry> entries;
    entries.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        CTimestamp date;
        date.SetDate(2015 + i % 10, 1 + i % 12, 1 + i % 28, i % 24, i % 60);
        entries.push_back({wxString::Format("document_%06d%s", i, i % 7 == 0 ? ".bak" : ".txt"),
                           static_cast<int64_t>(i) * 37, date});
    }
    return entries;
}

void BM_Match100000Entries(benchmark::State& state)
{
    const std::vector<CFilter> filters = TwentyFilters();
    const std::vector<Entry> entries = Entries();
    // Argument 1 matches the entries as local ones with a regular-file mode of S_IFREG | 0644.
    // Argument 0 matches them as remote ones with mode 0.
    const bool local = state.range(0) != 0;
    const wxString path = wxT("/home/user/projects/data/");
    for (auto _ : state) {
        size_t hidden = 0;
        for (const Entry& e : entries) {
            // Each filtered entry adds 1 to `hidden`. All entries share one folder path.
            hidden += CFilterManager::FilenameFilteredByList(filters, e.name, path, false, e.size, local,
                                                             local ? S_IFREG | 0644 : 0, e.date);
        }
        benchmark::DoNotOptimize(hidden);
    }
    // Items are entries, so the rate is entries matched per second: 100,000 per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries.size()));
}
BENCHMARK(BM_Match100000Entries)->ArgName("local")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
