#pragma once

// Asks which program opens files of a type that has none: the system's
// text editor or a command of the user's, for this type or, "always", as
// the default editor for every file.

#include "interface/app/dialog_ex.h"

class CNewAssociationDialog final : public wxDialogEx
{
public:
    explicit CNewAssociationDialog(wxWindow* parent);

    // True when the user confirmed a choice (or the dialog cannot be
    // loaded).
    bool Run(const wxString& file);

private:
    void SetCtrlState();
    // Appends "<extension> <command>" to the user's associations.
    void AddAssociation(const wxString& command);
    // The system's text editor, a full path; empty when there is none.
    static wxString SystemEditor();

    void OnRadioButton(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);

    wxWindow* m_parent;
    wxString m_ext;
};
