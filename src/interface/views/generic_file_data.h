#pragma once

// The per-row record of a file list. The remote list keeps names, sizes and
// times in the listing and has only these fields per row; the local list's
// record adds the entry's own fields.

#include <wx/string.h>

class CGenericFileData
{
public:
    // Filled the first time the Filetype column or a type sort needs it,
    // then kept.
    wxString fileType;
    // Index into the shared image list; -2 not fetched yet, -1 none.
    int icon{-2};
    // Directory comparison: 0 normal or equal, 1 fill row, 2 different, 3
    // newer, 4 lonely.
    int comparisonFlags{0};
};
