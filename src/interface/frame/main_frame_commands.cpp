// The main frame's commands: the central handler that sees every menu,
// toolbar and accelerator command first, the individual handlers it passes
// the rest to, the bars that raise them, the settings dialog and the site
// manager.

#include "engine/commands.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/net/tls_socket.h"
#include "interface/app/buildinfo.h"
#include "interface/app/login_manager.h"
#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/app/startup_profile.h"
#include "interface/app/wrap_engine.h"
#include "interface/dialogs/about_dialog.h"
#include "interface/dialogs/conditional_dialog.h"
#include "interface/dialogs/input_dialog.h"
#include "interface/dialogs/speed_limits_dialog.h"
#include "interface/dialogs/welcome_dialog.h"
#include "interface/edit/edit_handler_status_dialog.h"
#include "interface/edit/open_in_file_manager.h"
#include "interface/filters/filter_dialog.h"
#include "interface/filters/filter_manager.h"
#include "interface/frame/context_control.h"
#include "interface/frame/main_frame.h"
#include "interface/frame/menu_bar.h"
#include "interface/frame/splitter_window_ex.h"
#include "interface/frame/status_view.h"
#include "interface/frame/tool_bar.h"
#include "interface/queue/auto_ascii.h"
#include "interface/queue/manual_transfer_dialog.h"
#include "interface/queue/queue_view.h"
#include "interface/search/search_dialog.h"
#include "interface/settings/settings_dialog.h"
#include "interface/sites/bookmarks_dialog.h"
#include "interface/sites/clear_private_data_dialog.h"
#include "interface/sites/export_dialog.h"
#include "interface/sites/import_dialog.h"
#include "interface/sites/new_bookmark_dialog.h"
#include "interface/sites/quickconnect_bar.h"
#include "interface/sites/site_manager.h"
#include "interface/sites/site_manager_dialog.h"
#include "interface/sites/site_manager_item_data_site.h"
#include "interface/tab/async_request_queue.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/comparison_manager.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/default_file_exists_dialog.h"
#include "interface/tab/recursive_operation.h"
#include "interface/tab/state.h"
#include "interface/update/netconf_wizard.h"
#include "interface/views/filelist_status_bar.h"
#include "interface/views/local/local_list_view.h"
#include "interface/views/remote/remote_list_view.h"
#include "interface/views/view.h"

#include <wx/log.h>
#include <wx/menu.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

namespace {

// Turns the main frame's menu, toolbar and accelerator commands into actions on the current tab,
// the shared options store, dialogs and the frame's own bars. BindCommands ties each command ID to
// a member handler or a small lambda, and OnMenuHandler works through the remaining IDs in one
// if-chain, skipping any it does not know so the individual handlers can take them. Most handlers
// fetch the current CState from CContextManager and re-check it after any modal dialog, since the
// user can switch or close tabs meanwhile. Toggles flip an integer option first and then refresh
// whatever depends on it. Site bookmark lists live in a shared_ptr on each tab's controls, so tabs
// on the same site can share one list.
COptions& Options()
{
    return *COptions::Get();
}

// The tab qualifies for a raw command: connected, with a command queue,
// and idle.
bool RawCommandPossible(CState* state)
{
    return state && state->GetCommandQueue() && state->IsRemoteConnected() && state->IsRemoteIdle();
}

}  // namespace

wxString CMainFrame::SupportAddress(const wxString& mode, const wxString& version)
{
    // The mode names the support page ("help" or "bugreport"), and the version is only appended
    // when the build has a real version string.
    wxString address = wxS(KS_SUPPORT_URL) wxS("support.php?type=client&mode=") + mode;
    if (version != wxS("custom build")) {
        wxString kept;
        // Only letters, digits, '-', '.' and '_' survive, so the value needs no URL escaping; for
        // example "3.6.2-rc1 (x64)" becomes "3.6.2-rc1x64", losing the space and the parentheses.
        for (const wxUniChar c : version) {
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
                c == '_') {
                kept += c;
            }
        }
        address += wxS("&version=") + kept;
    }
    return address;
}

bool CMainFrame::CreateMenus()
{
    // Records the call in the startup profile, as the other bar builders below do.
    AddStartupProfileRecord(wxS("CMainFrame::CreateMenus"));
    CMenuBar* menubar = CMenuBar::LoadFromResource(this);
    // On failure the current menu bar stays in place, because the old one is deleted only after a
    // new one has loaded.
    if (!menubar) {
        return false;
    }
    delete m_pMenuBar;
    m_pMenuBar = menubar;
    return true;
}

bool CMainFrame::CreateMainToolBar()
{
    AddStartupProfileRecord(wxS("CMainFrame::CreateMainToolBar"));
    // The old toolbar is detached from the frame before it is destroyed, so the frame never holds
    // a pointer to a dead toolbar.
    if (m_pToolBar) {
        SetToolBar(nullptr);
        m_pToolBar->Destroy();
        m_pToolBar = nullptr;
    }
    // A hidden toolbar counts as success: the old one is gone and m_pToolBar stays null, which
    // every other user of it checks for.
    if (COptions::Get()->GetIntOption(OPTION_TOOLBAR_HIDDEN) != 0) {
        return true;
    }
    m_pToolBar = CToolBar::LoadFromResource(this);
    if (!m_pToolBar) {
        wxLogError(_("Cannot load toolbar from resource file"));
        return false;
    }
    SetToolBar(m_pToolBar);
    // Adding or removing the toolbar shifts the client area, so the quickconnect bar below it is
    // redrawn.
    if (m_pQuickConnectBar) {
        m_pQuickConnectBar->Refresh();
    }
    return true;
}

