/*
 * Runs the FTP control connection. Bytes read from the socket are split into lines, complete
 * replies are assembled, and each final reply goes to the parse handler of the current operation,
 * chosen by its command id. Each sent command adds one to m_pendingReplies and each final reply
 * takes one away. After a reset or a keep-alive command, m_repliesToSkip holds the replies still
 * owed, and they are dropped before the next command may go out. The logon walks a state machine
 * in LogonSend and LogonParseResponse, which covers AUTH and TLS, the login sequence and the
 * feature queries. A keep-alive timer is armed when the connection goes idle.
 */
#include "engine/ftp/ftp_control_socket.h"

#include "engine/ascii.h"
#include "engine/capabilities.h"
#include "engine/control_socket_factory.h"
#include "engine/event_loop.h"
#include "engine/ftp/ftp_command_text.h"
#include "engine/ftp/ftp_features.h"
#include "engine/ftp/ftp_keep_alive.h"
#include "engine/ftp/ftp_proxy_host.h"
#include "engine/ftp/transfer_socket.h"
#include "engine/http/external_ip_resolver.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/net/socket.h"
#include "engine/net/socket_options.h"
#include "engine/net/tls_socket.h"
#include "engine/notification.h"
#include "engine/option_index.h"
#include "engine/options_base.h"
#include "engine/random_number.h"
#include "engine/reply_codes.h"
#include "platform/monotonic_clock.h"

#include <wx/translation.h>

#include <cerrno>

namespace {

// True when any character has a code point of 128 or above. A failed login uses this to decide
// whether to try again in the local charset.
bool HasNonAscii(const wxString& text)
{
    for (const wxUniChar c : text) {
        if (c.GetValue() >= 128) {
            return true;
        }
    }
    return false;
}

// True when the text starts or ends with a blank; empty text gives false. Only the login hints
// about stray spaces in the credentials use it.
bool HasOuterBlank(const wxString& text)
{
    return !text.empty() && (text[0] == ' ' || text.Last() == ' ');
}

// The command word of a line, for messages that must not show the rest.
wxString CommandWord(const wxString& command)
{
    // Stops at the first blank, CR, LF or NUL, so "USER a\r\nDELE x" shows only "USER".
    size_t end = 0;
    while (end < command.size() && command[end] != ' ' && command[end] != '\r' && command[end] != '\n' &&
           command[end] != '\0') {
        ++end;
    }
    return command.Left(end);
}

}  // namespace

CFtpControlSocket::CFtpControlSocket(CKestrelonEnginePrivate& engine)
    : CRealControlSocket(engine)
{
    // No-delay keeps short command lines from waiting to be merged with later data before they are
    // sent.
    m_pSocket->SetOptionFlags(socket_flag_nodelay | socket_flag_keepalive);
    // The socket's thread stops a running measurement the moment an answer
    // can be read, before the read event is even posted.
    m_pSocket->SetSynchronousReadCallback(&m_latency);
}

CFtpControlSocket::~CFtpControlSocket()
{
    // Teardown order: remove the event handler, then clear the read callback that points at the
    // m_latency member, then drop the sockets, then close through the base class.
    RemoveHandler();
    m_pSocket->SetSynchronousReadCallback(nullptr);
    ResetSocket();
    CControlSocket::DoClose(KS_REPLY_DISCONNECTED);
}

void CFtpControlSocket::Register()
{
    // Registers this class once as the built-in handler for the four FTP protocol variants.
    CControlSocketFactory::RegisterBuiltInOnce<CFtpControlSocket>({FTP, FTPS, FTPES, INSECURE_FTP});
}

CLogger& CFtpControlSocket::GetLogger()
{
    // The control socket serves as its own logger.
    return *this;
}

CRateLimiter& CFtpControlSocket::GetRateLimiter()
{
    return m_engine.GetRateLimiter();
}

CTlsTrustAnchors CFtpControlSocket::GetTrustAnchors() const
{
    return m_engine.GetTrustAnchors();
}

void CFtpControlSocket::SendAsyncRequest(CAsyncRequestNotification* request)
{
    // Takes ownership of the raw pointer and passes it on as a unique_ptr.
    CControlSocket::SendAsyncRequest(std::unique_ptr<CAsyncRequestNotification>(request));
}

CFtpLogonOpData* CFtpControlSocket::LogonData()
{
    // Returns the current operation as logon data only while it is a connect operation, and
    // nullptr otherwise. A single test therefore tells whether the logon phase is running.
    if (!m_pCurOpData || m_pCurOpData->opId != static_cast<int>(Command::connect)) {
        return nullptr;
    }
    return static_cast<CFtpLogonOpData*>(m_pCurOpData);
}

void CFtpControlSocket::operator()(const CEventBase& ev)
{
    // Keep-alive timer events and external IP results are handled here. SendKeepAlive passes any
    // timer that is not its own on to OnTimer, and every other event goes to the base class.
    if (dispatch<CTimerEvent>(ev, this, &CFtpControlSocket::SendKeepAlive)) {
        return;
    }
    if (dispatch<CExternalIPResolveEvent>(ev, this, &CFtpControlSocket::OnExternalIPAddress)) {
        return;
    }
    CRealControlSocket::operator()(ev);
}

// Receiving

