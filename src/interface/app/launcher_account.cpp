#include "interface/app/launcher_account.h"

#include "engine/server.h"
#include "engine/server_path.h"

namespace {

// Length of a leading URL scheme with its ":" ("ftp:" gives 4); 0 when the
// text does not start with one.
size_t SchemeLength(const wxString& text)
{
    if (text.empty() || !wxIsalpha(text[0])) {
        return 0;
    }
    for (size_t i = 1; i < text.length(); ++i) {
        const wxUniChar c = text[i];
        if (c == ':') {
            return i + 1;
        }
        if (!wxIsalnum(c) && c != '+' && c != '-' && c != '.') {
            return 0;
        }
    }
    return 0;
}

}  // namespace

LauncherFields SplitLauncherAccount(const wxString& parameter)
{
    LauncherFields fields;
    wxString rest = parameter.Mid(SchemeLength(parameter));
    for (size_t field = 0; field < 3; ++field) {
        const size_t tilde = rest.find('~');
        if (tilde == wxString::npos) {
            fields[field] = rest;
            return fields;
        }
        fields[field] = rest.Left(tilde);
        rest = rest.Mid(tilde + 1);
    }
    fields[3] = rest;
    return fields;
}

bool ParseLauncherAccount(const LauncherFields& fields, CServer& server, CServerPath& path, wxString& error)
{
    wxString host = fields[0];
    host.Trim(true).Trim(false);
    // Two or more colons and no brackets: an IPv6 address, which the URL
    // parser would cut at its first colon.
    if (!host.StartsWith(wxS("[")) && host.Freq(':') >= 2) {
        host = wxS("[") + host + wxS("]");
    }
    return server.ParseUrl(host, fields[1], fields[2], fields[3], error, path);
}
