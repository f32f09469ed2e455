/*
 * Runs the permissions dialog, whose nine three-state boxes and numeric field are kept in step
 * through one CChmodState. A box click reads all nine boxes into the state and rewrites the
 * field's last three characters. Typing in the field updates the state, and then the boxes follow.
 * Create must find every required control before the handlers run, because the handlers use the
 * stored pointers. OnOK checks the field and records the recursion choices; afterwards the caller
 * asks GetPermissions for each entry's mode text.
 */
#include "interface/dialogs/chmod_dialog.h"

#include "interface/app/message_box.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

namespace {

// The order matches the nine-state arrays: owner, group, others, each as read, write, execute.
const char* const boxNames[9] = {"ID_OWNERREAD",  "ID_OWNERWRITE",  "ID_OWNEREXECUTE",
                                 "ID_GROUPREAD",  "ID_GROUPWRITE",  "ID_GROUPEXECUTE",
                                 "ID_PUBLICREAD", "ID_PUBLICWRITE", "ID_PUBLICEXECUTE"};

// Indexed like applyAll, applyFiles and applyDirectories.
const char* const applyNames[3] = {"ID_APPLYALL", "ID_APPLYFILES", "ID_APPLYDIRS"};

wxString Description(int fileCount, int dirCount, const wxString& name)
{
    // `name` appears only when the selection is a single file or a single directory; any other
    // selection gets a general text.
    if (!dirCount) {
        if (fileCount == 1) {
            return wxString::Format(_("Please select the new attributes for the file \"%s\"."), name);
        }
        return _("Please select the new attributes for the selected files.");
    }
    if (!fileCount) {
        if (dirCount == 1) {
            return wxString::Format(_("Please select the new attributes for the directory \"%s\"."), name);
        }
        return _("Please select the new attributes for the selected directories.");
    }
    return _("Please select the new attributes for the selected files and directories.");
}

}  // namespace

wxBEGIN_EVENT_TABLE(CChmodDialog, wxDialogEx)
    EVT_BUTTON(wxID_OK, CChmodDialog::OnOK)
    EVT_TEXT(XRCID("ID_NUMERIC"), CChmodDialog::OnNumericChanged)
    EVT_CHECKBOX(XRCID("ID_RECURSE"), CChmodDialog::OnRecurseChanged)
wxEND_EVENT_TABLE()

bool CChmodDialog::Create(wxWindow* parent, int fileCount, int dirCount, const wxString& name,
                          const char* permissions)
{
    m_state = CChmodState(permissions);

    if (!Load(parent, wxS("ID_CHMODDIALOG"))) {
        return false;
    }
    if (!SetChildLabel(XRCID("ID_DESC"), Description(fileCount, dirCount, name), 300) ||
        !dynamic_cast<wxStaticText*>(FindWindow(XRCID("ID_NUMERICTEXT")))) {
        return false;
    }
    WrapControlLabel(this, XRCID("ID_NUMERICTEXT"), 300);

    m_numeric = dynamic_cast<wxTextCtrl*>(FindWindow(XRCID("ID_NUMERIC")));
    auto* recurse = dynamic_cast<wxCheckBox*>(FindWindow(XRCID("ID_RECURSE")));
    if (!m_numeric || !recurse || !dynamic_cast<wxButton*>(FindWindow(wxID_OK)) ||
        !dynamic_cast<wxButton*>(FindWindow(wxID_CANCEL))) {
        return false;
    }
    // Every apply radio starts disabled until recurse is ticked. When no directory is selected,
    // the radios are hidden together with the recurse box.
    for (const char* applyName : applyNames) {
        auto* radio = dynamic_cast<wxRadioButton*>(FindWindow(XRCID(applyName)));
        if (!radio) {
            return false;
        }
        if (!dirCount) {
            radio->Hide();
        }
        radio->Disable();
    }
    if (!dirCount) {
        recurse->Hide();
    }

    for (int i = 0; i < 9; ++i) {
        m_checkBoxes[i] = dynamic_cast<wxCheckBox*>(FindWindow(XRCID(boxNames[i])));
        // The boxes must be three-state, because a mixed selection shows some permissions as
        // undetermined.
        if (!m_checkBoxes[i] || !m_checkBoxes[i]->Is3State()) {
            return false;
        }
        // Each box is bound on its own, so checkbox events from the recurse box reach only
        // OnRecurseChanged.
        m_checkBoxes[i]->Bind(wxEVT_CHECKBOX, &CChmodDialog::OnCheckboxClick, this);
    }
    SetBoxesFromState();

    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);

    // Running the box handler once gives the field the digits of the starting states, for example
    // 750 for rwxr-x---, or "x" for any group with an undetermined box.
    wxCommandEvent initial;
    OnCheckboxClick(initial);
    return true;
}

