/*
 * Runs a TCP control connection, directly or through the configured proxy. It owns one CSocket for
 * the life of the connection and swaps the backend that reads and writes it: a rate-limited
 * stream, the proxy layer during a handshake, then the stream again. Connect() converts the host,
 * then ContinueConnect() and ConnectTo() start the socket, and the socket's events come back
 * through operator() to the OnConnect(), OnReceive(), OnSend() and OnClose() hooks. Outgoing bytes
 * go through m_sendBuffer, so a partial write keeps its order. ResetSocket() tears the chain down
 * in a fixed order before the descriptor closes.
 */
#include "engine/net/real_control_socket.h"

#include "engine/kestrelon_engine_private.h"
#include "engine/net/ip_address.h"
#include "engine/net/proxy_socket.h"
#include "engine/net/socket.h"
#include "engine/net/socket_backend.h"
#include "engine/option_index.h"
#include "engine/options_base.h"

#include <wx/translation.h>

#include <idn2.h>

#include <cassert>
#include <cerrno>
#include <climits>

CRealControlSocket::CRealControlSocket(CKestrelonEnginePrivate& engine)
    : CControlSocket(engine)
    , m_pSocket(std::make_unique<CSocket>(this))
{
    // The connection starts with a plain stream backend; a proxied connect replaces it in
    // StartProxyHandshake() and gets it back in FinishProxyHandshake().
    SetBackend(std::make_unique<CSocketBackend>(*this, *m_pSocket, m_engine.GetRateLimiter()));
}

CRealControlSocket::~CRealControlSocket()
{
    RemoveHandler();
    ResetSocket();
    // Backends hold a reference to *m_pSocket, so the socket is destroyed only after ResetSocket()
    // has dropped them all and closed it.
    m_pSocket.reset();
}

int CRealControlSocket::Connect(const CServer& server)
{
    SetWait(true);
    InitCustomEncoding(server);
    // The copy must exist before ContinueConnect(), which fails with an internal error without it.
    // It keeps the ASCII host, so UsesProxy() and the proxy target see the converted name.
    m_pCurrentServer = std::make_unique<CServer>(server);
    m_pCurrentServer->SetHost(ConvertDomainName(server.GetHost()), server.GetPort());
    return ContinueConnect();
}

bool CRealControlSocket::Connected()
{
    return m_pSocket->GetState() == CSocket::connected;
}

int CRealControlSocket::DoClose(int code)
{
    ResetSocket();
    return CControlSocket::DoClose(code);
}

wxString CRealControlSocket::ConvertDomainName(const wxString& domain)
{
    // Plain names, numeric addresses (IPv6 ones too) stay as they are.
    if (domain.IsAscii()) {
        return domain;
    }
    char* ascii = nullptr;
    // libidn2 takes NUL-terminated UTF-8, applies NFC normalisation and non-transitional IDNA2008
    // processing, and allocates the result. For example, "bücher.example" becomes
    // "xn--bcher-kva.example".
    const int result = idn2_to_ascii_8z(domain.utf8_str().data(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (result != IDN2_OK || !ascii) {
        LogMessage(LogMessageType::DebugWarning, "Could not convert domain name");
        // On failure the original string is still used to connect, and only a debug warning
        // records it.
        return domain;
    }
    // The string is copied before idn2_free(), because the buffer belongs to libidn2.
    const wxString converted = wxString::FromUTF8(ascii);
    idn2_free(ascii);
    return converted;
}

int CRealControlSocket::ContinueConnect()
{
    if (!m_pCurrentServer) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "m_pCurrentServer is 0");
        DoClose(KS_REPLY_INTERNALERROR);
        return KS_REPLY_ERROR;
    }

    // Through a proxy the server itself is the proxy's target.
    wxString host = m_pCurrentServer->GetHost();
    unsigned int port = m_pCurrentServer->GetPort();
    if (!UsesProxy()) {
        // dynamic_cast yields null when the current operation is not a connect; a record with an
        // empty host leaves the server's own address in place.
        if (const auto* record = dynamic_cast<const CConnectOpData*>(m_pCurOpData)) {
            if (!record->host.empty()) {
                host = ConvertDomainName(record->host);
                port = static_cast<unsigned int>(record->port);
            }
        }
    }

    bool proxyFailed = false;
    const int result = ConnectTo(host, port, proxyFailed);
    // Both 0 and EINPROGRESS mean the attempt is under way; its outcome arrives later as a
    // connection socket event, so the caller only sees KS_REPLY_WOULDBLOCK.
    if (result != 0 && result != EINPROGRESS) {
        if (proxyFailed) {
            LogMessage(LogMessageType::Error, _("Could not start proxy handshake: %s"),
                       CSocket::GetErrorDescription(result));
        }
        else {
            LogMessage(LogMessageType::Error, _("Could not connect to server: %s"),
                       CSocket::GetErrorDescription(result));
        }
        // The transport is torn down before KS_REPLY_ERROR is returned, so a retry starts from a
        // socket in state none.
        DoClose(KS_REPLY_DISCONNECTED);
        return KS_REPLY_ERROR;
    }
    return KS_REPLY_WOULDBLOCK;
}

