// The SFTP connection's file operations: deleting files, removing a
// directory, making a directory with its missing parents, renaming and
// changing permissions, each keeping the directory and path caches true and
// telling the views.

#include "engine/sftp/sftp_control_socket.h"

#include "engine/kestrelon_engine_private.h"
#include "engine/listing/directory_cache.h"
#include "engine/listing/path_cache.h"
#include "engine/sftp/sftp_command_text.h"
#include "engine/sftp/sftp_op_data.h"
#include "platform/monotonic_clock.h"

#include <wx/translation.h>

namespace {

// Three or four octal digits: anything else would not be one argument of
// the program's "chmod".
bool IsOctalPermission(const wxString& permission)
{
    // Only three or four characters pass, so "755" and "0755" go on while "75", "07555" and an
    // empty string fail here.
    if (permission.length() != 3 && permission.length() != 4) {
        return false;
    }
    // Every character must lie between '0' and '7': "0758" fails on the '8', and a sign, letter or
    // space fails too.
    for (const wxUniChar c : permission) {
        if (c < '0' || c > '7') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::function<int64_t()>& CSftpControlSocket::DeleteClock()
{
    // A function-local static, built on the first call; tests assign another function through the
    // returned reference, and Delete and DeleteParseResponse read it anew on every call.
    static std::function<int64_t()> clock = [] { return ks::platform::MonotonicMilliseconds(); };
    return clock;
}

// Delete: one "rm" per name, with its full path.

int CSftpControlSocket::Delete(const CServerPath& path, const std::vector<wxString>& files)
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::Delete");
    auto* data = new CSftpDeleteOpData;
    data->path = path;
    data->files.assign(files.begin(), files.end());
    // A view following a long delete gets a listing at most once a second.
    data->lastListingNotification = DeleteClock()();
    // The new operation is stacked above any running one through pNextOpData, and SendNextCommand
    // then works on this topmost entry.
    data->pNextOpData = m_pCurOpData;
    m_pCurOpData = data;
    return SendNextCommand();
}

int CSftpControlSocket::DeleteSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::DeleteSend");
    auto& data = static_cast<CSftpDeleteOpData&>(*m_pCurOpData);
    // The front name is the one being deleted; an empty list or an empty name is an internal
    // fault, not a server error.
    if (data.files.empty() || data.files.front().empty()) {
        return InternalError(__FILE__, __LINE__, "Empty filename");
    }
    const wxString& file = data.files.front();
    const wxString filename = data.path.FormatFilename(file);
    // When no full name can be built, the whole operation ends with an error and the remaining
    // names are not tried.
    if (filename.empty()) {
        LogMessage(LogMessageType::Error, _("Filename cannot be constructed for directory %s and filename %s"),
                   data.path.GetPath(), file);
        return ResetOperation(KS_REPLY_ERROR);
    }
    // The cached entry is invalidated before the command goes out, so the cache no longer vouches
    // for the file while the reply is pending; only a success removes it.
    m_engine.GetDirectoryCache().InvalidateFile(*m_pCurrentServer, data.path, file);
    const wxString quoted = SftpQuote(filename);
    // The program gets the quoted name with its wildcards escaped, while the log shows the plainer
    // quoted form.
    return SendStep("rm " + SftpEscapeWildcards(quoted), "rm " + quoted);
}

int CSftpControlSocket::DeleteParseResponse(bool successful)
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::DeleteParseResponse");
    auto& data = static_cast<CSftpDeleteOpData&>(*m_pCurOpData);
    if (successful) {
        m_engine.GetDirectoryCache().RemoveFile(*m_pCurrentServer, data.path, data.files.front());
        const int64_t now = DeleteClock()();
        // Listing notifications are throttled: if the last one went out at 10000 ms, a success at
        // 10400 only sets needSendListing, while one at 11000 sends a listing (difference 1000)
        // and moves the mark to 11000.
        if (now - data.lastListingNotification >= 1000) {
            m_engine.SendDirectoryListingNotification(data.path, false, true, false);
            data.lastListingNotification = now;
            data.needSendListing = false;
        }
        else {
            data.needSendListing = true;
        }
    }
    else {
        // A failure is remembered, but the remaining names are still tried.
        data.deleteFailed = true;
    }
    // Each reply consumes the front name; the next one is sent through SendNextCommand.
    data.files.pop_front();
    if (!data.files.empty()) {
        return SendNextCommand();
    }
    // With three names of which the second fails, all three are tried and the operation ends with
    // KS_REPLY_ERROR.
    return ResetOperation(data.deleteFailed ? KS_REPLY_ERROR : KS_REPLY_OK);
}

