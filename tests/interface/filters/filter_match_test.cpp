// The matcher: each condition type's hit, miss and skip, the match types,
// the case rules and the attribute bits of local and remote entries, tried
// through the list test and through the store's enabled filters.

#include "interface/filters/filter_manager.h"
#include "interface_test_support.h"

#include <wx/regex.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// `number` is separate from `valueText`; size and attribute conditions below set both, because the
// matcher is not given the text to parse.
CFilterCondition Cond(FilterType type, int op, const wxString& value, int64_t number = 0)
{
    CFilterCondition c;
    c.type = type;
    c.condition = op;
    c.valueText = value;
    c.number = number;
    return c;
}

// A date condition carries both its text and the parsed calendar date.
CFilterCondition DateCond(int op, int year, int month, int day)
{
    CFilterCondition c = Cond(filter_date, op, wxString::Format("%04d-%02d-%02d", year, month, day));
    c.date.SetDate(year, month, day);
    return c;
}

CTimestamp At(int year, int month, int day, int hour, int minute)
{
    CTimestamp t;
    // A local-time moment; the zone is fixed in SetUp, so these fall on the intended calendar
    // days.
    t.SetDate(year, month, day, hour, minute);
    return t;
}

CFilter Make(MatchType type, std::vector<CFilterCondition> conditions, bool matchCase = false, bool files = true,
             bool dirs = true)
{
    CFilter f;
    f.name = wxT("f");
    f.matchType = type;
    f.matchCase = matchCase;
    f.applyToFiles = files;
    f.applyToDirs = dirs;
    f.filters = std::move(conditions);
    // Regexes are compiled as the store would, so regex conditions (operator 4) carry an
    // expression when matched.
    CFilterManager::CompileRegexes(f);
    return f;
}

struct Entry
{
    // By default a remote, non-directory 100-byte file named "report.txt", dated 2024-03-15 12:00,
    // in /home/user/.
    wxString name{wxT("report.txt")};
    bool dir{false};
    int64_t size{100};
    bool local{false};
    int attributes{0};  // st_mode for local entries, 0 for remote ones
    CTimestamp date{At(2024, 3, 15, 12, 0)};
    wxString path{wxT("/home/user/")};
};

// Aggregate initialisation sets only the name, so every other field keeps the default above.
Entry Remote(const wxString& name) { return Entry{name}; }
Entry Local(const wxString& name, int mode) { return Entry{name, false, 100, true, mode}; }

struct Case
{
    const char* what;
    CFilter filter;
    Entry entry;
    bool filtered;
};

// The store holding one filter, enabled on both sides.
class OneFilterStore final : public CFilterManager
{
public:
    // The store's protected lists are filled directly: one filter and one set that enables it on
    // both sides, with set 0 current.
    explicit OneFilterStore(const CFilter& filter)
    {
        m_globalFilters = {filter};
        m_globalFilterSets = {CFilterSet{wxString(), {true}, {true}}};
        m_globalCurrentFilterSet = 0;
    }
};

class FilterMatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ks::test::EnsureWx();
        // JST-9 is a fixed UTC+9 zone without daylight saving, so day boundaries do not depend on
        // the host's zone.
        setenv("TZ", "JST-9", 1);  // calendar days are local days
        tzset();
        // The store's files point into a fresh temporary directory.
        const std::string dir = ks::test::MakeTempDir("filters");
        CFilterManager::SetStoreFiles(wxString::FromUTF8(dir + "/filters.xml"),
                                      wxString::FromUTF8(dir + "/defaultfilters.xml"));
    }
};

