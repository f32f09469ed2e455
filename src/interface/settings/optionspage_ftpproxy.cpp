/*
 * Edits the FTP proxy settings. The proxy type is a radio group of five buttons, stored as 0 to 4
 * in button order, where 4 means custom. The login sequence field shows the preset for the chosen
 * type and is stored only when the type is custom. Typing in the field switches the type to
 * custom, and changing the type refills or clears the field through SetCtrlState.
 */
#include "interface/settings/optionspage_ftpproxy.h"

#include "engine/option_index.h"
#include "interface/app/options.h"
#include "interface/settings/options_page_checks.h"

#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

wxBEGIN_EVENT_TABLE(COptionsPageFtpProxy, COptionsPage)
    EVT_RADIOBUTTON(XRCID("ID_PROXYTYPE_NONE"), COptionsPageFtpProxy::OnProxyTypeChanged)
    EVT_RADIOBUTTON(XRCID("ID_PROXYTYPE_USER"), COptionsPageFtpProxy::OnProxyTypeChanged)
    EVT_RADIOBUTTON(XRCID("ID_PROXYTYPE_SITE"), COptionsPageFtpProxy::OnProxyTypeChanged)
    EVT_RADIOBUTTON(XRCID("ID_PROXYTYPE_OPEN"), COptionsPageFtpProxy::OnProxyTypeChanged)
    EVT_RADIOBUTTON(XRCID("ID_PROXYTYPE_CUSTOM"), COptionsPageFtpProxy::OnProxyTypeChanged)
    EVT_TEXT(XRCID("ID_LOGINSEQUENCE"), COptionsPageFtpProxy::OnLoginSequenceChanged)
wxEND_EVENT_TABLE()

namespace {

// Saved whatever the type.
const std::initializer_list<COptionsPage::Binding> bindings = {
    {"ID_PROXY_HOST", COptionsPage::Mapping::text, OPTION_FTP_PROXY_HOST},
    {"ID_PROXY_USER", COptionsPage::Mapping::text, OPTION_FTP_PROXY_USER},
    {"ID_PROXY_PASS", COptionsPage::Mapping::text, OPTION_FTP_PROXY_PASS},
};

}  // namespace

bool COptionsPageFtpProxy::LoadPage()
{
    bool failure = false;
    const int type = m_pOptions->GetIntOption(OPTION_FTP_PROXY_TYPE);
    SetRadioGroup({"ID_PROXYTYPE_NONE", "ID_PROXYTYPE_USER", "ID_PROXYTYPE_SITE", "ID_PROXYTYPE_OPEN",
                   "ID_PROXYTYPE_CUSTOM"},
                  type, 0, failure);
    LoadBindings(bindings, failure);
    // Only a custom sequence is loaded; for the other types SetCtrlState below fills the field
    // with that type's preset.
    if (type == 4) {
        SetTextFromOption(XRCID("ID_LOGINSEQUENCE"), OPTION_FTP_PROXY_CUSTOMLOGINSEQUENCE, failure);
    }
    if (!failure) {
        SetCtrlState();
    }
    return !failure;
}

bool COptionsPageFtpProxy::SavePage()
{
    m_pOptions->SetIntOption(OPTION_FTP_PROXY_TYPE, GetRadioGroup({{"ID_PROXYTYPE_USER", 1},
                                                                   {"ID_PROXYTYPE_SITE", 2},
                                                                   {"ID_PROXYTYPE_OPEN", 3},
                                                                   {"ID_PROXYTYPE_CUSTOM", 4}},
                                                                  0));
    SaveBindings(bindings);
    // Preset sequences are never stored, so a stored custom sequence stays in the options while
    // another type is selected.
    if (GetRCheck(XRCID("ID_PROXYTYPE_CUSTOM"))) {
        SetOptionFromText(XRCID("ID_LOGINSEQUENCE"), OPTION_FTP_PROXY_CUSTOMLOGINSEQUENCE);
    }
    return true;
}

bool COptionsPageFtpProxy::Validate()
{
    // Every type except none needs a host, but the user name and password may stay empty.
    if (!GetRCheck(XRCID("ID_PROXYTYPE_NONE")) && GetText(XRCID("ID_PROXY_HOST")).empty()) {
        return DisplayError(wxS("ID_PROXY_HOST"), _("You need to enter a proxy host."));
    }
    if (GetRCheck(XRCID("ID_PROXYTYPE_CUSTOM")) && GetText(XRCID("ID_LOGINSEQUENCE")).empty()) {
        return DisplayError(wxS("ID_LOGINSEQUENCE"), _("The custom login sequence cannot be empty."));
    }
    return true;
}

void COptionsPageFtpProxy::SetCtrlState()
{
    auto* sequence = Find<wxTextCtrl>(XRCID("ID_LOGINSEQUENCE"));
    if (!sequence) {
        return;
    }
    bool failure = false;
    const bool none = GetRCheck(XRCID("ID_PROXYTYPE_NONE"));
    if (none) {
        // ChangeValue, unlike SetValue, raises no text event, so clearing the field does not call
        // OnLoginSequenceChanged and select custom.
        sequence->ChangeValue(wxString());
        sequence->Enable(false);
        sequence->SetEditable(false);
        sequence->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    }
    else {
        sequence->Enable(true);
        sequence->SetEditable(true);
        sequence->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
        if (!GetRCheck(XRCID("ID_PROXYTYPE_CUSTOM"))) {
            // Only user, site and open are left at this point, so the default 3 stands for open;
            // choosing "Site" gives 2 and FtpProxyLoginPreset(2).
            const int type = GetRadioGroup({{"ID_PROXYTYPE_USER", 1}, {"ID_PROXYTYPE_SITE", 2}}, 3);
            SetText(XRCID("ID_LOGINSEQUENCE"), FtpProxyLoginPreset(type), failure);
        }
    }
    // With no proxy these fields are disabled but keep their text, which SavePage still stores
    // through the bindings.
    for (const char* name : {"ID_PROXY_HOST", "ID_PROXY_USER", "ID_PROXY_PASS"}) {
        FindWindow(XRCID(name))->Enable(!none);
    }
}

void COptionsPageFtpProxy::OnProxyTypeChanged(wxCommandEvent&)
{
    SetCtrlState();
}

void COptionsPageFtpProxy::OnLoginSequenceChanged(wxCommandEvent&)
{
    // SetValue() of a radio button raises no event, so the typed text stays.
    bool failure = false;
    SetRCheck(XRCID("ID_PROXYTYPE_CUSTOM"), true, failure);
}
