/*
 * Builds and tears down the client's main window. The constructor ends the process at once without
 * a launcher account. Otherwise it creates the engine context, a hidden identification window with
 * its close listener, the status bar with its two lamps, the bars, the splitters and their panes
 * and the first tab, and it connects to the launcher's account last. SetupDispatch routes the
 * dispatch's hand-offs to the message log, the lamps, the request queue and the quit check, so it
 * runs only once the status view, the queue pane and the request queue exist. ArrangePanes needs
 * CreateSplitters first. The destructor frees the views before their tab states, and it removes
 * each engine from the request queue before the states are destroyed.
 */
#include "interface/frame/main_frame.h"

#include "engine/kestrelon_engine_context.h"
#include "engine/notification.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/tab/async_request_queue.h"
#include "interface/queue/auto_ascii.h"
#include "interface/frame/close_request_listener.h"
#include "interface/frame/context_control.h"
#include "interface/tab/context_manager.h"
#include "interface/app/dialog_ex.h"
#include "interface/edit/edit_handler.h"
#include "interface/tab/engine_notification_dispatch.h"
#include "interface/filters/filter_manager.h"
#include "interface/frame/led.h"
#include "interface/app/login_manager.h"
#include "interface/frame/main_frame_state_event_handler.h"
#include "interface/frame/menu_bar.h"
#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/queue/power_management.h"
#include "platform/system_power.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_view.h"
#include "interface/sites/quickconnect_bar.h"
#include "interface/sites/site_manager_item_data_site.h"
#include "interface/frame/splitter_window_ex.h"
#include "interface/app/startup_profile.h"
#include "interface/tab/state.h"
#include "interface/frame/status_bar.h"
#include "interface/frame/status_view.h"
#include "interface/app/theme_provider.h"
#include "interface/app/window_state_manager.h"

#include <wx/accel.h>
#include <wx/artprov.h>
#include <wx/display.h>
#include <wx/iconbndl.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/taskbar.h>
#include <wx/checkbox.h>
#include <wx/xrc/xmlres.h>

#include <cstdlib>

// Filled by CreateAccelerators with fresh control ids, indexed by digit; every entry stays 0 until
// that call.
std::array<int, 10> tab_hotkey_ids{};

// Joined to a fixed prefix in the constructor to form the whole label of the hidden identification
// window.
const wxChar CMainFrame::kIdentificationGuid[] = wxS("6E2B9F41-7C3D-4A58-9B1E-2F0D8C6A4E17");

