/*
 * Runs the modal dialog that asks where selected search results are downloaded. Run loads the XRC
 * dialog, words the counts of files and directories into its description, fills in the local path
 * and shows it. The Browse button replaces the path with a directory picked in a chooser. OK
 * closes the dialog only when the typed path is non-empty and writable; otherwise a message box
 * explains the problem and the dialog stays open.
 */
#include "interface/search/search_download_dialog.h"

#include "engine/local/local_path.h"
#include "interface/app/message_box.h"

#include <wx/dirdlg.h>
#include <wx/intl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

wxBEGIN_EVENT_TABLE(CSearchDownloadDialog, wxDialogEx)
    EVT_BUTTON(XRCID("ID_BROWSE"), CSearchDownloadDialog::OnBrowse)
    EVT_BUTTON(wxID_OK, CSearchDownloadDialog::OnOK)
wxEND_EVENT_TABLE()

wxString SearchFilesText(int files)
{
    return wxString::Format(wxPLURAL("%d file", "%d files", files), files);
}

wxString SearchDirectoriesText(int directories)
{
    return wxString::Format(
        wxPLURAL("%d directory with its contents", "%d directories with their contents", directories), directories);
}

bool CSearchDownloadDialog::Run(wxWindow* parent, const wxString& localPath, int files, int directories)
{
    if (!Load(parent, wxS("ID_SEARCH_DOWNLOAD"))) {
        return false;
    }

    wxString desc;
    // With no directories only files are named, and with no files only directories; e.g. files 3
    // and directories 0 give "Selected 3 files for transfer.", and both zero also take this first
    // branch.
    if (!directories) {
        desc = wxString::Format(wxPLURAL("Selected %d file for transfer.", "Selected %d files for transfer.", files),
                                files);
    }
    else if (!files) {
        desc = wxString::Format(wxPLURAL("Selected %d directory with its contents for transfer.",
                                         "Selected %d directories with their contents for transfer.", directories),
                                directories);
    }
    else {
        // Both kinds are present, so each phrase is built apart to follow its own plural; e.g. 1
        // file and 2 directories give "Selected 1 file and 2 directories with their contents for
        // transfer."
        desc = wxString::Format(_("Selected %s and %s for transfer."), SearchFilesText(files),
                                SearchDirectoriesText(directories));
    }
    XRCCTRL(*this, "ID_DESC", wxStaticText)->SetLabel(desc);
    XRCCTRL(*this, "ID_LOCALPATH", wxTextCtrl)->ChangeValue(localPath);
    // Refitting after the label change lets the dialog grow or shrink to the new description.
    GetSizer()->Fit(this);

    return ShowModal() == wxID_OK;
}

void CSearchDownloadDialog::OnBrowse(wxCommandEvent&)
{
    auto* text = XRCCTRL(*this, "ID_LOCALPATH", wxTextCtrl);
    // The chooser opens at the current text, and the picked path is written with ChangeValue,
    // which sends no text-changed event.
    wxDirDialog chooser(this, _("Select target download directory"), text->GetValue(), wxDD_NEW_DIR_BUTTON);
    if (chooser.ShowModal() == wxID_OK) {
        text->ChangeValue(chooser.GetPath());
    }
}

// OK is handled here instead of by the default handler, so invalid input keeps the dialog open;
// EndModal is reached only after both checks pass.
void CSearchDownloadDialog::OnOK(wxCommandEvent&)
{
    const CLocalPath path(XRCCTRL(*this, "ID_LOCALPATH", wxTextCtrl)->GetValue());
    if (path.empty()) {
        wxMessageBoxEx(_("You have to enter a local directory."), _("Download search results"), wxICON_EXCLAMATION,
                       this);
        return;
    }
    if (!path.IsWriteable()) {
        wxMessageBoxEx(_("You have to enter a writable local directory."), _("Download search results"),
                       wxICON_EXCLAMATION, this);
        return;
    }
    EndModal(wxID_OK);
}
