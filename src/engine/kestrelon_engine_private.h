#pragma once

// The working part of an engine: an event handler on the context's loop
// that runs one command at a time on the engine's control connection. It
// creates the connection for the server's protocol, retries failed connects
// (and delays connects to a host that just failed, for every engine of the
// process), answers listings from the caches when it can, tells the other
// engines of the same server about changed directories, routes the user's
// answers to questions, and keeps the notification list with its wake-up
// rule and the held-back protocol dialogue.
//
// Locks: one process-wide, re-entrant engine mutex serialises every public
// operation of every engine (except taking notifications, polling activity
// and reading the transfer status) and the whole event dispatch of every
// engine. Each engine's notification mutex nests inside it, never the other
// way round.

#include "engine/commands.h"
#include "engine/event_handler.h"
#include "engine/net/tls_trust_anchors.h"
#include "engine/notification.h"
#include "engine/option_change_event_handler.h"
#include "engine/server_path.h"
#include "engine/sync.h"
#include "engine/timestamp.h"
#include "engine/transfer_status_manager.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class CControlSocket;
class CDirectoryCache;
class CDirectoryListing;
class CKestrelonEngine;
class CKestrelonEngineContext;
class CLogging;
class COptionsBase;
class CPathCache;
class CRateLimiter;
class CServer;
class wxEvtHandler;

enum EngineNotificationType
{
    engineCancel = 0,
    engineTransferEnd = 1
};

struct kestrelon_engine_event_type {};
using CKestrelonEngineEvent = CEvent<kestrelon_engine_event_type, EngineNotificationType>;

struct command_event_type {};
using CCommandEvent = CEvent<command_event_type>;

struct async_request_reply_event_type {};
using CAsyncRequestReplyEvent = CEvent<async_request_reply_event_type, std::unique_ptr<CAsyncRequestNotification>>;

class CKestrelonEnginePrivate final : public CEventHandler, public COptionChangeEventHandler
{
public:
    // On the thread that owns the engine (the GUI thread).
    CKestrelonEnginePrivate(CKestrelonEngineContext& context, CKestrelonEngine& owner);
    ~CKestrelonEnginePrivate() override;

    // The core behind a front, for engine parts that hold only the front.
    static CKestrelonEnginePrivate& Get(CKestrelonEngine& engine);

    // The front's operations, see CKestrelonEngine.
    int Init(wxEvtHandler* target);
    int Execute(const CCommand& command);
    std::unique_ptr<CNotification> GetNextNotification();
    bool SetAsyncRequestReply(std::unique_ptr<CAsyncRequestNotification>& reply);
    bool IsPendingAsyncRequestReply(const CAsyncRequestNotification* request);
    int CacheLookup(const CServerPath& path, CDirectoryListing& listing);
    bool Cancel();
    bool IsBusy();
    bool IsConnected();
    void SetTrustAnchors(const CTlsTrustAnchors& anchors);

    // For the control connections, on the loop thread.

    // Queues a notification for the owner and wakes the owner when it may.
    void AddNotification(std::unique_ptr<CNotification> notification);
    // The logger's only way in: while the protocol dialogue is held back,
    // command, response and debug lines wait; an error line shows them.
    void AddLogNotification(std::unique_ptr<CLogmsgNotification> notification);

    // Ends the current command with `code` and reports it, unless a failed
    // connect is retried. Answers the code (or KS_REPLY_WOULDBLOCK for a
    // scheduled retry).
    int ResetOperation(int code);

    // The listing of `path` is new (`onList`) or was changed by an operation
    // (`modified`: the other engines of the same server hear of it too).
    void SendDirectoryListingNotification(const CServerPath& path, bool onList, bool modified, bool failed);
    // A directory was removed or moved: every other engine's connection to
    // the same server forgets a working directory at or below it.
    void InvalidateCurrentWorkingDirs(const CServerPath& path);

    // The command the connection works on: none while a submitted command
    // waits for its start.
    Command GetCurrentCommandId();
    // The next asynchronous request's number.
    int NextRequestNumber();

    CTransferStatusManager& GetTransferStatusManager() { return m_transferStatus; }
    COptionsBase& GetOptions() { return m_options; }
    CRateLimiter& GetRateLimiter() { return m_rateLimiter; }
    CDirectoryCache& GetDirectoryCache() { return m_directoryCache; }
    CPathCache& GetPathCache() { return m_pathCache; }
    CLogging& GetLogger() { return *m_logger; }
    int GetEngineNumber() const { return m_engineNumber; }
    // What the owner set last; any thread.
    CTlsTrustAnchors GetTrustAnchors() const;

    void OnOptionsChanged(const changed_options_t& options) override;

    // Process-wide, re-entrant.
    static CMutex& GlobalMutex();

private:
    void operator()(const CEventBase& ev) override;
    void OnEngineEvent(EngineNotificationType type);
    void OnCommandEvent();
    void OnAsyncReplyEvent(std::unique_ptr<CAsyncRequestNotification>& reply);
    void OnTimer(uint64_t id);

    int Connect(const CConnectCommand& command);
    int StartConnect();
    int Disconnect();
    int List(const CListCommand& command);
    int FileTransfer(const CFileTransferCommand& command);
    int Delete(const CDeleteCommand& command);
    int RemoveDir(const CRemoveDirCommand& command);
    int Mkdir(const CMkdirCommand& command);
    int RawCommand(const CRawCommand& command);
    void DoCancel();
    // Deletes the connection while the command goes on without it: whatever
    // the closing connection reports does not end the command.
    void DropConnection();
    // Whether the answer to `request` is still wanted; under the global mutex.
    bool IsAwaitedReply(const CAsyncRequestNotification* request, bool needConnection);

    void RecordFailedAttempt(const CServer& server, bool critical);
    // Milliseconds until a connect to `server` may start.
    int64_t RemainingConnectDelay(const CServer& server);

    bool ShouldHoldLogs();
    void FlushHeldLogs(bool reevaluate);
    void DropHeldLogs(bool reevaluate);
    // With the notification mutex held by `lock`: posts a wxKsEvent when one
    // may go out, after releasing the mutex.
    void WakeOwner(CScopedLock& lock);

    CTransferStatusManager m_transferStatus;

    CMutex m_notificationMutex;

    mutable std::mutex m_trustMutex;
    CTlsTrustAnchors m_trustAnchors;
    wxEvtHandler* m_eventTarget{nullptr};

    int m_engineNumber{0};

    CServerPath m_lastListedPath;
    CUniqueTimestamp m_lastListedTime;

    std::unique_ptr<CControlSocket> m_pControlSocket;
    std::unique_ptr<CCommand> m_pCurrentCommand;
    // Its command event ran: from then on the connection works on it, and
    // only then can the connection end it.
    bool m_commandStarted{false};

    std::deque<std::unique_ptr<CNotification>> m_notifications;
    bool m_wakeupAllowed{true};
    int m_requestCounter{0};

    COptionsBase& m_options;
    std::unique_ptr<CLogging> m_logger;

    int m_retryCount{0};
    uint64_t m_retryTimer{0};
    bool m_droppingConnection{false};

    CRateLimiter& m_rateLimiter;
    CDirectoryCache& m_directoryCache;
    CPathCache& m_pathCache;

    CKestrelonEngine& m_owner;

    bool m_holdLogs{true};
    std::deque<std::unique_ptr<CLogmsgNotification>> m_heldLogs;
};
