// The FTP file operations besides transfers and listings: raw commands,
// deleting files, removing and creating directories, renaming and changing
// permissions. Each keeps the directory cache, the path cache and the other
// connections' working directories in step with what it changed.

#include "engine/ftp_control_socket.h"

#include "engine/directory_cache.h"
#include "engine/ftp_operation_records.h"
#include "engine/ftp_transfer_replies.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/path_cache.h"

#include <wx/translation.h>

namespace {

// True when the reply's first digit is 2 or 3, so an intermediate 3xx reply counts as success;
// GetReplyCode gives 0 when there is no reply, which counts as failure.
bool IsPositive(int code)
{
    return code == 2 || code == 3;
}

}  // namespace

int CFtpControlSocket::SendOperationCommand(const wxString& command, bool measureRoundTrip)
{
    if (SendCommand(command, false, measureRoundTrip)) {
        return KS_REPLY_WOULDBLOCK;
    }
    // A command refused before sending leaves the connection up: the
    // operation ends here. A failed connection has ended it already.
    if (m_pCurOpData) {
        ResetOperation(KS_REPLY_ERROR);
    }
    return KS_REPLY_ERROR;
}

// Raw command

int CFtpControlSocket::RawCommand(const wxString& command)
{
    wxASSERT(!command.empty());
    m_pCurOpData = new CRawCommandOpData(command);
    return SendNextCommand();
}

int CFtpControlSocket::RawCommandSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::RawCommandSend");
    auto* data = static_cast<CRawCommandOpData*>(m_pCurOpData);
    if (!data) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "Empty m_pCurOpData");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    // The command may change anything on the server.
    m_engine.GetDirectoryCache().InvalidateServer(*m_pCurrentServer);
    m_engine.GetPathCache().InvalidateServer(*m_pCurrentServer);
    m_workingDir.clear();
    // A raw TYPE command could switch the transfer type, so the confirmed type is treated as
    // unknown from here on.
    m_typeInForce = -1;

    return SendOperationCommand(data->command, false);
}

int CFtpControlSocket::RawCommandParseResponse()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::RawCommandParseResponse");
    // Whatever the final reply is, it ends the raw command: a 2xx or 3xx reply gives KS_REPLY_OK,
    // and anything else gives KS_REPLY_ERROR.
    return ResetOperation(IsPositive(GetReplyCode()) ? KS_REPLY_OK : KS_REPLY_ERROR);
}

// Make directory: climb with CWD from the parent until a directory can be
// entered, then MKD and CWD each missing directory downwards. At the first
// unexpected failure one MKD with the whole path decides.

int CFtpControlSocket::Mkdir(const CServerPath& path)
{
    // The status line is logged only when no other operation is running, that is, when Mkdir is
    // not nested under one.
    if (!m_pCurOpData) {
        LogMessage(LogMessageType::Status, _("Creating directory '%s'..."), path.GetPath());
    }

    auto* data = new CMkdirOpData;
    data->path = path;

    if (!m_workingDir.empty()) {
        // Standing in path or below it proves that the directory exists, so no command is sent.
        if (m_workingDir == path || m_workingDir.IsSubdirOf(path, false)) {
            // It exists: we stand in it or below it.
            delete data;
            return KS_REPLY_OK;
        }
        // knownParent is a directory known to exist: the working directory itself when path lies
        // below it, otherwise the common parent of the two. The climb upwards never goes past it.
        if (path.IsSubdirOf(m_workingDir, false)) {
            data->knownParent = m_workingDir;
        }
        else {
            data->knownParent = path.GetCommonParent(m_workingDir);
        }
    }

    // The root or an empty path has no parent to climb from, so one MKD of the whole path decides.
    if (!path.empty() && path.HasParent()) {
        data->walkPath = path.GetParent();
        data->segments.push_back(path.GetLastSegment());
        // walkPath is the directory to enter and segments holds the names still to create below
        // it. When the parent is already the working directory, the first command is MKD;
        // otherwise it is CWD to the parent.
        data->opState = data->walkPath == m_workingDir ? mkdir_makesub : mkdir_seekparent;
    }
    else {
        data->opState = mkdir_makefull;
    }

    // The running operation, if there is one, is kept under this one as pNextOpData, and the new
    // data becomes the current operation.
    data->pNextOpData = m_pCurOpData;
    m_pCurOpData = data;
    return SendNextCommand();
}

