/*
 * Runs one FTP data connection for a control socket. It either listens for the server (active
 * mode, optionally within the limited local port range) or connects to it (passive mode,
 * optionally through the control connection's proxy). It then puts a plain or TLS backend on the
 * socket and moves listing, download, upload or resume-test data. Until SetActive is called,
 * receive, send and close events are only recorded in m_receivePending, m_sendPending and
 * m_closeSeen; TriggerPostponedEvents replays them later. File data goes through buffers borrowed
 * from m_ioThread, at most kMaxIterations per event, and every outcome ends in TransferEnd, which
 * posts engineTransferEnd to the engine.
 */
#include "engine/ftp/transfer_socket.h"

#include "engine/capabilities.h"
#include "engine/control_socket.h"
#include "engine/event_loop.h"
#include "engine/ftp/ftp_data_address.h"
#include "engine/ftp/local_port_range.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/listing/directory_listing_parser.h"
#include "engine/local/io_thread.h"
#include "engine/net/ip_address.h"
#include "engine/net/proxy_socket.h"
#include "engine/net/socket.h"
#include "engine/net/socket_backend.h"
#include "engine/net/socket_options.h"
#include "engine/net/tls_socket.h"
#include "engine/option_index.h"
#include "engine/options_base.h"
#include "engine/reply_codes.h"
#include "engine/transfer_status_manager.h"

#include <cerrno>

#include <wx/intl.h>

namespace
{
// Each listing read gets its own block of this size, because the block is moved into the parser.
constexpr int kListingBlockSize = 4096;
// Reads or writes per event for file data before the connection lets other
// events have their turn.
constexpr int kMaxIterations = 100;

// Addresses as the socket layer writes them; IPv6 texts compared in their
// long form.
bool SameAddress(const wxString& a, const wxString& b)
{
    // Equal texts match at once; otherwise both are compared in their expanded IPv6 form.
    if (a == b) {
        return true;
    }
    wxString longA = ExpandIpv6Address(a);
    // When the expansion of a is empty, the addresses count as different, even if b expands to
    // something.
    return !longA.empty() && longA == ExpandIpv6Address(b);
}
}  // namespace

// No socket exists yet; SetupActiveTransfer or SetupPassiveTransfer creates one. Events come
// through the control socket's event loop.
CTransferSocket::CTransferSocket(CKestrelonEnginePrivate& engine, CControlSocket& controlSocket,
                                 const CDataConnectionContext& context, TransferMode transferMode)
    : CEventHandler(controlSocket.event_loop_)
    , m_engine(engine)
    , m_controlSocket(controlSocket)
    , m_context(context)
    , m_transferMode(transferMode)
{
}

CTransferSocket::~CTransferSocket()
{
    // Detaches from the event loop before the members below are torn down.
    RemoveHandler();
    if (m_endReason == endNone) {
        // A socket destroyed without an end reason counts as successful. FinishWrite below then
        // finalises the file but returns before TransferEnd, so no end event is posted from the
        // destructor.
        m_endReason = endSuccessful;
    }
    ResetSocket();
    if (m_ioThread) {
        if (m_transferMode == mode_download) {
            FinishWrite();
        }
        if (m_transferMode == mode_download || m_transferMode == mode_upload) {
            // The I/O thread stops reporting to this object, which is about to go away.
            m_ioThread->SetEventHandler(nullptr);
        }
    }
}

void CTransferSocket::ResetSocket()
{
    StopDrainTimer();
    m_draining = false;
    // The proxy, TLS and plain layers are built on *m_pSocket, so they are dropped before the
    // socket itself. m_pBackend points into one of them and is cleared with them.
    m_proxyLayer.reset();
    m_pBackend = nullptr;
    m_tlsLayer.reset();
    m_plainBackend.reset();
    m_listener.reset();
    m_pSocket.reset();
}

