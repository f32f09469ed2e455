/*
 * Asks an HTTP server for this machine's external address: Fetch splits the URL, connects a plain
 * socket and queues one GET request. OnSend writes the request and OnReceive feeds the reply to a
 * CHttpFirstLineReader, whose result Handle acts on. A redirect starts a new fetch, up to
 * kMaxRedirects of them. End stores the outcome, success or failure, in one process-wide record
 * under a mutex that every resolver shares, so a later GetExternalIP call without force reuses it.
 * End then sends CExternalIPResolveEvent to the handler, except when the end came within
 * GetExternalIP itself.
 */
#include "engine/http/external_ip_resolver.h"

#include "engine/event_loop.h"
#include "engine/net/ip_address.h"
#include "engine/net/socket_events.h"

#include <cerrno>
#include <mutex>

#include <wx/regex.h>

namespace
{
// The one result shared by every resolver in the process, since Held() returns a function-local
// static. held marks that an attempt finished, so it is true after a failure as well, with address
// left empty.
struct held_result
{
    std::mutex mutex;
    wxString address;
    bool held{false};
};

held_result& Held()
{
    static held_result result;
    return result;
}

struct url_parts
{
    wxString hostHeader;
    wxString host;
    unsigned int port{80};
    std::string target;
};

// "http://host[:port][/path]" or, unless `needScheme`, the same without the
// scheme. Only printable ASCII without blanks is accepted: the text goes
// into the request as it stands.
bool SplitUrl(const wxString& url, bool needScheme, url_parts& parts)
{
    for (wxUniChar c : url) {
        if (c <= 0x20 || c >= 0x7f) {
            return false;
        }
    }
    wxString rest = url;
    int scheme = url.Find(wxT("://"));
    if (scheme != wxNOT_FOUND) {
        if (url.Left(static_cast<size_t>(scheme)).Lower() != wxT("http")) {
            return false;
        }
        rest = url.Mid(static_cast<size_t>(scheme) + 3);
    }
    else if (needScheme) {
        return false;
    }

    int slash = rest.Find('/');
    wxString hostPart = slash == wxNOT_FOUND ? rest : rest.Left(static_cast<size_t>(slash));
    wxString path = slash == wxNOT_FOUND ? wxString(wxT("/")) : rest.Mid(static_cast<size_t>(slash));
    parts.hostHeader = hostPart;

    wxString host = hostPart;
    parts.port = 80;
    // The last ':' counts as a port separator only when it follows the last ']', so IPv6 colons
    // are never taken for it: "[::1]:8080" gives host "::1" and port 8080, while "[::1]" keeps
    // port 80.
    int colon = hostPart.Find(':', true);
    int bracket = hostPart.Find(']', true);
    if (colon != wxNOT_FOUND && colon > bracket) {
        host = hostPart.Left(static_cast<size_t>(colon));
        unsigned long port = 0;
        if (hostPart.Mid(static_cast<size_t>(colon) + 1).ToULong(&port) && port >= 1 && port <= 65535) {
            parts.port = static_cast<unsigned int>(port);
        }
    }
    if (host.size() > 2 && host[0] == '[' && host.Last() == ']') {
        host = host.Mid(1, host.size() - 2);
    }
    if (host.empty()) {
        return false;
    }
    parts.host = host;
    // The character check above rejected everything outside printable ASCII, so ToAscii loses
    // nothing here.
    parts.target = std::string(path.ToAscii());
    return true;
}
}  // namespace

CExternalIPResolver::CExternalIPResolver(CEventHandler& handler)
    : CEventHandler(handler.event_loop_)
    , m_handler(&handler)
{
}

CExternalIPResolver::~CExternalIPResolver()
{
    RemoveHandler();
    DropConnection();
}

