/*
 * Each callback adds one to its own counter and returns true, so counting never stops the walk.
 * The data handed in is dropped, and the base class's LevelUp is kept.
 */
#include "interface/sites/site_manager_xml_handler_stats.h"

#include "interface/sites/site_manager_item_data_site.h"

bool CSiteManagerXmlHandler_Stats::AddFolder(const wxString&, bool)
{
    ++folders_;
    return true;
}

bool CSiteManagerXmlHandler_Stats::AddSite(std::unique_ptr<CSiteManagerItemData_Site>)
{
    ++sites_;
    return true;
}

bool CSiteManagerXmlHandler_Stats::AddBookmark(const wxString&, std::unique_ptr<CSiteManagerItemData>)
{
    ++bookmarks_;
    return true;
}
