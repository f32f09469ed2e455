#pragma once

// The engine's connection to one FTP server: plain FTP, FTP over explicit
// TLS, FTP over implicit TLS and insecure FTP. It cuts the received bytes
// into lines and replies, counts the replies the server owes and hands each
// complete reply to the running operation, sends command lines (never one
// that holds a line break or NUL, with passwords and accounts shown as stars
// in the log), learns the server's features, keeps an idle connection alive
// and measures round trips. The logon is its first operation.
//
// Everything runs on the engine's event-loop thread, except the latency
// measurement's stop, which the socket's wait thread calls too.

#include "engine/ftp/ftp_change_dir.h"
#include "engine/ftp/ftp_file_transfer_op_data.h"
#include "engine/ftp/ftp_latency_measurement.h"
#include "engine/ftp/ftp_list_op_data.h"
#include "engine/ftp/ftp_logon.h"
#include "engine/ftp/ftp_operation_records.h"
#include "engine/ftp/ftp_raw_transfer.h"
#include "engine/ftp/ftp_receive_buffer.h"
#include "engine/ftp/ftp_reply_assembler.h"
#include "engine/listing/directory_listing_parser.h"
#include "engine/net/real_control_socket.h"
#include "engine/net/tls_socket_owner.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <optional>

class CExternalIPResolver;
class CLocalFile;
class CTlsSocket;
class CTransferSocket;

class CFtpControlSocket final : public CRealControlSocket, public CTlsSocketOwner, public CListingParserOwner
{
public:
    explicit CFtpControlSocket(CKestrelonEnginePrivate& engine);
    ~CFtpControlSocket() override;

    // Registers the connection for FTP, FTPS, FTPES and insecure FTP as the
    // control-socket factory's built-in one. Every engine context does this
    // when it is made; later calls do nothing.
    static void Register();

    int Connect(const CServer& server) override;
    // Listings (ftp_control_socket_list.cpp).
    int List(const CServerPath& path, const wxString& subDir, int flags) override;
    // File transfers (ftp_file_transfer.cpp).
    int FileTransfer(const wxString& localFile, const CServerPath& remotePath, const wxString& remoteFile,
                     bool download, const t_transferSettings& transferSettings) override;
    // File operations (ftp_file_operations.cpp).
    int RawCommand(const wxString& command) override;
    int Delete(const CServerPath& path, const std::vector<wxString>& files) override;
    int RemoveDir(const CServerPath& path, const wxString& subDir) override;
    int Mkdir(const CServerPath& path) override;
    int Rename(const CRenameCommand& command) override;
    int Chmod(const CChmodCommand& command) override;
    // The data connection ended (ftp_control_socket_transfer.cpp).
    void TransferEnd() override;
    bool SetAsyncRequestReply(CAsyncRequestNotification* reply) override;
    int ResetOperation(int code) override;
    int SendNextCommand() override;
    int ParseSubcommandResult(int prevResult) override;

    using CControlSocket::SendAsyncRequest;

    // CTlsSocketOwner
    CLogger& GetLogger() override;
    CRateLimiter& GetRateLimiter() override;
    CTlsTrustAnchors GetTrustAnchors() const override;
    const CServer* GetCurrentServer() const override { return m_pCurrentServer.get(); }
    void SendAsyncRequest(CAsyncRequestNotification* request) override;

    // CListingParserOwner
    wxString ConvertListingLine(const char* bytes, size_t length) override;
    void LogListingStatus(const wxString& message) override;
    void LogListingError(const wxString& message) override;
    void LogRawListing(const wxString& line) override;

protected:
    void OnConnect() override;
    void OnReceive() override;
    void ResetSocket() override;

private:
    void operator()(const CEventBase& ev) override;

    // One received line, and the complete reply in m_reply.
    void ParseLine(const wxString& line);
    void ParseResponse();
    // The first digit of m_reply; 0 when there is none.
    int GetReplyCode() const;

