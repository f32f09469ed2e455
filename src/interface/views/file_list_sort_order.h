#pragma once

// The stored sort order of a file list: the text "%d %d" of direction (0
// ascending, 1 descending) and column id. Never trusted: a direction other
// than 0 or 1 gives 0, a column that is not shown, or a text of another
// length than three characters, gives column 0.

#include <wx/string.h>

#include <functional>

struct CFileListSortOrder
{
    int direction{};
    int column{};

    static CFileListSortOrder Parse(const wxString& text, const std::function<bool(int column)>& columnShown);
    wxString Format() const;
};
