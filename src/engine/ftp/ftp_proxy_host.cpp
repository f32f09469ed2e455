/*
 * Splits an FTP proxy address into host and port: a bracketed IPv6 literal or a plain host, each
 * with an optional ":port" and port 21 by default, both paths ending in one range check that
 * leaves the untranslated reason in `error`.
 */
#include "engine/ftp/ftp_proxy_host.h"

#include <wx/intl.h>

namespace {

constexpr unsigned int kDefaultPort = 21;

// A decimal port; 0 when the text is no number or out of range.
unsigned int ParsePort(const wxString& text)
{
    // Digits only, so a sign, a blank or text such as "21x" gives 0 instead of a partial number.
    if (text.empty() || text.find_first_not_of("0123456789") != wxString::npos) {
        return 0;
    }
    unsigned long value = 0;
    if (!text.ToULong(&value, 10) || value > 65535) {
        return 0;
    }
    return static_cast<unsigned int>(value);
}

}  // namespace

bool ParseFtpProxyHost(const wxString& text, wxString& host, unsigned int& port, wxString& error)
{
    host.clear();
    port = kDefaultPort;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == wxString::npos) {
            error = wxTRANSLATE("Proxy host starts with '[' but no closing bracket found.");
            return false;
        }
        // E.g. "[::1]" keeps port 21, "[::1]:2121" reads 2121, and "[::1]:" reads an empty port
        // that becomes 0 and fails below.
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                error = wxTRANSLATE("Invalid proxy host, after closing bracket only colon and port may follow.");
                return false;
            }
            port = ParsePort(text.Mid(close + 2));
        }
        // The address as the resolver takes it.
        host = text.Mid(1, close - 1);
    }
    else {
        // An unbracketed IPv6 address such as "::1" splits at its first colon into an empty host
        // and fails.
        const size_t colon = text.find(':');
        if (colon == wxString::npos) {
            host = text;
        }
        else {
            host = text.Left(colon);
            port = ParsePort(text.Mid(colon + 1));
        }
    }
    if (host.empty() || port < 1 || port > 65535) {
        error = wxTRANSLATE("Proxy set but proxy host or port invalid");
        return false;
    }
    return true;
}
