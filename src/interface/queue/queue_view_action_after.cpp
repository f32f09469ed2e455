// What happens once the queue has been processed: closing the window,
// disconnecting, a command, a message, a sound, or restarting, switching off
// or suspending the computer after a warning of 15 seconds that the user can
// cancel or cut short.

#include "interface/queue/queue_view.h"

#include "interface/app/kestrelon_app.h"
#include "interface/app/message_box.h"
#include "interface/app/window_attention.h"
#include "interface/app/wrap_engine.h"
#include "interface/edit/open_command.h"
#include "interface/queue/power_management.h"
#include "interface/queue/sound_player.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/recursive_operation.h"
#include "interface/tab/state.h"
#include "platform/detached_start.h"

#include <wx/button.h>
#include <wx/progdlg.h>
#include <wx/toplevel.h>

#include <string>
#include <vector>

namespace {

// Runs the chosen end-of-queue action from m_actionAfter, which is cleared before it runs. For the
// power actions, RunActionAfter(false) only opens a warning: a progress dialog with a timer firing
// every 100 ms that calls OnActionAfterTick(). Each tick moves the bar. A timeout or the skip
// button calls RunActionAfter(true), which then runs the action. Cancel clears the chosen action
// instead. EndActionAfterWarning() ends the warning in every case, destroying the dialog and its
// timer.
bool g_manualActionAfterTimer = false;

// The warning counts up to this many ticks of 100 ms.
constexpr int kWarningTicks = 150;

const std::vector<CState*>& Tabs()
{
    // With no context manager this empty list is returned, so every loop over the tabs does
    // nothing.
    static const std::vector<CState*> none;
    CContextManager* contexts = CContextManager::Get();
    return contexts ? contexts->GetAllStates() : none;
}

// A tab walks a remote tree for a download: more files will be queued.
bool RecursiveDownloadRunning()
{
    for (const CState* tab : Tabs()) {
        const CRecursiveOperation* operation = tab->GetRecursiveOperation();
        if (!operation) {
            continue;
        }
        const RecursiveOperationMode mode = operation->GetOperationMode();
        if (mode == recursive_download || mode == recursive_download_flat) {
            return true;
        }
    }
    return false;
}

// The progress dialog's buttons are Cancel and the skip button.
wxButton* SkipButton(wxWindow& dialog)
{
    // Returns the first button child whose id is not Cancel, or null. With null, the skip button
    // keeps its stock label.
    for (wxWindow* child : dialog.GetChildren()) {
        auto* button = dynamic_cast<wxButton*>(child);
        if (button && button->GetId() != wxID_CANCEL) {
            return button;
        }
    }
    return nullptr;
}

// Outside the client's own application object, the file is looked up through the data directory
// and its "resources" segment. When no directory is found, the result is an empty name.
wxString FinishedSoundFile()
{
    CLocalPath dir;
    if (auto* app = dynamic_cast<CKestrelonApp*>(wxApp::GetInstance())) {
        dir = app->GetResourceDir();
    }
    else {
        dir = CKestrelonApp::GetDataDir(wxS("resources/finished.wav"));
        if (!dir.empty()) {
            dir.AddSegment(wxS("resources"));
        }
    }
    return dir.empty() ? wxString() : dir.GetPath() + wxS("finished.wav");
}

void RunCommand(const wxString& command, wxWindow* parent)
{
    std::vector<wxString> tokens;
    std::vector<std::string> argv;
    // A command that cannot be split leaves argv empty. That case, an empty program name, and a
    // failed detached start each end in the same error box.
    if (SplitCommand(command, tokens)) {
        for (const wxString& token : tokens) {
            argv.push_back(token.utf8_string());
        }
    }
    if (argv.empty() || argv.front().empty() || !ks::platform::StartDetached(argv)) {
        wxMessageBoxEx(wxString::Format(_("The command \"%s\" could not be started."), command),
                       _("Queue completion"), wxOK | wxICON_ERROR, parent);
    }
}

}  // namespace

void CQueueView::SetManualActionAfterTimerForTesting(bool manual)
{
    g_manualActionAfterTimer = manual;
}

void CQueueView::RunActionAfter(bool warned)
{
    // The chosen action stays set, so it can run at a later end of the queue once the walk has
    // queued its files.
    if (RecursiveDownloadRunning()) {
        return;
    }
    // The queue ends while a transfer's end defers the lines: the line of
    // that transfer is still shown, and no box or warning may open over it.
    HideUnusedStatusLines();

    // The action is copied because m_actionAfter is reset before the switch runs it.
    const int action = m_actionAfter;
    // Returns with the action still chosen. The warning's timeout or skip comes back here with
    // warned set.
    if ((action == ActionAfter_Reboot || action == ActionAfter_Shutdown || action == ActionAfter_Sleep) && !warned) {
        // The action stays chosen while the user is warned.
        ActionAfterWarnUser(action);
        return;
    }
    // Every action runs once.
    m_actionAfter = ActionAfter_None;

    switch (action) {
    case ActionAfter_Close:
        if (m_pMainFrame) {
            m_pMainFrame->Close();
        }
        break;
    case ActionAfter_Disconnect:
        for (CState* tab : Tabs()) {
            // Only tabs that are connected and idle are disconnected. A tab still busy keeps its
            // connection.
            if (tab->IsRemoteConnected() && tab->IsRemoteIdle()) {
                tab->Disconnect();
            }
        }
        break;
    case ActionAfter_RunCommand:
        RunCommand(m_actionAfterCommand, m_pMainFrame);
        break;
    case ActionAfter_ShowMessage:
        if (m_pMainFrame) {
            RequestWindowAttention(m_pMainFrame);
        }
        wxMessageBoxEx(_("No more files in the queue!"), _("Queue completion"), wxOK | wxICON_INFORMATION,
                       m_pMainFrame);
        break;
    case ActionAfter_PlaySound:
        PlaySoundFile(FinishedSoundFile());
        break;
    case ActionAfter_Reboot:
    case ActionAfter_Shutdown:
    case ActionAfter_Sleep:
        RunPowerAction(action);
        break;
    default:
        break;
    }
}

