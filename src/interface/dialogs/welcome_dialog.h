#pragma once

// The welcome dialog: the client's version and links to the project's web
// pages (news about this version, documentation, support).

#include "interface/app/dialog_ex.h"

class CWelcomeDialog final : public wxDialogEx
{
public:
    // This build's version unless a test gives another.
    explicit CWelcomeDialog(const wxString& version = wxString());

    // Loads "ID_WELCOME", fills it and shows it modally; false when the
    // layout cannot be loaded. The dialog shows whenever it is asked for:
    // the main window's force and delay flags change nothing.
    bool Run(wxWindow* parent, bool force = true, bool delay = false);

private:
    wxString m_version;
};
