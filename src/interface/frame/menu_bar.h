#pragma once

// The main window's menu bar, loaded from the resources ("ID_MENUBAR") and
// kept current, though the window never shows it: the update entry goes
// when update checks are off, a debug menu comes with the debug option, the
// bookmarks menu lists the global bookmarks and the current tab's site
// bookmarks, check marks and radio items follow their options, and the
// server entries follow the current tab. Its command handler sees every
// menu command of the main frame first and serves the bookmark entries.
// GUI thread only.

#include "engine/option_change_event_handler.h"
#include "interface/tab/state_event_handler.h"

#include <wx/menu.h>

#include <map>
#include <vector>

class CMainFrame;

class CMenuBar final : public wxMenuBar, public CStateEventHandler, public COptionChangeEventHandler
{
public:
    // Made empty by the resource loader.
    CMenuBar();
    ~CMenuBar() override;

    // Null when the resources have no menu bar of this class.
    static CMenuBar* LoadFromResource(CMainFrame* mainFrame);

    void RebuildBookmarkMenu();
    // Gives the current tab an empty site-bookmarks record when it has none.
    void InitSiteBookmarks();
    void RefreshItemStates();

    // Takes an entry out of its menu, remembering its place; false when
    // there is no such entry.
    bool HideMenuItem(int id);
    // Puts a hidden entry back at its place; false when it is not hidden.
    bool RestoreMenuItem(int id);

    // The command ids made for bookmark entries, in the order they are used.
    const std::vector<int>& GetBookmarkIdPool() const { return m_bookmark_menu_ids; }

    // The site-manager path of a site bookmark: the site's path, "/", and
    // the name with "\" doubled and "/" escaped as "\/".
    static wxString SiteBookmarkPath(const wxString& sitePath, const wxString& name);

    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                       const void* data2) override;
    void OnOptionsChanged(const changed_options_t& options) override;

private:
    void OnMenuEvent(wxCommandEvent& event);
    void OnSiteBookmark(const wxString& name);
    void OnGlobalBookmark(const wxString& name);
    int TakeBookmarkId(size_t& next);
    void Check(const char* name, bool checked);
    void Enable(const char* name, bool enabled);
    void UpdateSpeedLimitsCheck();
    void UpdateMessageLogItem();

    CMainFrame* m_pMainFrame{};
    std::vector<int> m_bookmark_menu_ids;
    std::map<int, wxString> m_bookmark_menu_id_map_global;
    std::map<int, wxString> m_bookmark_menu_id_map_site;
    // By menu, by the position an entry has when nothing is hidden.
    std::map<wxMenu*, std::map<int, wxMenuItem*>> m_hidden_items;

    wxDECLARE_DYNAMIC_CLASS(CMenuBar);
    wxDECLARE_EVENT_TABLE();
};
