#pragma once

// The connection page: reconnect attempts, their delay, the timeout, and the
// network configuration wizard.

#include "interface/settings/options_page.h"

class COptionsPageConnection final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_CONNECTION"); }
    bool LoadPage() override;
    bool SavePage() override;
    bool Validate() override;

private:
    void OnRunWizard(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
