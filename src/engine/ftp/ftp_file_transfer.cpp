// The FTP file transfer: find out what can be known of the remote file,
// ask the user when the target exists, test the server's restart beyond
// 2 GiB and 4 GiB before a large resumed download, move the data through
// the I/O thread and the data connection, and keep the file times in step.

#include "engine/ftp/ftp_control_socket.h"

#include "engine/capabilities.h"
#include "engine/listing/directory_cache.h"
#include "engine/notification.h"
#include "engine/ftp/ftp_file_transfer_op_data.h"
#include "engine/ftp/ftp_transfer_replies.h"
#include "engine/local/io_thread.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/local/local_file.h"
#include "engine/local/local_file_name.h"
#include "engine/local/local_file_system.h"
#include "engine/local/local_target_name.h"
#include "engine/option_index.h"
#include "engine/options_base.h"
#include "engine/ftp/transfer_socket.h"
#include "engine/transfer_status_manager.h"

#include <wx/translation.h>

#include <optional>
#include <string>

#include <unistd.h>

namespace {

// A listed time good enough to keep a downloaded file's time by.
bool IsPreciseTime(const CDirentry& entry)
{
    // A listed time is kept only when it is valid and its accuracy is at least hours. A date-only
    // listing therefore still leads to MDTM for a download.
    return entry.time.IsValid() && entry.time.GetAccuracy() >= CTimestamp::hours;
}

// The remote file as the commands name it: bare in the working directory,
// in full when the directory could not be entered.
wxString RemoteName(const CFtpFileTransferOpData& data)
{
    // The second FormatFilename argument drops the directory when the CWD worked (useRemoteDir
    // false).
    return data.remoteDir.FormatFilename(data.remoteName, !data.useRemoteDir);
}

}  // namespace

int CFtpControlSocket::FileTransfer(const wxString& localFile, const CServerPath& remotePath,
                                    const wxString& remoteFile, bool download,
                                    const t_transferSettings& transferSettings)
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::FileTransfer()");

    // An empty local name is a syntax error for a download. For an upload it is a critical "not
    // supported" error, so the upload is not simply retried.
    if (localFile.empty()) {
        ResetOperation(download ? (KS_REPLY_SYNTAXERROR | KS_REPLY_ERROR)
                                : (KS_REPLY_NOTSUPPORTED | KS_REPLY_CRITICALERROR | KS_REPLY_ERROR));
        return KS_REPLY_ERROR;
    }
    // The check comes before any status message, op record or file access.
    if (download && !IsSafeLocalDownloadPath(localFile)) {
        // The name may come from the server: it must not lead anywhere else.
        LogMessage(LogMessageType::Error, _("Refusing to download into \"%s\": not a file name in a directory."),
                   localFile);
        ResetOperation(KS_REPLY_SYNTAXERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    if (download) {
        LogMessage(LogMessageType::Status, _("Starting download of %s"), remotePath.FormatFilename(remoteFile));
    }
    else {
        LogMessage(LogMessageType::Status, _("Starting upload of %s"), localFile);
    }

    // A leftover operation record is discarded here rather than refused.
    if (m_pCurOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "deleting nonzero pData");
        delete m_pCurOpData;
        m_pCurOpData = nullptr;
    }

    auto* data = new CFtpFileTransferOpData(download, localFile, remoteFile, remotePath);
    // Both flags come from the same binary setting. Resume checks imageMode, and the I/O thread
    // gets it for line-end handling.
    data->binaryMode = transferSettings.binary;
    data->imageMode = transferSettings.binary;
    m_pCurOpData = data;

    bool isLink = false;
    int64_t size = -1;
    // The local size is taken only for an existing regular file; otherwise localSize keeps the
    // record's initial value. OpenUploadSource fills it from the file when it is still -1.
    if (CLocalFileSystem::GetFileInfo(localFile, isLink, &size, nullptr, nullptr) == CLocalFileSystem::file) {
        data->localSize = size;
    }

    data->opState = filetransfer_waitdir;
    if (data->remoteDir.GetType() == DEFAULT) {
        // A path without its own type takes the server's, so FormatFilename builds names in the
        // server's style.
        data->remoteDir.SetType(m_pCurrentServer->GetType());
    }

    // When ChangeDir completes at once, its result is passed on as a subcommand result in state
    // filetransfer_waitdir, the same route a later reply would take.
    const int res = ChangeDir(data->remoteDir, wxString(), false);
    if (res != KS_REPLY_OK) {
        return res;
    }
    return ParseSubcommandResult(KS_REPLY_OK);
}