wxString CTransferSocket::SetupActiveTransfer(const wxString& localAddress)
{
    ResetSocket();
    m_listener = CreateSocketServer();
    if (!m_listener) {
        m_controlSocket.LogMessage(LogMessageType::DebugWarning, wxT("CreateSocketServer failed"));
        return wxString();
    }

    int error = 0;
    // The listener may have been bound to port 0, so the port chosen by the system has to be asked
    // for.
    int port = m_listener->LocalPort(error);
    if (port < 0) {
        m_listener.reset();
        m_controlSocket.LogMessage(LogMessageType::DebugWarning, wxT("GetLocalPort failed: %s"),
                                   CSocket::GetErrorDescription(error));
        return wxString();
    }
    // Returns the argument for the active-mode command, in IPv6 form when the listener is IPv6; an
    // empty result means setup failed.
    return FormatActiveModeArgument(localAddress, port, m_listener->GetAddressFamily() == CSocket::family_ipv6);
}

std::unique_ptr<CSocket> CTransferSocket::CreateSocketServer()
{
    COptionsBase& options = m_engine.GetOptions();
    if (!options.GetIntOption(OPTION_LIMITPORTS)) {
        // Port 0 lets the operating system pick any free port.
        return CreateListenerOnPort(0);
    }
    std::unique_ptr<CSocket> listener;
    // The port TryPorts returns is not needed, because the lambda keeps the listener. When every
    // port fails, the last attempt leaves listener null and null is returned.
    CLocalPortRange::TryPorts(options.GetIntOption(OPTION_LIMITPORTS_LOW), options.GetIntOption(OPTION_LIMITPORTS_HIGH),
                              [&](int port) {
                                  listener = CreateListenerOnPort(port);
                                  return listener != nullptr;
                              });
    return listener;
}

std::unique_ptr<CSocket> CTransferSocket::CreateListenerOnPort(int port)
{
    auto listener = std::make_unique<CSocket>(this);
    CSocket::FamilyChoice family =
        m_context.controlSocket ? m_context.controlSocket->GetAddressFamily() : CSocket::family_any;
    int result = listener->Listen(family, port);
    // A nonzero result is an error code; the listener is dropped and the next port can be tried.
    if (result) {
        m_controlSocket.LogMessage(LogMessageType::DebugVerbose, wxT("Could not listen on port %d: %s"), port,
                                   CSocket::GetErrorDescription(result));
        return nullptr;
    }
    SetSocketBufferSizes(*listener);
    return listener;
}

void CTransferSocket::SetSocketBufferSizes(CSocket& socket)
{
    COptionsBase& options = m_engine.GetOptions();
    socket.SetBufferSizes(options.GetIntOption(OPTION_SOCKET_BUFFERSIZE_RECV),
                          options.GetIntOption(OPTION_SOCKET_BUFFERSIZE_SEND));
}

bool CTransferSocket::SetupPassiveTransfer(const wxString& host, int port)
{
    ResetSocket();
    m_pSocket = std::make_unique<CSocket>(this);

    wxString address = host;
    int connectPort = port;
    // With a proxy, the handshake is prepared to ask the proxy for host:port, while the socket
    // itself connects to the proxy.
    if (m_context.proxyType) {
        m_proxyLayer = std::make_unique<CProxySocket>(*this, *m_pSocket, m_controlSocket);
        int result = m_proxyLayer->StartHandshake(static_cast<CProxySocket::ProxyType>(m_context.proxyType), host,
                                                  static_cast<unsigned int>(port), m_context.proxyUser,
                                                  m_context.proxyPassword);
        // EINPROGRESS is the only acceptable result; anything else means the handshake could not
        // start.
        if (result != EINPROGRESS) {
            ResetSocket();
            return false;
        }
        // The data connection goes through the same proxy as the control
        // connection: its peer.
        int error = 0;
        address = m_context.controlSocket ? m_context.controlSocket->GetPeerIP() : wxString();
        connectPort = m_context.controlSocket ? m_context.controlSocket->PeerPort(error) : -1;
        if (address.empty() || connectPort < 1) {
            m_controlSocket.LogMessage(LogMessageType::DebugWarning,
                                       wxT("Could not get peer address of control connection."));
            ResetSocket();
            return false;
        }
    }

    SetSocketBufferSizes(*m_pSocket);
    // EINPROGRESS means the connect is pending; its result arrives later as a connection socket
    // event.
    int result = m_pSocket->Connect(address, static_cast<unsigned int>(connectPort));
    if (result && result != EINPROGRESS) {
        ResetSocket();
        return false;
    }
    return true;
}

