#pragma once

// The orders of the search result list and the way a batch of new results
// joins them. Each listing of a search appends its results at the end of
// the records; the new rows are sorted among themselves and merged into
// the rows sorted before. Both steps are stable (earlier results first
// among equals), so the rows come out exactly as a stable sort of all
// results in the order they were found would put them.

#include "interface/search/search_file_data.h"
#include "interface/views/file_list_sort.h"

#include <memory>
#include <vector>

using SearchResults = std::vector<CSearchFileData>;

// The object for a column id (1 path, 2 size, 3 type, 4 time, 5
// permissions, 6 owner/group, any other the name) and direction (1
// descending: the reversed object). `types` fills missing type texts.
std::unique_ptr<CFileListCtrlSortBase> MakeSearchSortObject(const SearchResults& results, int column, int direction,
                                                            CFileListCtrlSortBase::DirSortMode dirMode,
                                                            NameSortMode nameMode, CFileTypeSource& types);

// `mapping[first, firstNew)` is sorted by `sort`; sorts the rows from
// `firstNew` on and merges them in.
void MergeSortedBatch(std::vector<unsigned int>& mapping, size_t first, size_t firstNew,
                      const CFileListCtrlSortBase& sort);
