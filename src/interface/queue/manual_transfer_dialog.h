#pragma once

// Queues one download or upload typed by hand: local file, remote
// directory and file, direction, transfer type, whether to start at once,
// and the server (the current tab's, a site's, or one typed in). OK checks
// the fields in a fixed order and queues exactly one item.

#include "engine/server.h"
#include "interface/app/dialog_ex.h"

#include <memory>

class CQueueView;
class CState;

class CManualTransfer final : public wxDialogEx
{
public:
    explicit CManualTransfer(CQueueView* queueView);
    ~CManualTransfer() override;

    // Shows the dialog modally; returns when it closes.
    void Run(wxWindow* parent, CState* state);
    // Loads and fills the dialog without showing it; false when its layout
    // is missing.
    bool Prepare(wxWindow* parent, CState* state);

private:
    void OnLocalFileText(wxCommandEvent& event);
    void OnRemoteFileText(wxCommandEvent& event);
    void OnBrowseLocal(wxCommandEvent& event);
    void OnDirectionRadio(wxCommandEvent& event);
    void OnServerChoiceRadio(wxCommandEvent& event);
    void OnOkButton(wxCommandEvent& event);
    void OnSiteButton(wxCommandEvent& event);
    void OnSiteMenuItem(wxCommandEvent& event);
    void OnLogonTypeChoice(wxCommandEvent& event);

    void ShowServerFields();
    void EnableServerFields();
    void EnableCredentialFields(bool custom);
    void ShowAutoTypeHint();
    bool CheckCustomServer();
    bool TakeCustomServer();
    void UpdateLocalIsFile();

    bool m_localIsFile{};
    std::unique_ptr<CServer> m_pChosenServer;
    std::unique_ptr<CServer> m_pSiteServer;
    CState* m_pTabState{};
    CQueueView* m_pQueueView;
};