CMainFrame::CMainFrame(const wxString& account)
{
    // Made before the account check, from the global options; the destructor resets it last, after
    // every user of the engines is gone.
    m_engineContext = std::make_unique<CKestrelonEngineContext>(*COptions::Get());
    m_closeEventTimer = std::make_unique<wxTimer>();
    // Reserved here so that GetComparisonToggleId is valid before CreateAccelerators binds
    // Ctrl+Shift+O to it.
    m_comparisonToggleAcceleratorId = wxWindow::NewControlId();

    // Without the launcher's account there is nothing to do.
    if (account.empty()) {
        // Runs before Create, so no window of this frame exists yet.
        std::exit(-1);
    }
    // Only split here; the fields are parsed in ConnectToLauncherAccount at the end of the
    // constructor, when the status view exists to log a parse error.
    m_launcherFields = SplitLauncherAccount(account);

    AddStartupProfileRecord(wxS("CMainFrame::CMainFrame"));
    const wxRect area = wxDisplay(0u).GetClientArea();
    // For a 1920x1040 work area this gives min(1910, 900) by min(990, 750) = 900x750; for 800x600
    // it gives 790x550.
    const wxSize size(std::min(area.GetWidth() - 10, 900), std::min(area.GetHeight() - 50, 750));
    Create(nullptr, wxID_ANY, wxS("Kestrelon"), wxDefaultPosition, size, wxDEFAULT_FRAME_STYLE, wxS("frame"));
    SetSizeHints(250, 250);

    // The hidden window by whose title a start with --close finds
    // running clients; the request itself arrives through the listener.
    auto* identification = new wxWindow;
    // Hidden before Create, so the window is created hidden and never appears.
    identification->Hide();
    identification->Create(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, wxS("panel"));
    identification->SetLabel(wxString(wxS("Kestrelon process identificator ")) + kIdentificationGuid);
    // The listener's callback passes force = true, so OnClose receives an event that cannot be
    // vetoed and skips the closing questions.
    m_closeListener = std::make_unique<CCloseRequestListener>(*this, [this] { Close(true); });
    m_closeListener->Start();

    m_pThemeProvider = new CThemeProvider;
    SetIconFromArt();
    // The predicate answers false until the queue view exists, and afterwards only while the queue
    // is active.
    CPowerManagement::Create([this] { return m_pQueueView && m_pQueueView->IsActive(); });

    m_pContextControl = new CContextControl(*this);
    m_pStatusBar = new CStatusBar(this);
    // The index passed to each lamp matches its slot, so GetLed(direction) finds the lamp of that
    // direction (0 send, 1 receive).
    m_pActivityLed[0] = new CLed(m_pStatusBar, 0);
    m_pActivityLed[1] = new CLed(m_pStatusBar, 1);
    // The receive lamp is added before the send lamp.
    m_pStatusBar->AddChild(-1, CStatusBar::key_receive_led, m_pActivityLed[1]);
    m_pStatusBar->AddChild(-1, CStatusBar::key_send_led, m_pActivityLed[0]);
    SetStatusBar(m_pStatusBar);
    // Gives the timer an owner, so its events reach the frame, where BindWindowEvents bound
    // OnCloseTimer to this timer's id.
    m_closeEventTimer->SetOwner(this);

    // OnClose stores 1 in this option when the filters were toggled off at exit; the toggle is
    // applied again here.
    if (CFilterManager::HasActiveFilters(true) && COptions::Get()->GetIntOption(OPTION_FILTERTOGGLESTATE)) {
        CFilterManager::ToggleFilters();
    }

    // The menu bar is kept current but never attached; the toolbar
    // and the quick-connect bar follow options 120 and 100. The frame's
    // command handlers come first, so that the menu bar's, bound later,
    // sees every command before them.
    BindCommands();
    BindWindowEvents();
    CreateMenus();
    CreateMainToolBar();
    // With the option at 0, m_pQuickConnectBar stays null; FitChildren, the F6 ring and the
    // tab-order step below all check for that.
    if (COptions::Get()->GetIntOption(OPTION_SHOW_QUICKCONNECT) != 0) {
        CreateQuickconnectBar();
    }

    // Both must exist before the queue pane, which is given the request queue, and before
    // SetupDispatch.
    m_pAsyncRequestQueue = std::make_unique<CAsyncRequestQueue>(this);
    m_pDispatch = std::make_unique<CEngineNotificationDispatch>();

    CreateSplitters();
    m_pQueuePane = new CQueue(m_pQueueLogSplitter, this, m_pAsyncRequestQueue.get());
    const int logPosition = COptions::Get()->GetIntOption(OPTION_MESSAGELOG_POSITION);
    // The log's parent follows the place ArrangePanes will give it: the queue/log splitter for
    // position 1, the top splitter otherwise.
    m_pStatusView = new CStatusView(logPosition == 1 ? static_cast<wxWindow*>(m_pQueueLogSplitter)
                                                     : static_cast<wxWindow*>(m_pTopSplitter),
                                    wxID_ANY);
    // Taken from the pane before SetupDispatch, which attaches this view to the dispatch and the
    // engine context.
    m_pQueueView = m_pQueuePane->GetQueueView();
    SetupDispatch();

    m_pContextControl->Create(m_pBottomSplitter);
    // The handler is made before the first tab is created.
    m_pStateEventHandler = std::make_unique<CMainFrameStateEventHandler>(*this);
    m_pContextControl->CreateTab();

    // Needs the three splitters, the queue pane, the status view and the context control created
    // above.
    ArrangePanes();

    // Started by the launcher, the window shows itself maximised.
    // The window manager maximises it only after it is shown, so the panes
    // are laid out for the work area it will fill, not for the toolkit's
    // small default size (which left the queue and the trees a few pixels
    // tall): that is the size when nothing is stored.
    m_pWindowStateManager = std::make_unique<CWindowStateManager>(this);
    m_pWindowStateManager->Restore(OPTION_MAINWINDOW_POSITION, wxDisplay(this).GetClientArea().GetSize());
    Maximize();
    Layout();
    // FitChildren places the quick-connect bar and the top splitter in the maximised client area
    // by hand.
    FitChildren();

    // The defaults apply only when no stored positions could be loaded.
    if (!LoadSplitterPositions()) {
        ApplyDefaultSplitterPositions();
    }

    CreateAccelerators();
    // Lets Ctrl+Tab in the log or the queue switch connection tabs, as it does elsewhere in the
    // frame.
    WatchNavigationKeys(m_pStatusView);
    WatchNavigationKeys(m_pQueuePane);

    // Create may return null; in that case no edit handler is tied to the queue.
    if (CEditHandler* editHandler = CEditHandler::Create()) {
        editHandler->SetQueue(m_pQueueView);
    }
    ReloadAsciiExtensionList();

    // Puts the quick-connect bar ahead of the panes in keyboard tab order.
    if (m_pQuickConnectBar && m_pTopSplitter) {
        m_pQuickConnectBar->MoveBeforeInTabOrder(m_pTopSplitter);
    }

    // Bound after every pane exists; OnSize still calls FitChildren only while the bottom splitter
    // is set.
    Bind(wxEVT_SIZE, &CMainFrame::OnSize, this);

    // Last, so that a parse error can go to the status view and the first tab exists to connect.
    ConnectToLauncherAccount();
}