void CFtpControlSocket::OnReceive()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::OnReceive()");
    // Reads until the socket would block, because one read event may bring more data than the
    // buffer's free space can hold.
    for (;;) {
        int error = 0;
        const int read = m_pBackend->Read(m_receiveBuffer.FreeSpace(),
                                          static_cast<unsigned int>(m_receiveBuffer.FreeSize()), error);
        if (read < 0) {
            // EAGAIN only means nothing more can be read for now; the next read event picks up
            // from here.
            if (error == EAGAIN) {
                return;
            }
            LogMessage(LogMessageType::Error, _("Could not read from socket: %s"), CSocket::GetErrorDescription(error));
            // The extra "Disconnected" message is logged only outside the connect operation.
            if (GetCurrentCommandId() != static_cast<int>(Command::connect)) {
                LogMessage(LogMessageType::Error, _("Disconnected from server"));
            }
            DoClose(KS_REPLY_DISCONNECTED);
            return;
        }
        // A read of zero bytes means the server closed the connection.
        if (!read) {
            LogMessage(LogMessageType::Error, _("Connection closed by server"));
            DoClose(KS_REPLY_DISCONNECTED);
            return;
        }

        SetActive(1);
        // Makes the bytes just read into FreeSpace part of the buffered data.
        m_receiveBuffer.Commit(static_cast<size_t>(read));
        const char* line = nullptr;
        size_t length = 0;
        // Each complete line is handed on. A partial line stays buffered until the rest of it
        // arrives.
        while (m_receiveBuffer.NextLine(line, length)) {
            // ParseLine may end in DoClose, and then this loop must stop touching the buffer.
            ParseLine(ConvToLocal(line, length));
            if (!m_pCurrentServer) {
                // Closed meanwhile.
                return;
            }
        }
        // Compacts the buffer before the next read; any partial line is kept for later.
        m_receiveBuffer.Compact();
    }
}

void CFtpControlSocket::ParseLine(const wxString& line)
{
    // Any incoming line stops a round-trip measurement that SendCommand started. The socket
    // thread's callback may already have stopped it.
    m_latency.Stop();
    LogMessageRaw(LogMessageType::Response, line);
    SetAlive();

    // During logon, some lines are also taken by the logon itself, before they go into normal
    // reply assembly.
    if (CFtpLogonOpData* data = LogonData()) {
        // After an interactive USER, every line is collected and joined with CRLF. The result is
        // the challenge shown to the user when the PASS step comes up.
        if (data->waitChallenge) {
            if (!data->challenge.empty()) {
                data->challenge += "\r\n";
            }
            data->challenge += line;
        }
        else if (data->opState == LOGON_FEAT) {
            // Each FEAT line is parsed for features as soon as it arrives.
            ApplyFeatureLine(*m_pCurrentServer, line);
        }
        else if (data->opState == LOGON_WELCOME && !data->gotFirstWelcomeLine) {
            wxString start = line.Left(3);
            MakeLowerAscii(start);
            if (start == "ssh") {
                LogMessage(LogMessageType::Error,
                           _("Cannot establish FTP connection to an SFTP server. Please select proper protocol."));
                DoClose(KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);
                return;
            }
            data->gotFirstWelcomeLine = true;
        }
    }

    // The reply is parsed only once the assembler holds a complete reply. m_reply holds the line
    // that completed it, and both are cleared afterwards for the next reply.
    if (m_replyAssembler.AddLine(line)) {
        m_reply = line;
        ParseResponse();
        m_reply.clear();
        m_replyAssembler.Clear();
    }
}

// Returns the first digit of the reply, so "530 Login incorrect" gives 5. An empty reply, or one
// that starts with a non-digit, gives 0.
int CFtpControlSocket::GetReplyCode() const
{
    if (m_reply.empty() || m_reply[0] < '0' || m_reply[0] > '9') {
        return 0;
    }
    return static_cast<int>(m_reply[0].GetValue() - '0');
}

void CFtpControlSocket::ParseResponse()
{
    if (m_reply.empty()) {
        LogMessage(LogMessageType::DebugWarning, "No reply in ParseResponse");
        return;
    }

    // A reply starting with 1 is preliminary and another reply to the same command will follow, so
    // only other replies settle a pending reply.
    const bool final = m_reply[0] != '1';
    if (final) {
        // A final reply while nothing is pending is dropped, so the counter never goes below zero.
        if (m_pendingReplies > 0) {
            --m_pendingReplies;
        }
        else {
            LogMessage(LogMessageType::DebugWarning, "Unexpected reply, no reply was pending.");
            return;
        }
    }

    // Replies owed after a reset or a keep-alive are used up here and never reach an operation.
    if (m_repliesToSkip) {
        LogMessage(LogMessageType::DebugInfo, "Skipping reply after cancelled operation or keepalive command.");
        // Only final replies lower the skip count; a preliminary reply leaves it unchanged.
        if (final) {
            --m_repliesToSkip;
        }
        if (m_repliesToSkip) {
            return;
        }
        // When the last skipped reply has arrived, waiting ends. An idle connection arms the
        // keep-alive again, and an operation that was held back is sent once no reply is pending.
        SetWait(false);
        if (!m_pCurOpData) {
            StartKeepAliveTimer();
        }
        else if (!m_pendingReplies) {
            // The operation that was held back starts now.
            SendNextCommand();
        }
        return;
    }

    // The current operation's command id picks its parse handler.
    const int id = GetCurrentCommandId();
    switch (id) {
    // No operation is running, so the reply has no handler.
    case static_cast<int>(Command::none):
        LogMessage(LogMessageType::DebugVerbose, "Out-of-order reply, ignoring.");
        break;
    case static_cast<int>(Command::connect):
        LogonParseResponse();
        break;
    case static_cast<int>(Command::list):
        ListParseResponse();
        break;
    case static_cast<int>(Command::transfer):
        FileTransferParseResponse();
        break;
    case static_cast<int>(Command::del):
        DeleteParseResponse();
        break;
    case static_cast<int>(Command::removedir):
        RemoveDirParseResponse();
        break;
    case static_cast<int>(Command::mkdir):
        MkdirParseResonse();
        break;
    case static_cast<int>(Command::rename):
        RenameParseResponse();
        break;
    case static_cast<int>(Command::chmod):
        ChmodParseResponse();
        break;
    case static_cast<int>(Command::raw):
        RawCommandParseResponse();
        break;
    case static_cast<int>(Command::changedir):
        ChangeDirParseResponse();
        break;
    case static_cast<int>(Command::rawtransfer):
        TransferParseResponse();
        break;
    // An operation without a reply handler is ended as an internal error.
    default:
        LogMessage(LogMessageType::DebugWarning, "No action for parsing replies to command %d", id);
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        break;
    }
}

