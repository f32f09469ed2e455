#pragma once

// A bookmark in the bookmarks dialog's tree: its directories and whether
// they are browsed in step. The name is the item's text.

#include "engine/server_path.h"

#include <wx/treebase.h>

class CBookmarkItemData final : public wxTreeItemData
{
public:
    CBookmarkItemData() = default;
    CBookmarkItemData(const wxString& local, const CServerPath& remote, bool synchronised)
        : local_dir(local)
        , remote_dir(remote)
        , sync(synchronised)
    {
    }

    wxString local_dir;
    CServerPath remote_dir;
    bool sync{};
};
