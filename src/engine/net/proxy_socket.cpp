/*
 * Runs the client side of an HTTP CONNECT, SOCKS 5 or SOCKS 4 handshake over a socket that is
 * connecting to a proxy. StartHandshake checks the arguments and puts the first request in
 * m_sendBuffer. Socket write events flush that buffer through SendPending. Read and close events
 * go through OnReceive to the HTTP or SOCKS receive loop, chosen by m_handshakeState. Each SOCKS
 * reply piece is read into m_recvBuffer up to the length that Want set, then ProcessSocksPiece
 * either queues the next request or ends with Succeed or Fail, and both of those post a socket
 * event to the owner. A SOCKS 4 target given by name is resolved on a detached thread, which
 * reports back through a lookup record that it shares with the proxy.
 */
#include "engine/net/proxy_socket.h"

#include "engine/ascii.h"
#include "engine/base64.h"
#include "engine/event_loop.h"
#include "engine/logger.h"
#include "engine/net/ip_address.h"
#include "engine/net/name_resolution.h"
#include "engine/net/socket.h"

#include <wx/intl.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The HTTP reply's header block must end within this many bytes (one is
// kept free, as the block is searched as text).
constexpr size_t kHttpBufferSize = 4096;
// Room for any SOCKS reply piece: the largest one Want asks for is a domain reply's rest, at most
// 255 + 2 = 257 bytes.
constexpr size_t kSocksBufferSize = 1024;
// SOCKS 5 length bytes.
constexpr size_t kMaxSocks5Length = 255;

// Tag type that sets the lookup's result event apart from every other CEvent instantiation.
struct socks4_resolved_event_type {};
// The lookup's result code (0 on success) and the dotted IPv4 address.
using CSocks4ResolvedEvent = CEvent<socks4_resolved_event_type, int, std::string>;

// Takes the length from the converted buffer rather than stopping at the first NUL.
std::string ToUtf8(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

// Blanks and control characters would break the request line or the
// SOCKS request apart.
bool IsSafeHost(const wxString& host)
{
    // Checks each code point, so non-ASCII letters pass; the space (0x20), C0 controls and DEL are
    // refused.
    for (const wxUniChar c : host) {
        if (c.GetValue() <= 0x20 || c.GetValue() == 0x7f) {
            return false;
        }
    }
    return true;
}

// CR or LF would end a request header line early, and NUL would cut the text short.
bool HasLineBreakOrNul(const wxString& text)
{
    for (const wxUniChar c : text) {
        if (c == '\r' || c == '\n' || c == '\0') {
            return true;
        }
    }
    return false;
}

// The four bytes of a dotted IPv4 address that IsIpv4Address accepted.
std::string Ipv4Bytes(const std::string& dotted)
{
    std::string bytes(4, '\0');
    size_t index = 0;
    unsigned int value = 0;
    for (const char c : dotted) {
        if (c == '.') {
            bytes[index] = static_cast<char>(value);
            value = 0;
            // Stops after four stored octets so the index never passes the end of the four bytes.
            if (++index == 4) {
                break;
            }
        }
        else {
            value = value * 10 + static_cast<unsigned int>(c - '0');
        }
    }
    // The last octet has no dot after it, so it is only stored here.
    if (index < 4) {
        bytes[index] = static_cast<char>(value);
    }
    return bytes;
}

std::string PortBytes(unsigned int port)
{
    // Network byte order, high byte first: port 8080 gives 0x1f, 0x90.
    return std::string{static_cast<char>((port >> 8) & 0xff), static_cast<char>(port & 0xff)};
}

wxString FromProxyText(const std::string& bytes)
{
    // The proxy's text may not be UTF-8. An empty result from non-empty bytes is taken as a failed
    // conversion, and ISO 8859-1 then maps every byte to a character.
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty() && !bytes.empty()) {
        text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    }
    return text;
}

