// The SFTP connection's core: the program's lines in both directions, the
// dispatch of replies to the running operation, quota answers and closing.

#include "engine/sftp/sftp_control_socket.h"

#include "engine/control_socket_factory.h"
#include "engine/event_loop.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/net/rate_limiter.h"
#include "engine/option_index.h"
#include "engine/options_base.h"
#include "engine/process.h"
#include "engine/sftp/sftp_command_text.h"
#include "engine/sftp/sftp_input_thread.h"
#include "engine/sftp/sftp_op_data.h"

#include <wx/translation.h>

#include <algorithm>
#include <climits>
#include <mutex>

CSftpControlSocket::CSftpControlSocket(CKestrelonEnginePrivate& engine)
    : CControlSocket(engine)
{
    // The output stays UTF-8 until Connect reads the server's encoding.
    m_utf8 = true;
}

CSftpControlSocket::~CSftpControlSocket()
{
    // The handler is removed first, so no event reaches this object while DoClose kills the
    // process and joins the thread.
    RemoveHandler();
    DoClose(KS_REPLY_DISCONNECTED);
}

void CSftpControlSocket::Register()
{
    CControlSocketFactory::RegisterBuiltInOnce<CSftpControlSocket>({SFTP});
}

void CSftpControlSocket::operator()(const CEventBase& ev)
{
    // Only program events and termination are handled here; every other event goes to the base
    // class.
    if (dispatch<CSftpEvent, CTerminateEvent>(ev, this, &CSftpControlSocket::OnSftpEvent,
                                              &CSftpControlSocket::OnTerminate)) {
        return;
    }
    CControlSocket::operator()(ev);
}

bool CSftpControlSocket::Connected()
{
    // DoClose clears the thread pointer, so a closed connection reports false.
    return m_pInputThread != nullptr;
}

int CSftpControlSocket::Cancel()
{
    // A running command is cancelled by closing the whole connection; when idle, nothing changes.
    if (GetCurrentCommandId() != static_cast<int>(Command::none)) {
        DoClose(KS_REPLY_CANCELED | KS_REPLY_ERROR);
    }
    return KS_REPLY_OK;
}

int CSftpControlSocket::DoClose(int code)
{
    // The flag makes the removal happen once, whether DoClose is reached from a failed start, a
    // cancel or the destructor.
    if (m_rateLimited) {
        m_engine.GetRateLimiter().RemoveObject(this);
        m_rateLimited = false;
    }
    if (m_pProcess) {
        // The thread holds a reference to the process, so the process is killed first and
        // destroyed only after the join.
        m_pProcess->Kill();
    }
    if (m_pInputThread) {
        // The pointer is moved out before the join, so during it Connected() is false and
        // OnSftpEvent returns early.
        std::unique_ptr<CSftpInputThread> thread = std::move(m_pInputThread);
        thread->Join();
    }
    m_pProcess.reset();
    return CControlSocket::DoClose(code);
}

int CSftpControlSocket::ResetOperation(int code)
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::ResetOperation(%d)", code);
    // A connect that fails while still waiting for the greeting means the program never started.
    // That is reported unless the code carries both the canceled and error bits. A distrusted host
    // key adds the critical bits.
    if (m_pCurOpData && m_pCurOpData->opId == static_cast<int>(Command::connect)) {
        auto& data = static_cast<CSftpConnectOpData&>(*m_pCurOpData);
        const int cancelled = KS_REPLY_CANCELED | KS_REPLY_ERROR;
        if (data.opState == sftp_connect_greeting && (code & cancelled) != cancelled) {
            LogMessage(LogMessageType::Error, _("zovozo could not be started"));
        }
        if (data.criticalFailure) {
            code |= KS_REPLY_CRITICALERROR | KS_REPLY_ERROR;
        }
    }
    // A delete operation with needSendListing set sends a listing notification for its path when
    // it ends, unless it ended by disconnecting.
    if (m_pCurOpData && m_pCurOpData->opId == static_cast<int>(Command::del) && !(code & KS_REPLY_DISCONNECTED)) {
        const auto& data = static_cast<const CSftpDeleteOpData&>(*m_pCurOpData);
        if (data.needSendListing) {
            m_engine.SendDirectoryListingNotification(data.path, false, true, false);
        }
    }
    return CControlSocket::ResetOperation(code);
}