TEST_F(FilterMatch, TableOfConditionsMatchTypesSidesAndCases)
{
    const auto name = [](int op, const wxChar* v) { return Cond(filter_name, op, v); };
    // Size conditions carry n both as text and as `number`; attr and perm carry 1 or 0 in the same
    // way.
    const auto size = [](int op, int64_t n) { return Cond(filter_size, op, wxString::Format("%lld", static_cast<long long>(n)), n); };
    const auto attr = [](int op, bool set) { return Cond(filter_attributes, op, set ? wxT("1") : wxT("0"), set); };
    const auto perm = [](int op, bool set) { return Cond(filter_permissions, op, set ? wxT("1") : wxT("0"), set); };
    Entry big = Remote(wxT("big.iso"));
    big.size = 5000;
    Entry unknownSize = Remote(wxT("x"));
    // A size of -1 stands for an unknown size.
    unknownSize.size = -1;
    Entry noDate = Remote(wxT("x"));
    // A default CTimestamp is not valid.
    noDate.date = CTimestamp();
    Entry lateInDay = Remote(wxT("x"));
    lateInDay.date = At(2024, 3, 15, 23, 59);
    Entry nextDay = Remote(wxT("x"));
    nextDay.date = At(2024, 3, 16, 0, 0);
    Entry dir = Remote(wxT("build"));
    dir.dir = true;
    Entry utf8 = Remote(wxT("Übersicht.TXT"));

    // Operator positions: name 0 contains, 1 equals, 2 begins with, 3 ends with, 4 regex, 5 does
    // not contain; size 0 greater, 1 equals, 2 not equal, 3 less; date 0 before, 1 equals, 2 not
    // equal, 3 after; attribute 0 archive, 3 hidden, 4 read-only, 5 system.
    const std::vector<Case> cases = {
        // Name operators and case rules.
        {"contains folds case", Make(MatchType::All, {name(0, wxT("PORT"))}), Remote(wxT("report.txt")), true},
        {"contains keeps case with the flag", Make(MatchType::All, {name(0, wxT("PORT"))}, true), Remote(wxT("report.txt")), false},
        {"contains folds outside ASCII", Make(MatchType::All, {name(0, wxT("übersicht"))}), utf8, true},
        {"is equal to", Make(MatchType::All, {name(1, wxT("REPORT.TXT"))}), Remote(wxT("report.txt")), true},
        {"is equal to, a prefix is not equal", Make(MatchType::All, {name(1, wxT("report"))}), Remote(wxT("report.txt")), false},
        {"begins with", Make(MatchType::All, {name(2, wxT("rep"))}), Remote(wxT("report.txt")), true},
        {"begins with a value longer than the name", Make(MatchType::All, {name(2, wxT("report.txt.bak"))}), Remote(wxT("report.txt")), false},
        {"ends with", Make(MatchType::All, {name(3, wxT(".TXT"))}), Remote(wxT("report.txt")), true},
        {"ends with a value longer than the name", Make(MatchType::All, {name(3, wxT("my report.txt"))}), Remote(wxT("report.txt")), false},
        {"does not contain", Make(MatchType::All, {name(5, wxT("tmp"))}), Remote(wxT("report.txt")), true},
        {"does not contain, present", Make(MatchType::All, {name(5, wxT("PORT"))}), Remote(wxT("report.txt")), false},
        {"unknown operator", Make(MatchType::All, {name(6, wxT("r"))}), Remote(wxT("report.txt")), false},
        {"regex matches anywhere", Make(MatchType::All, {name(4, wxT("po(r|s)t"))}), Remote(wxT("report.txt")), true},
        {"regex is case-sensitive though the filter ignores case", Make(MatchType::All, {name(4, wxT("report"))}), Remote(wxT("REPORT.TXT")), false},
        {"contains with the same word folds", Make(MatchType::All, {name(0, wxT("report"))}), Remote(wxT("REPORT.TXT")), true},
        {"regex outside ASCII", Make(MatchType::All, {name(4, wxT("^.bersicht\\.TXT$"))}), utf8, true},
        {"regex that does not compile never hits", Make(MatchType::All, {name(4, wxT("(unclosed"))}), Remote(wxT("(unclosed")), false},
        {"path condition", Make(MatchType::All, {Cond(filter_path, 2, wxT("/HOME/"))}), Remote(wxT("a")), true},
        // Size.
        {"size greater than", Make(MatchType::All, {size(0, 1000)}), big, true},
        {"size equals", Make(MatchType::All, {size(1, 5000)}), big, true},
        {"size does not equal", Make(MatchType::All, {size(2, 5000)}), big, false},
        {"size less than", Make(MatchType::All, {size(3, 1000)}), big, false},
        {"size unknown operator", Make(MatchType::All, {size(4, 1)}), big, false},
        {"unknown size is skipped: All hides", Make(MatchType::All, {size(0, 1000)}), unknownSize, true},
        {"unknown size is skipped: Any keeps", Make(MatchType::Any, {size(0, 1000)}), unknownSize, false},
        // Date, by calendar day.
        {"date equals the whole day", Make(MatchType::All, {DateCond(1, 2024, 3, 15)}), lateInDay, true},
        {"date equals, next day", Make(MatchType::All, {DateCond(1, 2024, 3, 15)}), nextDay, false},
        {"date before", Make(MatchType::All, {DateCond(0, 2024, 3, 16)}), lateInDay, true},
        {"date after", Make(MatchType::All, {DateCond(3, 2024, 3, 15)}), nextDay, true},
        {"date does not equal", Make(MatchType::All, {DateCond(2, 2024, 3, 15)}), nextDay, true},
        {"invalid date is a miss, not a skip", Make(MatchType::All, {DateCond(2, 2024, 3, 15)}), noDate, false},
        {"invalid date under None", Make(MatchType::None, {DateCond(1, 2024, 3, 15)}), noDate, true},
        // Attributes: derived for local entries, skipped for remote ones.
        {"local dot name is hidden", Make(MatchType::All, {attr(3, true)}), Local(wxT(".profile"), S_IFREG | 0644), true},
        {"local plain name is not hidden", Make(MatchType::All, {attr(3, true)}), Local(wxT("profile"), S_IFREG | 0644), false},
        {"local hidden unset", Make(MatchType::All, {attr(3, false)}), Local(wxT("profile"), S_IFREG | 0644), true},
        {"local read-only from the owner's write bit", Make(MatchType::All, {attr(4, true)}), Local(wxT("a"), S_IFREG | 0444), true},
        {"local writable is not read-only", Make(MatchType::All, {attr(4, true)}), Local(wxT("a"), S_IFREG | 0200), false},
        {"local mode 000 is local and read-only", Make(MatchType::All, {attr(4, true)}), Local(wxT("a"), S_IFREG), true},
        {"dangling link (mode 0) is still local", Make(MatchType::All, {attr(3, false)}), Local(wxT("link"), 0), true},
        {"archive never set locally", Make(MatchType::All, {attr(0, true)}), Local(wxT("a"), S_IFREG | 0644), false},
        {"system never set locally", Make(MatchType::All, {attr(5, false)}), Local(wxT("a"), S_IFREG | 0644), true},
        {"attribute operator outside the table is a clear bit", Make(MatchType::All, {attr(9, false)}), Local(wxT("a"), S_IFREG | 0644), true},
        {"remote: All of attributes hides everything", Make(MatchType::All, {attr(3, true), attr(4, true)}), Remote(wxT("plain")), true},
        {"remote: Any of attributes hides nothing", Make(MatchType::Any, {attr(3, true), attr(4, true)}), Remote(wxT(".hidden")), false},
        // Permissions never decide.
        {"permission under All", Make(MatchType::All, {perm(0, true), name(0, wxT("zzz"))}), Local(wxT("a"), S_IFREG | 0644), false},
        {"permission under Any", Make(MatchType::Any, {perm(0, true)}), Local(wxT("a"), S_IFREG | 0644), false},
        {"permission alone under All", Make(MatchType::All, {perm(0, false)}), Local(wxT("a"), S_IFREG | 0644), true},
        // Match types: early exits and ends.
        {"All: every condition hits", Make(MatchType::All, {name(2, wxT("rep")), size(3, 1000)}), Remote(wxT("report.txt")), true},
        {"All: one miss", Make(MatchType::All, {name(2, wxT("rep")), size(0, 1000)}), Remote(wxT("report.txt")), false},
        {"Any: one hit", Make(MatchType::Any, {name(2, wxT("zzz")), size(3, 1000)}), Remote(wxT("report.txt")), true},
        {"Any: no hit", Make(MatchType::Any, {name(2, wxT("zzz")), size(0, 1000)}), Remote(wxT("report.txt")), false},
        {"None: no hit", Make(MatchType::None, {name(2, wxT("zzz")), size(0, 1000)}), Remote(wxT("report.txt")), true},
        {"None: one hit", Make(MatchType::None, {name(2, wxT("zzz")), size(3, 1000)}), Remote(wxT("report.txt")), false},
        {"no conditions, All", Make(MatchType::All, {}), Remote(wxT("a")), true},
        {"no conditions, Any", Make(MatchType::Any, {}), Remote(wxT("a")), true},
        {"no conditions, None", Make(MatchType::None, {}), Remote(wxT("a")), true},
        // Kinds of entries.
        {"filter for files only skips a directory", Make(MatchType::All, {}, false, true, false), dir, false},
        {"filter for directories only skips a file", Make(MatchType::All, {}, false, false, true), Remote(wxT("a")), false},
        {"filter for directories", Make(MatchType::All, {name(1, wxT("BUILD"))}, false, false, true), dir, true},
    };

    // Each case is tried through the static list test and through a store holding only that
    // filter, and both must give the same answer.
    for (const Case& c : cases) {
        const Entry& e = c.entry;
        EXPECT_EQ(CFilterManager::FilenameFilteredByList({c.filter}, e.name, e.path, e.dir, e.size, e.local,
                                                         e.attributes, e.date),
                  c.filtered)
            << "list: " << c.what;
        OneFilterStore store(c.filter);
        EXPECT_EQ(store.FilenameFiltered(e.name, e.path, e.dir, e.size, e.local, e.attributes, e.date), c.filtered)
            << "store: " << c.what;
    }
}