void CTransferSocket::SetActive()
{
    // An ended transfer never becomes active again.
    if (m_endReason != endNone) {
        return;
    }
    if (m_ioThread && (m_transferMode == mode_download || m_transferMode == mode_upload)) {
        // I/O-thread events are routed here only for file transfers, and only from now on.
        m_ioThread->SetEventHandler(this);
    }
    m_bActive = true;
    // If the connection is already up, events held back while inactive are replayed now; otherwise
    // OnConnect replays them once it arrives.
    if (m_pSocket && (m_pSocket->GetState() == CSocket::connected || m_pSocket->GetState() == CSocket::closing)) {
        TriggerPostponedEvents();
    }
}

void CTransferSocket::operator()(const CEventBase& ev)
{
    dispatch<CSocketEvent, CIOThreadEvent, CTimerEvent>(ev, this, &CTransferSocket::OnSocketEvent,
                                                        &CTransferSocket::OnIOThreadEvent, &CTransferSocket::OnTimer);
}

void CTransferSocket::OnSocketEvent(CSocketEventSource* source, SocketEventType type, int error)
{
    // During the proxy handshake, only the proxy and its socket matter. A successful connection
    // event hands the socket back and continues as if directly connected.
    if (m_proxyLayer) {
        if (source != m_proxyLayer.get() && source != m_pSocket.get()) {
            return;
        }
        if (type == SocketEventType::close || (type == SocketEventType::connection && error)) {
            m_controlSocket.LogMessage(LogMessageType::Error, _("Proxy handshake failed: %s"),
                                       CSocket::GetErrorDescription(error));
            TransferEnd(endSetupFailure);
        }
        else if (type == SocketEventType::connection) {
            m_proxyLayer->ReleaseSocket();
            m_proxyLayer.reset();
            OnConnect();
        }
        return;
    }

    // While listening, only the listener's connection events count; OnAccept replaces the listener
    // with the accepted socket.
    if (m_listener) {
        if (source != m_listener.get()) {
            return;
        }
        if (type == SocketEventType::connection) {
            OnAccept(error);
        }
        else {
            m_controlSocket.LogMessage(LogMessageType::DebugInfo,
                                       wxT("Unhandled socket event %d from listening socket"), static_cast<int>(type));
        }
        return;
    }

    // Events from sources that are no longer current (replaced or reset layers) are dropped.
    if (!source || (source != m_pSocket.get() && source != m_pBackend)) {
        return;
    }
    if (m_draining) {
        // While draining, read and close events go to DrainAfterEnd; all others are ignored.
        if (type == SocketEventType::read || type == SocketEventType::close) {
            DrainAfterEnd();
        }
        return;
    }
    switch (type) {
    case SocketEventType::connection:
        if (error) {
            // A connect error after the transfer has already ended is neither logged nor reported
            // again.
            if (m_endReason == endNone) {
                m_controlSocket.LogMessage(LogMessageType::Error, _("The data connection could not be established: %s"),
                                           CSocket::GetErrorDescription(error));
                TransferEnd(endFailure);
            }
        }
        else {
            OnConnect();
        }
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
        break;
    }
}