int CSftpControlSocket::InternalError(const char* file, int line, const wxString& message)
{
    LogMessage(file, line, this, LogMessageType::DebugWarning, "%s", message);
    ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
    return KS_REPLY_ERROR;
}

int CSftpControlSocket::SendNextCommand()
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::SendNextCommand()");
    if (!m_pCurOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning,
                   "SendNextCommand called without active operation");
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    // While an async request is pending, the step waits. SetAsyncRequestReply clears the flag
    // before the answer is sent.
    if (m_pCurOpData->awaitingReply) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo,
                   "Waiting for async request, ignoring SendNextCommand");
        return KS_REPLY_WOULDBLOCK;
    }

    switch (m_pCurOpData->opId) {
    case static_cast<int>(Command::connect):
        return ConnectSend();
    case static_cast<int>(Command::list):
        return ListSend();
    case static_cast<int>(Command::transfer):
        return FileTransferSend();
    case static_cast<int>(Command::del):
        return DeleteSend();
    case static_cast<int>(Command::mkdir):
        return MkdirSend();
    case static_cast<int>(Command::rename):
        return RenameSend();
    case static_cast<int>(Command::chmod):
        return ChmodSend();
    case static_cast<int>(Command::changedir):
        return ChangeDirSend();
    default:
        // InternalError ends the operation with the internal error code and returns an error.
        return InternalError(__FILE__, __LINE__,
                             wxString::Format("Unknown opID (%d) in SendNextCommand", m_pCurOpData->opId));
    }
}

int CSftpControlSocket::ParseSubcommandResult(int prevResult)
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::ParseSubcommandResult(%d)", prevResult);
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
    case static_cast<int>(Command::rename):
        return RenameSubcommandResult(prevResult);
    case static_cast<int>(Command::chmod):
        return ChmodSubcommandResult(prevResult);
    case static_cast<int>(Command::changedir):
        // The upload's missing directory was made: enter it once more.
        return SendNextCommand();
    default:
        return InternalError(__FILE__, __LINE__,
                             wxString::Format("Unknown opID (%d) in ParseSubcommandResult", m_pCurOpData->opId));
    }
}

// Lines to the program.

std::string CSftpControlSocket::ConvertForProgram(const wxString& text, bool forceUtf8)
{
    // Both directions lock the mutex that Connect holds while it replaces the converter.
    std::lock_guard<std::mutex> lock(m_charsetMutex);
    return ConvToServer(text, forceUtf8);
}

wxString CSftpControlSocket::ConvertProgramText(const char* bytes, size_t length)
{
    std::lock_guard<std::mutex> lock(m_charsetMutex);
    return ConvToLocal(bytes, length);
}

bool CSftpControlSocket::AddToStream(const wxString& text, bool forceUtf8)
{
    if (!m_pProcess) {
        return false;
    }
    const std::string bytes = ConvertForProgram(text, forceUtf8);
    // An empty result from non-empty text means the conversion failed; nothing is written.
    if (bytes.empty() && !text.empty()) {
        LogMessage(LogMessageType::Error, _("Could not convert command to server encoding"));
        return false;
    }
    return m_pProcess->Write(bytes.data(), bytes.size());
}

bool CSftpControlSocket::SendCommand(const wxString& command, const wxString& show)
{
    SetWait(true);
    // The command is logged before the check, so a refused command still shows in the log.
    LogMessageRaw(LogMessageType::Command, show.empty() ? command : show);
    // A CR, LF or NUL would split the text into a second command.
    if (SftpHoldsLineBreak(command)) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning,
                   "Command containing newline characters, aborting");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return false;
    }
    // The appended newline ends the command for the program.
    return AddToStream(command + "\n");
}

