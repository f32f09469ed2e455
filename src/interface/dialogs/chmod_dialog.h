#pragma once

// The permissions dialog: new Unix permissions for the selected remote
// files and directories, as nine three-state boxes and a numeric field, and
// with directories in the selection the choice to apply the change
// recursively to all entries, to files only or to directories only. The
// caller asks it for the mode text of every entry it changes.

#include "interface/app/dialog_ex.h"
#include "interface/dialogs/chmod_state.h"

class wxCheckBox;
class wxTextCtrl;

class CChmodDialog final : public wxDialogEx
{
public:
    enum : int
    {
        applyAll = 0,
        applyFiles = 1,
        applyDirectories = 2
    };

    CChmodDialog() = default;

    // Loads "ID_CHMODDIALOG" for `fileCount` files and `dirCount`
    // directories (`name` is the single entry's name) with the boxes set
    // from the nine `permissions`; false when the layout or one of its
    // controls is missing.
    bool Create(wxWindow* parent, int fileCount, int dirCount, const wxString& name, const char* permissions);

    // The mode text to send for one entry. `previousPermissions` are the
    // entry's nine states as listed, or null when unknown.
    wxString GetPermissions(const char* previousPermissions, bool dir) const;

    // The choices taken when the user pressed OK.
    bool Recursive() const { return m_recursive; }
    int AppliesTo() const { return m_applyType; }

    // Reads a listed permission text ("drwxr-xr-x", "0755", "word (644)")
    // into nine states of set and not set. False, the states untouched,
    // for a text it cannot read.
    static bool ConvertPermissions(const wxString& text, char* permissions);

private:
    void SetBoxesFromState();

    void OnOK(wxCommandEvent& event);
    void OnNumericChanged(wxCommandEvent& event);
    void OnRecurseChanged(wxCommandEvent& event);
    void OnCheckboxClick(wxCommandEvent& event);

    wxCheckBox* m_checkBoxes[9]{};
    wxTextCtrl* m_numeric{};
    CChmodState m_state{nullptr};
    bool m_recursive{};
    int m_applyType{applyAll};

    wxDECLARE_EVENT_TABLE();
};
