#pragma once

// The language page: the interface languages whose translation catalogue is
// installed, and the default system language. The list is built when the
// page is first shown; saving switches the running program's language.

#include "interface/settings/options_page.h"

#include <vector>

class COptionsPageLanguage final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_LANGUAGE"); }
    bool LoadPage() override { return true; }
    bool SavePage() override;
    bool OnDisplayedFirstTime() override;

private:
    struct Locale
    {
        wxString name;
        wxString code;
    };
    // Entry i + 1 of the list box stands for locale i; entry 0 is the
    // default system language.
    std::vector<Locale> m_locales;
};
