// The FTP file operations besides transfers and listings: raw commands,
// deleting files, removing and creating directories, renaming and changing
// permissions. Each keeps the directory cache, the path cache and the other
// connections' working directories in step with what it changed.

#include "engine/ftp/ftp_control_socket.h"

#include "engine/ftp/ftp_operation_records.h"
#include "engine/ftp/ftp_transfer_replies.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/listing/directory_cache.h"
#include "engine/listing/path_cache.h"

#include <wx/translation.h>

namespace {

// GetReplyCode yields the reply's class digit, so 2 (completed) and 3 (intermediate, as after
// RNFR) count as success here, and 1, 4, 5 or anything else as failure.
bool IsPositive(int code)
{
    return code == 2 || code == 3;
}

}  // namespace

// On a successful send the answer is WOULDBLOCK, because the server's reply arrives later and is
// handled by the operation's ParseResponse method. The caller hands the returned value straight
// up.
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

int CFtpControlSocket::ChangeDirThenSend(const CServerPath& dir)
{
    // When ChangeDir finishes at once with OK, the operation's first command goes out here. When
    // it blocks or fails, its outcome comes back later through the operation's SubcommandResult
    // method below, which calls SendNextCommand itself.
    const int res = ChangeDir(dir);
    if (res != KS_REPLY_OK) {
        return res;
    }
    return SendNextCommand();
}

template <typename Data>
int CFtpControlSocket::NamesAfterChangeDir(int prevResult)
{
    // This is shared by Rename and Chmod. If the directory could not be entered, the operation
    // still goes on, but from then on it names the file by full path, since the server's working
    // directory is not the file's directory.
    auto* data = OperationData<Data>();
    if (!data) {
        return KS_REPLY_ERROR;
    }
    if (prevResult != KS_REPLY_OK) {
        data->absoluteNames = true;
    }
    return SendNextCommand();
}

int CFtpControlSocket::RawCommand(const wxString& command)
{
    wxASSERT(!command.empty());
    // The new record becomes the current operation. SendNextCommand then runs its send step,
    // RawCommandSend.
    m_pCurOpData = new CRawCommandOpData(command);
    return SendNextCommand();
}

int CFtpControlSocket::RawCommandSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::RawCommandSend");
    auto* data = OperationData<CRawCommandOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }

    // The command may change anything on the server.
    m_engine.GetDirectoryCache().InvalidateServer(*m_pCurrentServer);
    m_engine.GetPathCache().InvalidateServer(*m_pCurrentServer);
    // The working directory and transfer type are forgotten as well, because a raw CWD or TYPE
    // would leave the cached values wrong. -1 marks the type as unknown, so the transfer code
    // sends TYPE again before relying on it (FileTransferSend checks for 1).
    m_workingDir.clear();
    m_typeInForce = -1;

    return SendOperationCommand(data->command, false);
}

int CFtpControlSocket::RawCommandParseResponse()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::RawCommandParseResponse");
    // Only the reply class decides; the reply text is not examined.
    return ResetOperation(IsPositive(GetReplyCode()) ? KS_REPLY_OK : KS_REPLY_ERROR);
}

// Make directory: climb with CWD from the parent until a directory can be
// entered, then MKD and CWD each missing directory downwards. At the first
// unexpected failure one MKD with the whole path decides.

int CFtpControlSocket::Mkdir(const CServerPath& path)
{
    // Status is logged only when Mkdir starts on its own. When it is pushed onto a running
    // operation, that operation has its own status line.
    if (!m_pCurOpData) {
        LogMessage(LogMessageType::Status, _("Creating directory '%s'..."), path.GetPath());
    }

    auto* data = new CMkdirOpData;
    data->path = path;

    // With no known working directory there is no known parent, so the climb can only stop at the
    // root.
    if (!m_workingDir.empty()) {
        // Example: making /a/b while standing in /a/b/c means /a/b exists, so nothing is sent and
        // the record is dropped again.
        if (m_workingDir == path || m_workingDir.IsSubdirOf(path, false)) {
            // It exists: we stand in it or below it.
            delete data;
            return KS_REPLY_OK;
        }
        // The climb upwards stops at knownParent, a directory known to exist. Example: path /a/b/c
        // with working directory /a/x gives knownParent /a.
        if (path.IsSubdirOf(m_workingDir, false)) {
            data->knownParent = m_workingDir;
        }
        else {
            data->knownParent = path.GetCommonParent(m_workingDir);
        }
    }

    // Example: path /a/b/c with working directory /a/b starts in mkdir_makesub, so "MKD c" goes
    // out at once. With any other working directory it starts with "CWD /a/b". The root or an
    // empty path has no parent to walk from, so one MKD with the whole path is sent.
    if (!path.empty() && path.HasParent()) {
        data->walkPath = path.GetParent();
        data->segments.push_back(path.GetLastSegment());
        data->opState = data->walkPath == m_workingDir ? mkdir_makesub : mkdir_seekparent;
    }
    else {
        data->opState = mkdir_makefull;
    }

    // The running operation is kept in pNextOpData, so Mkdir can run inside another operation
    // instead of replacing it.
    data->pNextOpData = m_pCurOpData;
    m_pCurOpData = data;
    return SendNextCommand();
}