    // Sends one command line. False when it was not sent: it holds a line
    // break or NUL, it cannot be converted to the server's charset, or the
    // connection failed (then it is closed already).
    bool SendCommand(const wxString& command, bool maskArguments = false, bool measureRoundTrip = true);

    void StartKeepAliveTimer();
    void SendKeepAlive(uint64_t timerId);

    // The TLS layer over the connection's socket becomes the backend and
    // starts its handshake.
    // KS_REPLY_WOULDBLOCK while the handshake runs, KS_REPLY_ERROR when the
    // connection had to be closed (`initFailureCode` when the layer could
    // not even be set up).
    int StartTls(int initFailureCode);

    // The logon.
    int LogonSend();
    int LogonParseResponse();
    int LogonParseLoginReply(int code);
    // To the next state whose command is due; ends the logon after the last.
    int LogonAdvance();
    bool BuildLoginSequence(CFtpLogonOpData& data, const CServer& server);
    // Sends a logon command; a command that could not be sent ends the
    // logon.
    int LogonSendCommand(const wxString& command, bool maskArguments = false, bool measureRoundTrip = true);
    // Ends the logon with a closed connection; answers KS_REPLY_ERROR.
    int LogonFail(int code);

    CFtpLogonOpData* LogonData();

    // The running operation's record as `Data`; without one the operation
    // ends with an internal error and the answer is null.
    template <typename Data>
    Data* OperationData()
    {
        if (!m_pCurOpData) {
            LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Empty m_pCurOpData");
            ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
            return nullptr;
        }
        return static_cast<Data*>(m_pCurOpData);
    }

    // The directory change (ftp_control_socket_change_dir.cpp): KS_REPLY_OK
    // when the connection is there already.
    int ChangeDir(CServerPath path = CServerPath(), const wxString& subDir = wxString(), bool linkDiscovery = false);
    int ChangeDirSend();
    int ChangeDirParseResponse();
    int ChangeDirPathReply(CFtpChangeDirOpData& data, bool positive);
    int ChangeDirSubdirPwdReply(CFtpChangeDirOpData& data, bool positive);

    // The listing (ftp_control_socket_list.cpp).
    int ListSubcommandResult(int prevResult);
    int ListSend();
    int ListParseResponse();
    int ListAfterChangeDir(CFtpListOpData& data, int prevResult);
    int ListAfterTransfer(CFtpListOpData& data, int prevResult);
    int ListProbeHidden(CFtpListOpData& data, const CDirectoryListing& plain);
    int ListFinish(CFtpListOpData& data, const CDirectoryListing& listing);
    int ListCheckTimezoneDetection(CFtpListOpData& data, const CDirectoryListing& listing);
    void ApplyListingTimeOffset(CFtpListOpData& data, const CTimestamp& utc);
    // Every name of `plain` is in `withHidden`.
    static bool ListingIncludes(const CDirectoryListing& withHidden, const CDirectoryListing& plain);

    // The raw transfer (ftp_control_socket_transfer.cpp). The caller made
    // m_pTransferSocket for the transfer's mode.
    int Transfer(const wxString& command, CFtpTransferOpData* oldData);
    int TransferSend();
    int TransferParseResponse();
    std::unique_ptr<CTransferSocket> MakeTransferSocket(TransferMode mode);
    wxString PassiveCommand(CRawTransferOpData& data);
    bool PassiveIsEpsv();
    int SendActiveCommand(CRawTransferOpData& data);
    bool ReadPassiveAddress(CRawTransferOpData& data);
    int RawTransferContinue(RawTransferStep step);
    // The address to offer in active mode: KS_REPLY_OK, KS_REPLY_WOULDBLOCK
    // while the resolver runs, or KS_REPLY_ERROR.
    int GetExternalIPAddress(wxString& address);
    void OnExternalIPAddress();
    void RawTransferEnding(int code);