// Reply codes 91 to 93 get a fixed text; any other code is shown by its number. Code 90 means
// success and is handled before this is called.
wxString Socks4ErrorText(int code)
{
    switch (code) {
    case 91:
        return _("Request rejected or failed");
    case 92:
        return _("Request failed - client is not running identd (or not reachable from server)");
    case 93:
        return _("Request failed - client's identd could not confirm the user ID string");
    default:
        return wxString::Format(_("Unassigned error code %d"), code);
    }
}

// Texts for the SOCKS 5 reply codes 1 to 8; other non-zero codes are shown by their number.
wxString Socks5ErrorText(int code)
{
    switch (code) {
    case 1:
        return _("General SOCKS server failure");
    case 2:
        return _("Connection not allowed by ruleset");
    case 3:
        return _("Network unreachable");
    case 4:
        return _("Host unreachable");
    case 5:
        return _("Connection refused");
    case 6:
        return _("TTL expired");
    case 7:
        return _("Command not supported");
    case 8:
        return _("Address type not supported");
    default:
        return wxString::Format(_("Unassigned error code %d"), code);
    }
}

}  // namespace

// Shared between the proxy and its lookup thread: the thread posts its
// result only while the proxy still exists.
struct CProxySocket::socks4_lookup
{
    // The thread holds it while checking target and posting, and the destructor holds it while
    // clearing target, so a post cannot overlap the proxy's destruction.
    std::mutex mutex;
    CProxySocket* target{};
};

// Takes over the socket's events, so connection, read and write events come here rather than to
// the owner while the handshake runs.
CProxySocket::CProxySocket(CEventHandler& handler, CSocket& socket, CLogger& logger)
    : CEventHandler(handler.event_loop_)
    , CBackend(handler)
    , m_pSocket(&socket)
    , m_logger(logger)
{
    m_pSocket->SetEventHandler(this);
}

CProxySocket::~CProxySocket()
{
    // Clears the lookup's target first, so a lookup that finishes after this point drops its
    // result instead of posting to a destroyed object.
    if (m_lookup) {
        std::lock_guard<std::mutex> lock(m_lookup->mutex);
        m_lookup->target = nullptr;
    }
    RemoveHandler();
    if (m_pSocket) {
        m_pSocket->SetEventHandler(nullptr);
    }
}

// The checks run in a fixed order: bad basic arguments give EINVAL before a running handshake
// gives EALREADY. Type values other than 1 to 3 give EPROTONOSUPPORT.
int CProxySocket::CheckArguments(ProxyType type, const wxString& host, unsigned int port, const wxString& user,
                                 const wxString& password) const
{
    if (type == unknown || host.empty() || port < 1 || port > 65535) {
        return EINVAL;
    }
    if (m_proxyState != State::idle) {
        return EALREADY;
    }
    if (type != HTTP && type != SOCKS5 && type != SOCKS4) {
        return EPROTONOSUPPORT;
    }
    if (!IsSafeHost(host)) {
        m_logger.LogMessage(LogMessageType::Error, _("The host name contains blanks or control characters."));
        return EINVAL;
    }
    if (HasLineBreakOrNul(user) || HasLineBreakOrNul(password)) {
        m_logger.LogMessage(LogMessageType::Error,
                            _("The proxy user name or password contains line breaks or NUL characters."));
        return EINVAL;
    }
    // SOCKS 5 carries these texts behind a single length byte, so the limit is counted in UTF-8
    // bytes, not characters.
    if (type == SOCKS5 && (ToUtf8(host).size() > kMaxSocks5Length || ToUtf8(user).size() > kMaxSocks5Length ||
                           ToUtf8(password).size() > kMaxSocks5Length)) {
        m_logger.LogMessage(LogMessageType::Error,
                            _("Host name, proxy user name and proxy password must not exceed 255 bytes each with a "
                              "SOCKS5 proxy."));
        return EINVAL;
    }
    // A non-empty expansion means the host parsed as an IPv6 address, which a SOCKS 4 request has
    // no field for.
    if (type == SOCKS4 && !ExpandIpv6Address(host).empty()) {
        m_logger.LogMessage(LogMessageType::Error, _("IPv6 addresses are not supported with SOCKS4 proxy"));
        return EINVAL;
    }
    return 0;
}

