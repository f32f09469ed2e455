/*
 * Merges two listings, each read in its sort order, into paired rows. At each step Order compares
 * the two current entries. The one that comes first is written as lonely, facing a fill row on the
 * other side, and entries that pair are flagged by ComparePair. Every step adds one row to each
 * side or, for a hidden pair, none, so row n of the left list always faces row n of the right. The
 * walk keeps only the current entry of each side and ends once both listings report no more
 * entries.
 */
#include "interface/tab/comparison_walk.h"

#include "engine/utf16.h"
#include "interface/tab/comparable_listing.h"
#include "interface/views/name_order.h"

#include <wx/datetime.h>

namespace {

// <0: the left entry comes first, >0: the right one, 0: they pair.
int Order(const CCompareEntry& left, const CCompareEntry& right, const CComparisonSettings& settings)
{
    // The parent entry ".." comes before everything else and pairs only with itself.
    const bool leftParent = left.name == wxS("..");
    const bool rightParent = right.name == wxS("..");
    if (leftParent || rightParent) {
        return leftParent == rightParent ? 0 : (leftParent ? -1 : 1);
    }
    // When directories and files are grouped and the two entries fall in different groups, names
    // are not compared. For example, with directories on top, a left directory against a right
    // file gives -1, so the left directory becomes a lonely row first.
    if (left.dir != right.dir && settings.dirSortMode != CFileListCtrlSortBase::dirsort_inline) {
        // The side whose group comes first is taken alone.
        const bool dirsFirst = settings.dirSortMode == CFileListCtrlSortBase::dirsort_ontop;
        return left.dir == dirsFirst ? -1 : 1;
    }
    // Names equal apart from case pair before the name sort mode is asked, so "Readme" and
    // "README" become one row.
    if (!CompareUtf16NoCase(left.name, right.name)) {
        return 0;
    }
    return CompareNames(left.name, right.name, settings.nameSortMode);
}

std::pair<int, int> CompareDates(const CCompareEntry& left, const CCompareEntry& right, int thresholdMinutes)
{
    // An unset date on either side makes the pair equal.
    if (!left.date.IsValid() || !right.date.IsValid()) {
        return {CComparableListing::equal, CComparableListing::equal};
    }
    const int first = left.date.Compare(right.date);
    if (!first) {
        return {CComparableListing::equal, CComparableListing::equal};
    }
    // The threshold moves the earlier date; when that turns the order
    // round, the difference lay within it.
    CTimestamp earlier = first < 0 ? left.date : right.date;
    const CTimestamp& later = first < 0 ? right.date : left.date;
    // With a threshold of 1 minute, left at 10:00:00 and right at 10:00:30, the moved left date
    // 10:01:00 lies after the right one, so the pair is equal. With right at 10:02:00 the moved
    // date is still earlier, so right is flagged newer. A difference of exactly the threshold
    // compares 0 and is flagged, and a threshold of 0 flags any difference.
    earlier += wxTimeSpan::Minutes(thresholdMinutes);
    if (earlier.Compare(later) > 0) {
        return {CComparableListing::equal, CComparableListing::equal};
    }
    // Only the side with the later date is marked newer; the other side stays equal.
    return first < 0 ? std::make_pair(int(CComparableListing::equal), int(CComparableListing::newer))
                     : std::make_pair(int(CComparableListing::newer), int(CComparableListing::equal));
}

}  // namespace

std::pair<int, int> ComparePair(const CCompareEntry& left, const CCompareEntry& right,
                                const CComparisonSettings& settings)
{
    if (settings.compareDates) {
        return CompareDates(left, right, settings.thresholdMinutes);
    }
    // Sizes count only between two files. Two directories are the same whatever their sizes, and a
    // file facing a directory is different on both sides.
    const bool same = left.dir == right.dir && (left.dir || left.size == right.size);
    return same ? std::make_pair(int(CComparableListing::equal), int(CComparableListing::equal))
                : std::make_pair(int(CComparableListing::different), int(CComparableListing::different));
}

void RunComparisonWalk(CComparableListing& left, CComparableListing& right, const CComparisonSettings& settings)
{
    CCompareEntry l;
    CCompareEntry r;
    auto next = [](CComparableListing& listing, CCompareEntry& entry) {
        // The date is reset before each read, so a listing that does not set it gives an invalid
        // date instead of the previous entry's.
        entry.date = CTimestamp();
        return listing.NextCompareEntry(entry.name, entry.dir, entry.size, entry.date);
    };
    bool haveLeft = next(left, l);
    bool haveRight = next(right, r);
    while (haveLeft || haveRight) {
        // Once one side runs out, each remaining entry of the other side is lonely.
        if (!haveLeft) {
            left.AddComparisonEntry(CComparableListing::fill);
            right.AddComparisonEntry(CComparableListing::lonely);
            haveRight = next(right, r);
            continue;
        }
        if (!haveRight) {
            left.AddComparisonEntry(CComparableListing::lonely);
            right.AddComparisonEntry(CComparableListing::fill);
            haveLeft = next(left, l);
            continue;
        }
        const int order = Order(l, r, settings);
        if (order < 0) {
            left.AddComparisonEntry(CComparableListing::lonely);
            right.AddComparisonEntry(CComparableListing::fill);
            haveLeft = next(left, l);
            continue;
        }
        if (order > 0) {
            left.AddComparisonEntry(CComparableListing::fill);
            right.AddComparisonEntry(CComparableListing::lonely);
            haveRight = next(right, r);
            continue;
        }
        const std::pair<int, int> flags = ComparePair(l, r, settings);
        // A pair with one date unset stays visible as equal.
        const bool oneDateMissing =
            settings.compareDates && l.date.IsValid() != r.date.IsValid();
        // A hidden pair adds a row to neither side, which keeps the rows aligned. The ".." row is
        // never hidden.
        const bool hide = settings.hideIdentical && flags.first == CComparableListing::equal &&
                          flags.second == CComparableListing::equal && l.name != wxS("..") && !oneDateMissing;
        if (!hide) {
            left.AddComparisonEntry(flags.first);
            right.AddComparisonEntry(flags.second);
        }
        // A pair moves both sides on.
        haveLeft = next(left, l);
        haveRight = next(right, r);
    }
}
