/*
 * Asks whether a saved, edited file should be uploaded. Load builds the dialog from
 * "ID_CHANGEDFILE" and refuses a layout missing any of its texts, the checkbox or the Yes and No
 * buttons. It fills the texts from one edit entry and hides whatever does not apply. Yes and No
 * end the dialog with their own ids, and Remove reads the checkbox afterwards.
 */
#include "interface/edit/changed_file_dialog.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

bool CChangedFileDialog::Load(wxWindow* parent, bool remote, const CEditHandler::t_fileData& data)
{
    if (!wxDialogEx::Load(parent, wxS("ID_CHANGEDFILE"))) {
        return false;
    }
    for (const char* name : {"ID_DESC_UPLOAD_LOCAL", "ID_DESC_UPLOAD_REMOTE", "ID_FILENAME", "ID_DESC_OPENEDAS",
                             "ID_OPENEDAS", "ID_SERVER", "ID_REMOTEPATH"}) {
        if (!dynamic_cast<wxStaticText*>(FindWindow(XRCID(name)))) {
            return false;
        }
    }
    if (!XRCCTRL(*this, "ID_DELETE", wxCheckBox) || !FindWindow(wxID_YES) || !FindWindow(wxID_NO)) {
        return false;
    }
    Bind(wxEVT_BUTTON, &CChangedFileDialog::OnYes, this, wxID_YES);
    Bind(wxEVT_BUTTON, &CChangedFileDialog::OnNo, this, wxID_NO);

    // Of the two upload descriptions, only the one matching the file's kind stays visible.
    FindWindow(XRCID(remote ? "ID_DESC_UPLOAD_LOCAL" : "ID_DESC_UPLOAD_REMOTE"))->Hide();
    SetChildLabel(XRCID("ID_FILENAME"), data.name);
    const wxString copyName = data.file.AfterLast('/');
    // The "opened as" line appears only for a remote file whose local copy got a different name,
    // such as a truncated or numbered "report 2.txt"; local files never show it.
    if (remote && copyName != data.name) {
        SetChildLabel(XRCID("ID_OPENEDAS"), copyName);
    }
    else {
        FindWindow(XRCID("ID_DESC_OPENEDAS"))->Hide();
        FindWindow(XRCID("ID_OPENEDAS"))->Hide();
    }
    SetChildLabel(XRCID("ID_SERVER"), data.server.FormatServer());
    SetChildLabel(XRCID("ID_REMOTEPATH"), data.remotePath.GetPath());
    // The minimum size that loading gave counted the hidden texts too.
    SetMinSize(wxDefaultSize);
    GetSizer()->SetSizeHints(this);
    return true;
}

bool CChangedFileDialog::Remove() const
{
    return XRCCTRL(*this, "ID_DELETE", wxCheckBox)->GetValue();
}

void CChangedFileDialog::OnYes(wxCommandEvent&)
{
    EndDialog(wxID_YES);
}

void CChangedFileDialog::OnNo(wxCommandEvent&)
{
    EndDialog(wxID_NO);
}
