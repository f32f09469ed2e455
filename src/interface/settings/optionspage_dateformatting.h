#pragma once

// The date and time format page: the system's format, ISO 8601, or a
// strftime format of the user's own, for dates and for times.

#include "interface/settings/options_page.h"

class COptionsPageDateFormatting final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_DATEFORMATTING"); }
    bool LoadPage() override;
    bool SavePage() override;
    bool Validate() override;

private:
    void SetCtrlState();
    void OnRadioChanged(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
