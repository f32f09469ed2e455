#pragma once

// The file-editing page: the default editor (none, the system's text
// editor, or a command of the user's), whether it is always used, and
// whether locally edited files are watched.

#include "interface/settings/options_page.h"

class COptionsPageEdit final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_EDIT"); }
    bool LoadPage() override;
    bool SavePage() override;
    bool Validate() override;

private:
    void SetCtrlState();
    void OnBrowseEditor(wxCommandEvent& event);
    void OnRadio(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
