/*
 * Turns names into the argument forms the SFTP program's command lines take: quoted with quotes
 * doubled, with pattern characters escaped, and checked for characters that would split a line.
 */
#include "engine/sftp/sftp_command_text.h"

wxString SftpQuote(const wxString& name)
{
    wxString quoted = name;
    quoted.Replace("\"", "\"\"");
    return "\"" + quoted + "\"";
}

wxString SftpEscapeWildcards(const wxString& text)
{
    wxString escaped;
    escaped.reserve(text.size());
    for (const wxUniChar c : text) {
        if (c == '*' || c == '?' || c == '[' || c == '\\' || c == ']') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

bool SftpHoldsLineBreak(const wxString& text)
{
    for (const wxUniChar c : text) {
        if (c == '\r' || c == '\n' || c == 0) {
            return true;
        }
    }
    return false;
}
