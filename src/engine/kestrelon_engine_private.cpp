/*
 * Implements the engine. A command arrives on the caller's thread and is checked and stored under
 * a process-wide mutex. It then runs on the shared event loop, where the connection (control
 * socket) does the protocol work and reports the end back through ResetOperation. Results,
 * listings and log lines reach the interface as notifications in a queue guarded by its own mutex,
 * and the first one added after the queue was found empty posts a single wake-up event. All
 * engines of the process sit in one global list, so a changed listing or working directory on one
 * server can be passed to the others. A shared record of failed connects delays reconnects to the
 * same server.
 */
#include "engine/kestrelon_engine_private.h"

#include "engine/control_socket.h"
#include "engine/control_socket_factory.h"
#include "engine/event_loop.h"
#include "engine/kestrelon_engine.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/ks_event.h"
#include "engine/listing/directory_cache.h"
#include "engine/listing/directory_listing.h"
#include "engine/listing/path_cache.h"
#include "engine/logging.h"
#include "engine/net/socket.h"
#include "engine/option_index.h"
#include "engine/options_base.h"
#include "engine/reply_codes.h"

#include <wx/translation.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <list>

namespace {

// A connect that failed: further connects to the server (or, unless the
// failure was critical, to its host and port) wait for "Reconnect delay".
struct t_failedAttempt
{
    CServer server;
    int64_t time;  // milliseconds on the wall clock
    // Set when the connect failed with a critical error. Such a record later delays only connects
    // to an equal server, not to other servers sharing its host and port.
    bool critical;
};

// What all engines of the process share, under the global mutex.
struct EngineGlobals
{
    // Each engine adds itself in its constructor and removes itself in its destructor. The loops
    // that pass listing and working-directory changes to other engines walk this list.
    std::list<CKestrelonEnginePrivate*> engines;
    // Only ever counts up, so a number is not handed out again after its engine is destroyed.
    int engineNumbers{0};
    // Pruned lazily: entries older than the reconnect delay are erased whenever a failure is
    // recorded or a remaining delay is asked for.
    std::list<t_failedAttempt> failedAttempts;
};

EngineGlobals& Globals()
{
    // A function-local static, built on first use, so its construction does not depend on the
    // order in which other globals are initialised.
    static EngineGlobals globals;
    return globals;
}

int64_t WallClockMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Compares host and port only; every other part of the two servers is ignored.
bool SameHostAndPort(const CServer& a, const CServer& b)
{
    return a.GetHost() == b.GetHost() && a.GetPort() == b.GetPort();
}

// The failure bits that a connect may be retried after.
constexpr int kRetryableConnectMask = KS_REPLY_ERROR | KS_REPLY_CRITICALERROR | KS_REPLY_DISCONNECTED |
                                      KS_REPLY_PASSWORDFAILED | KS_REPLY_TIMEOUT;

}  // namespace

// Guards the engine list, the failed-attempt list, and each engine's current command and
// connection pointer. Methods called while it is held take it again (operator() leads to
// StartConnect and ResetOperation), so this code relies on CMutex allowing re-entry from the same
// thread.
CMutex& CKestrelonEnginePrivate::GlobalMutex()
{
    static CMutex mutex;
    return mutex;
}

// Reaches the private object through the public handle, which works because CKestrelonEngine names
// this class a friend.
CKestrelonEnginePrivate& CKestrelonEnginePrivate::Get(CKestrelonEngine& engine)
{
    return *engine.m_impl;
}

CKestrelonEnginePrivate::CKestrelonEnginePrivate(CKestrelonEngineContext& context, CKestrelonEngine& owner)
    : CEventHandler(context.GetEventLoop())
    , m_transferStatus(*this)
    , m_options(context.GetOptions())
    , m_rateLimiter(context.GetRateLimiter())
    , m_directoryCache(context.GetDirectoryCache())
    , m_pathCache(context.GetPathCache())
    , m_owner(owner)
{
    {
        // The engine joins the global list at once, so other engines' broadcasts can reach it; its
        // connection is still null, and those loops skip such engines.
        CScopedLock lock(GlobalMutex());
        Globals().engines.push_back(this);
        m_engineNumber = ++Globals().engineNumbers;
    }
    m_logger = std::make_unique<CLogging>(*this);
    {
        CScopedLock lock(m_notificationMutex);
        // Whether lower-level log lines are kept back until the outcome of the command is known.
        // The value comes from the three logging options registered below, which OnOptionsChanged
        // reads again.
        m_holdLogs = ShouldHoldLogs();
    }
    RegisterOption(OPTION_LOGGING_SHOW_DETAILED_LOGS);
    RegisterOption(OPTION_LOGGING_DEBUGLEVEL);
    RegisterOption(OPTION_LOGGING_RAWLISTING);
}