void CTransferSocket::OnAccept(int error)
{
    m_controlSocket.SetAlive();
    m_controlSocket.LogMessage(LogMessageType::DebugVerbose, wxT("CTransferSocket::OnAccept(%d)"), error);
    if (!m_listener) {
        m_controlSocket.LogMessage(LogMessageType::DebugWarning, wxT("No socket server in OnAccept"));
        return;
    }

    const wxString serverAddress = m_context.controlSocket ? m_context.controlSocket->GetPeerIP() : wxString();
    // Takes pending connections one by one until one comes from the server's address, or until
    // none are left.
    for (;;) {
        int acceptError = 0;
        std::unique_ptr<CSocket> socket = m_listener->Accept(acceptError);
        if (!socket) {
            // EAGAIN only means nothing more is pending: the listener stays and the next
            // connection event tries again.
            if (acceptError == EAGAIN) {
                m_controlSocket.LogMessage(LogMessageType::DebugVerbose, wxT("No pending connection"));
            }
            else {
                m_controlSocket.LogMessage(LogMessageType::Status, _("Could not accept connection: %s"),
                                           CSocket::GetErrorDescription(acceptError));
                TransferEnd(endFailure);
            }
            return;
        }
        // Only the server may deliver the data: anyone else who reaches the
        // listener first is turned away and the server is still awaited.
        const wxString peer = socket->GetPeerIP();
        if (!SameAddress(peer, serverAddress)) {
            m_controlSocket.LogMessage(LogMessageType::Status,
                                       _("Refused a data connection from %s: it does not come from the server (%s)."),
                                       peer, serverAddress);
            // The refused socket goes out of scope here, so that connection is closed before the
            // next accept.
            continue;
        }
        socket->SetEventHandler(this);
        m_pSocket = std::move(socket);
        // With the listener gone, later events go through the data-socket branch of OnSocketEvent.
        m_listener.reset();
        OnConnect();
        return;
    }
}

void CTransferSocket::OnConnect()
{
    m_controlSocket.SetAlive();
    m_controlSocket.LogMessage(LogMessageType::DebugVerbose, wxT("CTransferSocket::OnConnect"));
    if (!m_pSocket) {
        m_controlSocket.LogMessage(LogMessageType::DebugVerbose, wxT("CTransferSocket::OnConnect called without socket"));
        return;
    }

    if (m_pBackend) {
        // A second call with the TLS layer already as backend comes after the handshake; it clears
        // the nodelay flag that InitTls set.
        if (m_tlsLayer && m_pBackend == m_tlsLayer.get()) {
            // The handshake is done: no more small packets to hurry.
            m_pSocket->SetOptionFlags(0);
        }
    }
    else if (!InitBackend()) {
        TransferEnd(endFailure);
        return;
    }

    if (m_bActive) {
        TriggerPostponedEvents();
    }
}

bool CTransferSocket::InitBackend()
{
    // Repeated calls keep the existing backend, so OnClose and OnConnect may both call this
    // safely.
    if (m_pBackend) {
        return true;
    }
    if (m_context.tls) {
        return InitTls();
    }
    // The plain backend reads and writes through the engine's rate limiter.
    m_plainBackend = std::make_unique<CSocketBackend>(*this, *m_pSocket, m_engine.GetRateLimiter());
    m_pBackend = m_plainBackend.get();
    return true;
}

bool CTransferSocket::InitTls()
{
    // Without a TLS owner in the context, no TLS layer can be built, and the callers end the
    // transfer as a failure.
    if (!m_context.tlsOwner) {
        return false;
    }
    // Nodelay is set while handshake packets flow; OnConnect clears it again afterwards.
    m_pSocket->SetOptionFlags(socket_flag_nodelay);
    m_tlsLayer = std::make_unique<CTlsSocket>(*this, *m_pSocket, *m_context.tlsOwner);
    if (!m_tlsLayer->Init()) {
        m_tlsLayer.reset();
        return false;
    }

    bool tryResume = true;
    if (const CServer* server = m_controlSocket.GetCurrentServer()) {
        // Session resumption is tried unless the server's cap_tls_resume capability is recorded as
        // no; an unknown capability still tries it.
        tryResume = CServerCapabilities::GetCapability(*server, cap_tls_resume) != no;
    }
    int result = m_tlsLayer->Handshake(m_context.tls, tryResume);
    // KS_REPLY_WOULDBLOCK means the handshake goes on asynchronously; the backend is set at once
    // so its events pass the source check.
    if (result != KS_REPLY_OK && result != KS_REPLY_WOULDBLOCK) {
        m_tlsLayer.reset();
        return false;
    }
    m_pBackend = m_tlsLayer.get();
    return true;
}

