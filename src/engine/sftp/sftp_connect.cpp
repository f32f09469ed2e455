// The SFTP connection's connect and logon: the program is started and
// greets, then gets the proxy, the key files and the "open" line, and asks
// for passwords and about host keys on the way.

#include "engine/sftp/sftp_control_socket.h"

#include "engine/capabilities.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/net/rate_limiter.h"
#include "engine/option_index.h"
#include "engine/options_base.h"
#include "engine/process.h"
#include "engine/sftp/sftp_command_text.h"
#include "engine/sftp/sftp_input_thread.h"
#include "engine/sftp/sftp_op_data.h"
#include "engine/sftp/sftp_program.h"

#include <wx/strconv.h>
#include <wx/tokenzr.h>
#include <wx/translation.h>

#include <cerrno>
#include <cstring>

namespace {

// One asterisk per character, so the command log shows a secret's length but never its text.
wxString Stars(const wxString& secret)
{
    return wxString('*', secret.length());
}

}  // namespace

int CSftpControlSocket::Connect(const CServer& server)
{
    LogMessage(LogMessageType::Status, _("Connecting to %s..."), server.FormatHost());
    SetWait(true);

    // The details are reset so that a previous connection's ciphers and fingerprint never reach
    // the new notification. Events fill them during logon, and they are sent once "open" succeeds.
    m_sftpEncryptionDetails = CSftpEncryptionNotification();

    {
        // The converter is replaced under the same mutex that ConvertForProgram and
        // ConvertProgramText lock, so no conversion sees it half set.
        std::lock_guard<std::mutex> lock(m_charsetMutex);
        m_customConv.reset();
        if (server.GetEncodingType() == ENCODING_CUSTOM) {
            InitCustomEncoding(server);
            m_utf8 = false;
        }
        else {
            m_utf8 = true;
        }
    }

    // Later steps read the user, host, port and password from this copy, not from the caller's
    // server.
    m_pCurrentServer = std::make_unique<CServer>(server);

    // Times in the program's listings are UTC: no offset is ever probed for.
    int offset = 0;
    // Only an unknown capability is set, so an offset already stored stays.
    if (CServerCapabilities::GetCapability(server, cap_timezone_offset, &offset) == unknown) {
        CServerCapabilities::SetCapability(server, cap_timezone_offset, yes, 0);
    }

    // The connect operation goes on top of any running one. Its state then moves through
    // ConnectParseResponse and ConnectSend.
    auto* data = new CSftpConnectOpData;
    data->pNextOpData = m_pCurOpData;
    m_pCurOpData = data;

    // The option holds one key file per line. wxTOKEN_STRTOK skips empty tokens, so blank lines
    // produce no keyfile command.
    wxStringTokenizer keyFiles(m_engine.GetOptions().GetStringOption(OPTION_SFTP_KEYFILES), "\n", wxTOKEN_STRTOK);
    while (keyFiles.HasMoreTokens()) {
        data->keyFiles.push_back(keyFiles.GetNextToken());
    }

    return StartProgram();
}

int CSftpControlSocket::StartProgram()
{
    m_pProcess = std::make_unique<CProcess>();
    // The rate limiter registration is paired with m_rateLimited, so the DoClose of a failed start
    // undoes it.
    m_engine.GetRateLimiter().AddObject(this);
    m_rateLimited = true;

    const wxString program = FindSftpProgram(m_engine.GetOptions().GetStringOption(OPTION_ZOVOZO_PATH));
    LogMessage(LogMessageType::DebugVerbose, "Going to execute %s", program);

    const std::string knownHosts =
        SftpKnownHostsOverride(m_engine.GetOptions().GetStringOption(OPTION_CONFIG_LOCATION));
    // The environment variable is set only when the override yields a value.
    if (!knownHosts.empty()) {
        m_pProcess->SetEnvironment("ZOVOZO_KNOWN_HOSTS", knownHosts);
    }

    if (program.empty() || !m_pProcess->Execute(program, {"-v"})) {
        // errno is read at once, before logging can change it. An empty program path takes this
        // branch too, with whatever errno held.
        const int error = errno;
        LogMessage(LogMessageType::DebugWarning, "Could not create process: %s", wxString(strerror(error)));
        DoClose(KS_REPLY_DISCONNECTED);
        return KS_REPLY_ERROR;
    }

    // The thread is given references to this socket and the process; OnSftpEvent takes the events
    // it gathers.
    m_pInputThread = std::make_unique<CSftpInputThread>(*this, *m_pProcess, m_engine.GetOptions());
    if (!m_pInputThread->Run()) {
        LogMessage(LogMessageType::DebugWarning, "Thread creation failed");
        // The thread is dropped before DoClose, so DoClose does not join a thread that never ran.
        m_pInputThread.reset();
        DoClose(KS_REPLY_DISCONNECTED);
        return KS_REPLY_ERROR;
    }
    return KS_REPLY_WOULDBLOCK;
}

