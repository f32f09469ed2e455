// The orderly end of an upload's data connection.
//
// A server may still send on the data connection after the upload's last
// byte: a TLS 1.3 server sends its session tickets after the (resumed)
// handshake, and its own close alert. Closing a socket while such bytes lie
// unread makes the system reset the connection instead of ending it, and
// the server drops whatever of the upload it had not read yet. So the
// upload ends in order: the TLS close alert (sent before this is reached),
// the end of the sending direction, then reading and dropping until the
// server closes its side; only then does the transfer end and the socket
// close.

#include "engine/ftp/transfer_socket.h"

#include "engine/control_socket.h"
#include "engine/event_loop.h"
#include "engine/option_index.h"
#include "engine/options_base.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/net/socket.h"
#include "engine/net/tls_socket.h"

#include <cerrno>

namespace {
// How long the server's end is awaited when the connection has no time-out.
constexpr int kDefaultDrainSeconds = 20;
constexpr unsigned int kDrainBufferSize = 4096;
}  // namespace

void CTransferSocket::EndUploadInOrder()
{
    if (!m_pSocket) {
        TransferEnd(endSuccessful);
        return;
    }
    m_controlSocket.LogMessage(LogMessageType::DebugVerbose, wxT("Upload sent, awaiting the server's end"));
    // The layers above the socket are done: the bytes that still come are
    // dropped unread by them.
    m_pBackend = nullptr;
    m_tlsLayer.reset();
    m_plainBackend.reset();

    if (int error = m_pSocket->ShutdownWrite()) {
        // The connection is gone already; the server's reply tells whether
        // the data arrived.
        m_controlSocket.LogMessage(LogMessageType::DebugInfo, wxT("Could not end the data connection in order: %s"),
                                   CSocket::GetErrorDescription(error));
        TransferEnd(endSuccessful);
        return;
    }

    m_draining = true;
    const int timeout = m_engine.GetOptions().GetIntOption(OPTION_TIMEOUT);
    m_drainTimer = event_loop_.AddTimer(this, (timeout > 0 ? timeout : kDefaultDrainSeconds) * 1000, true);
    // The socket's events come here now; a connected socket reports what can
    // be read at once.
    m_pSocket->SetEventHandler(this);
    DrainAfterEnd();
}

void CTransferSocket::DrainAfterEnd()
{
    if (!m_draining || !m_pSocket) {
        return;
    }
    char buffer[kDrainBufferSize];
    for (;;) {
        int error = 0;
        const int read = m_pSocket->Read(buffer, sizeof(buffer), error);
        if (read > 0) {
            continue;
        }
        if (read < 0 && error == EAGAIN) {
            return;
        }
        // The server's end (or a broken connection, which its reply
        // explains).
        break;
    }
    m_draining = false;
    TransferEnd(endSuccessful);
}

void CTransferSocket::OnTimer(uint64_t id)
{
    if (id != m_drainTimer) {
        return;
    }
    m_drainTimer = 0;
    if (m_draining) {
        m_controlSocket.LogMessage(LogMessageType::DebugInfo, wxT("The server did not close the data connection"));
        m_draining = false;
        TransferEnd(endSuccessful);
    }
}

void CTransferSocket::StopDrainTimer()
{
    if (m_drainTimer) {
        event_loop_.StopTimer(m_drainTimer);
        m_drainTimer = 0;
    }
}