bool CRealControlSocket::UsesProxy() const
{
    const int proxyType = m_engine.GetOptions().GetIntOption(OPTION_PROXY_TYPE);
    // This relies on the proxy types from HTTP to SOCKS4 being consecutive enum values. With no
    // current server the answer is false.
    return proxyType >= CProxySocket::HTTP && proxyType <= CProxySocket::SOCKS4 && m_pCurrentServer &&
           !m_pCurrentServer->GetBypassProxy();
}

int CRealControlSocket::ConnectTo(const wxString& host, unsigned int port, bool& proxyFailed)
{
    // Reset first, so the flag only reports a handshake that failed to start, never a failed
    // direct connect.
    proxyFailed = false;
    wxString connectHost = host;
    unsigned int connectPort = port;
    if (UsesProxy()) {
        // From here on, the socket connects to the proxy's address, and `host`:`port` becomes only
        // the handshake's target.
        const int result = StartProxyHandshake(host, port, connectHost, connectPort);
        if (result != EINPROGRESS) {
            proxyFailed = true;
            return result;
        }
    }

    // The status line appears only for names that need resolving, not for numeric addresses.
    if (!IsIpAddress(connectHost)) {
        LogMessage(LogMessageType::Status, _("Resolving address of %s"), connectHost);
    }
    // family_any lets the resolver return IPv4 and IPv6 addresses; each failed address is reported
    // as a connection_next event.
    return m_pSocket->Connect(connectHost, connectPort, CSocket::family_any);
}

int CRealControlSocket::StartProxyHandshake(const wxString& host, unsigned int port, wxString& proxyHost,
                                            unsigned int& proxyPort)
{
    COptionsBase& options = m_engine.GetOptions();
    CServer target = *m_pCurrentServer;
    target.SetHost(host, port);
    LogMessage(LogMessageType::Status, _("Connecting to %s through proxy"), target.FormatHost());
    proxyHost = options.GetStringOption(OPTION_PROXY_HOST);
    const int configuredPort = options.GetIntOption(OPTION_PROXY_PORT);
    // A port of 0 or below becomes 0, which CSocket::Connect() rejects with EINVAL.
    // ContinueConnect() then reports "Could not connect to server", because proxyFailed stays
    // false.
    proxyPort = configuredPort > 0 ? static_cast<unsigned int>(configuredPort) : 0;

    DestroyBackend();
    m_proxyLayer = std::make_unique<CProxySocket>(*this, *m_pSocket, *this);
    // m_pBackend now points at the proxy layer while m_ownBackend stays empty, so only
    // m_proxyLayer owns the layer, and the later SetBackend() assertion holds.
    m_pBackend = m_proxyLayer.get();

    const int type = options.GetIntOption(OPTION_PROXY_TYPE);
    // The option is cast unchecked here; ConnectTo() only calls this after UsesProxy() has checked
    // its range.
    return m_proxyLayer->StartHandshake(static_cast<CProxySocket::ProxyType>(type), host, port,
                                        options.GetStringOption(OPTION_PROXY_USER),
                                        options.GetStringOption(OPTION_PROXY_PASS));
}