// Sending

bool CFtpControlSocket::SendCommand(const wxString& command, bool maskArguments, bool measureRoundTrip)
{
    // The check runs before logging, so a rejected command appears in the log only as its command
    // word.
    if (!IsSafeCommandText(command)) {
        // A line break would end the command early and smuggle the rest in
        // as a command of its own.
        LogMessage(LogMessageType::Error, _("Command \"%s\" not sent: its text contains a line break or NUL character."),
                   CommandWord(command));
        return false;
    }

    // With masking, "PASS secret" is logged as "PASS ******".
    LogMessageRaw(LogMessageType::Command, maskArguments ? MaskCommandArguments(command) : command);

    // Each command ends with CRLF and is converted to the server's charset. An empty result counts
    // as a failed conversion, and nothing is sent.
    const auto bytes = ConvToServer(command + "\r\n");
    if (bytes.empty()) {
        LogMessage(LogMessageType::Error, _("Failed to convert command to 8 bit charset"));
        return false;
    }
    // Each command that was sent owes one final reply, which ParseResponse counts off.
    const bool sent = Send(bytes.data(), bytes.size());
    if (sent) {
        ++m_pendingReplies;
    }
    // The measurement starts once the command has gone out. The next line received stops it.
    if (measureRoundTrip) {
        m_latency.Start();
    }
    return sent;
}

// Keep-alive

void CFtpControlSocket::StartKeepAliveTimer()
{
    // The option is read on every call, so a change takes effect the next time the timer is armed.
    const bool enabled = m_engine.GetOptions().GetIntOption(OPTION_FTP_SENDKEEPALIVE) != 0;
    // ShouldArm decides from the option, the replies still owed and the time since the last
    // command finished. When it says no, any running timer is left as it is.
    if (!CFtpKeepAlive::ShouldArm(enabled, m_repliesToSkip, m_pendingReplies, m_lastCommandCompletion,
                                  ks::platform::MonotonicMilliseconds())) {
        return;
    }
    // Any earlier timer is stopped first, so only one keep-alive timer exists at a time.
    event_loop_.StopTimer(m_keepAliveTimer);
    m_keepAliveTimer = event_loop_.AddTimer(this, static_cast<int>(CFtpKeepAlive::Interval()), true);
}

void CFtpControlSocket::SendKeepAlive(uint64_t timerId)
{
    // Timers other than the keep-alive one are handled by OnTimer.
    if (timerId != m_keepAliveTimer) {
        OnTimer(timerId);
        return;
    }
    // The id of the timer that fired is dropped at once, so a later StopTimer does not aim at it.
    m_keepAliveTimer = 0;
    // No keep-alive is sent while an operation runs or replies are owed, and the timer is not
    // armed again here.
    if (m_pCurOpData || m_pendingReplies || m_repliesToSkip) {
        return;
    }
    LogMessage(LogMessageType::Status, _("Sending keep-alive command"));
    // The keep-alive command is picked at random, given the transfer type in force.
    const wxString command = CFtpKeepAlive::Command(GetRandomNumber(0, 2), m_typeInForce);
    if (SendCommand(command)) {
        // ParseResponse skips the reply to it and arms the keep-alive again once that reply has
        // arrived.
        ++m_repliesToSkip;
    }
}

// The end of an operation

int CFtpControlSocket::ResetOperation(int code)
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::ResetOperation(%d)", code);

    // The data connection and the address lookup belong to the operation.
    m_pTransferSocket.reset();
    m_addressResolver.reset();

    // Whatever the server still owes belongs to no operation now.
    m_repliesToSkip = m_pendingReplies;

    // Endings for the operation run before the base reset. Only the transfer ending may change the
    // code that is passed on.
    if (m_pCurOpData) {
        switch (m_pCurOpData->opId) {
        case static_cast<int>(Command::transfer):
            code = FileTransferEnding(code);
            break;
        case static_cast<int>(Command::del):
            DeleteEnding(code);
            break;
        case static_cast<int>(Command::rawtransfer):
            RawTransferEnding(code);
            break;
        default:
            break;
        }
    }

    // The time of completion feeds the idle check in ShouldArm.
    m_lastCommandCompletion = ks::platform::MonotonicMilliseconds();
    // A finished operation on a live connection arms the keep-alive. A disconnect, or a reset with
    // no operation, stops the timer and clears its id.
    if (m_pCurOpData && !(code & KS_REPLY_DISCONNECTED)) {
        StartKeepAliveTimer();
    }
    else {
        event_loop_.StopTimer(m_keepAliveTimer);
        m_keepAliveTimer = 0;
    }
    return CRealControlSocket::ResetOperation(code);
}

