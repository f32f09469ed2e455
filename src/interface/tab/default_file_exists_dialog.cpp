/*
 * Holds the session's two default actions in a file-local array, with index 0 for downloads and 1
 * for uploads, and drives a dialog with one choice control per direction. Load sets the
 * description text and, outside the queue case, preselects the stored defaults. Run may preselect
 * values passed by the caller and hides the direction not asked for. On OK it writes the choices
 * back into the caller's variables or, with none given, into the stored defaults.
 */
#include "interface/tab/default_file_exists_dialog.h"

#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

namespace {

// Both start unset and are kept only in memory, so every run of the program begins without
// defaults.
CDefaultFileExistsDlg::Action defaults[2] = {CFileExistsNotification::action_unset,
                                             CFileExistsNotification::action_unset};

}  // namespace

CDefaultFileExistsDlg::Action CDefaultFileExistsDlg::GetDefault(bool download)
{
    return defaults[download ? 0 : 1];
}

void CDefaultFileExistsDlg::StoreDefault(bool download, Action action)
{
    defaults[download ? 0 : 1] = action;
}

bool CDefaultFileExistsDlg::Load(wxWindow* parent, bool fromQueue)
{
    if (!wxDialogEx::Load(parent, wxS("ID_DEFAULTFILEEXISTSDLG"))) {
        return false;
    }
    SetChildLabel(XRCID("ID_DESCRIPTION"),
                  fromQueue ? _("Select default file exists action only for the currently selected files in the "
                                "queue.")
                            : _("Select default file exists action if the target file already exists. This "
                                "selection is valid only for the current session."));
    WrapWindowToRatio(this, 1.8, wxS("DEFAULTFILEEXISTS"));
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    if (!fromQueue) {
        SelectDefault("ID_DOWNLOAD_ACTION", GetDefault(true));
        SelectDefault("ID_UPLOAD_ACTION", GetDefault(false));
    }
    return true;
}

void CDefaultFileExistsDlg::SelectDefault(const char* control, Action action)
{
    if (auto* choice = dynamic_cast<wxChoice*>(FindWindow(wxXmlResource::GetXRCID(control)))) {
        // Choice entries are offset by one from the action values, so action value 2 selects entry
        // 3 and entry 0 is left for no action.
        choice->SetSelection(static_cast<int>(action) + 1);
    }
}

CDefaultFileExistsDlg::Action CDefaultFileExistsDlg::GetSelection(const char* control)
{
    auto* choice = dynamic_cast<wxChoice*>(FindWindow(wxXmlResource::GetXRCID(control)));
    const int selection = choice ? choice->GetSelection() : wxNOT_FOUND;
    // A missing control or no selection gives action_unset; otherwise the offset is undone, so
    // entry 3 gives action value 2.
    return selection == wxNOT_FOUND ? CFileExistsNotification::action_unset : static_cast<Action>(selection - 1);
}

bool CDefaultFileExistsDlg::Run(Action* download, Action* upload)
{
    if (download) {
        SelectDefault("ID_DOWNLOAD_ACTION", *download);
    }
    if (upload) {
        SelectDefault("ID_UPLOAD_ACTION", *upload);
    }
    // The row for a direction is hidden only when the other direction alone was passed; with both
    // or neither pointers, both rows stay.
    if (upload && !download) {
        XRCCTRL(*this, "ID_DOWNLOAD_ACTION_DESC", wxStaticText)->Hide();
        XRCCTRL(*this, "ID_DOWNLOAD_ACTION", wxChoice)->Hide();
    }
    if (download && !upload) {
        XRCCTRL(*this, "ID_UPLOAD_ACTION_DESC", wxStaticText)->Hide();
        XRCCTRL(*this, "ID_UPLOAD_ACTION", wxChoice)->Hide();
    }
    // Laid out and fitted again after hiding, so the dialog shrinks to the visible rows.
    Layout();
    GetSizer()->Fit(this);

    if (ShowModal() != wxID_OK) {
        return false;
    }
    // With no pointers the stored defaults of both directions are replaced. With pointers, only
    // the given variables are written and the stored defaults stay as they were.
    const bool neither = !download && !upload;
    if (download || neither) {
        const Action action = GetSelection("ID_DOWNLOAD_ACTION");
        if (download) {
            *download = action;
        }
        else {
            StoreDefault(true, action);
        }
    }
    if (upload || neither) {
        const Action action = GetSelection("ID_UPLOAD_ACTION");
        if (upload) {
            *upload = action;
        }
        else {
            StoreDefault(false, action);
        }
    }
    return true;
}