bool CMainFrame::CreateQuickconnectBar()
{
    AddStartupProfileRecord(wxS("CMainFrame::CreateQuickconnectBar"));
    // Any existing bar is destroyed first, so calling this again rebuilds the bar instead of
    // stacking a second one.
    if (m_pQuickConnectBar) {
        m_pQuickConnectBar->Destroy();
        m_pQuickConnectBar = nullptr;
    }
    auto* bar = new CQuickconnectBar;
    if (!bar->Create(this)) {
        // Created or not, the window goes with the frame's idle time.
        bar->Destroy();
        return true;
    }
    m_pQuickConnectBar = bar;
    // The bar takes the top strip of the client area at its best height, and the top splitter is
    // pushed down by that height; with a client height of 600 and a bar of 30, the splitter moves
    // to y 30 with height 570.
    const wxSize client = GetClientSize();
    const int height = bar->GetBestSize().y;
    if (m_pTopSplitter) {
        const wxRect splitter = m_pTopSplitter->GetRect();
        m_pTopSplitter->SetSize(splitter.x, height, splitter.width, client.y - height);
    }
    bar->SetSize(0, 0, client.x, height);
    return true;
}

void CMainFrame::BindCommands()
{
    // The individual handlers; the central one, bound after them, runs
    // first and skips what it does not handle.
    const auto on = [this](const char* name, void (CMainFrame::*handler)(wxCommandEvent&)) {
        Bind(wxEVT_MENU, handler, this, XRCID(name));
    };
    const auto onDo = [this](const char* name, std::function<void()> action) {
        Bind(wxEVT_MENU, [action](wxCommandEvent&) { action(); }, XRCID(name));
    };
    // Toolbar and menu IDs for the same action are bound to the same handler, so both paths behave
    // the same.
    on("ID_TOOLBAR_DISCONNECT", &CMainFrame::OnDisconnect);
    on("ID_MENU_SERVER_DISCONNECT", &CMainFrame::OnDisconnect);
    on("ID_TOOLBAR_CANCEL", &CMainFrame::OnCancel);
    on("ID_CANCEL", &CMainFrame::OnCancel);
    on("ID_TOOLBAR_RECONNECT", &CMainFrame::OnReconnect);
    on("ID_MENU_SERVER_RECONNECT", &CMainFrame::OnReconnect);
    on("ID_TOOLBAR_REFRESH", &CMainFrame::OnRefresh);
    on("ID_REFRESH", &CMainFrame::OnRefresh);
    on("ID_TOOLBAR_SITEMANAGER", &CMainFrame::OnSiteManager);
    on("ID_TOOLBAR_PROCESSQUEUE", &CMainFrame::OnProcessQueue);
    onDo("ID_TOOLBAR_LOGVIEW", [this] { ToggleLogView(); });
    onDo("ID_VIEW_MESSAGELOG", [this] { ToggleLogView(); });
    onDo("ID_TOOLBAR_LOCALTREEVIEW", [this] { ToggleTreeView(true); });
    onDo("ID_VIEW_LOCALTREE", [this] { ToggleTreeView(true); });
    onDo("ID_TOOLBAR_REMOTETREEVIEW", [this] { ToggleTreeView(false); });
    onDo("ID_VIEW_REMOTETREE", [this] { ToggleTreeView(false); });
    onDo("ID_TOOLBAR_QUEUEVIEW", [this] { ToggleQueueView(); });
    onDo("ID_VIEW_QUEUE", [this] { ToggleQueueView(); });
    on("ID_VIEW_TOOLBAR", &CMainFrame::OnToggleToolBar);
    onDo("wxID_ABOUT", [this] {
        CAboutDialog dlg;
        if (dlg.Create(this)) {
            dlg.ShowModal();
        }
    });
    on("ID_TOOLBAR_FILTER", &CMainFrame::OnFilter);
    on("ID_MENU_VIEW_FILTERS", &CMainFrame::OnFilter);
    on("ID_TOOLBAR_FIND", &CMainFrame::OnSearch);
    on("ID_MENU_SERVER_SEARCH", &CMainFrame::OnSearch);
    on("ID_TOOLBAR_COMPARISON", &CMainFrame::OnToggleComparison);
    on("ID_COMPARE_SIZE", &CMainFrame::OnCompareMode);
    on("ID_COMPARE_DATE", &CMainFrame::OnCompareMode);
    on("ID_COMPARE_HIDEIDENTICAL", &CMainFrame::OnHideIdentical);
    on("ID_TOOLBAR_SYNCHRONIZED_BROWSING", &CMainFrame::OnSyncBrowse);
    on("ID_MENU_FILE_NEWTAB", &CMainFrame::OnNewTab);
    on("ID_MENU_FILE_CLOSETAB", &CMainFrame::OnCloseTab);
    // Right-clicking the filter button toggles filters directly, without the dialog, the same as a
    // shift-click handled in OnFilter.
    Bind(wxEVT_TOOL_RCLICKED, &CMainFrame::OnFilterRightclicked, this, XRCID("ID_TOOLBAR_FILTER"));
    Bind(wxEVT_TOOL_RCLICKED, &CMainFrame::OnSitemanagerDropdown, this, XRCID("ID_TOOLBAR_SITEMANAGER"));
    // The site manager button handles both right-click and the dropdown arrow, and ShowToolbarMenu
    // tells the two apart by event type.
    Bind(wxEVT_TOOL_DROPDOWN, &CMainFrame::OnSitemanagerDropdown, this, XRCID("ID_TOOLBAR_SITEMANAGER"));
    Bind(wxEVT_TOOL_RCLICKED, &CMainFrame::OnComparisonDropdown, this, XRCID("ID_TOOLBAR_COMPARISON"));
    Bind(wxEVT_MENU, &CMainFrame::OnMenuHandler, this);
}