void CTransferSocket::TriggerPostponedEvents()
{
    if (!m_bActive) {
        return;
    }
    // Replays in the order receive, send, close, and stops as soon as one of them ends the
    // transfer, so an end is not handled twice.
    if (m_receivePending) {
        m_controlSocket.LogMessage(LogMessageType::DebugVerbose, wxT("Executing postponed receive"));
        m_receivePending = false;
        OnReceive();
        if (m_endReason != endNone) {
            return;
        }
    }
    if (m_sendPending) {
        m_controlSocket.LogMessage(LogMessageType::DebugVerbose, wxT("Executing postponed send"));
        m_sendPending = false;
        OnSend();
        if (m_endReason != endNone) {
            return;
        }
    }
    if (m_closeSeen) {
        OnClose(0);
    }
}

bool CTransferSocket::WaitingForBudget() const
{
    // True while the rate limiter holds back inbound data, so EAGAIN then does not mean the peer's
    // data is used up.
    return m_pBackend && m_pBackend->IsWaiting(RateDirection::inbound);
}

void CTransferSocket::MadeProgress()
{
    // Reported to the status manager only once per transfer socket.
    if (!m_madeProgress) {
        m_madeProgress = true;
        m_engine.GetTransferStatusManager().SetMadeProgress();
    }
}

void CTransferSocket::OnReceive()
{
    m_controlSocket.LogMessage(LogMessageType::DebugDebug, wxT("CTransferSocket::OnReceive(), m_transferMode=%d"),
                               static_cast<int>(m_transferMode));
    // A read before the backend exists, or before SetActive, is only remembered and replayed by
    // TriggerPostponedEvents.
    if (!m_pBackend) {
        m_controlSocket.LogMessage(LogMessageType::DebugVerbose, wxT("Postponing receive, m_pBackend was false."));
        m_receivePending = true;
        return;
    }
    if (!m_bActive) {
        m_controlSocket.LogMessage(LogMessageType::DebugVerbose, wxT("Postponing receive, m_bActive was false."));
        m_receivePending = true;
        return;
    }
    switch (m_transferMode) {
    case mode_list:
        ReceiveListing();
        break;
    case mode_download:
        ReceiveDownload();
        break;
    case mode_resume_test:
        ReceiveResumeTest();
        break;
    case mode_upload:
        // Data arriving during an upload is ignored.
        break;
    }
}

void CTransferSocket::ReceiveListing()
{
    while (m_pBackend) {
        auto block = std::make_unique<char[]>(kListingBlockSize);
        int error = 0;
        int read = m_pBackend->Read(block.get(), kListingBlockSize, error);
        if (read > 0) {
            // A missing parser, or one that refuses data, ends the listing as a failure.
            if (!m_listingParser || !m_listingParser->AddData(std::move(block), static_cast<size_t>(read))) {
                TransferEnd(endFailure);
                return;
            }
            m_controlSocket.SetActive(1);
            MadeProgress();
            m_engine.GetTransferStatusManager().Update(read);
            continue;
        }
        // Read returning 0 is an orderly end of the data stream.
        if (!read) {
            TransferEnd(endSuccessful);
        }
        else if (error == EAGAIN) {
            // The peer has closed and no rate-limit wait is pending, so no more data will come.
            if (m_closeSeen && !WaitingForBudget()) {
                TransferEnd(endSuccessful);
            }
        }
        else {
            m_controlSocket.LogMessage(LogMessageType::Error, _("Could not read from transfer socket: %s"),
                                       CSocket::GetErrorDescription(error));
            TransferEnd(endFailure);
        }
        return;
    }
}

