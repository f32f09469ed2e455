#pragma once

// The engine's connection to one FTP server: plain FTP, FTP over explicit
// TLS, FTP over implicit TLS and insecure FTP. It cuts the received bytes
// into lines and replies, counts the replies the server owes and hands each
// complete reply to the running operation, sends command lines (never one
// that holds a line break or NUL, with passwords and accounts shown as stars
// in the log), learns the server's features, keeps an idle connection alive
// and measures round trips. The logon is its first operation.
//
// Everything runs on the engine's event-loop thread, except the latency
// measurement's stop, which the socket's wait thread calls too.

#include "engine/ftp_latency_measurement.h"
#include "engine/ftp_logon.h"
#include "engine/ftp_operation_records.h"
#include "engine/ftp_receive_buffer.h"
#include "engine/ftp_reply_assembler.h"
#include "engine/real_control_socket.h"
#include "engine/tls_socket_owner.h"

#include <wx/string.h>

#include <cstdint>

class CTlsSocket;

class CFtpControlSocket final : public CRealControlSocket, public CTlsSocketOwner
{
public:
    explicit CFtpControlSocket(CKestrelonEnginePrivate& engine);
    ~CFtpControlSocket() override;

    // Registers the connection for FTP, FTPS, FTPES and insecure FTP with the
    // control-socket factory.
    static void Register();

    int Connect(const CServer& server) override;
    // File operations (ftp_file_operations.cpp).
    int RawCommand(const wxString& command) override;
    int Mkdir(const CServerPath& path) override;
    bool SetAsyncRequestReply(CAsyncRequestNotification* reply) override;
    int ResetOperation(int code) override;
    int SendNextCommand() override;
    int ParseSubcommandResult(int prevResult) override;

    using CControlSocket::SendAsyncRequest;

    // CTlsSocketOwner
    CLogger& GetLogger() override;
    CRateLimiter& GetRateLimiter() override;
    const CServer* GetCurrentServer() const override { return m_pCurrentServer.get(); }
    void SendAsyncRequest(CAsyncRequestNotification* request) override;

protected:
    void OnConnect() override;
    void OnReceive() override;
    void ResetSocket() override;

private:
    void operator()(const CEventBase& ev) override;

    // One received line, and the complete reply in m_reply.
    void ParseLine(const wxString& line);
    void ParseResponse();
    // The first digit of m_reply; 0 when there is none.
    int GetReplyCode() const;

    // Sends one command line. False when it was not sent: it holds a line
    // break or NUL, it cannot be converted to the server's charset, or the
    // connection failed (then it is closed already).
    bool SendCommand(const wxString& command, bool maskArguments = false, bool measureRoundTrip = true);

    void StartKeepAliveTimer();
    void SendKeepAlive(uint64_t timerId);

    // The TLS layer over the connection's socket becomes the backend and
    // starts its handshake.
    // KS_REPLY_WOULDBLOCK while the handshake runs, KS_REPLY_ERROR when the
    // connection had to be closed (`initFailureCode` when the layer could
    // not even be set up).
    int StartTls(int initFailureCode);

    // The logon.
    int LogonSend();
    int LogonParseResponse();
    int LogonParseLoginReply(int code);
    // To the next state whose command is due; ends the logon after the last.
    int LogonAdvance();
    bool BuildLoginSequence(CFtpLogonOpData& data, const CServer& server);
    // Sends a logon command; a command that could not be sent ends the
    // logon.
    int LogonSendCommand(const wxString& command, bool maskArguments = false, bool measureRoundTrip = true);
    // Ends the logon with a closed connection; answers KS_REPLY_ERROR.
    int LogonFail(int code);

    CFtpLogonOpData* LogonData();

    // Sends a command of a file operation: KS_REPLY_WOULDBLOCK, or
    // KS_REPLY_ERROR after the operation ended because it was not sent.
    int SendOperationCommand(const wxString& command, bool measureRoundTrip = true);
    // Raw commands and the make-directory walk (ftp_file_operations.cpp).
    int RawCommandSend();
    int RawCommandParseResponse();
    int MkdirSend();
    int MkdirParseResonse();
    // A positive reply to "MKD" of the next segment, or one that says it
    // exists.
    int MkdirMadeSubdir(CMkdirOpData& data, bool positive);

    // The reply line being handled.
    wxString m_reply;
    CFtpReplyAssembler m_replyAssembler;
    CFtpReceiveBuffer m_receiveBuffer;

    // Final replies still to come for commands that belong to no operation
    // any more (a cancelled one, keep-alive commands): read and dropped.
    int m_repliesToSkip{0};
    // Final replies the server owes; the welcome message first.
    int m_pendingReplies{1};

    // The TLS layer of the control connection once TLS started; also the
    // backend then.
    CTlsSocket* m_pTlsSocket{nullptr};
    // The server accepted "PROT P": data connections use TLS.
    bool m_protectDataChannel{false};
    // The transfer type the server last confirmed: -1 unknown, 0 ASCII,
    // 1 image.
    int m_typeInForce{-1};

    // When the last operation ended (monotonic milliseconds; -1 never).
    int64_t m_lastCommandCompletion{-1};
    uint64_t m_keepAliveTimer{0};

    CLatencyMeasurement m_latency;
};
