/*
 * Shows and checks the connection settings. The reconnect count, the delay and the timeout go
 * through the shared bindings table on load and save. Validate checks each typed value in turn and
 * reports the first bad one, and a button runs the network configuration wizard.
 */
#include "interface/settings/optionspage_connection.h"

#include "engine/option_index.h"
#include "interface/app/options.h"
#include "interface/settings/options_page_checks.h"
#include "interface/settings/settings_dialog.h"
#include "interface/update/netconf_wizard.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/xrc/xmlres.h>

// Only the wizard button has a handler; the bound text fields are read when the page is saved.
wxBEGIN_EVENT_TABLE(COptionsPageConnection, COptionsPage)
    EVT_BUTTON(XRCID("ID_RUNWIZARD"), COptionsPageConnection::OnRunWizard)
wxEND_EVENT_TABLE()

namespace {

const std::initializer_list<COptionsPage::Binding> bindings = {
    {"ID_RETRIES", COptionsPage::Mapping::text_number, OPTION_RECONNECTCOUNT},
    {"ID_RETRYDELAY", COptionsPage::Mapping::text_number, OPTION_RECONNECTDELAY},
    {"ID_TIMEOUT", COptionsPage::Mapping::text, OPTION_TIMEOUT},
};

}  // namespace

bool COptionsPageConnection::LoadPage()
{
    bool failure = false;
    LoadBindings(bindings, failure);
    return !failure;
}

bool COptionsPageConnection::SavePage()
{
    SaveBindings(bindings);
    return true;
}

bool COptionsPageConnection::Validate()
{
    // Leading signs are refused, so "-0" does not pass as 0.
    if (!IsUnsignedInRange(GetText(XRCID("ID_RETRIES")), 0, 99)) {
        return DisplayError(wxS("ID_RETRIES"), _("Number of retries has to be between 0 and 99."));
    }
    // 0 means no delay, although the message names 1.
    if (!IsUnsignedInRange(GetText(XRCID("ID_RETRYDELAY")), 0, 999)) {
        return DisplayError(wxS("ID_RETRYDELAY"),
                            _("Delay between failed connection attempts has to be between 1 and 999 seconds."));
    }
    const wxString timeout = GetText(XRCID("ID_TIMEOUT"));
    // Accepts exactly 0, or 5 to 9999, so 1 to 4 are refused.
    if (!IsIntegerInRange(timeout, 0, 0) && !IsIntegerInRange(timeout, 5, 9999)) {
        return DisplayError(wxS("ID_TIMEOUT"),
                            _("Please enter a timeout between 5 and 9999 seconds or 0 to disable timeouts."));
    }
    return true;
}

void COptionsPageConnection::OnRunWizard(wxCommandEvent&)
{
    CNetConfWizard wizard(GetParent(), m_pOptions, m_pOwner->GetEngineContext());
    // The page reloads only when both Load and Run return true; otherwise the controls are left as
    // they are.
    if (wizard.Load() && wizard.Run()) {
        ReloadSettings();
    }
}
