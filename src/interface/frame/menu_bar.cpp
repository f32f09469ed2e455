/*
 * Builds the main menu bar from the XRC resource and keeps its items in step with options and tab
 * state. LoadFromResource wires things in order: it prunes and extends the loaded bar, fills the
 * bookmark menu and sets checks from options. It then binds OnMenuEvent on the frame and registers
 * for state notifications and option changes. OnStateChange and OnOptionsChanged then refresh
 * enabled and checked items. RebuildBookmarkMenu regenerates bookmark entries with ids from a
 * reusable pool, and OnMenuEvent maps those ids back to names. Hidden items wait in
 * m_hidden_items, keyed by original position, until restored or the bar is destroyed.
 */
#include "interface/frame/menu_bar.h"

#include "engine/server.h"
#include "interface/sites/bookmarks_dialog.h"
#include "interface/frame/context_control.h"
#include "interface/tab/comparison_manager.h"
#include "interface/tab/context_manager.h"
#include "interface/frame/main_frame.h"
#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/queue/queue_view.h"
#include "interface/sites/site_manager.h"
#include "interface/sites/site_manager_item_data_site.h"
#include "interface/app/startup_profile.h"
#include "interface/tab/state.h"

#include <wx/xrc/xmlres.h>

wxIMPLEMENT_DYNAMIC_CLASS(CMenuBar, wxMenuBar);

wxBEGIN_EVENT_TABLE(CMenuBar, wxMenuBar)
    EVT_MENU(wxID_ANY, CMenuBar::OnMenuEvent)
wxEND_EVENT_TABLE()

namespace {

// LoadFromResource registers for these options, so their changes reach OnOptionsChanged.
constexpr int kWatchedOptions[] = {OPTION_ASCIIBINARY,         OPTION_PRESERVE_TIMESTAMPS,  OPTION_TOOLBAR_HIDDEN,
                                   OPTION_SHOW_MESSAGELOG,     OPTION_SHOW_QUEUE,           OPTION_SHOW_TREE_LOCAL,
                                   OPTION_SHOW_TREE_REMOTE,    OPTION_MESSAGELOG_POSITION,  OPTION_COMPARISONMODE,
                                   OPTION_COMPARE_HIDEIDENTICAL, OPTION_SPEEDLIMIT_ENABLE, OPTION_SPEEDLIMIT_INBOUND,
                                   OPTION_SPEEDLIMIT_OUTBOUND, OPTION_SHOW_QUICKCONNECT};

int Opt(unsigned int option)
{
    return COptions::Get()->GetIntOption(option);
}

// Every "&" doubled, so that the label shows it and it is no mnemonic.
wxString LiteralLabel(wxString label)
{
    label.Replace(wxS("&"), wxS("&&"));
    return label;
}

// The transfer-type menu is enabled only for these protocols or while disconnected.
bool IsFtpFamily(ServerProtocol protocol)
{
    return protocol == FTP || protocol == FTPS || protocol == FTPES || protocol == INSECURE_FTP;
}

}  // namespace

CMenuBar::CMenuBar()
    : CStateEventHandler(nullptr)
{
}

// Items in m_hidden_items were removed from their menus, so no menu deletes them and the bar must.
CMenuBar::~CMenuBar()
{
    for (auto& menu : m_hidden_items) {
        for (auto& entry : menu.second) {
            delete entry.second;
        }
    }
    if (m_pMainFrame) {
        // Undoes the Bind from LoadFromResource so the frame stops calling into a destroyed bar.
        m_pMainFrame->Unbind(wxEVT_MENU, &CMenuBar::OnMenuEvent, this);
    }
}

