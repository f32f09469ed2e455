#pragma once

// The record of creating a directory together with its missing parents. The
// protocols walk from the deepest directory that exists down to the new one.

#include "engine/op_data.h"
#include "engine/server_path.h"

#include <wx/string.h>

#include <deque>

class CMkdirOpData : public COpData
{
public:
    CMkdirOpData()
        : COpData(static_cast<int>(Command::mkdir))
    {
    }

    // The directory to create.
    CServerPath path;
    // The directory the walk has reached.
    CServerPath walkPath;
    // The part of `path` known to exist.
    CServerPath knownParent;
    // The directories still to create below `walkPath`; the first is next.
    std::deque<wxString> segments;
};
