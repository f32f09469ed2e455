/*
 * Edits the proxy used for connections. LoadPage sets the type's radio group and the four text
 * bindings from the options, and SavePage writes them back. Validate asks for a host and a port
 * only when the type is not none. SetCtrlState enables the fields that the chosen type uses, and
 * it runs again on every radio button change.
 */
#include "interface/settings/optionspage_proxy.h"

#include "engine/option_index.h"
#include "interface/app/options.h"
#include "interface/settings/options_page_checks.h"

#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/xrc/xmlres.h>

wxBEGIN_EVENT_TABLE(COptionsPageProxy, COptionsPage)
    EVT_RADIOBUTTON(XRCID("ID_PROXYTYPE_NONE"), COptionsPageProxy::OnProxyTypeChanged)
    EVT_RADIOBUTTON(XRCID("ID_PROXYTYPE_HTTP"), COptionsPageProxy::OnProxyTypeChanged)
    EVT_RADIOBUTTON(XRCID("ID_PROXYTYPE_SOCKS4"), COptionsPageProxy::OnProxyTypeChanged)
    EVT_RADIOBUTTON(XRCID("ID_PROXYTYPE_SOCKS5"), COptionsPageProxy::OnProxyTypeChanged)
wxEND_EVENT_TABLE()

namespace {

// Saved whatever the type.
const std::initializer_list<COptionsPage::Binding> bindings = {
    {"ID_PROXY_HOST", COptionsPage::Mapping::text, OPTION_PROXY_HOST},
    {"ID_PROXY_PORT", COptionsPage::Mapping::text, OPTION_PROXY_PORT},
    {"ID_PROXY_USER", COptionsPage::Mapping::text, OPTION_PROXY_USER},
    {"ID_PROXY_PASS", COptionsPage::Mapping::text, OPTION_PROXY_PASS},
};

}  // namespace

bool COptionsPageProxy::LoadPage()
{
    bool failure = false;
    // Each button's position in this list matches the value SavePage writes for it (none 0, HTTP
    // 1, SOCKS5 2, SOCKS4 3), so the two lists must be reordered together.
    SetRadioGroup({"ID_PROXYTYPE_NONE", "ID_PROXYTYPE_HTTP", "ID_PROXYTYPE_SOCKS5", "ID_PROXYTYPE_SOCKS4"},
                  m_pOptions->GetIntOption(OPTION_PROXY_TYPE), 0, failure);
    LoadBindings(bindings, failure);
    // SetCtrlState uses the FindWindow results without checking them, so it runs only after a load
    // that reported no failure.
    if (!failure) {
        SetCtrlState();
    }
    return !failure;
}

bool COptionsPageProxy::SavePage()
{
    m_pOptions->SetIntOption(
        OPTION_PROXY_TYPE,
        GetRadioGroup({{"ID_PROXYTYPE_HTTP", 1}, {"ID_PROXYTYPE_SOCKS5", 2}, {"ID_PROXYTYPE_SOCKS4", 3}}, 0));
    SaveBindings(bindings);
    return true;
}

bool COptionsPageProxy::Validate()
{
    // With no proxy, the host and port are not checked, but SavePage still stores them as typed.
    if (GetRCheck(XRCID("ID_PROXYTYPE_NONE"))) {
        return true;
    }
    wxString host = GetText(XRCID("ID_PROXY_HOST"));
    host.Trim(true).Trim(false);
    if (host.empty()) {
        return DisplayError(wxS("ID_PROXY_HOST"), _("You need to enter a proxy host."));
    }
    bool failure = false;
    // Writing the trimmed host back means SavePage stores it without the surrounding spaces. A
    // failure here is not reported.
    SetText(XRCID("ID_PROXY_HOST"), host, failure);

    // "0", "65536" or text that is not a number fail; "8080" passes.
    if (!IsUnsignedInRange(GetText(XRCID("ID_PROXY_PORT")), 1, 65535)) {
        return DisplayError(wxS("ID_PROXY_PORT"), _("You need to enter a proxy port in the range from 1 to 65535"));
    }
    return true;
}

void COptionsPageProxy::SetCtrlState()
{
    const bool none = GetRCheck(XRCID("ID_PROXYTYPE_NONE"));
    const bool socks4 = GetRCheck(XRCID("ID_PROXYTYPE_SOCKS4"));
    FindWindow(XRCID("ID_PROXY_HOST"))->Enable(!none);
    FindWindow(XRCID("ID_PROXY_PORT"))->Enable(!none);
    // The user and password fields are disabled for SOCKS 4, but the bindings still save what they
    // hold.
    FindWindow(XRCID("ID_PROXY_USER"))->Enable(!none && !socks4);
    FindWindow(XRCID("ID_PROXY_PASS"))->Enable(!none && !socks4);
}

void COptionsPageProxy::OnProxyTypeChanged(wxCommandEvent&)
{
    SetCtrlState();
}