int CProxySocket::StartHandshake(ProxyType type, const wxString& host, unsigned int port, const wxString& user,
                                 const wxString& password)
{
    const int error = CheckArguments(type, host, port, user, password);
    if (error) {
        return error;
    }

    m_proxyType = type;
    m_host = host;
    m_port = port;
    m_user = user;
    m_pass = password;
    m_proxyState = State::handshaking;
    m_sendBuffer.clear();
    m_recvBufferPos = 0;

    // Nothing is sent here; the buffer is written once the socket reports that it can write.
    switch (type) {
    case HTTP:
        PrepareHttpRequest();
        break;
    case SOCKS4:
        // A SOCKS 4 reply is 8 bytes. The step is set before any lookup so that OnSocks4Resolved
        // can tell whether its result is still wanted.
        Want(socks4_reply, 8);
        // IPv6 literals were refused by CheckArguments, so an address here is IPv4.
        if (IsIpAddress(host)) {
            PrepareSocks4Request(ToUtf8(host));
        }
        else {
            // m_sendBuffer stays empty until the lookup answers, so write events send nothing
            // meanwhile.
            StartSocks4Lookup();
        }
        break;
    default:
        // Greeting: version 5, then the number of methods and the methods. That is no
        // authentication alone, or no authentication plus method 2, user name and password, when a
        // user is set.
        m_sendBuffer = m_user.empty() ? std::string{5, 1, 0} : std::string{5, 2, 0, 2};
        m_recvBuffer.assign(kSocksBufferSize, '\0');
        Want(socks5_method, 2);
        break;
    }
    return EINPROGRESS;
}

void CProxySocket::PrepareHttpRequest()
{
    std::string host = ToUtf8(m_host);
    // IPv6 literals need brackets in host:port form: "::1" with port 8080 becomes "[::1]:8080",
    // unless the host already starts with a bracket.
    if (!ExpandIpv6Address(m_host).empty() && m_host[0] != '[') {
        host = "[" + host + "]";
    }
    const std::string target = host + ":" + std::to_string(m_port);
    m_sendBuffer = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!m_user.empty()) {
        // Basic credentials are the base64 of "user:password".
        m_sendBuffer += "Proxy-Authorization: Basic " + ToUtf8(EncodeBase64(m_user + ":" + m_pass)) + "\r\n";
    }
    m_sendBuffer += "User-Agent: Kestrelon\r\n\r\n";
    m_recvBuffer.assign(kHttpBufferSize, '\0');
    m_handshakeState = http_reply;
}

void CProxySocket::PrepareSocks4Request(const std::string& dottedAddress)
{
    m_sendBuffer = std::string{4, 1} + PortBytes(m_port) + Ipv4Bytes(dottedAddress) + std::string(1, '\0');
}

void CProxySocket::StartSocks4Lookup()
{
    // A fresh record for each lookup. The thread holds its own shared_ptr copy, so the record
    // outlives the proxy if needed.
    m_lookup = std::make_shared<socks4_lookup>();
    m_lookup->target = this;
    std::thread([lookup = m_lookup, host = ToUtf8(m_host), loop = &event_loop_] {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        std::vector<resolved_address> addresses;
        int error = ResolveName(host.c_str(), nullptr, hints, addresses);
        std::string dotted;
        for (const resolved_address& address : addresses) {
            // The first IPv4 result is used, and only when the lookup reported no error.
            if (!error && address.family == AF_INET) {
                char text[INET_ADDRSTRLEN]{};
                const auto* in = reinterpret_cast<const sockaddr_in*>(&address.address);
                inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
                dotted = text;
                break;
            }
        }
        // A successful lookup that yielded no IPv4 address is still reported as a failure.
        if (!error && dotted.empty()) {
            error = EAI_NONAME;
        }
        // The lock is held across both the check and the send, so the destructor cannot finish
        // between them.
        std::lock_guard<std::mutex> lock(lookup->mutex);
        if (lookup->target) {
            loop->SendEvent(lookup->target, new CSocks4ResolvedEvent(error, std::move(dotted)));
        }
    }).detach();
}