CMainFrame::~CMainFrame()
{
    CPowerManagement::Destroy();
    // The menu bar is kept but never attached to the frame, so it is deleted here by hand.
    delete m_pMenuBar;
    m_pMenuBar = nullptr;
    if (m_pToolBar) {
        SetToolBar(nullptr);
        m_pToolBar = nullptr;
    }
    m_pTrayIcon.reset();
    m_pQuickConnectBar = nullptr;
    m_pStateEventHandler.reset();
    if (CEditHandler* editHandler = CEditHandler::Get()) {
        editHandler->Release();
    }
    // The views listen to their tab states: they go before the states.
    m_pContextControl = nullptr;
    m_pStatusBar = nullptr;
    // The lamp and status bar pointers are cleared and the bar detached before DestroyChildren
    // destroys those windows.
    m_pActivityLed = {};
    SetStatusBar(nullptr);
    DestroyChildren();
    // Engines leave the request queue while their states still exist; DestroyAllStates then frees
    // the states.
    for (CState* state : CContextManager::Get()->GetAllStates()) {
        m_pAsyncRequestQueue->RemoveEngine(state->GetEngine());
    }
    CContextManager::Get()->DestroyAllStates();
    // Reset only after the states are gone, since the loop above still used it.
    m_pAsyncRequestQueue.reset();
    m_closeListener.reset();
    m_closeEventTimer.reset();
    m_pDispatch.reset();
    m_engineContext.reset();
}

wxStatusBar* CMainFrame::GetStatusBar() const
{
    return m_pStatusBar;
}

void CMainFrame::SetIconFromArt()
{
    wxIconBundle icons;
    // Sizes the art providers cannot supply are skipped; with none found, the frame keeps its
    // default icon.
    for (const int side : {16, 24, 32, 48}) {
        const wxBitmap bitmap = wxArtProvider::GetBitmap(wxS("ART_KESTRELON"), wxART_OTHER, wxSize(side, side));
        if (bitmap.IsOk()) {
            wxIcon icon;
            icon.CopyFromBitmap(bitmap);
            icons.AddIcon(icon);
        }
    }
    if (!icons.IsEmpty()) {
        SetIcons(icons);
    }
}

void CMainFrame::SetupDispatch()
{
    m_pDispatch->SetLogHandoff([this](std::unique_ptr<CLogmsgNotification> line) {
        // With log position 2, ArrangePanes puts the log in the queue pane as a page, so the pane
        // is highlighted as well.
        m_pStatusView->AddToLog(*line);
        if (COptions::Get()->GetIntOption(OPTION_MESSAGELOG_POSITION) == 2) {
            m_pQueuePane->Highlight(3);
        }
    });
    m_pDispatch->SetActivityHandoff([this](int direction) { UpdateActivityLed(direction); });
    m_pDispatch->SetRequestHandoff([this](CKestrelonEngine& engine, std::unique_ptr<CAsyncRequestNotification> request) {
        m_pAsyncRequestQueue->AddRequest(engine, std::move(request));
    });
    // True only once the close sequence has set m_bQuit. Close(false) then re-enters OnClose,
    // which skips the questions because m_bQuit is already set.
    m_pDispatch->SetQuitQuestion([this] {
        if (!m_bQuit) {
            return false;
        }
        Close(false);
        return true;
    });
    // Transfer status, file-exists questions and lent engines go to the
    // queue, whose own engines share the context and the log.
    m_pQueueView->Attach(*m_pDispatch, *m_engineContext);
}

