/*
 * Builds the language list when the page is first shown and applies the chosen language on save.
 * OnDisplayedFirstTime fills m_locales with English and with each locale directory that holds a
 * catalogue wxWidgets recognises. It sorts them by name and lists them after the default entry.
 * SavePage maps the selected row back through m_locales, switches the locale, and stores the code
 * only if the switch succeeds.
 */
#include "interface/settings/optionspage_language.h"

#include "interface/app/language_support.h"
#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

namespace {

bool HasCatalogue(const wxString& dir, const wxString& name)
{
    // A catalogue counts in either of two layouts: directly in the locale's directory or in its
    // LC_MESSAGES subdirectory.
    return wxFileName::FileExists(dir + name + wxS("/kestrelon.mo")) ||
           wxFileName::FileExists(dir + name + wxS("/LC_MESSAGES/kestrelon.mo"));
}

void LayoutAround(wxWindow* control)
{
    if (wxSizer* sizer = control->GetContainingSizer()) {
        sizer->Layout();
    }
}

}  // namespace

bool COptionsPageLanguage::OnDisplayedFirstTime()
{
    auto* list = Find<wxListBox>(XRCID("ID_LANGUAGES"));
    if (!list) {
        return false;
    }
    const wxString current = m_pOptions->GetStringOption(OPTION_LANGUAGE);
    list->Clear();
    list->Append(_("Default system language"));
    if (current.empty()) {
        list->SetSelection(0);
    }

    m_locales = {{wxS("English"), wxS("en_US")}};
    const CLocalPath localesDir = GetLocalesDirectory();
    const wxString dirPath = localesDir.GetPath();
    wxDir dir;
    // Without a usable locales directory the list keeps only the default entry, because the
    // locales are appended further down.
    if (localesDir.empty() || !wxDir::Exists(dirPath) || !dir.Open(dirPath)) {
        LayoutAround(list);
        return true;
    }
    wxString name;
    for (bool found = dir.GetFirst(&name); found; found = dir.GetNext(&name)) {
        if (!HasCatalogue(dirPath, name)) {
            continue;
        }
        if (const wxLanguageInfo* info = wxLocale::FindLanguageInfo(name)) {
            m_locales.push_back({info->Description.empty() ? name : info->Description, name});
        }
    }
    // The stable sort compares names case-sensitively and keeps equal names in the order they were
    // found; English is sorted with the rest and need not stay first.
    std::stable_sort(m_locales.begin(), m_locales.end(),
                     [](const Locale& a, const Locale& b) { return a.name.compare(b.name) < 0; });

    for (const Locale& locale : m_locales) {
        const int index = list->Append(locale.name + wxS(" (") + locale.code + wxS(")"));
        if (locale.code == current) {
            list->SetSelection(index);
        }
    }
    LayoutAround(list);
    return true;
}

bool COptionsPageLanguage::SavePage()
{
    // A page that was never shown has no list entries or locales, so the stored language is kept
    // as it is.
    if (!HasBeenDisplayed()) {
        return true;
    }
    auto* list = Find<wxListBox>(XRCID("ID_LANGUAGES"));
    const int selection = list ? list->GetSelection() : wxNOT_FOUND;
    // Nothing is selected when the stored code matches no entry, and the option then stays
    // unchanged; the upper bound guards m_locales[selection - 1].
    if (selection == wxNOT_FOUND || selection > static_cast<int>(m_locales.size())) {
        return true;
    }
    if (selection == 0) {
        SetClientLocale(wxLANGUAGE_DEFAULT);
        m_pOptions->SetStringOption(OPTION_LANGUAGE, wxString());
        return true;
    }
    const wxString code = m_locales[selection - 1].code;
    const wxLanguageInfo* info = wxLocale::FindLanguageInfo(code);
    if (info && SetClientLocale(info->Language)) {
        m_pOptions->SetStringOption(OPTION_LANGUAGE, code);
    }
    else {
        wxMessageBoxEx(wxString::Format(_("Failed to set language to %s, using default system language"),
                                        list->GetString(selection)),
                       _("Failed to change language"), wxICON_EXCLAMATION, this);
    }
    return true;
}