TEST_F(FilterMatch, StoreTakesOnlyTheFiltersOfTheEntrysSideAndStopsWhenSwitchedOff)
{
    // Under the set below, the ".tmp" filter is enabled only remotely and the hidden filter only
    // locally.
    CFilter tmp = Make(MatchType::All, {Cond(filter_name, 3, wxT(".tmp"))});
    CFilter hidden = Make(MatchType::All, {Cond(filter_attributes, 3, wxT("1"), 1)});
    class Store final : public CFilterManager
    {
    public:
        Store(const CFilter& a, const CFilter& b)
        {
            m_globalFilters = {a, b};
            m_globalFilterSets = {CFilterSet{wxString(), {false, true}, {true, false}}};
        }
    } store(tmp, hidden);
    const CTimestamp none;

    // A remote "a.tmp" is hidden but a local one is not; a local ".a" is hidden, a remote one is
    // not.
    EXPECT_TRUE(store.FilenameFiltered(wxT("a.tmp"), wxT("/"), false, 1, false, 0, none));
    EXPECT_FALSE(store.FilenameFiltered(wxT("a.tmp"), wxT("/"), false, 1, true, S_IFREG | 0644, none));
    EXPECT_TRUE(store.FilenameFiltered(wxT(".a"), wxT("/"), false, 1, true, S_IFREG | 0644, none));
    EXPECT_FALSE(store.FilenameFiltered(wxT(".a"), wxT("/"), false, 1, false, 0, none));
    EXPECT_FALSE(store.HasSameLocalAndRemoteFilters());

    // Only the hidden filter is active on the local side.
    ASSERT_EQ(store.GetActiveFilters(true).size(), 1U);
    EXPECT_EQ(store.GetActiveFilters(true)[0].filters[0].type, filter_attributes);
    EXPECT_TRUE(CFilterManager::HasActiveFilters());

    // ToggleFilters is static, so the switch is shared by every store: while it is off nothing is
    // filtered and the active lists are empty, but HasActiveFilters(true) still sees enabled
    // filters.
    CFilterManager::ToggleFilters();
    EXPECT_FALSE(store.FilenameFiltered(wxT("a.tmp"), wxT("/"), false, 1, false, 0, none));
    EXPECT_TRUE(store.GetActiveFilters(true).empty());
    EXPECT_TRUE(store.GetActiveFilters(false).empty());
    EXPECT_FALSE(CFilterManager::HasActiveFilters());
    EXPECT_TRUE(CFilterManager::HasActiveFilters(true));

    // The second toggle switches filtering back on, so later tests start with it on.
    CFilterManager::ToggleFilters();
    EXPECT_TRUE(CFilterManager::HasActiveFilters());
    EXPECT_TRUE(store.FilenameFiltered(wxT("a.tmp"), wxT("/"), false, 1, false, 0, none));
}