bool CMainFrame::HandleTabHotkey(int id)
{
    // Each of the ten digit hotkeys has its own ID; an ID of 0 never matches, so an unset slot
    // cannot claim events with ID 0.
    for (int digit = 0; digit < 10; ++digit) {
        if (tab_hotkey_ids[digit] != id || !id) {
            continue;
        }
        if (m_pContextControl) {
            // Digits map to tab positions as on a keyboard row: 1 selects index 0, 3 selects index
            // 2, and 0 selects the tenth tab, index 9.
            const int index = digit == 0 ? 9 : digit - 1;
            // A hotkey for a tab that does not exist is still reported as handled, so the event is
            // used up and nothing else sees it.
            if (index < m_pContextControl->GetTabCount()) {
                m_pContextControl->SelectTab(index);
            }
        }
        return true;
    }
    return false;
}

void CMainFrame::OnMenuHandler(wxCommandEvent& event)
{
    const int id = event.GetId();
    // The current tab may be null; each branch that needs it checks before use.
    CState* state = CContextManager::Get()->GetCurrentContext();

    if (id == wxID_EXIT) {
        Close(false);
    }
    else if (id == XRCID("ID_MENU_FILE_SITEMANAGER")) {
        RunSiteManager();
    }
    else if (id == XRCID("ID_MENU_FILE_COPYSITEMANAGER")) {
        // Only a tab with a server can copy it into the Site Manager; otherwise the user gets a
        // warning.
        if (const CServer* server = state ? state->GetServer() : nullptr) {
            RunSiteManager(server);
        }
        else {
            wxMessageBoxEx(_("Not connected to any server."), _("Cannot add server to Site Manager"),
                           wxICON_EXCLAMATION, this);
        }
    }
    else if (id == XRCID("ID_MENU_SERVER_CMD")) {
        OnRawCommand();
    }
    else if (id == wxID_PREFERENCES) {
        EditSettings();
    }
    else if (id == XRCID("ID_MENU_EDIT_NETCONFWIZARD")) {
        // The wizard runs only if its resources loaded.
        CNetConfWizard wizard(this, COptions::Get(), *m_engineContext);
        if (wizard.Load()) {
            wizard.Run();
        }
    }
    else if (id == XRCID("ID_CIPHERS")) {
        OnCiphers();
    }
    else if (id == XRCID("ID_CLEARCACHE_LAYOUT")) {
        CWrapEngine::ClearCache();
    }
    else if (id == XRCID("ID_MENU_TRANSFER_FILEEXISTS")) {
        CDefaultFileExistsDlg dlg;
        if (dlg.Load(this, false)) {
            dlg.Run(nullptr, nullptr);
        }
    }
    else if (id == XRCID("ID_MENU_EDIT_CLEARPRIVATEDATA")) {
        // The dialog is run and then released with Delete; the menu and toolbar are refreshed
        // afterwards, because clearing data can change which items are enabled.
        auto* dialog = new CClearPrivateDataDialog(this);
        dialog->Run();
        dialog->Delete();
        if (m_pMenuBar) {
            m_pMenuBar->RefreshItemStates();
        }
        if (m_pToolBar) {
            m_pToolBar->RefreshToolStates();
        }
    }
    else if (id == XRCID("ID_MENU_SERVER_VIEWHIDDEN")) {
        OnViewHiddenFiles();
    }
    else if (id == XRCID("ID_EXPORT")) {
        CExportDialog(this, m_pQueueView).Run();
    }
    else if (id == XRCID("ID_IMPORT")) {
        CImportDialog(this, m_pQueueView).Run();
    }
    else if (id == XRCID("ID_MENU_FILE_EDITED")) {
        CEditHandlerStatusDialog dlg(this);
        dlg.ShowModal();
    }
    else if (id == XRCID("ID_MENU_TRANSFER_TYPE_AUTO")) {
        // OPTION_ASCIIBINARY uses 0 for automatic, 1 for ASCII and 2 for binary, matching the
        // three menu items.
        Options().SetIntOption(OPTION_ASCIIBINARY, 0);
    }
    else if (id == XRCID("ID_MENU_TRANSFER_TYPE_ASCII")) {
        Options().SetIntOption(OPTION_ASCIIBINARY, 1);
    }
    else if (id == XRCID("ID_MENU_TRANSFER_TYPE_BINARY")) {
        Options().SetIntOption(OPTION_ASCIIBINARY, 2);
    }
    else if (id == XRCID("ID_MENU_TRANSFER_PRESERVETIMES")) {
        // The notice is shown only when the option is switched on, and its result is ignored: the
        // option follows the menu check either way.
        if (event.IsChecked()) {
            CConditionalDialog dlg(this, CConditionalDialog::confirm_preserve_timestamps, false, true);
            dlg.SetTitle(_("Preserving file timestamps"));
            dlg.AddText(_("Please note that preserving timestamps on uploads on FTP, FTPS and FTPES servers only "
                          "works if they support the MFMT command."));
            dlg.Run();
        }
        Options().SetIntOption(OPTION_PRESERVE_TIMESTAMPS, event.IsChecked() ? 1 : 0);
    }
    else if (id == XRCID("ID_MENU_TRANSFER_PROCESSQUEUE")) {
        // The menu item and the toolbar button (OnProcessQueue) set the queue's active state in
        // the same way, from the check state of the item.
        if (m_pQueueView) {
            m_pQueueView->SetActive(event.IsChecked());
        }
    }
    else if (id == XRCID("ID_MENU_HELP_GETTINGHELP")) {
        OnSupportPage(wxS("help"));
    }
    else if (id == XRCID("ID_MENU_HELP_BUGREPORT")) {
        OnSupportPage(wxS("bugreport"));
    }
    else if (id == XRCID("ID_MENU_VIEW_FILELISTSTATUSBAR")) {
        OnToggleFileListStatusBars();
    }
    else if (id == XRCID("ID_VIEW_QUICKCONNECT")) {
        OnToggleQuickconnect();
    }
    else if (id == XRCID("ID_MENU_TRANSFER_MANUAL")) {
        // A manual transfer needs both a tab and the queue view; without them the click only
        // beeps.
        if (state && m_pQueueView) {
            CManualTransfer dlg(m_pQueueView);
            dlg.Run(this, state);
        }
        else {
            wxBell();
        }
    }
    else if (id == XRCID("ID_BOOKMARK_ADD") || id == XRCID("ID_BOOKMARK_MANAGE")) {
        OnBookmarks(id);
    }
    else if (id == XRCID("ID_MENU_HELP_WELCOME")) {
        CWelcomeDialog().Run(this, true, false);
    }
    else if (id == XRCID("ID_MENU_TRANSFER_SPEEDLIMITS_ENABLE")) {
        OnSpeedLimitsEnable();
    }
    else if (id == XRCID("ID_MENU_TRANSFER_SPEEDLIMITS_CONFIGURE")) {
        CSpeedLimitsDialog().Run(this);
    }
    else if (id == m_comparisonToggleAcceleratorId) {
        OnComparisonModeToggle();
    }
    else if (HandleTabHotkey(id)) {
    }
    else if (std::unique_ptr<CSiteManagerItemData_Site> site = CSiteManager::GetSiteById(id)) {
        ConnectToSite(*site, false);
    }
    else {
        // Unknown IDs are skipped, so the handlers bound earlier in BindCommands still get them.
        event.Skip();
    }
}