void CMainFrame::CreateSplitters()
{
    const long style = wxSP_NOBORDER | wxSP_LIVE_UPDATE;
    // The top splitter fills the client area; it holds the bottom splitter, which holds the tabs
    // and the queue/log splitter.
    m_pTopSplitter = new CSplitterWindowEx(this, wxID_ANY, wxDefaultPosition, GetClientSize(), style);
    m_pTopSplitter->SetMinimumPaneSize(50);

    m_pBottomSplitter = new CSplitterWindowEx(m_pTopSplitter, wxID_ANY, wxDefaultPosition, wxDefaultSize, style);
    m_pBottomSplitter->SetMinimumPaneSize(10, 60);
    // A gravity of 1.0 gives all growth and shrinkage to the tabs above; the queue/log splitter
    // shares it evenly at 0.5.
    m_pBottomSplitter->SetSashGravity(1.0);

    m_pQueueLogSplitter = new CSplitterWindowEx(m_pBottomSplitter, wxID_ANY, wxDefaultPosition, wxDefaultSize, style);
    m_pQueueLogSplitter->SetMinimumPaneSize(50, 250);
    m_pQueueLogSplitter->SetSashGravity(0.5);
}

void CMainFrame::ArrangePanes()
{
    COptions* options = COptions::Get();
    const int position = options->GetIntOption(OPTION_MESSAGELOG_POSITION);
    const bool showLog = options->GetIntOption(OPTION_SHOW_MESSAGELOG) != 0;
    const bool showQueue = options->GetIntOption(OPTION_SHOW_QUEUE) != 0;

    // Position 1 puts the log beside the queue inside the bottom area; each may be hidden on its
    // own, and with both hidden the whole queue/log splitter hides.
    if (position == 1) {
        m_pTopSplitter->Initialize(m_pBottomSplitter);
        if (showLog) {
            if (showQueue) {
                m_pQueueLogSplitter->SplitVertically(m_pQueuePane, m_pStatusView);
            }
            else {
                m_pQueueLogSplitter->Initialize(m_pStatusView);
                m_pQueuePane->Hide();
            }
        }
        else if (showQueue) {
            m_pStatusView->Hide();
            m_pQueueLogSplitter->Initialize(m_pQueuePane);
        }
        else {
            m_pQueuePane->Hide();
            m_pStatusView->Hide();
            m_pQueueLogSplitter->Hide();
        }
    }
    else if (position == 2) {
        // Position 2 makes the log a page of the queue pane, whatever the show-log option says.
        m_pTopSplitter->Initialize(m_pBottomSplitter);
        if (showQueue) {
            m_pQueueLogSplitter->Initialize(m_pQueuePane);
        }
        else {
            m_pQueueLogSplitter->Hide();
            m_pQueuePane->Hide();
        }
        m_pQueuePane->AddPage(m_pStatusView, _("Message log"));
    }
    else {
        // Any other position puts the log above everything else in the top splitter. For example,
        // with the log shown and the queue hidden, the queue/log splitter is hidden and the bottom
        // splitter holds only the tabs.
        if (showQueue) {
            m_pQueueLogSplitter->Initialize(m_pQueuePane);
        }
        else {
            m_pQueuePane->Hide();
            m_pQueueLogSplitter->Hide();
        }
        if (showLog) {
            m_pTopSplitter->SplitHorizontally(m_pStatusView, m_pBottomSplitter);
        }
        else {
            m_pStatusView->Hide();
            m_pTopSplitter->Initialize(m_pBottomSplitter);
        }
    }

    // The outcome of the branches above decides the bottom split: the tabs share it only when the
    // queue/log splitter is still shown.
    if (m_pQueueLogSplitter->IsShown()) {
        m_pBottomSplitter->SplitHorizontally(m_pContextControl, m_pQueueLogSplitter);
    }
    else {
        m_pQueueLogSplitter->Hide();
        m_pBottomSplitter->Initialize(m_pContextControl);
    }
}

void CMainFrame::CreateAccelerators()
{
    std::vector<wxAcceleratorEntry> entries;
    for (int digit = 0; digit < 10; ++digit) {
        // Each call takes new ids. Digit d maps to Ctrl+'0'+d, so tab_hotkey_ids[0] is Ctrl+0.
        tab_hotkey_ids[digit] = wxWindow::NewControlId();
        entries.emplace_back(wxACCEL_CTRL, '0' + digit, tab_hotkey_ids[digit]);
    }
    entries.emplace_back(wxACCEL_CTRL | wxACCEL_SHIFT, 'O', m_comparisonToggleAcceleratorId);
    SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
}

void CMainFrame::ConnectToLauncherAccount()
{
    CServer server;
    CServerPath path;
    wxString error;
    // On failure nothing connects, and the frame stays open with its empty first tab.
    if (!ParseLauncherAccount(m_launcherFields, server, path, error)) {
        // The reason goes to the log and to the user; nothing connects.
        m_pStatusView->AddLine(LogMessageType::Error, error, wxDateTime::Now());
        wxMessageBoxEx(error, _("Kestrelon"), wxICON_EXCLAMATION, this);
        return;
    }
    ConnectToServer(server, path, false);
}