void CTransferSocket::ReceiveDownload()
{
    int read = 0;
    int error = 0;
    for (int i = 0; i < kMaxIterations; ++i) {
        // TakeWriteBuffer returns false either when it ended the transfer or on io_wait; in the
        // second case OnIOThreadEvent resumes reading once the I/O thread frees a buffer.
        if (!TakeWriteBuffer()) {
            return;
        }
        // Fills only the free rest of the current buffer.
        read = m_pBackend->Read(m_ioBuffer, static_cast<unsigned int>(m_ioBufferLeft), error);
        if (read <= 0) {
            break;
        }
        m_controlSocket.SetActive(1);
        MadeProgress();
        m_engine.GetTransferStatusManager().Update(read);
        m_ioBuffer += read;
        // Example: with 100 bytes left and 60 read, 40 remain. At 0 left, the next iteration takes
        // a fresh buffer.
        m_ioBufferLeft -= read;
    }

    // The loop ended on an error, on end of data (0), or after kMaxIterations reads that all
    // returned data.
    if (read < 0) {
        if (error != EAGAIN) {
            m_controlSocket.LogMessage(LogMessageType::Error, _("Could not read from transfer socket: %s"),
                                       CSocket::GetErrorDescription(error));
            TransferEnd(endFailure);
        }
        else if (m_closeSeen && !WaitingForBudget()) {
            FinishWrite();
        }
        return;
    }
    // End of data: FinishWrite hands over the partly filled buffer and ends the transfer.
    if (!read) {
        FinishWrite();
        return;
    }
    // Every iteration read data: let other events have their turn first.
    event_loop_.SendEvent(this, new CSocketEvent(m_pBackend, SocketEventType::read, 0));
}

// m_ioBufferLeft serves as the byte count here: the resume test succeeds only when exactly one
// byte arrives.
void CTransferSocket::ReceiveResumeTest()
{
    while (m_pBackend) {
        char buffer[2];
        int error = 0;
        // A two-byte buffer is enough to notice a second byte.
        int read = m_pBackend->Read(buffer, sizeof(buffer), error);
        if (read > 0) {
            m_ioBufferLeft += read;
            // Example: a single read of 2 bytes gives a count of 2 and fails at once.
            if (m_ioBufferLeft > 1) {
                m_controlSocket.LogMessage(LogMessageType::DebugWarning, wxT("Server incorrectly sent %d bytes"),
                                           m_ioBufferLeft);
                TransferEnd(endResumeTestFailure);
                return;
            }
            continue;
        }
        // End of data (0), or EAGAIN after a close with no rate-limit wait, falls through to the
        // final count check.
        if (read < 0) {
            if (error != EAGAIN) {
                m_controlSocket.LogMessage(LogMessageType::Error, _("Could not read from transfer socket: %s"),
                                           CSocket::GetErrorDescription(error));
                TransferEnd(endFailure);
                return;
            }
            if (!m_closeSeen || WaitingForBudget()) {
                return;
            }
        }
        if (m_ioBufferLeft == 1) {
            TransferEnd(endSuccessful);
        }
        else {
            m_controlSocket.LogMessage(LogMessageType::DebugWarning, wxT("Server incorrectly sent %d bytes"),
                                       m_ioBufferLeft);
            TransferEnd(endResumeTestFailure);
        }
        return;
    }
}

void CTransferSocket::OnSend()
{
    if (!m_pBackend) {
        m_controlSocket.LogMessage(LogMessageType::DebugVerbose, wxT("OnSend called without backend. Ignoring event."));
        return;
    }
    if (!m_bActive) {
        m_controlSocket.LogMessage(LogMessageType::DebugVerbose, wxT("Postponing send"));
        m_sendPending = true;
        return;
    }
    // Only uploads send data; other modes ignore the socket becoming writable.
    if (m_transferMode != mode_upload) {
        return;
    }

    int written = 0;
    int error = 0;
    for (int i = 0; i < kMaxIterations; ++i) {
        if (!TakeReadBuffer()) {
            return;
        }
        // Writes the unsent rest of the current file buffer.
        written = m_pBackend->Write(m_ioBuffer, static_cast<unsigned int>(m_ioBufferLeft), error);
        if (written <= 0) {
            break;
        }
        m_controlSocket.SetActive(0);
        // m_progressState is 0 until the first EAGAIN, then 1, then 2 after the next successful
        // write; the first EAGAIN already shows that the network took data.
        if (m_progressState == 1) {
            m_controlSocket.LogMessage(LogMessageType::DebugDebug, wxT("Made progress in CTransferSocket::OnSend()"));
            m_progressState = 2;
            MadeProgress();
        }
        m_engine.GetTransferStatusManager().Update(written);
        m_ioBuffer += written;
        m_ioBufferLeft -= written;
    }

    if (written < 0) {
        if (error == EAGAIN) {
            // The first EAGAIN means the send buffer filled, so the upload counts as having made
            // progress.
            if (!m_progressState) {
                m_controlSocket.LogMessage(LogMessageType::DebugDebug, wxT("First EAGAIN in CTransferSocket::OnSend()"));
                m_progressState = 1;
                MadeProgress();
            }
        }
        else {
            m_controlSocket.LogMessage(LogMessageType::Error, _("Could not write to transfer socket: %s"),
                                       CSocket::GetErrorDescription(error));
            TransferEnd(endFailure);
        }
        return;
    }
    // A positive value here means all kMaxIterations writes succeeded; a write event is posted so
    // other events get a turn first.
    if (written > 0) {
        event_loop_.SendEvent(this, new CSocketEvent(m_pBackend, SocketEventType::write, 0));
    }
}