CKestrelonEnginePrivate::~CKestrelonEnginePrivate()
{
    // Taken off the event loop first, so that no further command, cancel, reply or timer event is
    // dispatched to this object during teardown.
    RemoveHandler();
    {
        CScopedLock lock(m_notificationMutex);
        // Keeps WakeOwner from posting a wxKsEvent that would name a handle now being destroyed.
        m_wakeupAllowed = false;
    }

    // Leave the list first so that no other engine reaches this one's
    // connection any more. The connection is deleted without the global
    // mutex held: it waits for its own handler to leave the loop, and that
    // handler may be about to take the mutex.
    std::unique_ptr<CControlSocket> socket;
    {
        CScopedLock lock(GlobalMutex());
        Globals().engines.remove(this);
        socket = std::move(m_pControlSocket);
    }
    socket.reset();
    {
        CScopedLock lock(GlobalMutex());
        // Cleared under the global mutex because Execute, IsBusy and Cancel read the command under
        // that lock on other threads.
        m_pCurrentCommand.reset();
    }
    {
        CScopedLock lock(m_notificationMutex);
        // Queued notifications and held log lines are discarded unread.
        m_notifications.clear();
        m_heldLogs.clear();
    }
    m_logger.reset();

    bool last;
    {
        CScopedLock lock(GlobalMutex());
        last = Globals().engines.empty();
    }
    // CSocket::Cleanup(true) runs only when the global list was empty after this engine left it.
    if (last) {
        CSocket::Cleanup(true);
    }
}

int CKestrelonEnginePrivate::Init(wxEvtHandler* target)
{
    // The global mutex is taken first and the notification mutex second, the order used
    // throughout. WakeOwner reads the target under the notification mutex.
    CScopedLock lock(GlobalMutex());
    CScopedLock notificationLock(m_notificationMutex);
    m_eventTarget = target;
    return 0;
}

int CKestrelonEnginePrivate::Execute(const CCommand& command)
{
    CScopedLock lock(GlobalMutex());
    // These checks run on the caller's thread, so a rejected command gets its code at once and no
    // event is queued for it.
    if (!command.valid()) {
        return KS_REPLY_SYNTAXERROR | KS_REPLY_ERROR;
    }
    // Only one command at a time. It stays set until ResetOperation or DoCancel clears it, which
    // includes the whole time a connect waits for a retry.
    if (m_pCurrentCommand) {
        return KS_REPLY_BUSY | KS_REPLY_ERROR;
    }
    const Command id = command.GetId();
    // Example: a list command on a disconnected engine returns KS_REPLY_NOTCONNECTED |
    // KS_REPLY_ERROR here.
    if (id != Command::connect && id != Command::disconnect && !IsConnected()) {
        return KS_REPLY_NOTCONNECTED | KS_REPLY_ERROR;
    }
    // The command is cloned so the caller keeps its own. m_commandStarted false marks it as queued
    // but not yet run, which GetCurrentCommandId and ResetOperation both test.
    m_pCurrentCommand = command.Clone();
    m_commandStarted = false;
    // The work itself happens on the loop thread in OnCommandEvent.
    event_loop_.SendEvent(this, new CCommandEvent());
    return KS_REPLY_WOULDBLOCK;
}

bool CKestrelonEnginePrivate::IsBusy()
{
    CScopedLock lock(GlobalMutex());
    return m_pCurrentCommand != nullptr;
}

void CKestrelonEnginePrivate::SetTrustAnchors(const CTlsTrustAnchors& anchors)
{
    // This mutex is separate from the global one. GetTrustAnchors hands out a copy, so no lock is
    // held while the caller uses the anchors.
    std::lock_guard<std::mutex> lock(m_trustMutex);
    m_trustAnchors = anchors;
}

CTlsTrustAnchors CKestrelonEnginePrivate::GetTrustAnchors() const
{
    std::lock_guard<std::mutex> lock(m_trustMutex);
    return m_trustAnchors;
}

bool CKestrelonEnginePrivate::IsConnected()
{
    CScopedLock lock(GlobalMutex());
    // A control socket that exists but does not report itself connected counts as not connected.
    return m_pControlSocket && m_pControlSocket->Connected();
}

bool CKestrelonEnginePrivate::Cancel()
{
    CScopedLock lock(GlobalMutex());
    if (!m_pCurrentCommand) {
        return false;
    }
    // The cancel itself runs later on the loop thread in DoCancel. True means only that a command
    // was current when Cancel was called.
    event_loop_.SendEvent(this, new CKestrelonEngineEvent(engineCancel));
    return true;
}

int CKestrelonEnginePrivate::CacheLookup(const CServerPath& path, CDirectoryListing& listing)
{
    CScopedLock lock(GlobalMutex());
    // Needs a live connection with a current server, because the cache is looked up by that
    // server.
    if (!m_pControlSocket || !m_pControlSocket->Connected() || !m_pControlSocket->GetCurrentServer()) {
        return KS_REPLY_ERROR;
    }
    bool outdated = false;
    // The outdated flag is filled in here but never examined.
    if (!m_directoryCache.Lookup(listing, *m_pControlSocket->GetCurrentServer(), path, outdated)) {
        return KS_REPLY_ERROR;
    }
    return KS_REPLY_OK;
}