int CFtpControlSocket::MkdirSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::MkdirSend");
    auto* data = OperationData<CMkdirOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }
    LogMessage(LogMessageType::DebugDebug, "  state = %d", data->opState);

    if (!data->lockHeld && !TryLockCache(CacheLockReason::mkdir, data->path)) {
        // The obtain-lock event resumes the walk.
        return KS_REPLY_WOULDBLOCK;
    }

    wxString command;
    switch (data->opState) {
    case mkdir_seekparent:
    case mkdir_entersub:
        // The working directory is cleared before the CWD and set again only from a positive reply
        // in MkdirParseResonse. A refused CWD therefore leaves it unknown rather than wrong.
        m_workingDir.clear();
        command = "CWD " + data->walkPath.GetPath();
        break;
    case mkdir_makesub:
        // The bare name is relative to walkPath, the directory just entered. The front segment is
        // always the next level down.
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
    auto* data = OperationData<CMkdirOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }
    LogMessage(LogMessageType::DebugDebug, "  state = %d", data->opState);

    const bool positive = IsPositive(GetReplyCode());
    switch (data->opState) {
    case mkdir_seekparent:
        if (positive) {
            // Trace for /a/b/c with nothing known: CWD /a/b fails, so segments become [b, c] and
            // the next command is CWD /a. That succeeds, then MKD b, CWD /a/b, MKD c, and the
            // operation ends.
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
        // Both a refusal and an MKD that worked are handled in MkdirMadeSubdir.
        return MkdirMadeSubdir(*data, positive);
    case mkdir_entersub:
        if (positive) {
            // The new directory was entered, so the next MKD again uses a bare name.
            m_workingDir = data->walkPath;
            data->opState = mkdir_makesub;
        }
        else {
            data->opState = mkdir_makefull;
        }
        return SendNextCommand();
    case mkdir_makefull:
        // This is the last attempt: its reply is the operation's result.
        return ResetOperation(positive ? KS_REPLY_OK : KS_REPLY_ERROR);
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "unknown op state: %d", data->opState);
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
}

int CFtpControlSocket::MkdirMadeSubdir(CMkdirOpData& data, bool positive)
{
    // A refused MKD is treated like success when the reply text says the full path already exists.
    // Any other refusal falls back to one MKD with the whole path.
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
        if (cache.LookupFile(entry, *m_pCurrentServer, data.walkPath, name, dirDidExist, matchedCase) &&
            !entry.is_dir()) {
            result = KS_REPLY_ERROR;
        }
    }
    cache.UpdateFile(*m_pCurrentServer, data.walkPath, name, true, CDirectoryCache::dir, -1);
    m_engine.SendDirectoryListingNotification(data.walkPath, false, true, false);

    data.walkPath.AddSegment(name);
    data.segments.pop_front();
    // The operation ends after the last segment or when a file blocks the path. Otherwise the new
    // directory is entered next (mkdir_entersub), so the following MKD can again name a single
    // segment.
    if (data.segments.empty() || result != KS_REPLY_OK) {
        return ResetOperation(result);
    }
    data.opState = mkdir_entersub;
    return SendNextCommand();
}

// Delete

int CFtpControlSocket::Delete(const CServerPath& path, const std::vector<wxString>& files)
{
    // A single DELE operation covers a batch of files in one directory. Names start out bare
    // because the CWD below is expected to work.
    wxASSERT(!m_pCurOpData);
    auto* data = new CFtpDeleteOpData;
    data->path = path;
    data->files.assign(files.begin(), files.end());
    data->relativeNames = true;
    m_pCurOpData = data;

    return ChangeDirThenSend(path);
}

