#pragma once

// The engine's connection to an SFTP server. It does no networking of its
// own: it starts our SFTP program zovozo, writes one command line per step
// to the program's standard input and turns the events the program writes
// to its standard output (read by CSftpInputThread) into log lines, reply
// codes, listings, cache updates, questions to the user and the connection's
// encryption details. Every line it writes ends in one LF and never holds a
// CR, LF or NUL inside; names travel quoted with doubled inner quotes.
//
// Everything runs on the engine's event-loop thread; the reader thread only
// queues events and converts their text through ConvertProgramText().

#include "engine/control_socket.h"
#include "engine/listing/directory_listing_parser.h"
#include "engine/net/rate_limiter_object.h"
#include "engine/notification.h"
#include "engine/sftp/sftp_event.h"

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CProcess;
class CSftpChangeDirOpData;
class CSftpConnectOpData;
class CSftpFileTransferOpData;
class CSftpInputThread;
class CSftpListOpData;

class CSftpControlSocket final : public CControlSocket, public CRateLimiterObject, public CListingParserOwner
{
public:
    explicit CSftpControlSocket(CKestrelonEnginePrivate& engine);
    ~CSftpControlSocket() override;

    // Registers the connection for SFTP as the control-socket factory's
    // built-in one. Every engine context does this when it is made; later
    // calls do nothing.
    static void Register();

    // The greeting the program must send first.
    static constexpr int kProtocolVersion = 2;

    // Connect and logon (sftp_connect.cpp).
    int Connect(const CServer& server) override;
    bool SetAsyncRequestReply(CAsyncRequestNotification* reply) override;

    // Directory change and listing (sftp_list.cpp).
    int List(const CServerPath& path, const wxString& subDir, int flags) override;

    // File transfers (sftp_file_transfer.cpp).
    int FileTransfer(const wxString& localFile, const CServerPath& remotePath, const wxString& remoteFile,
                     bool download, const t_transferSettings& transferSettings) override;

    // File operations (sftp_file_operations.cpp).
    int Delete(const CServerPath& path, const std::vector<wxString>& files) override;
    int RemoveDir(const CServerPath& path, const wxString& subDir) override;
    int Mkdir(const CServerPath& path) override;
    int Rename(const CRenameCommand& command) override;
    int Chmod(const CChmodCommand& command) override;

    // The monotonic milliseconds by which a long delete spaces its listing
    // notifications; tests hold it still or move it.
    static std::function<int64_t()>& DeleteClock();

    // Any cancelled operation ends the whole connection.
    int Cancel() override;
    // While a reader thread exists.
    bool Connected() override;

    // Stops the program, then waits for the reader thread.
    int DoClose(int code = KS_REPLY_DISCONNECTED) override;
    int ResetOperation(int code) override;
    int SendNextCommand() override;
    int ParseSubcommandResult(int prevResult) override;

    // The program's bytes as text, for the reader thread too: the character
    // sets are used by one thread at a time.
    wxString ConvertProgramText(const char* bytes, size_t length);

    // CListingParserOwner
    wxString ConvertListingLine(const char* bytes, size_t length) override;
    void LogListingStatus(const wxString& message) override;
    void LogListingError(const wxString& message) override;
    void LogRawListing(const wxString& line) override;

private:
    void operator()(const CEventBase& ev) override;

    // The rate limiter refilled a direction the program waits for.
    void OnRateAvailable(RateDirection direction) override;

    // Handles every queued event of the reader thread in order.
    void OnSftpEvent();
    // The program's output ended.
    void OnTerminate();
    void HandleEvent(t_sftpEvent& event);

    // Routes a reply or done event to the current operation.
    void ProcessReply(bool successful, const wxString& reply);
    // Answers a quota request of the program; nothing while the budget is 0
    // (the rate limiter calls back).
    void AnswerQuota(RateDirection direction);

    // Writes one command line; `show` is what the log shows instead (empty:
    // the line itself). A line with a line break ends the operation with
    // KS_REPLY_INTERNALERROR | KS_REPLY_ERROR; false when nothing was
    // written.
    bool SendCommand(const wxString& command, const wxString& show = wxString());
    // Writes text converted for the program; false when it cannot.
    bool AddToStream(const wxString& text, bool forceUtf8 = false);
    // SendCommand() for a step: KS_REPLY_WOULDBLOCK when written, else the
    // operation has ended and the answer is KS_REPLY_ERROR.
    int SendStep(const wxString& command, const wxString& show = wxString());
    std::string ConvertForProgram(const wxString& text, bool forceUtf8);

    // Logs an internal fault and ends the operation.
    int InternalError(const char* file, int line, const wxString& message);

    // Connect and logon (sftp_connect.cpp).
    int ConnectSend();
    int ConnectParseResponse(bool successful, const wxString& reply);
    wxString ProxyLine(wxString& show);
    void OnPasswordRequest(const wxString& prompt);
    bool AnswerHostKey(CHostKeyNotification& notification);
    bool AnswerInteractiveLogin(CInteractiveLoginNotification& notification);
    // Sends the password, starred in the log.
    bool SendPassword(const wxString& password);
    // Starts the program and its reader.
    int StartProgram();

    // Directory change and listing (sftp_list.cpp).
    int ChangeDir(CServerPath path = CServerPath(), const wxString& subDir = wxString(), bool linkDiscovery = false);
    int ChangeDirSend();
    int ChangeDirParseResponse(bool successful, const wxString& reply);
    int ListSubcommandResult(int prevResult);
    int ListSend();
    int ListParseEntry(const wxString& entry);
    int ListParseResponse(bool successful, const wxString& reply);

    // File transfers (sftp_file_transfer.cpp).
    int FileTransferSubcommandResult(int prevResult);
    int FileTransferSend();
    int FileTransferParseResponse(bool successful, const wxString& reply);
    // The state the cached entry of the remote file leads to.
    int TransferStateFromCache(CSftpFileTransferOpData& data, bool listed);
    // Writes "get" or "put" in its pieces.
    int FileTransferStart(CSftpFileTransferOpData& data, const wxString& remoteName);
    // The remote file as the program is to find it.
    wxString TransferRemoteName(const CSftpFileTransferOpData& data) const;
    // A progress event: bytes the program moved.
    void OnTransferProgress(int64_t bytes);

    // File operations (sftp_file_operations.cpp).
    int DeleteSend();
    int DeleteParseResponse(bool successful);
    int RemoveDirParseResponse(bool successful);
    int MkdirSend();
    int MkdirParseResonse(bool successful);
    int RenameSubcommandResult(int prevResult);
    int RenameSend();
    int RenameParseResponse(bool successful);
    int ChmodSubcommandResult(int prevResult);
    int ChmodSend();
    int ChmodParseResponse(bool successful);

    std::unique_ptr<CProcess> m_pProcess;
    std::unique_ptr<CSftpInputThread> m_pInputThread;

    wxString m_requestPreamble;
    wxString m_requestInstruction;
    CSftpEncryptionNotification m_sftpEncryptionDetails;

    // The events still taken from the queue are dropped (a failed logon).
    bool m_dropTakenEvents{false};
    // Registered with the engine's rate limiter.
    bool m_rateLimited{false};

    std::mutex m_charsetMutex;
};