Command CKestrelonEnginePrivate::GetCurrentCommandId()
{
    CScopedLock lock(GlobalMutex());
    // Reports none for a command that Execute accepted but whose OnCommandEvent has not run yet.
    return m_pCurrentCommand && m_commandStarted ? m_pCurrentCommand->GetId() : Command::none;
}

int CKestrelonEnginePrivate::NextRequestNumber()
{
    CScopedLock lock(m_notificationMutex);
    // Each asynchronous question gets the next number. IsAwaitedReply compares a reply against
    // this counter, so only the newest question can be answered.
    return ++m_requestCounter;
}

// Asynchronous answers.

bool CKestrelonEnginePrivate::IsAwaitedReply(const CAsyncRequestNotification* request, bool needConnection)
{
    // An answer counts only while a command is current and, when it is to be delivered, only while
    // a connection exists to take it.
    if (!request || !m_pCurrentCommand || (needConnection && !m_pControlSocket)) {
        return false;
    }
    CScopedLock lock(m_notificationMutex);
    // Example: questions 4 and then 5 were asked; a reply carrying number 4 is refused.
    return request->requestNumber == m_requestCounter;
}

bool CKestrelonEnginePrivate::IsPendingAsyncRequestReply(const CAsyncRequestNotification* request)
{
    CScopedLock lock(GlobalMutex());
    // No connection is required here, so a reply can be reported as pending even when
    // SetAsyncRequestReply would refuse it because no connection exists.
    return IsAwaitedReply(request, false);
}

bool CKestrelonEnginePrivate::SetAsyncRequestReply(std::unique_ptr<CAsyncRequestNotification>& reply)
{
    CScopedLock lock(GlobalMutex());
    if (!IsAwaitedReply(reply.get(), true)) {
        return false;
    }
    // The reply moves into the event, which leaves `reply` empty. Delivery happens on the loop
    // thread in OnAsyncReplyEvent.
    event_loop_.SendEvent(this, new CAsyncRequestReplyEvent(std::move(reply)));
    return true;
}

void CKestrelonEnginePrivate::OnAsyncReplyEvent(std::unique_ptr<CAsyncRequestNotification>& reply)
{
    // Checked again on the loop thread: between posting and dispatch the command may have ended or
    // a newer question may have been asked. A stale reply is then dropped together with the event.
    if (!IsAwaitedReply(reply.get(), true)) {
        return;
    }
    m_pControlSocket->SetAlive();
    m_pControlSocket->SetAsyncRequestReply(reply.get());
}

// Event dispatch.

void CKestrelonEnginePrivate::operator()(const CEventBase& ev)
{
    // Every event for this engine is handled with the global mutex held, so the handlers never
    // overlap with the entry points called from other threads.
    CScopedLock lock(GlobalMutex());
    dispatch<CKestrelonEngineEvent, CCommandEvent, CAsyncRequestReplyEvent, CTimerEvent>(
        ev, this, &CKestrelonEnginePrivate::OnEngineEvent, &CKestrelonEnginePrivate::OnCommandEvent,
        &CKestrelonEnginePrivate::OnAsyncReplyEvent, &CKestrelonEnginePrivate::OnTimer);
}

void CKestrelonEnginePrivate::OnEngineEvent(EngineNotificationType type)
{
    switch (type) {
    case engineCancel:
        DoCancel();
        break;
    case engineTransferEnd:
        // A transfer end is passed on only if a connection still exists.
        if (m_pControlSocket) {
            m_pControlSocket->TransferEnd();
        }
        break;
    }
}