int CSftpControlSocket::SendStep(const wxString& command, const wxString& show)
{
    // The operation is remembered so the caller can tell whether SendCommand already ended it.
    const COpData* before = m_pCurOpData;
    if (SendCommand(command, show)) {
        return KS_REPLY_WOULDBLOCK;
    }
    // The line-break refusal has ended the operation already.
    if (m_pCurOpData && m_pCurOpData == before) {
        ResetOperation(KS_REPLY_ERROR);
    }
    return KS_REPLY_ERROR;
}

// Events from the program.

void CSftpControlSocket::OnSftpEvent()
{
    // Events can arrive after a close. Without a server or a thread, they are ignored.
    if (!m_pCurrentServer || !m_pInputThread) {
        return;
    }
    // Events are taken as one batch. The drop flag is cleared before and after, so only a handler
    // within this batch can stop it.
    CSftpInputThread::EventQueue events = m_pInputThread->TakeEvents();
    m_dropTakenEvents = false;
    for (t_sftpEvent& event : events) {
        // A handler may have closed the connection, or a failed logon ends
        // the batch.
        if (!m_pInputThread || m_dropTakenEvents) {
            break;
        }
        HandleEvent(event);
    }
    m_dropTakenEvents = false;
}

void CSftpControlSocket::HandleEvent(t_sftpEvent& event)
{
    // Any word from the program shows that it is alive, whatever it does.
    SetAlive();

    switch (event.kind) {
    case SftpEventKind::reply:
        LogMessageRaw(LogMessageType::Response, event.text);
        ProcessReply(true, event.text);
        break;
    case SftpEventKind::done:
        // A done event carries "1" for success; any other text is a failure, and it comes with an
        // empty reply.
        ProcessReply(event.text == "1", wxString());
        break;
    case SftpEventKind::error:
        LogMessageRaw(LogMessageType::Error, event.text);
        break;
    case SftpEventKind::verbose:
        LogMessageRaw(LogMessageType::DebugInfo, event.text);
        break;
    case SftpEventKind::status:
        LogMessageRaw(LogMessageType::Status, event.text);
        break;
    case SftpEventKind::received:
        SetActive(1);
        break;
    case SftpEventKind::sent:
        SetActive(0);
        break;
    case SftpEventKind::request:
        if (event.hostKey) {
            // The question goes out now that every earlier line is handled;
            // the connect waits for the answer.
            SendAsyncRequest(std::move(event.hostKey));
        }
        else {
            OnPasswordRequest(event.text);
        }
        break;
    case SftpEventKind::listentry:
        ListParseEntry(event.text);
        break;
    case SftpEventKind::transfer:
        OnTransferProgress(event.number);
        break;
    case SftpEventKind::requestPreamble:
        m_requestPreamble = event.text;
        break;
    case SftpEventKind::requestInstruction:
        m_requestInstruction = event.text;
        break;
    case SftpEventKind::quotaInbound:
        AnswerQuota(RateDirection::inbound);
        break;
    case SftpEventKind::quotaOutbound:
        AnswerQuota(RateDirection::outbound);
        break;
    case SftpEventKind::kexAlgorithm:
        m_sftpEncryptionDetails.kexAlgorithm = event.text;
        break;
    case SftpEventKind::kexHash:
        m_sftpEncryptionDetails.kexHash = event.text;
        break;
    case SftpEventKind::cipherClientToServer:
        m_sftpEncryptionDetails.cipherClientToServer = event.text;
        break;
    case SftpEventKind::cipherServerToClient:
        m_sftpEncryptionDetails.cipherServerToClient = event.text;
        break;
    case SftpEventKind::macClientToServer:
        m_sftpEncryptionDetails.macClientToServer = event.text;
        break;
    case SftpEventKind::macServerToClient:
        m_sftpEncryptionDetails.macServerToClient = event.text;
        break;
    case SftpEventKind::fingerprint:
        m_sftpEncryptionDetails.fingerprint = event.text;
        break;
    }
}