void CProxySocket::OnSocks4Resolved(int error, std::string address)
{
    // The result is ignored once the handshake has ended or moved on, for example after the
    // connection to the proxy failed.
    if (m_proxyState != State::handshaking || m_handshakeState != socks4_reply) {
        return;
    }
    if (error) {
        m_logger.LogMessage(LogMessageType::Error,
                            _("Cannot resolve hostname to IPv4 address for use with SOCKS4 proxy."));
        Fail(error);
        return;
    }
    m_logger.LogMessage(LogMessageType::Status, _("SOCKS4 proxy will connect to: %s"), wxString::FromUTF8(address));
    PrepareSocks4Request(address);
    // If the write event already came while the buffer was empty, no further one may arrive, so
    // the request is sent now.
    if (m_can_write) {
        SendPending();
    }
}

void CProxySocket::PrepareSocks5Auth()
{
    const std::string user = ToUtf8(m_user);
    const std::string password = ToUtf8(m_pass);
    // Subnegotiation: version 1, then user and password, each behind a length byte. CheckArguments
    // capped both at 255 bytes.
    m_sendBuffer = std::string{1, static_cast<char>(user.size())} + user +
                   std::string(1, static_cast<char>(password.size())) + password;
    Want(socks5_auth, 2);
}

void CProxySocket::PrepareSocks5Request()
{
    // Version 5, command 1 (connect), reserved 0, then the address type and the address.
    m_sendBuffer = std::string{5, 1, 0};
    const wxString ipv6 = ExpandIpv6Address(m_host);
    if (!ipv6.empty()) {
        m_sendBuffer += '\x04';
        // Skips colons and joins each two hex digits that follow into one byte: the group "0db8"
        // gives 0x0d, 0xb8.
        for (size_t i = 0; i + 1 < ipv6.size(); ++i) {
            if (ipv6[i] == ':') {
                continue;
            }
            m_sendBuffer += static_cast<char>(HexDigitValue(ipv6[i]) * 16 + HexDigitValue(ipv6[i + 1]));
            ++i;
        }
    }
    else if (IsIpv4Address(m_host)) {
        m_sendBuffer += '\x01';
        m_sendBuffer += Ipv4Bytes(ToUtf8(m_host));
    }
    else {
        const std::string host = ToUtf8(m_host);
        m_sendBuffer += '\x03';
        m_sendBuffer += static_cast<char>(host.size());
        m_sendBuffer += host;
    }
    m_sendBuffer += PortBytes(m_port);
    // The reply's first piece is its version and status bytes.
    Want(socks5_request, 2);
}

void CProxySocket::Want(int step, size_t bytes)
{
    m_handshakeState = step;
    // Grows the buffer only when it is smaller; the larger HTTP buffer is kept as it is.
    if (m_recvBuffer.size() < kSocksBufferSize) {
        m_recvBuffer.assign(kSocksBufferSize, '\0');
    }
    m_recvBufferPos = 0;
    m_recvBufferLen = bytes;
}

int CProxySocket::Read(void*, unsigned int, int& error)
{
    error = EAGAIN;
    return -1;
}

int CProxySocket::Peek(void*, unsigned int, int& error)
{
    error = EAGAIN;
    return -1;
}

int CProxySocket::Write(const void*, unsigned int, int& error)
{
    error = EAGAIN;
    return -1;
}

void CProxySocket::ReleaseSocket()
{
    // Calling it again does nothing.
    if (m_pSocket) {
        m_pSocket->SetEventHandler(nullptr);
        m_pSocket = nullptr;
    }
}

void CProxySocket::operator()(const CEventBase& ev)
{
    dispatch<CSocketEvent, CHostAddressEvent, CSocks4ResolvedEvent>(
        ev, this, &CProxySocket::OnSocketEvent, &CProxySocket::OnHostAddress, &CProxySocket::OnSocks4Resolved);
}

