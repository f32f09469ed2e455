/*
 * The walk's folders are tracked on a stack. AddFolder saves the current menu, its sorted labels
 * and its site path on m_levels, then opens a new detached wxMenu. The matching LevelUp restores
 * them and inserts the finished submenu at its sorted place, or deletes it if it stayed empty.
 * m_siteJustAdded tells the LevelUp that closes a site apart from the one that closes a folder, so
 * only folder ends pop the stack.
 */
#include "interface/sites/site_manager_xml_handler_menu.h"

#include "engine/utf16.h"

#include <wx/menu.h>

#include <algorithm>

namespace {

// No character of a name becomes a keyboard mnemonic.
wxString MenuLabel(const wxString& name)
{
    wxString label = name;
    // Each "&" is doubled so it shows as itself: "A & B" becomes "A && B".
    label.Replace("&", "&&");
    return label;
}

}  // namespace

CSiteManagerXmlHandler_Menu::CSiteManagerXmlHandler_Menu(wxMenu* menu, CSiteManager::IdMap* idMap, bool predefined)
    : m_menu(menu)
    , m_idMap(idMap)
    , m_sitePath(predefined ? "1" : "0")
{
}

size_t CSiteManagerXmlHandler_Menu::GetInsertIndex(const wxString& name) const
{
    // The labels are sorted, so the first greater one is an upper bound.
    const auto it = std::upper_bound(m_labels.begin(), m_labels.end(), name,
                                     [](const wxString& a, const wxString& b) { return CompareUtf16NoCase(a, b) < 0; });
    return static_cast<size_t>(it - m_labels.begin());
}

int CSiteManagerXmlHandler_Menu::Insert(const wxString& name, wxMenu* submenu)
{
    const size_t pos = GetInsertIndex(name);
    // Once inserted, the menu owns the item, and through it the submenu if there is one.
    auto* item = new wxMenuItem(m_menu, wxID_ANY, MenuLabel(name), wxString(), wxITEM_NORMAL, submenu);
    m_menu->Insert(pos, item);
    // The plain name, not the escaped label, is stored, because GetInsertIndex compares names.
    m_labels.insert(m_labels.begin() + static_cast<std::ptrdiff_t>(pos), name);
    return item->GetId();
}

bool CSiteManagerXmlHandler_Menu::AddFolder(const wxString& name, bool)
{
    m_levels.push_back(Level{m_menu, std::move(m_labels), name, m_sitePath});
    // A moved-from vector is valid but not guaranteed empty, so it is cleared before the folder's
    // first entry.
    m_labels.clear();
    // Inside folder "Work" of My Sites, the path becomes "0/" followed by the escaped "Work".
    m_sitePath += "/" + CSiteManager::EscapeSegment(name);
    // This menu belongs to no one until LevelUp either inserts it or deletes it.
    m_menu = new wxMenu;
    return true;
}

bool CSiteManagerXmlHandler_Menu::AddSite(std::unique_ptr<CSiteManagerItemData_Site> data)
{
    const wxString& name = data->server.GetName();
    const int id = Insert(name, nullptr);
    // A site "srv" in that folder gets the path "0/" + escaped "Work" + "/" + escaped "srv".
    data->path = m_sitePath + "/" + CSiteManager::EscapeSegment(name);
    (*m_idMap)[id] = std::move(data);

    m_siteJustAdded = true;
    return true;
}

bool CSiteManagerXmlHandler_Menu::AddBookmark(const wxString&, std::unique_ptr<CSiteManagerItemData>)
{
    return true;
}

bool CSiteManagerXmlHandler_Menu::LevelUp()
{
    // The LevelUp that follows a site only closes that site. No folder is left open.
    if (m_siteJustAdded) {
        // The end of a site.
        m_siteJustAdded = false;
        return true;
    }
    if (m_levels.empty()) {
        // A LevelUp with no folder open stops the walk.
        return false;
    }

    Level level = std::move(m_levels.back());
    m_levels.pop_back();

    wxMenu* folder = m_menu;
    m_menu = level.parent;
    m_labels = std::move(level.parentLabels);
    m_sitePath = level.sitePath;
    // An empty folder never gets an item. It was never attached to a menu, so it is freed here.
    if (folder->GetMenuItemCount()) {
        Insert(level.name, folder);
    }
    else {
        delete folder;
    }
    return true;
}
