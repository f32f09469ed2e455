// The comparison's merge walk and its verdict on a pair: which rows each
// side gets and with which flag, over two listings held in memory (as the
// file lists give their entries in sort order), and the size and date
// rules with the threshold at the coarser accuracy of two dates.

#include "interface/tab/comparable_listing.h"
#include "interface/tab/comparison_walk.h"
#include "interface/views/file_list_sort.h"
#include "interface/views/name_order.h"

#include <gtest/gtest.h>

#include <wx/colour.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A side of the walk over entries sorted as a file list sorts them
// (directories first unless the mode says otherwise, then by name).
class MemoryListing final : public CComparableListing
{
public:
    // Sorts the entries as a file list would, so the walk can step both sides in order;
    // stable_sort keeps entries with equal keys in their given order.
    MemoryListing(std::vector<CCompareEntry> entries, const CComparisonSettings& settings)
        : CComparableListing(*wxWHITE)
        , entries_(std::move(entries))
    {
        std::stable_sort(entries_.begin(), entries_.end(), [&settings](const CCompareEntry& a, const CCompareEntry& b) {
            // ".." sorts before everything else in every mode, and two ".." entries compare equal.
            if (a.name == ".." || b.name == "..") {
                return a.name == ".." && b.name != "..";
            }
            // Directories and files are split unless the mode is inline: with dirsort_ontop a
            // directory goes first, in any other such mode the file does.
            if (a.dir != b.dir && settings.dirSortMode != CFileListCtrlSortBase::dirsort_inline) {
                return a.dir == (settings.dirSortMode == CFileListCtrlSortBase::dirsort_ontop);
            }
            // Otherwise the name order decides; natural order, for example, puts a2 before a10.
            return CompareNames(a.name, b.name, settings.nameSortMode) < 0;
        });
    }

    // Always allows the comparison and leaves the string untouched.
    bool ComparisonAllowed(wxString&) const override { return true; }
    void StartComparison() override { next_ = 0; }
    // Hands out the next entry and advances next_; at the end it returns false and leaves the
    // outputs as they were.
    bool NextCompareEntry(wxString& name, bool& dir, int64_t& size, CTimestamp& date) override
    {
        if (next_ >= entries_.size()) {
            return false;
        }
        const CCompareEntry& e = entries_[next_++];
        name = e.name;
        dir = e.dir;
        size = e.size;
        date = e.date;
        return true;
    }
    void AddComparisonEntry(int flag) override
    {
        // Records one row per call: "-" for a fill row, else "name:flag" of the entry
        // NextCompareEntry handed out last (next_ - 1); a.txt with flag 4 becomes "a.txt:4".
        rows.push_back(flag == fill ? std::string("-") : entries_[next_ - 1].name.utf8_string() + ":" +
                                                             std::to_string(flag));
    }
    void EndComparisonPass() override {}
    void ScrollTopRow(long) override {}
    void OnExitComparisonMode() override {}

    // The rows in the order added, which the tests compare whole.
    std::vector<std::string> rows;

private:
    std::vector<CCompareEntry> entries_;
    size_t next_{0};
};

CCompareEntry File(const char* name, int64_t size = 1, CTimestamp date = CTimestamp())
{
    // Files default to size 1 and an unset date, so two File entries given only a name agree in
    // both.
    return {wxString::FromUTF8(name), false, size, date};
}
CCompareEntry Dir(const char* name)
{
    // Directories get size -1 and no date.
    return {wxString::FromUTF8(name), true, -1, CTimestamp()};
}

using Rows = std::vector<std::string>;

// One walk case: both listings, the settings, and the rows expected on each side, matched by
// index.
struct WalkCase
{
    const char* what;
    std::vector<CCompareEntry> left;
    std::vector<CCompareEntry> right;
    CComparisonSettings settings;
    Rows leftRows;
    Rows rightRows;
};

// `dirSort`: the option "Filelist directory sort", read as the lists read
// it while they compare (ascending).
CComparisonSettings Settings(int dirSort = 0, int nameSort = 0, bool hide = false)
{
    CComparisonSettings s;
    s.dirSortMode = CFileListCtrlSortBase::DirSortModeFromOption(dirSort, 0);
    s.nameSortMode = nameSort;
    // With hideIdentical set, pairs judged equal give no row on either side; the cases show that
    // ".." is still kept.
    s.hideIdentical = hide;
    return s;
}