void CKestrelonEnginePrivate::OnCommandEvent()
{
    // Nothing to do when the command was already cleared, for example by DoCancel, or when this
    // command has already been started.
    if (!m_pCurrentCommand || m_commandStarted) {
        return;
    }
    m_commandStarted = true;
    // The connection may end the command (and delete it) before it answers.
    const CCommand* const command = m_pCurrentCommand.get();
    const Command id = command->GetId();

    int code;
    // Execute's checks are repeated because the connection can drop between Execute and this
    // event. A list command would then fail here as not connected.
    if (!command->valid()) {
        code = KS_REPLY_SYNTAXERROR | KS_REPLY_ERROR;
    }
    else if (id != Command::connect && id != Command::disconnect && !IsConnected()) {
        code = KS_REPLY_NOTCONNECTED | KS_REPLY_ERROR;
    }
    else {
        switch (id) {
        case Command::connect:
            code = Connect(static_cast<const CConnectCommand&>(*command));
            break;
        case Command::disconnect:
            code = Disconnect();
            break;
        case Command::list:
            code = List(static_cast<const CListCommand&>(*command));
            break;
        case Command::transfer:
            code = FileTransfer(static_cast<const CFileTransferCommand&>(*command));
            break;
        case Command::del:
            code = Delete(static_cast<const CDeleteCommand&>(*command));
            break;
        case Command::removedir:
            code = RemoveDir(static_cast<const CRemoveDirCommand&>(*command));
            break;
        case Command::mkdir:
            code = Mkdir(static_cast<const CMkdirCommand&>(*command));
            break;
        case Command::rename:
            // Rename and chmod go straight to the connection, with no work done by the engine.
            code = m_pControlSocket->Rename(static_cast<const CRenameCommand&>(*command));
            break;
        case Command::chmod:
            code = m_pControlSocket->Chmod(static_cast<const CChmodCommand&>(*command));
            break;
        case Command::raw:
            code = RawCommand(static_cast<const CRawCommand&>(*command));
            break;
        // Any other command id is rejected as a syntax error.
        default:
            code = KS_REPLY_SYNTAXERROR | KS_REPLY_ERROR;
            break;
        }
    }

    // Example: a disconnect that returns KS_REPLY_DISCONNECTED | KS_REPLY_ERROR succeeded, so it
    // becomes KS_REPLY_OK.
    if (id == Command::disconnect && (code & KS_REPLY_DISCONNECTED)) {
        code = KS_REPLY_OK;
    }
    // A connection that already ended the command reported its code itself.
    if (code != KS_REPLY_WOULDBLOCK && m_pCurrentCommand.get() == command) {
        // A code of WOULDBLOCK means the command is still running; its end comes later through
        // ResetOperation.
        ResetOperation(code);
    }
}

void CKestrelonEnginePrivate::OnTimer(uint64_t id)
{
    // Any timer id other than the current retry timer is ignored.
    if (!m_retryTimer || id != m_retryTimer) {
        return;
    }
    // Cleared first, because StartConnect and DoCancel test m_retryTimer to learn whether a retry
    // is pending.
    m_retryTimer = 0;
    if (!m_pCurrentCommand || m_pCurrentCommand->GetId() != Command::connect) {
        assert(!"retry timer without a connect command");
        return;
    }
    // The connection from the failed attempt is dropped before a new one is built. While it is
    // being destroyed, DropConnection keeps ResetOperation from ending the command.
    DropConnection();
    const CCommand* const command = m_pCurrentCommand.get();
    const int code = StartConnect();
    // An attempt that fails at once without ending the command itself must
    // not leave the command hanging.
    if (code != KS_REPLY_WOULDBLOCK && m_pCurrentCommand.get() == command) {
        ResetOperation(code);
    }
}

// Commands.

int CKestrelonEnginePrivate::Connect(const CConnectCommand& command)
{
    // A connect on an engine that is already connected fails at once, and the existing connection
    // is left untouched.
    if (m_pControlSocket && m_pControlSocket->Connected()) {
        return KS_REPLY_ALREADYCONNECTED | KS_REPLY_ERROR;
    }
    // A new connect command starts with no retries counted. ResetOperation adds one for each
    // non-critical failure.
    m_retryCount = 0;
    DropConnection();

    const CServer& server = command.GetServer();
    // Only a non-default port is checked, and the result is just a status message; the connect
    // goes ahead either way. Example: a port that GetProtocolFromPort maps to some other known
    // protocol logs the warning.
    if (server.GetPort() != CServer::GetDefaultPort(server.GetProtocol())) {
        const ServerProtocol usual = CServer::GetProtocolFromPort(server.GetPort(), true);
        if (usual != UNKNOWN && usual != server.GetProtocol()) {
            m_logger->LogMessage(LogMessageType::Status, _("Selected port usually in use by a different protocol."));
        }
    }
    return StartConnect();
}

int CKestrelonEnginePrivate::StartConnect()
{
    CScopedLock lock(GlobalMutex());
    assert(m_pCurrentCommand && m_pCurrentCommand->GetId() == Command::connect);
    // A copy: a connection that fails at once ends the command.
    const CServer server = static_cast<const CConnectCommand&>(*m_pCurrentCommand).GetServer();

    // A positive value means a recent failure to this server, or to its host and port, is still
    // within the reconnect delay.
    const int64_t delay = RemainingConnectDelay(server);
    if (delay > 0) {
        // Rounded up to whole seconds for the message: 1500 ms gives 2 and 1000 ms gives 1.
        const int seconds = static_cast<int>((delay + 999) / 1000);
        m_logger->LogMessage(LogMessageType::Status,
                             wxPLURAL("Delaying connection for %d second due to previously failed connection attempt...",
                                      "Delaying connection for %d seconds due to previously failed connection attempt...",
                                      seconds),
                             seconds);
        // Any earlier timer is stopped, so m_retryTimer holds only the newest id. When it fires,
        // OnTimer calls StartConnect again.
        event_loop_.StopTimer(m_retryTimer);
        m_retryTimer = event_loop_.AddTimer(this, static_cast<int>(delay), true);
        return KS_REPLY_WOULDBLOCK;
    }

    // A null result means the factory has no control socket for this protocol.
    m_pControlSocket = CControlSocketFactory::Create(server.GetProtocol(), *this);
    if (!m_pControlSocket) {
        m_logger->LogMessage(LogMessageType::DebugWarning, "Not a valid protocol: %d",
                             static_cast<int>(server.GetProtocol()));
        // The syntax bit lies outside kRetryableConnectMask, so ResetOperation never schedules a
        // retry for this failure.
        return KS_REPLY_DISCONNECTED | KS_REPLY_SYNTAXERROR | KS_REPLY_ERROR;
    }

    const int code = m_pControlSocket->Connect(server);
    // If the connect failed synchronously and ResetOperation has already armed a retry timer, the
    // command is still pending. WOULDBLOCK stops the callers from ending it.
    if (m_retryTimer) {
        return KS_REPLY_WOULDBLOCK;
    }
    return code;
}