int CFtpControlSocket::MkdirSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::MkdirSend");
    auto* data = static_cast<CMkdirOpData*>(m_pCurOpData);
    if (!data) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "Empty m_pCurOpData");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    LogMessage(LogMessageType::DebugDebug, "  state = %d", data->opState);

    // No command is sent until the cache lock for the path is held.
    if (!data->lockHeld && !TryLockCache(CacheLockReason::mkdir, data->path)) {
        // The obtain-lock event resumes the walk.
        return KS_REPLY_WOULDBLOCK;
    }

    wxString command;
    switch (data->opState) {
    case mkdir_seekparent:
    case mkdir_entersub:
        // The server's working directory counts as unknown until this CWD is answered; only a
        // positive reply sets m_workingDir again.
        m_workingDir.clear();
        command = "CWD " + data->walkPath.GetPath();
        break;
    case mkdir_makesub:
        // MKD takes the bare name, which is created relative to walkPath; in this state walkPath
        // is the server's working directory.
        command = "MKD " + data->segments.front();
        break;
    case mkdir_makefull:
        command = "MKD " + data->path.GetPath();
        break;
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "unknown op state: %d", data->opState);
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    return SendOperationCommand(command);
}

int CFtpControlSocket::MkdirParseResonse()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::MkdirParseResonse");
    auto* data = static_cast<CMkdirOpData*>(m_pCurOpData);
    if (!data) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "Empty m_pCurOpData");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    LogMessage(LogMessageType::DebugDebug, "  state = %d", data->opState);

    // A worked walk for /a/b/c from working directory /a, where b does not exist: CWD /a/b fails,
    // so b is pushed before c and walkPath becomes /a; CWD /a succeeds; MKD b; CWD /a/b; MKD c.
    // The segments then run out and the operation ends with KS_REPLY_OK.
    const bool positive = IsPositive(GetReplyCode());
    switch (data->opState) {
    case mkdir_seekparent:
        if (positive) {
            m_workingDir = data->walkPath;
            data->opState = mkdir_makesub;
        }
        else if (data->walkPath == data->knownParent || !data->walkPath.HasParent()) {
            data->opState = mkdir_makefull;
        }
        else {
            // One level higher next.
            data->segments.push_front(data->walkPath.GetLastSegment());
            data->walkPath = data->walkPath.GetParent();
        }
        return SendNextCommand();
    case mkdir_makesub:
        return MkdirMadeSubdir(*data, positive);
    case mkdir_entersub:
        // This CWD enters the directory just made: success continues with the next MKD inside it,
        // and failure falls back to MKD of the whole path.
        if (positive) {
            m_workingDir = data->walkPath;
            data->opState = mkdir_makesub;
        }
        else {
            data->opState = mkdir_makefull;
        }
        return SendNextCommand();
    case mkdir_makefull:
        return ResetOperation(positive ? KS_REPLY_OK : KS_REPLY_ERROR);
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "unknown op state: %d", data->opState);
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
}

int CFtpControlSocket::MkdirMadeSubdir(CMkdirOpData& data, bool positive)
{
    // A negative MKD reply counts like success when MkdirReplySaysExists reads it as "already
    // exists"; any other failure falls back to MKD of the whole path.
    if (!positive && !MkdirReplySaysExists(m_reply, data.path.GetPath())) {
        data.opState = mkdir_makefull;
        return SendNextCommand();
    }
    if (data.segments.empty()) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "  pData->segments is empty");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    const wxString name = data.segments.front();
    CDirectoryCache& cache = m_engine.GetDirectoryCache();
    int result = KS_REPLY_OK;
    if (!positive) {
        // "Exists" may also mean a file of that name, which blocks the path.
        CDirentry entry;
        bool dirDidExist = false;
        bool matchedCase = false;
        // When the directory cache lists the name under walkPath as something other than a
        // directory, the operation ends with KS_REPLY_ERROR once this segment is recorded.
        if (cache.LookupFile(entry, *m_pCurrentServer, data.walkPath, name, dirDidExist, matchedCase) &&
            !entry.is_dir()) {
            result = KS_REPLY_ERROR;
        }
    }
    cache.UpdateFile(*m_pCurrentServer, data.walkPath, name, true, CDirectoryCache::dir, -1);
    m_engine.SendDirectoryListingNotification(data.walkPath, false, true, false);

    data.walkPath.AddSegment(name);
    data.segments.pop_front();
    // After the last segment the operation ends with KS_REPLY_OK, or with the error found above.
    // Otherwise the next step is a CWD into the new directory, so that the next relative MKD lands
    // inside it.
    if (data.segments.empty() || result != KS_REPLY_OK) {
        return ResetOperation(result);
    }
    data.opState = mkdir_entersub;
    return SendNextCommand();
}

