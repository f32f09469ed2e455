#pragma once

// The active-mode page: the local port range and how the external address
// is found.

#include "interface/settings/options_page.h"

class COptionsPageConnectionActive final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_CONNECTION_ACTIVE"); }
    bool LoadPage() override;
    bool SavePage() override;
    bool Validate() override;

private:
    void SetCtrlState();
    void OnCtrlChanged(wxCommandEvent& event);
    int Mode() const;

    wxDECLARE_EVENT_TABLE();
};