int CKestrelonEnginePrivate::Disconnect()
{
    // Disconnecting an engine that is not connected succeeds without doing anything.
    if (!m_pControlSocket || !m_pControlSocket->Connected()) {
        return KS_REPLY_OK;
    }
    // Only an immediate OK drops the control socket here. Any other code, WOULDBLOCK included,
    // leaves it in place and is returned as it is.
    const int code = m_pControlSocket->Disconnect();
    if (code != KS_REPLY_OK) {
        return code;
    }
    m_pControlSocket.reset();
    return KS_REPLY_OK;
}

int CKestrelonEnginePrivate::List(const CListCommand& command)
{
    int flags = command.GetFlags();
    const CServer* server = m_pControlSocket->GetCurrentServer();
    // The cache is consulted only when no refresh was asked for, a path was given and the
    // connection knows its server.
    if (!(flags & LIST_FLAG_REFRESH) && !command.GetPath().empty() && server) {
        // The path cache is asked for the directory that the path and subdirectory lead to. With
        // an empty subdirectory and no cache entry, the path is used as it is.
        CServerPath target = m_pathCache.Lookup(*server, command.GetPath(), command.GetSubDir());
        if (target.empty() && command.GetSubDir().empty()) {
            target = command.GetPath();
        }
        if (!target.empty()) {
            CDirectoryListing listing;
            bool outdated = false;
            const bool found = m_directoryCache.Lookup(listing, *server, target, outdated);
            // A cached listing ends the command with OK, without reaching the server, only if it
            // is current and carries none of the LISTING_UNSURE_MASK flags.
            if (found && !outdated && !(listing.m_flags & LISTING_UNSURE_MASK)) {
                // With LIST_FLAG_AVOID a cache hit ends the command silently: no listing
                // notification is sent and the last listed path stays unchanged.
                if (!(flags & LIST_FLAG_AVOID)) {
                    m_lastListedPath = listing.m_path;
                    m_lastListedTime = CUniqueTimestamp::Now();
                    AddNotification(std::make_unique<CDirectoryListingNotification>(listing.m_path));
                }
                return KS_REPLY_OK;
            }
            // A listing that was found but is stale or unsure, or was reported outdated, adds
            // LIST_FLAG_REFRESH for the connection.
            if (found || outdated) {
                flags |= LIST_FLAG_REFRESH;
            }
        }
    }
    return m_pControlSocket->List(command.GetPath(), command.GetSubDir(), flags);
}

int CKestrelonEnginePrivate::FileTransfer(const CFileTransferCommand& command)
{
    return m_pControlSocket->FileTransfer(command.GetLocalFile(), command.GetRemotePath(), command.GetRemoteFile(),
                                          command.Download(), command.GetTransferSettings());
}

int CKestrelonEnginePrivate::Delete(const CDeleteCommand& command)
{
    const std::vector<wxString>& files = command.GetFiles();
    // A single file is named in full in the status line, and larger lists are counted instead. An
    // empty list falls into the counted branch and logs 0 files.
    if (files.size() == 1) {
        m_logger->LogMessage(LogMessageType::Status, _("Deleting \"%s\""),
                             command.GetPath().FormatFilename(files.front()));
    }
    else {
        m_logger->LogMessage(LogMessageType::Status, _("Deleting %u files from \"%s\""),
                             static_cast<unsigned int>(files.size()), command.GetPath().GetPath());
    }
    return m_pControlSocket->Delete(command.GetPath(), files);
}

int CKestrelonEnginePrivate::RemoveDir(const CRemoveDirCommand& command)
{
    return m_pControlSocket->RemoveDir(command.GetPath(), command.GetSubDir());
}

int CKestrelonEnginePrivate::Mkdir(const CMkdirCommand& command)
{
    return m_pControlSocket->Mkdir(command.GetPath());
}

int CKestrelonEnginePrivate::RawCommand(const CRawCommand& command)
{
    {
        CScopedLock lock(m_notificationMutex);
        // A raw command shows all of its log lines. Holding stays off until ResetOperation reads
        // the options again.
        m_holdLogs = false;
    }
    return m_pControlSocket->RawCommand(command.GetCommand());
}