int CSftpControlSocket::ConnectParseResponse(bool successful, const wxString& reply)
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::ConnectParseResponse(%s)", reply);
    if (!successful) {
        DoClose(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    if (!m_pCurOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "Empty m_pCurOpData");
        DoClose(KS_REPLY_INTERNALERROR);
        return KS_REPLY_ERROR;
    }

    auto& data = static_cast<CSftpConnectOpData&>(*m_pCurOpData);
    // The state after the proxy step skips straight to "open" when no key files are configured.
    const int afterProxy = data.keyFiles.empty() ? sftp_connect_open : sftp_connect_keyfiles;
    switch (data.opState) {
    case sftp_connect_greeting:
        // Only the exact greeting, carrying kProtocolVersion, is accepted, so a program of another
        // protocol version is refused before any command is sent.
        if (reply != wxString::Format("zoVozo started, protocol_version=%d", kProtocolVersion)) {
            LogMessage(LogMessageType::Error, _("zovozo belongs to a different version of Kestrelon"));
            DoClose(KS_REPLY_INTERNALERROR);
            return KS_REPLY_ERROR;
        }
        // A proxy line is sent only when a proxy type is set and this server does not bypass
        // proxies.
        if (m_engine.GetOptions().GetIntOption(OPTION_PROXY_TYPE) && !m_pCurrentServer->GetBypassProxy()) {
            data.opState = sftp_connect_proxy;
        }
        else {
            data.opState = afterProxy;
        }
        return SendNextCommand();
    case sftp_connect_proxy:
        data.opState = afterProxy;
        return SendNextCommand();
    case sftp_connect_keyfiles:
        // Each reply in this state sends the next key file. Example: with files A and B, the reply
        // to "keyfile A" sends B; the reply to B finds the deque empty and sends "open".
        if (data.keyFiles.empty()) {
            data.opState = sftp_connect_open;
        }
        return SendNextCommand();
    case sftp_connect_open:
        // A successful "open" ends the logon: the encryption details gathered so far go out, then
        // the operation finishes.
        m_engine.AddNotification(std::make_unique<CSftpEncryptionNotification>(m_sftpEncryptionDetails));
        ResetOperation(KS_REPLY_OK);
        return KS_REPLY_OK;
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Unknown op state: %d", data.opState);
        DoClose(KS_REPLY_INTERNALERROR);
        return KS_REPLY_ERROR;
    }
}

int CSftpControlSocket::ConnectSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::ConnectSend()");
    if (!m_pCurOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "Empty m_pCurOpData");
        DoClose(KS_REPLY_INTERNALERROR);
        return KS_REPLY_ERROR;
    }

    auto& data = static_cast<CSftpConnectOpData&>(*m_pCurOpData);
    switch (data.opState) {
    case sftp_connect_proxy: {
        wxString show;
        const wxString line = ProxyLine(show);
        // An empty line means ProxyLine has already closed the connection.
        if (line.empty()) {
            return KS_REPLY_ERROR;
        }
        return SendStep(line, show);
    }
    case sftp_connect_keyfiles: {
        // The front is copied before pop_front destroys it.
        const wxString keyFile = data.keyFiles.front();
        data.keyFiles.pop_front();
        return SendStep("keyfile " + SftpQuote(keyFile));
    }
    case sftp_connect_open:
        // User and host form one quoted argument, followed by the port as a number.
        return SendStep(wxString::Format("open %s %d",
                                         SftpQuote(m_pCurrentServer->GetUser() + "@" + m_pCurrentServer->GetHost()),
                                         static_cast<int>(m_pCurrentServer->GetPort())));
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Unknown op state: %d", data.opState);
        DoClose(KS_REPLY_INTERNALERROR);
        return KS_REPLY_ERROR;
    }
}

