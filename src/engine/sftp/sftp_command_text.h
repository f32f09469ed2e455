#pragma once

// The forms in which names travel in the SFTP program's command lines.

#include <wx/string.h>

// The name in double quotes, every double quote inside doubled: the program
// reads it back as exactly that name.
wxString SftpQuote(const wxString& name);

// A backslash before each "*", "?", "[", "\" and "]", for the commands whose
// argument the program reads as a pattern. Applied to a quoted name.
wxString SftpEscapeWildcards(const wxString& text);

// A CR, LF or NUL would end the line early and start another command.
bool SftpHoldsLineBreak(const wxString& text);