void CMainFrame::OnRawCommand()
{
    // Checked before the dialog opens, so the prompt never appears when the command could not be
    // sent.
    if (!RawCommandPossible(CContextManager::Get()->GetCurrentContext())) {
        return;
    }
    CInputDialog dlg;
    if (!dlg.Create(this, _("Enter custom command"),
                    _("Please enter raw FTP command.\nUsing raw ftp commands will clear the directory cache."))) {
        return;
    }
    if (dlg.ShowModal() != wxID_OK) {
        return;
    }
    // The tab may have changed while the dialog was open.
    if (!RawCommandPossible(CContextManager::Get()->GetCurrentContext())) {
        wxBell();
        return;
    }
    const wxString command = dlg.GetValue();
    // Input beginning with "quote" gets a warning and a chance to cancel, because such clients
    // send what follows "quote" rather than the word itself.
    if (command.Left(5).Lower() == wxS("quote") || command.Left(6).Lower() == wxS("quote ")) {
        CConditionalDialog confirm(this, CConditionalDialog::rawcommand, true);
        confirm.SetTitle(_("Raw FTP command"));
        confirm.AddText(_("'quote' is usually a local command used by commandline clients to send the arguments "
                          "following 'quote' to the server. You might want to enter the raw command without the "
                          "leading 'quote'."));
        confirm.AddText(wxString::Format(_("Do you really want to send '%s' to the server?"), command));
        if (!confirm.Run()) {
            return;
        }
    }
    // The state is fetched and checked again after the confirmation, since that dialog is also
    // modal.
    CState* state = CContextManager::Get()->GetCurrentContext();
    if (!RawCommandPossible(state)) {
        wxBell();
        return;
    }
    // The command queue takes ownership of the raw command.
    state->GetCommandQueue()->ProcessCommand(std::make_unique<CRawCommand>(command));
}

void CMainFrame::OnViewHiddenFiles()
{
    // The dialog explains the feature only when it is being switched on; its result is ignored and
    // the option flips in both directions.
    const bool showing = Options().GetIntOption(OPTION_VIEW_HIDDEN_FILES) != 0;
    if (!showing) {
        CConditionalDialog dlg(this, CConditionalDialog::viewhidden, false);
        dlg.SetTitle(_("Force showing hidden files"));
        dlg.AddText(_("Note that this feature is only supported using the FTP protocol."));
        dlg.AddText(_("A proper server always shows all files, but some broken servers hide files from the user. "
                      "Use this option to force the server to show all files."));
        dlg.AddText(_("Keep in mind that not all servers support this feature and may return incorrect listings if "
                      "this option is enabled. Although Kestrelon performs some tests to check if the server "
                      "supports this feature, the test may fail."));
        dlg.AddText(_("Disable this option again if you will not be able to see the correct directory contents "
                      "anymore."));
        dlg.Run();
    }
    Options().SetIntOption(OPTION_VIEW_HIDDEN_FILES, showing ? 0 : 1);

    // Every tab that has a remote path and a command queue relists its directory with the refresh
    // flag, so the new setting applies at once.
    for (CState* state : CContextManager::Get()->GetAllStates()) {
        const CServerPath path = state->GetRemotePath();
        if (!path.empty() && state->GetCommandQueue()) {
            state->ChangeRemoteDir(path, wxString(), LIST_FLAG_REFRESH, false);
        }
    }
}

void CMainFrame::OnToggleToolBar(wxCommandEvent& event)
{
    // A checked menu item means the toolbar is shown, so the stored "hidden" value is its inverse.
    Options().SetIntOption(OPTION_TOOLBAR_HIDDEN, event.IsChecked() ? 0 : 1);
    // CreateMainToolBar reads the option just set and either removes the toolbar or rebuilds it,
    // after which its tool states are refreshed.
    CreateMainToolBar();
    if (m_pToolBar) {
        m_pToolBar->RefreshToolStates();
    }
    // Relays out the children, since adding or removing the toolbar changes the client area.
    FitChildren();
}

