/*
 * Implements the shared machinery of settings pages: loading the XRC panel, running the
 * first-display work once, reporting errors with focus, and copying values between controls and
 * the options store. Control ids come from XRC names. Lookups use FindWindow with a dynamic_cast,
 * so a control of another kind counts as missing. Getters then fall back to false, empty text or
 * 0, and setters raise the caller's failure flag.
 */
#include "interface/settings/options_page.h"

#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/settings/settings_dialog.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <climits>

bool COptionsPage::CreatePage(COptions* options, CSettingsDialog* owner, wxWindow* parent)
{
    m_pOptions = options;
    m_pOwner = owner;
    // The options and the owner are stored before the load, so they are set even when it fails.
    if (!wxXmlResource::Get()->LoadPanel(this, parent, GetResourceName())) {
        return false;
    }
    // A page created again counts as not yet displayed, so its first-display work runs again.
    m_wasDisplayed = false;
    return true;
}

bool COptionsPage::OnDisplayedFirstTime()
{
    return true;
}

bool COptionsPage::Validate()
{
    return true;
}

bool COptionsPage::Display()
{
    if (!m_wasDisplayed) {
        // The flag is set only after success, so a refused first display leaves the page hidden
        // and is tried again on the next call.
        if (!OnDisplayedFirstTime()) {
            return false;
        }
        m_wasDisplayed = true;
    }
    Show();
    return true;
}

void COptionsPage::ReloadSettings()
{
    // Delegates to the owning dialog, which reloads every page, not only this one.
    m_pOwner->LoadSettings();
}

bool COptionsPage::DisplayError(const wxString& controlName, const wxString& message)
{
    const int id = wxXmlResource::GetXRCID(controlName, wxID_NONE);
    return DisplayError(id == wxID_NONE ? nullptr : FindWindow(id), message);
}

bool COptionsPage::DisplayError(wxWindow* control, const wxString& message)
{
    // A null control, such as a name the page lacks, still shows the message, only without moving
    // the focus.
    if (control) {
        control->SetFocus();
    }
    wxMessageBoxEx(message, _("Failed to validate settings"), wxICON_EXCLAMATION, this);
    return false;
}

void COptionsPage::LoadBindings(std::initializer_list<Binding> bindings, bool& failure)
{
    for (const Binding& binding : bindings) {
        // Bindings run in table order; a missing control raises failure, but the later bindings
        // are still loaded.
        const int id = XRCID(binding.control);
        switch (binding.mapping) {
        case Mapping::check:
            SetCheckFromOption(id, binding.option, failure);
            break;
        case Mapping::text:
        // A numeric text binding loads like plain text: the option's string goes into the control.
        case Mapping::text_number:
            SetTextFromOption(id, binding.option, failure);
            break;
        case Mapping::choice:
            SetChoice(id, m_pOptions->GetIntOption(binding.option), failure);
            break;
        case Mapping::spin:
            SetSpin(id, m_pOptions->GetIntOption(binding.option), failure);
            break;
        }
    }
}

void COptionsPage::SaveBindings(std::initializer_list<Binding> bindings)
{
    for (const Binding& binding : bindings) {
        const int id = XRCID(binding.control);
        switch (binding.mapping) {
        case Mapping::check:
            SetOptionFromCheck(id, binding.option);
            break;
        case Mapping::text:
            SetOptionFromText(id, binding.option);
            break;
        case Mapping::text_number:
            SetIntOptionFromText(id, binding.option);
            break;
        case Mapping::choice:
            // GetChoice gives 0 for a missing control and -1 when nothing is selected, and that
            // value is stored either way.
            m_pOptions->SetIntOption(binding.option, GetChoice(id));
            break;
        case Mapping::spin:
            m_pOptions->SetIntOption(binding.option, GetSpin(id));
            break;
        }
    }
}

void COptionsPage::SetRadioGroup(std::initializer_list<const char*> buttons, int value, int otherValue,
                                 bool& failure)
{
    const int count = static_cast<int>(buttons.size());
    // A value out of range falls back to otherValue; e.g. with three buttons, value 5 and
    // otherValue 2 check the third button. An otherValue of -1 matches no index, so this call then
    // checks none.
    const int checked = (value >= 0 && value < count) ? value : otherValue;
    int index = 0;
    for (const char* button : buttons) {
        // Each button is looked up, so that a missing one fails the load.
        auto* radio = Find<wxRadioButton>(XRCID(button));
        if (!radio) {
            failure = true;
        }
        else if (index == checked) {
            // Only the chosen button is set; this call leaves the others as they are.
            radio->SetValue(true);
        }
        ++index;
    }
}