int CFtpControlSocket::SendNextCommand()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::SendNextCommand()");
    // Three checks come before dispatch: an operation must exist, no question to the user may be
    // open, and no skipped replies may be outstanding.
    if (!m_pCurOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning,
                   "SendNextCommand called without active operation");
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    // SetAsyncRequestReply clears awaitingReply and then continues the operation.
    if (m_pCurOpData->awaitingReply) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo,
                   "Waiting for async request, ignoring SendNextCommand...");
        return KS_REPLY_WOULDBLOCK;
    }
    // A new command sent now would be paired with a stale reply. ParseResponse sends it once the
    // last skipped reply has arrived.
    if (m_repliesToSkip) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::Status,
                   _("Waiting for replies to skip before sending next command..."));
        SetWait(true);
        return KS_REPLY_WOULDBLOCK;
    }

    // The operation's own Send method sends the next command for its current state.
    switch (m_pCurOpData->opId) {
    case static_cast<int>(Command::connect):
        return LogonSend();
    case static_cast<int>(Command::list):
        return ListSend();
    case static_cast<int>(Command::transfer):
        return FileTransferSend();
    case static_cast<int>(Command::del):
        return DeleteSend();
    case static_cast<int>(Command::removedir):
        return RemoveDirSend();
    case static_cast<int>(Command::mkdir):
        return MkdirSend();
    case static_cast<int>(Command::rename):
        return RenameSend();
    case static_cast<int>(Command::chmod):
        return ChmodSend();
    case static_cast<int>(Command::raw):
        return RawCommandSend();
    case static_cast<int>(Command::changedir):
        return ChangeDirSend();
    case static_cast<int>(Command::rawtransfer):
        return TransferSend();
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Unknown opID (%d) in SendNextCommand",
                   m_pCurOpData->opId);
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
}

int CFtpControlSocket::ParseSubcommandResult(int prevResult)
{
    // Called with the result of a finished sub-operation and handed to the operation that started
    // it. Connect, mkdir and raw have no handler here and end as internal errors.
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::ParseSubcommandResult(%d)", prevResult);
    if (!m_pCurOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning,
                   "ParseSubcommandResult called without active operation");
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    switch (m_pCurOpData->opId) {
    case static_cast<int>(Command::list):
        return ListSubcommandResult(prevResult);
    case static_cast<int>(Command::transfer):
        return FileTransferSubcommandResult(prevResult);
    case static_cast<int>(Command::del):
        return DeleteSubcommandResult(prevResult);
    case static_cast<int>(Command::removedir):
        return RemoveDirSubcommandResult(prevResult);
    case static_cast<int>(Command::rename):
        return RenameSubcommandResult(prevResult);
    case static_cast<int>(Command::chmod):
        return ChmodSubcommandResult(prevResult);
    case static_cast<int>(Command::changedir):
        // The directory it had to make exists now, or not: "CWD" again.
        LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::ChangeDirSubcommandResult()");
        return SendNextCommand();
    default:
        break;
    }
    LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Unknown opID (%d) in ParseSubcommandResult",
               m_pCurOpData->opId);
    ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
    return KS_REPLY_ERROR;
}

// Answers to questions

bool CFtpControlSocket::SetAsyncRequestReply(CAsyncRequestNotification* reply)
{
    const RequestId id = reply->GetRequestID();
    if (m_pCurOpData) {
        // An answer that nothing asked for is ignored. With no operation at all, each request type
        // below checks its own conditions.
        if (!m_pCurOpData->awaitingReply) {
            LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo,
                       "Not waiting for request reply, ignoring request reply %d", static_cast<int>(id));
            return false;
        }
        m_pCurOpData->awaitingReply = false;
    }

    switch (id) {
    case RequestId::interactiveLogin: {
        // An interactive login answer only counts during logon.
        if (!LogonData()) {
            break;
        }
        const auto& answer = static_cast<const CInteractiveLoginNotification&>(*reply);
        if (!answer.passwordSet) {
            // A half logged-on connection is of no use: close it.
            DoClose(KS_REPLY_CANCELED | KS_REPLY_ERROR);
            return false;
        }
        // Only the password is taken from the answer; the user name stays as it was.
        m_pCurrentServer->SetUser(m_pCurrentServer->GetUser(), answer.server.GetPass());
        // The challenge was cleared when the question was asked, so LogonSend now sends PASS with
        // the new password.
        SendNextCommand();
        return true;
    }
    case RequestId::certificate: {
        // A certificate answer only counts while the TLS layer is waiting for a trust decision.
        if (!m_pTlsSocket || m_pTlsSocket->GetState() != CTlsSocket::TlsState::awaiting_trust) {
            break;
        }
        const bool trusted = static_cast<const CCertificateNotification&>(*reply).IsTrusted();
        // The TLS layer gets the decision either way; a certificate that is not trusted also
        // closes the connection.
        m_pTlsSocket->TrustCurrentCert(trusted);
        if (!trusted) {
            DoClose(KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);
            return false;
        }
        if (CFtpLogonOpData* data = LogonData()) {
            // If AUTH's handshake paused for the certificate, the logon moves on to login.
            // OnConnect sends it when the handshake ends.
            if (data->opState == LOGON_AUTH_WAIT) {
                data->opState = LOGON_LOGIN;
            }
        }
        return true;
    }
    case RequestId::fileExists:
        // A file-exists answer only counts during a file transfer.
        if (!m_pCurOpData || m_pCurOpData->opId != static_cast<int>(Command::transfer)) {
            break;
        }
        return FileTransferExistsReply(static_cast<CFileExistsNotification&>(*reply));
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Unknown request %d",
                   static_cast<int>(id));
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return false;
    }
    // Every case that broke out of the switch ends up here and is ignored.
    LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo,
               "No or invalid operation in progress, ignoring request reply %d", static_cast<int>(id));
    return false;
}