void CMainFrame::OnToggleFileListStatusBars()
{
    // The stored option is flipped, but only the current tab's two list panels are shown or hidden
    // here.
    const bool show = Options().GetIntOption(OPTION_FILELIST_STATUSBAR) == 0;
    Options().SetIntOption(OPTION_FILELIST_STATUSBAR, show ? 1 : 0);
    CContextControl::_context_controls* controls = m_pContextControl ? m_pContextControl->GetCurrentControls() : nullptr;
    if (!controls) {
        return;
    }
    for (CView* view : {controls->localListPanel, controls->remoteListPanel}) {
        if (!view) {
            continue;
        }
        if (wxStatusBar* bar = view->GetStatusBar()) {
            bar->Show(show);
        }
        // Sending a synthetic size event makes each view lay itself out again around the shown or
        // hidden status bar.
        wxSizeEvent size;
        view->GetEventHandler()->ProcessEvent(size);
    }
}

void CMainFrame::OnToggleQuickconnect()
{
    if (m_pQuickConnectBar) {
        m_pQuickConnectBar->Destroy();
        m_pQuickConnectBar = nullptr;
        // With the bar gone, the top splitter takes the whole client area again.
        m_pTopSplitter->SetSize(0, 0, GetClientSize().x, GetClientSize().y);
    }
    else {
        CreateQuickconnectBar();
    }
    // The stored option follows whether a bar exists after the toggle, so a failed create saves 0.
    Options().SetIntOption(OPTION_SHOW_QUICKCONNECT, m_pQuickConnectBar ? 1 : 0);
}

void CMainFrame::OnSupportPage(const wxString& mode)
{
    OpenOnDesktop(SupportAddress(mode, CBuildInfo::GetVersion()));
}

void CMainFrame::OnCiphers()
{
    CInputDialog dlg;
    if (!dlg.Create(this, wxS("Ciphers"), wxS("Priority string:"))) {
        return;
    }
    // An empty priority string is allowed here, and the resulting cipher list is shown in a
    // message box.
    dlg.AllowEmpty(true);
    if (dlg.ShowModal() == wxID_OK) {
        wxMessageBoxEx(ListTlsCiphers(dlg.GetValue()), wxS("Ciphers"), wxOK | wxCENTRE, this);
    }
}

void CMainFrame::OnSpeedLimitsEnable()
{
    // When limits are off and both directions are 0, switching them on would have no effect, so
    // the configuration dialog opens instead of flipping the flag.
    if (Options().GetIntOption(OPTION_SPEEDLIMIT_ENABLE) == 0 &&
        Options().GetIntOption(OPTION_SPEEDLIMIT_INBOUND) == 0 &&
        Options().GetIntOption(OPTION_SPEEDLIMIT_OUTBOUND) == 0) {
        CSpeedLimitsDialog().Run(this);
        return;
    }
    Options().SetIntOption(OPTION_SPEEDLIMIT_ENABLE, Options().GetIntOption(OPTION_SPEEDLIMIT_ENABLE) == 0 ? 1 : 0);
}

void CMainFrame::OnComparisonModeToggle()
{
    CState* state = CContextManager::Get()->GetCurrentContext();
    if (!state) {
        return;
    }
    // The comparison mode flips between 0 and 1, which OnCompareMode uses for size and for date; a
    // running comparison is redone with the new mode.
    Options().SetIntOption(OPTION_COMPARISONMODE, Options().GetIntOption(OPTION_COMPARISONMODE) == 0 ? 1 : 0);
    CComparisonManager* comparison = state->GetComparisonManager();
    if (comparison && comparison->IsComparing()) {
        comparison->CompareListings();
    }
}

void CMainFrame::OnBookmarks(int id)
{
    CState* state = CContextManager::Get()->GetCurrentContext();
    CContextControl::_context_controls* controls = m_pContextControl ? m_pContextControl->GetCurrentControls() : nullptr;
    if (!state || !controls) {
        return;
    }
    // A tab may not have a bookmark object yet, so an empty one is created and kept on the tab's
    // controls.
    if (!controls->site_bookmarks) {
        controls->site_bookmarks = std::make_shared<CContextControl::_context_controls::_site_bookmarks>();
    }
    auto& bookmarks = *controls->site_bookmarks;

    std::unique_ptr<CServer> server;
    // The server for the dialog comes from the live connection if there is one, otherwise from the
    // site the tab's bookmarks belong to.
    if (state->GetServer()) {
        server = std::make_unique<CServer>(*state->GetServer());
    }
    else if (!bookmarks.path.empty()) {
        if (std::unique_ptr<CSiteManagerItemData_Site> site = CSiteManager::GetSiteByPath(bookmarks.path)) {
            server = std::make_unique<CServer>(site->server);
        }
        else {
            bookmarks.path.clear();
            bookmarks.bookmarks.clear();
            if (m_pMenuBar) {
                m_pMenuBar->RebuildBookmarkMenu();
            }
        }
    }

    int result = wxID_CANCEL;
    if (id == XRCID("ID_BOOKMARK_ADD")) {
        CNewBookmarkDialog dlg(this, bookmarks.path, server.get());
        result = dlg.Run(state->GetLocalDir().GetPath(), state->GetRemotePath());
    }
    else {
        CBookmarksDialog dlg(this, bookmarks.path, server.get());
        result = dlg.Run();
    }
    // Bookmarks are reloaded from the site manager only when the dialog confirmed a change; on
    // cancel the tab keeps its list unchanged.
    if (result == wxID_OK) {
        bookmarks.bookmarks.clear();
        CSiteManager::GetBookmarks(bookmarks.path, bookmarks.bookmarks);
        if (m_pMenuBar) {
            m_pMenuBar->RebuildBookmarkMenu();
        }
    }
}

