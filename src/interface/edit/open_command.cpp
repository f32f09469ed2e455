/*
 * Turns a configured command and a file path into an OpenCommand. SplitCommand() breaks the
 * command into unquoted tokens by calling UnquoteCommand() repeatedly. UserOpenCommand() resolves
 * the first token through PATH and appends the file, while DesktopOpenCommand() expands
 * desktop-entry field codes and uses JoinCommandLine() for its display text.
 */
#include "interface/edit/open_command.h"

#include "interface/edit/file_url.h"
#include "interface/edit/program_lookup.h"

bool SplitCommand(const wxString& command, std::vector<wxString>& tokens)
{
    // Leading blanks are trimmed once here, and each UnquoteCommand call trims those before the
    // next token. For example, "ed  'a b' c" gives the tokens ed, a b and c.
    tokens.clear();
    wxString rest = command;
    rest.Trim(false);
    while (!rest.empty()) {
        wxString token = rest;
        wxString arguments;
        if (!UnquoteCommand(token, arguments)) {
            return false;
        }
        tokens.push_back(token);
        rest = arguments;
    }
    return true;
}

OpenCommand UserOpenCommand(const wxString& command, const wxString& file)
{
    OpenCommand result;
    std::vector<wxString> tokens;
    if (!SplitCommand(command, tokens) || tokens.empty() || tokens[0].empty()) {
        return result;
    }
    wxString program = tokens[0];
    // When the program is missing, argv stays empty and text holds the first token as written, for
    // the error message.
    if (!FindProgramInPath(program) || !ProgramExists(program)) {
        result.text = tokens[0];
        return result;
    }
    result.programExists = true;
    // For display, text carries the file in double quotes, while argv carries it unquoted as its
    // own last element.
    result.text = command + wxS(" \"") + file + wxS("\"");
    result.argv = tokens;
    result.argv[0] = program;
    result.argv.push_back(file);
    return result;
}

OpenCommand DesktopOpenCommand(const wxString& command, const wxString& file, bool programExists)
{
    OpenCommand result;
    std::vector<wxString> tokens;
    if (!SplitCommand(command, tokens) || tokens.empty()) {
        return result;
    }
    bool named = false;
    for (const wxString& token : tokens) {
        wxString arg;
        bool dropped = false;
        for (size_t i = 0; i < token.size(); ++i) {
            // A lone '%' at the end of a token is copied literally.
            if (token[i] != '%' || i + 1 == token.size()) {
                arg += token[i];
                continue;
            }
            const wxUniChar code = token[++i];
            if (code == '%') {
                arg += '%';
            }
            else if (code == 'f' || code == 'F') {
                arg += file;
                named = true;
            }
            else if (code == 'u' || code == 'U') {
                arg += PathToFileUrl(file);
                named = true;
            }
            else {
                // Any other code is removed from the token.
                dropped = true;
            }
        }
        // A token made only of dropped codes disappears, but an empty token without codes is kept.
        // "%i" vanishes, while "--x=%k" becomes "--x=".
        if (!(dropped && arg.empty())) {
            result.argv.push_back(arg);
        }
    }
    // If none of %f, %F, %u or %U occurs, the path becomes the last argument. Each file code
    // inside a token substitutes the single path, so "%F" yields one argument.
    if (!named) {
        result.argv.push_back(file);
    }
    result.programExists = programExists;
    // When the program is missing, text keeps the raw command, so the message shows what the entry
    // says.
    result.text = programExists ? JoinCommandLine(result.argv) : command;
    return result;
}

wxString JoinCommandLine(const std::vector<wxString>& argv)
{
    wxString line;
    for (const wxString& arg : argv) {
        if (!line.empty()) {
            line += ' ';
        }
        // Empty arguments and arguments containing a blank, tab or quote are wrapped in double
        // quotes, with inner double quotes doubled. For example, a"b c becomes "a""b c", which
        // UnquoteCommand reads back as a"b c.
        if (arg.empty() || arg.find_first_of(wxS(" \t\"'")) != wxString::npos) {
            wxString quoted = arg;
            quoted.Replace(wxS("\""), wxS("\"\""));
            line += wxS("\"") + quoted + wxS("\"");
        }
        else {
            line += arg;
        }
    }
    return line;
}
