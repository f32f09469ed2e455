#pragma once

// The transfer page: simultaneous transfers, speed limits, pre-allocation
// and the replacement of characters that local file names cannot hold.

#include "interface/settings/options_page.h"

class COptionsPageTransfer final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_TRANSFER"); }
    bool LoadPage() override;
    bool SavePage() override;
    bool Validate() override;

private:
    void SetCtrlState();
    void OnToggleSpeedLimitEnable(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