// Where the remote file stands in the directory cache.
CFtpControlSocket::CachedRemoteFile CFtpControlSocket::LookupRemoteFile(CFtpFileTransferOpData& data)
{
    CDirentry entry;
    bool dirDidExist = false;
    bool matchedCase = false;
    // The lookup uses remoteDir after a failed CWD and the working directory otherwise.
    const CServerPath& dir = data.useRemoteDir ? data.remoteDir : m_workingDir;
    const bool found = m_engine.GetDirectoryCache().LookupFile(entry, *m_pCurrentServer, dir, data.remoteName,
                                                               dirDidExist, matchedCase);
    if (!found) {
        // A directory cached without the file means the file is missing. An uncached directory
        // means nothing is known.
        return dirDidExist ? CachedRemoteFile::missing : CachedRemoteFile::unknown;
    }
    if (entry.is_unsure()) {
        return CachedRemoteFile::unsure;
    }
    if (!matchedCase) {
        return CachedRemoteFile::otherCase;
    }
    // Size and time are copied only for a sure, exact-case match. A case-only match goes to SIZE
    // instead.
    data.remoteSize = entry.size;
    if (entry.HasDate()) {
        data.remoteTime = entry.time;
    }
    return data.isDownload && !IsPreciseTime(entry) ? CachedRemoteFile::foundWithoutTime : CachedRemoteFile::found;
}

// After the cache or a reply showed the file missing, or without a precise
// time for a download: its time comes from MDTM when that is wanted.
int CFtpControlSocket::FileTransferAfterLookup(CFtpFileTransferOpData& data)
{
    // MDTM is asked only for downloads, only with timestamp keeping switched on, and only when the
    // server is known to support it. Every other case goes straight to the overwrite check.
    if (data.isDownload && m_engine.GetOptions().GetIntOption(OPTION_PRESERVE_TIMESTAMPS) &&
        CServerCapabilities::GetCapability(*m_pCurrentServer, cap_mdtm) == yes) {
        data.opState = filetransfer_mdtmcmd;
    }
    else {
        data.opState = filetransfer_prepare;
    }
    return FileTransferContinue(data);
}

// Runs the state the lookup steps led to.
int CFtpControlSocket::FileTransferContinue(CFtpFileTransferOpData& data)
{
    if (data.opState == filetransfer_waitlisting) {
        // The listing of the working directory is expected to block and come back through
        // FileTransferSubcommandResult in state filetransfer_waitlisting. An immediate OK is
        // treated as an internal error.
        const int res = List(CServerPath(), wxString(), LIST_FLAG_REFRESH);
        if (res != KS_REPLY_OK) {
            return res;
        }
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    if (data.opState == filetransfer_prepare) {
        // Any result other than OK, such as a pending file-exists question or an ended operation,
        // is returned as it is, and no command is sent.
        const int res = CheckOverwriteFile();
        if (res != KS_REPLY_OK) {
            return res;
        }
    }
    return SendNextCommand();
}

// Goes on from what the cache tells of the remote file; `mayList`: a file
// the cache does not know for sure is listed first, else asked for by SIZE.
int CFtpControlSocket::FileTransferFromCache(CFtpFileTransferOpData& data, bool mayList)
{
    // mayList is true only after the initial CWD. After the refreshed listing, a file that is
    // still unknown or unsure goes to SIZE, so the operation lists at most once.
    switch (LookupRemoteFile(data)) {
    case CachedRemoteFile::unknown:
    case CachedRemoteFile::unsure:
        if (mayList) {
            data.opState = filetransfer_waitlisting;
            return FileTransferContinue(data);
        }
        [[fallthrough]];
    case CachedRemoteFile::otherCase:
        data.opState = filetransfer_sizecmd;
        return SendNextCommand();
    case CachedRemoteFile::missing:
    case CachedRemoteFile::foundWithoutTime:
        return FileTransferAfterLookup(data);
    case CachedRemoteFile::found:
        data.opState = filetransfer_prepare;
        return FileTransferContinue(data);
    }
    // Reached only for a value outside the enumerators.
    return SendNextCommand();
}

int CFtpControlSocket::FileTransferSubcommandResult(int prevResult)
{
    LogMessage(LogMessageType::DebugVerbose, "FileTransferSubcommandResult()");
    CFtpFileTransferOpData* data = OperationData<CFtpFileTransferOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }

    switch (data->opState) {
    case filetransfer_waitdir:
        // No cache lookup takes place in this case: SIZE is asked directly with the full name.
        if (prevResult != KS_REPLY_OK) {
            // The directory cannot be entered: full names from here on.
            data->useRemoteDir = true;
            data->opState = filetransfer_sizecmd;
            return SendNextCommand();
        }
        return FileTransferFromCache(*data, true);
    case filetransfer_waitlisting:
        // A failed listing is not fatal; SIZE is asked instead.
        if (prevResult != KS_REPLY_OK) {
            data->opState = filetransfer_sizecmd;
            return SendNextCommand();
        }
        return FileTransferFromCache(*data, false);
    case filetransfer_waitdata:
        return FileTransferDataEnded(*data, prevResult);
    case filetransfer_waittest:
        return FileTransferResumeTestEnded(*data, prevResult);
    default:
        break;
    }
    return SendNextCommand();
}

