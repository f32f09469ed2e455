#pragma once

// The generic proxy page: an HTTP, SOCKS 5 or SOCKS 4 proxy for every
// connection.

#include "interface/settings/options_page.h"

class COptionsPageProxy final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_CONNECTION_PROXY"); }
    bool LoadPage() override;
    bool SavePage() override;
    bool Validate() override;

private:
    void SetCtrlState();
    void OnProxyTypeChanged(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
