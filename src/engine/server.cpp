/*
 * Implements CServer's setters, comparisons and formatting, plus static lookups between protocols,
 * ports, prefixes and display names. Protocol lookups scan one table whose last row is the
 * fallback. Server types index a name array by enum value, and logon types search a small pair
 * list that leaves ANONYMOUS as the fallback. Display names are matched after translation, so a
 * name taken from the interface in the current language maps back. An anonymous logon overrides
 * the stored user and password whenever they are read.
 */
#include "engine/server.h"

#include "engine/utf16.h"

#include <wx/intl.h>

#include <cassert>

namespace {

// The first row that matches wins every lookup: "ftp" and port 21 find FTP,
// never INSECURE_FTP or FTPES. The last row ends the table and is what a
// lookup of an unknown protocol gives.
const ProtocolInfo kProtocols[] = {
    {FTP, "ftp", false, 21, true, wxTRANSLATE("FTP - File Transfer Protocol with optional encryption"), true},
    {SFTP, "sftp", true, 22, false, "SFTP - SSH File Transfer Protocol", false},
    {HTTP, "http", true, 80, false, "HTTP - Hypertext Transfer Protocol", false},
    {HTTPS, "https", true, 443, true, wxTRANSLATE("HTTPS - HTTP over TLS"), false},
    {FTPS, "ftps", true, 990, true, wxTRANSLATE("FTPS - FTP over implicit TLS"), true},
    {FTPES, "ftpes", true, 21, true, wxTRANSLATE("FTPES - FTP over explicit TLS"), true},
    {INSECURE_FTP, "ftp", false, 21, true, wxTRANSLATE("FTP - Insecure File Transfer Protocol"), true},
    {UNKNOWN, "", false, 21, false, "", false},
};
// Counts the rows before the UNKNOWN terminator: loops stop there, and index kProtocolRows is the
// fallback row.
constexpr size_t kProtocolRows = sizeof(kProtocols) / sizeof(kProtocols[0]) - 1;

// Indexed by ServerType value; GetServerTypeFromName returns the index of the first matching name.
const char* const kServerTypeNames[SERVERTYPE_MAX] = {
    wxTRANSLATE("Default (Autodetect)"),
    wxTRANSLATE("Unix"),
    wxTRANSLATE("VMS"),
    wxTRANSLATE("DOS"),
    wxTRANSLATE("MVS, OS/390, z/OS"),
    wxTRANSLATE("VxWorks"),
    wxTRANSLATE("z/VM"),
    wxTRANSLATE("HP NonStop"),
    wxTRANSLATE("DOS-like with virtual paths"),
    wxTRANSLATE("Cygwin"),
};

// In the order GetLogonTypeFromName compares them.
const std::pair<LogonType, const char*> kLogonTypeNames[] = {
    {NORMAL, wxTRANSLATE("Normal")},
    {ASK, wxTRANSLATE("Ask for password")},
    {INTERACTIVE, wxTRANSLATE("Interactive")},
    {ACCOUNT, wxTRANSLATE("Account")},
};

// What GetPass gives for anonymous logons (14 characters).
const char kAnonymousPassword[] = "anon@localhost";
// What URL parsing fills in and recognises (21 characters).
const char kUrlAnonymousPassword[] = "anonymous@example.com";

// The tables hold wxTRANSLATE-marked UTF-8; translation happens here, at call time, so the current
// language applies.
wxString Translated(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text));
}

// Rows not marked translateable show their description as written.
wxString Description(const ProtocolInfo& info)
{
    return info.translateable ? Translated(info.description) : wxString::FromUTF8(info.description);
}

// Folds only A to Z, so matching does not depend on the locale: "SFTP" matches "sftp", but any
// other character must match exactly. A difference in length fails before any folding.
bool EqualsIgnoringAsciiCase(const wxString& a, const char* b)
{
    const wxString other = wxString::FromUTF8(b);
    if (a.length() != other.length()) {
        return false;
    }
    for (size_t i = 0; i < a.length(); ++i) {
        wxUniChar c = a[i];
        wxUniChar d = other[i];
        if (c >= 'A' && c <= 'Z') {
            c = wxUniChar(c.GetValue() + ('a' - 'A'));
        }
        if (d >= 'A' && d <= 'Z') {
            d = wxUniChar(d.GetValue() + ('a' - 'A'));
        }
        if (c != d) {
            return false;
        }
    }
    return true;
}

