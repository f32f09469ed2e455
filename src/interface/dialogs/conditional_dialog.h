#pragma once

// A notice or Yes/No question the user can switch off for good with "Don't
// show this dialog again". Each use has a fixed id; the choice is kept per
// id in the option "Onetime Dialogs", a text of "0" and "1" by id.

#include <wx/dialog.h>

class wxFlexGridSizer;

class CConditionalDialog final : public wxDialog
{
public:
    enum DialogType
    {
        rawcommand = 0,
        viewhidden = 1,
        confirmexit = 2,
        sitemanager_confirmdelete = 3,
        confirmexit_edit = 4,
        confirm_preserve_timestamps = 5,
        compare_treeviewmismatch = 6,
        compare_changesorting = 7,
        many_selected_for_edit = 8
    };

    CConditionalDialog(wxWindow* parent, DialogType id, bool yesno, bool checked = false);

    void AddText(const wxString& text);

    // True: go on (OK, Yes, or the dialog is switched off).
    bool Run();

private:
    void OnButton(wxCommandEvent& event);

    int m_dialogId;
    wxFlexGridSizer* m_textSizer;

    wxDECLARE_EVENT_TABLE();
};