void CKestrelonEnginePrivate::DoCancel()
{
    CScopedLock lock(GlobalMutex());
    if (!m_pCurrentCommand) {
        return;
    }
    if (m_retryTimer) {
        // A delayed or repeated connect waits: nothing runs that could end it.
        DropConnection();
        // Ends the command here with its own COperationNotification, because there is no running
        // connection to report its end.
        m_pCurrentCommand.reset();
        event_loop_.StopTimer(m_retryTimer);
        m_retryTimer = 0;
        m_logger->LogMessage(LogMessageType::Error, _("Connection attempt interrupted by user"));
        auto notification = std::make_unique<COperationNotification>();
        notification->nReplyCode = KS_REPLY_DISCONNECTED | KS_REPLY_CANCELED | KS_REPLY_ERROR;
        notification->commandId = Command::connect;
        AddNotification(std::move(notification));
        // Log lines held during the attempt are discarded, and whether to hold is read again from
        // the options.
        DropHeldLogs(true);
    }
    else if (m_pControlSocket) {
        // The connection is asked to cancel. This method does not clear the command in that case.
        m_pControlSocket->Cancel();
    }
    else {
        // With neither a pending timer nor a connection, the command is ended here as cancelled.
        ResetOperation(KS_REPLY_CANCELED | KS_REPLY_ERROR);
    }
}

void CKestrelonEnginePrivate::DropConnection()
{
    // The pointer is cleared before the socket is destroyed. While the flag is set, any
    // ResetOperation reached from that destruction returns without ending the command.
    std::unique_ptr<CControlSocket> socket = std::move(m_pControlSocket);
    m_droppingConnection = true;
    socket.reset();
    m_droppingConnection = false;
}

// The end of a command.

int CKestrelonEnginePrivate::ResetOperation(int code)
{
    CScopedLock lock(GlobalMutex());
    m_logger->LogMessage(LogMessageType::DebugDebug, "CKestrelonEnginePrivate::ResetOperation(%d)", code);
    if (m_droppingConnection) {
        return code;
    }

    // Any loss of the connection forgets the last listed path, so the listing changes broadcast by
    // other engines stop matching this one.
    if (code & KS_REPLY_DISCONNECTED) {
        m_lastListedPath.clear();
    }

    // A command that has not started yet is none of the connection's
    // business: the connection may have closed before the command was
    // submitted, only its close event came later (the socket had already
    // said it was no longer connected). That close is an idle connection's;
    // the command still starts, and finds the connection gone.
    if (m_pCurrentCommand && m_commandStarted) {
        const Command id = m_pCurrentCommand->GetId();
        // Logged only when both bits are set; NOTSUPPORTED without ERROR stays silent.
        if ((code & (KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR)) == (KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR)) {
            m_logger->LogMessage(LogMessageType::Error, _("Command not supported by this protocol"));
        }

        // A connect is retried only if its code has no bits outside kRetryableConnectMask and has
        // ERROR or DISCONNECTED. Example: KS_REPLY_ERROR | KS_REPLY_TIMEOUT qualifies, while
        // KS_REPLY_ERROR | KS_REPLY_CANCELED does not.
        if (id == Command::connect && !(code & ~kRetryableConnectMask) &&
            (code & (KS_REPLY_ERROR | KS_REPLY_DISCONNECTED))) {
            const auto& command = static_cast<const CConnectCommand&>(*m_pCurrentCommand);
            // Critical requires ERROR together with CRITICALERROR. A critical failure is recorded
            // but never retried.
            const bool critical =
                (code & (KS_REPLY_ERROR | KS_REPLY_CRITICALERROR)) == (KS_REPLY_ERROR | KS_REPLY_CRITICALERROR);
            RecordFailedAttempt(command.GetServer(), critical);
            if (!critical) {
                ++m_retryCount;
                // Example: with a reconnect count of 3, the first and second failures (count 1 and
                // 2) schedule retries and the third (count 3) ends the command. RetryConnecting on
                // the command can also rule out retries.
                if (m_retryCount < m_options.GetIntOption(OPTION_RECONNECTCOUNT) && command.RetryConnecting()) {
                    const int64_t delay = RemainingConnectDelay(command.GetServer());
                    m_logger->LogMessage(LogMessageType::Status, _("Waiting to retry..."));
                    event_loop_.StopTimer(m_retryTimer);
                    // Waits out the remaining reconnect delay that was just recorded, or 1 if none
                    // is left. The command stays current, and WOULDBLOCK tells StartConnect that
                    // it is still pending.
                    m_retryTimer = event_loop_.AddTimer(this, delay > 0 ? static_cast<int>(delay) : 1, true);
                    return KS_REPLY_WOULDBLOCK;
                }
            }
        }

        // Closing the connection is what a disconnect command asked for.
        if (id == Command::disconnect && (code & KS_REPLY_DISCONNECTED)) {
            code = KS_REPLY_OK;
        }

        // Queues the command's notification and clears the command, after which Execute accepts a
        // new one.
        auto notification = std::make_unique<COperationNotification>();
        notification->nReplyCode = code;
        notification->commandId = id;
        AddNotification(std::move(notification));
        m_pCurrentCommand.reset();
    }
    else if (code & KS_REPLY_DISCONNECTED) {
        // An idle connection went away.
        auto notification = std::make_unique<COperationNotification>();
        notification->nReplyCode = code;
        // commandId none marks a close that belongs to no command.
        notification->commandId = Command::none;
        AddNotification(std::move(notification));
    }

    // Held log lines are shown for any outcome other than OK, so a failure comes with its details;
    // after OK they are dropped. Either way, holding is read again from the options. An early
    // WOULDBLOCK return for a retry skips this, so the lines stay held.
    if (code != KS_REPLY_OK) {
        FlushHeldLogs(true);
    }
    else {
        DropHeldLogs(true);
    }
    return code;
}