// Connecting

int CFtpControlSocket::Connect(const CServer& server)
{
    // A leftover operation is deleted, and the new logon data becomes the current operation.
    if (m_pCurOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "deleting nonzero pData");
        delete m_pCurOpData;
        m_pCurOpData = nullptr;
    }
    auto* data = new CFtpLogonOpData;
    m_pCurOpData = data;

    COptionsBase& options = m_engine.GetOptions();
    const int proxyType = options.GetIntOption(OPTION_PROXY_TYPE);
    // Outside 1..3 the FTP proxy type option is read; otherwise ftpProxyType keeps the value the
    // logon data starts with.
    if (proxyType < 1 || proxyType > 3) {
        data->ftpProxyType = options.GetIntOption(OPTION_FTP_PROXY_TYPE);
    }
    // With an FTP proxy the connection goes to the proxy's host and port, unless the server is set
    // to bypass proxies.
    if (data->ftpProxyType && !server.GetBypassProxy()) {
        const wxString configured = options.GetStringOption(OPTION_FTP_PROXY_HOST);
        wxString error;
        unsigned int port = 0;
        // A proxy host that cannot be parsed closes the connection with a critical error and logs
        // the translated parse message.
        if (!ParseFtpProxyHost(configured, data->host, port, error)) {
            LogMessage(LogMessageType::Error, wxGetTranslation(error));
            ResetSocket();
            DoClose(KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);
            return KS_REPLY_ERROR;
        }
        data->port = static_cast<int>(port);
        LogMessage(LogMessageType::Status, _("Using proxy %s"), configured);
    }
    else {
        data->ftpProxyType = FTP_PROXY_NONE;
        data->host = server.GetHost();
        data->port = static_cast<int>(server.GetPort());
    }

    SetNeededLogonCommands(*data, server);

    // The login sequence depends on the proxy type chosen above, so the type must be settled
    // first.
    if (!BuildLoginSequence(*data, server)) {
        ResetSocket();
        return DoClose(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
    }

    return CRealControlSocket::Connect(server);
}

void CFtpControlSocket::OnConnect()
{
    // A new connection starts with m_typeInForce reset.
    m_typeInForce = -1;
    SetAlive();

    const ServerProtocol protocol = m_pCurrentServer->GetProtocol();
    // OnConnect also runs when a TLS handshake ends. For TLS started by AUTH that happens in the
    // middle of logon, and the logon goes on.
    if ((protocol == FTP || protocol == FTPES) && m_pTlsSocket) {
        // The handshake that AUTH started is done.
        LogMessage(LogMessageType::Status, _("TLS connection established."));
        SendNextCommand();
        return;
    }
    // With implicit TLS the first connect event starts TLS. The event after the handshake then
    // waits for the welcome message.
    if (protocol == FTPS) {
        if (!m_pTlsSocket) {
            LogMessage(LogMessageType::Status, _("Connection established, initializing TLS..."));
            // The end of the handshake is a new connection event.
            StartTls(KS_REPLY_DISCONNECTED);
            return;
        }
        LogMessage(LogMessageType::Status, _("TLS connection established, waiting for welcome message..."));
    }
    else {
        LogMessage(LogMessageType::Status, _("Connection established, waiting for welcome message..."));
    }

    // The welcome message is the single reply owed before any command is sent.
    m_pendingReplies = 1;
    m_repliesToSkip = 0;

    // UTF-8 encoding turns UTF-8 on. Auto turns it on unless the cached capability is a known no.
    // Any other encoding leaves m_utf8 as it is.
    switch (m_pCurrentServer->GetEncodingType()) {
    case ENCODING_UTF8:
        m_utf8 = true;
        break;
    case ENCODING_AUTO:
        m_utf8 = CServerCapabilities::GetCapability(*m_pCurrentServer, cap_utf8) != no;
        break;
    default:
        break;
    }
}

