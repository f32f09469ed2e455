// The SFTP connection's change of directory and its listing: "pwd" or "cd"
// lines with the path cache kept true, then "ls" with each entry fed to the
// listing parser, the result stored in the directory cache and announced.

#include "engine/sftp/sftp_control_socket.h"

#include "engine/kestrelon_engine_private.h"
#include "engine/listing/directory_cache.h"
#include "engine/listing/path_cache.h"
#include "engine/sftp/sftp_command_text.h"
#include "engine/sftp/sftp_op_data.h"

#include <wx/translation.h>

namespace {

// Maps the planner's state to this connection's state; every state other than cwd_pwd and
// cwd_subdir becomes sftp_cwd_path.
int ChangeDirStep(int plannedState)
{
    switch (plannedState) {
    case cwd_pwd:
        return sftp_cwd_pwd;
    case cwd_subdir:
        return sftp_cwd_subdir;
    default:
        return sftp_cwd_path;
    }
}

}  // namespace

// Asks PlanChangeDir, with path-cache lookups, whether and how to move. If already there it
// returns OK and the caller continues at once. Otherwise it pushes a change-directory operation
// over the current one through pNextOpData and sends its first command; the parent resumes through
// its subcommand handler once this operation resets.
int CSftpControlSocket::ChangeDir(CServerPath path, const wxString& subDir, bool linkDiscovery)
{
    if (path.GetType() == DEFAULT) {
        path.SetType(m_pCurrentServer->GetType());
    }

    CPathCache& pathCache = m_engine.GetPathCache();
    const CServer& server = *m_pCurrentServer;
    const CChangeDirStart start =
        PlanChangeDir(m_workingDir, path, subDir, [&](const CServerPath& source, const wxString& sub) {
            return pathCache.Lookup(server, source, sub);
        });
    if (!start.needed) {
        return KS_REPLY_OK;
    }

    auto* data = new CSftpChangeDirOpData;
    data->opState = ChangeDirStep(start.state);
    data->path = start.path;
    data->subDir = start.subDir;
    data->target = start.target;
    data->link_discovery = linkDiscovery;
    // Only the directory of an upload may be created when the change fails.
    if (m_pCurOpData && m_pCurOpData->opId == static_cast<int>(Command::transfer) &&
        !static_cast<const CFileTransferOpData&>(*m_pCurOpData).isDownload) {
        data->tryMkdOnFail = true;
    }
    data->pNextOpData = m_pCurOpData;
    m_pCurOpData = data;
    return SendNextCommand();
}

int CSftpControlSocket::ChangeDirSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::ChangeDirSend()");
    if (!m_pCurOpData) {
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    auto& data = static_cast<CSftpChangeDirOpData&>(*m_pCurOpData);

    wxString command;
    switch (data.opState) {
    case sftp_cwd_pwd:
        command = "pwd";
        break;
    case sftp_cwd_path:
        // For uploads the mkdir cache lock on the path is taken before the cd; this is skipped
        // when lockHeld is already set. If the lock is not granted now, the step waits.
        if (data.tryMkdOnFail && !data.lockHeld) {
            // Another connection creating the same directory: no second try.
            if (IsLocked(CacheLockReason::mkdir, data.path)) {
                data.tryMkdOnFail = false;
            }
            if (!TryLockCache(CacheLockReason::mkdir, data.path)) {
                return KS_REPLY_WOULDBLOCK;
            }
        }
        command = "cd " + SftpQuote(data.path.GetPath());
        // The working directory is cleared before each cd, so a failed cd leaves it empty rather
        // than pointing at the old directory.
        m_workingDir.clear();
        break;
    case sftp_cwd_subdir:
        if (data.subDir.empty()) {
            return InternalError(__FILE__, __LINE__, "Empty subDir");
        }
        command = "cd " + SftpQuote(data.subDir);
        m_workingDir.clear();
        break;
    default:
        return InternalError(__FILE__, __LINE__, wxString::Format("Unknown op state: %d", data.opState));
    }
    return SendStep(command);
}

