#pragma once

#include <wx/string.h>

class wxWindow;

// Renames the entry `old_name` of the local directory `dir` to `new_name`,
// cut to at most 255 bytes of UTF-8 at a character boundary. Never replaces
// an existing entry. A name holding any of / \ : * ? " < > | is refused with
// the "Invalid filename" box; a failed rename shows the system's error text
// (for an existing target that of EEXIST). True when renamed.
bool RenameLocalFile(wxWindow* parent, const wxString& dir, const wxString& old_name, const wxString& new_name);

// The name RenameLocalFile gives an entry for `new_name`: cut to at most 255
// bytes of UTF-8 at a character boundary.
wxString CutLocalFileName(const wxString& new_name);