void CTransferSocket::OnClose(int error)
{
    m_controlSocket.LogMessage(LogMessageType::DebugVerbose, wxT("CTransferSocket::OnClose(%d)"), error);
    // Recorded before any other check, so the EAGAIN paths and TriggerPostponedEvents can see that
    // the peer has closed.
    m_closeSeen = true;
    if (m_endReason != endNone) {
        return;
    }
    // A close may come before OnConnect built a backend; one is needed to look at data still
    // unread.
    if (!m_pBackend && !InitBackend()) {
        TransferEnd(endFailure);
        return;
    }
    if (!m_bActive) {
        // Replayed by SetActive().
        return;
    }

    if (m_transferMode == mode_upload) {
        // After our TLS shutdown (m_tlsClosing), Shutdown returning 0 means it is complete, so the
        // server's close ends the upload in order.
        if (m_tlsClosing && m_tlsLayer && !m_tlsLayer->Shutdown()) {
            EndUploadInOrder();
        }
        else {
            // The server closed while the upload was going on.
            TransferEnd(endFailure);
        }
        return;
    }

    if (error) {
        m_controlSocket.LogMessage(LogMessageType::Error, _("Transfer connection interrupted: %s"),
                                   CSocket::GetErrorDescription(error));
        TransferEnd(endFailure);
        return;
    }

    char buffer[100];
    int peekError = 0;
    // Peek checks for unread data without consuming it.
    int peeked = m_pBackend->Peek(buffer, sizeof(buffer), peekError);
    if (peeked > 0) {
        // Data is left: the close counts once it is read.
        OnReceive();
        return;
    }
    if (peeked < 0 && peekError != EAGAIN) {
        m_controlSocket.LogMessage(LogMessageType::Error, _("Transfer connection interrupted: %s"),
                                   CSocket::GetErrorDescription(peekError));
        TransferEnd(endFailure);
        return;
    }
    // A resume test must have counted exactly one byte; anything else is endResumeTestFailure.
    if (m_transferMode == mode_resume_test && m_ioBufferLeft != 1) {
        m_controlSocket.LogMessage(LogMessageType::DebugWarning, wxT("Server incorrectly sent %d bytes"),
                                   m_ioBufferLeft);
        TransferEnd(endResumeTestFailure);
    }
    else if (m_transferMode == mode_download) {
        // For a download, FinishWrite flushes the last buffer and then ends the transfer.
        FinishWrite();
    }
    else {
        TransferEnd(endSuccessful);
    }
}

void CTransferSocket::OnIOThreadEvent()
{
    // Wake-ups from the I/O thread are ignored before SetActive, after the end, and while
    // draining.
    if (!m_bActive || m_endReason != endNone || m_draining) {
        return;
    }
    if (m_transferMode == mode_download) {
        // The I/O thread has a buffer ready, so the stalled read or write loop is run again.
        OnReceive();
    }
    else if (m_transferMode == mode_upload) {
        OnSend();
    }
}

