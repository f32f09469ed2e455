/*
 * Provides the shared base of every protocol connection: default answers for commands, closing,
 * ending operations, end-of-operation log lines, the inactivity timer and creation of local
 * download folders. When an operation ends, the protocol calls ResetOperation(), which removes
 * records one level per call, hands plain success or failure codes to the parent's
 * ParseSubcommandResult(), and otherwise recurses until the chain is gone. It then stops the idle
 * timer and tells the engine. DoClose() runs its work only once per socket, guarded by
 * m_closeDone. SetWait(true) arms the idle timer, and OnTimer() re-arms it for the remaining time.
 */
#include "engine/control_socket.h"

#include "engine/activity_flags.h"
#include "engine/capabilities.h"
#include "engine/event_loop.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/listing/directory_cache.h"
#include "engine/local/local_path.h"
#include "engine/notification.h"
#include "engine/option_index.h"
#include "engine/options_base.h"

#include <wx/strconv.h>
#include <wx/translation.h>

#include <cassert>
#include <cerrno>

#include <sys/stat.h>

CControlSocket::CControlSocket(CKestrelonEnginePrivate& engine)
    : CLogging(engine)
    , CEventHandler(engine.event_loop_)
    , m_engine(engine)
{
}

CControlSocket::~CControlSocket()
{
    RemoveHandler();
    DoClose(KS_REPLY_DISCONNECTED);
    // Deletes any record still present after the close; deleting null does nothing.
    delete m_pCurOpData;
    // Removes every entry this socket left in the process-wide lock list, waiting ones included,
    // so other connections' conflict checks never reach this owner afterwards.
    ForgetLocks();
}

void CControlSocket::operator()(const CEventBase& ev)
{
    dispatch<CTimerEvent, CObtainLockEvent>(ev, this, &CControlSocket::OnTimer, &CControlSocket::OnObtainLock);
}

int CControlSocket::Disconnect()
{
    LogMessage(LogMessageType::Status, _("Disconnected from server"));
    DoClose(KS_REPLY_DISCONNECTED);
    return KS_REPLY_OK;
}

int CControlSocket::Cancel()
{
    // A connect is ended by closing; every other command only ends its record with CANCELED|ERROR,
    // which LogOperationEnd reports as interrupted by the user.
    switch (GetCurrentCommandId()) {
    case static_cast<int>(Command::none):
        return KS_REPLY_OK;
    case static_cast<int>(Command::connect):
        return DoClose(KS_REPLY_CANCELED | KS_REPLY_ERROR);
    default:
        return ResetOperation(KS_REPLY_CANCELED | KS_REPLY_ERROR);
    }
}

int CControlSocket::List(const CServerPath&, const wxString&, int)
{
    return KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR;
}

int CControlSocket::FileTransfer(const wxString&, const CServerPath&, const wxString&, bool,
                                 const t_transferSettings&)
{
    return KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR;
}

int CControlSocket::RawCommand(const wxString&)
{
    return KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR;
}

int CControlSocket::Delete(const CServerPath&, const std::vector<wxString>&)
{
    return KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR;
}

int CControlSocket::RemoveDir(const CServerPath&, const wxString&)
{
    return KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR;
}

int CControlSocket::Mkdir(const CServerPath&)
{
    return KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR;
}

int CControlSocket::Rename(const CRenameCommand&)
{
    return KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR;
}

int CControlSocket::Chmod(const CChmodCommand&)
{
    return KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR;
}

void CControlSocket::TransferEnd()
{
}