CMenuBar* CMenuBar::LoadFromResource(CMainFrame* mainFrame)
{
    AddStartupProfileRecord(wxS("CMenuBar::LoadFromResource"));
    // 1: without a parent, so that no frame installs it.
    wxMenuBar* loaded = wxXmlResource::Get()->LoadMenuBar(nullptr, wxS("ID_MENUBAR"));
    // The resource's class must be CMenuBar. Any other loaded bar is deleted and nullptr returned.
    auto* menubar = wxDynamicCast(loaded, CMenuBar);
    if (!menubar) {
        delete loaded;
        return nullptr;
    }
    // 2
    menubar->m_pMainFrame = mainFrame;

    // 3
    if (Opt(OPTION_DEFAULT_DISABLEUPDATECHECK)) {
        wxMenu* menu = nullptr;
        // Removes the update-check item and the entry right after it. When the item is last in its
        // menu, only the item goes.
        if (wxMenuItem* item = menubar->FindItem(XRCID("ID_CHECKFORUPDATES"), &menu)) {
            for (size_t i = 0; i + 1 < menu->GetMenuItemCount(); ++i) {
                if (menu->FindItemByPosition(i) == item) {
                    menu->Delete(menu->FindItemByPosition(i + 1));
                    break;
                }
            }
            menu->Delete(item);
        }
    }

    // 4
    if (Opt(OPTION_DEBUG_MENU)) {
        if (wxMenu* debug = wxXmlResource::Get()->LoadMenu(wxS("ID_MENU_DEBUG"))) {
            menubar->Append(debug, _("&Debug"));
        }
    }

    // 5
    menubar->RebuildBookmarkMenu();

    // 6
    menubar->Check("ID_MENU_SERVER_VIEWHIDDEN", Opt(OPTION_VIEW_HIDDEN_FILES) != 0);
    const bool byDate = Opt(OPTION_COMPARISONMODE) == 1;
    menubar->Check(byDate ? "ID_COMPARE_DATE" : "ID_COMPARE_SIZE", true);
    menubar->Check("ID_COMPARE_HIDEIDENTICAL", Opt(OPTION_COMPARE_HIDEIDENTICAL) != 0);
    menubar->Check("ID_VIEW_QUICKCONNECT", Opt(OPTION_SHOW_QUICKCONNECT) != 0);
    menubar->Check("ID_VIEW_TOOLBAR", Opt(OPTION_TOOLBAR_HIDDEN) == 0);
    menubar->Check("ID_VIEW_MESSAGELOG", Opt(OPTION_SHOW_MESSAGELOG) != 0);
    menubar->Check("ID_VIEW_QUEUE", Opt(OPTION_SHOW_QUEUE) != 0);
    menubar->Check("ID_VIEW_LOCALTREE", Opt(OPTION_SHOW_TREE_LOCAL) != 0);
    menubar->Check("ID_VIEW_REMOTETREE", Opt(OPTION_SHOW_TREE_REMOTE) != 0);
    menubar->Check("ID_MENU_VIEW_FILELISTSTATUSBAR", Opt(OPTION_FILELIST_STATUSBAR) != 0);
    menubar->Check("ID_MENU_TRANSFER_PRESERVETIMES", Opt(OPTION_PRESERVE_TIMESTAMPS) != 0);
    // Passing only the ASCIIBINARY bit makes OnOptionsChanged check the transfer-type item without
    // touching the rest.
    menubar->OnOptionsChanged(changed_options_t().set(OPTION_ASCIIBINARY));
    menubar->UpdateSpeedLimitsCheck();

    // 7
    if (Opt(OPTION_MESSAGELOG_POSITION) == 2) {
        // In position 2 the log is a notebook page and ToggleLogView does nothing, so its View
        // item is hidden.
        menubar->HideMenuItem(XRCID("ID_VIEW_MESSAGELOG"));
    }

    // 8
    menubar->RefreshItemStates();

    // 9: bookmark entries reach the bar whichever window routes them.
    if (mainFrame) {
        mainFrame->Bind(wxEVT_MENU, &CMenuBar::OnMenuEvent, menubar);
    }

    // 10
    CContextManager* manager = CContextManager::Get();
    for (const auto notification : {STATECHANGE_REMOTE_IDLE, STATECHANGE_SERVER, STATECHANGE_SYNC_BROWSE,
                                    STATECHANGE_COMPARISON}) {
        manager->RegisterHandler(menubar, notification, true, true);
    }
    manager->RegisterHandler(menubar, STATECHANGE_QUEUEPROCESSING, false, false);
    manager->RegisterHandler(menubar, STATECHANGE_CHANGEDCONTEXT, false, false);

    // 11: option 100 too, so that the quick-connect check follows it.
    for (const int option : kWatchedOptions) {
        menubar->RegisterOption(option);
    }
    return menubar;
}

