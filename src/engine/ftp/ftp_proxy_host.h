#pragma once

// The address of an FTP-level proxy as the user writes it ("FTP Proxy
// host"): a host name or IPv4 address with an optional ":port", or an IPv6
// address in brackets with an optional ":port" after the closing bracket.
// The port defaults to 21.

#include <wx/string.h>

// On success `host` is the name or address to resolve (an IPv6 address
// without its brackets) and `port` is 1 to 65535. On failure `error` holds
// the untranslated reason.
bool ParseFtpProxyHost(const wxString& text, wxString& host, unsigned int& port, wxString& error);
