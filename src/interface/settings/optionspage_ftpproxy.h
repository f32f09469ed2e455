#pragma once

// The FTP proxy page: the proxy's type, host and account, and the login
// sequence, which follows the type's preset unless the user writes a custom one.

#include "interface/settings/options_page.h"

class COptionsPageFtpProxy final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_CONNECTION_FTP_PROXY"); }
    bool LoadPage() override;
    bool SavePage() override;
    bool Validate() override;

private:
    void SetCtrlState();
    void OnProxyTypeChanged(wxCommandEvent& event);
    void OnLoginSequenceChanged(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