void CExternalIPResolver::GetExternalIP(const wxString& url, CSocket::FamilyChoice family, bool force)
{
    {
        held_result& held = Held();
        std::lock_guard<std::mutex> lock(held.mutex);
        // A held result, even a failed one, ends the call at once unless force is set: m_done is
        // set and no event is sent.
        if (held.held && !force) {
            m_done = true;
            return;
        }
        // Only the flag is cleared. The address stays until End overwrites it, so Successful and
        // GetIP keep giving the old address while the fetch runs.
        held.held = false;
    }

    m_family = family;
    m_redirects = 0;
    m_starting = true;
    // While m_starting is set, an end reached inside this call sends no event to the handler; only
    // m_done records it.
    if (!Fetch(url)) {
        End(wxString());
    }
    m_starting = false;
}

bool CExternalIPResolver::Successful()
{
    held_result& held = Held();
    std::lock_guard<std::mutex> lock(held.mutex);
    return !held.address.empty();
}

wxString CExternalIPResolver::GetIP()
{
    held_result& held = Held();
    std::lock_guard<std::mutex> lock(held.mutex);
    // The string is built anew from the characters, so it shares no buffer with the held one,
    // which other threads read under the mutex.
    return wxString(held.address.wc_str());
}

void CExternalIPResolver::ResetHeldResult()
{
    held_result& held = Held();
    std::lock_guard<std::mutex> lock(held.mutex);
    held.address.clear();
    held.held = false;
}

wxString CExternalIPResolver::ExtractAddress(const std::string& text, bool ipv6)
{
    wxString line(text.c_str(), wxConvISO8859_1);
    if (ipv6) {
        if (line.StartsWith(wxT("["))) {
            if (!line.EndsWith(wxT("]"))) {
                return wxString();
            }
            line = line.Mid(1, line.size() - 2);
        }
        // For IPv6 the body may be bracketed. It counts only when ExpandIpv6Address accepts it,
        // and it is returned as given, not expanded.
        return ExpandIpv6Address(line).empty() ? wxString() : line;
    }

    const wxString number = wxT("0*[0-9]{1,3}");
    wxRegEx regex(wxT("(^|[^.[:digit:]])(") + number + wxT("\\.") + number + wxT("\\.") + number + wxT("\\.") +
                      number + wxT(")([^.[:digit:]]|$)"),
                  wxRE_EXTENDED);
    if (!regex.IsValid() || !regex.Matches(line)) {
        return wxString();
    }
    wxString dotted = regex.GetMatch(line, 2);
    wxString address;
    for (int i = 0; i < 4; ++i) {
        unsigned long octet = 0;
        if (!dotted.BeforeFirst('.').ToULong(&octet) || octet > 255) {
            return wxString();
        }
        dotted = dotted.AfterFirst('.');
        address += wxString::Format(i ? wxT(".%lu") : wxT("%lu"), octet);
    }
    return address;
}

void CExternalIPResolver::operator()(const CEventBase& ev)
{
    dispatch<CSocketEvent>(ev, this, &CExternalIPResolver::OnSocketEvent);
}

void CExternalIPResolver::OnSocketEvent(CSocketEventSource* source, SocketEventType type, int error)
{
    if (!m_socket || source != m_socket.get()) {
        return;
    }
    switch (type) {
    case SocketEventType::connection:
        if (error) {
            End(wxString());
        }
        else {
            OnSend();
        }
        break;
    case SocketEventType::write:
        OnSend();
        break;
    case SocketEventType::read:
        OnReceive();
        break;
    case SocketEventType::close: {
        // m_fetches shows whether OnReceive started a new fetch after a redirect. The reader's
        // Close decides the end only when the same fetch's socket is still open.
        unsigned int fetch = m_fetches;
        OnReceive();
        if (m_socket && fetch == m_fetches) {
            Handle(m_reader->Close());
        }
        break;
    }
    default:
        break;
    }
}