int CFtpControlSocket::FileTransferDataEnded(CFtpFileTransferOpData& data, int prevResult)
{
    // A failed transfer ends with its own code. With timestamp keeping switched off, a successful
    // transfer ends at once.
    if (prevResult != KS_REPLY_OK || !m_engine.GetOptions().GetIntOption(OPTION_PRESERVE_TIMESTAMPS)) {
        return ResetOperation(prevResult);
    }
    if (!data.isDownload) {
        const CTimestamp mtime = CLocalFileSystem::GetModificationTime(data.localName);
        // An upload sends MFMT only when the server supports it and the local time could be read.
        // Otherwise it ends OK without it.
        if (CServerCapabilities::GetCapability(*m_pCurrentServer, cap_mfmt) == yes && mtime.IsValid()) {
            data.remoteTime = mtime;
            data.opState = filetransfer_mfmtcmd;
            return SendNextCommand();
        }
    }
    else if (data.remoteTime.IsValid()) {
        // Close the file, cut at its end, before setting its time; the data
        // connection lets go of the I/O thread first.
        m_pTransferSocket.reset();
        data.ioThread.reset();
        // A failure to set the time is only logged; the download still ends OK.
        if (!CLocalFileSystem::SetModificationTime(data.localName, data.remoteTime)) {
            LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Could not set modification time");
        }
    }
    return ResetOperation(KS_REPLY_OK);
}

int CFtpControlSocket::FileTransferResumeTestEnded(CFtpFileTransferOpData& data, int prevResult)
{
    if (prevResult == KS_REPLY_OK) {
        // The outcome is recorded for the server, which ChooseResumeTest consults on later resumed
        // downloads. After a passed test the transfer proper starts in state filetransfer_start.
        RecordResumeTest(*m_pCurrentServer, data.resumeTest, true);
        data.opState = filetransfer_start;
        return SendNextCommand();
    }
    // Only a failure of the test itself is recorded. Any other failure ends the operation with its
    // own code.
    if (data.endReason != endResumeTestFailure) {
        return ResetOperation(prevResult);
    }
    RecordResumeTest(*m_pCurrentServer, data.resumeTest, false);
    // resumeTest.gigabytes selects which boundary the message names: 4 or, otherwise, 2.
    if (data.resumeTest.gigabytes == 4) {
        LogMessage(LogMessageType::Error, _("Server does not support resume of files > 4GB."));
    }
    else {
        LogMessage(LogMessageType::Error, _("Server does not support resume of files > 2GB."));
    }
    ResetOperation(prevResult | KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);
    return KS_REPLY_ERROR;
}

