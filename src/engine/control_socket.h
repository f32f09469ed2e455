#pragma once

// The base of every protocol connection of an engine. The engine creates
// one per connect command through CControlSocketFactory and forwards each
// command to one of the virtual operations below; an operation answers
// KS_REPLY_WOULDBLOCK while it runs and reports its end through
// ResetOperation(), which ends the engine's command; any other answer is
// final. Everything here runs on the engine's event-loop thread.
//
// The virtual operations keep this order: protocols and the socket-backed
// connection add theirs after the last one.
//
// What the base gives every protocol besides: the end lines of operations
// and the directory-cache update after an upload, the inactivity time-out,
// text conversion between the server's character set and wxString, the
// process-wide directory-cache locks that keep two connections of one server
// from listing (or creating) the same directory at once, the file-exists
// question with the application of its answer, and the creation of missing
// local directories before a download.

#include "engine/commands.h"
#include "engine/event_handler.h"
#include "engine/logging.h"
#include "engine/op_data.h"
#include "engine/reply_codes.h"
#include "engine/server.h"
#include "engine/server_path.h"

#include <wx/string.h>
#include <wx/datetime.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAsyncRequestNotification;
class CFileExistsNotification;
class CKestrelonEnginePrivate;
class wxMBConv;

// Why a connection locks a directory in the directory cache.
enum class CacheLockReason
{
    list = 0,   // listing it
    mkdir = 1  // creating it and its parents
};

// Posted to a connection that waits for a directory-cache lock when the
// holder let go of it.
struct obtain_lock_event_type {};
using CObtainLockEvent = CEvent<obtain_lock_event_type>;

class CControlSocket : public CLogging, public CEventHandler
{
public:
    // Joins the engine's event loop.
    explicit CControlSocket(CKestrelonEnginePrivate& engine);
    // Leaves the loop first, then closes with KS_REPLY_DISCONNECTED.
    ~CControlSocket() override;

    virtual int Connect(const CServer& server) = 0;
    // Logs "Disconnected from server", closes, answers KS_REPLY_OK.
    virtual int Disconnect();
    // Ends the running operation as cancelled (a connect by closing).
    virtual int Cancel();

    // The commands; the base answers KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR.
    virtual int List(const CServerPath& path, const wxString& subDir, int flags);
    virtual int FileTransfer(const wxString& localFile, const CServerPath& remotePath, const wxString& remoteFile,
                             bool download, const t_transferSettings& transferSettings);
    virtual int RawCommand(const wxString& command);
    virtual int Delete(const CServerPath& path, const std::vector<wxString>& files);
    virtual int RemoveDir(const CServerPath& path, const wxString& subDir);
    virtual int Mkdir(const CServerPath& path);
    virtual int Rename(const CRenameCommand& command);
    virtual int Chmod(const CChmodCommand& command);

    // While the transport is connected.
    virtual bool Connected() = 0;
    // A data transfer ended (posted by the data connection through the
    // engine); the base does nothing.
    virtual void TransferEnd();
    // The user's answer to the open question; the caller keeps `reply`.
    virtual bool SetAsyncRequestReply(CAsyncRequestNotification* reply) = 0;

    // Closes once in the socket's life: ends the running operation with
    // `code` | KS_REPLY_DISCONNECTED | KS_REPLY_ERROR and forgets the server.
    // Protocols tear their transport down first and then call this.
    virtual int DoClose(int code = KS_REPLY_DISCONNECTED);
    // Ends the current record. A sub-operation that ends with KS_REPLY_OK,
    // KS_REPLY_ERROR or KS_REPLY_CRITICALERROR | KS_REPLY_ERROR hands the
    // code to its parent's ParseSubcommandResult(); any other code unwinds
    // the whole chain, so that only the top record writes its end line and
    // the engine hears the code once.
    virtual int ResetOperation(int code);
    // The protocol's continuation points; the base ends the operation as an
    // internal error.
    virtual int SendNextCommand();
    virtual int ParseSubcommandResult(int prevResult);

    // The server of this connection; null before connecting and after close.
    const CServer* GetCurrentServer() const { return m_pCurrentServer.get(); }

    // The current record's operation, else the engine's current command.
    int GetCurrentCommandId() const;

    // Stamps the last activity with the monotonic clock.
    void SetAlive();
    // Data moved in a direction (0 send, 1 receive): stamps the activity and
    // announces it when the owner is not polling already.
    void SetActive(int direction);

    // Numbers the question and queues it for the owner; the current record
    // waits for the answer.
    void SendAsyncRequest(std::unique_ptr<CAsyncRequestNotification> notification);

    // `path` was removed or moved: a working directory at or below it is
    // forgotten, at the end of the running operation if one runs.
    void InvalidateCurrentWorkingDir(const CServerPath& path);

