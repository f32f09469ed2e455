// How the main frame ends (its questions, what it stores, the windows it
// closes first, the queue and the tab engines it stops) and the window
// events it handles itself: minimising to the tray, activation, size,
// focus cycling with F6, tab switching with Ctrl+Tab and the lamps'
// tooltip.

#include "engine/server_path.h"
#include "interface/app/options.h"
#include "interface/app/size_format.h"
#include "interface/app/window_state_manager.h"
#include "interface/dialogs/conditional_dialog.h"
#include "interface/edit/edit_handler.h"
#include "interface/filters/filter_manager.h"
#include "interface/frame/context_control.h"
#include "interface/frame/led.h"
#include "interface/frame/main_frame.h"
#include "interface/frame/main_frame_state_event_handler.h"
#include "interface/frame/menu_bar.h"
#include "interface/frame/splitter_window_ex.h"
#include "interface/frame/tool_bar.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_view.h"
#include "interface/sites/quickconnect_bar.h"
#include "interface/sites/site_manager.h"
#include "interface/tab/async_request_queue.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/recursive_operation.h"
#include "interface/tab/state.h"
#include "interface/views/local/local_list_view.h"
#include "interface/views/local/local_view_header.h"
#include "interface/views/remote/remote_list_view.h"
#include "interface/views/remote/remote_view_header.h"
#include "platform/monotonic_clock.h"

#include <wx/artprov.h>
#include <wx/taskbar.h>
#include <wx/utils.h>

#include <gtk/gtk.h>

namespace {

// Function-local static, so tests can install a clock before any other use; empty means the
// monotonic clock.
CMainFrame::CloseClock& Clock()
{
    static CMainFrame::CloseClock clock;
    return clock;
}

// Milliseconds from the test clock when one is set, otherwise from the platform's monotonic clock.
int64_t Now()
{
    return Clock() ? Clock()() : ks::platform::MonotonicMilliseconds();
}

// Empty means OnClose asks the queue view itself to shut down.
CMainFrame::QueueShutDownHook& ShutDownHook()
{
    static CMainFrame::QueueShutDownHook hook;
    return hook;
}

// A closing question is on screen.
bool g_questionShown = false;
// CloseOtherWindows's memory between its calls.
size_t g_lastWindowCount = 0;
// Together with g_lastWindowCount, remembers the last window CloseOtherWindows acted on and the
// top-level count at that time. A later pass that finds the same count and the same window at that
// position stops there instead of acting on it again.
wxWindow* g_lastWindow = nullptr;

// A file chooser of GTK's own, outside the framework's windows, answered
// as cancelled; false when there is none.
bool CancelNativeDialog()
{
    // The toolkit's own list of top-level widgets, which includes dialogs the framework does not
    // know about; only the list is freed afterwards.
    GList* toplevels = gtk_window_list_toplevels();
    bool found = false;
    for (GList* it = toplevels; it && !found; it = it->next) {
        auto* widget = static_cast<GtkWidget*>(it->data);
        if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget)) {
            // Only the first visible file chooser is cancelled per call; further ones are found on
            // later passes.
            gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
            found = true;
        }
    }
    g_list_free(toplevels);
    return found;
}

}  // namespace

CMainFrame::CloseClock CMainFrame::SetCloseClock(CloseClock clock)
{
    // std::exchange installs the new clock and hands back the old one, so a test can restore it
    // afterwards.
    return std::exchange(Clock(), std::move(clock));
}

CMainFrame::QueueShutDownHook CMainFrame::SetQueueShutDownHook(QueueShutDownHook hook)
{
    return std::exchange(ShutDownHook(), std::move(hook));
}

void CMainFrame::BindWindowEvents()
{
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    // The close timer, owned by the frame since the constructor, is matched to its handler by its
    // id.
    Bind(wxEVT_TIMER, &CMainFrame::OnCloseTimer, this, m_closeEventTimer->GetId());
    // The forced-close timer is created with the frame as its owner; OnClose starts it on the
    // first pass.
    m_forcedCloseTimer = std::make_unique<wxTimer>(this);
    Bind(wxEVT_TIMER, &CMainFrame::OnForcedCloseCheck, this, m_forcedCloseTimer->GetId());
    Bind(wxEVT_ICONIZE, &CMainFrame::OnIconize, this);
    Bind(wxEVT_ACTIVATE, &CMainFrame::OnActivate, this);
    Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnCharHook, this);
    Bind(wxEVT_NAVIGATION_KEY, &CMainFrame::OnNavigationKey, this);
    Bind(led_tooltip_event_type, &CMainFrame::OnLedTooltip, this);
}

