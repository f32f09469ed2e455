// The directory change of the FTP control connection: CWD, CDUP and PWD as a
// sub-operation that brings the server to a wanted directory (or finds out
// where it is), with the path cache, directory creation before an upload and
// link discovery.

#include "engine/ftp/ftp_control_socket.h"

#include "engine/ftp/ftp_change_dir.h"
#include "engine/ftp/ftp_file_transfer_op_data.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/listing/path_cache.h"

#include <wx/translation.h>

namespace {

// A final reply whose first digit is 2 or 3 counts as success, so a 3xx intermediate reply is
// accepted too. GetReplyCode gives 0 when there is no digit, and that is never positive.
bool IsPositive(int code)
{
    return code == 2 || code == 3;
}

}  // namespace

int CFtpControlSocket::ChangeDir(CServerPath path, const wxString& subDir, bool linkDiscovery)
{
    // A path of DEFAULT type takes the server's type, so the planner and the path cache compare
    // paths of one kind.
    if (path.GetType() == DEFAULT) {
        path.SetType(m_pCurrentServer->GetType());
    }

    const CServer& server = *m_pCurrentServer;
    CPathCache& pathCache = m_engine.GetPathCache();
    // PlanChangeDir decides from the current working directory, the wanted path and subdirectory,
    // and path-cache lookups whether any command is needed and which state to start in. When none
    // is needed, nothing is sent and KS_REPLY_OK comes back at once.
    const CChangeDirStart start = PlanChangeDir(
        m_workingDir, path, subDir,
        [&](const CServerPath& source, const wxString& sub) { return pathCache.Lookup(server, source, sub); });
    if (!start.needed) {
        return KS_REPLY_OK;
    }

    auto* data = new CFtpChangeDirOpData;
    data->opState = start.state;
    data->path = start.path;
    data->subDir = start.subDir;
    data->target = start.target;
    data->link_discovery = linkDiscovery;
    // The running record is a transfer that is not a download, that is, an upload.
    if (m_pCurOpData && m_pCurOpData->opId == static_cast<int>(Command::transfer) &&
        !static_cast<CFileTransferOpData*>(m_pCurOpData)->isDownload) {
        // An upload may go into a directory that is still to be made.
        data->tryMkdOnFail = true;
    }
    // The caller's record is kept in pNextOpData beneath the new change-dir record, which becomes
    // the running operation.
    data->pNextOpData = m_pCurOpData;
    m_pCurOpData = data;
    return SendNextCommand();
}

int CFtpControlSocket::ChangeDirSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::ChangeDirSend()");
    auto* data = static_cast<CFtpChangeDirOpData*>(m_pCurOpData);
    if (!data) {
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    wxString command;
    switch (data->opState) {
    case cwd_pwd:
    case cwd_path_pwd:
    case cwd_subdir_pwd:
        command = "PWD";
        break;
    case cwd_path:
        // Before trying to make a directory, this connection takes the mkdir cache lock on the
        // path. While TryLockCache fails, nothing is sent and the answer is KS_REPLY_WOULDBLOCK.
        if (data->tryMkdOnFail && !data->lockHeld) {
            if (IsLocked(CacheLockReason::mkdir, data->path)) {
                // Another connection makes it.
                data->tryMkdOnFail = false;
            }
            if (!TryLockCache(CacheLockReason::mkdir, data->path)) {
                return KS_REPLY_WOULDBLOCK;
            }
        }
        // The working directory is unknown from the moment CWD or CDUP is sent. It stays empty if
        // the change fails, so no stale directory is used afterwards.
        m_workingDir.clear();
        command = "CWD " + data->path.GetPath();
        break;
    case cwd_subdir:
        if (data->subDir.empty()) {
            ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
            return KS_REPLY_ERROR;
        }
        // ".." is tried with CDUP first; once triedCdup is set, it is sent as CWD of the formatted
        // subdirectory instead.
        if (data->subDir == ".." && !data->triedCdup) {
            command = "CDUP";
        }
        else {
            command = "CWD " + data->path.FormatSubdir(data->subDir);
        }
        m_workingDir.clear();
        break;
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "unknown op state: %d", data->opState);
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    return SendOperationCommand(command);
}

