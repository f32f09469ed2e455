// Reading a server from what a user typed:
//   [prefix "://"][user[":" password]"@"]host[":" port]["/" path]
// with an IPv6 host in brackets.

#include "engine/ascii.h"
#include "engine/server.h"
#include "engine/server_path.h"

#include <wx/intl.h>

namespace {

wxString InvalidPortMessage()
{
    return _("Invalid port given. The port has to be a value from 1 to 65535.");
}

wxString NoHostMessage()
{
    return _("No host given, please enter a host.");
}

void TrimBothSides(wxString& text)
{
    text.Trim(true);
    text.Trim(false);
}

// The position of the "@" that ends the user part: the last "@" before the
// first "/" that follows the first "@", so that "@" may stand in user and
// password but an "@" in the path is left to the path.
size_t FindUserPartEnd(const wxString& host)
{
    // With no "@" at all there is no user part, and npos tells ParseUrl so.
    size_t at = host.find('@');
    if (at == wxString::npos) {
        return at;
    }
    const size_t slash = host.find('/', at + 1);
    // Example: in "a@b@host/x@y" the first "@" is at 1 and the slash at 8. The "@" at 3 lies
    // before the slash and is taken; the one at 10 lies after it. So 3 is returned, giving user
    // "a@b" and the rest "host/x@y".
    for (;;) {
        const size_t next = host.find('@', at + 1);
        if (next == wxString::npos || (slash != wxString::npos && next > slash)) {
            return at;
        }
        at = next;
    }
}

}  // namespace

bool CServer::ParseUrl(wxString host, unsigned int port, wxString user, wxString pass, wxString& error,
                       CServerPath& path)
{
    // The type is reset on every call, before any early return, so even a failed parse leaves it
    // DEFAULT.
    m_type = DEFAULT;

    if (host.empty()) {
        error = NoHostMessage();
        return false;
    }

    const size_t prefixEnd = host.Find("://");
    if (prefixEnd != wxString::npos) {
        wxString prefix = host.Left(prefixEnd);
        host = host.Mid(prefixEnd + 3);
        MakeLowerAscii(prefix);
        // The prefix is lowercased first, so "KS_SFTP" becomes "ks_sftp" and then "sftp". Without
        // "://" the protocol keeps its earlier value and, if that is UNKNOWN, the port decides it
        // at the end.
        if (prefix.StartsWith("ks_")) {
            prefix.Remove(0, 3);
        }
        m_protocol = GetProtocolFromPrefix(prefix);
        if (m_protocol == UNKNOWN) {
            error = _("Invalid protocol specified. Valid protocols are:\n"
                      "ftp:// for normal FTP with optional encryption,\n"
                      "sftp:// for SSH file transfer protocol,\n"
                      "ftps:// for FTP over TLS (implicit) and\n"
                      "ftpes:// for FTP over TLS (explicit).");
            return false;
        }
    }

    const size_t userEnd = FindUserPartEnd(host);
    if (userEnd != wxString::npos) {
        // A user part in the text replaces the user argument. The pass argument is replaced only
        // when a colon follows, split at the first colon, so "bob:a:b@host" gives user "bob" and
        // password "a:b".
        user = host.Left(userEnd);
        host = host.Mid(userEnd + 1);
        const size_t colon = user.find(':');
        if (colon != wxString::npos) {
            pass = user.Mid(colon + 1);
            user = user.Left(colon);
        }
        TrimBothSides(user);
        if (user.empty()) {
            error = _("Invalid username given.");
            return false;
        }
    }
    else {
        TrimBothSides(user);
        // With no user anywhere, and a logon type that does not ask for credentials, the anonymous
        // user and the URL anonymous password replace any pass argument.
        if (user.empty() && m_logonType != ASK && m_logonType != INTERACTIVE) {
            user = "anonymous";
            pass = GetUrlAnonymousPassword();
        }
    }

    const size_t slash = host.find('/');
    // The path is cut off before the port is looked for, so "host:21/dir" gives port text "21".
    // The caller's path is touched only when a slash is present.
    if (slash != wxString::npos) {
        path = CServerPath(host.Mid(slash), DEFAULT);
        host = host.Left(slash);
    }

    size_t portStart = wxString::npos;
    // Example: in "[::1]:2121" the bracket is at 4 and a colon at 5, so the port text is "2121";
    // "[::1]" alone has no port.
    if (host.StartsWith("[")) {
        const size_t bracket = host.find(']');
        if (bracket == wxString::npos) {
            error = _("Host starts with '[' but no closing bracket found.");
            return false;
        }
        if (bracket + 1 < host.length()) {
            if (host[bracket + 1] != ':') {
                error = _("Invalid host, after closing bracket only colon and port may follow.");
                return false;
            }
            portStart = bracket + 1;
        }
    }
    else {
        // Without brackets the first colon starts the port, so a bare "::1" gets portStart 0 and
        // fails as having no host.
        portStart = host.find(':');
    }

    if (portStart != wxString::npos) {
        if (portStart == 0) {
            error = NoHostMessage();
            return false;
        }
        long value = 0;
        // A port in the text overrides the port argument. "host:" has empty port text, which
        // ToLong refuses.
        if (!host.Mid(portStart + 1).ToLong(&value) || value < 1 || value > 65535) {
            error = InvalidPortMessage();
            return false;
        }
        port = static_cast<unsigned int>(value);
        host = host.Left(portStart);
    }
    else if (!port) {
        // A zero argument with no port in the text means the protocol's default port.
        port = GetDefaultPort(m_protocol);
    }
    else if (port > 65535) {
        error = InvalidPortMessage();
        return false;
    }

    TrimBothSides(host);
    if (host.StartsWith("[")) {
        // The closing bracket is the last character: checked above.
        host = host.Mid(1, host.length() - 2);
    }
    if (host.empty()) {
        error = NoHostMessage();
        return false;
    }

    // Members are written only here, after every check, so a failed parse leaves host, port, user
    // and password unchanged.
    m_host = host;
    m_port = port;
    m_user = user;
    m_pass = pass;
    m_account.clear();

    // ASK and INTERACTIVE are kept as they are. Otherwise "anonymous" with its own password, for
    // example "anonymous"/"secret", counts as a NORMAL logon.
    if (m_logonType != ASK && m_logonType != INTERACTIVE) {
        if (m_user.empty()) {
            m_logonType = ANONYMOUS;
        }
        else if (m_user != "anonymous") {
            m_logonType = NORMAL;
        }
        else if (m_pass.empty() || m_pass == GetUrlAnonymousPassword()) {
            m_logonType = ANONYMOUS;
        }
        else {
            m_logonType = NORMAL;
        }
    }

    if (m_protocol == UNKNOWN) {
        m_protocol = GetProtocolFromPort(port);
    }
    return true;
}

bool CServer::ParseUrl(wxString host, const wxString& port, wxString user, wxString pass, wxString& error,
                       CServerPath& path)
{
    // An empty port text passes 0 on. Other text is trimmed, and more than five characters are
    // refused, so "000021" fails although it reads as 21.
    unsigned long value = 0;
    if (!port.empty()) {
        wxString text = port;
        TrimBothSides(text);
        if (text.length() > 5 || !text.ToULong(&value) || value < 1 || value > 65535) {
            error = InvalidPortMessage() + "\n" + _("You can leave the port field empty to use the default port.");
            return false;
        }
    }
    return ParseUrl(host, static_cast<unsigned int>(value), user, pass, error, path);
}