void CMainFrame::OnClose(wxCloseEvent& event)
{
    if (!m_bQuit) {
        // A second close while a question is on screen is vetoed when it can be; an unvetoable one
        // continues without asking.
        if (g_questionShown && event.CanVeto()) {
            event.Veto();
            return;
        }
        if (event.CanVeto()) {
            g_questionShown = true;
            // The exit question is asked only while the queue is processing; its dialog may also
            // be suppressed by the user's earlier choice.
            if (m_pQueueView && m_pQueueView->IsActive()) {
                CConditionalDialog dlg(this, CConditionalDialog::confirmexit, true);
                dlg.SetTitle(_("Close Kestrelon"));
                dlg.AddText(_("File transfers still in progress."));
                dlg.AddText(_("Do you really want to close Kestrelon?"));
                if (!dlg.Run()) {
                    event.Veto();
                    g_questionShown = false;
                    return;
                }
                // The frame may have entered its quit state while the dialog ran, for example
                // through a forced close; this pass then stops.
                if (m_bQuit) {
                    return;
                }
            }
            CEditHandler* editHandler = CEditHandler::Get();
            // Asks when remote files are open for editing or edited files still wait for upload,
            // including failed upload-and-remove ones.
            if (editHandler && (editHandler->GetFileCount(CEditHandler::remote, CEditHandler::edit) ||
                                editHandler->GetFileCount(CEditHandler::none, CEditHandler::upload) ||
                                editHandler->GetFileCount(CEditHandler::none, CEditHandler::upload_and_remove) ||
                                editHandler->GetFileCount(CEditHandler::none,
                                                          CEditHandler::upload_and_remove_failed))) {
                CConditionalDialog dlg(this, CConditionalDialog::confirmexit_edit, true);
                dlg.SetTitle(_("Close Kestrelon"));
                dlg.AddText(_("Some files are still being edited or need to be uploaded."));
                dlg.AddText(_("If you close Kestrelon, your changes will be lost."));
                dlg.AddText(_("Do you really want to close Kestrelon?"));
                if (!dlg.Run()) {
                    event.Veto();
                    g_questionShown = false;
                    return;
                }
                if (m_bQuit) {
                    return;
                }
            }
            g_questionShown = false;
        }
        // The geometry is stored once and the manager dropped, so later passes skip this step and
        // GetWindowStateManager returns null.
        if (m_pWindowStateManager) {
            m_pWindowStateManager->Remember(OPTION_MAINWINDOW_POSITION);
            m_pWindowStateManager.reset();
        }
        SaveSplitterPositions();
        // From now on each pass skips the questions and goes straight to the shut-down steps.
        m_bQuit = true;
    }

    // 2: from here on the frame stays hidden; a close that does not
    // complete in time is forced.
    Hide();
    // The hiding time is recorded on the first pass only; the timer checks once per second. For
    // example, hidden at 5000 ms, the check at 35000 ms finds 30000 elapsed and forces the close.
    if (m_hiddenAt < 0) {
        m_hiddenAt = Now();
        m_forcedCloseTimer->Start(1000);
    }

    // 3
    if (!CloseOtherWindows(event)) {
        return;
    }

    // 4
    m_pActivityLed = {};
    m_pStatusBar = nullptr;
    SetStatusBar(nullptr);
    delete m_pMenuBar;
    m_pMenuBar = nullptr;
    m_pToolBar = nullptr;
    m_pStateEventHandler.reset();

    // 5
    if (m_pQueueView) {
        // A refusal vetoes the event when possible and waits for a later close; once the close is
        // forced, the pass goes on regardless.
        const bool shutDown = ShutDownHook() ? ShutDownHook()() : m_pQueueView->ShutDown();
        if (!shutDown && !m_forcedClose) {
            if (event.CanVeto()) {
                event.Veto();
            }
            return;
        }
    }

    // 6
    if (CEditHandler* editHandler = CEditHandler::Get()) {
        editHandler->RemoveAll(true);
        editHandler->Release();
    }

    // 7
    bool refused = false;
    // Every tab stops its recursive operation and is asked to quit its command queue. A single
    // refusal ends this pass unless the close is forced.
    for (CState* state : CContextManager::Get()->GetAllStates()) {
        if (CRecursiveOperation* recursive = state->GetRecursiveOperation()) {
            recursive->StopRecursiveOperation();
        }
        if (CCommandQueue* queue = state->GetCommandQueue(); queue && !queue->Quit()) {
            refused = true;
        }
    }
    if (refused && !m_forcedClose) {
        if (event.CanVeto()) {
            event.Veto();
        }
        return;
    }

    // 8
    CContextControl::_context_controls* controls = m_pContextControl ? m_pContextControl->GetCurrentControls() : nullptr;
    if (controls) {
        COptions::Get()->SetLastServer(controls->pState->GetLastServer());
        COptions::Get()->SetStringOption(OPTION_LASTSERVERPATH, controls->pState->GetLastServerPath().Serialize());
        COptions::Get()->SetStringOption(OPTION_LAST_CONNECTED_SITE,
                                   controls->site_bookmarks ? controls->site_bookmarks->path : wxString());
    }

    // 9
    for (CState* state : CContextManager::Get()->GetAllStates()) {
        if (state->GetEngine()) {
            m_pAsyncRequestQueue->RemoveEngine(state->GetEngine());
        }
        state->DestroyEngine();
    }
    // The site manager's id map is cleared.
    CSiteManager::ClearIdMap();

    // 10
    if (controls) {
        // Only the current tab's column layout is saved.
        controls->localList->SaveColumnSettings(OPTION_LOCALFILELIST_COLUMN_WIDTHS, OPTION_LOCALFILELIST_COLUMN_SHOWN,
                                                OPTION_LOCALFILELIST_COLUMN_ORDER);
        controls->remoteList->SaveColumnSettings(OPTION_REMOTEFILELIST_COLUMN_WIDTHS,
                                                 OPTION_REMOTEFILELIST_COLUMN_SHOWN,
                                                 OPTION_REMOTEFILELIST_COLUMN_ORDER);
    }

    // 11
    const bool toggledOff = CFilterManager::HasActiveFilters(true) && !CFilterManager::HasActiveFilters();
    COptions::Get()->SetIntOption(OPTION_FILTERTOGGLESTATE, toggledOff ? 1 : 0);

    // 12
    m_forcedCloseTimer->Stop();
    Destroy();
}