TEST_F(FilterMatch, ToggleCannotSwitchOffWithNothingEnabled)
{
    // With nothing enabled, toggling does not switch filtering off.
    CFilterManager store;  // nothing to read: no filters, one empty set
    EXPECT_FALSE(CFilterManager::HasActiveFilters(true));
    EXPECT_TRUE(store.HasSameLocalAndRemoteFilters());
    CFilterManager::ToggleFilters();
    EXPECT_FALSE(CFilterManager::FiltersDisabled());
}

TEST(FilterRegex, CompilingReportsFailuresAndCopiesShareExpressions)
{
    CFilter filter;
    filter.filters = {Cond(filter_name, 4, wxT("a+")), Cond(filter_name, 4, wxT("[bad")),
                      Cond(filter_path, 4, wxT("^/x")), Cond(filter_name, 0, wxT("a"))};
    filter.filters[3].pRegEx = std::make_shared<wxRegEx>(wxT("stale"), wxRE_EXTENDED);
    // Compiling returns false when any expression fails, but it goes on with the rest; the failed
    // one and any non-regex condition are left with no expression, even one that held a stale
    // expression.
    EXPECT_FALSE(CFilterManager::CompileRegexes(filter));
    EXPECT_NE(filter.filters[0].pRegEx, nullptr);
    EXPECT_EQ(filter.filters[1].pRegEx, nullptr);
    EXPECT_NE(filter.filters[2].pRegEx, nullptr);  // processed after the failure
    EXPECT_EQ(filter.filters[3].pRegEx, nullptr);  // other operators hold none

    // Copying the filter copies the shared_ptr, so the copy points to the same compiled
    // expression.
    const CFilter copy = filter;
    EXPECT_EQ(copy.filters[0].pRegEx, filter.filters[0].pRegEx);
    filter.filters.erase(filter.filters.begin() + 1);
    // With the bad expression removed, every remaining one compiles.
    EXPECT_TRUE(CFilterManager::CompileRegexes(filter));
}

}  // namespace
