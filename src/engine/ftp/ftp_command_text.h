#pragma once

// Checks and log forms of FTP command lines.

#include <wx/string.h>

// False when the text holds a CR, an LF or a NUL: sent as it is, it would end
// the command early and let the rest pass as a command of its own.
bool IsSafeCommandText(const wxString& text);

// The command as the log shows it with hidden arguments: everything up to
// and including the first blank, then one "*" per character after it. A
// command without a blank is shown as it is.
wxString MaskCommandArguments(const wxString& command);
