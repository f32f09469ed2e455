#pragma once

#include <wx/string.h>

// Whether a local file would run when opened: a desktop entry (by its
// name), or, when `readFile`, a regular file with an execute bit or one
// that starts with "#!".
bool FileRunsItself(const wxString& path, bool readFile = true);