    // The file transfer (ftp_file_transfer.cpp).
    enum class CachedRemoteFile
    {
        unknown,           // the directory's listing is not cached
        missing,           // the cached listing has no such file
        unsure,            // the entry may have changed
        otherCase,         // only a name in another letter case
        foundWithoutTime,  // a download's entry without a precise time
        found
    };
    CachedRemoteFile LookupRemoteFile(CFtpFileTransferOpData& data);
    int FileTransferSubcommandResult(int prevResult);
    int FileTransferSend();
    int FileTransferParseResponse();
    int FileTransferTestResumeCapability();
    int FileTransferFromCache(CFtpFileTransferOpData& data, bool mayList);
    int FileTransferAfterLookup(CFtpFileTransferOpData& data);
    int FileTransferContinue(CFtpFileTransferOpData& data);
    int FileTransferDataEnded(CFtpFileTransferOpData& data, int prevResult);
    int FileTransferResumeTestEnded(CFtpFileTransferOpData& data, int prevResult);
    int FileTransferStartData(CFtpFileTransferOpData& data, const wxString& remoteName);
    std::optional<int> OpenDownloadTarget(CFtpFileTransferOpData& data, CLocalFile& file, int64_t& startOffset);
    std::optional<int> OpenUploadSource(CFtpFileTransferOpData& data, CLocalFile& file, int64_t& startOffset);
    // The answer to the file-exists question.
    bool FileTransferExistsReply(CFileExistsNotification& answer);
    // What the end of a transfer does to its code and its local file.
    int FileTransferEnding(int code);

    // Sends a command of a file operation: KS_REPLY_WOULDBLOCK, or
    // KS_REPLY_ERROR after the operation ended because it was not sent.
    int SendOperationCommand(const wxString& command, bool measureRoundTrip = true);
    // Raw commands and the make-directory walk (ftp_file_operations.cpp).
    int RawCommandSend();
    int RawCommandParseResponse();
    int MkdirSend();
    int MkdirParseResonse();
    // A positive reply to "MKD" of the next segment, or one that says it
    // exists.
    int MkdirMadeSubdir(CMkdirOpData& data, bool positive);
    int DeleteSend();
    int DeleteParseResponse();
    int DeleteSubcommandResult(int prevResult);
    // The listing notice still due when a delete ends.
    void DeleteEnding(int code);
    int RemoveDirSend();
    int RemoveDirParseResponse();
    int RemoveDirSubcommandResult(int prevResult);
    // The operation's directory change, then its next command.
    int ChangeDirThenSend(const CServerPath& dir);
    // After the directory change of a rename or chmod: a directory that
    // could not be entered means full names from here on.
    template <typename Data>
    int NamesAfterChangeDir(int prevResult);
    int RenameSend();
    int RenameParseResponse();
    int RenameSubcommandResult(int prevResult);
    int ChmodSend();
    int ChmodParseResponse();
    int ChmodSubcommandResult(int prevResult);

    // The reply line being handled.
    wxString m_reply;
    CFtpReplyAssembler m_replyAssembler;
    CFtpReceiveBuffer m_receiveBuffer;

    // Final replies still to come for commands that belong to no operation
    // any more (a cancelled one, keep-alive commands): read and dropped.
    int m_repliesToSkip{0};
    // Final replies the server owes; the welcome message first.
    int m_pendingReplies{1};

    // The TLS layer of the control connection once TLS started; also the
    // backend then.
    CTlsSocket* m_pTlsSocket{nullptr};
    // The server accepted "PROT P": data connections use TLS.
    bool m_protectDataChannel{false};
    // The transfer type the server last confirmed: -1 unknown, 0 ASCII,
    // 1 image.
    int m_typeInForce{-1};
    // A "REST " with an offset is in force on the connection.
    bool m_restInForce{false};
    // The data connection of the running transfer.
    std::unique_ptr<CTransferSocket> m_pTransferSocket;
    // A running lookup of the address to offer in active mode.
    std::unique_ptr<CExternalIPResolver> m_addressResolver;

    // When the last operation ended (monotonic milliseconds; -1 never).
    int64_t m_lastCommandCompletion{-1};
    uint64_t m_keepAliveTimer{0};

    CLatencyMeasurement m_latency;
};