int COptionsPage::GetRadioGroup(std::initializer_list<std::pair<const char*, int>> tests, int otherwise) const
{
    for (const auto& [button, value] : tests) {
        // The first checked button in list order wins, so the list order decides when several are
        // checked.
        if (GetRCheck(XRCID(button))) {
            return value;
        }
    }
    return otherwise;
}

bool COptionsPage::GetCheck(int id) const
{
    auto* box = Find<wxCheckBox>(id);
    // Besides the assert, a missing control yields false.
    wxASSERT(box);
    return box && box->GetValue();
}

bool COptionsPage::GetRCheck(int id) const
{
    auto* radio = Find<wxRadioButton>(id);
    wxASSERT(radio);
    return radio && radio->GetValue();
}

wxString COptionsPage::GetText(int id) const
{
    auto* text = Find<wxTextCtrl>(id);
    wxASSERT(text);
    return text ? text->GetValue() : wxString();
}

int COptionsPage::GetChoice(int id) const
{
    auto* choice = Find<wxChoice>(id);
    return choice ? choice->GetSelection() : 0;
}

int COptionsPage::GetSpin(int id) const
{
    auto* spin = Find<wxSpinCtrl>(id);
    return spin ? spin->GetValue() : 0;
}

void COptionsPage::SetCheck(int id, bool checked, bool& failure)
{
    if (auto* box = Find<wxCheckBox>(id)) {
        box->SetValue(checked);
    }
    else {
        failure = true;
    }
}

void COptionsPage::SetCheckFromOption(int controlId, unsigned int option, bool& failure)
{
    SetCheck(controlId, m_pOptions->GetIntOption(option) != 0, failure);
}

void COptionsPage::SetRCheck(int id, bool checked, bool& failure)
{
    if (auto* radio = Find<wxRadioButton>(id)) {
        radio->SetValue(checked);
    }
    else {
        failure = true;
    }
}

void COptionsPage::SetChoice(int id, int selection, bool& failure)
{
    auto* choice = Find<wxChoice>(id);
    // -1 passes and clears the selection; e.g. with 3 entries the values -1 to 2 are set, and 3
    // raises failure.
    if (!choice || selection < -1 || selection >= static_cast<int>(choice->GetCount())) {
        failure = true;
        return;
    }
    choice->SetSelection(selection);
}

void COptionsPage::SetSpin(int id, int value, bool& failure)
{
    if (auto* spin = Find<wxSpinCtrl>(id)) {
        spin->SetValue(value);
    }
    else {
        failure = true;
    }
}

void COptionsPage::SetStaticText(int id, const wxString& text, bool& failure)
{
    if (auto* label = Find<wxStaticText>(id)) {
        label->SetLabel(text);
    }
    else {
        failure = true;
    }
}

bool COptionsPage::SetText(int id, const wxString& text, bool& failure)
{
    auto* control = Find<wxTextCtrl>(id);
    if (!control) {
        failure = true;
        return false;
    }
    control->ChangeValue(text);
    return true;
}

void COptionsPage::SetTextFromOption(int controlId, unsigned int option, bool& failure)
{
    // An id of -1 counts as a missing control and raises failure without a lookup.
    if (controlId == -1) {
        failure = true;
        return;
    }
    SetText(controlId, m_pOptions->GetStringOption(option), failure);
}

void COptionsPage::SetOptionFromCheck(int controlId, unsigned int option)
{
    m_pOptions->SetIntOption(option, GetCheck(controlId) ? 1 : 0);
}

void COptionsPage::SetOptionFromText(int controlId, unsigned int option)
{
    m_pOptions->SetStringOption(option, GetText(controlId));
}

void COptionsPage::SetIntOptionFromText(int controlId, unsigned int option)
{
    long value = 0;
    // ToLong parses base 10 into a long, which can be wider than int; a value out of int range,
    // such as 3000000000 where long has 64 bits, is dropped rather than truncated, and so is a
    // text that does not parse.
    if (GetText(controlId).ToLong(&value, 10) && value >= INT_MIN && value <= INT_MAX) {
        m_pOptions->SetIntOption(option, static_cast<int>(value));
    }
}
