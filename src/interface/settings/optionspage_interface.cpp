/*
 * Binds the interface page's controls to options, most of them through two binding tables saved in
 * a fixed order. Password saving and the new-connection choice are handled separately. The layout
 * controls also update the main window at once, through the dialog that owns the page. Password
 * saving is read from the kiosk-mode option and is locked when the defaults file sets it or when
 * its value is 2.
 */
#include "interface/settings/optionspage_interface.h"

#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/settings/options_page_checks.h"
#include "interface/settings/settings_dialog.h"
#include "interface/settings/settings_dialog_frame.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/xrc/xmlres.h>

wxBEGIN_EVENT_TABLE(COptionsPageInterface, COptionsPage)
    EVT_CHECKBOX(XRCID("ID_FILEPANESWAP"), COptionsPageInterface::OnLayoutChanged)
    EVT_CHOICE(XRCID("ID_FILEPANELAYOUT"), COptionsPageInterface::OnLayoutChanged)
    EVT_CHOICE(XRCID("ID_MESSAGELOGPOS"), COptionsPageInterface::OnLayoutChanged)
wxEND_EVENT_TABLE()

namespace {

// In the order of saving; "Kiosk mode" and "Already connected choice"
// follow separately.
const std::initializer_list<COptionsPage::Binding> layoutBindings = {
    {"ID_FILEPANESWAP", COptionsPage::Mapping::check, OPTION_FILEPANE_SWAP},
    {"ID_FILEPANELAYOUT", COptionsPage::Mapping::choice, OPTION_FILEPANE_LAYOUT},
    {"ID_MESSAGELOGPOS", COptionsPage::Mapping::choice, OPTION_MESSAGELOG_POSITION},
    {"ID_MINIMIZE_TRAY", COptionsPage::Mapping::check, OPTION_MINIMIZE_TRAY},
    {"ID_PREVENT_IDLESLEEP", COptionsPage::Mapping::check, OPTION_PREVENT_IDLESLEEP},
    {"ID_SPEED_DISPLAY", COptionsPage::Mapping::check, OPTION_SPEED_DISPLAY},
};
const std::initializer_list<COptionsPage::Binding> startupBindings = {
    {"ID_INTERFACE_SITEMANAGER_ON_STARTUP", COptionsPage::Mapping::check, OPTION_STARTUP_SITEMANAGER},
};

}  // namespace

bool COptionsPageInterface::PasswordSavingLocked()
{
    return m_pOptions->OptionFromDefaultsFile(OPTION_DEFAULT_KIOSKMODE) ||
           m_pOptions->GetIntOption(OPTION_DEFAULT_KIOSKMODE) == 2;
}

bool COptionsPageInterface::LoadPage()
{
    bool failure = false;
    LoadBindings(layoutBindings, failure);
    LoadBindings(startupBindings, failure);

    if (PasswordSavingLocked()) {
        // A locked setting is shown checked and disabled, so the user sees that passwords are not
        // saved and cannot change it.
        SetCheck(XRCID("ID_DONT_SAVE_PASSWORDS"), true, failure);
        if (wxWindow* box = FindWindow(XRCID("ID_DONT_SAVE_PASSWORDS"))) {
            box->Enable(false);
        }
    }
    else {
        SetCheckFromOption(XRCID("ID_DONT_SAVE_PASSWORDS"), OPTION_DEFAULT_KIOSKMODE, failure);
    }

    SetChoice(XRCID("ID_NEWCONN_ACTION"),
              NewConnectionChoiceFromOption(m_pOptions->GetIntOption(OPTION_ALREADYCONNECTED_CHOICE)), failure);
    return !failure;
}

bool COptionsPageInterface::SavePage()
{
    SaveBindings(layoutBindings);
    // Skipping the write keeps a locked value, such as 2, from being replaced with what the
    // disabled checkbox would store.
    if (!PasswordSavingLocked()) {
        SetOptionFromCheck(XRCID("ID_DONT_SAVE_PASSWORDS"), OPTION_DEFAULT_KIOSKMODE);
    }
    SaveBindings(startupBindings);
    // NewConnectionOptionFromChoice gets the stored value as well as the selected index, so its
    // result can depend on both.
    m_pOptions->SetIntOption(OPTION_ALREADYCONNECTED_CHOICE,
                             NewConnectionOptionFromChoice(GetChoice(XRCID("ID_NEWCONN_ACTION")),
                                                           m_pOptions->GetIntOption(OPTION_ALREADYCONNECTED_CHOICE)));
    return true;
}

void COptionsPageInterface::OnLayoutChanged(wxCommandEvent&)
{
    // Shown at once; the options change only when the dialog saves.
    m_pOwner->GetMainFrame()->UpdateLayout(GetChoice(XRCID("ID_FILEPANELAYOUT")),
                                           GetCheck(XRCID("ID_FILEPANESWAP")) ? 1 : 0,
                                           GetChoice(XRCID("ID_MESSAGELOGPOS")));
}