// Both helpers look up an XRC name and do nothing when the bar lacks it. Check also ignores items
// that are not checkable.
void CMenuBar::Check(const char* name, bool checked)
{
    if (wxMenuItem* item = FindItem(XRCID(name)); item && item->IsCheckable()) {
        item->Check(checked);
    }
}

void CMenuBar::Enable(const char* name, bool enabled)
{
    if (wxMenuItem* item = FindItem(XRCID(name))) {
        item->Enable(enabled);
    }
}

// Hands out pool ids in order, growing the pool only when a rebuild needs more than any earlier
// one. Three bookmarks and then five reuse the first three ids and add two.
int CMenuBar::TakeBookmarkId(size_t& next)
{
    if (next == m_bookmark_menu_ids.size()) {
        m_bookmark_menu_ids.push_back(wxWindow::NewControlId());
    }
    return m_bookmark_menu_ids[next++];
}

void CMenuBar::RebuildBookmarkMenu()
{
    wxMenu* menu = nullptr;
    // The bookmark menu is the one holding ID_BOOKMARK_ADD. Its first two items are fixed, and
    // everything after them is destroyed before refilling.
    if (!FindItem(XRCID("ID_BOOKMARK_ADD"), &menu) || !menu) {
        return;
    }
    // Cleared first so ids of removed entries no longer resolve to names.
    m_bookmark_menu_id_map_global.clear();
    m_bookmark_menu_id_map_site.clear();
    while (menu->GetMenuItemCount() > 2) {
        menu->Destroy(menu->FindItemByPosition(2));
    }

    size_t next = 0;
    std::vector<wxString> global;
    // Each group gets a separator only when it has entries. Global bookmarks come before the
    // current tab's site bookmarks.
    if (CBookmarksDialog::GetGlobalBookmarkNames(global) && !global.empty()) {
        menu->AppendSeparator();
        for (const wxString& name : global) {
            const int id = TakeBookmarkId(next);
            menu->Append(id, LiteralLabel(name), wxString());
            m_bookmark_menu_id_map_global[id] = name;
        }
    }

    CContextControl* tabs = m_pMainFrame ? m_pMainFrame->GetContextControl() : nullptr;
    CContextControl::_context_controls* controls = tabs ? tabs->GetCurrentControls() : nullptr;
    if (controls && controls->site_bookmarks && !controls->site_bookmarks->bookmarks.empty()) {
        menu->AppendSeparator();
        for (const wxString& name : controls->site_bookmarks->bookmarks) {
            const int id = TakeBookmarkId(next);
            menu->Append(id, LiteralLabel(name), wxString());
            m_bookmark_menu_id_map_site[id] = name;
        }
    }
}

// Gives the current tab an empty site bookmark record if it has none, then rebuilds so the menu
// matches.
void CMenuBar::InitSiteBookmarks()
{
    CContextControl* tabs = m_pMainFrame ? m_pMainFrame->GetContextControl() : nullptr;
    if (CContextControl::_context_controls* controls = tabs ? tabs->GetCurrentControls() : nullptr) {
        if (!controls->site_bookmarks) {
            controls->site_bookmarks = std::make_shared<CContextControl::_context_controls::_site_bookmarks>();
        }
    }
    RebuildBookmarkMenu();
}

wxString CMenuBar::SiteBookmarkPath(const wxString& sitePath, const wxString& name)
{
    return sitePath + wxS("/") + CSiteManager::EscapeSegment(name);
}

