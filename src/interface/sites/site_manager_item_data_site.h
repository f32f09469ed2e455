#pragma once

// A saved site: its server record beside the directories of
// CSiteManagerItemData.

#include "engine/server.h"
#include "interface/sites/site_manager_item_data.h"

class CSiteManagerItemData_Site final : public CSiteManagerItemData
{
public:
    explicit CSiteManagerItemData_Site(const CServer& site = CServer())
        : CSiteManagerItemData(SITE)
        , server(site)
    {
    }

    CServer server;
    wxString comments;
    int connected_item{-1};  // the Site Manager dialog's open connection using this site
};
