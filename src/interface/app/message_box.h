#pragma once

// The client's one message box. Every message of the client goes through it,
// so that open boxes are counted (no unrequested dialog pops up over one) and
// the main window's forced close can end them.

#include <wx/defs.h>
#include <wx/intl.h>
#include <wx/string.h>

#include <functional>

class wxWindow;

// Shows a modal message box and returns the id of the button pressed
// (wxOK, wxYES, wxNO, wxCANCEL as wxMessageBox returns them).
int wxMessageBoxEx(const wxString& message, const wxString& caption = _("Message"),
                   long style = wxOK | wxCENTRE, wxWindow* parent = nullptr, int x = -1, int y = -1);

// True while a box of wxMessageBoxEx is open.
bool IsShowingMessageBox();

// Tests answer boxes for the user: the hook receives each box in place of
// the dialog and returns the button id. An empty hook restores the dialog.
// Returns the previous hook.
using MessageBoxHook = std::function<int(const wxString& message, const wxString& caption, long style)>;
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