void CMainFrame::ArmCloseTimer(wxEventType type)
{
    m_closeEvent = type;
    // A one-shot 1 ms timer delivers the repeated close from the event loop after this pass
    // returns, so the windows just ended can finish first.
    m_closeEventTimer->StartOnce(1);
}

bool CMainFrame::CloseOtherWindows(wxCloseEvent& event)
{
    // Removing the tray icon is a step of its own, followed by another pass.
    if (m_pTrayIcon) {
        m_pTrayIcon.reset();
        ArmCloseTimer(event.GetEventType());
        return false;
    }

    const wxWindowList& windows = wxTopLevelWindows;
    // Walks from the newest top-level window back to the frame, acting on one window per call.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        wxWindow* window = *it;
        if (window == this) {
            break;
        }
        if (windows.size() == g_lastWindowCount && window == g_lastWindow) {
            break;
        }
        if (auto* dialog = wxDynamicCast(window, wxDialog)) {
            if (dialog->IsModal()) {
                dialog->EndModal(wxID_CANCEL);
            }
            else {
                dialog->Destroy();
            }
        }
        else if (m_pQueuePane && m_pQueuePane->IsDescendant(window)) {
            continue;
        }
        else {
            window->Destroy();
        }
        // Remembered so that a window still last at the same count on the next pass stops the
        // walk.
        g_lastWindowCount = windows.size();
        g_lastWindow = window;
        ArmCloseTimer(event.GetEventType());
        return false;
    }

    if (CancelNativeDialog()) {
        ArmCloseTimer(event.GetEventType());
        return false;
    }
    return true;
}

void CMainFrame::OnCloseTimer(wxTimerEvent&)
{
    // A type of 0 means no close was armed. The queued event cannot be vetoed, so this pass skips
    // the questions and the vetoes that allow it.
    if (m_closeEvent != 0) {
        auto* close = new wxCloseEvent(m_closeEvent, GetId());
        close->SetEventObject(this);
        close->SetCanVeto(false);
        QueueEvent(close);
    }
}

void CMainFrame::OnForcedCloseCheck(wxTimerEvent&)
{
    // Does nothing before the first pass, after a forced close has begun, or until
    // kForcedCloseMilliseconds have passed since hiding.
    if (m_hiddenAt < 0 || m_forcedClose || Now() - m_hiddenAt < kForcedCloseMilliseconds) {
        return;
    }
    // Whatever still runs ends with the process.
    m_forcedClose = true;
    auto* close = new wxCloseEvent(wxEVT_CLOSE_WINDOW, GetId());
    close->SetEventObject(this);
    close->SetCanVeto(false);
    QueueEvent(close);
}