// Remove directory: one "rmdir" with the full path.

int CSftpControlSocket::RemoveDir(const CServerPath& path, const wxString& subDir)
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::RemoveDir");
    // The data is stacked before the checks so that ResetOperation below ends this operation.
    auto* data = new CSftpRemoveDirOpData;
    data->path = path;
    data->subDir = subDir;
    data->pNextOpData = m_pCurOpData;
    m_pCurOpData = data;

    if (path.empty()) {
        LogMessage(LogMessageType::Error, _("Path cannot be constructed for directory %s and subdir %s"),
                   path.GetPath(), subDir);
        return ResetOperation(KS_REPLY_ERROR);
    }
    // The path cache may know the real path that subDir led to; only without an entry is subDir
    // appended to path, and a segment that cannot be added ends the operation.
    CServerPath fullPath = m_engine.GetPathCache().Lookup(*m_pCurrentServer, path, subDir);
    if (fullPath.empty()) {
        fullPath = path;
        if (!fullPath.AddSegment(subDir)) {
            LogMessage(LogMessageType::Error, _("Path cannot be constructed for directory %s and subdir %s"),
                       path.GetPath(), subDir);
            return ResetOperation(KS_REPLY_ERROR);
        }
    }

    // Before rmdir is sent, the directory's entry in its parent, its path-cache mapping and the
    // engine's working directories for fullPath are invalidated.
    m_engine.GetDirectoryCache().InvalidateFile(*m_pCurrentServer, path, subDir);
    m_engine.GetPathCache().InvalidatePath(*m_pCurrentServer, path, subDir);
    m_engine.InvalidateCurrentWorkingDirs(fullPath);

    // The full path is sent, so the command does not depend on the program's current directory.
    const wxString quoted = SftpQuote(fullPath.GetPath());
    return SendStep("rmdir " + SftpEscapeWildcards(quoted), "rmdir " + quoted);
}

int CSftpControlSocket::RemoveDirParseResponse(bool successful)
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::RemoveDirParseResponse");
    // On failure the caches stay invalidated and no listing notification goes out.
    if (!successful) {
        return ResetOperation(KS_REPLY_ERROR);
    }
    auto& data = static_cast<CSftpRemoveDirOpData&>(*m_pCurOpData);
    if (data.path.empty()) {
        return InternalError(__FILE__, __LINE__, "Empty pData->path");
    }
    m_engine.GetDirectoryCache().RemoveDir(*m_pCurrentServer, data.path, data.subDir);
    m_engine.SendDirectoryListingNotification(data.path, false, true, false);
    return ResetOperation(KS_REPLY_OK);
}

// Make directory: up with "cd" until a directory exists, down with "mkdir"
// and "cd", and "mkdir" of the whole path when a step fails.