wxString CSftpControlSocket::ProxyLine(wxString& show)
{
    COptionsBase& options = m_engine.GetOptions();
    const int type = options.GetIntOption(OPTION_PROXY_TYPE);
    // Only types 1 to 3 get a line. Type 0 never arrives here, because the proxy state is entered
    // only for a nonzero type.
    if (type < 1 || type > 3) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Unsupported proxy type");
        DoClose(KS_REPLY_INTERNALERROR);
        return wxString();
    }

    // Example: type 2, host "p", port 1080, no user and password "x" gives proxy 2 "p" 1080 ""
    // "x", logged with the password as "*".
    wxString line = wxString::Format("proxy %d %s %d", type, SftpQuote(options.GetStringOption(OPTION_PROXY_HOST)),
                                     options.GetIntOption(OPTION_PROXY_PORT));
    const wxString user = options.GetStringOption(OPTION_PROXY_USER);
    const wxString pass = options.GetStringOption(OPTION_PROXY_PASS);
    if (!user.empty()) {
        line += " " + SftpQuote(user);
    }
    else if (!pass.empty()) {
        // The password is the fifth argument: an empty user keeps it there,
        // and tells the program to log in to the proxy not at all.
        line += " \"\"";
    }
    // The log text is copied before the password is appended, so only the asterisks are shown.
    show = line;
    if (!pass.empty()) {
        line += " " + SftpQuote(pass);
        show += " \"" + Stars(pass) + "\"";
    }
    return line;
}

bool CSftpControlSocket::SendPassword(const wxString& password)
{
    // The log shows asterisks in place of the password.
    return SendCommand(password, "Pass: " + Stars(password));
}

void CSftpControlSocket::OnPasswordRequest(const wxString& prompt)
{
    // Only the connect operation answers password prompts; anywhere else they are dropped.
    if (!m_pCurOpData || m_pCurOpData->opId != static_cast<int>(Command::connect)) {
        LogMessage(LogMessageType::DebugWarning, "sftpReqPassword outside connect operation, ignoring.");
        return;
    }
    auto& data = static_cast<CSftpConnectOpData&>(*m_pCurOpData);

    // Interactive logon collects preamble, instruction and prompt into one challenge, leaving out
    // a plain "Password:" prompt. The user answers through an async request, and
    // AnswerInteractiveLogin sends that answer.
    if (m_pCurrentServer->GetLogonType() == INTERACTIVE) {
        wxString challenge;
        if (!m_requestPreamble.empty()) {
            challenge += m_requestPreamble + "\n";
        }
        if (!m_requestInstruction.empty()) {
            challenge += m_requestInstruction + "\n";
        }
        if (prompt != "Password:") {
            challenge += prompt;
        }
        auto request = std::make_unique<CInteractiveLoginNotification>(challenge);
        request->server = *m_pCurrentServer;
        SendAsyncRequest(std::move(request));
        return;
    }

    // Otherwise the stored password is sent once. A second prompt with the same challenge means it
    // was rejected; a different one means more prompts follow, which needs the interactive type.
    const wxString challenge = m_requestPreamble + "\n" + m_requestInstruction + prompt;
    if (data.lastChallenge) {
        if (*data.lastChallenge == challenge) {
            LogMessage(LogMessageType::Error, _("Authentication failed."));
        }
        else {
            LogMessage(LogMessageType::Error,
                       _("Server sent an additional login prompt. You need to use the interactive login type."));
        }
        DoClose(KS_REPLY_PASSWORDFAILED | KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);
        // Setting this flag makes OnSftpEvent skip the rest of the current batch of events.
        m_dropTakenEvents = true;
        return;
    }
    data.lastChallenge = challenge;
    // The reset happens only when sending failed and the operation is still this one. A line-break
    // refusal in SendCommand has already reset it.
    if (!SendPassword(m_pCurrentServer->GetPass()) && m_pCurOpData == &data) {
        ResetOperation(KS_REPLY_ERROR);
    }
}

