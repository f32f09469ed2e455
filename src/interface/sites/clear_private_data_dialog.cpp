/*
 * Shows a dialog of checkboxes and, after OK, clears what was chosen: the quick-connect history,
 * the reconnect information, the Site Manager file and the transfer queue. Run loads and shows the
 * dialog, then RunChoices asks for any confirmations and clears each chosen kind in a fixed order.
 * To clear the reconnect information, every connected or busy tab is first disconnected. When a
 * tab's queue refuses the cancel, a one-shot timer keeps running, and OnTimer retries every
 * kRetryMilliseconds until all tabs are idle, then clears again. The timer's state and m_running
 * decide whether Delete or OnTimer destroys the dialog.
 */
#include "interface/sites/clear_private_data_dialog.h"

#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/app/ipc_mutex.h"
#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/frame/main_frame.h"
#include "interface/queue/queue_view.h"
#include "interface/sites/quickconnect_bar.h"
#include "interface/sites/recent_servers_file.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/recursive_operation.h"
#include "interface/tab/state.h"

#include <wx/checkbox.h>
#include <wx/filefn.h>
#include <wx/xrc/xmlres.h>

namespace {

// A tab needs disconnecting when it is connected or still has remote work, so a tab that is busy
// but not yet connected counts as well.
bool ConnectedOrBusy(const CState& state)
{
    return state.IsRemoteConnected() || !state.IsRemoteIdle();
}

// Stops what the tab does and disconnects it; false when its command queue
// refused the cancel (its engine is lent to the queue, or the running
// command ends later).
bool DisconnectTab(CState& state)
{
    if (CRecursiveOperation* operation = state.GetRecursiveOperation()) {
        operation->StopRecursiveOperation();
    }
    CCommandQueue* commands = state.GetCommandQueue();
    if (commands && !commands->Cancel()) {
        return false;
    }
    state.Disconnect();
    return true;
}

}  // namespace

CClearPrivateDataDialog::CClearPrivateDataDialog(CMainFrame* mainFrame)
    : m_pMainFrame(mainFrame)
{
    // The timer posts its events to this dialog, where the Bind routes them to OnTimer; the timer
    // is only ever started as one-shot.
    m_timer.SetOwner(this);
    Bind(wxEVT_TIMER, &CClearPrivateDataDialog::OnTimer, this);
}

bool CClearPrivateDataDialog::IsChecked(const char* name) const
{
    // A missing control, or one of another type, reads as unchecked.
    auto* box = dynamic_cast<wxCheckBox*>(FindWindow(XRCID(name)));
    return box && box->GetValue();
}

void CClearPrivateDataDialog::Run()
{
    if (!Load(m_pMainFrame, wxS("ID_CLEARPRIVATEDATA"))) {
        wxBell();
        return;
    }
    if (ShowModal() != wxID_OK) {
        return;
    }
    // While this is set, a timer event handled during RunChoices' message boxes does not destroy
    // the dialog under the running code; the caller's Delete decides afterwards.
    m_running = true;
    RunChoices();
    m_running = false;
}

