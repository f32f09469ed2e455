#pragma once

// The client's one main window. Its constructor builds every pane (message
// log, connection tabs, queue, status bar with its lamps), creates the
// first tab, reads the account the launcher passed on the command line and
// connects to it. It owns the process's engine context and the dispatch of
// the tab engines' notifications, whose hand-offs lead to the message log,
// the lamps, the queue view and the request queue. The panes are arranged
// by the layout options (UpdateLayout and the view toggles).

#include "engine/server_path.h"
#include "interface/app/launcher_account.h"
#include "interface/settings/settings_dialog_frame.h"

#include <wx/frame.h>
#include <wx/timer.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class CAsyncRequestQueue;
class CCloseRequestListener;
class CContextControl;
class CEngineNotificationDispatch;
class CKestrelonEngineContext;
class CLed;
class CMainFrameStateEventHandler;
class CMenuBar;
class CQueue;
class CQueueView;
class CQuickconnectBar;
class CServer;
class CSiteManagerItemData_Site;
class CSplitterWindowEx;
class CStatusBar;
class CStatusView;
class CThemeProvider;
class CToolBar;
class CWindowStateManager;
class wxTaskBarIcon;
class wxTaskBarIconEvent;

// The command ids of the accelerators Ctrl+0 to Ctrl+9, by digit.
extern std::array<int, 10> tab_hotkey_ids;

class CMainFrame final : public wxNavigationEnabled<wxFrame>, public CSettingsDialogFrame
{
public:
    // `account`: the command line's first positional parameter. Empty ends
    // the process with status -1 before any window exists.
    explicit CMainFrame(const wxString& account);
    ~CMainFrame() override;

    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // False when there is no current tab or the user declined to replace
    // its connection.
    bool ConnectToServer(const CServer& server, const CServerPath& path = CServerPath(), bool isReconnect = false);
    // Asks for the password first when the site's logon type needs it;
    // false when the user cancelled or the connect was declined.
    bool ConnectToSite(CSiteManagerItemData_Site& site, bool newTab);

    bool LoadSplitterPositions();
    void ApplyDefaultSplitterPositions();
    void SaveSplitterPositions();

    // -1 takes the stored option (67, 68, 101).
    void UpdateLayout(int layout = -1, int swap = -1, int messagelogPosition = -1) override;
    wxWindow* GetFrameWindow() override { return this; }
    void ToggleLogView();
    void ToggleQueueView();
    // The current tab's tree of that side decides: shown ones hide.
    void ToggleTreeView(bool local);
    // For every tab; records option 65 or 66.
    void SetTreeShown(bool local, bool show);

    // Rings the lamp of the direction (0 send, 1 receive).
    void UpdateActivityLed(int direction);

    wxStatusBar* GetStatusBar() const override;

    // The bars (main_frame_commands.cpp). The menu bar is kept, never
    // attached; the toolbar exists while option 120 is 0. False when the
    // resource could not be loaded.
    bool CreateMenus();
    bool CreateMainToolBar();
    // Always true; a bar that could not be loaded leaves none.
    bool CreateQuickconnectBar();
    CMenuBar* GetMainMenuBar() const { return m_pMenuBar; }
    CToolBar* GetMainToolBar() const { return m_pToolBar; }
    // Null while the bar is hidden.
    CQuickconnectBar* GetQuickconnectBar() const { return m_pQuickConnectBar; }

    // Commands (main_frame_commands.cpp).
    void RunSiteManager(const CServer* server = nullptr);
    void EditSettings();
    void SetSiteBookmarks(const wxString& sitePath);
    // The support page of "ID_MENU_HELP_GETTINGHELP" (`mode` "help") or
    // "ID_MENU_HELP_BUGREPORT" ("bugreport") for a build version.
    static wxString SupportAddress(const wxString& mode, const wxString& version);

    // Window handling (main_frame_close.cpp).
    void FitChildren();
    bool MoveFocusInRing(const std::vector<wxWindow*>& ring, size_t start, bool startHadFocus, bool forward);
    // Ctrl+Tab and Ctrl+Shift+Tab with the focus in `window` or below it
    // switch to the next or previous tab; other navigation goes on. Does
    // nothing for null.
    void WatchNavigationKeys(wxWindow* window);
    wxTaskBarIcon* GetTrayIcon() const { return m_pTrayIcon.get(); }
    // Hidden in the tray counts as minimised: the window waits there, as a
    // minimised one does, until its icon is clicked.
    bool IsIconized() const override;
    bool IsQuitting() const { return m_bQuit; }

    // The clock of the forced close, in milliseconds; tests replace it.
    // Returns the previous one; an empty one restores the monotonic clock.
    using CloseClock = std::function<int64_t()>;
    static CloseClock SetCloseClock(CloseClock clock);
    // Asked in the place of the queue's shut-down when set (tests).
    using QueueShutDownHook = std::function<bool()>;
    static QueueShutDownHook SetQueueShutDownHook(QueueShutDownHook hook);
    // A hidden, closing frame whose close has not completed after this
    // long closes without a veto, whatever still runs.
    static constexpr int64_t kForcedCloseMilliseconds = 30000;

    // Set by the close sequence once its questions are passed: the next
    // operation end of a tab engine closes the frame.
    void SetQuit(bool quit) { m_bQuit = quit; }

