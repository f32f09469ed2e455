// The file-exists question before a transfer, its answers, and the line that
// ends a transfer.

#include "engine/control_socket.h"

#include "engine/kestrelon_engine_private.h"
#include "engine/listing/directory_cache.h"
#include "engine/listing/directory_listing.h"
#include "engine/local/local_file_system.h"
#include "engine/local/local_target_name.h"
#include "engine/notification.h"
#include "engine/size_format_base.h"

#include <wx/translation.h>

#include <cassert>

namespace {

// Only a transfer record may be cast to CFileTransferOpData; null and every other operation fail
// this check.
bool IsTransfer(const COpData* record)
{
    return record && record->opId == static_cast<int>(Command::transfer);
}

// The remote file's entry in the cached listing, found with matching case.
bool LookupRemoteFile(CDirectoryCache& cache, const CServer& server, const CServerPath& dir, const wxString& name,
                      CDirentry& entry)
{
    bool dirDidExist = false;
    bool matchedCase = false;
    // A cached entry that matches only when case is ignored counts as not found.
    return cache.LookupFile(entry, server, dir, name, dirDidExist, matchedCase) && matchedCase;
}

// Whether the side the transfer copies from is newer than its target.
bool SourceIsNewer(const CFileExistsNotification& answer)
{
    if (!answer.localModTime.IsValid() || !answer.remoteTime.IsValid()) {
        return false;
    }
    const int local = answer.localModTime.Compare(answer.remoteTime);
    // Compare is negative when the local time is earlier. A download copies from the remote side,
    // so the remote time must be later; an upload needs the local time to be later. Example: local
    // 10:00, remote 11:00, download gives local < 0, so the source is newer.
    return answer.isDownload ? local < 0 : local > 0;
}

bool EitherTimeUnknown(const CFileExistsNotification& answer)
{
    return !answer.localModTime.IsValid() || !answer.remoteTime.IsValid();
}

bool SizesDiffer(const CFileExistsNotification& answer)
{
    // A size of -1 means unknown; an unknown local size always counts as different, so the
    // transfer goes on.
    return answer.localSize != answer.remoteSize || answer.localSize == -1;
}

}  // namespace

// Decides whether the user must be asked before a transfer overwrites its target. It returns
// KS_REPLY_OK when there is nothing to ask about, KS_REPLY_WOULDBLOCK after posting a file-exists
// question, and KS_REPLY_ERROR when no transfer is running. The answer to the question comes back
// through SetFileExistsAction().
int CControlSocket::CheckOverwriteFile()
{
    if (!IsTransfer(m_pCurOpData)) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "Empty m_pCurOpData");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    auto& record = static_cast<CFileTransferOpData&>(*m_pCurOpData);

    // A download whose local target has an unknown file type goes ahead without a question.
    if (record.isDownload && CLocalFileSystem::GetFileType(record.localName) == CLocalFileSystem::unknown) {
        return KS_REPLY_OK;
    }

    CDirentry entry;
    bool found = false;
    if (m_pCurrentServer) {
        // The transfer's own remote directory is used when the record asks for it or when no
        // working directory is known.
        const CServerPath& dir = record.useRemoteDir || m_workingDir.empty() ? record.remoteDir : m_workingDir;
        found = LookupRemoteFile(m_engine.GetDirectoryCache(), *m_pCurrentServer, dir, record.remoteName, entry);
    }

    // An upload goes ahead unasked only when the cache has no case-matching entry and neither the
    // size nor the time of a remote file is known.
    if (!record.isDownload && !found && record.remoteSize == -1 && !record.remoteTime.IsValid()) {
        return KS_REPLY_OK;
    }

    auto question = std::make_unique<CFileExistsNotification>();
    question->isDownload = record.isDownload;
    question->localName = record.localName;
    question->localSize = record.localSize;
    question->localModTime = CLocalFileSystem::GetModificationTime(record.localName);
    question->remoteName = record.remoteName;
    question->remoteDir = record.remoteDir;
    question->remoteSize = record.remoteSize;
    if (record.remoteTime.IsValid()) {
        question->remoteTime = record.remoteTime;
    }
    else if (found && entry.HasDate()) {
        question->remoteTime = entry.time;
        // The cached date is also stored in the record, so it is kept for the rest of the
        // transfer.
        record.remoteTime = entry.time;
    }
    question->textMode = !record.binaryMode;
    // Resuming needs a known size of the target: the local file on a download, the remote file on
    // an upload.
    question->resumable = record.isDownload ? record.localSize != -1 : record.remoteSize != -1;

    SendAsyncRequest(std::move(question));
    return KS_REPLY_WOULDBLOCK;
}

