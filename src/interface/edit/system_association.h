#pragma once

#include <wx/string.h>

// The command line of the desktop's default application for the file's
// type (the program "gio open" would start for it), as the application's
// desktop entry gives it, with its field codes. Empty when the name has no
// extension, its type is unknown or no application is set for it; then
// `program_exists` keeps its value. Otherwise `program_exists` tells whether
// the command's program is an executable file (looked up in PATH when the
// command names it without a path).
wxString GetSystemAssociation(const wxString& file, bool& program_exists);
