#pragma once

// Removes remembered data in one step, as the user chooses: the
// quick-connect history, the reconnect information, every Site Manager
// entry and the transfer queue. Clearing the reconnect information has to
// wait until connected tabs are disconnected; until then the dialog stays
// (hidden) and finishes from its timer, then destroys itself.

#include "interface/app/dialog_ex.h"

#include <wx/timer.h>

class CMainFrame;
class CQueueView;

class CClearPrivateDataDialog final : public wxDialogEx
{
public:
    explicit CClearPrivateDataDialog(CMainFrame* mainFrame);

    // Shows the dialog and clears what was chosen.
    void Run();
    // Destroys the dialog unless it still waits for tabs to disconnect; it
    // then destroys itself once they have.
    void Delete();

    // The queue's part: processing stopped, every item removed (those being
    // transferred once they end), this client's stored queue and the older
    // queue file with its backup deleted.
    static void ClearQueue(CQueueView& queue);

    bool IsWaitingForTabs() const { return m_timer.IsRunning(); }

    // How long the dialog waits before it looks at the tabs again.
    static constexpr int kRetryMilliseconds = 250;

private:
    // The clearing after OK, in the order of the dialog's boxes.
    void RunChoices();
    void OnTimer(wxTimerEvent& event);
    static void ClearReconnect();
    // Removes the settings file of that kind and its backup.
    static void RemoveXmlFile(const wxString& kind);
    bool IsChecked(const char* name) const;

    CMainFrame* m_pMainFrame;
    wxTimer m_timer;
    bool m_running{};
};
