#pragma once

// The client's command-line grammar over the framework's parser: the option
// table, "-" as the only switch character, and the combinations the parser
// cannot check itself. Start-up parses it once; the main window takes the
// positional parameter, which carries the launcher's account.

#include <wx/cmdline.h>
#include <wx/string.h>

class CCommandLine final
{
public:
    enum t_switches
    {
        sitemanager,
        close,
        version,
        debug_startup
    };

    enum t_option
    {
        logontype,
        site,
        local
    };

    CCommandLine(int argc, wxChar** argv);

    // False after an error (the parser's own message, or one of ours, has
    // been shown) or for the help switch.
    bool Parse();

    bool HasSwitch(t_switches s) const;
    // Empty when the option was not given.
    wxString GetOption(t_option option) const;
    // The first positional parameter, or empty.
    wxString GetParameter() const;

    // The usage text through the framework's message output.
    void DisplayUsage();

private:
    wxCmdLineParser m_parser;
};