void CMainFrame::RunSiteManager(const CServer* server)
{
    if (!CContextManager::Get()->GetCurrentContext() || !m_pContextControl) {
        return;
    }
    // links tells the dialog which sites are in use: an optional new site built from the given
    // server, plus each distinct bookmark path held by a tab, so renames inside the dialog can be
    // reported back.
    std::vector<t_siteLink> links;
    if (server) {
        t_siteLink link;
        link.server = *server;
        links.push_back(link);
    }
    for (int i = 0; i < m_pContextControl->GetTabCount(); ++i) {
        CContextControl::_context_controls* controls = m_pContextControl->GetControlsFromTabIndex(i);
        if (!controls || !controls->site_bookmarks || controls->site_bookmarks->path.empty()) {
            continue;
        }
        const wxString& path = controls->site_bookmarks->path;
        bool listed = false;
        for (const auto& link : links) {
            // Skips a path already listed, so two tabs sharing one site produce a single link.
            listed = listed || link.path_before == path;
        }
        if (!listed) {
            t_siteLink link;
            link.server = controls->pState->GetLastServer();
            link.path_before = path;
            links.push_back(link);
        }
    }

    CSiteManagerDialog dlg;
    if (!dlg.Create(this, &links, server)) {
        return;
    }
    const int result = dlg.ShowModal();
    // wxID_YES means "connect" and wxID_OK means "close"; both save edits, so tabs whose site path
    // changed take the new path and reload its bookmarks.
    if (result == wxID_YES || result == wxID_OK) {
        for (const auto& link : links) {
            for (int i = 0; i < m_pContextControl->GetTabCount(); ++i) {
                CContextControl::_context_controls* controls = m_pContextControl->GetControlsFromTabIndex(i);
                if (controls && controls->site_bookmarks && controls->site_bookmarks->path == link.path_before) {
                    controls->site_bookmarks->path = link.path_after;
                    controls->site_bookmarks->bookmarks.clear();
                    CSiteManager::GetBookmarks(link.path_after, controls->site_bookmarks->bookmarks);
                    // Stops at the first tab with the old path; tabs that SetSiteBookmarks linked
                    // to the same site hold that same object, so they see the change too.
                    break;
                }
            }
        }
    }
    // Only on wxID_YES is the site chosen in the dialog connected in the current tab.
    if (result == wxID_YES) {
        CSiteManagerItemData_Site site;
        if (dlg.GetSelectedSite(site)) {
            ConnectToSite(site, false);
        }
    }
    // The bookmark menu is rebuilt on every exit after the dialog, including cancel.
    if (m_pMenuBar) {
        m_pMenuBar->RebuildBookmarkMenu();
    }
}

void CMainFrame::SetSiteBookmarks(const wxString& sitePath)
{
    if (!m_pContextControl) {
        return;
    }
    CContextControl::_context_controls* current = m_pContextControl->GetCurrentControls();
    if (!current) {
        return;
    }
    // When another tab already holds bookmarks for this site, the current tab takes the same
    // shared object, so edits made in one tab show in both.
    for (const auto& controls : m_pContextControl->GetAllControls()) {
        if (&controls != current && controls.site_bookmarks && controls.site_bookmarks->path == sitePath) {
            current->site_bookmarks = controls.site_bookmarks;
            return;
        }
    }
    // No tab has this site yet, so a fresh object is filled from the site manager.
    auto bookmarks = std::make_shared<CContextControl::_context_controls::_site_bookmarks>();
    bookmarks->path = sitePath;
    CSiteManager::GetBookmarks(sitePath, bookmarks->bookmarks);
    current->site_bookmarks = bookmarks;
}

void CMainFrame::EditSettings()
{
    CSettingsDialog dlg(*m_engineContext);
    if (!dlg.Create(this)) {
        return;
    }
    // These values are captured before the dialog, because after it returns the only way to see
    // what changed is to compare them with the options again.
    const wxString theme = Options().GetStringOption(OPTION_THEME);
    const wxString iconSize = Options().GetStringOption(OPTION_THEME_ICONSIZE);
    const wxString language = Options().GetStringOption(OPTION_LANGUAGE);
    const int debugMenu = Options().GetIntOption(OPTION_DEBUG_MENU);
    const bool timestamps = Options().GetIntOption(OPTION_MESSAGELOG_TIMESTAMP) != 0;

    if (dlg.ShowModal() != wxID_OK) {
        // The layout is updated even on cancel.
        UpdateLayout(-1, -1, -1);
        return;
    }

    const bool languageChanged = language != Options().GetStringOption(OPTION_LANGUAGE);
    // Theme, icon size and language all affect the toolbar's images or labels, so any of them
    // rebuilds it.
    if (theme != Options().GetStringOption(OPTION_THEME) || iconSize != Options().GetStringOption(OPTION_THEME_ICONSIZE) ||
        languageChanged) {
        CreateMainToolBar();
        if (m_pToolBar) {
            m_pToolBar->RefreshToolStates();
        }
    }
    // The log styles depend on the timestamp setting and the language.
    if (languageChanged || timestamps != (Options().GetIntOption(OPTION_MESSAGELOG_TIMESTAMP) != 0)) {
        m_pStatusView->BuildStyles();
    }
    // A language change or a change to the debug menu option rebuilds the menus.
    if (languageChanged || debugMenu != Options().GetIntOption(OPTION_DEBUG_MENU)) {
        CreateMenus();
    }
    if (languageChanged) {
        wxMessageBoxEx(_("Kestrelon needs to be restarted for the language change to take effect."),
                       _("Language changed"), wxICON_INFORMATION, this);
    }
    UpdateLayout(-1, -1, -1);
    // After the settings change, requests waiting in the async queue are checked again, and the
    // ASCII extension list is reloaded.
    m_pAsyncRequestQueue->RecheckPending();
    ReloadAsciiExtensionList();
}

