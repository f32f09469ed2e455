#pragma once

// The client's open and save file dialogs: named "filedlg", with the page
// or dialog that asks as parent. Tests put a chooser of their own in
// place of the toolkit's dialog.

#include <wx/string.h>

#include <functional>

class wxWindow;

struct FileChoice
{
    wxString message;
    wxString defaultFile;
    wxString filter;
    long style{};
};

// The chosen path; empty when the user cancelled.
wxString ChooseFile(wxWindow* parent, const FileChoice& choice);

// Replaces the dialog; an empty function restores it. Returns the previous one.
using FileChooserHook = std::function<wxString(wxWindow* parent, const FileChoice& choice)>;
FileChooserHook SetFileChooserHook(FileChooserHook hook);