    const LauncherFields& GetLauncherFields() const { return m_launcherFields; }
    CKestrelonEngineContext& GetEngineContext() { return *m_engineContext; }
    CEngineNotificationDispatch& GetDispatch() { return *m_pDispatch; }
    CContextControl* GetContextControl() const { return m_pContextControl; }
    CStatusView* GetStatusView() const { return m_pStatusView; }
    CQueue* GetQueuePane() const { return m_pQueuePane; }
    CQueueView* GetQueueView() const { return m_pQueueView; }
    CAsyncRequestQueue* GetRequestQueue() const { return m_pAsyncRequestQueue.get(); }
    CLed* GetLed(int direction) const { return m_pActivityLed[direction ? 1 : 0]; }
    CSplitterWindowEx* GetTopSplitter() const { return m_pTopSplitter; }
    // Null once the close sequence has stored the window's geometry.
    CWindowStateManager* GetWindowStateManager() const { return m_pWindowStateManager.get(); }
    CSplitterWindowEx* GetBottomSplitter() const { return m_pBottomSplitter; }
    CSplitterWindowEx* GetQueueLogSplitter() const { return m_pQueueLogSplitter; }
    int GetComparisonToggleId() const { return m_comparisonToggleAcceleratorId; }

    // The tail of the hidden identification window's title.
    static const wxChar kIdentificationGuid[];

private:
    void SetupDispatch();
    void SetIconFromArt();
    void CreateSplitters();
    void ArrangePanes();
    void CreateAccelerators();
    void ConnectToLauncherAccount();
    void OnSize(wxSizeEvent& event);
    // Re-splits a splitter whose mode or first window differs.
    static void Resplit(CSplitterWindowEx* splitter, bool vertical, wxWindow* first, wxWindow* second);

    void BindCommands();
    void OnMenuHandler(wxCommandEvent& event);
    bool HandleTabHotkey(int id);
    void OnRawCommand();
    void OnViewHiddenFiles();
    void OnToggleToolBar(wxCommandEvent& event);
    void OnToggleFileListStatusBars();
    void OnToggleQuickconnect();
    void OnBookmarks(int id);
    void OnSupportPage(const wxString& mode);
    void OnCiphers();
    void OnSpeedLimitsEnable();
    void OnComparisonModeToggle();
    void OnDisconnect(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnReconnect(wxCommandEvent& event);
    void OnRefresh(wxCommandEvent& event);
    void OnSiteManager(wxCommandEvent& event);
    void OnProcessQueue(wxCommandEvent& event);
    void OnFilter(wxCommandEvent& event);
    void OnSearch(wxCommandEvent& event);
    void OnFilterRightclicked(wxCommandEvent& event);
    void OnSitemanagerDropdown(wxCommandEvent& event);
    void OnComparisonDropdown(wxCommandEvent& event);
    void OnToggleComparison(wxCommandEvent& event);
    void OnCompareMode(wxCommandEvent& event);
    void OnHideIdentical(wxCommandEvent& event);
    void OnSyncBrowse(wxCommandEvent& event);
    void OnNewTab(wxCommandEvent& event);
    void OnCloseTab(wxCommandEvent& event);
    void ShowToolbarMenu(wxMenu* menu, wxToolBar* toolbar, wxCommandEvent& event);

    void BindWindowEvents();
    void OnClose(wxCloseEvent& event);
    bool CloseOtherWindows(wxCloseEvent& event);
    void ArmCloseTimer(wxEventType type);
    void OnCloseTimer(wxTimerEvent& event);
    void OnForcedCloseCheck(wxTimerEvent& event);
    void OnIconize(wxIconizeEvent& event);
    void OnTrayClick(wxTaskBarIconEvent& event);
    bool InTray() const;
    void OnActivate(wxActivateEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnNavigationKey(wxNavigationKeyEvent& event);
    void OnWatchedCharHook(wxKeyEvent& event);
    void OnLedTooltip(wxCommandEvent& event);

    LauncherFields m_launcherFields;
    CStatusBar* m_pStatusBar{};
    CSplitterWindowEx* m_pTopSplitter{};
    CSplitterWindowEx* m_pBottomSplitter{};
    CSplitterWindowEx* m_pQueueLogSplitter{};
    std::unique_ptr<CKestrelonEngineContext> m_engineContext;
    std::unique_ptr<CEngineNotificationDispatch> m_pDispatch;
    CContextControl* m_pContextControl{};
    CStatusView* m_pStatusView{};
    CQueueView* m_pQueueView{};
    std::array<CLed*, 2> m_pActivityLed{};
    CThemeProvider* m_pThemeProvider{};  // owned by the art providers
    bool m_bQuit{};
    std::unique_ptr<wxTimer> m_closeEventTimer;
    std::unique_ptr<CAsyncRequestQueue> m_pAsyncRequestQueue;
    std::unique_ptr<CMainFrameStateEventHandler> m_pStateEventHandler;
    std::unique_ptr<CWindowStateManager> m_pWindowStateManager;
    CQueue* m_pQueuePane{};
    std::unique_ptr<CCloseRequestListener> m_closeListener;
    int m_comparisonToggleAcceleratorId{};
    CMenuBar* m_pMenuBar{};
    CToolBar* m_pToolBar{};
    CQuickconnectBar* m_pQuickConnectBar{};
    std::unique_ptr<wxTaskBarIcon> m_pTrayIcon;
    wxEventType m_closeEvent{};
    // Set when the frame was hidden by the close sequence.
    int64_t m_hiddenAt{-1};
    bool m_forcedClose{};
    std::unique_ptr<wxTimer> m_forcedCloseTimer;
};
