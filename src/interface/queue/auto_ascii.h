#pragma once

// Whether a file is transferred in ASCII or in binary mode, decided once
// when it is queued. The option "Ascii Binary mode" forces either mode;
// otherwise the name decides: dot files by "Auto Ascii dotfiles", names
// without a dot by "Auto Ascii no extension", all others by the extension
// list of "Auto Ascii files" (compared without regard to case). On a VMS
// server the revision of a name is ignored.

#include "engine/server.h"

#include <wx/string.h>

// Reads the extension list from the options again (the main window calls it
// once it stands and after the settings were changed).
void ReloadAsciiExtensionList();

bool IsAsciiRemoteFile(const wxString& name, ServerType serverType);
// The same judged by the name alone, whatever "Ascii Binary mode" says.
bool IsAsciiFileName(const wxString& name, ServerType serverType);

// A local file's name, possibly with directories in front of it: only the
// part after the last "/" is judged.
bool IsAsciiLocalFile(const wxString& localName, ServerType serverType);
