#pragma once

#include <wx/string.h>

// The local name for a file whose name came from a server. While the option
// "Enable invalid char filter" is on, the characters a file name cannot hold
// on the common desktop systems (" * / : < > ? \ |) and every control
// character become the first character of "Invalid char replace", or are
// dropped when that option is empty. Whatever the options say, the result is
// a plain name of one file: "/" and NUL never pass, and a name that would be
// empty, "." or ".." becomes a safe name of its own.
wxString SanitizeLocalFileName(const wxString& name);
