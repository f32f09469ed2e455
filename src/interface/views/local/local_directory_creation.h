#pragma once

#include <wx/string.h>

// Creates the local directory that the user's `entry` names, relative to
// the directory `base` (ending in "/"): "/" separates levels ("a/b/c" makes
// three), environment variables and a leading "~" are expanded, "." and ".."
// resolved. Every missing level is created with the mode 0777 (less the
// umask). The directory's full path with a trailing "/", or empty when the
// entry is empty, cannot be resolved or the directory cannot be created.
wxString CreateLocalDirectory(const wxString& base, const wxString& entry);