void CMainFrame::OnIconize(wxIconizeEvent& event)
{
    if (!event.IsIconized()) {
        // GTK reports a minimised window that is hidden as no longer
        // minimised. That is the frame going to the tray, not the user
        // bringing it back: shown again here, the window manager would
        // minimise it again and the two would take turns for good. The
        // frame stays in the tray until its icon is clicked.
        if (InTray()) {
            return;
        }
        // A restore from outside while the icon is shown removes the icon before the frame
        // reappears.
        if (m_pTrayIcon) {
            m_pTrayIcon->RemoveIcon();
        }
        Show();
        // Requests held while the frame was hidden are processed again once it shows.
        if (m_pAsyncRequestQueue) {
            m_pAsyncRequestQueue->RequestProcessing();
        }
        return;
    }
    // Minimising to the tray is opt-in; otherwise the ordinary minimise stands.
    if (!COptions::Get()->GetIntOption(OPTION_MINIMIZE_TRAY)) {
        return;
    }
    // wxGTK installs an icon whether or not a tray is there to show it: a
    // desktop without one keeps the frame where it is.
    if (!wxTaskBarIcon::IsAvailable()) {
        return;
    }
    // The icon object is created once and kept; later minimises only install it again.
    if (!m_pTrayIcon) {
        m_pTrayIcon = std::make_unique<wxTaskBarIcon>();
        // Either button brings the window back. wxGTK reports no button
        // releases: a left click arrives as a double click (the press
        // nobody handles is passed on as one) and a right click as its
        // press.
        m_pTrayIcon->Bind(wxEVT_TASKBAR_LEFT_DCLICK, &CMainFrame::OnTrayClick, this);
        m_pTrayIcon->Bind(wxEVT_TASKBAR_RIGHT_DOWN, &CMainFrame::OnTrayClick, this);
    }
    if (!m_pTrayIcon->IsIconInstalled()) {
        const wxBitmap bitmap = wxArtProvider::GetBitmap(wxS("ART_KESTRELON"), wxS("wxART_OTHER_C"), wxSize(16, 16));
        wxIcon icon;
        if (bitmap.IsOk()) {
            icon.CopyFromBitmap(bitmap);
        }
        // When the bitmap is missing or the icon cannot be installed, the frame stays minimised
        // rather than hiding with no icon.
        if (!icon.IsOk() || !m_pTrayIcon->SetIcon(icon, GetTitle())) {
            return;
        }
    }
    Hide();
}

void CMainFrame::OnTrayClick(wxTaskBarIconEvent&)
{
    if (m_pTrayIcon) {
        m_pTrayIcon->RemoveIcon();
    }
    // Restored before it is shown: a frame the program minimised would
    // otherwise be shown minimised.
    Iconize(false);
    Show();
    if (m_pAsyncRequestQueue) {
        m_pAsyncRequestQueue->RequestProcessing();
    }
}

bool CMainFrame::InTray() const
{
    // True only while the icon is installed and the frame hidden, which is the state left by
    // OnIconize.
    return m_pTrayIcon && m_pTrayIcon->IsIconInstalled() && !IsShown();
}

bool CMainFrame::IsIconized() const
{
    return InTray() || wxFrame::IsIconized();
}

void CMainFrame::OnActivate(wxActivateEvent& event)
{
    // Skip keeps default activation handling. Becoming active makes the edit handler check for
    // modified files and the request queue resume.
    event.Skip();
    if (!event.GetActive()) {
        return;
    }
    if (CEditHandler* editHandler = CEditHandler::Get()) {
        editHandler->CheckForModifications(true);
    }
    if (m_pAsyncRequestQueue) {
        m_pAsyncRequestQueue->RequestProcessing();
    }
}

void CMainFrame::FitChildren()
{
    const wxSize client = GetClientSize();
    // A zero-height client area, such as before the first layout, leaves the sizes untouched.
    if (client.y <= 0) {
        return;
    }
    int barHeight = 0;
    // The bar keeps its own height across the full width; the top splitter takes the rest. For
    // example, a 900x700 client with a 30-pixel bar gives the splitter 900x670 at y 30.
    if (m_pQuickConnectBar) {
        barHeight = m_pQuickConnectBar->GetSize().y;
        m_pQuickConnectBar->SetSize(0, 0, client.x, barHeight);
    }
    if (m_pTopSplitter) {
        m_pTopSplitter->SetSize(0, barHeight, client.x, client.y - barHeight);
    }
}