void CSftpControlSocket::OnTerminate()
{
    if (m_pProcess) {
        DoClose(KS_REPLY_DISCONNECTED);
    }
}

void CSftpControlSocket::ProcessReply(bool successful, const wxString& reply)
{
    const int id = GetCurrentCommandId();
    // With no operation data, only the connect path goes on; ConnectParseResponse then makes its
    // own null check.
    if (!m_pCurOpData && id != static_cast<int>(Command::connect)) {
        InternalError(__FILE__, __LINE__, "Empty m_pCurOpData");
        return;
    }
    switch (id) {
    case static_cast<int>(Command::connect):
        ConnectParseResponse(successful, reply);
        break;
    case static_cast<int>(Command::list):
        ListParseResponse(successful, reply);
        break;
    case static_cast<int>(Command::transfer):
        FileTransferParseResponse(successful, reply);
        break;
    case static_cast<int>(Command::del):
        DeleteParseResponse(successful);
        break;
    case static_cast<int>(Command::removedir):
        RemoveDirParseResponse(successful);
        break;
    case static_cast<int>(Command::mkdir):
        MkdirParseResonse(successful);
        break;
    case static_cast<int>(Command::rename):
        RenameParseResponse(successful);
        break;
    case static_cast<int>(Command::chmod):
        ChmodParseResponse(successful);
        break;
    case static_cast<int>(Command::changedir):
        ChangeDirParseResponse(successful, reply);
        break;
    default:
        InternalError(__FILE__, __LINE__, wxString::Format("No action for parsing replies to command %d", id));
        break;
    }
}

// Quota: the program asks before it moves file data.

void CSftpControlSocket::OnRateAvailable(RateDirection direction)
{
    AnswerQuota(direction);
}

void CSftpControlSocket::AnswerQuota(RateDirection direction)
{
    // The direction's index is both the number in the answer line and the offset from the inbound
    // speed limit option.
    const int d = CRateLimiterObject::Index(direction);
    const int64_t budget = GetAvailableBytes(direction);
    // With no bytes available, the answer waits until the rate limiter calls OnRateAvailable,
    // which tries again.
    if (budget == 0) {
        Wait(direction);
        return;
    }
    if (budget < 0) {
        // A negative budget is answered as "-" index "-", for example "-0-".
        AddToStream(wxString::Format("-%d-\n", d));
        return;
    }
    // The grant is capped at INT_MAX, so a budget of 5000000000 grants 2147483647. For index 1, a
    // grant of 65536 and a limit of 100, the line is "-165536,100".
    const int64_t granted = std::min<int64_t>(budget, INT_MAX);
    const int limit = m_engine.GetOptions().GetIntOption(OPTION_SPEEDLIMIT_INBOUND + static_cast<unsigned int>(d));
    AddToStream(wxString::Format("-%d%lld,%d\n", d, static_cast<long long>(granted), limit));
    // The full grant is counted as used, whether or not the program moves that many bytes.
    UpdateUsage(direction, granted);
}

// The listing parser's owner.

wxString CSftpControlSocket::ConvertListingLine(const char* bytes, size_t length)
{
    // Listing lines pass through the same locked converter as every other line from the program.
    return ConvertProgramText(bytes, length);
}

void CSftpControlSocket::LogListingStatus(const wxString& message)
{
    LogMessage(LogMessageType::Status, "%s", message);
}

void CSftpControlSocket::LogListingError(const wxString& message)
{
    LogMessage(LogMessageType::Error, "%s", message);
}

void CSftpControlSocket::LogRawListing(const wxString& line)
{
    LogMessageRaw(LogMessageType::RawList, line);
}
