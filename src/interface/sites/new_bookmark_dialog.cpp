/*
 * Lets the user enter a name, a local and a remote directory, and a sync option for a new
 * bookmark. The bookmark is stored either in the global bookmarks file or in the current site's
 * Site Manager entry. Run fills the dialog and shows it modally; OnOK checks the input and ends
 * the dialog only once the bookmark is stored, so a rejected entry leaves it open. m_site_path
 * refers to the caller's string, so a site added here is reported back to the caller.
 */
#include "interface/sites/new_bookmark_dialog.h"

#include "engine/server.h"
#include "interface/app/message_box.h"
#include "interface/sites/bookmarks_dialog.h"
#include "interface/sites/site_manager.h"

#include <wx/checkbox.h>
#include <wx/dirdlg.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

wxBEGIN_EVENT_TABLE(CNewBookmarkDialog, wxDialogEx)
    EVT_BUTTON(wxID_OK, CNewBookmarkDialog::OnOK)
    EVT_BUTTON(XRCID("ID_BROWSE"), CNewBookmarkDialog::OnBrowse)
wxEND_EVENT_TABLE()

CNewBookmarkDialog::CNewBookmarkDialog(wxWindow* parent, wxString& site_path, const CServer* server)
    : m_parent(parent)
    , m_site_path(site_path)
    , m_server(server)
{
}

int CNewBookmarkDialog::Run(const wxString& local_path, const CServerPath& remote_path)
{
    if (!Load(m_parent, wxS("ID_NEWBOOKMARK"))) {
        return wxID_CANCEL;
    }
    XRCCTRL(*this, "ID_LOCALPATH", wxTextCtrl)->ChangeValue(local_path);
    if (!remote_path.empty()) {
        XRCCTRL(*this, "ID_REMOTEPATH", wxTextCtrl)->ChangeValue(remote_path.GetPath());
    }
    // Without a server only a global bookmark can be made; OnOK also forces global when m_server
    // is null.
    if (!m_server) {
        XRCCTRL(*this, "ID_TYPE_SITE", wxRadioButton)->Disable();
    }
    return ShowModal();
}

void CNewBookmarkDialog::OnBrowse(wxCommandEvent&)
{
    wxTextCtrl* text = XRCCTRL(*this, "ID_LOCALPATH", wxTextCtrl);
    wxDirDialog chooser(this, _("Choose the local directory"), text->GetValue(), wxDD_NEW_DIR_BUTTON);
    if (chooser.ShowModal() == wxID_OK) {
        text->ChangeValue(chooser.GetPath());
    }
}

void CNewBookmarkDialog::OnOK(wxCommandEvent&)
{
    const wxString name = XRCCTRL(*this, "ID_NAME", wxTextCtrl)->GetValue();
    // Only the trimmed copy is tested; the name is stored untrimmed, so " a " keeps its spaces.
    if (wxString(name).Trim(true).Trim(false).empty()) {
        wxMessageBoxEx(_("You need to enter a name for the bookmark."), _("New bookmark"), wxICON_EXCLAMATION, this);
        return;
    }

    const bool global = XRCCTRL(*this, "ID_TYPE_GLOBAL", wxRadioButton)->GetValue() || !m_server;
    const wxString local_path = XRCCTRL(*this, "ID_LOCALPATH", wxTextCtrl)->GetValue();
    const wxString remote_text = XRCCTRL(*this, "ID_REMOTEPATH", wxTextCtrl)->GetValue();
    CServerPath remote_path;
    if (!remote_text.empty()) {
        if (!global) {
            // A site bookmark's remote path is parsed in the server's type; a global one keeps the
            // default type.
            remote_path.SetType(m_server->GetType());
        }
        if (!remote_path.SetPath(remote_text)) {
            wxMessageBoxEx(_("Could not parse remote path."), _("New bookmark"), wxICON_EXCLAMATION);
            return;
        }
    }
    // The check uses the texts, not the parsed path.
    if (local_path.empty() && remote_text.empty()) {
        wxMessageBoxEx(_("You need to enter at least one path, empty bookmarks are not supported."),
                       _("New bookmark"), wxICON_EXCLAMATION, this);
        return;
    }
    const bool sync = XRCCTRL(*this, "ID_SYNC", wxCheckBox)->GetValue();
    if (sync && (local_path.empty() || remote_text.empty())) {
        wxMessageBoxEx(_("You need to enter both a local and a remote path to enable synchronized browsing for this "
                         "bookmark."),
                       _("New bookmark"), wxICON_EXCLAMATION, this);
        return;
    }

    if (global) {
        if (CBookmarksDialog::AddBookmark(name, local_path, remote_path, sync)) {
            EndModal(wxID_OK);
        }
        return;
    }

    std::vector<wxString> bookmarks;
    // A failed lookup is treated like having no site: the user is offered to add the current
    // server, and bookmarks stays empty so the name check below passes.
    if (m_site_path.empty() || !CSiteManager::GetBookmarks(m_site_path, bookmarks)) {
        bookmarks.clear();
        if (wxMessageBoxEx(_("Site-specific bookmarks require the server to be stored in the Site Manager.\nAdd "
                             "current connection to the site manager?"),
                           _("New bookmark"), wxYES_NO | wxICON_QUESTION, this) != wxYES) {
            return;
        }
        m_site_path = CSiteManager::AddServer(*m_server);
        if (m_site_path.empty()) {
            wxMessageBoxEx(_("Could not add connection to Site Manager"), _("New bookmark"), wxICON_EXCLAMATION,
                           this);
            // When the server cannot be added, the dialog ends as cancelled instead of staying
            // open.
            EndModal(wxID_CANCEL);
            return;
        }
    }
    // Site bookmark names clash only on an exact match, unlike global ones, which AddBookmark
    // compares without case.
    if (std::find(bookmarks.begin(), bookmarks.end(), name) != bookmarks.end()) {
        wxMessageBoxEx(_("A bookmark with the entered name already exists. Please enter an unused name."),
                       _("New bookmark"), wxICON_EXCLAMATION, this);
        return;
    }
    // The result is not checked; the dialog always ends with OK here.
    CSiteManager::AddBookmark(m_site_path, name, local_path, remote_path, sync);
    EndModal(wxID_OK);
}
