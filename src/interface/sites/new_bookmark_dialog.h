#pragma once

// Adds one bookmark, normally for the current local and remote directories:
// a global one, or one of the current site (adding the connection to the
// Site Manager first when it is not stored there).

#include "interface/app/dialog_ex.h"

class CServer;
class CServerPath;

class CNewBookmarkDialog final : public wxDialogEx
{
public:
    // `site_path` is the tab's site path, replaced when the connection is
    // added as a new site; `server` is the tab's server or null.
    CNewBookmarkDialog(wxWindow* parent, wxString& site_path, const CServer* server);

    // wxID_OK or wxID_CANCEL.
    int Run(const wxString& local_path, const CServerPath& remote_path);

private:
    void OnOK(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);

    wxWindow* m_parent;
    wxString& m_site_path;
    const CServer* m_server;

    wxDECLARE_EVENT_TABLE();
};
