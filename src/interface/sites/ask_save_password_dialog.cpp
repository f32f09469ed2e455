/*
 * Decides once whether passwords may be remembered. Run skips the question when kiosk mode is
 * already set, when the prompt option is off, or when any site is stored. In those cases it
 * switches the prompt off for good. Otherwise it shows the dialog with OK disabled until a radio
 * button is chosen. Choosing "no" sets kiosk mode 1. Any OK clears the prompt, while a cancel
 * leaves it armed for the next time.
 */
#include "interface/sites/ask_save_password_dialog.h"

#include "interface/app/kestrelon_app.h"
#include "interface/app/options.h"
#include "interface/sites/site_manager.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/xrc/xmlres.h>

// Both radio buttons share one handler that only re-enables OK.
wxBEGIN_EVENT_TABLE(CAskSavePasswordDialog, wxDialogEx)
    EVT_RADIOBUTTON(XRCID("ID_REMEMBER_YES"), CAskSavePasswordDialog::OnRadioButtonChanged)
    EVT_RADIOBUTTON(XRCID("ID_REMEMBER_NO"), CAskSavePasswordDialog::OnRadioButtonChanged)
wxEND_EVENT_TABLE()

bool CAskSavePasswordDialog::Run(wxWindow*)
{
    COptions* options = COptions::Get();
    if (options->GetIntOption(OPTION_DEFAULT_KIOSKMODE) != 0 || options->GetIntOption(OPTION_PROMPTPASSWORDSAVE) == 0 ||
        CSiteManager::HasSites()) {
        // Clearing the option here means that once any skip condition holds, the question is never
        // asked again.
        options->SetIntOption(OPTION_PROMPTPASSWORDSAVE, 0);
        return true;
    }

    CAskSavePasswordDialog dialog;
    if (!dialog.Create()) {
        // If the layout fails to load, the caller carries on as if answered, and the prompt stays
        // armed.
        return true;
    }
    if (dialog.ShowModal() != wxID_OK) {
        // The prompt option is left set, so the question comes back at the next quick connect.
        return false;
    }
    // Choosing "yes" leaves the kiosk mode as it was.
    if (XRCCTRL(dialog, "ID_REMEMBER_NO", wxRadioButton)->GetValue()) {
        options->SetIntOption(OPTION_DEFAULT_KIOSKMODE, 1);
    }
    options->SetIntOption(OPTION_PROMPTPASSWORDSAVE, 0);
    return true;
}

bool CAskSavePasswordDialog::Create()
{
    if (!Load(nullptr, wxS("ID_ASK_SAVE_PASSWORD"))) {
        return false;
    }
    // OK starts disabled so that the user must pick an answer; OnRadioButtonChanged enables it.
    if (wxWindow* ok = FindWindow(wxID_OK)) {
        ok->Disable();
    }
    // The application's wrap engine is used when one exists, otherwise the free function; both
    // wrap the text for a width-to-height ratio of 2.
    auto* app = dynamic_cast<CKestrelonApp*>(wxApp::GetInstance());
    if (app && app->GetWrapEngine()) {
        app->GetWrapEngine()->WrapWindowToRatio(this, 2);
    }
    else {
        WrapWindowToRatio(this, 2);
    }
    return true;
}

void CAskSavePasswordDialog::OnRadioButtonChanged(wxCommandEvent&)
{
    auto* no = dynamic_cast<wxRadioButton*>(FindWindow(XRCID("ID_REMEMBER_NO")));
    auto* yes = dynamic_cast<wxRadioButton*>(FindWindow(XRCID("ID_REMEMBER_YES")));
    wxWindow* ok = FindWindow(wxID_OK);
    if (!no || !yes || !ok) {
        return;
    }
    // OK becomes usable once either answer is selected.
    ok->Enable(no->GetValue() || yes->GetValue());
}
