#pragma once

// The file size format page: bytes or one of three unit systems, the
// thousands separator and the decimal places, with six examples that follow
// every change.

#include "interface/settings/options_page.h"

class wxSpinEvent;

class COptionsPageSizeFormatting final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_SIZEFORMATTING"); }
    bool LoadPage() override;
    bool SavePage() override;

private:
    int Format() const;
    void UpdateExamples();
    void OnFormatChanged(wxCommandEvent& event);
    void OnCheckChanged(wxCommandEvent& event);
    void OnSpinChanged(wxSpinEvent& event);

    wxDECLARE_EVENT_TABLE();
};