int CFtpControlSocket::DeleteSubcommandResult(int prevResult)
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::DeleteSubcommandResult()");
    auto* data = OperationData<CFtpDeleteOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }
    if (prevResult != KS_REPLY_OK) {
        // The CWD failed, so each DELE names its file by full path.
        data->relativeNames = false;
    }
    return SendNextCommand();
}

int CFtpControlSocket::DeleteSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::DeleteSend()");
    auto* data = OperationData<CFtpDeleteOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }

    // An empty list and an empty name are both treated as internal errors, before anything is
    // sent.
    const wxString file = data->files.empty() ? wxString() : data->files.front();
    if (file.empty()) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "Empty filename");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    // FormatFilename gives the bare name or path plus name. An empty result means the two could
    // not be combined, which is an ordinary error rather than an internal one.
    const wxString filename = data->path.FormatFilename(file, data->relativeNames);
    if (filename.empty()) {
        LogMessage(LogMessageType::Error, _("Filename cannot be constructed for directory %s and filename %s"),
                   data->path.GetPath(), file);
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    // The first DELE starts the one-second clock, so no listing notice goes out before a second
    // has passed. A zero value means it is unset.
    if (!data->lastListingNotification) {
        data->lastListingNotification = CMonotonicClock::Now();
    }

    // The cached entry is invalidated before the reply, so a lost or odd reply cannot leave a
    // stale entry. A positive reply then removes the entry outright.
    m_engine.GetDirectoryCache().InvalidateFile(*m_pCurrentServer, data->path, file);

    return SendOperationCommand("DELE " + filename);
}

int CFtpControlSocket::DeleteParseResponse()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::DeleteParseResponse()");
    auto* data = OperationData<CFtpDeleteOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }

    if (IsPositive(GetReplyCode())) {
        // The front of the list is always the file whose DELE was just answered; it is popped
        // below.
        m_engine.GetDirectoryCache().RemoveFile(*m_pCurrentServer, data->path, data->files.front());
        // At most about one listing notice a second; the last one is sent
        // when the operation ends. The monotonic clock: setting the wall
        // clock back must not hold the notices up.
        const int64_t now = CMonotonicClock::Now();
        // Example: deletes confirmed at 0.3 s and 0.7 s only set listingNoticeDue. One confirmed
        // at 1.2 s sends the notice and restarts the clock.
        if (CMonotonicClock::ElapsedMilliseconds(data->lastListingNotification, now) >= 1000) {
            m_engine.SendDirectoryListingNotification(data->path, false, true, false);
            data->lastListingNotification = now;
            data->listingNoticeDue = false;
        }
        else {
            data->listingNoticeDue = true;
        }
    }
    else {
        // One refusal does not stop the batch. The remaining files are still tried, and the
        // operation ends with an error.
        data->anyFailed = true;
    }

    data->files.pop_front();
    if (!data->files.empty()) {
        return SendNextCommand();
    }
    return ResetOperation(data->anyFailed ? KS_REPLY_ERROR : KS_REPLY_OK);
}

void CFtpControlSocket::DeleteEnding(int code)
{
    // This assumes the current record is the delete record. With the connection lost, no notice is
    // sent even when one is due.
    auto& data = static_cast<CFtpDeleteOpData&>(*m_pCurOpData);
    if (data.listingNoticeDue && !(code & KS_REPLY_DISCONNECTED)) {
        m_engine.SendDirectoryListingNotification(data.path, false, true, false);
    }
}

// Remove directory

int CFtpControlSocket::RemoveDir(const CServerPath& path, const wxString& subDir)
{
    wxASSERT(!m_pCurOpData);
    auto* data = new CFtpRemoveDirOpData;
    data->path = path;
    data->subDir = subDir;
    data->relativeName = true;
    // targetPath (path/subDir) is the full name used when the directory cannot be entered.
    data->targetPath = path;
    m_pCurOpData = data;

    // An empty path or a segment that cannot be added ends the operation before any CWD.
    if (path.empty() || !data->targetPath.AddSegment(subDir)) {
        LogMessage(LogMessageType::Error, _("Path cannot be constructed for directory %s and subdir %s"),
                   path.GetPath(), subDir);
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    return ChangeDirThenSend(path);
}

int CFtpControlSocket::RemoveDirSubcommandResult(int prevResult)
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::RemoveDirSubcommandResult()");
    auto* data = OperationData<CFtpRemoveDirOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }
    if (prevResult != KS_REPLY_OK) {
        data->relativeName = false;
    }
    else {
        // After the CWD, path becomes the directory ChangeDir left the connection in. The cache
        // and path-cache updates below then use that form of the path.
        data->path = m_workingDir;
    }
    return SendNextCommand();
}

