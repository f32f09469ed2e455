#pragma once

// What a site or a site bookmark leads to: the directories to open and
// whether to browse them in step. Folders carry none. Whoever receives such
// an object through an owning pointer frees it.

#include "engine/server_path.h"

#include <wx/string.h>
#include <wx/treebase.h>

class CSiteManagerItemData : public wxTreeItemData
{
public:
    enum Type
    {
        SITE = 0,
        BOOKMARK = 1
    };

    explicit CSiteManagerItemData(Type itemType)
        : type(itemType)
    {
    }
    ~CSiteManagerItemData() override = default;

    wxString local_dir;     // empty: none
    CServerPath remote_dir; // empty: none
    Type type;
    bool sync{};            // only when both directories are set
    wxString path;          // the site path of the site, where the producer sets it
};
