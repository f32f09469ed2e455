#pragma once

// Finding local programs from command texts, for opening files in other
// programs: splitting a command into program and arguments, looking a
// program up in PATH and testing that it can run.

#include <wx/string.h>

// Splits `command` into its program (quotes removed) and `arguments` (what
// follows the first blank outside quotes, leading white space removed). A
// double quote or an apostrophe opens a quote of its kind; inside it the
// other kind is literal and a doubled quote character stands for one. In the
// DDE form a "," or "#" outside quotes also ends the program. False, with
// `command` unchanged, when a quote is left open.
bool UnquoteCommand(wxString& command, wxString& arguments, bool is_dde = false);

// Replaces a bare program name by the full path of the first executable file
// of that name in PATH's absolute directories. An absolute path (leading
// "/") is accepted as it is. False when nothing was found.
bool FindProgramInPath(wxString& program);

// Whether the path is a regular file this user may execute.
bool ProgramExists(const wxString& path);

// Whether the program of a command, a path or a bare name looked up in PATH,
// is a regular file this user may execute.
bool CommandProgramExists(const wxString& program);