bool CSftpControlSocket::SetAsyncRequestReply(CAsyncRequestNotification* reply)
{
    const int requestId = static_cast<int>(reply->GetRequestID());
    if (m_pCurOpData) {
        // A reply that no operation is waiting for is refused. With no operation at all, it passes
        // straight on.
        if (!m_pCurOpData->awaitingReply) {
            LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo,
                       "Not waiting for request reply, ignoring request reply %d", requestId);
            return false;
        }
        m_pCurOpData->awaitingReply = false;
    }

    switch (reply->GetRequestID()) {
    case RequestId::fileExists:
        return SetFileExistsAction(static_cast<CFileExistsNotification*>(reply));
    case RequestId::interactiveLogin:
        return AnswerInteractiveLogin(static_cast<CInteractiveLoginNotification&>(*reply));
    case RequestId::hostKeyNew:
    case RequestId::hostKeyChanged:
        return AnswerHostKey(static_cast<CHostKeyNotification&>(*reply));
    default:
        LogMessage(LogMessageType::DebugWarning, "Unknown async request reply id: %d", requestId);
        return false;
    }
}

bool CSftpControlSocket::AnswerInteractiveLogin(CInteractiveLoginNotification& notification)
{
    // Without a password set, the prompt was cancelled and the connection is closed.
    if (!notification.passwordSet) {
        DoClose(KS_REPLY_CANCELED | KS_REPLY_ERROR);
        return false;
    }
    if (!m_pCurrentServer) {
        return false;
    }
    const wxString password = notification.server.GetPass();
    // The answered password is stored with the unchanged user.
    m_pCurrentServer->SetUser(m_pCurrentServer->GetUser(), password);
    const COpData* before = m_pCurOpData;
    if (!SendPassword(password)) {
        // The same check as in OnPasswordRequest: reset only if SendCommand did not already end
        // this operation.
        if (m_pCurOpData && m_pCurOpData == before) {
            ResetOperation(KS_REPLY_ERROR);
        }
        return false;
    }
    return true;
}

bool CSftpControlSocket::AnswerHostKey(CHostKeyNotification& notification)
{
    if (GetCurrentCommandId() != static_cast<int>(Command::connect) || !m_pCurrentServer) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "SetAsyncRequestReply called to wrong time");
        return false;
    }

    const bool changed = notification.GetRequestID() == RequestId::hostKeyChanged;
    const wxString prefix = (changed ? _("Trust changed Hostkey:") : _("Trust new Hostkey:")) + " ";
    wxString line;
    wxString show;
    // Distrust sends an empty line and marks the connect critical, and ResetOperation then adds
    // the critical error bits. Trusting always sends "y", trusting once sends "n".
    if (!notification.GetTrust()) {
        show = prefix + _("No");
        if (m_pCurOpData && m_pCurOpData->opId == static_cast<int>(Command::connect)) {
            static_cast<CSftpConnectOpData&>(*m_pCurOpData).criticalFailure = true;
        }
    }
    else if (notification.GetAlwaysTrust()) {
        line = "y";
        show = prefix + _("Yes");
    }
    else {
        line = "n";
        show = prefix + _("Once");
    }
    const COpData* before = m_pCurOpData;
    if (!SendCommand(line, show)) {
        if (m_pCurOpData && m_pCurOpData == before) {
            ResetOperation(KS_REPLY_ERROR);
        }
        return false;
    }
    return true;
}
