// The sites menu: predefined and own sites in one pop-up menu, and the map
// from its item ids back to the sites.

#include "interface/sites/site_manager.h"

#include "interface/app/ipc_mutex.h"
#include "interface/sites/site_manager_xml_handler_menu.h"

#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/window.h>

// Shared by every menu built here. Each entry owns the site of one reserved item id until
// GetSiteById or ClearIdMap drops it.
CSiteManager::IdMap CSiteManager::m_idMap;

wxMenu* CSiteManager::GetPredefinedSitesMenu()
{
    auto* menu = new wxMenu;
    CSiteManagerXmlHandler_Menu handler(menu, &m_idMap, true);
    // A failed load or an empty menu yields null, so the caller can leave the predefined part out.
    if (!LoadPredefined(handler) || !menu->GetMenuItemCount()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

wxMenu* CSiteManager::GetSitesMenu()
{
    // The ids of an earlier menu are released first, so only the items of this menu map to sites.
    ClearIdMap();

    // The mutex is held while both files are read.
    CInterProcessMutex mutex(MUTEX_SITEMANAGER);

    wxMenu* predefined = GetPredefinedSitesMenu();

    auto* menu = new wxMenu;
    CSiteManagerXmlHandler_Menu handler(menu, &m_idMap, false);
    // With both parts present, each becomes a submenu of a new root; with only one, that part is
    // returned by itself.
    if (LoadMySites(handler) && menu->GetMenuItemCount()) {
        if (!predefined) {
            return menu;
        }
        auto* root = new wxMenu;
        root->AppendSubMenu(predefined, _("Predefined Sites"));
        root->AppendSubMenu(menu, _("My Sites"));
        return root;
    }
    delete menu;

    if (predefined) {
        return predefined;
    }
    // With neither part present, a single disabled item says so.
    auto* root = new wxMenu;
    root->Append(wxID_ANY, _("No sites available"))->Enable(false);
    return root;
}

std::unique_ptr<CSiteManagerItemData_Site> CSiteManager::GetSiteById(int id)
{
    std::unique_ptr<CSiteManagerItemData_Site> site;
    const auto it = m_idMap.find(id);
    if (it != m_idMap.end()) {
        // Ownership moves to the caller, and the map is cleared on every call, so a menu answers
        // at most one lookup.
        site = std::move(it->second);
    }
    ClearIdMap();
    return site;
}

void CSiteManager::ClearIdMap()
{
    for (const auto& entry : m_idMap) {
        wxWindow::UnreserveControlId(entry.first);
    }
    m_idMap.clear();
}