int CFtpControlSocket::ChangeDirParseResponse()
{
    auto* data = static_cast<CFtpChangeDirOpData*>(m_pCurOpData);
    if (!data) {
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    const bool positive = IsPositive(GetReplyCode());
    switch (data->opState) {
    case cwd_pwd:
        // In cwd_pwd, the change only finds out where the server stands, so the parsed PWD reply
        // is the whole result.
        if (positive && ParsePwdReply(m_reply)) {
            return ResetOperation(KS_REPLY_OK);
        }
        return ResetOperation(KS_REPLY_ERROR);
    case cwd_path:
        return ChangeDirPathReply(*data, positive);
    case cwd_path_pwd:
        if (positive) {
            if (!ParsePwdReply(m_reply, false, data->path)) {
                return ResetOperation(KS_REPLY_ERROR);
            }
        }
        else {
            // A failed PWD after a successful CWD leaves the requested path as the best guess for
            // the working directory.
            LogMessage(LogMessageType::DebugWarning, "PWD failed, assuming path is '%s'.", data->path.GetPath());
            m_workingDir = data->path;
        }
        // An empty target means the planner did not know the result in advance. The path cache
        // then learns that data->path leads to the directory now in force.
        if (data->target.empty()) {
            m_engine.GetPathCache().Store(*m_pCurrentServer, m_workingDir, data->path);
        }
        if (!data->subDir.empty()) {
            data->opState = cwd_subdir;
            return SendNextCommand();
        }
        return ResetOperation(KS_REPLY_OK);
    case cwd_subdir:
        if (positive) {
            data->opState = cwd_subdir_pwd;
            return SendNextCommand();
        }
        // A 50x reply to CDUP, such as 500 or 502, retries the step once as CWD "..". Any other
        // failure ends the change.
        if (data->subDir == ".." && !data->triedCdup && m_reply.StartsWith("50")) {
            // The server does not know CDUP.
            data->triedCdup = true;
            return SendNextCommand();
        }
        // In link discovery, a name that cannot be entered is taken as a link to a file. The reset
        // carries KS_REPLY_LINKNOTDIR while the caller gets KS_REPLY_ERROR.
        if (data->link_discovery) {
            LogMessage(LogMessageType::DebugInfo, "Symlink does not link to a directory, probably a file");
            ResetOperation(KS_REPLY_LINKNOTDIR);
            return KS_REPLY_ERROR;
        }
        return ResetOperation(KS_REPLY_ERROR);
    case cwd_subdir_pwd:
        return ChangeDirSubdirPwdReply(*data, positive);
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "unknown op state: %d", data->opState);
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
}

int CFtpControlSocket::ChangeDirPathReply(CFtpChangeDirOpData& data, bool positive)
{
    // tryMkdOnFail is cleared before Mkdir runs, so a second failed CWD ends the change. A Mkdir
    // answer other than KS_REPLY_OK, such as KS_REPLY_WOULDBLOCK, is passed up; CWD is then
    // repeated by SendNextCommand.
    if (!positive) {
        if (!data.tryMkdOnFail) {
            return ResetOperation(KS_REPLY_ERROR);
        }
        // Make it, then "CWD" once more whatever the creation's result.
        data.tryMkdOnFail = false;
        const int res = Mkdir(data.path);
        if (res != KS_REPLY_OK) {
            return res;
        }
        return SendNextCommand();
    }

    // Without a known target, PWD must learn the real path. With one, the working directory is set
    // directly and no PWD is sent.
    if (data.target.empty()) {
        data.opState = cwd_path_pwd;
        return SendNextCommand();
    }
    m_workingDir = data.target;
    if (data.subDir.empty()) {
        return ResetOperation(KS_REPLY_OK);
    }
    // The target applied only to data->path. Clearing it makes ChangeDirSubdirPwdReply store the
    // subdirectory's result in the path cache.
    data.target.clear();
    data.opState = cwd_subdir;
    return SendNextCommand();
}

int CFtpControlSocket::ChangeDirSubdirPwdReply(CFtpChangeDirOpData& data, bool positive)
{
    // The guessed result of the subdirectory step: path /a/b with ".." gives /a, and with "c"
    // gives /a/b/c. It is empty when there is no parent or the segment cannot be added.
    CServerPath assumed = data.path;
    if (data.subDir == "..") {
        assumed = assumed.HasParent() ? assumed.GetParent() : CServerPath();
    }
    else if (!assumed.AddSegment(data.subDir)) {
        assumed.clear();
    }

    if (positive) {
        // The guessed path is what ParsePwdReply gets as its fallback, and it is used alone when
        // PWD failed.
        if (!ParsePwdReply(m_reply, false, assumed)) {
            return ResetOperation(KS_REPLY_ERROR);
        }
    }
    else if (assumed.empty()) {
        LogMessage(LogMessageType::DebugWarning, "PWD failed, unable to guess current path.");
        return ResetOperation(KS_REPLY_ERROR);
    }
    else {
        LogMessage(LogMessageType::DebugWarning, "PWD failed, assuming path is '%s'.", assumed.GetPath());
        m_workingDir = assumed;
    }

    if (data.target.empty()) {
        // The cache key is the starting path plus the subdirectory, so a later identical change
        // can be planned without commands.
        m_engine.GetPathCache().Store(*m_pCurrentServer, m_workingDir, data.path, data.subDir);
    }
    return ResetOperation(KS_REPLY_OK);
}