int CFtpControlSocket::FileTransferSend()
{
    LogMessage(LogMessageType::DebugVerbose, "FileTransferSend()");
    CFtpFileTransferOpData* data = OperationData<CFtpFileTransferOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }

    const wxString remoteName = RemoteName(*data);
    wxString command;
    switch (data->opState) {
    case filetransfer_sizecmd:
        if (m_typeInForce != 1) {
            // Many servers refuse SIZE in ASCII mode; with SIZE announced
            // that refusal would make an existing file count as missing.
            data->opState = filetransfer_sizetype;
            m_typeInForce = -1;
            command = "TYPE I";
            break;
        }
        command = "SIZE " + remoteName;
        break;
    case filetransfer_mdtmcmd:
        command = "MDTM " + remoteName;
        break;
    case filetransfer_mfmtcmd:
        // remoteTime holds the local modification time here, formatted by FormatMfmtTime.
        command = "MFMT " + FormatMfmtTime(data->remoteTime) + " " + remoteName;
        break;
    case filetransfer_prepare:
    case filetransfer_start:
        // Both states open the local file and start the data connection. filetransfer_start comes
        // after a passed resume test, so the test is not run a second time.
        return FileTransferStartData(*data, remoteName);
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Unhandled opState: %d", data->opState);
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    return SendOperationCommand(command);
}

int CFtpControlSocket::FileTransferStartData(CFtpFileTransferOpData& data, const wxString& remoteName)
{
    if (m_pTransferSocket) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugVerbose, "m_pTransferSocket != 0");
        // A leftover data connection is dropped before a new one is made.
        m_pTransferSocket.reset();
    }

    if (data.resumeWanted && !data.imageMode) {
        // ASCII line ends change the byte count: offsets would not match.
        LogMessage(LogMessageType::Status, _("Resuming is not possible in ASCII mode, transferring the whole file."));
        data.resumeWanted = false;
    }

    auto file = std::make_unique<CLocalFile>();
    int64_t startOffset = 0;
    const std::optional<int> res = data.isDownload ? OpenDownloadTarget(data, *file, startOffset)
                                                   : OpenUploadSource(data, *file, startOffset);
    // A value means the operation ended, the resume test started, or opening failed. That value is
    // this call's result, and no data connection is set up.
    if (res) {
        return *res;
    }

    data.ioThread = std::make_unique<CIOThread>();
    // The I/O thread takes ownership of the local file. The second argument is true for an upload,
    // where the thread reads the file.
    if (!data.ioThread->Create(std::move(file), !data.isDownload, data.imageMode)) {
        data.ioThread.reset();
        LogMessage(LogMessageType::Error, _("Could not spawn IO thread"));
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    m_pTransferSocket = MakeTransferSocket(data.isDownload ? mode_download : mode_upload);
    m_pTransferSocket->SetIOThread(data.ioThread.get());

    wxString command;
    if (data.isDownload) {
        command = "RETR ";
    }
    else if (data.resumeWanted && CServerCapabilities::GetCapability(*m_pCurrentServer, cap_rest_stream) != yes) {
        command = "APPE ";
    }
    else {
        command = "STOR ";
    }
    // The data phase's result comes back through FileTransferSubcommandResult in this state, and
    // FileTransferDataEnded handles it.
    data.opState = filetransfer_waitdata;
    return Transfer(command + remoteName, &data);
}

