/*
 * Rejects command text that holds CR, LF or NUL, and builds the log form of a command that keeps
 * its first word and stars out the rest.
 */
#include "engine/ftp/ftp_command_text.h"

bool IsSafeCommandText(const wxString& text)
{
    for (const wxUniChar c : text) {
        if (c == '\r' || c == '\n' || c == '\0') {
            return false;
        }
    }
    return true;
}

wxString MaskCommandArguments(const wxString& command)
{
    const size_t blank = command.find(' ');
    if (blank == wxString::npos) {
        return command;
    }
    // For example, "PASS abc" has its blank at index 4, which gives "PASS " followed by three
    // stars.
    return command.Left(blank + 1) + wxString('*', command.size() - blank - 1);
}
