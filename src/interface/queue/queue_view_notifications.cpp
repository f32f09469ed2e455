// What the queue's engines report: log lines, operation ends, transfer
// status, questions, activity and created directories; the engines that
// connection tabs lend; password questions, one at a time; and the
// disconnection of engines left idle.

#include "interface/queue/queue_view.h"

#include "engine/commands.h"
#include "engine/kestrelon_engine.h"
#include "engine/ks_event.h"
#include "engine/notification.h"
#include "engine/reply_codes.h"
#include "interface/app/login_manager.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_engine_data.h"
#include "interface/queue/server_item.h"
#include "interface/queue/status_line_ctrl.h"
#include "interface/tab/async_request_queue.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/engine_notification_dispatch.h"
#include "interface/tab/state.h"

#include <algorithm>

namespace {

wxDEFINE_EVENT(ksEVT_QUEUE_PASSWORD_REQUEST, wxCommandEvent);

// The message log's page in the queue notebook, when it is there.
constexpr size_t kMessageLogPage = 3;

}  // namespace

// Stores the dispatch and the engine context, then has the dispatch route notifications from tab
// engines to ProcessNotification and hand lent engines to this view. GetIdleEngine makes no new
// engine while m_context is still unset, so this must run before processing starts.
void CQueueView::Attach(CEngineNotificationDispatch& dispatch, CKestrelonEngineContext& context)
{
    m_dispatch = &dispatch;
    m_context = &context;
    dispatch.SetQueueHandoff([this](CKestrelonEngine& engine, std::unique_ptr<CNotification> notification) {
        ProcessNotification(engine, std::move(notification));
    });
    dispatch.SetEngineGrantTarget(this);
}

void CQueueView::BindProcessingEvents()
{
    // Every idle timer is made with this view as its owner, so all of them arrive through the one
    // wxEVT_TIMER binding below, and OnIdleTimer must tell its own timers from any others.
    Bind(EVT_ENGINE_NOTIFICATION, &CQueueView::OnEngineEvent, this);
    Bind(ksEVT_ENGINE_LENT, &CQueueView::OnExclusiveEngineRequestGranted, this);
    Bind(ksEVT_QUEUE_PASSWORD_REQUEST, &CQueueView::OnPasswordRequestEvent, this);
    Bind(wxEVT_TIMER, &CQueueView::OnIdleTimer, this);
}

// Drains every notification the engine holds, one at a time, into DispatchNotification. A null
// engine or an engine with no record is ignored.
void CQueueView::OnEngineEvent(wxKsEvent& event)
{
    CKestrelonEngine* engine = event.engine_;
    t_EngineData* engineData = GetEngineData(engine);
    if (!engineData || !engine) {
        return;
    }
    while (std::unique_ptr<CNotification> notification = engine->GetNextNotification()) {
        DispatchNotification(engineData, std::move(notification));
        // Closing may have destroyed every record, and the engine with it.
        if (m_engines.empty()) {
            return;
        }
        engineData = GetEngineData(engine);
        if (!engineData || engineData->pEngine != engine) {
            return;
        }
    }
}

// Takes notifications from engines that belong to tabs. While the queue has borrowed such an
// engine (its record is transient and active), every notification is the queue's and is handled
// like one from the queue's own engines. Otherwise only async requests are kept, and all other
// kinds are dropped here.
void CQueueView::ProcessNotification(CKestrelonEngine& engine, std::unique_ptr<CNotification> notification)
{
    t_EngineData* engineData = GetEngineData(&engine);
    if (engineData && engineData->active && engineData->transient) {
        DispatchNotification(engineData, std::move(notification));
        return;
    }
    if (notification->GetID() != NotificationId::asyncrequest) {
        return;
    }
    // A question of a tab's own transfer: the user or the defaults answer.
    std::unique_ptr<CAsyncRequestNotification> request(static_cast<CAsyncRequestNotification*>(notification.release()));
    if (m_pAsyncRequestQueue) {
        m_pAsyncRequestQueue->AddRequest(engine, std::move(request));
    }
    else {
        // With no request queue the request goes straight back to the engine unchanged, so the
        // engine takes whatever answer it already carries.
        engine.SetAsyncRequestReply(request);
    }
}

