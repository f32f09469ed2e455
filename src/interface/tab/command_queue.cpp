#include "interface/tab/command_queue.h"

#include "engine/kestrelon_engine.h"
#include "engine/notification.h"
#include "engine/reply_codes.h"
#include "interface/app/login_manager.h"
#include "interface/app/options.h"
#include "interface/tab/engine_notification_dispatch.h"
#include "interface/tab/recursive_operation.h"
#include "interface/tab/state.h"

#include <wx/translation.h>

#include <climits>

wxDEFINE_EVENT(ksEVT_ENGINE_LENT, wxCommandEvent);

namespace {

// Shared by the command queues of all tabs; GUI thread only.
int g_requestIdCounter = 0;

// "Reconnect count", the engine's bound on retried logins.
int ReconnectCount()
{
    return COptions::Get() ? COptions::Get()->GetIntOption(OPTION_RECONNECTCOUNT) : 2;
}

}  // namespace

CCommandQueue::CCommandQueue(CKestrelonEngine& engine, CEngineNotificationDispatch& dispatch, CState& state)
    : m_engine(engine)
    , m_dispatch(dispatch)
    , m_state(state)
{
}

CCommandQueue::~CCommandQueue() = default;

int CCommandQueue::NextRequestId(int id)
{
    return id == INT_MAX ? 0 : id + 1;
}

bool CCommandQueue::Idle() const
{
    return m_commands.empty() && !m_exclusiveEngineLock;
}

void CCommandQueue::ProcessCommand(std::unique_ptr<CCommand> command)
{
    if (m_quit || !command) {
        return;
    }
    m_commands.push_back(std::move(command));
    if (m_commands.size() == 1) {
        m_state.NotifyHandlers(STATECHANGE_REMOTE_IDLE);
        ProcessNextCommand();
    }
}

void CCommandQueue::ProcessNextCommand()
{
    if (m_nestingDepth > 0 || m_exclusiveEngineLock || m_engine.IsBusy()) {
        return;
    }

    ++m_nestingDepth;
    if (m_commands.empty()) {
        m_state.GetRecursiveOperation()->NextOperation();
    }
    while (!m_commands.empty()) {
        const CCommand& head = *m_commands.front();
        const Command id = head.GetId();
        const int result = m_engine.Execute(head);
        ProcessReply(result, id);
        if (result == KS_REPLY_WOULDBLOCK) {
            break;
        }
    }
    --m_nestingDepth;

    if (!m_commands.empty()) {
        return;
    }
    if (m_requestExclusive) {
        GrantExclusiveEngineRequest();
    }
    else {
        m_state.NotifyHandlers(STATECHANGE_REMOTE_IDLE);
    }

    if (!m_state.ConnectSucceeded()) {
        m_state.SetServer(nullptr);
    }
}

void CCommandQueue::ProcessReply(int replyCode, Command commandId)
{
    if (replyCode == KS_REPLY_WOULDBLOCK) {
        return;
    }

    if (replyCode & KS_REPLY_DISCONNECTED) {
        if (commandId == Command::none && !m_commands.empty()) {
            // A connection lost between commands does not concern the
            // running one.
            return;
        }
        if ((replyCode & KS_REPLY_PASSWORDFAILED) && m_state.GetServer()) {
            CLoginManager::Get().CachedPasswordFailed(*m_state.GetServer());
        }
    }

    if (m_commands.empty()) {
        return;
    }

    bool gaveUp = false;
    if (commandId != Command::connect && commandId != Command::disconnect &&
        replyCode == (KS_REPLY_ERROR | KS_REPLY_NOTCONNECTED) && m_state.GetServer()) {
        // The connection was gone when the command was to start. A
        // connection closed while idle is no fault of the command; one that
        // a connect made for it counts as a lost login, and after "Reconnect
        // count" of them the command fails: a server that ends every login
        // at once cannot keep the tab logging in for ever.
        if (m_connectedForHead) {
            m_connectedForHead = false;
            ++m_lostLogins;
        }
        if (m_lostLogins <= ReconnectCount()) {
            // Reconnect, then run the command again. Inside the submission
            // loop the loop submits the connect next; after an operation
            // notification this call does.
            m_commands.push_front(std::make_unique<CConnectCommand>(*m_state.GetServer(), true));
            ProcessNextCommand();
            return;
        }
        gaveUp = true;
        m_dispatch.HandLog(std::make_unique<CLogmsgNotification>(
            LogMessageType::Error,
            wxString::Format(wxPLURAL("The server ended %d login before the command could start; not trying again",
                                      "The server ended %d logins before the command could start; not trying again",
                                      m_lostLogins),
                             m_lostLogins)));
    }

    ++m_nestingDepth;

    const Command headId = m_commands.front()->GetId();
    if (gaveUp) {
        // As after a failed reconnect: the command, what depended on it up
        // to the next connect, and a recursive operation end.
        if (headId == Command::list) {
            m_state.ListingFailed(replyCode);
        }
        DropUpToNextConnect();
    }
    else if (headId == Command::list && replyCode != KS_REPLY_OK) {
        const auto& list = static_cast<const CListCommand&>(*m_commands.front());
        if (replyCode & KS_REPLY_LINKNOTDIR) {
            m_state.LinkIsNotDir(list.GetPath(), list.GetSubDir());
        }
        else {
            m_state.ListingFailed(replyCode);
        }
        m_commands.pop_front();
        HeadEnded(headId, false);
    }
    else if (headId == Command::connect && replyCode == (KS_REPLY_ERROR | KS_REPLY_ALREADYCONNECTED)) {
        // The connect runs again after the disconnect.
        m_commands.push_front(std::make_unique<CDisconnectCommand>());
    }
    else if (headId == Command::connect && replyCode != KS_REPLY_OK) {
        // What depended on the failed connect goes too, up to the next one.
        DropUpToNextConnect();
    }
    else {
        if (headId == Command::connect) {
            m_state.SetConnectSucceeded();
        }
        m_commands.pop_front();
        HeadEnded(headId, replyCode == KS_REPLY_OK);
    }

    --m_nestingDepth;
    ProcessNextCommand();
}