bool CTransferSocket::TakeWriteBuffer()
{
    // A buffer with room or data left is used again before a new one is asked for.
    if (m_ioBuffer && m_ioBufferLeft > 0) {
        return true;
    }
    if (!m_ioThread) {
        TransferEnd(endFailure);
        return false;
    }
    char* buffer = nullptr;
    int result = m_ioThread->GetNextWriteBuffer(&buffer);
    // io_wait: no buffer is free yet; the I/O thread's event will call back later.
    if (result == io_wait) {
        return false;
    }
    if (result == io_error) {
        wxString error = m_ioThread->GetError();
        if (error.empty()) {
            m_controlSocket.LogMessage(LogMessageType::Error, _("Can't write data to file."));
        }
        else {
            m_controlSocket.LogMessage(LogMessageType::Error, _("Can't write data to file: %s"), error);
        }
        TransferEnd(endLocalWriteFailure);
        return false;
    }
    m_ioBuffer = buffer;
    // A fresh download buffer is empty, so all CIOThread::BUFFERSIZE bytes are free.
    m_ioBufferLeft = CIOThread::BUFFERSIZE;
    return true;
}

bool CTransferSocket::TakeReadBuffer()
{
    if (m_ioBuffer && m_ioBufferLeft > 0) {
        return true;
    }
    if (!m_ioThread) {
        TransferEnd(endFailure);
        return false;
    }
    char* buffer = nullptr;
    int result = m_ioThread->GetNextReadBuffer(&buffer);
    if (result == io_wait) {
        return false;
    }
    if (result == io_error) {
        m_controlSocket.LogMessage(LogMessageType::Error, _("Can't read from file"));
        TransferEnd(endFailure);
        return false;
    }
    // A positive result is the number of bytes of file data in the buffer.
    if (result > 0) {
        m_ioBuffer = buffer;
        m_ioBufferLeft = result;
        return true;
    }

    // The end of the file.
    if (m_tlsLayer) {
        // Marks the shutdown as ours, so OnClose treats the server's following close as an orderly
        // end.
        m_tlsClosing = true;
        int error = m_tlsLayer->Shutdown();
        // EAGAIN: the TLS shutdown has not finished yet, so nothing more is sent for now.
        if (error == EAGAIN) {
            return false;
        }
        if (error) {
            TransferEnd(endFailure);
            return false;
        }
    }
    // The whole file has been sent (and the TLS shutdown completed, if TLS is used).
    EndUploadInOrder();
    return false;
}

void CTransferSocket::FinishWrite()
{
    if (!m_ioThread) {
        TransferEnd(endFailure);
        return;
    }
    // The bytes filled in the current buffer; with no buffer, nothing is pending.
    int used = m_ioBuffer ? CIOThread::BUFFERSIZE - m_ioBufferLeft : 0;
    m_ioBuffer = nullptr;
    m_ioBufferLeft = 0;
    bool written = m_ioThread->Finalize(used);
    // When the transfer had already ended (for example from the destructor), Finalize still runs
    // but no second end is posted.
    if (m_endReason != endNone) {
        return;
    }
    if (written) {
        TransferEnd(endSuccessful);
        return;
    }
    wxString error = m_ioThread->GetError();
    if (error.empty()) {
        m_controlSocket.LogMessage(LogMessageType::Error, _("Can't write data to file."));
    }
    else {
        m_controlSocket.LogMessage(LogMessageType::Error, _("Can't write data to file: %s"), error);
    }
    TransferEnd(endLocalWriteFailure);
}

void CTransferSocket::TransferEnd(TransferEndReason reason)
{
    m_controlSocket.LogMessage(LogMessageType::DebugVerbose, wxT("CTransferSocket::TransferEnd(%d)"),
                               static_cast<int>(reason));
    // Only the first reason counts; later calls only log.
    if (m_endReason != endNone) {
        return;
    }
    m_endReason = reason;
    // The sockets are released before the engine hears of the end.
    ResetSocket();
    // The end is posted as an event, so the engine handles it after this call returns, not inside
    // it.
    m_engine.event_loop_.SendEvent(&m_engine, new CKestrelonEngineEvent(engineTransferEnd));
}
