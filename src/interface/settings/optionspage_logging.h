#pragma once

// The logging page: time stamps in the message log, and the optional log
// file with its size limit.

#include "interface/settings/options_page.h"

class COptionsPageLogging final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_LOGGING"); }
    bool LoadPage() override;
    bool SavePage() override;
    bool Validate() override;

private:
    void SetCtrlState();
    void OnBrowseLogFile(wxCommandEvent& event);
    void OnCheck(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