int CControlSocket::DoClose(int code)
{
    LogMessage(LogMessageType::DebugDebug, "CControlSocket::DoClose(%d)", code);
    // Later calls only echo the code; for example, after Disconnect() the destructor's DoClose
    // returns KS_REPLY_DISCONNECTED without reaching the engine again.
    if (m_closeDone) {
        assert(!m_pCurOpData);
        return code;
    }
    m_closeDone = true;
    // The added flags mean, for example, that DoClose(KS_REPLY_TIMEOUT|KS_REPLY_ERROR) ends with
    // TIMEOUT|DISCONNECTED|ERROR, which is none of the three codes handed to a parent, so a nested
    // chain unwinds completely.
    const int result = ResetOperation(code | KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
    // The server is cleared only after ResetOperation, because UpdateCacheAfterUpload, reached
    // through LogOperationEnd, needs it.
    m_pCurrentServer.reset();
    return result;
}

int CControlSocket::ResetOperation(int code)
{
    LogMessage(LogMessageType::DebugVerbose, "CControlSocket::ResetOperation(%d)", code);
    if (code & KS_REPLY_WOULDBLOCK) {
        LogMessage(LogMessageType::DebugWarning, "ResetOperation with KS_REPLY_WOULDBLOCK in nErrorCode (%d)", code);
    }

    // UnlockCache reads the current record's lockHeld, so it must run before that record is
    // deleted.
    if (m_pCurOpData && m_pCurOpData->lockHeld) {
        UnlockCache();
    }

    if (m_pCurOpData && m_pCurOpData->pNextOpData) {
        COpData* parent = m_pCurOpData->pNextOpData;
        m_pCurOpData->pNextOpData = nullptr;
        delete m_pCurOpData;
        m_pCurOpData = parent;
        // The parent decides what its sub-operation's success or failure
        // means; anything else ends the whole chain, one level per call.
        if (code == KS_REPLY_OK || code == KS_REPLY_ERROR || code == (KS_REPLY_CRITICALERROR | KS_REPLY_ERROR)) {
            return ParseSubcommandResult(code);
        }
        // With a code such as CANCELED|ERROR, each recursion frees one level until only the top
        // record remains, which then reaches LogOperationEnd.
        return ResetOperation(code);
    }

    if (m_pCurOpData) {
        LogOperationEnd(code);
        delete m_pCurOpData;
        m_pCurOpData = nullptr;
    }

    m_engine.GetTransferStatusManager().Reset();
    SetWait(false);

    // Applies a drop deferred by InvalidateCurrentWorkingDir while the operation ran.
    if (m_dropWorkingDir) {
        m_workingDir.clear();
        m_dropWorkingDir = false;
    }
    return m_engine.ResetOperation(code);
}

void CControlSocket::LogOperationEnd(int code)
{
    // Both bits must be set; CRITICALERROR without ERROR counts as neither critical nor cancelled.
    const bool critical = (code & (KS_REPLY_CRITICALERROR | KS_REPLY_ERROR)) == (KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);
    const bool cancelled = (code & (KS_REPLY_CANCELED | KS_REPLY_ERROR)) == (KS_REPLY_CANCELED | KS_REPLY_ERROR);
    const int id = m_pCurOpData->opId;

    wxString prefix;
    // Transfers get no prefix because LogTransferEnd writes their line.
    if (critical && id != static_cast<int>(Command::transfer)) {
        prefix = _("Critical error:") + " ";
    }

    switch (id) {
    case static_cast<int>(Command::none):
        // An operation with no command logs only a critical end.
        if (!prefix.empty()) {
            LogMessage(LogMessageType::Error, _("Critical error"));
        }
        break;
    case static_cast<int>(Command::connect):
        if (cancelled) {
            LogMessage(LogMessageType::Error, "%s", prefix + _("Connection attempt interrupted by user"));
        }
        else if (code != KS_REPLY_OK) {
            LogMessage(LogMessageType::Error, "%s", prefix + _("Could not connect to server"));
        }
        break;
    case static_cast<int>(Command::list):
        if (cancelled) {
            LogMessage(LogMessageType::Error, "%s", prefix + _("Directory listing aborted by user"));
        }
        else if (code != KS_REPLY_OK) {
            LogMessage(LogMessageType::Error, "%s", prefix + _("Failed to retrieve directory listing"));
        }
        else if (!m_workingDir.empty()) {
            LogMessage(LogMessageType::Status, _("Directory listing of \"%s\" successful"), m_workingDir.GetPath());
        }
        else {
            LogMessage(LogMessageType::Status, _("Directory listing successful"));
        }
        break;
    case static_cast<int>(Command::transfer): {
        const auto& record = static_cast<const CFileTransferOpData&>(*m_pCurOpData);
        // Only an upload that started moving data can have changed the remote directory.
        if (!record.isDownload && record.dataStarted) {
            UpdateCacheAfterUpload(code, record);
        }
        LogTransferEnd(code, record);
        break;
    }
    default:
        if (cancelled) {
            LogMessage(LogMessageType::Error, "%s", prefix + _("Interrupted by user"));
        }
        break;
    }
}

void CControlSocket::UpdateCacheAfterUpload(int code, const CFileTransferOpData& record)
{
    if (!m_pCurrentServer) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "m_pCurrentServer is 0");
        return;
    }
    // After an ASCII upload the server's byte count is not the local one.
    const int64_t size = code == KS_REPLY_OK && record.binaryMode ? record.localSize : -1;
    // The listing notification goes out only when UpdateFile returns true.
    if (m_engine.GetDirectoryCache().UpdateFile(*m_pCurrentServer, record.remoteDir, record.remoteName, true,
                                                CDirectoryCache::file, size)) {
        m_engine.SendDirectoryListingNotification(record.remoteDir, false, true, false);
    }
}

int CControlSocket::SendNextCommand()
{
    ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
    return KS_REPLY_ERROR;
}

int CControlSocket::ParseSubcommandResult(int)
{
    ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
    return KS_REPLY_ERROR;
}

int CControlSocket::GetCurrentCommandId() const
{
    if (m_pCurOpData) {
        return m_pCurOpData->opId;
    }
    // When no record exists, the engine's command is used, so Cancel() still sees a connect that
    // has no record yet.
    return static_cast<int>(m_engine.GetCurrentCommandId());
}

void CControlSocket::SetAlive()
{
    m_lastActive = CMonotonicClock::Now();
}

void CControlSocket::SetActive(int direction)
{
    SetAlive();
    // A notification is queued only when MarkActive returns true.
    if (CActivityFlags::MarkActive(direction)) {
        m_engine.AddNotification(std::make_unique<CActiveNotification>(direction));
    }
}

