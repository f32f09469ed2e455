// The SFTP connection's file transfers: into the remote directory, the
// remote file looked up in the directory cache (listed when needed), its
// time asked for when the cache has none precise enough, the file-exists
// question, then "get" or "put" with progress into the transfer status, and
// the modification time kept when the options ask for it.

#include "engine/sftp/sftp_control_socket.h"

#include "engine/kestrelon_engine_private.h"
#include "engine/listing/directory_cache.h"
#include "engine/local/local_file_system.h"
#include "engine/option_index.h"
#include "engine/options_base.h"
#include "engine/sftp/sftp_command_text.h"
#include "engine/sftp/sftp_op_data.h"
#include "engine/transfer_status_manager.h"

#include <wx/translation.h>

#include <cstdint>
#include <limits>

namespace {

// True only for a non-empty run of ASCII digits: "123" passes, while "", "12a", "-1" and " 5"
// fail. This keeps signs, spaces and suffixes that ToULongLong might accept out of the mtime
// reply.
bool AllDigits(const wxString& text)
{
    if (text.empty()) {
        return false;
    }
    for (const wxUniChar c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

// Starts a transfer as the top operation. It records the local size when the local path is a
// regular file, then moves into the remote directory. If ChangeDir pushes a directory-change
// operation, its result (normally waiting) is returned, and FileTransferSubcommandResult resumes
// the transfer once that operation ends. If no move is needed, KS_REPLY_OK is fed straight into
// ParseSubcommandResult, which leads to the same method.
int CSftpControlSocket::FileTransfer(const wxString& localFile, const CServerPath& remotePath,
                                     const wxString& remoteFile, bool download, const t_transferSettings&)
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::FileTransfer(...)");
    // An empty local name fails at once: a download reports a syntax error, an upload a critical
    // not-supported error.
    if (localFile.empty()) {
        ResetOperation(download ? KS_REPLY_ERROR | KS_REPLY_SYNTAXERROR
                                : KS_REPLY_NOTSUPPORTED | KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    if (download) {
        LogMessage(LogMessageType::Status, _("Starting download of %s"), remotePath.FormatFilename(remoteFile));
    }
    else {
        LogMessage(LogMessageType::Status, _("Starting upload of %s"), localFile);
    }

    // Leftover operation data is deleted rather than chained, so a transfer here never sits under
    // another operation.
    if (m_pCurOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "deleting nonzero pData");
        delete m_pCurOpData;
        m_pCurOpData = nullptr;
    }

    auto* data = new CSftpFileTransferOpData(download, localFile, remoteFile, remotePath);
    m_pCurOpData = data;
    bool isLink = false;
    // localSize keeps its default unless GetFileInfo reports a regular file, for example when a
    // download goes to a new local path.
    int64_t size = -1;
    if (CLocalFileSystem::GetFileInfo(localFile, isLink, &size, nullptr, nullptr) == CLocalFileSystem::file) {
        data->localSize = size;
    }
    // A DEFAULT path type takes the server's type, so the remote directory is formatted the
    // server's way.
    if (data->remoteDir.GetType() == DEFAULT) {
        data->remoteDir.SetType(m_pCurrentServer->GetType());
    }

    const int res = ChangeDir(data->remoteDir);
    if (res != KS_REPLY_OK) {
        return res;
    }
    return ParseSubcommandResult(KS_REPLY_OK);
}

// tryAbsolutePath is set only after the change of directory failed; the name is then joined with
// remoteDir. Otherwise the bare name is relative to the working directory.
wxString CSftpControlSocket::TransferRemoteName(const CSftpFileTransferOpData& data) const
{
    if (data.tryAbsolutePath) {
        return data.remoteDir.FormatFilename(data.remoteName);
    }
    return data.remoteName;
}

// Chooses the step after the directory is known. It lists when the directory is not cached or the
// entry is unsure and no listing was made yet. It asks for the time (mtime) when the time is
// needed or the data cannot be trusted, and transfers otherwise. A usable cached entry also fills
// remoteSize and, if dated, remoteTime.
int CSftpControlSocket::TransferStateFromCache(CSftpFileTransferOpData& data, bool listed)
{
    CDirentry entry;
    bool dirCached = false;
    bool matchedCase = false;
    // The lookup directory follows the same rule as TransferRemoteName.
    const CServerPath& dir = data.tryAbsolutePath ? data.remoteDir : m_workingDir;
    const bool found = m_engine.GetDirectoryCache().LookupFile(entry, *m_pCurrentServer, dir, data.remoteName,
                                                               dirCached, matchedCase);
    const bool preserveTimes = m_engine.GetOptions().GetIntOption(OPTION_PRESERVE_TIMESTAMPS) != 0;
    // A download that preserves timestamps needs the remote time before transferring, so that it
    // can be applied afterwards; every other case can transfer straight away.
    const int timeFirst = data.isDownload && preserveTimes ? sftp_transfer_mtime : sftp_transfer_transfer;

    if (!found) {
        if (!dirCached) {
            // After one listing the directory is not listed again; the time is asked for instead.
            return listed ? sftp_transfer_mtime : sftp_transfer_list;
        }
        return timeFirst;
    }
    if (entry.is_unsure()) {
        return listed ? sftp_transfer_mtime : sftp_transfer_list;
    }
    // A match found only by ignoring case leaves size and time unused, and the server is asked for
    // the time.
    if (!matchedCase) {
        return sftp_transfer_mtime;
    }
    data.remoteSize = entry.size;
    if (entry.HasDate()) {
        data.remoteTime = entry.time;
    }
    // Uploads never wait for the remote time. A download skips mtime when the cached time is
    // accurate to hours or better. With a date only accurate to days, it asks for mtime when
    // preserving times and transfers directly otherwise.
    if (!data.isDownload || (entry.HasDate() && entry.time.GetAccuracy() >= CTimestamp::hours)) {
        return sftp_transfer_transfer;
    }
    return timeFirst;
}

// Runs when a sub-operation (the change of directory or the listing) ends with prevResult. It
// picks the next state, runs the overwrite check before any direct transfer, and then sends.
int CSftpControlSocket::FileTransferSubcommandResult(int prevResult)
{
    LogMessage(LogMessageType::DebugVerbose, "CSftpControlSocket::FileTransferSubcommandResult()");
    auto& data = static_cast<CSftpFileTransferOpData&>(*m_pCurOpData);

    switch (data.opState) {
    case sftp_transfer_cwd:
        // A failed change of directory skips the cache, because the working directory is not the
        // target. The time is asked for next, and its reply handler runs the overwrite check.
        if (prevResult != KS_REPLY_OK) {
            // Named by its full path from here on.
            data.tryAbsolutePath = true;
            data.useRemoteDir = true;
            data.opState = sftp_transfer_mtime;
            return SendNextCommand();
        }
        data.opState = TransferStateFromCache(data, false);
        if (data.opState == sftp_transfer_list) {
            // A forced refresh of the working directory. Its waiting result is passed up, and the
            // sftp_transfer_list case resumes once the listing operation ends. An immediate OK is
            // treated as an internal error.
            const int res = List(CServerPath(), wxString(), LIST_FLAG_REFRESH);
            if (res != KS_REPLY_OK) {
                return res;
            }
            ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
            return KS_REPLY_ERROR;
        }
        break;
    case sftp_transfer_list:
        // A failed listing does not end the transfer; the time is asked for directly.
        data.opState = prevResult == KS_REPLY_OK ? TransferStateFromCache(data, true) : sftp_transfer_mtime;
        break;
    default:
        LogMessage(LogMessageType::DebugWarning, "  Unknown opState (%d)", data.opState);
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    // A non-OK result, for example one awaiting the user's answer on an existing file, is passed
    // up instead of sending.
    if (data.opState == sftp_transfer_transfer) {
        const int res = CheckOverwriteFile();
        if (res != KS_REPLY_OK) {
            return res;
        }
    }
    return SendNextCommand();
}

// Builds the command for the current state from the quoted remote name. The mtime and chmtime
// steps give SendStep both a wildcard-escaped and a plain form.
int CSftpControlSocket::FileTransferSend()
{
    LogMessage(LogMessageType::DebugVerbose, "FileTransferSend()");
    auto& data = static_cast<CSftpFileTransferOpData&>(*m_pCurOpData);
    const wxString remoteName = SftpQuote(TransferRemoteName(data));

    switch (data.opState) {
    case sftp_transfer_mtime:
        return SendStep("mtime " + SftpEscapeWildcards(remoteName), "mtime " + remoteName);
    case sftp_transfer_transfer:
        return FileTransferStart(data, remoteName);
    case sftp_transfer_chmtime: {
        if (data.isDownload) {
            return InternalError(__FILE__, __LINE__, "  filetransfer_chmtime during download");
        }
        // Milliseconds are truncated to whole seconds, so 1500 ms becomes 1. Negative times never
        // reach here, because only non-negative local times lead to this state.
        const long long seconds = data.localTime.GetMilliseconds() / 1000;
        const wxString time = wxString::Format("chmtime %lld ", seconds);
        return SendStep(time + SftpEscapeWildcards(remoteName), time + remoteName);
    }
    default:
        return InternalError(__FILE__, __LINE__, wxString::Format("Unknown op state: %d", data.opState));
    }
}

// Writes "get"/"put", or "reget"/"reput" when resuming. Downloads give the remote name then the
// local one; uploads give local then remote. It returns KS_REPLY_WOULDBLOCK, and the outcome
// arrives in FileTransferParseResponse.
int CSftpControlSocket::FileTransferStart(CSftpFileTransferOpData& data, const wxString& remoteName)
{
    const wxString word = wxString(data.resumeWanted ? "re" : "") + (data.isDownload ? "get " : "put ");
    const wxString localName = SftpQuote(data.localName);
    const wxString line = data.isDownload ? word + remoteName + " " + localName : word + localName + " " + remoteName;

    SetWait(true);
    LogMessageRaw(LogMessageType::Command, line);
    // The pieces are written separately: test the whole line first.
    if (SftpHoldsLineBreak(line)) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning,
                   "Command containing newline characters, aborting");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    CTransferStatusManager& status = m_engine.GetTransferStatusManager();
    bool written = false;
    if (data.isDownload) {
        if (!data.resumeWanted) {
            // Only a fresh download creates the local directory; a resume writes to a file that is
            // already there.
            CreateLocalDir(data.localName);
        }
        // A resumed download of a 100-byte remote file with 40 bytes held locally starts the
        // status at 40 of 100; a fresh one starts at 0.
        status.Init(data.remoteSize, data.resumeWanted ? data.localSize : 0, false);
        // The local name always in UTF-8, the remote one in the server's
        // character set.
        written = AddToStream(word + remoteName + " ") && AddToStream(localName + "\n", true);
    }
    else {
        // For uploads the roles swap: the local size is the total, and a resume starts at the
        // remote size.
        status.Init(data.localSize, data.resumeWanted ? data.remoteSize : 0, false);
        // As with downloads, only the piece holding the local name is written with the true flag.
        written = AddToStream(word) && AddToStream(localName + " ", true) && AddToStream(remoteName + "\n");
    }
    // If any piece fails to write, the operation ends with a plain error.
    if (!written) {
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    status.SetStartTime();
    // OnTransferProgress counts progress only once transferInitiated is set.
    data.transferInitiated = true;
    data.dataStarted = true;
    return KS_REPLY_WOULDBLOCK;
}

// Handles the program's reply to the step sent by FileTransferSend.
int CSftpControlSocket::FileTransferParseResponse(bool successful, const wxString& reply)
{
    LogMessage(LogMessageType::DebugVerbose, "FileTransferParseResponse()");
    auto& data = static_cast<CSftpFileTransferOpData&>(*m_pCurOpData);

    switch (data.opState) {
    case sftp_transfer_mtime: {
        unsigned long long seconds = 0;
        // The reply is taken as seconds since the epoch only if it is successful, all digits and
        // small enough that the millisecond value fits in int64_t; "1700" becomes 1700000 ms at
        // seconds accuracy. Otherwise remoteTime keeps any cached value.
        if (successful && AllDigits(reply) && reply.ToULongLong(&seconds) &&
            seconds <= static_cast<unsigned long long>(std::numeric_limits<int64_t>::max() / 1000)) {
            data.remoteTime = CTimestamp(static_cast<int64_t>(seconds) * 1000, CTimestamp::seconds);
        }
        // A failed mtime, for example for a file not yet on the server, still goes on to the
        // transfer.
        data.opState = sftp_transfer_transfer;
        const int res = CheckOverwriteFile();
        if (res != KS_REPLY_OK) {
            return res;
        }
        return SendNextCommand();
    }
    case sftp_transfer_transfer:
        if (!successful) {
            return ResetOperation(KS_REPLY_ERROR);
        }
        if (m_engine.GetOptions().GetIntOption(OPTION_PRESERVE_TIMESTAMPS)) {
            if (!data.isDownload) {
                // SFTP keeps no time before 1970: the file keeps the one it got.
                const CTimestamp local = CLocalFileSystem::GetModificationTime(data.localName);
                // A local time that is unreadable or before the epoch (negative milliseconds)
                // skips chmtime, and the upload still succeeds.
                if (local.IsValid() && local.GetMilliseconds() >= 0) {
                    data.localTime = local;
                    data.opState = sftp_transfer_chmtime;
                    return SendNextCommand();
                }
            }
            else if (data.remoteTime.IsValid() &&
                     !CLocalFileSystem::SetModificationTime(data.localName, data.remoteTime)) {
                LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Could not set modification time");
            }
        }
        return ResetOperation(KS_REPLY_OK);
    case sftp_transfer_chmtime:
        if (data.isDownload) {
            return InternalError(__FILE__, __LINE__, "  filetransfer_chmtime during download");
        }
        // The operation succeeds whether or not the chmtime reply reported success.
        return ResetOperation(KS_REPLY_OK);
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "  Called at improper time: opState == %d",
                   data.opState);
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
}

// Every call forwards the bytes to the status manager. Only while the current operation is a
// transfer are bytes also added to bytesMoved and progress marked, at most once.
void CSftpControlSocket::OnTransferProgress(int64_t bytes)
{
    CTransferStatusManager& manager = m_engine.GetTransferStatusManager();
    if (m_pCurOpData && m_pCurOpData->opId == static_cast<int>(Command::transfer)) {
        // Counted here rather than read back from the status, which the
        // interface polls.
        auto& data = static_cast<CSftpFileTransferOpData&>(*m_pCurOpData);
        data.bytesMoved += bytes;
        // A download marks progress on its first positive chunk. An upload marks it only after
        // more than 65565 bytes in total: four 20000-byte chunks reach 80000 and mark it on the
        // fourth.
        if (data.transferInitiated && !data.madeProgress &&
            (data.isDownload ? bytes > 0 : data.bytesMoved > 65565)) {
            data.madeProgress = true;
            manager.SetMadeProgress();
        }
    }
    manager.Update(bytes);
}