// Applies the user's answer to the file-exists question: go on with the transfer, skip it, resume
// it or rename its target. It returns false when there is no answer or no transfer to apply it to,
// or when the action is unknown.
bool CControlSocket::SetFileExistsAction(CFileExistsNotification* notification)
{
    assert(notification);
    if (!notification || !IsTransfer(m_pCurOpData)) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo,
                   "No or invalid operation in progress, ignoring request reply %d",
                   static_cast<int>(RequestId::fileExists));
        return false;
    }
    auto& record = static_cast<CFileTransferOpData&>(*m_pCurOpData);
    const CFileExistsNotification& answer = *notification;

    bool goOn;
    switch (answer.action) {
    case CFileExistsNotification::action_overwrite:
        goOn = true;
        break;
    case CFileExistsNotification::action_if_newer:
        // When either time is unknown, newness cannot be told, so the file is transferred.
        goOn = EitherTimeUnknown(answer) || SourceIsNewer(answer);
        break;
    case CFileExistsNotification::action_if_size_differs:
        goOn = SizesDiffer(answer);
        break;
    case CFileExistsNotification::action_if_size_differs_or_newer:
        // Example: both sizes are 100, both times are known and the source is older; all three
        // tests fail, so the transfer is skipped.
        goOn = EitherTimeUnknown(answer) || SizesDiffer(answer) || SourceIsNewer(answer);
        break;
    case CFileExistsNotification::action_resume:
        // Resume is marked only when the target's size is known; otherwise the transfer still goes
        // on, without resume.
        if (record.isDownload ? record.localSize != -1 : record.remoteSize != -1) {
            record.resumeWanted = true;
        }
        goOn = true;
        break;
    case CFileExistsNotification::action_rename:
        // Renaming does not fall through to SendNextCommand(); the rename path decides for itself
        // whether to continue.
        return RenameTransferTarget(record, answer.renameTo);
    case CFileExistsNotification::action_skip:
        goOn = false;
        break;
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Unknown file exists action: %d",
                   static_cast<int>(answer.action));
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return false;
    }

    if (!goOn) {
        return SkipTransfer(record);
    }
    SendNextCommand();
    return true;
}

// Logs which transfer was skipped and ends the operation with KS_REPLY_OK, so a skipped file is
// not reported as a failure.
bool CControlSocket::SkipTransfer(const CFileTransferOpData& record)
{
    if (record.isDownload) {
        LogMessage(LogMessageType::Status, _("Skipping download of %s"),
                   record.remoteDir.FormatFilename(record.remoteName));
    }
    else {
        LogMessage(LogMessageType::Status, _("Skipping upload of %s"), record.localName);
    }
    ResetOperation(KS_REPLY_OK);
    return true;
}

