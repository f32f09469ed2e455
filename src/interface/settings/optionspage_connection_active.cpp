/*
 * Shows and checks the active-mode settings. LoadPage fills the bound controls and the
 * three-button mode group, SavePage writes them back, and Validate checks the port range and, in
 * mode 1, the typed address. Mode turns the radio group into 0, 1 or 2. SetCtrlState uses that
 * mode and the port checkbox to enable only the controls that apply, and every change of those
 * controls runs it again.
 */
#include "interface/settings/optionspage_connection_active.h"

#include "engine/net/ip_address.h"
#include "engine/option_index.h"
#include "interface/app/options.h"
#include "interface/settings/options_page_checks.h"

#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/xrc/xmlres.h>

// The checkbox and all three mode buttons go to the same handler, which recomputes every control's
// enabled state.
wxBEGIN_EVENT_TABLE(COptionsPageConnectionActive, COptionsPage)
    EVT_CHECKBOX(XRCID("ID_LIMITPORTS"), COptionsPageConnectionActive::OnCtrlChanged)
    EVT_RADIOBUTTON(XRCID("ID_ACTIVEMODE1"), COptionsPageConnectionActive::OnCtrlChanged)
    EVT_RADIOBUTTON(XRCID("ID_ACTIVEMODE2"), COptionsPageConnectionActive::OnCtrlChanged)
    EVT_RADIOBUTTON(XRCID("ID_ACTIVEMODE3"), COptionsPageConnectionActive::OnCtrlChanged)
wxEND_EVENT_TABLE()

namespace {

const std::initializer_list<COptionsPage::Binding> bindings = {
    {"ID_LIMITPORTS", COptionsPage::Mapping::check, OPTION_LIMITPORTS},
    {"ID_LOWESTPORT", COptionsPage::Mapping::text_number, OPTION_LIMITPORTS_LOW},
    {"ID_HIGHESTPORT", COptionsPage::Mapping::text_number, OPTION_LIMITPORTS_HIGH},
    {"ID_ACTIVEIP", COptionsPage::Mapping::text, OPTION_EXTERNALIP},
    {"ID_ACTIVERESOLVER", COptionsPage::Mapping::text, OPTION_EXTERNALIPRESOLVER},
    {"ID_NOEXTERNALONLOCAL", COptionsPage::Mapping::check, OPTION_NOEXTERNALONLOCAL},
};

}  // namespace

bool COptionsPageConnectionActive::LoadPage()
{
    bool failure = false;
    LoadBindings(bindings, failure);
    SetRadioGroup({"ID_ACTIVEMODE1", "ID_ACTIVEMODE2", "ID_ACTIVEMODE3"},
                  m_pOptions->GetIntOption(OPTION_EXTERNALIPMODE), -1, failure);
    // SetCtrlState dereferences each FindWindow result, so it runs only after loading has found
    // all the controls.
    if (!failure) {
        SetCtrlState();
    }
    return !failure;
}

int COptionsPageConnectionActive::Mode() const
{
    // Button 1 maps to 0 and button 2 to 1. Anything else, including no button checked, maps to 2.
    return GetRadioGroup({{"ID_ACTIVEMODE1", 0}, {"ID_ACTIVEMODE2", 1}}, 2);
}

bool COptionsPageConnectionActive::SavePage()
{
    const int mode = Mode();
    SetOptionFromCheck(XRCID("ID_LIMITPORTS"), OPTION_LIMITPORTS);
    SetIntOptionFromText(XRCID("ID_LOWESTPORT"), OPTION_LIMITPORTS_LOW);
    SetIntOptionFromText(XRCID("ID_HIGHESTPORT"), OPTION_LIMITPORTS_HIGH);
    m_pOptions->SetIntOption(OPTION_EXTERNALIPMODE, mode);
    // Only the text field of the chosen mode is stored; the other option keeps its earlier stored
    // value.
    if (mode == 1) {
        SetOptionFromText(XRCID("ID_ACTIVEIP"), OPTION_EXTERNALIP);
    }
    else if (mode == 2) {
        SetOptionFromText(XRCID("ID_ACTIVERESOLVER"), OPTION_EXTERNALIPRESOLVER);
    }
    SetOptionFromCheck(XRCID("ID_NOEXTERNALONLOCAL"), OPTION_NOEXTERNALONLOCAL);
    return true;
}

bool COptionsPageConnectionActive::Validate()
{
    if (GetCheck(XRCID("ID_LIMITPORTS"))) {
        const wxString low = GetText(XRCID("ID_LOWESTPORT"));
        const wxString high = GetText(XRCID("ID_HIGHESTPORT"));
        // An empty or non-numeric field fails here, before the two ports are compared.
        if (!IsIntegerInRange(low, 1024, 65535)) {
            return DisplayError(wxS("ID_LOWESTPORT"),
                                _("Lowest available port has to be a number between 1024 and 65535."));
        }
        if (!IsIntegerInRange(high, 1024, 65535)) {
            return DisplayError(wxS("ID_HIGHESTPORT"),
                                _("Highest available port has to be a number between 1024 and 65535."));
        }
        long lowPort = 0;
        long highPort = 0;
        // Both texts passed the range check, so these conversions give values from 1024 to 65535.
        // For example, 5000 and 4000 fail the next test, and the error points at the lowest port.
        low.ToLong(&lowPort);
        high.ToLong(&highPort);
        if (highPort < lowPort) {
            return DisplayError(
                wxS("ID_LOWESTPORT"),
                _("The lowest available port has to be less or equal than the highest available port."));
        }
    }
    // The resolver's address is taken as typed: a lookup that cannot use it
    // fails at the transfer that asks for it, with its own message.
    if (Mode() == 1 && !IsIpAddress(GetText(XRCID("ID_ACTIVEIP")))) {
        return DisplayError(wxS("ID_ACTIVEIP"), _("You have to enter a valid IP address."));
    }
    return true;
}

void COptionsPageConnectionActive::SetCtrlState()
{
    const bool limit = GetCheck(XRCID("ID_LIMITPORTS"));
    FindWindow(XRCID("ID_LOWESTPORT"))->Enable(limit);
    FindWindow(XRCID("ID_HIGHESTPORT"))->Enable(limit);
    const int mode = Mode();
    FindWindow(XRCID("ID_ACTIVEIP"))->Enable(mode == 1);
    FindWindow(XRCID("ID_ACTIVERESOLVER"))->Enable(mode == 2);
    // Mode 0 disables the local-address checkbox; modes 1 and 2 enable it.
    FindWindow(XRCID("ID_NOEXTERNALONLOCAL"))->Enable(mode != 0);
}

void COptionsPageConnectionActive::OnCtrlChanged(wxCommandEvent&)
{
    SetCtrlState();
}