void CProxySocket::OnHostAddress(CSocketEventSource*, const wxString& address)
{
    m_logger.LogMessage(LogMessageType::Status, _("Connecting to %s..."), address);
}

void CProxySocket::OnSocketEvent(CSocketEventSource*, SocketEventType type, int error)
{
    // After ReleaseSocket, events that were still queued are ignored.
    if (!m_pSocket) {
        return;
    }
    switch (type) {
    // The socket moves on to the next address by itself; this is only logged.
    case SocketEventType::connection_next:
        if (error) {
            m_logger.LogMessage(LogMessageType::Status,
                                _("Connection attempt failed with \"%s\", trying next address."),
                                CSocket::GetErrorDescription(error));
        }
        break;
    case SocketEventType::connection:
        if (error) {
            // Returns to idle so the failure is reported as `connection` with the socket's error,
            // not as a handshake failure.
            if (m_proxyState == State::handshaking) {
                m_proxyState = State::idle;
            }
            PostToOwner(SocketEventType::connection, error);
        }
        else {
            m_logger.LogMessage(LogMessageType::Status,
                                _("Connection with proxy established, performing handshake..."));
        }
        break;
    case SocketEventType::read:
    // A close goes the same way as a read: the receive loop then sees zero bytes or an error and
    // fails the handshake.
    case SocketEventType::close:
        OnReceive();
        break;
    case SocketEventType::write:
        SendPending();
        break;
    }
}

void CProxySocket::SendPending()
{
    // Writability is recorded even when there is nothing to send, so a request prepared later,
    // after a lookup or a SOCKS reply, can be flushed at once.
    m_can_write = true;
    if (m_proxyState != State::handshaking || m_sendBuffer.empty()) {
        return;
    }
    // Once the request is out, reply bytes that arrived while it was being sent are handled now,
    // since their read event is already spent.
    if (FlushSendBuffer() && m_can_read) {
        OnReceive();
    }
}

bool CProxySocket::FlushSendBuffer()
{
    // Partial writes remove what was sent and try again with the rest.
    while (!m_sendBuffer.empty()) {
        int error = 0;
        const int written =
            m_pSocket->Write(m_sendBuffer.data(), static_cast<unsigned int>(m_sendBuffer.size()), error);
        if (written < 0) {
            if (error == EAGAIN) {
                // The next write event resumes sending from what is left in the buffer.
                m_can_write = false;
            }
            else {
                Fail(error);
            }
            return false;
        }
        m_sendBuffer.erase(0, static_cast<size_t>(written));
    }
    return true;
}

void CProxySocket::OnReceive()
{
    m_can_read = true;
    if (m_proxyState != State::handshaking) {
        return;
    }
    if (m_handshakeState == http_reply) {
        ReceiveHttpReply();
    }
    else if (m_handshakeState <= socks4_reply) {
        ReceiveSocksReply();
    }
    else {
        m_logger.LogMessage(LogMessageType::DebugWarning, "Unhandled handshake state %d", m_handshakeState);
        Fail(ECONNABORTED);
    }
}