int CFtpControlSocket::StartTls(int initFailureCode)
{
    // The TLS layer replaces the backend over the same socket, and m_pTlsSocket only points at
    // that backend without owning it.
    DestroyBackend();
    auto tls = std::make_unique<CTlsSocket>(*this, *m_pSocket, *this);
    m_pTlsSocket = tls.get();
    SetBackend(std::move(tls));
    // initFailureCode lets the caller choose the close code: implicit FTPS passes a disconnect,
    // and AUTH passes an internal error.
    if (!m_pTlsSocket->Init()) {
        LogMessage(LogMessageType::Error, _("Failed to initialize TLS."));
        ResetSocket();
        DoClose(initFailureCode);
        return KS_REPLY_ERROR;
    }

    // The name the certificate must carry: the server's, or the FTP proxy's
    // when TLS is spoken with the proxy.
    wxString host = m_pCurrentServer->GetHost();
    if (const CFtpLogonOpData* data = LogonData()) {
        if (data->ftpProxyType != FTP_PROXY_NONE) {
            host = data->host;
        }
    }
    const int res = m_pTlsSocket->Handshake(nullptr, false, host);
    // An immediate handshake error tears the connection down. Every other result goes back to the
    // caller.
    if (res == KS_REPLY_ERROR) {
        ResetSocket();
        DoClose(KS_REPLY_DISCONNECTED);
    }
    return res;
}

void CFtpControlSocket::ResetSocket()
{
    // The data connection uses the socket and the TLS session: it goes first.
    m_pTransferSocket.reset();
    // The TLS layer is the backend and goes with it. No close alert here:
    // the session may be in the middle of a record the rate limiter held
    // back, and the library must not be asked for another then.
    m_pTlsSocket = nullptr;
    CRealControlSocket::ResetSocket();
}

// The logon

bool CFtpControlSocket::BuildLoginSequence(CFtpLogonOpData& data, const CServer& server)
{
    // The proxy user, proxy password and custom login sequence come from the options. The sequence
    // built from them is written into data.loginSequence.
    COptionsBase& options = m_engine.GetOptions();
    const t_ftpProxyLogin proxy{options.GetStringOption(OPTION_FTP_PROXY_USER),
                                options.GetStringOption(OPTION_FTP_PROXY_PASS),
                                options.GetStringOption(OPTION_FTP_PROXY_CUSTOMLOGINSEQUENCE)};
    wxString error;
    if (!BuildFtpLoginSequence(server, data.ftpProxyType, proxy, data.loginSequence, error)) {
        LogMessage(LogMessageType::Error, wxGetTranslation(error));
        return false;
    }
    return true;
}

int CFtpControlSocket::LogonFail(int code)
{
    // A logon failure always drops the socket, closes with the given code and returns
    // KS_REPLY_ERROR.
    ResetSocket();
    DoClose(code);
    return KS_REPLY_ERROR;
}

int CFtpControlSocket::LogonSendCommand(const wxString& command, bool maskArguments, bool measureRoundTrip)
{
    if (SendCommand(command, maskArguments, measureRoundTrip)) {
        return KS_REPLY_WOULDBLOCK;
    }
    // Without a current server the connection is already closed, so only the error is returned.
    if (m_pCurrentServer) {
        // Not sent, and sending it again would not help.
        return LogonFail(KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);
    }
    return KS_REPLY_ERROR;
}

int CFtpControlSocket::LogonSend()
{
    CFtpLogonOpData* data = LogonData();
    if (!data) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning,
                   "LogonParseResponse without m_pCurOpData called");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_INTERNALERROR | KS_REPLY_ERROR;
    }
    const CServer& server = *m_pCurrentServer;

    // Sends the command for the current logon state. Its reply is handled by LogonParseResponse.
    switch (data->opState) {
    case LOGON_AUTH_TLS:
        // AUTH commands are sent unmasked and without a round-trip measurement.
        return LogonSendCommand("AUTH TLS", false, false);
    case LOGON_AUTH_SSL:
        return LogonSendCommand("AUTH SSL", false, false);
    case LOGON_AUTH_WAIT:
        LogMessage(LogMessageType::DebugInfo, "LogonSend() called during LOGON_AUTH_WAIT, ignoring");
        return KS_REPLY_WOULDBLOCK;
    case LOGON_LOGIN: {
        if (data->loginSequence.empty()) {
            LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Empty login sequence");
            return LogonFail(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        }
        // The front step of the sequence is the one in progress. It is copied, because the
        // sequence can change before this returns.
        const t_loginCommand step = data->loginSequence.front();
        switch (step.type) {
        case loginCommandType::user:
            // With interactive logon, the lines that answer USER are collected as the challenge.
            if (server.GetLogonType() == INTERACTIVE) {
                data->waitChallenge = true;
                data->challenge.clear();
            }
            // An empty step command means the plain form; otherwise the step's own text is sent.
            return LogonSendCommand(step.command.empty() ? "USER " + server.GetUser() : step.command,
                                    step.hide_arguments);
        case loginCommandType::pass:
            // A collected challenge means the user must answer first. SetAsyncRequestReply resumes
            // this step with the entered password.
            if (!data->challenge.empty()) {
                auto request = std::make_unique<CInteractiveLoginNotification>(data->challenge);
                request->server = server;
                data->challenge.clear();
                CControlSocket::SendAsyncRequest(std::move(request));
                return KS_REPLY_WOULDBLOCK;
            }
            // A proxy sequence may put the password inside a longer command.
            if (step.fillPassword) {
                return LogonSendCommand(FillPasswordIntoCommand(step.command, server.GetPass()), true);
            }
            return LogonSendCommand("PASS " + server.GetPass(), true);
        case loginCommandType::account:
            // An account is as secret as a password.
            return LogonSendCommand(step.command.empty() ? "ACCT " + server.GetAccount() : step.command, true);
        case loginCommandType::other:
            return LogonSendCommand(
                step.fillPassword ? FillPasswordIntoCommand(step.command, server.GetPass()) : step.command,
                step.hide_arguments);
        }
        // A step type not handled above ends as an error.
        return KS_REPLY_ERROR;
    }
    case LOGON_SYST:
        return LogonSendCommand("SYST");
    case LOGON_FEAT:
        return LogonSendCommand("FEAT");
    case LOGON_CLNT:
        return LogonSendCommand("CLNT Kestrelon");
    case LOGON_OPTS_UTF8:
        return LogonSendCommand("OPTS UTF8 ON");
    case LOGON_PBSZ:
        return LogonSendCommand("PBSZ 0");
    case LOGON_PROT:
        return LogonSendCommand("PROT P");
    // The MLST facts to turn on come from the cached capability.
    case LOGON_OPTS_MLST: {
        wxString facts;
        CServerCapabilities::GetCapability(server, cap_opts_mlst, &facts);
        return LogonSendCommand("OPTS MLST " + facts);
    }
    case LOGON_POST_LOGIN: {
        const auto& commands = server.GetPostLoginCommands();
        // The post-login index must fall inside the server's list; otherwise the logon fails as an
        // internal error.
        if (data->customCommandIndex < 0 || static_cast<size_t>(data->customCommandIndex) >= commands.size()) {
            LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning,
                       "pData->customCommandIndex >= m_pCurrentServer->GetPostLoginCommands().size()");
            return LogonFail(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        }
        return LogonSendCommand(commands[data->customCommandIndex]);
    }
    default:
        return KS_REPLY_ERROR;
    }
}

