#pragma once

// The address of a remote file or directory as the remote views copy it to
// the clipboard: the protocol prefix, the user name (unless anonymous) and
// the host with its port, then the full remote name. The user name and
// every path character other than an unreserved one or "/" are
// percent-encoded as UTF-8, so that blanks, "%", "#", "?", "@" and
// non-ASCII characters keep their meaning. The password is never part of
// it.

#include <wx/string.h>

#include <vector>

class CServer;

// `remoteName`: the full remote name as the server writes it
// (CServerPath::FormatFilename, or a directory's CServerPath::GetPath).
wxString FormatRemoteUrl(const CServer& server, const wxString& remoteName);

// Puts the URLs on the clipboard: one as a URL object, several as text
// with "\r\n" after each. The clipboard is flushed so that the text stays
// after the program ends. When it cannot be opened the user is told.
void CopyRemoteUrls(const std::vector<wxString>& urls);