bool CMainFrame::ConnectToServer(const CServer& server, const CServerPath& path, bool isReconnect)
{
    // No current tab means there is nothing to connect; the caller gets false.
    CState* state = CContextManager::Get()->GetCurrentContext();
    if (!state) {
        return false;
    }

    // Only a tab that is connected or busy triggers the question; an idle, unconnected tab is
    // reused directly.
    if (state->IsRemoteConnected() || !state->IsRemoteIdle()) {
        // Bit 0 set means reuse the old tab, clear means a new tab; adding 2 means remember the
        // answer. Values below 2 ask each time, with the stored answer preselected. For example,
        // new tab plus remember stores 0 + 2 = 2, and later calls then skip the dialog and open a
        // new tab.
        int choice = COptions::Get()->GetIntOption(OPTION_ALREADYCONNECTED_CHOICE);
        if (choice < 2) {
            wxDialogEx dlg;
            if (!dlg.Load(this, wxS("ID_ALREADYCONNECTED"))) {
                return false;
            }
            if (choice == 1) {
                XRCCTRL(dlg, "ID_OLDTAB", wxRadioButton)->SetValue(true);
            }
            else {
                XRCCTRL(dlg, "ID_NEWTAB", wxRadioButton)->SetValue(true);
            }
            if (dlg.ShowModal() != wxID_OK) {
                return false;
            }
            choice = XRCCTRL(dlg, "ID_NEWTAB", wxRadioButton)->GetValue() ? 0 : 1;
            if (XRCCTRL(dlg, "ID_REMEMBER", wxCheckBox)->GetValue()) {
                choice += 2;
            }
            COptions::Get()->SetIntOption(OPTION_ALREADYCONNECTED_CHOICE, choice);
        }
        // Opening a new tab makes it current, so the state is read again.
        if (!(choice & 1)) {
            m_pContextControl->CreateTab();
            state = CContextManager::Get()->GetCurrentContext();
            if (!state) {
                return false;
            }
        }
    }

    if (!isReconnect) {
        // Only a first connect clears the tab's site bookmarks; a reconnect keeps them.
        if (auto* controls = m_pContextControl->GetControlsFromState(state)) {
            // The tab leaves the site whose record it may share with others.
            controls->site_bookmarks.reset();
            if (m_pMenuBar) {
                m_pMenuBar->InitSiteBookmarks();
            }
        }
    }
    return state->Connect(server, path);
}

void CMainFrame::UpdateActivityLed(int direction)
{
    // GetLed maps any nonzero direction to lamp 1; a null lamp (cleared during close) is ignored.
    if (CLed* led = GetLed(direction)) {
        led->Ring();
    }
}

void CMainFrame::OnSize(wxSizeEvent& event)
{
    // Skip lets the default size handling run too; the splitters are fitted by hand afterwards.
    event.Skip();
    if (m_pBottomSplitter) {
        FitChildren();
    }
}

bool CMainFrame::ConnectToSite(CSiteManagerItemData_Site& site, bool newTab)
{
    const LogonType logonType = site.server.GetLogonType();
    // ASK always prompts; INTERACTIVE prompts only when the site has no user name. A cancelled
    // prompt connects nothing.
    if (logonType == ASK || (logonType == INTERACTIVE && site.server.GetUser().empty())) {
        if (!CLoginManager::Get().GetPassword(site.server, false, site.server.GetName())) {
            return false;
        }
    }
    if (newTab) {
        // The new tab becomes current. ConnectToServer does not ask about it, because a fresh tab
        // is neither connected nor busy.
        m_pContextControl->CreateTab();
    }
    if (!ConnectToServer(site.server, site.remote_dir, false)) {
        return false;
    }

    CState* state = CContextManager::Get()->GetCurrentContext();
    // The local folder goes to the tab current after the connect. Synchronised browsing is
    // switched on only when the site asks for it and the folder was set.
    if (!site.local_dir.empty() && state) {
        if (state->SetLocalDir(site.local_dir) && site.sync) {
            state->SetSyncBrowse(true, site.remote_dir);
        }
    }

    // Done after a successful connect, because ConnectToServer cleared the tab's bookmarks.
    SetSiteBookmarks(site.path);
    if (m_pMenuBar) {
        m_pMenuBar->RebuildBookmarkMenu();
    }
    return true;
}
