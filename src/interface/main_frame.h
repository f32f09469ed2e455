#pragma once

// The client's one main window. Its constructor builds every pane (message
// log, connection tabs, queue, status bar with its lamps), creates the
// first tab, reads the account the launcher passed on the command line and
// connects to it. It owns the process's engine context and the dispatch of
// the tab engines' notifications, whose hand-offs lead to the message log,
// the lamps, the queue view and the request queue. The panes are arranged
// by the layout options (UpdateLayout and the view toggles).

#include "engine/server_path.h"
#include "interface/launcher_account.h"

#include <wx/frame.h>
#include <wx/timer.h>

#include <array>
#include <memory>

class CAsyncRequestQueue;
class CCloseRequestListener;
class CContextControl;
class CEngineNotificationDispatch;
class CKestrelonEngineContext;
class CLed;
class CMainFrameStateEventHandler;
class CQueue;
class CQueueView;
class CServer;
class CSiteManagerItemData_Site;
class CSplitterWindowEx;
class CStatusBar;
class CStatusView;
class CThemeProvider;
class CWindowStateManager;

// The command ids of the accelerators Ctrl+0 to Ctrl+9, by digit.
extern std::array<int, 10> tab_hotkey_ids;

class CMainFrame final : public wxNavigationEnabled<wxFrame>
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
    void UpdateLayout(int layout = -1, int swap = -1, int messagelogPosition = -1);
    void ToggleLogView();
    void ToggleQueueView();
    // The current tab's tree of that side decides: shown ones hide.
    void ToggleTreeView(bool local);
    // For every tab; records option 65 or 66.
    void SetTreeShown(bool local, bool show);

    // Rings the lamp of the direction (0 send, 1 receive).
    void UpdateActivityLed(int direction);

    wxStatusBar* GetStatusBar() const override;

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
};
