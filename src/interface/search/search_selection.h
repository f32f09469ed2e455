#pragma once

// What the actions on search results work on: the selected files and the
// selected directories, reduced so that nothing is handled twice. A
// directory inside another selected one is dropped, and so is a file inside
// a selected directory.

#include "engine/server_path.h"
#include "interface/search/search_sort.h"

#include <vector>

struct SearchSelection
{
    // Record indices of the files, in row order.
    std::vector<unsigned int> files;
    // Full paths of the directories that remain.
    std::vector<CServerPath> directories;
};

// `selected`: the record indices of the selected rows, in row order.
SearchSelection ReduceSearchSelection(const SearchResults& results, const std::vector<unsigned int>& selected);