void CControlSocket::SendAsyncRequest(std::unique_ptr<CAsyncRequestNotification> notification)
{
    assert(notification);
    notification->requestNumber = m_engine.NextRequestNumber();
    if (m_pCurOpData) {
        // OnTimer treats time spent awaiting this answer as activity, so a slow user does not time
        // out the connection.
        m_pCurOpData->awaitingReply = true;
    }
    m_engine.AddNotification(std::move(notification));
}

void CControlSocket::InvalidateCurrentWorkingDir(const CServerPath& path)
{
    assert(!path.empty());
    if (m_workingDir.empty()) {
        return;
    }
    // Only a working directory equal to path, or one that IsParentOf reports as below it, is
    // affected; any other path leaves it unchanged.
    if (m_workingDir != path && !path.IsParentOf(m_workingDir, false)) {
        return;
    }
    // While an operation runs, the clearing waits for ResetOperation so the operation can keep
    // using the directory.
    if (m_pCurOpData) {
        m_dropWorkingDir = true;
    }
    else {
        m_workingDir.clear();
    }
}

// The inactivity timer.

void CControlSocket::SetWait(bool waiting)
{
    if (!waiting) {
        event_loop_.StopTimer(m_idleTimer);
        m_idleTimer = 0;
        return;
    }
    // An armed timer is left alone and m_lastActive is not restamped, so repeated SetWait(true)
    // calls do not stretch the timeout.
    if (m_idleTimer) {
        return;
    }
    m_lastActive = CMonotonicClock::Now();
    const int timeout = m_engine.GetOptions().GetIntOption(OPTION_TIMEOUT);
    if (timeout > 0) {
        // Example: a timeout of 20 fires first after 20100 ms; the extra 100 ms lets an idle
        // connection's elapsed time exceed 20000.
        m_idleTimer = event_loop_.AddTimer(this, timeout * 1000 + 100, true);
    }
}

void CControlSocket::OnTimer(uint64_t id)
{
    if (id != m_idleTimer) {
        return;
    }
    // Cleared before any re-arm, so a fire after the timeout option became 0 leaves no timer
    // running.
    m_idleTimer = 0;

    const int timeout = m_engine.GetOptions().GetIntOption(OPTION_TIMEOUT);
    if (timeout < 1) {
        return;
    }

    int64_t elapsed = CMonotonicClock::ElapsedMilliseconds(m_lastActive, CMonotonicClock::Now());
    // Neither the user nor another connection's listing is the server's
    // silence.
    if ((m_pCurOpData && m_pCurOpData->awaitingReply) || IsWaitingForLock()) {
        elapsed = 0;
    }

    // Example: with a timeout of 20 and the last activity 15000 ms ago, the timer is re-armed for
    // 5000 ms; at 20100 ms the connection closes.
    if (elapsed > timeout * 1000) {
        LogMessage(LogMessageType::Error,
                   wxPLURAL("Connection timed out after %d second of inactivity",
                            "Connection timed out after %d seconds of inactivity", timeout),
                   timeout);
        DoClose(KS_REPLY_TIMEOUT | KS_REPLY_ERROR);
        return;
    }
    m_idleTimer = event_loop_.AddTimer(this, static_cast<int>(timeout * 1000 - elapsed), true);
}

// Odds and ends of the protocols.

wxTimeSpan CControlSocket::GetTimezoneOffset() const
{
    // With no server, or a capability other than yes, the offset is a zero span.
    if (!m_pCurrentServer) {
        return wxTimeSpan();
    }
    int seconds = 0;
    if (CServerCapabilities::GetCapability(*m_pCurrentServer, cap_timezone_offset, &seconds) != yes) {
        return wxTimeSpan();
    }
    return wxTimeSpan::Seconds(seconds);
}

void CControlSocket::CreateLocalDir(const wxString& localFile)
{
    wxString file;
    CLocalPath dir(localFile, &file);
    // Nothing is done when the path has no directory part, the directory is a root, or it already
    // exists.
    if (dir.empty() || !dir.HasParent() || dir.Exists()) {
        return;
    }

    // Up to the deepest directory that exists, then down creating.
    std::vector<wxString> missing;
    CLocalPath walk = dir;
    // Example: for /a/b/c/file with only /a present, missing holds c then b and walk stops at /a;
    // the loop below adds b, then c.
    while (walk.HasParent() && !walk.Exists()) {
        wxString segment;
        walk.MakeParent(&segment);
        missing.push_back(segment);
    }

    CLocalPath created;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!walk.AddSegment(*it)) {
            break;
        }
        // EEXIST on a directory that now exists counts as success; any other failure stops the
        // descent.
        if (::mkdir(walk.GetPath().fn_str(), 0777) != 0 && !(errno == EEXIST && walk.Exists())) {
            break;
        }
        created = walk;
    }
    // Reports the deepest directory actually created, even when creation stopped part way down.
    if (!created.empty()) {
        m_engine.AddNotification(std::make_unique<CLocalDirCreatedNotification>(created));
    }
}