int CSftpControlSocket::Mkdir(const CServerPath& path)
{
    // Only a Mkdir started on its own logs a status line; one running under another operation
    // stays quiet.
    if (!m_pCurOpData) {
        LogMessage(LogMessageType::Status, _("Creating directory '%s'..."), path.GetPath());
    }

    auto* data = new CMkdirOpData;
    data->path = path;
    if (!m_workingDir.empty()) {
        // A working directory equal to or below path proves it exists, so the call succeeds at
        // once without a command; the unstacked data is freed here.
        if (m_workingDir == path || m_workingDir.IsSubdirOf(path, false)) {
            delete data;
            return KS_REPLY_OK;
        }
        // knownParent is the deepest directory taken to exist: the working directory when path
        // lies below it, else the two paths' common parent.
        data->knownParent = path.IsSubdirOf(m_workingDir, false) ? m_workingDir : path.GetCommonParent(m_workingDir);
    }
    // For /a/b/c with working directory /a/b, walkPath is /a/b, segments holds "c" and the first
    // step is mkdir; a path without a parent goes straight to one whole-path mkdir.
    if (path.HasParent()) {
        data->walkPath = path.GetParent();
        data->segments.push_back(path.GetLastSegment());
        data->opState = data->walkPath == m_workingDir ? sftp_mkdir_mkdsub : sftp_mkdir_findparent;
    }
    else {
        data->opState = sftp_mkdir_tryfull;
    }
    data->pNextOpData = m_pCurOpData;
    m_pCurOpData = data;
    return SendNextCommand();
}

int CSftpControlSocket::MkdirSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::MkdirSend");
    auto& data = static_cast<CMkdirOpData&>(*m_pCurOpData);
    // Until the cache lock for this path is held, the step waits with KS_REPLY_WOULDBLOCK.
    if (!data.lockHeld && !TryLockCache(CacheLockReason::mkdir, data.path)) {
        return KS_REPLY_WOULDBLOCK;
    }

    switch (data.opState) {
    case sftp_mkdir_findparent:
    case sftp_mkdir_cwdsub:
        // The program's directory is unknown once cd is sent, so the working directory is cleared
        // and set again only on a successful reply.
        m_workingDir.clear();
        return SendStep("cd " + SftpQuote(data.walkPath.GetPath()));
    case sftp_mkdir_mkdsub:
        if (data.segments.empty()) {
            return InternalError(__FILE__, __LINE__, "  pData->segments is empty");
        }
        // The segment is created by its bare name inside the directory just entered.
        return SendStep("mkdir " + SftpQuote(data.segments.front()));
    case sftp_mkdir_tryfull:
        return SendStep("mkdir " + SftpQuote(data.path.GetPath()));
    default:
        return InternalError(__FILE__, __LINE__, wxString::Format("unknown op state: %d", data.opState));
    }
}

int CSftpControlSocket::MkdirParseResonse(bool successful)
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::MkdirParseResonse");
    auto& data = static_cast<CMkdirOpData&>(*m_pCurOpData);

    switch (data.opState) {
    // Searching upward: for /a/b/c/d with knownParent /a, a failed cd /a/b/c makes segments
    // "c","d" and walkPath /a/b; a successful cd /a/b then leads to mkdir c, cd /a/b/c, mkdir d.
    case sftp_mkdir_findparent:
        if (successful) {
            m_workingDir = data.walkPath;
            data.opState = sftp_mkdir_mkdsub;
        }
        else if (data.walkPath == data.knownParent || !data.walkPath.HasParent()) {
            data.opState = sftp_mkdir_tryfull;
        }
        else {
            data.segments.push_front(data.walkPath.GetLastSegment());
            data.walkPath = data.walkPath.GetParent();
        }
        break;
    case sftp_mkdir_mkdsub:
        if (data.segments.empty()) {
            return InternalError(__FILE__, __LINE__, "  pData->segments is empty");
        }
        // Any failed mkdir of a segment falls back to the whole-path mkdir.
        if (!successful) {
            data.opState = sftp_mkdir_tryfull;
            break;
        }
        // The new directory is recorded in its parent's cached listing before walkPath descends
        // into it.
        m_engine.GetDirectoryCache().UpdateFile(*m_pCurrentServer, data.walkPath, data.segments.front(), true,
                                                CDirectoryCache::dir);
        m_engine.SendDirectoryListingNotification(data.walkPath, false, true, false);
        data.walkPath.AddSegment(data.segments.front());
        data.segments.pop_front();
        if (data.segments.empty()) {
            return ResetOperation(KS_REPLY_OK);
        }
        data.opState = sftp_mkdir_cwdsub;
        break;
    case sftp_mkdir_cwdsub:
        if (successful) {
            m_workingDir = data.walkPath;
            data.opState = sftp_mkdir_mkdsub;
        }
        else {
            data.opState = sftp_mkdir_tryfull;
        }
        break;
    case sftp_mkdir_tryfull:
        // The whole-path attempt is final: its reply alone decides the result.
        return ResetOperation(successful ? KS_REPLY_OK : KS_REPLY_ERROR);
    default:
        return InternalError(__FILE__, __LINE__, wxString::Format("unknown op state: %d", data.opState));
    }
    // Every state that does not end the operation sends its next step straight away.
    return MkdirSend();
}