// Failed connects, for all engines of the process.

void CKestrelonEnginePrivate::RecordFailedAttempt(const CServer& server, bool critical)
{
    CScopedLock lock(GlobalMutex());
    const int64_t delay = m_options.GetIntOption(OPTION_RECONNECTDELAY);
    const int64_t now = WallClockMilliseconds();
    auto& attempts = Globals().failedAttempts;
    // Before the new record is added, this removes expired records, records of an equal server
    // and, for a non-critical failure, records with the same host and port. The new record
    // replaces them.
    attempts.remove_if([&](const t_failedAttempt& attempt) {
        // Age is compared in whole seconds. Example: with a delay of 5, a record 4999 ms old stays
        // and one 5000 ms old is removed.
        return (now - attempt.time) / 1000 >= delay || attempt.server == server ||
               (!critical && SameHostAndPort(attempt.server, server));
    });
    attempts.push_back({server, now, critical});
}

int64_t CKestrelonEnginePrivate::RemainingConnectDelay(const CServer& server)
{
    CScopedLock lock(GlobalMutex());
    const int64_t delay = m_options.GetIntOption(OPTION_RECONNECTDELAY);
    const int64_t now = WallClockMilliseconds();
    auto& attempts = Globals().failedAttempts;
    for (auto it = attempts.begin(); it != attempts.end();) {
        const int64_t age = now - it->time;
        // With a reconnect delay of 0 every record counts as expired, so no connect is ever
        // delayed.
        if (age / 1000 >= delay) {
            it = attempts.erase(it);
            continue;
        }
        // A non-critical record blocks any server on the same host and port; a critical record
        // blocks only an equal server.
        if ((!it->critical && SameHostAndPort(it->server, server)) || it->server == server) {
            // The remaining time in milliseconds, taken from the first matching record in list
            // order. Example: a delay of 5 and a record 1200 ms old give 3800.
            return delay * 1000 - age;
        }
        ++it;
    }
    // Zero means connect now. Expired records passed on the way have already been erased.
    return 0;
}

// Listings seen by other engines.

void CKestrelonEnginePrivate::SendDirectoryListingNotification(const CServerPath& path, bool onList, bool modified,
                                                               bool failed)
{
    CScopedLock lock(GlobalMutex());
    const CServer* server = m_pControlSocket ? m_pControlSocket->GetCurrentServer() : nullptr;
    // Without a current server no notification is sent at all, not even to this engine.
    if (!server) {
        return;
    }

    m_lastListedPath = path;

    // A failed listing gets its own notification and the current time as last-listed time. It is
    // never passed to other engines.
    if (failed) {
        AddNotification(std::make_unique<CDirectoryListingNotification>(path, false, true));
        m_lastListedTime = CUniqueTimestamp::Now();
        return;
    }

    CUniqueTimestamp changeTime;
    // Nothing is sent when the directory cache has no change time for the path. That time orders
    // this engine's view against the views of the others.
    if (!m_directoryCache.GetChangeTime(changeTime, *server, path)) {
        return;
    }
    AddNotification(std::make_unique<CDirectoryListingNotification>(path, !onList));
    m_lastListedTime = changeTime;

    if (!modified) {
        return;
    }
    // Only a modified listing is passed on. It goes to each other engine connected to an equal
    // server whose last listed path is this same path.
    for (CKestrelonEnginePrivate* engine : Globals().engines) {
        if (engine == this || !engine->m_pControlSocket) {
            continue;
        }
        const CServer* otherServer = engine->m_pControlSocket->GetCurrentServer();
        if (!otherServer || *otherServer != *server || engine->m_lastListedPath != path) {
            continue;
        }
        // An engine whose last-listed time is already at or past this change is skipped, unless
        // that time was never set. This way each change is announced to an engine once.
        if (engine->m_lastListedTime.GetTime().IsValid() && !(engine->m_lastListedTime < changeTime)) {
            continue;
        }
        engine->m_lastListedTime = changeTime;
        engine->AddNotification(std::make_unique<CDirectoryListingNotification>(path, true));
    }
}

