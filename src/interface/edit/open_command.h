#pragma once

// How a file is opened in another program: the argument vector that is
// started (never through a shell; the file's path is always exactly one
// argument), the command line shown to the user, and whether the program
// exists.

#include <wx/string.h>

#include <vector>

struct OpenCommand
{
    // The command line as the user reads it; when the program does not
    // exist, what the "could not be found" message names.
    wxString text;
    std::vector<wxString> argv;
    bool programExists{};
};

// Splits a command into its tokens, quotes removed. False when a quote is
// left open.
bool SplitCommand(const wxString& command, std::vector<wxString>& tokens);

// A command the user wrote (a custom association or the default editor):
// the program and its arguments as written, then the file. A program named
// without a path is looked up in PATH, never in the working directory;
// when it is not found, `text` is the program alone.
OpenCommand UserOpenCommand(const wxString& command, const wxString& file);

// A desktop entry's command line with its field codes ("%f", "%U", ...):
// the token that names the file gets the file's path (or its file URL) as
// one argument, the other field codes go; without any, the path is
// appended. `programExists` is what the association said.
OpenCommand DesktopOpenCommand(const wxString& command, const wxString& file, bool programExists);

// Arguments joined into one line for display, each one holding a blank or
// a quote put in double quotes.
wxString JoinCommandLine(const std::vector<wxString>& argv);
