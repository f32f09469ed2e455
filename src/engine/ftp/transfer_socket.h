#pragma once

// One FTP data connection. The FTP control connection creates it for each
// listing, upload, download or resume test, prepares it in active mode
// (listen, then accept one connection from the server) or passive mode
// (connect, through the control connection's proxy when it has one), and
// activates it once the server accepted the transfer command. It then moves
// bytes between the network and the listing parser or the file I/O thread,
// over TLS that resumes the control connection's session when the data
// channel is protected, and reports its end, with a reason, through the
// engine to the control connection's TransferEnd().
//
// Everything runs on the engine's event-loop thread. Events that arrive
// before SetActive() are remembered and replayed.

#include "engine/event_handler.h"
#include "engine/net/socket_events.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>

class CBackend;
class CControlSocket;
class CDirectoryListingParser;
class CIOThread;
class CKestrelonEnginePrivate;
class CProxySocket;
class CSocket;
class CTlsSocket;
class CTlsSocketOwner;

enum TransferMode
{
    mode_list = 0,
    mode_upload = 1,
    mode_download = 2,
    mode_resume_test = 3
};

enum TransferEndReason
{
    endNone = 0,
    endSuccessful = 1,
    // Set by the control connection: the transfer timed out.
    endTimeout = 2,
    endFailure = 3,
    endLocalWriteFailure = 4,
    // Set by the control connection: failed before the transfer command.
    endPreTransferFailure = 5,
    endCommandFailure = 6,
    endReplyFailure = 7,
    endSetupFailure = 8,
    endResumeTestFailure = 9
};

// What a data connection takes from its control connection, which outlives
// it.
struct CDataConnectionContext
{
    // The control connection's socket: its address family decides the
    // listener's, and through a proxy its peer is the proxy.
    CSocket* controlSocket{nullptr};
    // A CProxySocket::ProxyType; 0 when the control connection is direct.
    int proxyType{0};
    wxString proxyUser;
    wxString proxyPassword;
    // The control connection's TLS layer when the data channel is protected
    // ("PROT P"); null for plain data connections.
    CTlsSocket* tls{nullptr};
    // Answers for the data connection's TLS layer (log, limiter, server,
    // certificate question): the control connection.
    CTlsSocketOwner* tlsOwner{nullptr};
};

class CTransferSocket final : public CEventHandler
{
public:
    CTransferSocket(CKestrelonEnginePrivate& engine, CControlSocket& controlSocket,
                    const CDataConnectionContext& context, TransferMode transferMode);
    ~CTransferSocket() override;

    // Listens for the server and returns the argument of the active-mode
    // command (PORT form, or EPRT form for an IPv6 control connection);
    // empty when no listener could be made.
    wxString SetupActiveTransfer(const wxString& localAddress);
    // Starts connecting to `host` and `port` (through the proxy when the
    // control connection uses one); false when that cannot start.
    bool SetupPassiveTransfer(const wxString& host, int port);

    // The server accepted the transfer command: data may move now.
    void SetActive();

    // Ends the data connection once; later calls change nothing.
    void TransferEnd(TransferEndReason reason);

    // Not owned; set before SetActive() for the modes that need them.
    void SetListingParser(CDirectoryListingParser* parser) { m_listingParser = parser; }
    void SetIOThread(CIOThread* ioThread) { m_ioThread = ioThread; }

    TransferEndReason GetEndReason() const { return m_endReason; }
    TransferMode GetTransferMode() const { return m_transferMode; }

private:
    void operator()(const CEventBase& ev) override;
    void OnSocketEvent(CSocketEventSource* source, SocketEventType type, int error);
    void OnIOThreadEvent();

    void OnAccept(int error);
    void OnConnect();
    void OnReceive();
    void OnSend();
    void OnClose(int error);

    void ReceiveListing();
    void ReceiveDownload();
    void ReceiveResumeTest();

    bool InitBackend();
    bool InitTls();

    // The orderly end of an upload (transfer_socket_end.cpp): after the TLS
    // close alert, the sending side is shut down and whatever the server
    // still sends is read and dropped until it closes, so that the socket is
    // never closed with unread bytes (which resets the connection and makes
    // the server drop the upload's tail). Bounded by the connection's
    // time-out.
    void EndUploadInOrder();
    void DrainAfterEnd();
    void OnTimer(uint64_t id);
    void StopDrainTimer();
    void TriggerPostponedEvents();
    bool TakeWriteBuffer();
    bool TakeReadBuffer();
    void FinishWrite();
    void MadeProgress();
    // The rate limiter holds back reading: a would-block is no end of data.
    bool WaitingForBudget() const;

    std::unique_ptr<CSocket> CreateSocketServer();
    std::unique_ptr<CSocket> CreateListenerOnPort(int port);
    void SetSocketBufferSizes(CSocket& socket);

    void ResetSocket();

    CKestrelonEnginePrivate& m_engine;
    CControlSocket& m_controlSocket;
    CDataConnectionContext m_context;
    const TransferMode m_transferMode;

    CDirectoryListingParser* m_listingParser{nullptr};
    CIOThread* m_ioThread{nullptr};

    std::unique_ptr<CSocket> m_pSocket;
    std::unique_ptr<CSocket> m_listener;
    std::unique_ptr<CProxySocket> m_proxyLayer;
    // The current backend: m_tlsLayer, or a plain socket backend.
    std::unique_ptr<CBackend> m_plainBackend;
    std::unique_ptr<CTlsSocket> m_tlsLayer;
    CBackend* m_pBackend{nullptr};

    bool m_bActive{false};
    TransferEndReason m_endReason{endNone};

    char* m_ioBuffer{nullptr};
    int m_ioBufferLeft{0};

    bool m_closeSeen{false};
    bool m_receivePending{false};
    bool m_sendPending{false};
    bool m_tlsClosing{false};
    // The upload's data is out: the server's end is awaited.
    bool m_draining{false};
    uint64_t m_drainTimer{0};
    // 0 no progress yet, 1 an upload met its first would-block, 2 progress.
    int m_progressState{0};
    bool m_madeProgress{false};
};