// Opens the local target of a download. Nothing when the data transfer may
// start; else the operation's result (the resume test may run instead).
std::optional<int> CFtpControlSocket::OpenDownloadTarget(CFtpFileTransferOpData& data, CLocalFile& file, int64_t& startOffset)
{
    // Whether the file existed is read before opening, because opening can create it.
    // FileTransferEnding deletes only empty files that this transfer created.
    const bool existed = CLocalFileSystem::GetFileType(data.localName) != CLocalFileSystem::unknown;
    if (data.resumeWanted) {
        if (!file.Open(data.localName, CLocalFile::write, CLocalFile::existing)) {
            LogMessage(LogMessageType::Error, _("Failed to open \"%s\" for appending/writing"), data.localName);
            ResetOperation(KS_REPLY_ERROR);
            return KS_REPLY_ERROR;
        }
        data.localExisted = existed;
        // The end of the local file is where the resumed download continues, e.g. 4 MB already
        // present gives offset 4 MB.
        const int64_t end = file.Seek(0, CLocalFile::end);
        if (end == -1) {
            LogMessage(LogMessageType::Error, _("Could not seek to the end of the file"));
            ResetOperation(KS_REPLY_ERROR);
            return KS_REPLY_ERROR;
        }
        data.localSize = end;
        // The resume test is run only from state filetransfer_prepare. After a passed test the
        // state is filetransfer_start and the test is skipped.
        if (data.opState == filetransfer_prepare) {
            // The file is opened again when the transfer proper starts.
            const int res = FileTransferTestResumeCapability();
            // CANCELED together with ERROR is FileTransferTestResumeCapability's signal that the
            // sizes match and the operation already ended OK.
            if ((res & (KS_REPLY_CANCELED | KS_REPLY_ERROR)) == (KS_REPLY_CANCELED | KS_REPLY_ERROR)) {
                return KS_REPLY_OK;  // the sizes match: the operation ended
            }
            if (res != KS_REPLY_OK) {
                return res;  // the test runs, or it failed
            }
        }
        startOffset = data.localSize;
    }
    else {
        // A fresh download creates the local directory if needed and truncates any existing file.
        CreateLocalDir(data.localName);
        if (!file.Open(data.localName, CLocalFile::write, CLocalFile::empty)) {
            LogMessage(LogMessageType::Error, _("Failed to open \"%s\" for writing"), data.localName);
            ResetOperation(KS_REPLY_ERROR);
            return KS_REPLY_ERROR;
        }
        data.localExisted = existed;
        data.localSize = 0;
    }
    // A non-resumed download always restarts at offset 0.
    data.resumeOffset = data.resumeWanted ? startOffset : 0;

    m_engine.GetTransferStatusManager().Init(data.remoteSize, startOffset, false);

    // Only the missing bytes are reserved. Example: remote 10 MB with 4 MB present reserves 6 MB.
    // A failure is only logged, and an unknown remote size (-1) reserves nothing.
    const int64_t reserve = data.remoteSize - startOffset;
    if (m_engine.GetOptions().GetIntOption(OPTION_PREALLOCATE_SPACE) && reserve > 0) {
        LogMessage(LogMessageType::DebugInfo, "Preallocating %lld bytes for the file \"%s\"",
                   static_cast<long long>(reserve), data.localName);
        if (!file.Preallocate(reserve)) {
            LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Could not preallocate the file");
        }
    }
    return std::nullopt;
}