// Rename: into the old directory, then "mv".

int CSftpControlSocket::Rename(const CRenameCommand& command)
{
    // Rename must start with no operation running; otherwise that operation is ended as an
    // internal error and the call fails.
    if (m_pCurOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "m_pCurOpData not empty");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    LogMessage(LogMessageType::Status, _("Renaming '%s' to '%s'"),
               command.GetFromPath().FormatFilename(command.GetFromFile()),
               command.GetToPath().FormatFilename(command.GetToFile()));

    m_pCurOpData = new CSftpRenameOpData(command);
    // The connection first changes into the source directory; a result other than KS_REPLY_OK is
    // returned as is and the rename continues through RenameSubcommandResult.
    const int res = ChangeDir(command.GetFromPath());
    if (res != KS_REPLY_OK) {
        return res;
    }
    return SendNextCommand();
}

int CSftpControlSocket::RenameSubcommandResult(int prevResult)
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::RenameSubcommandResult()");
    if (prevResult != KS_REPLY_OK) {
        // A failed directory change does not stop the rename: both names are then sent as full
        // paths.
        static_cast<CSftpRenameOpData&>(*m_pCurOpData).useAbsolute = true;
    }
    return SendNextCommand();
}

int CSftpControlSocket::RenameSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::RenameSend()");
    auto& data = static_cast<CSftpRenameOpData&>(*m_pCurOpData);
    // Only state 1 is valid when the command is sent; any other value is an internal fault.
    if (data.opState != 1) {
        return InternalError(__FILE__, __LINE__, wxString::Format("unknown op state: %d", data.opState));
    }
    const CRenameCommand& cmd = data.cmd;
    CDirectoryCache& cache = m_engine.GetDirectoryCache();
    bool wasDir = false;
    // wasDir reports whether the cached source entry was a directory; source and target entries
    // are both invalidated.
    cache.InvalidateFile(*m_pCurrentServer, cmd.GetFromPath(), cmd.GetFromFile(), &wasDir);
    cache.InvalidateFile(*m_pCurrentServer, cmd.GetToPath(), cmd.GetToFile());

    // With useAbsolute false, renaming /d/x to /d/y sends "mv x y" and to /e/y sends "mv x /e/y";
    // with useAbsolute true both names are full paths.
    const wxString fromName =
        data.useAbsolute ? cmd.GetFromPath().FormatFilename(cmd.GetFromFile()) : cmd.GetFromFile();
    const wxString toName = !data.useAbsolute && cmd.GetToPath() == cmd.GetFromPath()
                                ? cmd.GetToFile()
                                : cmd.GetToPath().FormatFilename(cmd.GetToFile());

    CPathCache& pathCache = m_engine.GetPathCache();
    CServerPath movedDir;
    // A moved directory's real path comes from the path cache or from appending the name, and
    // working directories for it are invalidated.
    if (wasDir) {
        movedDir = pathCache.Lookup(*m_pCurrentServer, cmd.GetFromPath(), cmd.GetFromFile());
        if (movedDir.empty()) {
            movedDir = cmd.GetFromPath();
            movedDir.AddSegment(cmd.GetFromFile());
        }
    }
    pathCache.InvalidatePath(*m_pCurrentServer, cmd.GetFromPath(), cmd.GetFromFile());
    pathCache.InvalidatePath(*m_pCurrentServer, cmd.GetToPath(), cmd.GetToFile());
    if (!movedDir.empty()) {
        m_engine.InvalidateCurrentWorkingDirs(movedDir);
    }

    const wxString from = SftpQuote(fromName);
    const wxString to = SftpQuote(toName);
    // Only the source gets its wildcards escaped; the target is quoted only, and the log omits the
    // escaping.
    return SendStep("mv " + SftpEscapeWildcards(from) + " " + to, "mv " + from + " " + to);
}