void CMenuBar::OnMenuEvent(wxCommandEvent& event)
{
    CState* state = CContextManager::Get()->GetCurrentContext();
    if (!state) {
        return;
    }
    // Site ids are checked first. Both maps draw from one pool during a rebuild, each id taken
    // once, so an id is in at most one map.
    if (auto site = m_bookmark_menu_id_map_site.find(event.GetId()); site != m_bookmark_menu_id_map_site.end()) {
        OnSiteBookmark(site->second);
    }
    else if (auto global = m_bookmark_menu_id_map_global.find(event.GetId());
             global != m_bookmark_menu_id_map_global.end()) {
        OnGlobalBookmark(global->second);
    }
    else {
        // Anything that is not a bookmark is skipped on, so other handlers of the same menu event
        // still run.
        event.Skip();
    }
}

void CMenuBar::OnSiteBookmark(const wxString& name)
{
    CContextControl* tabs = m_pMainFrame ? m_pMainFrame->GetContextControl() : nullptr;
    CContextControl::_context_controls* controls = tabs ? tabs->GetCurrentControls() : nullptr;
    // A site bookmark needs the tab's site path. Its site entry is looked up under that path plus
    // the escaped name.
    if (!controls || !controls->site_bookmarks || controls->site_bookmarks->path.empty()) {
        return;
    }
    std::unique_ptr<CSiteManagerItemData_Site> site =
        CSiteManager::GetSiteByPath(SiteBookmarkPath(controls->site_bookmarks->path, name));
    if (!site) {
        return;
    }
    CState* state = controls->pState;
    // Sync browsing goes off first. It is turned back on, with the bookmark's remote path, only
    // after the local directory change succeeds.
    state->SetSyncBrowse(false);
    if (!site->remote_dir.empty() && state->IsRemoteIdle()) {
        const CServer* server = state->GetServer();
        // On the same server only the remote directory changes. On another server or none,
        // ConnectToSite is used and the local directory is cleared so the step below is skipped.
        if (server && *server == site->server) {
            state->ChangeRemoteDir(site->remote_dir, wxString(), 0, false);
        }
        else {
            // The connect sets the local directory itself.
            m_pMainFrame->ConnectToSite(*site, false);
            site->local_dir.clear();
        }
    }
    if (!site->local_dir.empty()) {
        if (state->SetLocalDir(site->local_dir) && site->sync) {
            wxASSERT(!site->remote_dir.empty());
            state->SetSyncBrowse(true, site->remote_dir);
        }
    }
}

void CMenuBar::OnGlobalBookmark(const wxString& name)
{
    CState* state = CContextManager::Get()->GetCurrentContext();
    wxString localDir;
    CServerPath remoteDir;
    bool sync = false;
    if (!CBookmarksDialog::GetGlobalBookmark(name, localDir, remoteDir, sync)) {
        return;
    }
    state->SetSyncBrowse(false);
    // A remote change needs an idle, connected tab. A path whose type differs from the current one
    // stops the whole bookmark with a message, local directory included.
    if (!remoteDir.empty() && state->IsRemoteIdle() && state->IsRemoteConnected()) {
        const CServerPath current = state->GetRemotePath();
        if (!current.empty() && current.GetType() != remoteDir.GetType()) {
            wxMessageBoxEx(_("Selected global bookmark and current server use a different server type.\nUse "
                             "site-specific bookmarks for this server."),
                           _("Bookmark"), wxICON_EXCLAMATION, m_pMainFrame);
            return;
        }
        state->ChangeRemoteDir(remoteDir, wxString(), 0, false);
    }
    if (!localDir.empty()) {
        if (state->SetLocalDir(localDir) && sync) {
            wxASSERT(!remoteDir.empty());
            state->SetSyncBrowse(true, remoteDir);
        }
    }
}

// Remembers where the item was so RestoreMenuItem can put it back. Keys are positions in the menu
// with no item hidden: pos is bumped once for each hidden entry at or before it, in ascending key
// order.
bool CMenuBar::HideMenuItem(int id)
{
    wxMenu* menu = nullptr;
    wxMenuItem* item = FindItem(id, &menu);
    if (!item || !menu) {
        return false;
    }
    int pos = -1;
    for (size_t i = 0; i < menu->GetMenuItemCount(); ++i) {
        if (menu->FindItemByPosition(i) == item) {
            pos = static_cast<int>(i);
            break;
        }
    }
    if (pos < 0) {
        return false;
    }
    // With A B C D, hiding B stores 1. Hiding C then finds it at 1, which the stored 1 bumps to 2.
    std::map<int, wxMenuItem*>& hidden = m_hidden_items[menu];
    for (const auto& entry : hidden) {
        if (entry.first <= pos) {
            ++pos;
        }
    }
    hidden[pos] = menu->Remove(item);
    return true;
}

