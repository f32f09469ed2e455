#pragma once

// The merge walk of a directory comparison: both listings are read in their
// common sort order (by name ascending, directories grouped by the
// directory mode), and every entry gets a row with its comparison flag on
// its own side and a row on the other side: the same entry's (a pair) or a
// fill row. Names pair without regard to case; which name comes first is
// the name order the lists are sorted by. ".." comes before everything.

#include "engine/timestamp.h"
#include "interface/views/file_list_sort.h"

#include <wx/string.h>

#include <cstdint>
#include <utility>

class CComparableListing;

struct CComparisonSettings
{
    // Otherwise sizes.
    bool compareDates{false};
    int thresholdMinutes{0};
    // The grouping of directories in the lists' sort order while they
    // compare (by name ascending).
    CFileListCtrlSortBase::DirSortMode dirSortMode{CFileListCtrlSortBase::dirsort_ontop};
    // "Filelist name sort" (NameSortMode).
    int nameSortMode{0};
    bool hideIdentical{false};
};

struct CCompareEntry
{
    wxString name;
    bool dir{false};
    int64_t size{-1};
    CTimestamp date;
};

// The flags of a pair (left, right): 0 equal, 2 different, 3 newer.
std::pair<int, int> ComparePair(const CCompareEntry& left, const CCompareEntry& right,
                                const CComparisonSettings& settings);

// Runs the walk: StartComparison is the caller's, EndComparisonPass too.
void RunComparisonWalk(CComparableListing& left, CComparableListing& right, const CComparisonSettings& settings);