int CFtpControlSocket::RemoveDirSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::RemoveDirSend()");
    auto* data = OperationData<CFtpRemoveDirOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }

    const CServer& server = *m_pCurrentServer;
    // Cache entries are invalidated before RMD is sent, whatever the reply will be.
    m_engine.GetDirectoryCache().InvalidateFile(server, data->path, data->subDir);

    // The path cache may know which real path path/subDir leads to. That path, or else path/subDir
    // itself, is handed to InvalidateCurrentWorkingDirs, so working directories at the removed
    // directory are dropped.
    CServerPath removed = m_engine.GetPathCache().Lookup(server, data->path, data->subDir);
    if (removed.empty()) {
        removed = data->path;
        removed.AddSegment(data->subDir);
    }
    m_engine.InvalidateCurrentWorkingDirs(removed);
    m_engine.GetPathCache().InvalidatePath(server, data->path, data->subDir);

    // The bare name is used only when the CWD worked; otherwise the full path built in RemoveDir
    // is sent.
    const wxString target = data->relativeName ? data->subDir : data->targetPath.GetPath();
    return SendOperationCommand("RMD " + target);
}

int CFtpControlSocket::RemoveDirParseResponse()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::RemoveDirParseResponse()");
    auto* data = OperationData<CFtpRemoveDirOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }

    // On refusal the caches stay invalidated; nothing is restored.
    if (!IsPositive(GetReplyCode())) {
        return ResetOperation(KS_REPLY_ERROR);
    }
    // Only a confirmed RMD removes the directory from its parent's cached listing and notifies
    // that parent.
    m_engine.GetDirectoryCache().RemoveDir(*m_pCurrentServer, data->path, data->subDir);
    m_engine.SendDirectoryListingNotification(data->path, false, true, false);
    return ResetOperation(KS_REPLY_OK);
}

// Rename

int CFtpControlSocket::Rename(const CRenameCommand& command)
{
    // Unlike FileTransfer, which discards a leftover record, Rename refuses to start while another
    // operation is current.
    if (m_pCurOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "m_pCurOpData not empty");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    LogMessage(LogMessageType::Status, _("Renaming '%s' to '%s'"),
               command.GetFromPath().FormatFilename(command.GetFromFile()),
               command.GetToPath().FormatFilename(command.GetToFile()));

    auto* data = new CFtpRenameOpData(command);
    data->opState = rename_fromcmd;
    m_pCurOpData = data;
    // The source directory is entered so that RNFR can name the file bare.
    return ChangeDirThenSend(command.GetFromPath());
}

int CFtpControlSocket::RenameSubcommandResult(int prevResult)
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::RenameSubcommandResult()");
    return NamesAfterChangeDir<CFtpRenameOpData>(prevResult);
}