int CSftpControlSocket::ChangeDirParseResponse(bool successful, const wxString& reply)
{
    if (!m_pCurOpData) {
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    auto& data = static_cast<CSftpChangeDirOpData&>(*m_pCurOpData);

    switch (data.opState) {
    case sftp_cwd_pwd:
        // Success of pwd is judged only by whether its reply parses.
        return ResetOperation(ParsePwdReply(reply) ? KS_REPLY_OK : KS_REPLY_ERROR);
    case sftp_cwd_path:
        if (!successful) {
            if (data.tryMkdOnFail) {
                // An upload's directory that is missing: create it, then
                // try once more.
                data.tryMkdOnFail = false;
                // Once the directory exists, the same cd is sent again with tryMkdOnFail cleared,
                // so a second failure ends with an error.
                const int res = Mkdir(data.path);
                if (res == KS_REPLY_OK) {
                    return SendNextCommand();
                }
                return res;
            }
            return ResetOperation(KS_REPLY_ERROR);
        }
        // A successful cd must also return a reply that parses as the new directory. The path
        // cache then maps the requested path to that result.
        if (reply.empty() || !ParsePwdReply(reply)) {
            return ResetOperation(KS_REPLY_ERROR);
        }
        m_engine.GetPathCache().Store(*m_pCurrentServer, m_workingDir, data.path);
        if (!data.subDir.empty()) {
            // The cd into the subdirectory follows.
            data.target.clear();
            data.opState = sftp_cwd_subdir;
            return SendNextCommand();
        }
        return ResetOperation(KS_REPLY_OK);
    case sftp_cwd_subdir:
        if (successful && !reply.empty()) {
            if (!ParsePwdReply(reply)) {
                return ResetOperation(KS_REPLY_ERROR);
            }
            // The parent path with the subdirectory is stored against the result, so a later move
            // to the same pair can be planned from the cache.
            m_engine.GetPathCache().Store(*m_pCurrentServer, m_workingDir, data.path, data.subDir);
            return ResetOperation(KS_REPLY_OK);
        }
        // In link discovery a failed cd into the entry is reported as KS_REPLY_LINKNOTDIR instead
        // of an error.
        if (data.link_discovery) {
            LogMessage(LogMessageType::DebugInfo, "Symlink does not link to a directory, probably a file");
            return ResetOperation(KS_REPLY_LINKNOTDIR);
        }
        return ResetOperation(KS_REPLY_ERROR);
    default:
        return InternalError(__FILE__, __LINE__, wxString::Format("Unknown op state: %d", data.opState));
    }
}

int CSftpControlSocket::List(const CServerPath& path, const wxString& subDir, int flags)
{
    // The status line names the directory to be listed. If subDir cannot be applied, the generic
    // message is shown.
    CServerPath shown = path.empty() ? m_workingDir : path;
    if (!subDir.empty() && !shown.ChangePath(subDir)) {
        shown.clear();
    }
    if (shown.empty()) {
        LogMessage(LogMessageType::Status, _("Retrieving directory listing..."));
    }
    else {
        LogMessage(LogMessageType::Status, _("Retrieving directory listing of \"%s\"..."), shown.GetPath());
    }

    if (m_pCurOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "List called from other command");
    }
    if (!m_pCurrentServer) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "m_pCurrenServer == 0");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    // Like FileTransfer, List pushes its data and moves into the directory, then continues in
    // ListSubcommandResult whether or not a cd was needed.
    auto* data = new CSftpListOpData;
    data->pNextOpData = m_pCurOpData;
    data->path = path;
    if (data->path.GetType() == DEFAULT) {
        data->path.SetType(m_pCurrentServer->GetType());
    }
    data->subDir = subDir;
    data->refresh = (flags & LIST_FLAG_REFRESH) != 0;
    // Falling back is only possible when an explicit path was given.
    data->fallbackToCurrent = !path.empty() && (flags & LIST_FLAG_FALLBACK_CURRENT) != 0;
    m_pCurOpData = data;

    const int res = ChangeDir(data->path, subDir, (flags & LIST_FLAG_LINK) != 0);
    if (res != KS_REPLY_OK) {
        return res;
    }
    return ParseSubcommandResult(KS_REPLY_OK);
}

