#pragma once

// Builds the sites menu from a walk over a sites file: folders become
// submenus (dropped when they end up empty), sites become items whose ids
// lead to the site's data through the id map, bookmarks are left out. Sites
// and folders are sorted together by name, ignoring case; equal names keep
// the file's order.

#include "interface/sites/site_manager.h"
#include "interface/sites/site_manager_xml_handler.h"

#include <vector>

class wxMenu;

class CSiteManagerXmlHandler_Menu final : public CSiteManagerXmlHandler
{
public:
    CSiteManagerXmlHandler_Menu(wxMenu* menu, CSiteManager::IdMap* idMap, bool predefined);

    bool AddFolder(const wxString& name, bool expanded) override;
    bool AddSite(std::unique_ptr<CSiteManagerItemData_Site> data) override;
    bool AddBookmark(const wxString& name, std::unique_ptr<CSiteManagerItemData> data) override;
    bool LevelUp() override;

    // The position at which an item named `name` keeps the current menu
    // sorted: before the first label that compares greater ignoring case.
    size_t GetInsertIndex(const wxString& name) const;

private:
    // Inserts an item (a submenu's item when one is given) into the current
    // menu at its sorted place; its new id.
    int Insert(const wxString& name, wxMenu* submenu);

    wxMenu* m_menu;
    CSiteManager::IdMap* m_idMap;

    // The names placed in the current menu, in menu order. A wxMenu reaches
    // its items by position through a list, so the sorted place is searched
    // here rather than in the menu.
    std::vector<wxString> m_labels;

    struct Level
    {
        wxMenu* parent;
        std::vector<wxString> parentLabels;
        wxString name;
        wxString sitePath;
    };
    std::vector<Level> m_levels;  // one per open folder

    bool m_siteJustAdded{};
    wxString m_sitePath;
};
