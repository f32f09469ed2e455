#pragma once

// The row record of the local file list: the entry's own fields beside the
// generic ones. The ".." row is a record like any other.

#include "engine/timestamp.h"
#include "interface/views/generic_file_data.h"

#include <wx/string.h>

#include <cstdint>

class CLocalFileData : public CGenericFileData
{
public:
    // ".." for the parent row; empty for the comparison's fill record.
    wxString name;
    // Not set for the ".." row.
    CTimestamp time;
    // -1 for directories and the ".." row.
    int64_t size{-1};
    // The st_mode bits as read (0 when they could not be).
    int attributes{0};
    bool dir{false};

    // For the sort objects.
    bool is_dir() const { return dir; }
};