void CKestrelonEnginePrivate::InvalidateCurrentWorkingDirs(const CServerPath& path)
{
    CScopedLock lock(GlobalMutex());
    const CServer* server = m_pControlSocket ? m_pControlSocket->GetCurrentServer() : nullptr;
    if (!server) {
        return;
    }
    // Every other engine connected to an equal server is told to forget its working directory for
    // the path; this engine's own connection is left alone.
    for (CKestrelonEnginePrivate* engine : Globals().engines) {
        if (engine == this || !engine->m_pControlSocket) {
            continue;
        }
        const CServer* otherServer = engine->m_pControlSocket->GetCurrentServer();
        if (otherServer && *otherServer == *server) {
            engine->m_pControlSocket->InvalidateCurrentWorkingDir(path);
        }
    }
}

// The notification list.

void CKestrelonEnginePrivate::WakeOwner(CScopedLock& lock)
{
    // At most one wake-up is outstanding. After posting, m_wakeupAllowed stays false until
    // GetNextNotification finds the queue empty, so the interface has to drain the queue after
    // each event.
    if (!m_wakeupAllowed || !m_eventTarget || m_notifications.empty()) {
        return;
    }
    m_wakeupAllowed = false;
    wxEvtHandler* target = m_eventTarget;
    // The lock is released before calling into wxWidgets, so the caller must not touch the
    // notification state through `lock` afterwards.
    lock.unlock();
    wxQueueEvent(target, new wxKsEvent(&m_owner));
}

void CKestrelonEnginePrivate::AddNotification(std::unique_ptr<CNotification> notification)
{
    CScopedLock lock(m_notificationMutex);
    m_notifications.push_back(std::move(notification));
    WakeOwner(lock);
}

std::unique_ptr<CNotification> CKestrelonEnginePrivate::GetNextNotification()
{
    CScopedLock lock(m_notificationMutex);
    // Only an empty fetch re-arms the wake-up. A reader that stops before the queue is empty gets
    // no further event for what is queued now or added later.
    if (m_notifications.empty()) {
        m_wakeupAllowed = true;
        return nullptr;
    }
    std::unique_ptr<CNotification> notification = std::move(m_notifications.front());
    m_notifications.pop_front();
    return notification;
}

void CKestrelonEnginePrivate::AddLogNotification(std::unique_ptr<CLogmsgNotification> notification)
{
    CScopedLock lock(m_notificationMutex);
    switch (notification->msgType) {
    case LogMessageType::Error:
        // An error releases the held lines ahead of itself, in their original order, and stops
        // holding until the options are read again.
        m_holdLogs = false;
        for (auto& held : m_heldLogs) {
            m_notifications.push_back(std::move(held));
        }
        m_heldLogs.clear();
        break;
    case LogMessageType::Status:
        // Lines held before a status message are thrown away, so an error can bring out only the
        // lines since the last status line.
        m_heldLogs.clear();
        break;
    default:
        if (m_holdLogs) {
            m_heldLogs.push_back(std::move(notification));
            return;
        }
        break;
    }
    m_notifications.push_back(std::move(notification));
    WakeOwner(lock);
}

bool CKestrelonEnginePrivate::ShouldHoldLogs()
{
    // Lines are held only when raw listing, debug level and detailed logs are all 0. If any of
    // them is on, every line is shown at once.
    return m_options.GetIntOption(OPTION_LOGGING_RAWLISTING) == 0 &&
           m_options.GetIntOption(OPTION_LOGGING_DEBUGLEVEL) == 0 &&
           m_options.GetIntOption(OPTION_LOGGING_SHOW_DETAILED_LOGS) == 0;
}

void CKestrelonEnginePrivate::FlushHeldLogs(bool reevaluate)
{
    CScopedLock lock(m_notificationMutex);
    // Held lines are appended in their original order, behind any notifications already queued.
    for (auto& held : m_heldLogs) {
        m_notifications.push_back(std::move(held));
    }
    m_heldLogs.clear();
    if (reevaluate) {
        m_holdLogs = ShouldHoldLogs();
    }
    WakeOwner(lock);
}

void CKestrelonEnginePrivate::DropHeldLogs(bool reevaluate)
{
    CScopedLock lock(m_notificationMutex);
    // Held lines are lost without being shown; with `reevaluate`, holding is read again from the
    // options.
    m_heldLogs.clear();
    if (reevaluate) {
        m_holdLogs = ShouldHoldLogs();
    }
}

void CKestrelonEnginePrivate::OnOptionsChanged(const changed_options_t&)
{
    bool hold;
    {
        CScopedLock lock(m_notificationMutex);
        m_holdLogs = ShouldHoldLogs();
        hold = m_holdLogs;
    }
    // If an option change turns holding off, the lines held so far are shown now; otherwise they
    // stay held.
    if (!hold) {
        FlushHeldLogs(false);
    }
}