int CFtpControlSocket::LogonAdvance()
{
    CFtpLogonOpData* data = LogonData();
    // AdvanceLogonState picks the next state and may change the UTF-8 mode. m_utf8 goes through a
    // local copy, because it is passed by reference.
    bool utf8 = m_utf8;
    const int state = AdvanceLogonState(*data, *m_pCurrentServer, utf8,
                                        [this](LogMessageType type, const wxString& text) {
                                            LogMessageRaw(type, text);
                                        });
    m_utf8 = utf8;
    if (state != LOGON_DONE) {
        return SendNextCommand();
    }
    // LOGON_DONE ends the connect operation with success, and the latency is logged afterwards.
    LogMessage(LogMessageType::Status, _("Connected"));
    ResetOperation(KS_REPLY_OK);
    LogMessage(LogMessageType::DebugInfo, "Measured latency of %d ms", m_latency.GetLatency());
    return KS_REPLY_OK;
}

int CFtpControlSocket::LogonParseResponse()
{
    CFtpLogonOpData* data = LogonData();
    if (!data) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning,
                   "LogonParseResponse without m_pCurOpData called");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_INTERNALERROR | KS_REPLY_ERROR;
    }
    const int code = GetReplyCode();
    const ServerProtocol protocol = m_pCurrentServer->GetProtocol();

    switch (data->opState) {
    case LOGON_WELCOME:
        // A welcome reply of 2xx or 3xx moves on. A 5xx closes as a critical error, and any other
        // code closes with code 0.
        if (code == 2 || code == 3) {
            return LogonAdvance();
        }
        ResetSocket();
        DoClose(code == 5 ? KS_REPLY_CRITICALERROR | KS_REPLY_ERROR : 0);
        return KS_REPLY_DISCONNECTED;
    case LOGON_AUTH_TLS:
    case LOGON_AUTH_SSL: {
        // AUTH TLS and AUTH SSL share this code, and the capability is cached for whichever
        // command was sent.
        const CapabilityName capability = data->opState == LOGON_AUTH_TLS ? cap_auth_tls : cap_auth_ssl;
        if (code == 2 || code == 3) {
            CServerCapabilities::SetCapability(*m_pCurrentServer, capability, yes);
            LogMessage(LogMessageType::Status, _("Initializing TLS..."));
            const int res = StartTls(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
            // On failure StartTls has already closed the connection.
            if (res == KS_REPLY_ERROR) {
                return KS_REPLY_ERROR;
            }
            // Once TLS is up, AUTH SSL is not needed any more.
            data->neededCommands[LOGON_AUTH_SSL] = 0;
            data->opState = LOGON_AUTH_WAIT;
            if (res == KS_REPLY_WOULDBLOCK) {
                // The trusted certificate moves on to the login; the end of
                // the handshake sends it.
                return res;
            }
            return LogonAdvance();
        }
        // The refusal is cached. After a refused AUTH TLS, LogonAdvance picks the next needed
        // state.
        CServerCapabilities::SetCapability(*m_pCurrentServer, capability, no);
        if (data->opState == LOGON_AUTH_TLS) {
            return LogonAdvance();
        }
        // FTPES requires TLS, so a refused AUTH SSL closes the connection with no fallback to
        // plain text.
        if (protocol == FTPES) {
            ResetSocket();
            DoClose(code == 5 ? KS_REPLY_CRITICALERROR | KS_REPLY_ERROR : 0);
            return KS_REPLY_DISCONNECTED;
        }
        // Plain FTP carries on without TLS: PBSZ and PROT are dropped and login starts at once.
        LogMessage(LogMessageType::Status, _("Insecure server, it does not support FTP over TLS."));
        data->neededCommands[LOGON_PBSZ] = 0;
        data->neededCommands[LOGON_PROT] = 0;
        data->opState = LOGON_LOGIN;
        return SendNextCommand();
    }
    case LOGON_LOGIN:
        return LogonParseLoginReply(code);
    case LOGON_SYST:
        // The SYST reply is passed on together with all lines of a multi-line reply.
        ApplySystReply(*data, *m_pCurrentServer, code, m_reply, m_replyAssembler.MultilineLines());
        return LogonAdvance();
    case LOGON_FEAT: {
        bool utf8 = m_utf8;
        ApplyFeatReply(*m_pCurrentServer, code, utf8,
                       [this](LogMessageType type, const wxString& text) { LogMessageRaw(type, text); });
        m_utf8 = utf8;
        return LogonAdvance();
    }
    case LOGON_PROT:
        // Records that the server accepted protection for data connections.
        if (code == 2 || code == 3) {
            m_protectDataChannel = true;
        }
        else if (protocol == FTPES || protocol == FTPS) {
            // The user asked for encryption: listings and file data in the
            // clear are not what was chosen.
            LogMessage(LogMessageType::Error,
                       _("The server refused to protect data connections (PROT P); file data and directory "
                         "listings would not be encrypted."));
            return LogonFail(KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);
        }
        else {
            LogMessage(LogMessageType::Status,
                       _("The server refused to protect data connections (PROT P); file data and directory "
                         "listings are not encrypted."));
        }
        return LogonAdvance();
    case LOGON_POST_LOGIN:
        // Whatever code each post-login command gets back, the next one in the list is sent after
        // it.
        ++data->customCommandIndex;
        if (static_cast<size_t>(data->customCommandIndex) < m_pCurrentServer->GetPostLoginCommands().size()) {
            return SendNextCommand();
        }
        return LogonAdvance();
    default:
        // AUTH wait, CLNT, OPTS UTF8, PBSZ, OPTS MLST: whatever the reply.
        return LogonAdvance();
    }
}