TEST(ComparisonWalk, RowsOfBothSides)
{
    // Each case builds fresh listings; a "-" on one side stands opposite the other side's lone
    // entry, so both row lists have the same length.
    const std::vector<WalkCase> cases = {
        {"lonely entries face fill rows, equal sizes pair",
         {Dir(".."), File("a.txt", 3), File("c.txt", 5)},
         {Dir(".."), File("b.txt", 4), File("c.txt", 5)},
         Settings(),
         {"..:0", "a.txt:4", "-", "c.txt:0"},
         {"..:0", "-", "b.txt:4", "c.txt:0"}},
        {"names differing only in case pair",
         {File("Readme", 2)},
         {File("README", 3)},
         Settings(),
         {"Readme:2"},
         {"README:2"}},
        {"natural order: a2 before a10 on both sides",
         {File("a2"), File("a10"), File("b")},
         {File("a2"), File("a10"), File("b")},
         Settings(0, name_sort_natural),
         {"a2:0", "a10:0", "b:0"},
         {"a2:0", "a10:0", "b:0"}},
        {"directories on top: a directory never pairs with a file",
         {Dir("x"), File("a")},
         {File("a"), File("x")},
         Settings(0),
         {"x:4", "a:0", "-"},
         {"-", "a:0", "x:4"}},
        {"directories kept on top: ascending, they come first as well",
         {Dir("d1"), Dir("d2"), File("f.txt")},
         {Dir("d1"), File("f.txt")},
         Settings(1),
         {"d1:0", "d2:4", "f.txt:0"},
         {"d1:0", "-", "f.txt:0"}},
        {"directories among files: a file facing a directory differs on both sides",
         {File("x", 5), Dir("y")},
         {Dir("x"), File("y", 5)},
         Settings(2),
         {"x:2", "y:2"},
         {"x:2", "y:2"}},
        {"hiding identical pairs keeps .. and the differences",
         {Dir(".."), File("same", 1), File("diff", 1)},
         {Dir(".."), File("same", 1), File("diff", 2)},
         Settings(0, 0, true),
         {"..:0", "diff:2"},
         {"..:0", "diff:2"}},
        {"one side empty",
         {},
         {Dir(".."), File("a")},
         Settings(),
         {"-", "-"},
         {"..:4", "a:4"}},
        {"one side without ..: the other's .. stands alone",
         {Dir("bin"), File("a")},
         {Dir(".."), Dir("bin"), File("a")},
         Settings(),
         {"-", "bin:0", "a:0"},
         {"..:4", "bin:0", "a:0"}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryListing left(c.left, c.settings);
        MemoryListing right(c.right, c.settings);
        // Both sides go back to their first entry before the walk.
        left.StartComparison();
        right.StartComparison();
        RunComparisonWalk(left, right, c.settings);
        EXPECT_EQ(left.rows, c.leftRows);
        EXPECT_EQ(right.rows, c.rightRows);
    }
}

CTimestamp At(int hour, int minute, int second, CTimestamp::accuracy accuracy)
{
    // 2026-03-02 in UTC; equal accuracies never go through the local time.
    const int64_t day = 1772409600000LL;
    // Milliseconds from hour, minute and second; At(10, 0, 40, …) is day + 36040000.
    return CTimestamp(day + ((hour * 60 + minute) * 60 + second) * 1000LL, accuracy);
}

TEST(ComparisonWalk, DatesWithTheThreshold)
{
    struct Case
    {
        const char* what;
        CTimestamp left;
        CTimestamp right;
        int threshold;
        int leftFlag;
        int rightFlag;
    };
    using A = CTimestamp;
    const Case cases[] = {
        {"40 seconds within a minute", At(10, 0, 0, A::seconds), At(10, 0, 40, A::seconds), 1, 0, 0},
        {"exactly the threshold is newer", At(10, 0, 0, A::seconds), At(10, 1, 0, A::seconds), 1, 0, 3},
        {"the left side newer", At(10, 5, 0, A::seconds), At(10, 0, 0, A::seconds), 1, 3, 0},
        {"no threshold: a second is newer", At(10, 0, 0, A::seconds), At(10, 0, 1, A::seconds), 0, 0, 3},
        {"the same instant", At(10, 0, 0, A::seconds), At(10, 0, 0, A::seconds), 0, 0, 0},
        {"minutes against seconds: the same minute", At(10, 0, 0, A::minutes), At(10, 0, 59, A::seconds), 0, 0, 0},
        {"one date unset is equal", CTimestamp(), At(10, 0, 0, A::seconds), 0, 0, 0},
    };
    CComparisonSettings settings;
    // Sizes agree in every case, File's default of 1, so only the dates decide.
    settings.compareDates = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.thresholdMinutes = c.threshold;
        // Both sides carry the same name, so ComparePair judges one pair.
        const auto flags = ComparePair(File("f", 1, c.left), File("f", 1, c.right), settings);
        EXPECT_EQ(flags.first, c.leftFlag);
        EXPECT_EQ(flags.second, c.rightFlag);
    }
}

TEST(ComparisonWalk, HidingInDateModeShowsAPairWithOneDateUnset)
{
    CComparisonSettings settings = Settings(0, 0, true);
    settings.compareDates = true;
    MemoryListing left({File("both"), File("one", 1, At(9, 0, 0, CTimestamp::seconds))}, settings);
    MemoryListing right({File("both"), File("one")}, settings);
    left.StartComparison();
    right.StartComparison();
    RunComparisonWalk(left, right, settings);
    // "both" is hidden, but "one" stays with equal flags, although one of its dates is unset.
    EXPECT_EQ(left.rows, (Rows{"one:0"}));
    EXPECT_EQ(right.rows, (Rows{"one:0"}));
}

TEST(ComparisonWalk, HighlightColoursFollowTheBackground)
{
    wxColour different, lonely, newer;
    // HighlightColours derives the three colours from the background; a white background gives
    // these.
    CComparableListing::HighlightColours(wxColour(255, 255, 255), different, lonely, newer);
    EXPECT_EQ(different, wxColour(255, 128, 128));
    EXPECT_EQ(lonely, wxColour(255, 255, 128));
    EXPECT_EQ(newer, wxColour(128, 255, 128));
    // 383 is dark, 384 is not.
    CComparableListing::HighlightColours(wxColour(128, 128, 127), different, lonely, newer);
    EXPECT_EQ(different, wxColour(192, 64, 64));
    EXPECT_EQ(lonely, wxColour(192, 192, 64));
    EXPECT_EQ(newer, wxColour(64, 192, 64));
    // Grey one step lighter gets the same colours as white.
    CComparableListing::HighlightColours(wxColour(128, 128, 128), different, lonely, newer);
    EXPECT_EQ(different, wxColour(255, 128, 128));
}

}  // namespace
