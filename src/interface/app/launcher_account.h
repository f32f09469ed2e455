#pragma once

// The account that the launcher hands to the client in its one positional
// argument: a blank, then host, port, user name and password joined by "~".
// A leading URL scheme ("ftp:") is cut off; the password is everything after
// the third "~", so it may hold "~" and ":" itself.

#include <wx/string.h>

#include <array>

class CServer;
class CServerPath;

using LauncherFields = std::array<wxString, 5>;

// Fields 0 to 3: host (with the launcher's leading blank), port, user name,
// password; field 4 stays empty. No field is trimmed.
LauncherFields SplitLauncherAccount(const wxString& parameter);

// Builds the server from the fields; a bare IPv6 address as host is put in
// brackets first. False with the parser's message in `error`.
bool ParseLauncherAccount(const LauncherFields& fields, CServer& server, CServerPath& path, wxString& error);
