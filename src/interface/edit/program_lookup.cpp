/*
 * Parses command texts into program and arguments and checks that a program can be found and run.
 * The PATH search and the executable test are left to the platform layer.
 */
#include "interface/edit/program_lookup.h"

#include "platform/detached_start.h"

#include <cstdlib>

bool UnquoteCommand(wxString& command, wxString& arguments, bool is_dde)
{
    arguments.clear();
    if (command.empty()) {
        return true;
    }
    wxUniChar quote = 0;
    wxString program;
    // Example: "\"my ed\" -n f" gives the program my ed (the blank inside the quote is kept) and
    // the arguments "-n f".
    for (size_t i = 0; i < command.size(); ++i) {
        const wxUniChar c = command[i];
        if (c == '"' || c == '\'') {
            if (!quote) {
                quote = c;
            }
            else if (c != quote) {
                program += c;
            }
            else if (i + 1 < command.size() && command[i + 1] == c) {
                program += c;
                ++i;
            }
            else {
                // Closing a quote does not end the token; text after it continues the program, so
                // "a"b reads as ab.
                quote = 0;
            }
        }
        else if (!quote && (c == ' ' || (is_dde && (c == ',' || c == '#')))) {
            arguments = command.Mid(i + 1);
            arguments.Trim(false);
            break;
        }
        else {
            program += c;
        }
    }
    // A break happens only outside a quote, so returning false here leaves command untouched and
    // arguments empty.
    if (quote) {
        return false;
    }
    command = program;
    return true;
}

bool FindProgramInPath(wxString& program)
{
    if (program.StartsWith(wxS("/"))) {
        return true;
    }
    // Without PATH, a bare name is never found; there is no fallback to the working directory.
    if (!std::getenv("PATH")) {
        return false;
    }
    const std::string found = ks::platform::FindExecutableInPath(program.utf8_string());
    if (found.empty()) {
        return false;
    }
    program = wxString::FromUTF8(found);
    return true;
}

bool ProgramExists(const wxString& path)
{
    return !path.empty() && ks::platform::IsExecutableFile(path.utf8_string());
}

bool CommandProgramExists(const wxString& program)
{
    wxString path = program;
    return FindProgramInPath(path) && ProgramExists(path);
}
