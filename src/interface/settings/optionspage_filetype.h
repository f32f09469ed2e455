#pragma once

// The file-type page: the default transfer type and the extensions that the
// automatic type sends as ASCII.

#include "interface/settings/options_page.h"

class wxListEvent;

class COptionsPageFiletype final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_FILETYPE"); }
    bool LoadPage() override;
    bool SavePage() override;

private:
    void SetCtrlState();
    void OnAdd(wxCommandEvent& event);
    void OnRemove(wxCommandEvent& event);
    void OnTextChanged(wxCommandEvent& event);
    void OnSelectionChanged(wxListEvent& event);

    wxDECLARE_EVENT_TABLE();
};
