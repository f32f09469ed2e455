/*
 * Builds the client's option table in the constructor, then Parse lets the framework parser check
 * each option on its own and rejects the combinations it cannot check, showing each such error in
 * a message box. Callers then ask for switches, options and the URL through the enum accessors.
 * Each accessor maps an enum value to a short or long name registered in the constructor, so the
 * table and the accessors must name the same options. The accessors read what Parse found.
 */
#include "interface/app/command_line.h"

#include "interface/app/message_box.h"

#include <wx/intl.h>
#include <wx/log.h>

namespace {

void ShowSyntaxError(const wxString& text)
{
    wxMessageBoxEx(text, _("Syntax error in command line"), wxOK);
}

}  // namespace

CCommandLine::CCommandLine(int argc, wxChar** argv)
{
    m_parser.AddSwitch(wxT("h"), wxT("help"), _("Shows this help dialog"), wxCMD_LINE_OPTION_HELP);
    m_parser.AddSwitch(wxT("s"), wxT("site-manager"), _("Start with opened Site Manager"));
    m_parser.AddOption(wxT("c"), wxT("site"), _("Connect to specified Site Manager site"));
    m_parser.AddOption(wxT("a"), wxT("local"), _("Starts the local site in the given path"));
    m_parser.AddOption(wxT("l"), wxT("logontype"),
                       wxString::Format(_("Logontype, can only be used together with FTP URL. Argument has to be "
                                          "either '%s' or '%s'"),
                                        wxT("ask"), wxT("interactive")));
    m_parser.AddSwitch(wxString(), wxT("close"), _("Close all running instances of Kestrelon"));
    m_parser.AddSwitch(wxString(), wxT("verbose"), _("Verbose log messages from wxWidgets"));
    m_parser.AddSwitch(wxT("v"), wxT("version"), _("Print version information to stdout and exit"));
    m_parser.AddSwitch(wxString(), wxT("debug-startup"),
                       _("Print diagnostic information related to startup of Kestrelon"));
    m_parser.AddParam(wxT("<") + _("FTP URL") + wxT(">"), wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);

    // The arguments are only stored here; nothing is checked until Parse runs.
    m_parser.SetCmdLine(argc, argv);
    // With "-" as the only switch character, an argument that starts with any other character is
    // taken as the positional URL.
    m_parser.SetSwitchChars(wxT("-"));
}

bool CCommandLine::Parse()
{
    // A non-zero result is -1 for the help switch or a positive value for a syntax error. Passing
    // false keeps the parser from giving the usage text itself.
    if (m_parser.Parse(false) != 0) {
        return false;
    }

    const bool siteManager = HasSwitch(sitemanager);
    const bool hasSite = !GetOption(site).empty();
    const bool hasParameter = m_parser.GetParamCount() > 0;
    // The three ways of choosing a target (Site Manager, a named site, a URL) exclude each other
    // in pairs. For example, "-s -c name" stops at this first test.
    if (siteManager && hasSite) {
        ShowSyntaxError(_("-s and -c cannot be present at the same time."));
        return false;
    }
    if (siteManager && hasParameter) {
        ShowSyntaxError(_("-s cannot be used together with an FTP URL."));
        return false;
    }
    if (hasSite && hasParameter) {
        ShowSyntaxError(_("-c cannot be used together with an FTP URL."));
        return false;
    }

    // -l only qualifies a URL, so it is checked after the exclusive tests. Its value must match
    // one of the two words exactly, case included.
    const wxString type = GetOption(logontype);
    if (!type.empty()) {
        if (!hasParameter) {
            ShowSyntaxError(_("-l can only be used together with an FTP URL."));
            return false;
        }
        if (type != wxT("ask") && type != wxT("interactive")) {
            ShowSyntaxError(_("Logontype has to be either 'ask' or 'interactive' (without the quotes)."));
            return false;
        }
    }

    // Verbose framework logging is switched on only after every check has passed.
    if (m_parser.Found(wxT("verbose"))) {
        wxLog::SetVerbose(true);
    }
    return true;
}

bool CCommandLine::HasSwitch(t_switches s) const
{
    switch (s) {
    // Each case asks for the name registered in the constructor: the short name where one exists,
    // the long name otherwise.
    case sitemanager: return m_parser.Found(wxT("s"));
    case close: return m_parser.Found(wxT("close"));
    case version: return m_parser.Found(wxT("v"));
    case debug_startup: return m_parser.Found(wxT("debug-startup"));
    }
    // Reached only for a value outside the enum.
    return false;
}

wxString CCommandLine::GetOption(t_option option) const
{
    const wxChar* name = nullptr;
    switch (option) {
    case logontype: name = wxT("l"); break;
    case site: name = wxT("c"); break;
    case local: name = wxT("a"); break;
    }
    wxString value;
    // Found fills value only when the option was given. An unknown enum value leaves name null and
    // also yields an empty result.
    if (!name || !m_parser.Found(name, &value)) {
        return wxString();
    }
    return value;
}

wxString CCommandLine::GetParameter() const
{
    // Without a URL the result is empty, and GetParam is never asked for a missing index.
    if (m_parser.GetParamCount() == 0) {
        return wxString();
    }
    return m_parser.GetParam(0);
}

void CCommandLine::DisplayUsage()
{
    m_parser.Usage();
}