void CChmodDialog::SetBoxesFromState()
{
    const char* states = m_state.GetStates();
    for (int i = 0; i < 9; ++i) {
        switch (states[i]) {
        case permission_unset:
            m_checkBoxes[i]->Set3StateValue(wxCHK_UNCHECKED);
            break;
        case permission_set:
            m_checkBoxes[i]->Set3StateValue(wxCHK_CHECKED);
            break;
        default:
            m_checkBoxes[i]->Set3StateValue(wxCHK_UNDETERMINED);
            break;
        }
    }
}

void CChmodDialog::OnCheckboxClick(wxCommandEvent&)
{
    char boxes[9];
    for (int i = 0; i < 9; ++i) {
        switch (m_checkBoxes[i]->Get3StateValue()) {
        case wxCHK_UNCHECKED:
            boxes[i] = permission_unset;
            break;
        case wxCHK_CHECKED:
            boxes[i] = permission_set;
            break;
        default:
            boxes[i] = permission_undetermined;
            break;
        }
    }
    // ChangeValue: the dialog's own writing is no typing of the user.
    m_numeric->ChangeValue(m_state.OnBoxesChanged(boxes, m_numeric->GetValue()));
}

void CChmodDialog::OnNumericChanged(wxCommandEvent&)
{
    // m_numeric stays null until Create finds the field, so text events that come earlier are
    // ignored. An unreadable field leaves the boxes as they are.
    if (m_numeric && m_state.OnNumericChanged(m_numeric->GetValue())) {
        SetBoxesFromState();
    }
}

void CChmodDialog::OnRecurseChanged(wxCommandEvent&)
{
    // The apply choices matter only for a recursive change, so they are enabled only while the box
    // is ticked.
    const bool recursive = XRCCTRL(*this, "ID_RECURSE", wxCheckBox)->GetValue();
    for (const char* applyName : applyNames) {
        XRCCTRL(*this, applyName, wxRadioButton)->Enable(recursive);
    }
}

void CChmodDialog::OnOK(wxCommandEvent&)
{
    // Only a checked mode text goes to the servers.
    if (!CChmodState::IsValidNumeric(m_numeric->GetValue())) {
        wxMessageBoxEx(_("The numeric permissions must be three characters, each an octal digit (0 to 7) or \"x\", "
                         "optionally after one more octal digit."),
                       _("Invalid permissions"), wxOK | wxICON_EXCLAMATION, this);
        m_numeric->SetFocus();
        return;
    }

    // These are read only after the check passes, so a rejected OK leaves the earlier choices as
    // they were.
    m_recursive = XRCCTRL(*this, "ID_RECURSE", wxCheckBox)->GetValue();
    if (XRCCTRL(*this, "ID_APPLYFILES", wxRadioButton)->GetValue()) {
        m_applyType = applyFiles;
    }
    else if (XRCCTRL(*this, "ID_APPLYDIRS", wxRadioButton)->GetValue()) {
        m_applyType = applyDirectories;
    }
    else {
        // If neither the files radio nor the directories radio is selected, the change applies to
        // all entries.
        m_applyType = applyAll;
    }
    EndModal(wxID_OK);
}

wxString CChmodDialog::GetPermissions(const char* previousPermissions, bool dir) const
{
    // Uses the field's current text, so every entry gets the same digits, except that "x" places
    // are filled from that entry's own previous states.
    return m_state.GetPermissions(m_numeric->GetValue(), previousPermissions, dir);
}