void CClearPrivateDataDialog::RunChoices()
{
    const bool sites = IsChecked("ID_CLEARSITEMANAGER");
    const bool queue = IsChecked("ID_CLEARQUEUE");
    // One confirmation covers both choices that delete files, worded after which of the two are
    // checked; declining returns before anything else is cleared.
    if (sites || queue) {
        wxString question;
        if (sites && queue) {
            question = _("Do you really want to delete all Site Manager entries and the transfer queue?");
        }
        else if (queue) {
            question = _("Do you really want to delete the transfer queue?");
        }
        else {
            question = _("Do you really want to delete all Site Manager entries?");
        }
        if (wxMessageBoxEx(question, _("Clear private data"), wxYES_NO | wxICON_QUESTION, m_pMainFrame) != wxYES) {
            return;
        }
    }

    // Without the quick-connect box the dialog is taken as incomplete, and nothing at all is
    // cleared.
    if (!FindWindow(XRCID("ID_CLEARQUICKCONNECT"))) {
        return;
    }
    if (IsChecked("ID_CLEARQUICKCONNECT")) {
        RecentServersFile::Clear();
        if (CQuickconnectBar* bar = m_pMainFrame->GetQuickconnectBar()) {
            bar->ClearFields();
        }
    }

    if (IsChecked("ID_CLEARRECONNECT")) {
        bool asked = false;
        for (CState* state : CContextManager::Get()->GetAllStates()) {
            if (!ConnectedOrBusy(*state)) {
                continue;
            }
            // Only the first connected or busy tab asks; Cancel returns before any tab is
            // disconnected and before sites and queue are cleared, though the quick-connect
            // history is already gone.
            if (!asked) {
                asked = true;
                if (wxMessageBoxEx(_("Reconnect information cannot be cleared while connected to a server.\nIf you "
                                     "continue, your connection will be disconnected."),
                                   _("Clear private data"), wxOK | wxCANCEL | wxICON_QUESTION,
                                   m_pMainFrame) != wxOK) {
                    return;
                }
            }
            // A refused cancel leaves the tab connected and starts the one-shot wait; another
            // refusing tab only restarts it.
            if (!DisconnectTab(*state)) {
                m_timer.StartOnce(kRetryMilliseconds);
            }
        }
        // Runs even while some tabs still wait; OnTimer clears once more after all of them have
        // disconnected.
        ClearReconnect();
    }

    if (sites) {
        // The global Site Manager mutex is only tried, never waited on: OK tries again, and Cancel
        // gives up, which also skips clearing the queue.
        CInterProcessMutex dialogLock(MUTEX_SITEMANAGERGLOBAL, false);
        while (!dialogLock.TryLock()) {
            if (wxMessageBoxEx(_("The Site Manager is opened in another instance of Kestrelon 3.\nPlease close it or "
                                 "the data cannot be deleted."),
                               _("Clear private data"), wxOK | wxCANCEL | wxICON_EXCLAMATION,
                               m_pMainFrame) != wxOK) {
                return;
            }
        }
        // The file lock is held while the sitemanager file and its backup are removed.
        CInterProcessMutex fileLock(MUTEX_SITEMANAGER);
        RemoveXmlFile(wxS("sitemanager"));
    }

    if (queue && m_pMainFrame->GetQueueView()) {
        ClearQueue(*m_pMainFrame->GetQueueView());
    }
}

void CClearPrivateDataDialog::ClearQueue(CQueueView& queue)
{
    // Processing stops before the items are removed; then the stored queue is forgotten and the
    // queue file is deleted under the queue mutex.
    queue.SetActive(false);
    queue.RemoveAllItems();
    queue.ForgetStoredQueue();
    CInterProcessMutex lock(MUTEX_QUEUE);
    RemoveXmlFile(wxS("queue"));
}

void CClearPrivateDataDialog::Delete()
{
    // While the timer runs, tabs are still being disconnected, and OnTimer destroys the dialog
    // itself later.
    if (!m_timer.IsRunning()) {
        Destroy();
    }
}

void CClearPrivateDataDialog::OnTimer(wxTimerEvent&)
{
    // Until every tab has let go of its server, look again: a tab whose
    // engine the queue holds refuses the cancel until the queue is done.
    for (CState* state : CContextManager::Get()->GetAllStates()) {
        if (!ConnectedOrBusy(*state)) {
            continue;
        }
        // The state is checked again after a cancel that was accepted; a tab still connected or
        // busy restarts the wait and ends this pass early.
        if (!DisconnectTab(*state) || ConnectedOrBusy(*state)) {
            m_timer.StartOnce(kRetryMilliseconds);
            return;
        }
    }
    m_timer.Stop();
    ClearReconnect();
    // While Run() is still on the stack its caller's Delete() ends the
    // dialog.
    if (!m_running) {
        Destroy();
    }
}

void CClearPrivateDataDialog::ClearReconnect()
{
    COptions* options = COptions::Get();
    // An empty server replaces the last server in the options and in every tab, and the stored
    // last path is emptied.
    options->SetLastServer(CServer());
    options->SetStringOption(OPTION_LASTSERVERPATH, wxString());
    for (CState* state : CContextManager::Get()->GetAllStates()) {
        state->SetLastServer(CServer(), CServerPath());
    }
}

void CClearPrivateDataDialog::RemoveXmlFile(const wxString& kind)
{
    const wxString file = GetSettingsFileName(kind);
    // Both the file and its "~" backup are removed; a missing one is skipped.
    for (const wxString& name : {file, file + wxS("~")}) {
        if (wxFileExists(name)) {
            wxRemoveFile(name);
        }
    }
}
