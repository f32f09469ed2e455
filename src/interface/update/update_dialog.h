#pragma once

// Shows the update check: a wait animation while the version information is
// fetched, the log when the check failed, the new version with its change
// log and the progress of its download, the button that shows the verified
// installer in the file manager, or that the program is up to date. It
// follows the updater as an observer while its modal loop runs.

#include "interface/app/dialog_ex.h"
#include "interface/update/update_handler.h"

#include <wx/timer.h>

#include <vector>

class CUpdater;
class wxHyperlinkEvent;
class wxPanel;

class CUpdateDialog final : public wxDialogEx, public CUpdateHandler
{
public:
    CUpdateDialog(wxWindow* parent, CUpdater& updater);
    ~CUpdateDialog() override;

    // wxID_CANCEL when the dialog cannot be shown.
    int ShowModal() override;

    void OnUpdateState(UpdateCheckState state, const t_build& build) override;

private:
    void LayoutPanels();
    void UpdateProgress();

    void OnInstall(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnShowDetails(wxHyperlinkEvent& event);
    void OnRetry(wxHyperlinkEvent& event);
    void OnDebugLog(wxCommandEvent& event);

    wxWindow* m_parent;
    CUpdater& m_updater;
    // Checking, failure, new version, latest.
    std::vector<wxPanel*> m_panels;
    wxTimer m_timer;
};