template<typename T>
int CompareValues(T a, T b)
{
    if (a < b) {
        return -1;
    }
    return b < a ? 1 : 0;
}

}  // namespace

CServer::CServer()
{
    Initialise();
}

// Port 21 with protocol UNKNOWN: SetHost then picks a protocol from the port it is given.
void CServer::Initialise()
{
    m_protocol = UNKNOWN;
    m_type = DEFAULT;
    m_host.clear();
    m_port = 21;
    m_logonType = ANONYMOUS;
    m_user.clear();
    m_pass.clear();
    m_account.clear();
    m_timezoneOffset = 0;
    m_pasvMode = MODE_DEFAULT;
    m_maximumMultipleConnections = 0;
    m_encodingType = ENCODING_AUTO;
    m_customEncoding.clear();
    m_bypassProxy = false;
}

// A protocol whose row lacks post-login support discards any stored commands.
void CServer::SetProtocol(ServerProtocol protocol)
{
    assert(protocol != UNKNOWN);
    if (!FindProtocolInfo(protocol).supportsPostLoginCommands) {
        m_postLoginCommands.clear();
    }
    m_protocol = protocol;
}

// Rejects an empty host, or a port outside 1 to 65535, with nothing changed. The protocol is
// guessed from the port only while it is still UNKNOWN; for example, port 22 on a fresh server
// gives SFTP.
bool CServer::SetHost(const wxString& host, unsigned int port)
{
    if (host.empty() || port < 1 || port > 65535) {
        return false;
    }
    m_host = host;
    m_port = port;
    if (m_protocol == UNKNOWN) {
        m_protocol = GetProtocolFromPort(port);
    }
    return true;
}

void CServer::SetLogonType(LogonType logonType)
{
    assert(logonType != LOGONTYPE_MAX);
    m_logonType = logonType;
}

// An anonymous logon reports a fixed user, whatever was stored.
wxString CServer::GetUser() const
{
    if (m_logonType == ANONYMOUS) {
        return "anonymous";
    }
    return m_user;
}

wxString CServer::GetPass() const
{
    if (m_logonType == ANONYMOUS) {
        return kAnonymousPassword;
    }
    return m_pass;
}

wxString CServer::GetAccount() const
{
    if (m_logonType != ACCOUNT) {
        return wxString();
    }
    return m_account;
}

// Anonymous logons accept any credentials and ignore them. An empty user is allowed only for ASK
// and INTERACTIVE, and it clears the password; any other type fails with nothing changed.
bool CServer::SetUser(const wxString& user, const wxString& pass)
{
    if (m_logonType == ANONYMOUS) {
        return true;
    }
    if (user.empty()) {
        if (m_logonType != ASK && m_logonType != INTERACTIVE) {
            return false;
        }
        m_pass.clear();
    }
    else {
        m_pass = pass;
    }
    m_user = user;
    return true;
}

bool CServer::SetAccount(const wxString& account)
{
    if (m_logonType != ACCOUNT) {
        return false;
    }
    m_account = account;
    return true;
}

// Minutes, at most one day either way.
bool CServer::SetTimezoneOffset(int minutes)
{
    if (minutes < -1440 || minutes > 1440) {
        return false;
    }
    m_timezoneOffset = minutes;
    return true;
}

// A custom encoding needs a name. The name is stored for every type but compared only under
// ENCODING_CUSTOM.
bool CServer::SetEncodingType(CharsetEncoding type, const wxString& encoding)
{
    if (type == ENCODING_CUSTOM && encoding.empty()) {
        return false;
    }
    m_encodingType = type;
    m_customEncoding = encoding;
    return true;
}

// Refused, and the list emptied, unless the current protocol is one of the four FTP variants, so
// the protocol has to be set first.
bool CServer::SetPostLoginCommands(const std::vector<wxString>& commands)
{
    if (!SupportsPostLoginCommands(m_protocol)) {
        m_postLoginCommands.clear();
        return false;
    }
    m_postLoginCommands = commands;
    return true;
}

// A host containing a colon is taken as an IPv6 literal and bracketed. The port is appended only
// when it differs from the protocol's default; for example, host ::1 with SFTP on port 2222 gives
// "[::1]:2222".
wxString CServer::FormatHost(bool omitPort) const
{
    wxString host = m_host;
    if (host.Find(':') != wxNOT_FOUND) {
        host = "[" + host + "]";
    }
    if (!omitPort && m_port != GetDefaultPort(m_protocol)) {
        host += wxString::Format(":%u", m_port);
    }
    return host;
}

