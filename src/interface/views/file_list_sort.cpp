#include "interface/views/file_list_sort.h"

CFileListCtrlSortBase::DirSortMode CFileListCtrlSortBase::DirSortModeFromOption(int value, int sortDirection)
{
    switch (value) {
    case 1:
        // Directories stay on top whichever way: the reversal flips this.
        return sortDirection ? dirsort_onbottom : dirsort_ontop;
    case 2:
        return dirsort_inline;
    default:
        return dirsort_ontop;
    }
}