void CQueueView::DispatchNotification(t_EngineData*& engineData, std::unique_ptr<CNotification> notification)
{
    switch (notification->GetID()) {
    case NotificationId::logmsg:
        if (m_dispatch) {
            // The log line is handed to the dispatch, which takes ownership; nothing else here
            // uses it afterwards.
            m_dispatch->HandLog(
                std::unique_ptr<CLogmsgNotification>(static_cast<CLogmsgNotification*>(notification.release())));
        }
        // The page is highlighted only under one setting of the message log position, and only
        // when the notebook has a page at kMessageLogPage, which means more than three pages.
        if (COptions::Get() && COptions::Get()->GetIntOption(OPTION_MESSAGELOG_POSITION) == 2 && m_parentQueue &&
            m_parentQueue->GetPageCount() > kMessageLogPage) {
            m_parentQueue->Highlight(kMessageLogPage);
        }
        break;
    case NotificationId::operation:
        ProcessReply(engineData, static_cast<const COperationNotification&>(*notification));
        break;
    case NotificationId::transferstatus: {
        // Status is dropped for a record with no item, no status line or no active transfer, such
        // as an idle record that received a late update.
        if (!engineData->pItem || !engineData->pStatusLineCtrl || !engineData->active) {
            break;
        }
        const CTransferStatus& status = static_cast<const CTransferStatusNotification&>(*notification).GetStatus();
        // Progress is marked only for a valid status that made progress, is not a listing, and
        // belongs to a file item.
        if (status.IsValid() && status.madeProgress && !status.list &&
            engineData->pItem->GetType() == QueueItemType_File) {
            engineData->pItem->SetMadeProgress(true);
        }
        engineData->pStatusLineCtrl->SetTransferStatus(status);
        break;
    }
    case NotificationId::asyncrequest: {
        std::unique_ptr<CAsyncRequestNotification> request(
            static_cast<CAsyncRequestNotification*>(notification.release()));
        // For file-exists questions the item's own choice is filled in first, so whoever answers
        // sees it preset.
        if (engineData->pItem && request->GetRequestID() == RequestId::fileExists) {
            DispatchFileExists(*engineData, static_cast<CFileExistsNotification&>(*request));
        }
        // Without an item (a listing) the question still needs its answer,
        // or the engine would wait for it for ever.
        if (m_pAsyncRequestQueue) {
            m_pAsyncRequestQueue->AddRequest(*engineData->pEngine, std::move(request));
        }
        else {
            engineData->pEngine->SetAsyncRequestReply(request);
        }
        break;
    }
    case NotificationId::active:
        if (m_dispatch) {
            m_dispatch->HandActivity(static_cast<const CActiveNotification&>(*notification).GetDirection());
        }
        break;
    case NotificationId::local_dir_created:
        if (CContextManager* contexts = CContextManager::Get()) {
            for (CState* tab : contexts->GetAllStates()) {
                tab->LocalDirCreated(static_cast<const CLocalDirCreatedNotification&>(*notification).m_dir);
            }
        }
        break;
    case NotificationId::listing:
    case NotificationId::data:
    case NotificationId::sftp_encryption:
        break;
    }
}

// Presets the answer to a file-exists question. The item's default action is always written first.
// For file items, a pending one-time overwrite always wins. A one-time resume wins only if the
// request is resumable and the item is not in ASCII mode. The one-time action is then cleared, so
// it answers one question only. Example: the one-time action is resume but the request is not
// resumable, so the default stays and the one-time action is still cleared. Non-file items return
// before the clear.
void CQueueView::DispatchFileExists(t_EngineData& engineData, CFileExistsNotification& request)
{
    CFileItem* item = engineData.pItem;
    request.action = static_cast<CFileExistsNotification::OverwriteAction>(item->m_defaultExistsAction);
    if (item->GetType() != QueueItemType_File) {
        return;
    }
    if (item->m_oneTimeAction == CFileExistsNotification::action_overwrite) {
        request.action = CFileExistsNotification::action_overwrite;
    }
    else if (item->m_oneTimeAction == CFileExistsNotification::action_resume && request.resumable &&
             !item->Ascii()) {
        request.action = CFileExistsNotification::action_resume;
    }
    item->m_oneTimeAction = CFileExistsNotification::action_unset;
}