void CRealControlSocket::OnConnect()
{
}

void CRealControlSocket::OnReceive()
{
}

int CRealControlSocket::OnClose(int error)
{
    LogMessage(LogMessageType::DebugVerbose, "CRealControlSocket::OnClose(%d)", error);
    // A failed connect has its own end line.
    if (GetCurrentCommandId() != static_cast<int>(Command::connect)) {
        // An error of 0 means the peer ended the stream in order; any other value is the socket
        // error.
        if (error) {
            LogMessage(LogMessageType::Error, _("Disconnected from server: %s"), CSocket::GetErrorDescription(error));
        }
        else {
            LogMessage(LogMessageType::Error, _("Connection closed by server"));
        }
    }
    // The DoClose() result is returned, so an event handler can pass it on.
    return DoClose(KS_REPLY_DISCONNECTED);
}

void CRealControlSocket::ResetSocket()
{
    // Every layer leaves the event loop before the descriptor is shut down
    // and closed. A layer with a loop of its own (TLS, the proxy handshake)
    // may be reading the socket on the loop thread while this runs on the
    // thread that destroys the connection; its end waits for that. Closed
    // first, the descriptor's number could be read (or written) by the layer
    // after another connection or file of the process was given it.
    DestroyBackend();
    // The proxy layer goes after the current backend, which may be that layer, and shrink_to_fit()
    // gives the buffer's memory back.
    m_proxyLayer.reset();
    m_sendBuffer.clear();
    m_sendBuffer.shrink_to_fit();

    // An orderly end: the server reads the end of the stream, not a reset
    // that a close with unread bytes would cause.
    const CSocket::SocketState state = m_pSocket->GetState();
    // Only these states have a peer stream to end. For example, a socket still connecting or
    // listening is simply closed.
    if (state == CSocket::connected || state == CSocket::closing) {
        m_pSocket->ShutdownWrite();
        m_pSocket->DiscardPendingInput();
    }
    // Close() also removes the socket events still queued for this handler and detaches it from
    // the socket.
    m_pSocket->Close();
}

void CRealControlSocket::DestroyBackend()
{
    // The pointer is cleared before the owned object goes. When it pointed at the proxy layer, the
    // reset below finds nothing, and the layer lives on in m_proxyLayer.
    m_pBackend = nullptr;
    m_ownBackend.reset();
}

void CRealControlSocket::SetBackend(std::unique_ptr<CBackend> backend)
{
    // Precondition: DestroyBackend() ran since the last SetBackend(), or this is the first call.
    assert(!m_ownBackend);
    m_ownBackend = std::move(backend);
    m_pBackend = m_ownBackend.get();
}

// Sending.

bool CRealControlSocket::Send(const char* buffer, size_t length)
{
    // A true return means the bytes are queued, not that they were sent; the write event calls
    // OnSend() for the rest.
    SetWait(true);
    if (!m_sendBuffer.empty()) {
        // Nothing overtakes what waits already.
        m_sendBuffer.append(buffer, length);
        return true;
    }
    // With no backend (after ResetSocket()), nothing is queued, and the caller learns it at once.
    if (!m_pBackend) {
        return false;
    }
    m_sendBuffer.assign(buffer, length);
    return Flush();
}

void CRealControlSocket::OnSend()
{
    // A write event can arrive with nothing queued, or after the transport was reset; both are
    // ignored.
    if (!m_sendBuffer.empty() && m_pBackend) {
        Flush();
    }
}

