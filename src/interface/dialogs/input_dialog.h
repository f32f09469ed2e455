#pragma once

// Asks for one line of text, plain or hidden, under a prompt: names of new
// files and filter sets, a raw command, the password of a key file.

#include "interface/app/dialog_ex.h"

class wxTextCtrl;

class CInputDialog final : public wxDialogEx
{
public:
    CInputDialog() = default;

    // Loads "ID_INPUTDIALOG"; false when it or one of its controls is
    // missing. OK starts disabled.
    bool Create(wxWindow* parent, const wxString& title, const wxString& text);

    // Password mode reads the hidden field only.
    void SetPasswordMode(bool password);
    void AllowEmpty(bool allowEmpty);

    void SetValue(const wxString& value);
    wxString GetValue() const;

    bool SelectText(int start, int end);

private:
    void UpdateOk();
    void OnValueChanged(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    bool m_allowEmpty{};
    wxTextCtrl* m_textCtrl{};

    wxDECLARE_EVENT_TABLE();
};