CState* CQueueView::TabOfEngine(const CKestrelonEngine* engine) const
{
    // Returns null when there is no engine or no context manager. Otherwise it returns the first
    // tab whose engine matches.
    if (!engine || !CContextManager::Get()) {
        return nullptr;
    }
    for (CState* tab : CContextManager::Get()->GetAllStates()) {
        if (tab->GetEngine() == engine) {
            return tab;
        }
    }
    return nullptr;
}

// Runs when a tab's command queue grants the exclusive engine request whose id the event carries.
// The first tab that returns an engine for that id is the lender.
void CQueueView::OnExclusiveEngineRequestGranted(wxCommandEvent& event)
{
    CState* lender = nullptr;
    CKestrelonEngine* engine = nullptr;
    if (CContextManager* contexts = CContextManager::Get()) {
        for (CState* tab : contexts->GetAllStates()) {
            if (tab->GetCommandQueue()) {
                engine = tab->GetCommandQueue()->GetEngineExclusive(event.GetId());
                if (engine) {
                    lender = tab;
                    break;
                }
            }
        }
    }
    if (!lender) {
        return;
    }

    t_EngineData* engineData = GetEngineData(engine);
    // If the record is missing, is not a borrowed one, or is no longer active (for example,
    // processing stopped while it waited), the engine goes straight back to its tab.
    if (!engineData || !engineData->transient || !engineData->active) {
        lender->GetCommandQueue()->ReleaseEngine();
        return;
    }
    // Only a record still waiting for the engine takes it. A record in any other state is left as
    // it is.
    if (engineData->state != t_EngineData::waitprimary) {
        return;
    }
    const CServerItem* serverItem =
        engineData->pItem ? static_cast<const CServerItem*>(engineData->pItem->TopLevelItem()) : nullptr;
    if (!lender->GetServer() || !serverItem || !(*lender->GetServer() == serverItem->GetServer())) {
        // The tab moved to another server meanwhile.
        lender->GetCommandQueue()->ReleaseEngine();
        // The item is retried later with an engine of its own rather than the tab's.
        ResetEngine(*engineData, retry);
        return;
    }
    // From here on the record drives the tab's engine. The state follows the item's type, and
    // SendNextCommand starts the work.
    engineData->pEngine = engine;
    engineData->state =
        engineData->pItem->GetType() == QueueItemType_File ? t_EngineData::transfer : t_EngineData::mkdir;
    SendNextCommand(*engineData);
}

void CQueueView::ReleaseExclusiveEngineLock(CKestrelonEngine* engine)
{
    // Finds the lending tab by its engine, so the lock is released only on the tab that holds it.
    CState* tab = TabOfEngine(engine);
    if (tab && tab->GetCommandQueue()) {
        tab->GetCommandQueue()->ReleaseEngine();
    }
}

void CQueueView::PostPasswordRequest()
{
    // QueueEvent defers the question to the event loop, so OnPasswordRequestEvent never runs
    // inside the call that found the waiting record.
    QueueEvent(new wxCommandEvent(ksEVT_QUEUE_PASSWORD_REQUEST));
}

// Takes waiting engines front first. An engine that got a password moves to connect. A refusal
// fails every waiter for the same server, so the user is not asked again for that server in the
// same batch. Each pass removes the engine it looked at, if it is still listed, which keeps the
// loop advancing until the list is empty.
void CQueueView::OnPasswordRequestEvent(wxCommandEvent&)
{
    while (!m_passwordWaiters.empty()) {
        CKestrelonEngine* engine = m_passwordWaiters.front();
        t_EngineData* engineData = GetEngineData(engine);
        if (engineData && engineData->state == t_EngineData::askpassword && engineData->pItem) {
            if (CLoginManager::Get().GetPassword(engineData->engineServer, false)) {
                engineData->state = t_EngineData::connect;
                SendNextCommand(*engineData);
            }
            else {
                FailPasswordWaiters(engineData->engineServer);
            }
        }
        // The work above may have changed the list.
        auto it = std::find(m_passwordWaiters.begin(), m_passwordWaiters.end(), engine);
        if (it != m_passwordWaiters.end()) {
            m_passwordWaiters.erase(it);
        }
    }
}