    // The inactivity time-out ("Timeout" seconds, 0: none): while waiting,
    // a connection silent for longer is closed with KS_REPLY_TIMEOUT. It does
    // not count while a question to the user is open or while the
    // connection waits for a directory-cache lock.
    void SetWait(bool waiting);

    // Bytes from the server as text: UTF-8 while the server speaks it, then
    // the custom character set, then ISO-8859-1. Invalid UTF-8 from a server
    // not forced to UTF-8 turns UTF-8 off for the rest of the connection.
    // Empty for empty input. Serves received lines and listing lines alike.
    wxString ConvToLocal(const char* bytes, size_t length);
    // Text for the server, by the same order (`forceUtf8`: UTF-8 whatever
    // the server speaks); empty when no character set can hold it.
    std::string ConvToServer(const wxString& text, bool forceUtf8 = false);

    // Takes the working directory from the reply to PWD: the text between
    // the first and the last double quote with doubled quotes made single
    // (single quotes from broken servers, else the second word; `unquoted`:
    // the whole reply). False when no path came and `defaultPath` is empty;
    // otherwise the working directory is `defaultPath`.
    bool ParsePwdReply(const wxString& reply, bool unquoted = false, const CServerPath& defaultPath = CServerPath());

    // The directory-cache locks of all connections of the process. False
    // when another connection of the same server holds or waits for the
    // same directory for the same reason: this one then waits for an
    // obtain-lock event, which runs SendNextCommand() once it holds the lock.
    // A nested operation of a connection that holds a lock shares it.
    bool TryLockCache(CacheLockReason reason, const CServerPath& directory);
    // True when this connection holds or waits for any lock, or another one
    // of the same server locks `directory` for `reason`.
    bool IsLocked(CacheLockReason reason, const CServerPath& directory);
    // Releases the current record's lock and wakes the next waiter.
    void UnlockCache();

    // Before a transfer opens its target (the current record is a
    // CFileTransferOpData): KS_REPLY_OK when it may go on at once,
    // KS_REPLY_WOULDBLOCK when the file-exists question went out,
    // KS_REPLY_ERROR when there is no transfer (the operation ended).
    int CheckOverwriteFile();
    // Carries out the user's answer to the file-exists question: skip,
    // overwrite (perhaps by size or time), resume or rename. False when it
    // could not be applied.
    bool SetFileExistsAction(CFileExistsNotification* notification);

    // The end-of-transfer line, with the amount and time when data moved.
    void LogTransferEnd(int code, const CFileTransferOpData& record);

    // The server's time-zone offset as learned for its listings.
    wxTimeSpan GetTimezoneOffset() const;

    // Creates the missing directories above a download's target and tells
    // the owner about the deepest one created.
    void CreateLocalDir(const wxString& localFile);

protected:
    // Timer events go to OnTimer(), obtain-lock events to OnObtainLock().
    // Protocols that handle events of their own pass the others on here.
    void operator()(const CEventBase& ev) override;

    // For a server whose encoding is custom: the converter of its character
    // set (logged), used after UTF-8 and before ISO-8859-1.
    void InitCustomEncoding(const CServer& server);

    // The inactivity timer fired.
    void OnTimer(uint64_t id);
    // The lock this connection waits for may be free now.
    void OnObtainLock();

    CKestrelonEnginePrivate& m_engine;

    // The running operation, null when idle; owned with its chain.
    COpData* m_pCurOpData{nullptr};
    std::unique_ptr<CServer> m_pCurrentServer;
    // The server's working directory as last known; empty when unknown.
    CServerPath m_workingDir;

    // Set for a server whose encoding is custom (by the socket-backed
    // connect); null otherwise.
    std::unique_ptr<wxMBConv> m_customConv;
    // The server's text is UTF-8. Also read by the SFTP reader thread.
    std::atomic<bool> m_utf8{false};

    uint64_t m_idleTimer{0};
    int64_t m_lastActive{0};

    // Forget m_workingDir when the running operation ends.
    bool m_dropWorkingDir{false};
    // DoClose() has run.
    bool m_closeDone{false};

private:
    // The end line of the top record, by its operation.
    void LogOperationEnd(int code);
    // An upload that moved data changed the remote directory.
    void UpdateCacheAfterUpload(int code, const CFileTransferOpData& record);
    // Skips the transfer as the user's answer asks.
    bool SkipTransfer(const CFileTransferOpData& record);
    // Applies a rename answer to the current transfer.
    bool RenameTransferTarget(CFileTransferOpData& record, const wxString& newName);
    // Invalid UTF-8 arrived.
    void DisableUtf8();
    // Whether this connection waits for a directory-cache lock.
    bool IsWaitingForLock();
    // Takes the lock this connection waits for when nobody before it holds
    // or waits for the same one.
    bool ObtainLockFromEvent();
    // Drops any lock entry left behind by this connection.
    void ForgetLocks();
};