bool CRealControlSocket::Flush()
{
    // Write until the backend would block: only then does a write event
    // follow (the rate limiter caps single writes without blocking).
    while (!m_sendBuffer.empty()) {
        // The clamp keeps the count inside what the int result of Write() can report. A 3 GiB
        // buffer, for example, goes out in chunks of at most 2147483647 bytes.
        const auto size = static_cast<unsigned int>(std::min<size_t>(m_sendBuffer.size(), INT_MAX));
        int error = 0;
        const int written = m_pBackend->Write(m_sendBuffer.data(), size, error);
        if (written < 0) {
            // On EAGAIN the unsent bytes stay in order at the front of the buffer for the next
            // write event.
            if (error == EAGAIN) {
                return true;
            }
            LogMessage(LogMessageType::Error, _("Could not write to socket: %s"), CSocket::GetErrorDescription(error));
            if (GetCurrentCommandId() != static_cast<int>(Command::connect)) {
                LogMessage(LogMessageType::Error, _("Disconnected from server"));
            }
            DoClose(KS_REPLY_DISCONNECTED);
            return false;
        }
        // A write of 0 bytes is treated like blocking; the buffer stays as it is.
        if (written == 0) {
            return true;
        }
        SetActive(0);
        // Only the accepted prefix is dropped, and the loop offers the rest again.
        m_sendBuffer.erase(0, static_cast<size_t>(written));
    }
    // The buffer is emptied here, so its capacity is released.
    m_sendBuffer.shrink_to_fit();
    return true;
}

// Events.

void CRealControlSocket::operator()(const CEventBase& ev)
{
    // dispatch() returns true only for the two socket event types; all other events go to the base
    // class.
    if (dispatch<CSocketEvent, CHostAddressEvent>(ev, this, &CRealControlSocket::OnSocketEvent,
                                                  &CRealControlSocket::OnHostAddress)) {
        return;
    }
    CControlSocket::operator()(ev);
}

void CRealControlSocket::OnHostAddress(CSocketEventSource*, const wxString& address)
{
    // An address report that arrives after ResetSocket() is ignored, like the socket events below.
    if (m_pBackend) {
        LogMessage(LogMessageType::Status, _("Connecting to %s..."), address);
    }
}

void CRealControlSocket::OnSocketEvent(CSocketEventSource*, SocketEventType type, int error)
{
    if (!m_pBackend) {
        return;
    }
    switch (type) {
    case SocketEventType::connection_next:
        // A failed address is not the end: the socket goes on with the next one and later sends a
        // final connection event.
        if (error) {
            LogMessage(LogMessageType::Status, _("Connection attempt failed with \"%s\", trying next address."),
                       CSocket::GetErrorDescription(error));
        }
        break;
    case SocketEventType::connection:
        if (error) {
            LogMessage(LogMessageType::Status, _("Connection attempt failed with \"%s\"."),
                       CSocket::GetErrorDescription(error));
            // During a connect, OnClose() writes no "Disconnected" line, since the attempt's own
            // message was logged here.
            OnClose(error);
            return;
        }
        // A connection event while the proxy layer still holds the socket ends the proxy phase.
        // The backend swap happens before OnConnect(), so protocol code sees the plain stream.
        if (m_proxyLayer && m_proxyLayer->GetSocket()) {
            FinishProxyHandshake();
        }
        OnConnect();
        break;
    case SocketEventType::read:
        OnReceive();
        break;
    case SocketEventType::write:
        OnSend();
        break;
    case SocketEventType::close:
        OnClose(error);
        break;
    default:
        LogMessage(LogMessageType::DebugWarning, "Unhandled socket event %d", static_cast<int>(type));
        break;
    }
}

void CRealControlSocket::FinishProxyHandshake()
{
    // The proxy layer lets go of the socket first; the layer itself stays owned by m_proxyLayer
    // until ResetSocket().
    m_proxyLayer->ReleaseSocket();
    DestroyBackend();
    SetBackend(std::make_unique<CSocketBackend>(*this, *m_pSocket, m_engine.GetRateLimiter()));
}