std::optional<int> CFtpControlSocket::OpenUploadSource(CFtpFileTransferOpData& data, CLocalFile& file, int64_t& startOffset)
{
    if (!file.Open(data.localName, CLocalFile::read)) {
        LogMessage(LogMessageType::Error, _("Failed to open \"%s\" for reading"), data.localName);
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    // Upload resume applies only when the remote file already has bytes.
    if (data.resumeWanted && data.remoteSize > 0) {
        if (data.localSize == -1) {
            data.localSize = file.Size();
        }
        // Equal sizes in binary mode mean nothing is left to send. Only the remote time may still
        // be set through MFMT; the result of sending it becomes the operation's result.
        if (data.localSize == data.remoteSize && data.imageMode) {
            LogMessage(LogMessageType::DebugInfo, "No need to resume, remote file size matches local file size.");
            const CTimestamp mtime = CLocalFileSystem::GetModificationTime(data.localName);
            if (m_engine.GetOptions().GetIntOption(OPTION_PRESERVE_TIMESTAMPS) &&
                CServerCapabilities::GetCapability(*m_pCurrentServer, cap_mfmt) == yes && mtime.IsValid()) {
                data.remoteTime = mtime;
                data.opState = filetransfer_mfmtcmd;
                return SendNextCommand();
            }
            return ResetOperation(KS_REPLY_OK);
        }
        // Example: 100 bytes locally and 60 remotely sends the remaining 40 bytes, starting at
        // byte 60.
        if (file.Seek(data.remoteSize, CLocalFile::begin) == -1) {
            LogMessage(LogMessageType::Error, _("Could not seek to offset %s within file"),
                       wxString::Format("%lld", static_cast<long long>(data.remoteSize)));
            ResetOperation(KS_REPLY_ERROR);
            return KS_REPLY_ERROR;
        }
        startOffset = data.remoteSize;
    }

    // Without REST STREAM the offset is 0. APPE then appends from the seek position, so no restart
    // offset is sent.
    data.resumeOffset =
        CServerCapabilities::GetCapability(*m_pCurrentServer, cap_rest_stream) == yes ? startOffset : 0;
    // Progress counts against the whole local size, starting at the offset.
    m_engine.GetTransferStatusManager().Init(file.Size(), startOffset, false);
    return std::nullopt;
}

int CFtpControlSocket::FileTransferParseResponse()
{
    LogMessage(LogMessageType::DebugVerbose, "FileTransferParseResponse()");
    CFtpFileTransferOpData* data = OperationData<CFtpFileTransferOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }

    const int code = GetReplyCode();
    switch (data->opState) {
    case filetransfer_idle:
        return KS_REPLY_ERROR;
    case filetransfer_sizetype:
        if (code == 2 || code == 3) {
            m_typeInForce = 1;
        }
        // The size is asked for once, also when the type was refused.
        data->opState = filetransfer_sizecmd;
        return SendOperationCommand("SIZE " + RemoteName(*data));
    case filetransfer_sizecmd:
        if (code == 2 || code == 3) {
            int64_t size = -1;
            if (ParseSizeReply(m_reply, size)) {
                // The first valid SIZE reply marks the capability as present, but only when it was
                // unknown. A known "no" is left alone.
                if (CServerCapabilities::GetCapability(*m_pCurrentServer, cap_size) == unknown) {
                    CServerCapabilities::SetCapability(*m_pCurrentServer, cap_size, yes);
                }
                data->remoteSize = size;
            }
            else {
                LogMessage(LogMessageType::DebugInfo, "Invalid SIZE reply");
            }
            // After SIZE comes MDTM in every case. A SIZE reply that cannot be parsed leaves
            // remoteSize unchanged.
            data->opState = filetransfer_mdtmcmd;
            return SendNextCommand();
        }
        // SizeRefusalMeansMissing judges the refusal from the reply, the full name and whether
        // SIZE is supported. A missing file skips MDTM and goes straight to the overwrite check.
        if (SizeRefusalMeansMissing(m_reply, data->remoteDir.FormatFilename(data->remoteName),
                                    CServerCapabilities::GetCapability(*m_pCurrentServer, cap_size) == yes)) {
            data->opState = filetransfer_prepare;
            return FileTransferContinue(*data);
        }
        data->opState = filetransfer_mdtmcmd;
        return SendNextCommand();
    case filetransfer_mdtmcmd: {
        data->opState = filetransfer_prepare;
        // A valid MDTM time is shifted by the server's configured offset in minutes, e.g. 60 adds
        // one hour. An invalid or refused reply leaves remoteTime as it was.
        CTimestamp time = ParseMdtmReply(m_reply);
        if (time.IsValid()) {
            time += wxTimeSpan::Minutes(m_pCurrentServer->GetTimezoneOffset());
            data->remoteTime = time;
        }
        return FileTransferContinue(*data);
    }
    case filetransfer_mfmtcmd:
        // A refused MFMT does not fail the transfer.
        return ResetOperation(KS_REPLY_OK);
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Unknown op state");
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
}

int CFtpControlSocket::FileTransferTestResumeCapability()
{
    LogMessage(LogMessageType::DebugVerbose, "FileTransferTestResumeCapability()");
    CFtpFileTransferOpData* data = OperationData<CFtpFileTransferOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }
    // Only downloads are tested; an upload resumes without a test.
    if (!data->isDownload) {
        return KS_REPLY_OK;
    }

    // ChooseResumeTest decides from what is recorded for the server and from the two sizes whether
    // to resume, end, refuse or test first.
    data->resumeTest = ChooseResumeTest(*m_pCurrentServer, data->localSize, data->remoteSize);
    const int gigabytes = data->resumeTest.gigabytes;
    switch (data->resumeTest.decision) {
    case ResumeTestDecision::resume:
        return KS_REPLY_OK;
    case ResumeTestDecision::sizesMatch:
        if (data->resumeTest.defectKnown) {
            LogMessage(LogMessageType::DebugInfo,
                       _("Server does not support resume of files > %d GB. End transfer since file sizes match."),
                       gigabytes);
        }
        else {
            LogMessage(LogMessageType::DebugInfo,
                       _("Server may not support resume of files > %d GB. End transfer since file sizes match."),
                       gigabytes);
        }
        ResetOperation(KS_REPLY_OK);
        // The operation has already ended OK. This pair of flags tells OpenDownloadTarget not to
        // go on with the transfer.
        return KS_REPLY_CANCELED | KS_REPLY_ERROR;
    case ResumeTestDecision::serverDefect:
        LogMessage(LogMessageType::Error, _("Server does not support resume of files > %d GB."), gigabytes);
        ResetOperation(KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    case ResumeTestDecision::runTest:
        break;
    }

    LogMessage(LogMessageType::Status, _("Testing resume capabilities of server"));
    data->opState = filetransfer_waittest;
    // The test download restarts one byte before the remote end. Example: remote size
    // 4,294,967,300 gives offset 4,294,967,299.
    data->resumeOffset = data->remoteSize - 1;
    m_pTransferSocket = MakeTransferSocket(mode_resume_test);
    return Transfer("RETR " + RemoteName(*data), data);
}

bool CFtpControlSocket::FileTransferExistsReply(CFileExistsNotification& answer)
{
    auto& data = static_cast<CFtpFileTransferOpData&>(*m_pCurOpData);
    // Anything other than renaming an upload is passed on to SetFileExistsAction.
    if (answer.action != CFileExistsNotification::action_rename || data.isDownload) {
        return SetFileExistsAction(&answer);
    }

    // An upload under another remote name: what is known of that name?
    if (answer.renameTo.empty()) {
        LogMessage(LogMessageType::Error, _("Invalid file name: %s"), answer.renameTo);
        ResetOperation(KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);
        return true;
    }
    // The old name's size and time are cleared so nothing from it carries over to the new name.
    data.remoteName = answer.renameTo;
    data.remoteSize = -1;
    data.remoteTime = CTimestamp();

    CDirentry entry;
    bool dirDidExist = false;
    bool matchedCase = false;
    const CServerPath& dir = data.useRemoteDir ? data.remoteDir : m_workingDir;
    // A cached, exact-case entry for the new name leads to a fresh overwrite check, which may ask
    // the user again.
    if (m_engine.GetDirectoryCache().LookupFile(entry, *m_pCurrentServer, dir, data.remoteName, dirDidExist,
                                                matchedCase) &&
        matchedCase) {
        data.remoteSize = entry.size;
        if (entry.HasDate()) {
            data.remoteTime = entry.time;
        }
        if (CheckOverwriteFile() == KS_REPLY_OK) {
            SendNextCommand();
        }
        return true;
    }
    // An unknown new name gets MDTM when timestamps are kept and the server supports it. Otherwise
    // the operation goes on in its current state.
    if (m_engine.GetOptions().GetIntOption(OPTION_PRESERVE_TIMESTAMPS) &&
        CServerCapabilities::GetCapability(*m_pCurrentServer, cap_mdtm) == yes) {
        data.opState = filetransfer_mdtmcmd;
    }
    SendNextCommand();
    return true;
}

int CFtpControlSocket::FileTransferEnding(int code)
{
    auto& data = static_cast<CFtpFileTransferOpData&>(*m_pCurOpData);
    // A reason is classified only once the transfer command was sent. A failed local write is made
    // critical, a 5xx refusal with a plain error is made critical, and anything else counts as the
    // data having started.
    if (data.commandSent) {
        if (data.endReason == endLocalWriteFailure) {
            code |= KS_REPLY_WRITEFAILED | KS_REPLY_CRITICALERROR | KS_REPLY_ERROR;
        }
        if (data.endReason == endCommandFailure && GetReplyCode() == 5) {
            // The server refused the transfer itself: trying again is useless.
            if (code == KS_REPLY_ERROR) {
                code |= KS_REPLY_CRITICALERROR;
            }
        }
        else {
            data.dataStarted = true;
        }
    }

    // Cleanup applies only to a failed download whose local file did not exist before. The I/O
    // thread is released first so the file is closed.
    if (code != KS_REPLY_OK && data.isDownload && !data.localExisted) {
        // Leave no empty file behind that this transfer created. The data
        // connection has let go of the I/O thread already.
        data.ioThread.reset();
        if (CLocalFileSystem::GetFileType(data.localName) == CLocalFileSystem::file &&
            CLocalFileSystem::GetSize(data.localName) == 0) {
            LogMessage(LogMessageType::DebugVerbose, "Deleting empty file");
            std::string name;
            // The name is converted to the local encoding before unlink. If conversion fails, the
            // file stays.
            if (EncodeFileName(data.localName, name)) {
                unlink(name.c_str());
            }
        }
    }
    return code;
}