void CProxySocket::ReceiveHttpReply()
{
    while (m_proxyState == State::handshaking) {
        // Checked first, so a re-entered call with a complete header is processed without touching
        // the socket.
        if (std::string(m_recvBuffer.data(), m_recvBufferPos).find("\r\n\r\n") != std::string::npos) {
            ProcessHttpHeader();
            return;
        }
        // One byte stays free, so the header block may hold at most 4095 bytes before it is given
        // up.
        if (m_recvBufferPos + 1 >= kHttpBufferSize) {
            m_logger.LogMessage(LogMessageType::DebugWarning, "Incoming header too large");
            Fail(ENOMEM);
            return;
        }

        // Peek, so that nothing after the header block is taken from the
        // socket: it belongs to the next layer.
        char* free = &m_recvBuffer[m_recvBufferPos];
        const auto room = static_cast<unsigned int>(kHttpBufferSize - m_recvBufferPos - 1);
        int error = 0;
        int peeked = m_pSocket->Peek(free, room, error);
        if (peeked < 0 && error == EAGAIN) {
            // A peek does not re-arm the socket's read event; a read does.
            // While the header block is incomplete, the next byte belongs
            // to it, so reading one is safe.
            peeked = m_pSocket->Read(free, 1, error);
            if (peeked < 0 && error == EAGAIN) {
                m_can_read = false;
                return;
            }
            if (peeked > 0) {
                if (!m_sendBuffer.empty()) {
                    m_logger.LogMessage(LogMessageType::DebugWarning, "Incoming data before request fully sent");
                    Fail(ECONNABORTED);
                    return;
                }
                ++m_recvBufferPos;
                continue;
            }
        }
        if (peeked < 0) {
            Fail(error);
            return;
        }
        // Zero bytes means the proxy closed the connection before its reply was complete.
        if (peeked == 0) {
            Fail(ECONNABORTED);
            return;
        }
        // A reply that arrives before the request has been fully sent cannot be a valid answer to
        // it.
        if (!m_sendBuffer.empty()) {
            m_logger.LogMessage(LogMessageType::DebugWarning, "Incoming data before request fully sent");
            Fail(ECONNABORTED);
            return;
        }

        // The search covers the earlier bytes too, since the blank line may straddle two peeks. If
        // the buffer ends in "\r\n\r" and the peek starts with "\n", then end = pos - 3 and take =
        // 1.
        const std::string gathered(m_recvBuffer.data(), m_recvBufferPos + static_cast<size_t>(peeked));
        const size_t end = gathered.find("\r\n\r\n");
        const size_t take = end == std::string::npos ? static_cast<size_t>(peeked) : end + 4 - m_recvBufferPos;
        const int read = m_pSocket->Read(free, static_cast<unsigned int>(take), error);
        // Reading fewer bytes than were peeked would leave the buffer out of step with the socket.
        if (read != static_cast<int>(take)) {
            m_logger.LogMessage(LogMessageType::DebugWarning, "Could not read what got peeked");
            Fail(ECONNABORTED);
            return;
        }
        m_recvBufferPos += take;
    }
}

void CProxySocket::ProcessHttpHeader()
{
    const std::string header(m_recvBuffer.data(), m_recvBufferPos);
    // Only the status line up to the first CR is judged; the other header lines are ignored.
    const std::string line = header.substr(0, header.find('\r'));
    m_logger.LogMessage(LogMessageType::Response, _("Proxy reply: %s"), FromProxyText(line));
    // Any 2xx status counts as success: "HTTP/1.1 200 Connection established" succeeds, while
    // "HTTP/1.1 407 ..." fails with ECONNRESET.
    if (line.compare(0, 10, "HTTP/1.1 2") == 0 || line.compare(0, 10, "HTTP/1.0 2") == 0) {
        Succeed();
    }
    else {
        Fail(ECONNRESET);
    }
}

void CProxySocket::ReceiveSocksReply()
{
    while (m_can_read && m_proxyState == State::handshaking) {
        // Waits until the request is fully sent; SendPending calls OnReceive once the buffer is
        // empty.
        if (!m_sendBuffer.empty()) {
            return;
        }
        int error = 0;
        // Asks only for what the current piece still lacks, so no byte after the proxy's reply is
        // taken from the socket.
        const int read = m_pSocket->Read(&m_recvBuffer[m_recvBufferPos],
                                         static_cast<unsigned int>(m_recvBufferLen - m_recvBufferPos), error);
        if (read < 0) {
            if (error == EAGAIN) {
                m_can_read = false;
            }
            else {
                Fail(error);
            }
            return;
        }
        if (read == 0) {
            Fail(ECONNABORTED);
            return;
        }
        m_recvBufferPos += static_cast<size_t>(read);
        if (m_recvBufferPos == m_recvBufferLen) {
            // Reset before processing, because a final piece (SOCKS 4, or SOCKS 5's address) does
            // not call Want.
            m_recvBufferPos = 0;
            ProcessSocksPiece();
        }
    }
}

