/*
 * Builds the sort objects for the search result columns and merges each new batch of row indices
 * into the mapping already sorted. MakeSearchSortObject picks the comparator for a column and
 * wraps it for descending order. MergeSortedBatch then uses such an object, which compares record
 * indices, to place the rows appended since the last batch.
 */
#include "interface/search/search_sort.h"

#include <algorithm>

namespace {

template <template <typename> class Kind, typename... Extra>
std::unique_ptr<CFileListCtrlSortBase> Make(const SearchResults& results, int direction,
                                            CFileListCtrlSortBase::DirSortMode dirMode, NameSortMode nameMode,
                                            Extra&... extra)
{
    // Any non-zero direction gives the reversed object; extra arguments, such as the type source,
    // pass through to the constructor.
    if (direction) {
        return std::make_unique<CReverseSort<Kind<SearchResults>>>(results, dirMode, nameMode, extra...);
    }
    return std::make_unique<Kind<SearchResults>>(results, dirMode, nameMode, extra...);
}

}  // namespace

std::unique_ptr<CFileListCtrlSortBase> MakeSearchSortObject(const SearchResults& results, int column, int direction,
                                                            CFileListCtrlSortBase::DirSortMode dirMode,
                                                            NameSortMode nameMode, CFileTypeSource& types)
{
    switch (column) {
    case 1:
        return Make<CFileListCtrlSortPath>(results, direction, dirMode, nameMode);
    case 2:
        return Make<CFileListCtrlSortSize>(results, direction, dirMode, nameMode);
    case 3:
        return Make<CFileListCtrlSortType>(results, direction, dirMode, nameMode, types);
    case 4:
        return Make<CFileListCtrlSortTime>(results, direction, dirMode, nameMode);
    case 5:
        return Make<CFileListCtrlSortPermissions>(results, direction, dirMode, nameMode);
    case 6:
        return Make<CFileListCtrlSortOwnerGroup>(results, direction, dirMode, nameMode);
    default:
        return Make<CFileListCtrlSortName>(results, direction, dirMode, nameMode);
    }
}

void MergeSortedBatch(std::vector<unsigned int>& mapping, size_t first, size_t firstNew,
                      const CFileListCtrlSortBase& sort)
{
    // Nothing happens when there are no new rows or when the sorted range would start after the
    // batch.
    if (firstNew >= mapping.size() || first > firstNew) {
        return;
    }
    const auto less = [&sort](unsigned int a, unsigned int b) { return sort(a, b); };
    const auto begin = mapping.begin() + static_cast<std::ptrdiff_t>(first);
    const auto middle = mapping.begin() + static_cast<std::ptrdiff_t>(firstNew);
    // The batch is stable-sorted first, so equal new rows keep the order in which they were found.
    std::stable_sort(middle, mapping.end(), less);

    // A listing adds a few rows to many: each new row's place is found by a
    // binary search (after the old rows of an equal key), and the old rows
    // move up in blocks, from the back. A plain merge would compare every
    // old row once per listing.
    const std::vector<unsigned int> batch(middle, mapping.end());
    auto oldEnd = middle;
    auto write = mapping.end();
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
        // upper_bound puts each new row after the old rows of an equal key, keeping older results
        // first. The batch is walked from its largest row, so each place lies at or before the
        // last one, and the old rows in between shift back in one move. E.g. old [1,3,5] and batch
        // [2,4]: 4 lands after 3 as 5 moves up, then 2 lands after 1 as 3 moves up.
        const auto place = std::upper_bound(begin, oldEnd, *it, less);
        write = std::move_backward(place, oldEnd, write);
        *--write = *it;
        oldEnd = place;
    }
}
