/*
 * Builds a one-line text prompt from the "ID_INPUTDIALOG" layout, which holds two text fields, one
 * plain and one hidden. m_textCtrl points at the field in use, and SetValue, GetValue, SelectText
 * and UpdateOk all go through that pointer. Create must succeed before any other call, since it is
 * what sets m_textCtrl to the plain field; SetPasswordMode may then switch it. Text events from
 * either field re-evaluate OK, which is enabled when text is present or when AllowEmpty allowed
 * empty input.
 */
#include "interface/dialogs/input_dialog.h"

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

wxBEGIN_EVENT_TABLE(CInputDialog, wxDialogEx)
    EVT_TEXT(XRCID("ID_STRING"), CInputDialog::OnValueChanged)
    EVT_TEXT(XRCID("ID_STRING_PW"), CInputDialog::OnValueChanged)
    EVT_BUTTON(wxID_OK, CInputDialog::OnOK)
    EVT_BUTTON(wxID_CANCEL, CInputDialog::OnCancel)
wxEND_EVENT_TABLE()

bool CInputDialog::Create(wxWindow* parent, const wxString& title, const wxString& text)
{
    m_allowEmpty = false;
    if (!Load(parent, wxS("ID_INPUTDIALOG"))) {
        return false;
    }
    SetTitle(title);

    auto* ok = dynamic_cast<wxButton*>(FindWindow(wxID_OK));
    auto* plain = dynamic_cast<wxTextCtrl*>(FindWindow(XRCID("ID_STRING")));
    auto* hidden = dynamic_cast<wxTextCtrl*>(FindWindow(XRCID("ID_STRING_PW")));
    if (!ok || !dynamic_cast<wxButton*>(FindWindow(wxID_CANCEL)) || !plain || !hidden ||
        !dynamic_cast<wxStaticText*>(FindWindow(XRCID("ID_TEXT")))) {
        return false;
    }
    m_textCtrl = plain;

    WrapWindowToRatio(this, 2);
    SetChildLabel(XRCID("ID_TEXT"), text);

    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    plain->SetFocus();
    // OK starts disabled; the first text event or an AllowEmpty call re-evaluates it.
    ok->Disable();
    return true;
}

void CInputDialog::SetPasswordMode(bool password)
{
    auto* plain = XRCCTRL(*this, "ID_STRING", wxTextCtrl);
    auto* hidden = XRCCTRL(*this, "ID_STRING_PW", wxTextCtrl);
    // Both fields stay in the layout and keep their own text; only the shown one is read, so text
    // typed before switching is not carried over.
    m_textCtrl = password ? hidden : plain;
    hidden->Show(password);
    plain->Show(!password);
    Layout();
}

void CInputDialog::AllowEmpty(bool allowEmpty)
{
    m_allowEmpty = allowEmpty;
    UpdateOk();
}

void CInputDialog::SetValue(const wxString& value)
{
    // wxTextCtrl::SetValue, unlike ChangeValue, emits a text event, so OnValueChanged updates OK
    // for the new value.
    m_textCtrl->SetValue(value);
}

wxString CInputDialog::GetValue() const
{
    return m_textCtrl->GetValue();
}

bool CInputDialog::SelectText(int start, int end)
{
    m_textCtrl->SetFocus();
    m_textCtrl->SetSelection(start, end);
    return true;
}

void CInputDialog::UpdateOk()
{
    FindWindow(wxID_OK)->Enable(m_allowEmpty || !m_textCtrl->GetValue().empty());
}

void CInputDialog::OnValueChanged(wxCommandEvent&)
{
    // Text events can arrive before Create has set m_textCtrl, which starts null; without this
    // check UpdateOk would read through it.
    if (m_textCtrl) {
        UpdateOk();
    }
}

void CInputDialog::OnOK(wxCommandEvent&)
{
    EndModal(wxID_OK);
}

void CInputDialog::OnCancel(wxCommandEvent&)
{
    EndModal(wxID_CANCEL);
}