int CSftpControlSocket::ListSubcommandResult(int prevResult)
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::ListSubcommandResult()");
    auto& data = static_cast<CSftpListOpData&>(*m_pCurOpData);
    LogMessage(LogMessageType::DebugDebug, "  state = %d", data.opState);
    if (data.opState != sftp_list_cwd) {
        return InternalError(__FILE__, __LINE__, wxString::Format("Wrong opState: %d", data.opState));
    }

    // Without a fallback the operation ends with the cd's own result code. With one, ChangeDir
    // runs with its defaults, and the listing continues with whichever directory it reaches.
    if (prevResult != KS_REPLY_OK) {
        if (!data.fallbackToCurrent) {
            ResetOperation(prevResult);
            return KS_REPLY_ERROR;
        }
        // List where the program stands instead.
        data.fallbackToCurrent = false;
        data.path.clear();
        data.subDir.clear();
        const int res = ChangeDir();
        if (res != KS_REPLY_OK) {
            return res;
        }
    }

    if (data.path.empty()) {
        data.path = m_workingDir;
    }

    // Without refresh, a cached listing that exists, is not outdated and has no unsure flags is
    // announced from the cache, and no ls is sent.
    if (!data.refresh) {
        unsigned int unsureFlags = 0;
        bool outdated = false;
        if (m_engine.GetDirectoryCache().DoesExist(*m_pCurrentServer, m_workingDir, unsureFlags, outdated) &&
            !outdated && !(unsureFlags & LISTING_UNSURE_MASK)) {
            m_engine.SendDirectoryListingNotification(m_workingDir, true, false, false);
            return ResetOperation(KS_REPLY_OK);
        }
    }

    // From here on a granted lock resumes the listing at its "ls".
    data.opState = sftp_list_list;
    // The state is set before trying the lock, so a lock granted later leads to ListSend.
    if (!data.lockHeld && !TryLockCache(CacheLockReason::list, m_workingDir)) {
        return KS_REPLY_WOULDBLOCK;
    }
    return SendNextCommand();
}

int CSftpControlSocket::ListSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::ListSend()");
    auto& data = static_cast<CSftpListOpData&>(*m_pCurOpData);
    if (data.opState != sftp_list_list) {
        return InternalError(__FILE__, __LINE__, "Unknown opStatein CSftpControlSocket::ListSend");
    }
    // The program's lines arrive decoded, with UTC times.
    data.pParser = std::make_unique<CDirectoryListingParser>(this, *m_pCurrentServer, LISTING_ENCODING_UNKNOWN, true);
    data.pParser->SetTimezoneOffset(GetTimezoneOffset());
    return SendStep("ls");
}

// Feeds one line to the parser and keeps waiting for the final reply. Lines are accepted only
// while a listing in its ls state has a parser, and only without CR or LF. Any other case logs the
// raw line and ends with an internal error.
int CSftpControlSocket::ListParseEntry(const wxString& entry)
{
    const size_t cr = entry.find('\r');
    const size_t lf = entry.find('\n');
    wxString problem;
    if (!m_pCurOpData) {
        problem = "Empty m_pCurOpData";
    }
    else if (m_pCurOpData->opId != static_cast<int>(Command::list)) {
        problem = "Listentry received, but current operation is not Command::list";
    }
    else if (m_pCurOpData->opState != sftp_list_list) {
        problem = wxString::Format("ListParseResponse called at inproper time: %d", m_pCurOpData->opState);
    }
    else if (!static_cast<CSftpListOpData&>(*m_pCurOpData).pParser) {
        problem = "pData->pParser is 0";
    }
    else if (cr != wxString::npos || lf != wxString::npos) {
        problem = wxString::Format("Listing entry contains \\r at pos %d and \\n at pos %d. Please contect Kestrelon team.",
                                   cr == wxString::npos ? -1 : static_cast<int>(cr),
                                   lf == wxString::npos ? -1 : static_cast<int>(lf));
    }
    if (problem.empty()) {
        static_cast<CSftpListOpData&>(*m_pCurOpData).pParser->AddLine(entry);
        return KS_REPLY_WOULDBLOCK;
    }
    LogMessageRaw(LogMessageType::RawList, entry);
    return InternalError(__FILE__, __LINE__, problem);
}

int CSftpControlSocket::ListParseResponse(bool successful, const wxString& reply)
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::ListParseResponse(%s)", reply);
    auto& data = static_cast<CSftpListOpData&>(*m_pCurOpData);
    if (data.opState != sftp_list_list) {
        return InternalError(__FILE__, __LINE__,
                             wxString::Format("ListParseResponse called at inproper time: %d", data.opState));
    }
    if (!successful) {
        return ResetOperation(KS_REPLY_ERROR);
    }
    if (!data.pParser) {
        return InternalError(__FILE__, __LINE__, "pData->pParser is 0");
    }

    // The listing is parsed as the working directory's contents, stored in the directory cache and
    // announced. The notification's second argument is true only when the listing is the top
    // operation.
    data.directoryListing = data.pParser->Parse(m_workingDir);
    m_engine.GetDirectoryCache().Store(data.directoryListing, *m_pCurrentServer);
    m_engine.SendDirectoryListingNotification(m_workingDir, !data.pNextOpData, true, false);
    return ResetOperation(KS_REPLY_OK);
}