// Inserts the item at its stored position less the number of lower entries still hidden. With B at
// 1 and C at 2 hidden from A B C D, restoring C puts it at 2 - 1 = 1, giving A C D. Returns false
// when no hidden item has the id.
bool CMenuBar::RestoreMenuItem(int id)
{
    for (auto menuIt = m_hidden_items.begin(); menuIt != m_hidden_items.end(); ++menuIt) {
        int passed = 0;
        for (auto it = menuIt->second.begin(); it != menuIt->second.end(); ++it, ++passed) {
            if (it->second->GetId() != id) {
                continue;
            }
            menuIt->first->Insert(static_cast<size_t>(it->first - passed), it->second);
            menuIt->second.erase(it);
            // A menu with nothing hidden leaves the map. The function returns at once, so the
            // erased iterator is not used again.
            if (menuIt->second.empty()) {
                m_hidden_items.erase(menuIt);
            }
            return true;
        }
    }
    return false;
}

// Enables items from the current tab's connection. Disconnect, command and search need an idle
// server; cancel needs a busy one.
void CMenuBar::RefreshItemStates()
{
    CState* state = CContextManager::Get()->GetCurrentContext();
    if (!state) {
        return;
    }
    const CServer* server = state->GetServer();
    const bool idle = state->IsRemoteIdle();

    Enable("ID_MENU_SERVER_DISCONNECT", server && idle);
    Enable("ID_CANCEL", server && !idle);
    Enable("ID_MENU_SERVER_CMD", server && idle);
    Enable("ID_MENU_FILE_COPYSITEMANAGER", server != nullptr);
    Enable("ID_TOOLBAR_COMPARISON", server != nullptr);
    Enable("ID_TOOLBAR_SYNCHRONIZED_BROWSING", server != nullptr);
    Enable("ID_MENU_SERVER_SEARCH", server && idle);

    CComparisonManager* comparison = state->GetComparisonManager();
    Check("ID_TOOLBAR_COMPARISON", comparison && comparison->IsComparing());
    Check("ID_TOOLBAR_SYNCHRONIZED_BROWSING", state->GetSyncBrowse());

    Enable("ID_MENU_SERVER_RECONNECT", !server && idle && !state->GetLastServer().GetHost().empty());
    Enable("ID_MENU_TRANSFER_TYPE", !server || IsFtpFamily(server->GetProtocol()));
}

void CMenuBar::OnStateChange(CState* state, t_statechange_notifications notification, const wxString&, const void*)
{
    switch (notification) {
    case STATECHANGE_REMOTE_IDLE:
    case STATECHANGE_SERVER:
        RefreshItemStates();
        break;
    case STATECHANGE_SYNC_BROWSE:
        // A null state leaves the item unchecked.
        Check("ID_TOOLBAR_SYNCHRONIZED_BROWSING", state && state->GetSyncBrowse());
        break;
    case STATECHANGE_COMPARISON:
        Check("ID_TOOLBAR_COMPARISON",
              state && state->GetComparisonManager() && state->GetComparisonManager()->IsComparing());
        break;
    case STATECHANGE_QUEUEPROCESSING:
        Check("ID_MENU_TRANSFER_PROCESSQUEUE",
              m_pMainFrame && m_pMainFrame->GetQueueView() && m_pMainFrame->GetQueueView()->IsActive());
        break;
    // A tab switch changes connection, comparison and site bookmarks, so both item states and the
    // bookmark menu are rebuilt.
    case STATECHANGE_CHANGEDCONTEXT:
        RefreshItemStates();
        RebuildBookmarkMenu();
        break;
    default:
        break;
    }
}

