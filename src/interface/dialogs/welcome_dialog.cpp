/*
 * Fills the "ID_WELCOME" layout with this build's version and web links, then shows it modally.
 * Run reads the previously greeted version from OPTION_GREETINGVERSION before loading the layout.
 * That value goes into the news link as "oldversion" and decides whether the news section appears
 * at all. Each documentation and support link gets a welcome-page address built from its category
 * and the version.
 */
#include "interface/dialogs/welcome_dialog.h"

#include "engine/http/http_uri.h"
#include "interface/app/buildinfo.h"
#include "interface/app/options.h"
#include "interface/app/xrc_helper.h"
#include "interface/dialogs/web_addresses.h"

#include <wx/hyperlink.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

CWelcomeDialog::CWelcomeDialog(const wxString& version)
    : m_version(version.empty() ? CBuildInfo::GetVersion() : version)
{
}

bool CWelcomeDialog::Run(wxWindow* parent, bool, bool)
{
    const wxString oldVersion = COptions::Get()->GetStringOption(OPTION_GREETINGVERSION);

    if (!Load(parent, wxS("ID_WELCOME"))) {
        return false;
    }

    xrc_call<wxStaticText>(*this, "ID_KSVERSION", &wxStaticText::SetLabelText, "Kestrelon " + m_version);

    const wxString news = GetWelcomePageAddress("news", m_version) + "&oldversion=" +
                          wxString::FromUTF8(PercentEncodeQueryValue(oldVersion));
    xrc_call<wxHyperlinkCtrl>(*this, "ID_LINK_NEWS", &wxHyperlinkCtrl::SetURL, news);
    // An empty old version, as on a first run, hides the news heading and link; otherwise the link
    // label names the new version.
    if (!oldVersion.empty()) {
        const wxString label = wxString::Format(_("New features and improvements in %s"), m_version);
        xrc_call<wxHyperlinkCtrl>(*this, "ID_LINK_NEWS", &wxHyperlinkCtrl::SetLabel,
                                  wxControl::EscapeMnemonics(label));
    }
    else {
        xrc_call<wxWindow>(*this, "ID_HEADING_NEWS", &wxWindow::Hide);
        xrc_call<wxWindow>(*this, "ID_LINK_NEWS", &wxWindow::Hide);
    }

    // Each row pairs a hyperlink's layout id with the category sent to the welcome page.
    static const char* const links[][2] = {
        {"ID_DOCUMENTATION_BASIC", "documentation_basic"}, {"ID_DOCUMENTATION_NETWORK", "documentation_network"},
        {"ID_DOCUMENTATION_MORE", "documentation_more"},   {"ID_SUPPORT_FORUM", "support_forum"},
        {"ID_SUPPORT_MORE", "support_more"},
    };
    for (const auto& link : links) {
        xrc_call<wxHyperlinkCtrl>(*this, link[0], &wxHyperlinkCtrl::SetURL, GetWelcomePageAddress(link[1], m_version));
    }

    Layout();
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    ShowModal();
    return true;
}