void CMainFrame::OnDisconnect(wxCommandEvent&)
{
    CState* state = CContextManager::Get()->GetCurrentContext();
    // Disconnect only acts on a tab that is connected and has no command in progress.
    if (state && state->IsRemoteConnected() && state->IsRemoteIdle()) {
        state->Disconnect();
    }
}

void CMainFrame::OnCancel(wxCommandEvent&)
{
    CState* state = CContextManager::Get()->GetCurrentContext();
    // An idle queue has nothing to cancel, so no confirmation is shown.
    if (!state || !state->GetCommandQueue() || state->GetCommandQueue()->Idle()) {
        return;
    }
    if (wxMessageBoxEx(_("Really cancel current operation?"), wxS("Kestrelon"), wxYES_NO | wxICON_QUESTION, this) !=
        wxYES) {
        return;
    }
    // The answer took a while: the tab may have ended or gone.
    state = CContextManager::Get()->GetCurrentContext();
    if (!state || !state->GetCommandQueue()) {
        return;
    }
    // Canceling the queue alone would leave a recursive operation able to queue more work, so that
    // is stopped as well.
    state->GetCommandQueue()->Cancel();
    if (CRecursiveOperation* recursive = state->GetRecursiveOperation()) {
        recursive->StopRecursiveOperation();
    }
}

void CMainFrame::OnReconnect(wxCommandEvent&)
{
    CState* state = CContextManager::Get()->GetCurrentContext();
    // Reconnect only applies to a tab that is disconnected and idle.
    if (!state || state->IsRemoteConnected() || !state->IsRemoteIdle()) {
        return;
    }
    CServer server = state->GetLastServer();
    // For logon type ASK the password is prompted again, and closing that prompt aborts the
    // reconnect.
    if (server.GetLogonType() == ASK && !CLoginManager::Get().GetPassword(server, false)) {
        return;
    }
    // The tab reconnects to the last server and returns to the last remote path it showed.
    ConnectToServer(server, state->GetLastServerPath(), true);
}

void CMainFrame::OnRefresh(wxCommandEvent&)
{
    if (CState* state = CContextManager::Get()->GetCurrentContext()) {
        state->RefreshRemote();
        state->RefreshLocal();
    }
}

void CMainFrame::OnSiteManager(wxCommandEvent&)
{
    RunSiteManager();
}

void CMainFrame::OnProcessQueue(wxCommandEvent& event)
{
    if (m_pQueueView) {
        m_pQueueView->SetActive(event.IsChecked());
    }
}

void CMainFrame::OnFilter(wxCommandEvent& event)
{
    // Shift-click takes the right-click path: filters are toggled without opening the dialog.
    if (wxGetKeyState(WXK_SHIFT)) {
        OnFilterRightclicked(event);
        return;
    }
    const bool active = CFilterManager::HasActiveFilters();
    CFilterDialog dlg;
    if (dlg.Create(this)) {
        dlg.ShowModal();
    }
    // When the dialog left the filter state as it was, the check tool is set back to match that
    // state.
    if (CFilterManager::HasActiveFilters() == active && m_pToolBar) {
        m_pToolBar->ToggleTool(XRCID("ID_TOOLBAR_FILTER"), active);
    }
}

void CMainFrame::OnSearch(wxCommandEvent&)
{
    CState* state = CContextManager::Get()->GetCurrentContext();
    if (!state) {
        return;
    }
    CSearchDialog dlg(this, *state, m_pQueueView);
    if (dlg.Load()) {
        dlg.Run();
    }
}

void CMainFrame::OnFilterRightclicked(wxCommandEvent&)
{
    const bool active = CFilterManager::HasActiveFilters();
    CFilterManager::ToggleFilters();
    // Handlers are told only when the active state really changed, so listings are not refiltered
    // for nothing.
    if (active != CFilterManager::HasActiveFilters()) {
        CContextManager::Get()->NotifyAllHandlers(STATECHANGE_APPLYFILTER);
    }
}

void CMainFrame::OnSitemanagerDropdown(wxCommandEvent& event)
{
    if (!m_pToolBar) {
        return;
    }
    // ShowToolbarMenu takes over the menu, either handing it to the toolbar or deleting it after
    // the popup.
    if (wxMenu* menu = CSiteManager::GetSitesMenu()) {
        ShowToolbarMenu(menu, m_pToolBar, event);
    }
}

void CMainFrame::OnComparisonDropdown(wxCommandEvent& event)
{
    if (!m_pToolBar) {
        return;
    }
    CState* state = CContextManager::Get()->GetCurrentContext();
    wxMenu* menu = wxXmlResource::Get()->LoadMenu(wxS("ID_MENU_TOOLBAR_COMPARISON_DROPDOWN"));
    // Without a tab there is nothing to reflect, so a loaded menu is freed and not shown.
    if (!menu || !state) {
        delete menu;
        return;
    }
    CComparisonManager* comparison = state->GetComparisonManager();
    // The check marks are set from the current comparison state and the options: mode 1 checks the
    // date item and 0 the size item.
    menu->Check(XRCID("ID_TOOLBAR_COMPARISON"), comparison && comparison->IsComparing());
    menu->Check(Options().GetIntOption(OPTION_COMPARISONMODE) ? XRCID("ID_COMPARE_DATE") : XRCID("ID_COMPARE_SIZE"),
                true);
    menu->Check(XRCID("ID_COMPARE_HIDEIDENTICAL"), Options().GetIntOption(OPTION_COMPARE_HIDEIDENTICAL) != 0);
    ShowToolbarMenu(menu, m_pToolBar, event);
}