int CFtpControlSocket::RenameSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::RenameSend()");
    auto* data = OperationData<CFtpRenameOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }

    const CRenameCommand& cmd = data->command;
    wxString command;
    switch (data->opState) {
    case rename_fromcmd:
        // !absoluteNames selects the bare name after a successful CWD and the full path otherwise.
        command = "RNFR " + cmd.GetFromPath().FormatFilename(cmd.GetFromFile(), !data->absoluteNames);
        break;
    case rename_tocmd: {
        const CServer& server = *m_pCurrentServer;
        CDirectoryCache& cache = m_engine.GetDirectoryCache();
        // Both the old and the new name are invalidated in the directory cache and the path cache
        // before RNTO. The moved path also goes to InvalidateCurrentWorkingDirs. This happens
        // before the reply comes in, so a refused RNTO still leaves them invalidated.
        cache.InvalidateFile(server, cmd.GetFromPath(), cmd.GetFromFile());
        cache.InvalidateFile(server, cmd.GetToPath(), cmd.GetToFile());

        // A directory may move: connections standing in it lose their place.
        CServerPath moved = m_engine.GetPathCache().Lookup(server, cmd.GetFromPath(), cmd.GetFromFile());
        if (moved.empty()) {
            moved = cmd.GetFromPath();
            moved.AddSegment(cmd.GetFromFile());
        }
        m_engine.InvalidateCurrentWorkingDirs(moved);
        m_engine.GetPathCache().InvalidatePath(server, cmd.GetFromPath(), cmd.GetFromFile());
        m_engine.GetPathCache().InvalidatePath(server, cmd.GetToPath(), cmd.GetToFile());

        // RNTO may be bare only when the target stays in the entered source directory. Example:
        // /a/x renamed to /b/y sends "RNTO /b/y", while /a/x renamed to /a/y sends "RNTO y".
        const bool bare = !data->absoluteNames && cmd.GetToPath() == cmd.GetFromPath();
        command = "RNTO " + cmd.GetToPath().FormatFilename(cmd.GetToFile(), bare);
        break;
    }
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "unknown op state: %d", data->opState);
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    return SendOperationCommand(command);
}

int CFtpControlSocket::RenameParseResponse()
{
    auto* data = OperationData<CFtpRenameOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }

    // A refusal of either RNFR or RNTO ends the operation with an error.
    if (!IsPositive(GetReplyCode())) {
        return ResetOperation(KS_REPLY_ERROR);
    }
    const CRenameCommand& cmd = data->command;
    switch (data->opState) {
    case rename_fromcmd:
        // RNFR accepted: RNTO follows in the same operation.
        data->opState = rename_tocmd;
        return SendNextCommand();
    case rename_tocmd:
        m_engine.GetDirectoryCache().Rename(*m_pCurrentServer, cmd.GetFromPath(), cmd.GetFromFile(), cmd.GetToPath(),
                                            cmd.GetToFile());
        // The source directory is always notified; the target directory is notified only when it
        // is a different directory.
        m_engine.SendDirectoryListingNotification(cmd.GetFromPath(), false, true, false);
        if (cmd.GetToPath() != cmd.GetFromPath()) {
            m_engine.SendDirectoryListingNotification(cmd.GetToPath(), false, true, false);
        }
        return ResetOperation(KS_REPLY_OK);
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "unknown op state: %d", data->opState);
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
}

// Permissions

int CFtpControlSocket::Chmod(const CChmodCommand& command)
{
    if (m_pCurOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "m_pCurOpData not empty");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    LogMessage(LogMessageType::Status, _("Set permissions of '%s' to '%s'"),
               command.GetPath().FormatFilename(command.GetFile()), command.GetPermission());

    auto* data = new CFtpChmodOpData(command);
    data->opState = chmod_sitecmd;
    m_pCurOpData = data;
    // As with Rename, the file's directory is entered first so that the SITE command can use the
    // bare name.
    return ChangeDirThenSend(command.GetPath());
}

int CFtpControlSocket::ChmodSubcommandResult(int prevResult)
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::ChmodSubcommandResult()");
    return NamesAfterChangeDir<CFtpChmodOpData>(prevResult);
}

int CFtpControlSocket::ChmodSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::ChmodSend()");
    auto* data = OperationData<CFtpChmodOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }

    switch (data->opState) {
    case chmod_sitecmd: {
        const CChmodCommand& cmd = data->command;
        // The permission string is sent as given, followed by the file name, bare or full.
        return SendOperationCommand("SITE CHMOD " + cmd.GetPermission() + " " +
                         cmd.GetPath().FormatFilename(cmd.GetFile(), !data->absoluteNames));
    }
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "unknown op state: %d", data->opState);
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
}

int CFtpControlSocket::ChmodParseResponse()
{
    auto* data = OperationData<CFtpChmodOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }

    // A refusal leaves the directory cache untouched.
    if (!IsPositive(GetReplyCode())) {
        return ResetOperation(KS_REPLY_ERROR);
    }
    // On success only the file's cached entry is updated, through UpdateFile with type unknown. No
    // listing notice is sent here.
    m_engine.GetDirectoryCache().UpdateFile(*m_pCurrentServer, data->command.GetPath(), data->command.GetFile(),
                                            false, CDirectoryCache::unknown, -1);
    return ResetOperation(KS_REPLY_OK);
}