// Checked only when limits are enabled and at least one direction has a nonzero limit. Enabled
// with both limits 0 shows unchecked.
void CMenuBar::UpdateSpeedLimitsCheck()
{
    Check("ID_MENU_TRANSFER_SPEEDLIMITS_ENABLE",
          Opt(OPTION_SPEEDLIMIT_ENABLE) && (Opt(OPTION_SPEEDLIMIT_INBOUND) || Opt(OPTION_SPEEDLIMIT_OUTBOUND)));
}

void CMenuBar::UpdateMessageLogItem()
{
    if (Opt(OPTION_MESSAGELOG_POSITION) == 2) {
        HideMenuItem(XRCID("ID_VIEW_MESSAGELOG"));
    }
    else {
        // FindItem cannot reach a removed item, so Check did nothing while it was hidden. Its
        // check is refreshed after restoring. RestoreMenuItem returns false when the item was not
        // hidden.
        RestoreMenuItem(XRCID("ID_VIEW_MESSAGELOG"));
        Check("ID_VIEW_MESSAGELOG", Opt(OPTION_SHOW_MESSAGELOG) != 0);
    }
}

// Updates only the items whose options are set in the mask, so a caller can refresh a single item.
void CMenuBar::OnOptionsChanged(const changed_options_t& options)
{
    if (options.test(OPTION_ASCIIBINARY)) {
        // Mode 1 checks ASCII, 2 checks binary, and any other value checks auto.
        const int mode = Opt(OPTION_ASCIIBINARY);
        Check(mode == 1 ? "ID_MENU_TRANSFER_TYPE_ASCII"
                        : (mode == 2 ? "ID_MENU_TRANSFER_TYPE_BINARY" : "ID_MENU_TRANSFER_TYPE_AUTO"),
              true);
    }
    if (options.test(OPTION_PRESERVE_TIMESTAMPS)) {
        Check("ID_MENU_TRANSFER_PRESERVETIMES", Opt(OPTION_PRESERVE_TIMESTAMPS) != 0);
    }
    if (options.test(OPTION_SHOW_TREE_LOCAL)) {
        Check("ID_VIEW_LOCALTREE", Opt(OPTION_SHOW_TREE_LOCAL) != 0);
    }
    if (options.test(OPTION_SHOW_TREE_REMOTE)) {
        Check("ID_VIEW_REMOTETREE", Opt(OPTION_SHOW_TREE_REMOTE) != 0);
    }
    if (options.test(OPTION_TOOLBAR_HIDDEN)) {
        Check("ID_VIEW_TOOLBAR", Opt(OPTION_TOOLBAR_HIDDEN) == 0);
    }
    if (options.test(OPTION_SHOW_MESSAGELOG)) {
        Check("ID_VIEW_MESSAGELOG", Opt(OPTION_SHOW_MESSAGELOG) != 0);
    }
    if (options.test(OPTION_SHOW_QUEUE)) {
        Check("ID_VIEW_QUEUE", Opt(OPTION_SHOW_QUEUE) != 0);
    }
    if (options.test(OPTION_COMPARE_HIDEIDENTICAL)) {
        Check("ID_COMPARE_HIDEIDENTICAL", Opt(OPTION_COMPARE_HIDEIDENTICAL) != 0);
    }
    if (options.test(OPTION_COMPARISONMODE)) {
        // Mode 1 checks compare by date; any other value checks compare by size.
        Check(Opt(OPTION_COMPARISONMODE) == 1 ? "ID_COMPARE_DATE" : "ID_COMPARE_SIZE", true);
    }
    if (options.test(OPTION_SHOW_QUICKCONNECT)) {
        Check("ID_VIEW_QUICKCONNECT", Opt(OPTION_SHOW_QUICKCONNECT) != 0);
    }
    if (options.test(OPTION_MESSAGELOG_POSITION)) {
        UpdateMessageLogItem();
    }
    if (options.test(OPTION_SPEEDLIMIT_ENABLE) || options.test(OPTION_SPEEDLIMIT_INBOUND) ||
        options.test(OPTION_SPEEDLIMIT_OUTBOUND)) {
        UpdateSpeedLimitsCheck();
    }
}