void CMainFrame::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_F6) {
        event.Skip();
        return;
    }

    // The ring, in order, holds the quick-connect bar when present, then the current tab's local
    // and remote headers.
    std::vector<wxWindow*> ring;
    if (m_pQuickConnectBar) {
        ring.push_back(m_pQuickConnectBar);
    }
    if (CContextControl::_context_controls* controls =
            m_pContextControl ? m_pContextControl->GetCurrentControls() : nullptr) {
        ring.push_back(controls->localHeader);
        ring.push_back(controls->remoteHeader);
    }
    wxWindow* focus = FindFocus();
    size_t start = 0;
    bool startHadFocus = false;
    // On GTK the focus may sit in an inner part of a header's control: the
    // member that holds the focused window anywhere below it counts.
    for (size_t i = 0; i < ring.size() && !startHadFocus; ++i) {
        for (wxWindow* w = focus; w && !w->IsTopLevel(); w = w->GetParent()) {
            if (w == ring[i]) {
                start = i;
                startHadFocus = true;
                break;
            }
        }
    }
    // Shift+F6 moves backwards; with no member holding the focus, the search starts at index 0 and
    // includes it.
    MoveFocusInRing(ring, start, startHadFocus, !event.ShiftDown());
}

bool CMainFrame::MoveFocusInRing(const std::vector<wxWindow*>& ring, size_t start, bool startHadFocus, bool forward)
{
    // An empty ring finds no candidate and only rings the bell.
    const size_t count = ring.size();
    // The start itself is a candidate only when it did not hold the focus.
    for (size_t step = startHadFocus ? 1 : 0; step < count; ++step) {
        // With 3 members and member 1 focused, forward tries 2 then 0, and backward tries
        // (1+3-1)%3 = 0 then 2; hidden or disabled members are passed over.
        const size_t index = forward ? (start + step) % count : (start + count - step) % count;
        wxWindow* window = ring[index];
        if (window && window->IsShownOnScreen() && window->IsEnabled()) {
            window->SetFocus();
            return true;
        }
    }
    wxBell();
    return false;
}

void CMainFrame::WatchNavigationKeys(wxWindow* window)
{
    if (!window) {
        return;
    }
    // Bound on the watched window, so the key reaches OnNavigationKey, which switches tabs only
    // for Ctrl window changes.
    window->Bind(wxEVT_NAVIGATION_KEY, &CMainFrame::OnNavigationKey, this);
    // GTK takes Ctrl+Tab as its own focus move and raises no navigation
    // event for it: the key itself switches tabs.
    window->Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnWatchedCharHook, this);
}

void CMainFrame::OnNavigationKey(wxNavigationKeyEvent& event)
{
    // Only a window change with Ctrl held switches tabs; any other navigation continues as usual.
    if (!wxGetKeyState(WXK_CONTROL) || !event.IsWindowChange()) {
        event.Skip();
        return;
    }
    if (m_pContextControl) {
        m_pContextControl->AdvanceTab(event.GetDirection());
    }
}

void CMainFrame::OnWatchedCharHook(wxKeyEvent& event)
{
    // Ctrl+Tab moves forward and Ctrl+Shift+Tab backward; with Alt held, or any other key, the key
    // goes on.
    if (event.GetKeyCode() != WXK_TAB || !event.ControlDown() || event.AltDown()) {
        event.Skip();
        return;
    }
    if (m_pContextControl) {
        m_pContextControl->AdvanceTab(!event.ShiftDown());
    }
}

void CMainFrame::OnLedTooltip(wxCommandEvent&)
{
    int64_t download = 0;
    int64_t upload = 0;
    // The speeds stay 0 when there is no queue view.
    if (m_pQueueView) {
        m_pQueueView->SumTransferSpeeds(download, upload);
    }
    COptions* options = COptions::Get();
    int format = options->GetIntOption(OPTION_SIZE_FORMAT);
    // A stored size format of 0 is not passed on; format 1 is used instead.
    if (format == 0) {
        format = 1;
    }
    const bool thousands = options->GetIntOption(OPTION_SIZE_USETHOUSANDSEP) != 0;
    const int places = options->GetIntOption(OPTION_SIZE_DECIMALPLACES);
    const auto formatted = [&](int64_t speed) {
        return FormatSizeExplicit(speed, true, static_cast<CSizeFormatBase::_format>(format), thousands, places);
    };
    const wxString tooltip =
        wxString::Format(_("Download speed: %s/s\nUpload speed: %s/s"), formatted(download), formatted(upload));
    // Both lamps get the same text, showing download and upload together.
    for (CLed* led : m_pActivityLed) {
        if (led) {
            led->SetToolTip(tooltip);
        }
    }
}