int CSftpControlSocket::RenameParseResponse(bool successful)
{
    if (!successful) {
        return ResetOperation(KS_REPLY_ERROR);
    }
    const CRenameCommand& cmd = static_cast<CSftpRenameOpData&>(*m_pCurOpData).cmd;
    // On success the cached entry moves, and each affected directory gets one listing
    // notification, only one when both are the same.
    m_engine.GetDirectoryCache().Rename(*m_pCurrentServer, cmd.GetFromPath(), cmd.GetFromFile(), cmd.GetToPath(),
                                        cmd.GetToFile());
    m_engine.SendDirectoryListingNotification(cmd.GetFromPath(), false, true, false);
    if (cmd.GetFromPath() != cmd.GetToPath()) {
        m_engine.SendDirectoryListingNotification(cmd.GetToPath(), false, true, false);
    }
    return ResetOperation(KS_REPLY_OK);
}

// Permissions: into the directory, then "chmod".

int CSftpControlSocket::Chmod(const CChmodCommand& command)
{
    if (m_pCurOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "m_pCurOpData not empty");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    LogMessage(LogMessageType::Status, _("Set permissions of '%s' to '%s'"),
               command.GetPath().FormatFilename(command.GetFile()), command.GetPermission());
    // A permission such as "u+x" or "rwx" ends the call at once as a syntax error, before any
    // directory change.
    if (!IsOctalPermission(command.GetPermission())) {
        ResetOperation(KS_REPLY_SYNTAXERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    m_pCurOpData = new CSftpChmodOpData(command);
    const int res = ChangeDir(command.GetPath());
    if (res != KS_REPLY_OK) {
        return res;
    }
    return SendNextCommand();
}

int CSftpControlSocket::ChmodSubcommandResult(int prevResult)
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::ChmodSubcommandResult()");
    // As in Rename, a failed directory change switches to the file's full path.
    if (prevResult != KS_REPLY_OK) {
        static_cast<CSftpChmodOpData&>(*m_pCurOpData).useAbsolute = true;
    }
    return SendNextCommand();
}

int CSftpControlSocket::ChmodSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::ChmodSend()");
    auto& data = static_cast<CSftpChmodOpData&>(*m_pCurOpData);
    if (data.opState != 1) {
        return InternalError(__FILE__, __LINE__, wxString::Format("unknown op state: %d", data.opState));
    }
    const CChmodCommand& cmd = data.cmd;
    m_engine.GetDirectoryCache().UpdateFile(*m_pCurrentServer, cmd.GetPath(), cmd.GetFile(), false);
    const wxString name = SftpQuote(data.useAbsolute ? cmd.GetPath().FormatFilename(cmd.GetFile()) : cmd.GetFile());
    // The permission goes unquoted: IsOctalPermission has already limited it to digits, so it is
    // one argument.
    const wxString command = "chmod " + cmd.GetPermission() + " ";
    return SendStep(command + SftpEscapeWildcards(name), command + name);
}

int CSftpControlSocket::ChmodParseResponse(bool successful)
{
    // Any reply ends the operation; the cache is not touched again here.
    return ResetOperation(successful ? KS_REPLY_OK : KS_REPLY_ERROR);
}