// The user is shown for every logon but anonymous. The scheme is added when asked, when the
// protocol's row requires it, or when the port is not the default; UNKNOWN's empty prefix is never
// added.
wxString CServer::FormatServer(bool alwaysShowPrefix) const
{
    wxString server = FormatHost();
    if (m_logonType != ANONYMOUS) {
        server = GetUser() + "@" + server;
    }
    const ProtocolInfo& info = FindProtocolInfo(m_protocol);
    if (*info.prefix && (alwaysShowPrefix || info.alwaysShowPrefix || m_port != info.defaultPort)) {
        server = wxString::FromUTF8(info.prefix) + "://" + server;
    }
    return server;
}

// Compares the connection settings outside address and logon; the custom encoding name counts only
// when both servers use ENCODING_CUSTOM.
bool CServer::EqualsExceptLogon(const CServer& op) const
{
    if (m_timezoneOffset != op.m_timezoneOffset || m_pasvMode != op.m_pasvMode ||
        m_encodingType != op.m_encodingType) {
        return false;
    }
    if (m_encodingType == ENCODING_CUSTOM && m_customEncoding != op.m_customEncoding) {
        return false;
    }
    return m_postLoginCommands == op.m_postLoginCommands && m_bypassProxy == op.m_bypassProxy;
}

// The user counts for every logon but ANONYMOUS, the password only for NORMAL and ACCOUNT, and the
// account only for ACCOUNT.
bool CServer::operator==(const CServer& op) const
{
    if (m_protocol != op.m_protocol || m_type != op.m_type || m_host != op.m_host ||
        m_port != op.m_port || m_logonType != op.m_logonType) {
        return false;
    }
    if (m_logonType != ANONYMOUS) {
        if (m_user != op.m_user) {
            return false;
        }
        if ((m_logonType == NORMAL || m_logonType == ACCOUNT) && m_pass != op.m_pass) {
            return false;
        }
        if (m_logonType == ACCOUNT && m_account != op.m_account) {
            return false;
        }
    }
    return EqualsExceptLogon(op);
}

// Ignores passwords and treats logon types alike, except for being anonymous or ACCOUNT: a NORMAL
// and an ASK server with the same user compare equal.
bool CServer::EqualsNoPass(const CServer& op) const
{
    if (m_protocol != op.m_protocol || m_type != op.m_type || m_host != op.m_host ||
        m_port != op.m_port) {
        return false;
    }
    if ((m_logonType == ANONYMOUS) != (op.m_logonType == ANONYMOUS) ||
        (m_logonType == ACCOUNT) != (op.m_logonType == ACCOUNT)) {
        return false;
    }
    if (m_logonType != ANONYMOUS && m_user != op.m_user) {
        return false;
    }
    if (m_logonType == ACCOUNT && m_account != op.m_account) {
        return false;
    }
    return EqualsExceptLogon(op);
}

// Lexicographic over protocol, type, host, port and logon type, then the credentials that logon
// type keeps, then time zone, passive mode, encoding and proxy bypass; text fields compare through
// CompareUtf16.
bool CServer::operator<(const CServer& op) const
{
    int r = CompareValues<int>(m_protocol, op.m_protocol);
    if (!r) {
        r = CompareValues<int>(m_type, op.m_type);
    }
    if (!r) {
        r = CompareUtf16(m_host, op.m_host);
    }
    if (!r) {
        r = CompareValues(m_port, op.m_port);
    }
    if (!r) {
        r = CompareValues<int>(m_logonType, op.m_logonType);
    }
    if (!r && m_logonType != ANONYMOUS) {
        r = CompareUtf16(m_user, op.m_user);
        if (!r && (m_logonType == NORMAL || m_logonType == ACCOUNT)) {
            r = CompareUtf16(m_pass, op.m_pass);
        }
        if (!r && m_logonType == ACCOUNT) {
            r = CompareUtf16(m_account, op.m_account);
        }
    }
    if (!r) {
        r = CompareValues(m_timezoneOffset, op.m_timezoneOffset);
    }
    if (!r) {
        r = CompareValues<int>(m_pasvMode, op.m_pasvMode);
    }
    if (!r) {
        r = CompareValues<int>(m_encodingType, op.m_encodingType);
    }
    if (!r && m_encodingType == ENCODING_CUSTOM) {
        r = CompareUtf16(m_customEncoding, op.m_customEncoding);
    }
    if (!r) {
        r = CompareValues(m_bypassProxy, op.m_bypassProxy);
    }
    return r < 0;
}