// Ends only records still asking for a password for exactly this server. Each one leaves the
// waiting list before ResetEngine, so a record that restarts and waits again is kept in the live
// list.
void CQueueView::FailPasswordWaiters(const CServer& server)
{
    // A copy: every end starts the next items, which may wait in turn.
    const std::vector<CKestrelonEngine*> waiters = m_passwordWaiters;
    for (CKestrelonEngine* engine : waiters) {
        t_EngineData* engineData = GetEngineData(engine);
        if (!engineData || engineData->state != t_EngineData::askpassword || !engineData->pItem ||
            !(engineData->engineServer == server)) {
            continue;
        }
        m_passwordWaiters.erase(std::remove(m_passwordWaiters.begin(), m_passwordWaiters.end(), engine),
                                m_passwordWaiters.end());
        engineData->pItem->SetStatusMessage(QueueStatus_interrupted);
        ResetEngine(*engineData, failure);
    }
}

void CQueueView::OnIdleTimer(wxTimerEvent& event)
{
    bool ours = false;
    // The first pass only checks whether the event's id belongs to one of this view's timers.
    // Foreign timer events are skipped on so other handlers receive them.
    for (t_EngineData* engineData : m_engines) {
        if (!engineData->idleDisconnectTimer || engineData->idleDisconnectTimer->GetId() != event.GetId()) {
            continue;
        }
        ours = true;
    }
    if (!ours) {
        event.Skip();
        return;
    }
    // The second pass acts on every record whose one-shot timer has stopped, not only the one
    // whose id matched. Each such timer is dropped either way.
    for (t_EngineData* engineData : m_engines) {
        if (!engineData->idleDisconnectTimer || engineData->idleDisconnectTimer->IsRunning()) {
            continue;
        }
        engineData->idleDisconnectTimer.reset();
        if (engineData->pEngine && engineData->pEngine->IsConnected()) {
            // Ending the record's connection limit first lets other records open connections to
            // that server again.
            EndConnectionLimit(*engineData);
            // Until its answer is in, the engine is busy: the record takes
            // no item (the answer would be taken for the item's own).
            if (engineData->pEngine->Execute(CDisconnectCommand()) == KS_REPLY_WOULDBLOCK) {
                engineData->state = t_EngineData::disconnect;
            }
        }
    }
}

// ---- t_EngineData

t_EngineData::t_EngineData(CQueueView& view)
    : m_view(view)
{
}

// The status line control is destroyed along with the record. The engine is deleted only when the
// record owns it. A transient record's engine belongs to the tab that lent it.
t_EngineData::~t_EngineData()
{
    if (pStatusLineCtrl) {
        pStatusLineCtrl->Destroy();
    }
    if (!transient) {
        delete pEngine;
    }
}

// Every state other than disconnect and connect, including askpassword, waitprimary and list,
// shows as transferring.
CStatusLineSlot::Phase t_EngineData::GetPhase() const
{
    switch (state) {
    case disconnect:
        return Phase::disconnecting;
    case connect:
        return Phase::connecting;
    default:
        return Phase::transferring;
    }
}

void t_EngineData::OnTransferMadeProgress()
{
    if (pItem && pItem->GetType() == QueueItemType_File) {
        pItem->SetMadeProgress(true);
    }
}

void t_EngineData::OnTotalSizeKnown(int64_t size)
{
    if (pItem && pItem->GetType() == QueueItemType_File) {
        m_view.UpdateItemSize(pItem, size);
    }
}

void t_EngineData::OnTransferOffset(int64_t offset)
{
    // StartItem resets attemptOffset to -1, and after that it only grows. Example: offsets of 100
    // and then 40 leave it at 100.
    attemptOffset = std::max(attemptOffset, offset);
}