void CMainFrame::ShowToolbarMenu(wxMenu* menu, wxToolBar* toolbar, wxCommandEvent& event)
{
    // For the dropdown arrow the menu is handed to the toolbar, and Skip lets the default handling
    // open it there.
    if (event.GetEventType() == wxEVT_TOOL_DROPDOWN) {
        toolbar->SetDropdownMenu(event.GetId(), menu);
        event.Skip();
        return;
    }
    wxPoint position = wxDefaultPosition;
    const int pos = toolbar->GetToolPos(event.GetId());
    if (pos != wxNOT_FOUND) {
        // Below the button, from its place among the tools.
        const wxSize button = toolbar->GetToolSize();
        // The x position is a guess from the tool's index times the tool width plus packing; index
        // 3 with width 24 and packing 1 gives x 75, and y is the toolbar's height, so the menu
        // opens below it.
        position = wxPoint(pos * (button.x + toolbar->GetToolPacking()), toolbar->GetSize().y);
    }
    toolbar->PopupMenu(menu, position);
    // After a popup the menu is no longer needed, so it is deleted here.
    delete menu;
}

void CMainFrame::OnToggleComparison(wxCommandEvent&)
{
    CState* state = CContextManager::Get()->GetCurrentContext();
    CComparisonManager* comparison = state ? state->GetComparisonManager() : nullptr;
    if (!comparison) {
        return;
    }
    // The same button starts and ends comparison mode.
    if (comparison->IsComparing()) {
        comparison->ExitComparisonMode();
        return;
    }
    CContextControl::_context_controls* controls = m_pContextControl ? m_pContextControl->GetControlsFromState(state) : nullptr;
    // With file pane layout 0 the two lists can only be compared line by line if both trees are
    // shown or both hidden, and if the two splitters have the same sash.
    if (Options().GetIntOption(OPTION_FILEPANE_LAYOUT) == 0 && controls) {
        if (controls->localSplitter->IsSplit() != controls->remoteSplitter->IsSplit()) {
            CConditionalDialog dlg(this, CConditionalDialog::compare_treeviewmismatch, true);
            dlg.SetTitle(_("Directory comparison"));
            dlg.AddText(_("To compare directories, both file lists have to be aligned."));
            dlg.AddText(_("To do this, the directory trees need to be both shown or both hidden."));
            dlg.AddText(_("Show both directory trees and continue comparing?"));
            if (!dlg.Run()) {
                // Declining still notifies the comparison handlers, so they refresh for a
                // comparison that did not start.
                state->NotifyHandlers(STATECHANGE_COMPARISON);
                return;
            }
            SetTreeShown(true, true);
            SetTreeShown(false, true);
        }
        // Both sashes move to their average so the lists line up; sashes at 200 and 300 both end
        // up at 250.
        const int sash = (controls->localSplitter->GetSashPosition() + controls->remoteSplitter->GetSashPosition()) / 2;
        controls->localSplitter->SetSashPosition(sash);
        controls->remoteSplitter->SetSashPosition(sash);
    }
    comparison->CompareListings();
}

void CMainFrame::OnCompareMode(wxCommandEvent& event)
{
    CState* state = CContextManager::Get()->GetCurrentContext();
    if (!state) {
        return;
    }
    // The date item stores 1 and any other ID stores 0 for size, which OnComparisonModeToggle also
    // flips between.
    const int mode = event.GetId() == XRCID("ID_COMPARE_DATE") ? 1 : 0;
    const bool changed = Options().GetIntOption(OPTION_COMPARISONMODE) != mode;
    Options().SetIntOption(OPTION_COMPARISONMODE, mode);
    CComparisonManager* comparison = state->GetComparisonManager();
    // A running comparison is redone only when the mode actually changed.
    if (changed && comparison && comparison->IsComparing()) {
        comparison->CompareListings();
    }
}

void CMainFrame::OnHideIdentical(wxCommandEvent&)
{
    CState* state = CContextManager::Get()->GetCurrentContext();
    if (!state) {
        return;
    }
    // The hide-identical option flips between 0 and 1, and a running comparison is redone to apply
    // it.
    Options().SetIntOption(OPTION_COMPARE_HIDEIDENTICAL, Options().GetIntOption(OPTION_COMPARE_HIDEIDENTICAL) ? 0 : 1);
    CComparisonManager* comparison = state->GetComparisonManager();
    if (comparison && comparison->IsComparing()) {
        comparison->CompareListings();
    }
}

void CMainFrame::OnSyncBrowse(wxCommandEvent&)
{
    if (CState* state = CContextManager::Get()->GetCurrentContext()) {
        // Synchronized browsing is a per-tab setting, flipped on the current tab only.
        state->SetSyncBrowse(!state->GetSyncBrowse());
    }
}

void CMainFrame::OnNewTab(wxCommandEvent&)
{
    if (m_pContextControl) {
        m_pContextControl->CreateTab();
    }
}

void CMainFrame::OnCloseTab(wxCommandEvent&)
{
    if (m_pContextControl) {
        // Closes whichever tab is current.
        m_pContextControl->CloseTab(m_pContextControl->GetCurrentTab());
    }
}