void CCommandQueue::HeadEnded(Command id, bool succeeded)
{
    if (id == Command::connect && succeeded) {
        // The connection is for the command that follows, if one does.
        m_connectedForHead = !m_commands.empty();
        return;
    }
    m_connectedForHead = false;
    if (id != Command::connect && id != Command::disconnect) {
        m_lostLogins = 0;
    }
}

void CCommandQueue::DropUpToNextConnect()
{
    m_commands.pop_front();
    while (!m_commands.empty() && m_commands.front()->GetId() != Command::connect) {
        m_commands.pop_front();
    }
    m_connectedForHead = false;
    m_lostLogins = 0;
    m_state.GetRecursiveOperation()->StopRecursiveOperation();
}

void CCommandQueue::ProcessNotification(std::unique_ptr<COperationNotification> notification)
{
    if (!notification) {
        return;
    }
    if (m_exclusiveEngineLock) {
        m_dispatch.HandToQueue(m_engine, std::move(notification));
        return;
    }
    ProcessReply(notification->nReplyCode, notification->commandId);
}

bool CCommandQueue::Cancel()
{
    if (m_exclusiveEngineLock) {
        return false;
    }
    if (m_commands.empty()) {
        return true;
    }

    m_commands.erase(m_commands.begin() + 1, m_commands.end());

    if (m_engine.Cancel()) {
        // The running command ends with a cancelled code.
        return false;
    }
    m_commands.clear();
    m_connectedForHead = false;
    m_lostLogins = 0;
    m_state.NotifyHandlers(STATECHANGE_REMOTE_IDLE);
    return true;
}

bool CCommandQueue::Quit()
{
    m_quit = true;
    return Cancel();
}

void CCommandQueue::RequestExclusiveEngine(bool requestExclusive)
{
    if (m_exclusiveEngineLock && requestExclusive) {
        // Lent already: the transfer queue has it.
        return;
    }
    if (!m_requestExclusive && requestExclusive) {
        g_requestIdCounter = NextRequestId(g_requestIdCounter);
        m_requestId = g_requestIdCounter;
        if (m_commands.empty()) {
            m_state.NotifyHandlers(STATECHANGE_REMOTE_IDLE);
            GrantExclusiveEngineRequest();
            return;
        }
    }
    if (!requestExclusive) {
        m_exclusiveEngineLock = false;
    }
    m_requestExclusive = requestExclusive;
    m_state.NotifyHandlers(STATECHANGE_REMOTE_IDLE);
}

void CCommandQueue::GrantExclusiveEngineRequest()
{
    m_requestExclusive = false;
    m_exclusiveEngineLock = true;
    m_dispatch.QueueEngineGrant(m_requestId);
}

CKestrelonEngine* CCommandQueue::GetEngineExclusive(int requestId)
{
    if (!m_exclusiveEngineLock || requestId != m_requestId) {
        return nullptr;
    }
    return &m_engine;
}

void CCommandQueue::ReleaseEngine()
{
    m_exclusiveEngineLock = false;
    ProcessNextCommand();
}