void CProxySocket::ProcessSocksPiece()
{
    // Read as unsigned so that codes above 127 compare and print correctly.
    const auto byte = [this](size_t i) { return static_cast<unsigned char>(m_recvBuffer[i]); };

    if (m_handshakeState == socks4_reply) {
        // Byte 0 is the reply version and is not checked; 90 means granted. The remaining six
        // bytes are not used.
        if (byte(1) == 90) {
            Succeed();
            return;
        }
        m_logger.LogMessage(LogMessageType::Error, _("Proxy request failed: %s"), Socks4ErrorText(byte(1)));
        Fail(ECONNABORTED);
        return;
    }

    if (m_handshakeState == socks5_auth && byte(0) != 1) {
        m_logger.LogMessage(LogMessageType::DebugWarning,
                            "Unknown protocol version of SOCKS Username/Password Authentication subnegotiation: %d",
                            byte(0));
        Fail(ECONNABORTED);
        return;
    }
    if ((m_handshakeState == socks5_method || m_handshakeState == socks5_request) && byte(0) != 5) {
        m_logger.LogMessage(LogMessageType::DebugWarning, "Unknown SOCKS protocol version: %d", byte(0));
        Fail(ECONNABORTED);
        return;
    }

    if (m_handshakeState == socks5_method) {
        // Method 0 goes straight to the request; 2 needs a login first. Anything else, such as
        // 0xff, ends the handshake.
        if (byte(1) == 0) {
            PrepareSocks5Request();
        }
        else if (byte(1) == 2) {
            PrepareSocks5Auth();
        }
        else {
            m_logger.LogMessage(LogMessageType::DebugWarning, "No supported SOCKS5 auth method");
            Fail(ECONNABORTED);
            return;
        }
    }
    else if (m_handshakeState == socks5_auth) {
        if (byte(1) != 0) {
            m_logger.LogMessage(LogMessageType::DebugWarning, "Proxy authentication failed");
            Fail(ECONNABORTED);
            return;
        }
        PrepareSocks5Request();
    }
    else if (m_handshakeState == socks5_request) {
        if (byte(1) != 0) {
            m_logger.LogMessage(LogMessageType::DebugWarning, "Proxy request failed: %s", Socks5ErrorText(byte(1)));
            Fail(ECONNABORTED);
            return;
        }
        // Reserved byte, address type, first byte of the address.
        Want(socks5_request_addrtype, 3);
        return;
    }
    else if (m_handshakeState == socks5_request_addrtype) {
        // Byte 0 of this piece is the reserved byte, so the address type is byte 1.
        const unsigned char addressType = byte(1);
        if (addressType != 1 && addressType != 3 && addressType != 4) {
            m_logger.LogMessage(LogMessageType::DebugWarning,
                                "Proxy request failed: Unknown address type in CONNECT reply");
            Fail(ECONNABORTED);
            return;
        }
        // The rest of the address, then the port.
        Want(socks5_request_address, addressType == 1 ? 5 : addressType == 4 ? 17 : byte(2) + 2u);
        return;
    }
    else {
        // The bound address and port are not used.
        Succeed();
        return;
    }

    // A new request or login waits in the send buffer.
    if (m_can_write) {
        // If the socket is not writable now, the next write event sends the buffer.
        FlushSendBuffer();
    }
}

void CProxySocket::Succeed()
{
    // Once the state is connected, CheckArguments returns EALREADY, so a new handshake is refused.
    m_proxyState = State::connected;
    PostToOwner(SocketEventType::connection, 0);
}

void CProxySocket::Fail(int error)
{
    // Going idle stops the receive loops and makes later socket events do nothing.
    m_proxyState = State::idle;
    PostToOwner(SocketEventType::close, error);
}

void CProxySocket::PostToOwner(SocketEventType type, int error)
{
    // The event's source is this object, which lets the owner tell the handshake's result apart
    // from the socket's own events.
    m_pEvtHandler.event_loop_.SendEvent(&m_pEvtHandler,
                                        new CSocketEvent(static_cast<CSocketEventSource*>(this), type, error));
}