// A linear scan of the real rows. An unknown value gets the terminator row, so callers see its
// empty prefix and default port 21.
const ProtocolInfo& CServer::FindProtocolInfo(ServerProtocol protocol)
{
    for (size_t i = 0; i < kProtocolRows; ++i) {
        if (kProtocols[i].protocol == protocol) {
            return kProtocols[i];
        }
    }
    return kProtocols[kProtocolRows];
}

// Case-insensitive in ASCII only. "ftp" finds FTP because its row comes before INSECURE_FTP; the
// terminator is never scanned, so an empty prefix gives UNKNOWN.
ServerProtocol CServer::GetProtocolFromPrefix(const wxString& prefix)
{
    for (size_t i = 0; i < kProtocolRows; ++i) {
        if (EqualsIgnoringAsciiCase(prefix, kProtocols[i].prefix)) {
            return kProtocols[i].protocol;
        }
    }
    return UNKNOWN;
}

wxString CServer::GetPrefixFromProtocol(ServerProtocol protocol)
{
    return wxString::FromUTF8(FindProtocolInfo(protocol).prefix);
}

unsigned int CServer::GetDefaultPort(ServerProtocol protocol)
{
    return FindProtocolInfo(protocol).defaultPort;
}

// The first row with that default port wins, so 21 gives FTP rather than FTPES or INSECURE_FTP. A
// port that is in no row gives UNKNOWN when defaultOnly is set, otherwise FTP.
ServerProtocol CServer::GetProtocolFromPort(unsigned int port, bool defaultOnly)
{
    for (size_t i = 0; i < kProtocolRows; ++i) {
        if (kProtocols[i].defaultPort == port) {
            return kProtocols[i].protocol;
        }
    }
    return defaultOnly ? UNKNOWN : FTP;
}

wxString CServer::GetProtocolName(ServerProtocol protocol)
{
    return Description(FindProtocolInfo(protocol));
}

// Compares against each description as it is displayed, translated where the row allows; unmatched
// text gives UNKNOWN.
ServerProtocol CServer::GetProtocolFromName(const wxString& name)
{
    for (size_t i = 0; i < kProtocolRows; ++i) {
        if (Description(kProtocols[i]) == name) {
            return kProtocols[i].protocol;
        }
    }
    return UNKNOWN;
}

// Answers from a fixed list of the four FTP variants, independently of the protocol table.
bool CServer::SupportsPostLoginCommands(ServerProtocol protocol)
{
    return protocol == FTP || protocol == FTPS || protocol == FTPES || protocol == INSECURE_FTP;
}

wxString CServer::GetNameFromServerType(ServerType type)
{
    assert(type >= 0 && type < SERVERTYPE_MAX);
    return Translated(kServerTypeNames[type]);
}

ServerType CServer::GetServerTypeFromName(const wxString& name)
{
    for (int i = 0; i < SERVERTYPE_MAX; ++i) {
        if (Translated(kServerTypeNames[i]) == name) {
            return static_cast<ServerType>(i);
        }
    }
    return DEFAULT;
}

// ANONYMOUS has no row in the list, so it reaches the final return.
wxString CServer::GetNameFromLogonType(LogonType type)
{
    assert(type != LOGONTYPE_MAX);
    for (const auto& [logonType, name] : kLogonTypeNames) {
        if (logonType == type) {
            return Translated(name);
        }
    }
    return _("Anonymous");
}

// Unmatched text, including the translated "Anonymous", gives ANONYMOUS.
LogonType CServer::GetLogonTypeFromName(const wxString& name)
{
    for (const auto& [logonType, text] : kLogonTypeNames) {
        if (Translated(text) == name) {
            return logonType;
        }
    }
    return ANONYMOUS;
}

// The local static builds the wxString once, on first call, so callers may keep the reference.
const wxString& CServer::GetUrlAnonymousPassword()
{
    static const wxString password(kUrlAnonymousPassword);
    return password;
}