// Points the transfer at a new target name and checks again whether a file of that name exists. It
// returns true in every case, since the answer has been handled.
bool CControlSocket::RenameTransferTarget(CFileTransferOpData& record, const wxString& newName)
{
    if (record.isDownload) {
        // The new name stays in the target's directory.
        const wxString renamed = ReplaceLocalFileName(record.localName, newName);
        // An empty result means the new name cannot be used; the operation ends with a critical
        // error.
        if (renamed.empty()) {
            LogMessage(LogMessageType::Error, _("Invalid file name: %s"), newName);
            ResetOperation(KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);
            return true;
        }
        record.localName = renamed;
        bool isLink = false;
        int64_t size = -1;
        // Only a regular file gives a size; any other result leaves the size unknown.
        if (CLocalFileSystem::GetFileInfo(renamed, isLink, &size, nullptr, nullptr) != CLocalFileSystem::file) {
            size = -1;
        }
        record.localSize = size;
        // The renamed target may exist as well. In that case CheckOverwriteFile() asks again and
        // the transfer waits; on an error the operation has already been reset. Only KS_REPLY_OK
        // continues the transfer.
        if (CheckOverwriteFile() == KS_REPLY_OK) {
            SendNextCommand();
        }
        return true;
    }

    record.remoteName = newName;
    CDirentry entry;
    const CServerPath& dir = record.useRemoteDir ? record.remoteDir : m_workingDir;
    // A case-matching cache entry for the new remote name supplies its size and date before the
    // question is asked again.
    if (m_pCurrentServer &&
        LookupRemoteFile(m_engine.GetDirectoryCache(), *m_pCurrentServer, dir, record.remoteName, entry)) {
        record.remoteSize = entry.size;
        if (entry.HasDate()) {
            record.remoteTime = entry.time;
        }
        if (CheckOverwriteFile() == KS_REPLY_OK) {
            SendNextCommand();
        }
        return true;
    }
    // There is no cached entry, so size and time are reset to unknown and the upload goes on
    // without asking again.
    record.remoteTime = CTimestamp();
    record.remoteSize = -1;
    SendNextCommand();
    return true;
}

// Writes the closing status line of a transfer. When there is no valid status, or when a failure
// happened before any progress, only the outcome is logged. Otherwise the amount moved and the
// elapsed time are added to it.
void CControlSocket::LogTransferEnd(int code, const CFileTransferOpData& record)
{
    bool changed = false;
    const CTransferStatus status = m_engine.GetTransferStatusManager().Get(changed);
    // Both bits must be set, so KS_REPLY_CANCELED alone does not count as cancelled; the same
    // holds for critical.
    const bool cancelled = (code & (KS_REPLY_CANCELED | KS_REPLY_ERROR)) == (KS_REPLY_CANCELED | KS_REPLY_ERROR);
    const bool critical = (code & (KS_REPLY_CRITICALERROR | KS_REPLY_ERROR)) == (KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);

    if (!status.IsValid() || (code != KS_REPLY_OK && !status.madeProgress)) {
        if (cancelled) {
            LogMessage(LogMessageType::Error, _("File transfer aborted by user"));
        }
        else if (code == KS_REPLY_OK) {
            // A success in which no data ever started is reported as skipped.
            if (record.dataStarted) {
                LogMessage(LogMessageType::Status, _("File transfer successful"));
            }
            else {
                LogMessage(LogMessageType::Status, _("File transfer skipped"));
            }
        }
        else if (critical) {
            LogMessage(LogMessageType::Error, _("Critical file transfer error"));
        }
        else {
            LogMessage(LogMessageType::Error, _("File transfer failed"));
        }
        return;
    }

    const wxString amount =
        CSizeFormatBase::FormatWithOptions(m_engine.GetOptions(), status.currentOffset - status.startOffset, true);
    int64_t seconds = 1;
    if (status.started.IsValid()) {
        seconds = (wxDateTime::UNow() - status.started).GetSeconds().GetValue();
    }
    // The duration is never under one second, also when the start time is unknown. Example: 400 ms
    // elapsed gives 0 whole seconds, which is raised to 1.
    if (seconds < 1) {
        seconds = 1;
    }
    const int count = static_cast<int>(seconds);
    const wxString duration = wxString::Format(wxPLURAL("%d second", "%d seconds", count), count);

    if (code == KS_REPLY_OK) {
        LogMessage(LogMessageType::Status, _("File transfer successful, transferred %s in %s"), amount, duration);
    }
    else if (cancelled) {
        LogMessage(LogMessageType::Error, _("File transfer aborted by user after transferring %s in %s"), amount,
                   duration);
    }
    else if (critical) {
        LogMessage(LogMessageType::Error, _("Critical file transfer error after transferring %s in %s"), amount,
                   duration);
    }
    else {
        LogMessage(LogMessageType::Error, _("File transfer failed after transferring %s in %s"), amount, duration);
    }
}
