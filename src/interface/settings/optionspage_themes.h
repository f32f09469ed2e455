#pragma once

// The themes page: the icon theme with its author and mail, and a preview
// of its icons, one tab per size the theme declares; the selected tab is the
// toolbar's icon size. Built when the page is first shown.

#include "interface/settings/options_page.h"

class COptionsPageThemes final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_THEMES"); }
    bool LoadPage() override { return true; }
    bool SavePage() override;
    bool OnDisplayedFirstTime() override;

private:
    bool DisplayTheme(const wxString& theme);
    void OnThemeChange(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