void CQueueView::RunPowerAction(int action)
{
    // Reboot maps to reboot and Shutdown to power off; any other value maps to suspend.
    const ks::platform::PowerAction power = action == ActionAfter_Reboot     ? ks::platform::PowerAction::reboot
                                            : action == ActionAfter_Shutdown ? ks::platform::PowerAction::power_off
                                                                             : ks::platform::PowerAction::suspend;
    std::string error;
    if (CPowerManagement::RunPowerAction(power, error)) {
        return;
    }
    const wxString text = action == ActionAfter_Reboot     ? _("The system could not be restarted.")
                          : action == ActionAfter_Shutdown ? _("The system could not be shut down.")
                                                           : _("The system could not be suspended.");
    // The platform's error text follows the message on its own line.
    wxMessageBoxEx(text + wxS("\n") + wxString::FromUTF8(error), _("Queue completion"), wxOK | wxICON_ERROR,
                   m_pMainFrame);
}

void CQueueView::ActionAfterWarnUser(int action)
{
    // If a warning is already shown, a second end of the queue opens no other dialog.
    if (m_actionAfterDialog) {
        return;
    }

    wxString message;
    wxString label;
    if (action == ActionAfter_Shutdown) {
        message = _("The system will soon shut down unless you click Cancel.");
        label = _("Shutdown now");
    }
    else if (action == ActionAfter_Reboot) {
        message = _("The system will soon reboot unless you click Cancel.");
        label = _("Reboot now");
    }
    else {
        message = _("Your computer will suspend unless you click Cancel.");
        label = _("Suspend now");
    }

    // The bar's range is kWarningTicks. Abort adds Cancel, and skip adds the button that is
    // relabelled below.
    m_actionAfterDialog = new wxProgressDialog(_("Queue has been fully processed"), message, kWarningTicks,
                                               m_pMainFrame,
                                               wxPD_CAN_ABORT | wxPD_CAN_SKIP | wxPD_APP_MODAL | wxPD_AUTO_HIDE);
    if (wxButton* skip = SkipButton(*m_actionAfterDialog)) {
        skip->SetLabel(label);
    }
    CWrapEngine wrap;
    // The long message is wrapped to a width-to-height ratio of 2, then the sizer refits the
    // dialog to the wrapped text.
    wrap.WrapWindowToRatio(m_actionAfterDialog, 2);
    if (wxSizer* sizer = m_actionAfterDialog->GetSizer()) {
        sizer->Fit(m_actionAfterDialog);
    }
    m_actionAfterDialog->CentreOnParent();
    m_actionAfterDialog->Show();
    if (m_pMainFrame) {
        RequestWindowAttention(m_pMainFrame);
    }

    m_actionAfterTicks = 0;
    // The id is kept across warnings, so the handler is bound once and each new timer reuses it.
    if (m_actionAfterTimerId == -1) {
        m_actionAfterTimerId = wxWindow::NewControlId();
        Bind(wxEVT_TIMER, &CQueueView::OnActionAfterTimer, this, m_actionAfterTimerId);
    }
    m_actionAfterTimer = std::make_unique<wxTimer>(this, m_actionAfterTimerId);
    // In manual mode the timer exists only so that ticks can be driven by hand.
    if (!g_manualActionAfterTimer) {
        m_actionAfterTimer->Start(100);
    }
}

void CQueueView::OnActionAfterTimer(wxTimerEvent&)
{
    OnActionAfterTick();
}

void CQueueView::OnActionAfterTick()
{
    if (!m_actionAfterDialog) {
        // A tick arriving after the warning ended drops the timer and does nothing else.
        m_actionAfterTimer.reset();
        return;
    }

    // Update() runs with ticks 0 through 150, so the 152nd tick lands here with 151 and runs the
    // action. At 100 ms per tick that is about 15 seconds.
    if (m_actionAfterTicks > kWarningTicks) {
        EndActionAfterWarning();
        RunActionAfter(true);
        return;
    }

    bool skipped = false;
    // Update() runs pending events, among them the user's click.
    const bool going = m_actionAfterDialog->Update(m_actionAfterTicks, wxString(), &skipped);
    ++m_actionAfterTicks;
    // The events run inside Update() may already have ended the warning, and then nothing more is
    // done.
    if (!m_actionAfterDialog) {
        return;
    }
    if (!going) {
        // Cancel forgets the choice, so the action does not run at a later end of the queue
        // either.
        m_actionAfter = ActionAfter_None;
        EndActionAfterWarning();
    }
    else if (skipped) {
        // The skip button cuts the wait short and runs the action at once.
        EndActionAfterWarning();
        RunActionAfter(true);
    }
}

void CQueueView::EndActionAfterWarning()
{
    if (m_actionAfterDialog) {
        // The pointer is cleared so that the checks at the tick and at the start of a warning see
        // that no warning is shown.
        m_actionAfterDialog->Destroy();
        m_actionAfterDialog = nullptr;
    }
    m_actionAfterTimer.reset();
}