int CFtpControlSocket::LogonParseLoginReply(int code)
{
    CFtpLogonOpData* data = LogonData();
    const CServer& server = *m_pCurrentServer;
    if (data->loginSequence.empty()) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Empty login sequence");
        return LogonFail(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
    }
    const t_loginCommand step = data->loginSequence.front();
    const bool passwordStep = step.type == loginCommandType::pass;

    // On 2xx or 3xx, TakeLoginStepReply says whether to send the next step, whether the login is
    // complete, or whether the sequence has run out.
    if (code == 2 || code == 3) {
        switch (TakeLoginStepReply(data->loginSequence, code)) {
        case LoginStepResult::sendNext:
            // Challenge collection stops after the step, so later lines are not added to the
            // challenge.
            data->waitChallenge = false;
            return SendNextCommand();
        case LoginStepResult::loggedIn:
            return LogonAdvance();
        case LoginStepResult::exhausted:
            LogMessage(LogMessageType::Error, _("Login sequence fully executed yet not logged in. Aborting."));
            // Running out of steps after a password, with no account set, hints that the server
            // wants an account.
            if (passwordStep && server.GetAccount().empty()) {
                LogMessage(LogMessageType::Error,
                           _("Server might require an account. Try specifying an account using the Site Manager"));
            }
            return LogonFail(KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);
        }
    }

    // Hints about stray spaces are only given when a USER or PASS step failed.
    if (step.type == loginCommandType::user || passwordStep) {
        if (HasOuterBlank(server.GetUser())) {
            LogMessage(LogMessageType::Status,
                       _("Check your login credentials. The entered username starts or ends with a space character."));
        }
        if (HasOuterBlank(server.GetPass())) {
            LogMessage(LogMessageType::Status,
                       _("Check your login credentials. The entered password starts or ends with a space character."));
        }
    }

    const bool refusedPassword = passwordStep && code == 5;
    // A refusal that may go away: the connection is closed, the engine may
    // try again.
    const int retryableFailure = KS_REPLY_DISCONNECTED | (refusedPassword ? KS_REPLY_PASSWORDFAILED : 0);
    // With auto encoding, UTF-8 on and non-ASCII credentials, the login is tried once more in the
    // local charset. m_utf8 is then false, so this branch cannot be taken again.
    if (server.GetEncodingType() == ENCODING_AUTO && m_utf8 &&
        (HasNonAscii(server.GetUser()) || HasNonAscii(server.GetPass()) || HasNonAscii(server.GetAccount()))) {
        // Through a proxy the sequence is not resent in another charset, and the connection closes
        // with a failure that may be retried.
        if (data->ftpProxyType != FTP_PROXY_NONE) {
            LogMessage(LogMessageType::Status, _("Login data contains non-ASCII characters and server might not be "
                                                 "UTF-8 aware. Cannot fall back to local charset since using proxy."));
            return LogonFail(retryableFailure);
        }
        LogMessage(LogMessageType::Status, _("Login data contains non-ASCII characters and server might not be "
                                             "UTF-8 aware. Trying local charset."));
        m_utf8 = false;
        // The sequence is rebuilt from scratch, because the steps already taken were removed as
        // their replies arrived.
        if (!BuildLoginSequence(*data, server)) {
            return LogonFail(retryableFailure);
        }
        return SendNextCommand();
    }

    // A refused password is not tried again.
    return LogonFail(KS_REPLY_DISCONNECTED |
                     (refusedPassword ? KS_REPLY_PASSWORDFAILED | KS_REPLY_CRITICALERROR | KS_REPLY_ERROR : 0));
}
