#pragma once

// Counts what a walk over a sites file reports.

#include "interface/sites/site_manager_xml_handler.h"

class CSiteManagerXmlHandler_Stats final : public CSiteManagerXmlHandler
{
public:
    bool AddFolder(const wxString& name, bool expanded) override;
    bool AddSite(std::unique_ptr<CSiteManagerItemData_Site> data) override;
    bool AddBookmark(const wxString& name, std::unique_ptr<CSiteManagerItemData> data) override;

    int sites_{};
    int folders_{};
    int bookmarks_{};
};