bool CExternalIPResolver::Fetch(const wxString& url)
{
    url_parts parts;
    // Redirect targets must carry the scheme; only the first URL may leave it out.
    if (!SplitUrl(url, m_redirects > 0, parts)) {
        return false;
    }
    ++m_fetches;
    m_reader = std::make_unique<CHttpFirstLineReader>();
    m_socket = std::make_unique<CSocket>(this);
    int result = m_socket->Connect(parts.host, parts.port, m_family);
    // EINPROGRESS means the connection is under way; the request waits in m_sendBuffer until the
    // connection event arrives.
    if (result && result != EINPROGRESS) {
        return false;
    }
    m_sendBuffer = "GET " + parts.target + " HTTP/1.1\r\nHost: " + std::string(parts.hostHeader.ToAscii()) +
                   "\r\nUser-Agent: Kestrelon 3\r\nConnection: close\r\n\r\n";
    m_sent = 0;
    return true;
}

void CExternalIPResolver::OnSend()
{
    // Partial writes advance m_sent, and a would-block leaves the rest for the next write event.
    while (m_sent < m_sendBuffer.size()) {
        int error = 0;
        int written = m_socket->Write(m_sendBuffer.data() + m_sent,
                                      static_cast<unsigned int>(m_sendBuffer.size() - m_sent), error);
        if (written < 0 && error == EAGAIN) {
            return;
        }
        if (written <= 0) {
            End(wxString());
            return;
        }
        m_sent += static_cast<size_t>(written);
    }
    // An empty m_sendBuffer marks the request as fully sent, which OnReceive requires before it
    // reads. Reading starts at once because the reply may already have arrived.
    if (!m_sendBuffer.empty()) {
        m_sendBuffer.clear();
        m_sent = 0;
        OnReceive();
    }
}

void CExternalIPResolver::OnReceive()
{
    if (!m_socket || !m_sendBuffer.empty()) {
        return;
    }
    char buffer[CHttpFirstLineReader::kMaxLine];
    while (m_socket && !m_done) {
        int error = 0;
        int read = m_socket->Read(buffer, sizeof(buffer), error);
        if (read < 0) {
            if (error != EAGAIN) {
                End(wxString());
            }
            return;
        }
        // The server's close: what arrived counts (a body need not end its line).
        CHttpFirstLineReader::Result result = read ? m_reader->Feed(buffer, static_cast<size_t>(read))
                                                   : m_reader->Close();
        if (result != CHttpFirstLineReader::Result::more || !read) {
            Handle(result);
            return;
        }
    }
}

void CExternalIPResolver::Handle(CHttpFirstLineReader::Result result)
{
    switch (result) {
    case CHttpFirstLineReader::Result::more:
        break;
    case CHttpFirstLineReader::Result::line:
        End(ExtractAddress(m_reader->Body(), m_family == CSocket::family_ipv6));
        break;
    case CHttpFirstLineReader::Result::failure:
        End(wxString());
        break;
    case CHttpFirstLineReader::Result::redirect: {
        // The target is copied out before DropConnection runs and before Fetch replaces m_reader.
        wxString target(m_reader->RedirectTarget().c_str(), wxConvISO8859_1);
        DropConnection();
        // m_redirects is raised before the check, so at most kMaxRedirects redirects are followed.
        if (++m_redirects > kMaxRedirects || !Fetch(target)) {
            End(wxString());
        }
        break;
    }
    }
}

void CExternalIPResolver::End(const wxString& address)
{
    DropConnection();
    // Only the first end stores a result and notifies the handler; later calls only drop the
    // connection.
    if (m_done) {
        return;
    }
    m_done = true;
    {
        held_result& held = Held();
        std::lock_guard<std::mutex> lock(held.mutex);
        held.address = wxString(address.wc_str());
        held.held = true;
    }
    if (!m_starting && m_handler) {
        event_loop_.SendEvent(m_handler, new CExternalIPResolveEvent());
    }
    m_handler = nullptr;
}

void CExternalIPResolver::DropConnection()
{
    m_socket.reset();
    m_sendBuffer.clear();
    m_sent = 0;
}
