// The queue's processor: starting and stopping, choosing the next item and
// the engine record that takes it, the pool of records, the idle timers,
// the end of processing and the shut-down.

#include "interface/queue/queue_view.h"

#include "engine/commands.h"
#include "engine/kestrelon_engine.h"
#include "engine/listing/directory_listing.h"
#include "engine/reply_codes.h"
#include "interface/app/login_manager.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_engine_data.h"
#include "interface/queue/queue_view_failed.h"
#include "interface/queue/queue_view_successful.h"
#include "interface/queue/server_item.h"
#include "interface/queue/status_line_ctrl.h"
#include "interface/tab/async_request_queue.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/recursive_operation.h"
#include "interface/tab/state.h"
#include "interface/tab/state_change_notifications.h"
#include "platform/xdg_dirs.h"

#include <wx/toplevel.h>

#include <algorithm>

namespace {

// Read each time a timer starts, so a change made through the test hook affects only timers
// started afterwards.
int g_idleDisconnectDelayMs = 60000;

int IntOption(int option)
{
    // Gives 0 for every option while there is no options store.
    return COptions::Get() ? COptions::Get()->GetIntOption(option) : 0;
}

// "Number of Transfers", which the store keeps as any number.
int TransferCount()
{
    // Example: 0, or no store at all, gives 1, and 25 gives 10.
    return std::clamp(IntOption(OPTION_NUMTRANSFERS), 1, 10);
}

void NotifyProcessingChanged()
{
    if (CContextManager* contexts = CContextManager::Get()) {
        contexts->NotifyGlobalHandlers(STATECHANGE_QUEUEPROCESSING);
    }
}

const std::vector<CState*>& Tabs()
{
    // An empty static list stands in when there is no context manager, so callers can loop without
    // a check and the returned reference never dangles.
    static const std::vector<CState*> none;
    CContextManager* contexts = CContextManager::Get();
    return contexts ? contexts->GetAllStates() : none;
}

}  // namespace

void CQueueView::SetIdleDisconnectDelayForTesting(int ms)
{
    g_idleDisconnectDelayMs = ms;
}

// Starting sets mode 2 and holds back status-line placement while AdvanceQueue starts every item
// it can. The lines are then placed once. It always returns true.
bool CQueueView::SetActive(bool active)
{
    if (active) {
        m_processingMode = 2;
        ++m_deferStatusLines;
        AdvanceQueue(true);
        --m_deferStatusLines;
        PlaceStatusLines();
        NotifyProcessingChanged();
        return true;
    }

    // Stopping queues the servers' immediate files, turns running recursive downloads into
    // queueing ones, and ends active records. It returns true only if nothing is active by the
    // time the loop ends. Cancelled transfers may finish later.
    m_processingMode = 0;
    for (CServerItem* server : m_servers) {
        server->QueueImmediateFiles();
    }
    // Running recursive downloads go on queueing without starting.
    for (CState* tab : Tabs()) {
        CRecursiveOperation* recursion = tab->GetRecursiveOperation();
        if (recursion->GetOperationMode() == recursive_download) {
            recursion->SwitchMode(recursive_queue_download);
        }
        else if (recursion->GetOperationMode() == recursive_download_flat) {
            recursion->SwitchMode(recursive_queue_download_flat);
        }
    }
    PlaceStatusLines();

    // A copy: a record that waits for a tab's engine ends here, and the
    // end may change the list.
    const std::vector<t_EngineData*> records = m_engines;
    for (t_EngineData* engineData : records) {
        // A record removed by an earlier reset in this loop, or one that is idle, is skipped.
        if (std::find(m_engines.begin(), m_engines.end(), engineData) == m_engines.end() || !engineData->active) {
            continue;
        }
        if (engineData->state == t_EngineData::waitprimary) {
            if (engineData->pItem) {
                engineData->pItem->SetStatusMessage(QueueStatus_interrupted);
            }
            // A record still waiting for a tab's engine has started nothing, so its item simply
            // goes back to the queue.
            ResetEngine(*engineData, requeue);
        }
        else if (engineData->pEngine) {
            engineData->pEngine->Cancel();
        }
    }
    NotifyProcessingChanged();
    return m_activeCount == 0;
}

// The static flag turns nested calls, made from anything that TryStartNextTransfer triggers, into
// no-ops, and the outer loop picks up their work. The flag is shared by every instance.
// CheckQueueFinished runs only in the outermost call, after the flag is cleared.
void CQueueView::AdvanceQueue(bool refresh)
{
    static bool running = false;
    if (running) {
        return;
    }
    running = true;

    while (TryStartNextTransfer()) {
    }
    UpdateIdleTimers();
    if (refresh) {
        UpdateItemCountThrottled();
    }

    running = false;
    CheckQueueFinished();
}

// Considers only idle, owned records that have an engine and are not disconnecting. A timer is
// started when such a record is connected and dropped when it is not. A running timer is never
// restarted, so the delay counts from when the record first sat idle.
void CQueueView::UpdateIdleTimers()
{
    for (t_EngineData* engineData : m_engines) {
        if (engineData->active || engineData->transient || !engineData->pEngine ||
            engineData->state == t_EngineData::disconnect) {
            continue;
        }
        const bool connected = engineData->pEngine->IsConnected();
        if (engineData->idleDisconnectTimer && !connected) {
            engineData->idleDisconnectTimer.reset();
        }
        else if (!engineData->idleDisconnectTimer && connected) {
            engineData->idleDisconnectTimer = std::make_unique<wxTimer>(this);
            engineData->idleDisconnectTimer->StartOnce(g_idleDisconnectDelayMs);
        }
    }
}

// Returns true whenever the caller should try again: after an item started, or after a server item
// vanished while servers remain.
bool CQueueView::TryStartNextTransfer()
{
    if (m_quitState != 0 || m_processingMode == 0) {
        return false;
    }
    if (m_activeCount >= TransferCount()) {
        return false;
    }

    const int downloadLimit = IntOption(OPTION_CONCURRENTDOWNLOADLIMIT);
    const int uploadLimit = IntOption(OPTION_CONCURRENTUPLOADLIMIT);
    int wantedDirection = 0;
    // A limit of 0 or less means no limit. Example: the download limit is 2, two downloads are
    // running and the upload limit is 0, so only direction 2 is asked for. When both limits are
    // reached, nothing starts.
    if (downloadLimit > 0 && m_activeCountDown >= downloadLimit) {
        if (uploadLimit > 0 && m_activeCountUp >= uploadLimit) {
            return false;
        }
        wantedDirection = 2;
    }
    else if (uploadLimit > 0 && m_activeCountUp >= uploadLimit) {
        wantedDirection = 1;
    }

    CFileItem* bestItem = nullptr;
    CServerItem* bestServer = nullptr;
    t_EngineData* bestEngine = nullptr;
    // A copy: creating a download folder may remove its server item.
    const std::vector<CServerItem*> servers = m_servers;
    for (CServerItem* serverItem : servers) {
        t_EngineData* handedOver = nullptr;
        if (!CanStartTransfer(*serverItem, handedOver)) {
            continue;
        }
        CFileItem* item = serverItem->NextIdleFile(m_processingMode == 1, wantedDirection);
        // Download folder items are never transferred. Their local folder is made, and the item is
        // removed.
        while (item && item->GetType() == QueueItemType_Folder && item->Download()) {
            CreateLocalFolder(*item);
            if (RemoveItem(item, true, true, true)) {
                // The server item went too: search again from the start.
                return !m_servers.empty();
            }
            item = serverItem->NextIdleFile(m_processingMode == 1, wantedDirection);
        }
        if (!item) {
            continue;
        }
        // The highest priority wins, and ties keep the server met first. An item of the highest
        // priority ends the search at once.
        if (!bestItem || item->GetPriority() > bestItem->GetPriority()) {
            bestItem = item;
            bestServer = serverItem;
            bestEngine = handedOver;
            if (item->GetPriority() == QueuePriority_highest) {
                break;
            }
        }
    }
    if (!bestItem) {
        return false;
    }

    // The record that CanStartTransfer handed over for the winning server is used. Otherwise an
    // idle record is found, or a new one is made.
    t_EngineData* engineData = bestEngine ? bestEngine : GetIdleEngine(&bestServer->GetServer(), false);
    if (!engineData) {
        return false;
    }
    StartItem(*engineData, *bestServer, *bestItem);
    return true;
}

void CQueueView::CreateLocalFolder(CFileItem& folder)
{
    const wxString path = folder.GetLocalPath().GetPath();
    ks::platform::MakeDirs(path.utf8_string(), 0777);
    for (CState* tab : Tabs()) {
        tab->RefreshLocalFile(path);
    }
}

// Binds the item and the record to each other and raises the counters that TryStartNextTransfer
// and CanStartTransfer compare against their limits.
void CQueueView::StartItem(t_EngineData& engineData, CServerItem& serverItem, CFileItem& item)
{
    item.SetActive(true);
    engineData.pItem = &item;
    item.m_pEngineData = &engineData;
    engineData.active = true;
    engineData.idleDisconnectTimer.reset();
    ++serverItem.m_activeCount;
    ++m_activeCount;
    if (item.Download()) {
        ++m_activeCountDown;
    }
    else {
        ++m_activeCountUp;
    }

    const CServer oldServer = engineData.engineServer;
    engineData.engineServer = serverItem.GetServer();
    // When the server is unchanged and its logon type is ASK, the user and password the engine
    // already used are kept.
    if (engineData.engineServer.GetLogonType() == ASK && oldServer == engineData.engineServer) {
        // The queue's records of such a server carry no password: the one
        // the engine logged in with stays for its reconnects.
        engineData.engineServer.SetUser(oldServer.GetUser(), oldServer.GetPass());
    }
    engineData.attemptOffset = -1;
    engineData.loggedInForItem = false;

    // A waitprimary record keeps its state. It moves on only when the tab lends its engine.
    // Otherwise the state is chosen as follows: not connected leads to askpassword or connect,
    // connected to another server leads to disconnect, and the same server leads to transfer or
    // mkdir.
    if (engineData.state != t_EngineData::waitprimary) {
        if (!engineData.pEngine->IsConnected()) {
            engineData.state = NeedsPassword(engineData.engineServer) ? t_EngineData::askpassword
                                                                       : t_EngineData::connect;
        }
        else if (!(oldServer == engineData.engineServer)) {
            engineData.state = t_EngineData::disconnect;
        }
        else {
            engineData.state =
                item.GetType() == QueueItemType_File ? t_EngineData::transfer : t_EngineData::mkdir;
        }
    }

    // Only file items are counted and given a status line. The rows after the item move down by
    // one for the line beneath it.
    if (item.GetType() == QueueItemType_File) {
        ++m_itemCount;
        UpdateItemCountThrottled();
        ShiftSelectionAfterInsert(RowOfItem(&item) + 1);
        PlaceStatusLine(engineData, item);
    }
    SendNextCommand(engineData);
}

// Only ASK servers can need a password. Because the server is taken by non-const reference,
// GetPassword may store a remembered password in it.
bool CQueueView::NeedsPassword(CServer& server) const
{
    if (server.GetLogonType() != ASK) {
        return false;
    }
    // The record the engine connects with takes the remembered password.
    return !CLoginManager::Get().GetPassword(server, true);
}

// Answers whether the server is listed as connection-limited. As a side effect, the server leaves
// the list once no record is connected to it.
bool CQueueView::IsConnectionLimited(const CServer& server)
{
    auto it = std::find(m_connectionLimited.begin(), m_connectionLimited.end(), server);
    if (it == m_connectionLimited.end()) {
        return false;
    }
    for (t_EngineData* engineData : m_engines) {
        if (engineData->pEngine && engineData->engineServer == server && engineData->pEngine->IsConnected()) {
            return true;
        }
    }
    // Nobody holds a connection to it any more: the limit is free.
    m_connectionLimited.erase(it);
    return false;
}

void CQueueView::EndConnectionLimit(const t_EngineData& engineData)
{
    m_connectionLimited.erase(
        std::remove(m_connectionLimited.begin(), m_connectionLimited.end(), engineData.engineServer),
        m_connectionLimited.end());
}

// The out-parameter receives a record the caller must use, or is left null. With no limit (0 or
// less) any record will do. Otherwise the count is the server item's active items plus one if any
// tab browses that server. Example: limit 2, one active item and a browsing tab give a count of 2,
// so only an idle record already connected there can take more.
bool CQueueView::CanStartTransfer(const CServerItem& serverItem, t_EngineData*& engineData)
{
    const CServer& server = serverItem.GetServer();
    if (IsConnectionLimited(server)) {
        // Only a record that holds a connection to it may take more.
        t_EngineData* idle = GetIdleEngine(&server, false);
        if (idle && idle->pEngine && idle->pEngine->IsConnected() && idle->engineServer == server) {
            engineData = idle;
            return true;
        }
        return false;
    }

    const int limit = server.GetMaximumMultipleConnections();
    if (limit <= 0) {
        return true;
    }

    int count = serverItem.m_activeCount;
    CState* browsing = nullptr;
    for (CState* tab : Tabs()) {
        if (tab->GetServer() && *tab->GetServer() == server) {
            browsing = tab;
            ++count;
            break;
        }
    }
    if (count < limit) {
        return true;
    }

    engineData = GetIdleEngine(&server, true);
    if (engineData && engineData->pEngine && engineData->pEngine->IsConnected() &&
        engineData->engineServer == server) {
        return true;
    }
    // GetIdleEngine may have returned a record for another server, so the out-parameter is cleared
    // before failing.
    if (!browsing || count > 1 || !browsing->GetEngine()) {
        engineData = nullptr;
        return false;
    }

    // The tab's engine may be borrowed only when the tab's own connection is the only one in use.
    CKestrelonEngine* tabEngine = browsing->GetEngine();
    if (t_EngineData* existing = GetEngineData(tabEngine)) {
        engineData = existing;
        return existing->transient && !existing->active;
    }
    // The new borrowed record does not own the tab's engine. If this server's item loses to
    // another, the record stays idle and CheckQueueFinished deletes it.
    auto* borrowed = new t_EngineData(*this);
    borrowed->transient = true;
    borrowed->state = t_EngineData::waitprimary;
    borrowed->pEngine = tabEngine;
    m_engines.push_back(borrowed);
    engineData = borrowed;
    return true;
}

// Picks an idle record, skipping disconnecting ones and, unless allowed, transient ones. The order
// of preference is: with no server, the first idle record. With a server, an idle record connected
// to it, then the first idle record of any kind. Only after that is a new one made.
t_EngineData* CQueueView::GetIdleEngine(const CServer* server, bool allowTransient)
{
    t_EngineData* result = nullptr;
    int idleTransient = 0;
    for (t_EngineData* engineData : m_engines) {
        // A record still disconnecting after its idle time is not free yet.
        if (engineData->active || engineData->state == t_EngineData::disconnect) {
            continue;
        }
        if (engineData->transient) {
            ++idleTransient;
            if (!allowTransient) {
                continue;
            }
        }
        if (!server) {
            return engineData;
        }
        if (engineData->pEngine && engineData->pEngine->IsConnected() && engineData->engineServer == *server) {
            return engineData;
        }
        if (!result) {
            result = engineData;
        }
    }
    if (result) {
        return result;
    }
    // The cap leaves out idle transient records. Example: two transfers allowed, one active owned
    // record and one idle borrowed record give 2 - 1 = 1, which is below 2, so a new record is
    // made.
    if (static_cast<int>(m_engines.size()) - idleTransient >= TransferCount() || !m_context) {
        return nullptr;
    }

    // The new record owns its engine, and the destructor deletes it.
    auto* engineData = new t_EngineData(*this);
    engineData->pEngine = new CKestrelonEngine(*m_context);
    engineData->pEngine->Init(this);
    m_engines.push_back(engineData);
    return engineData;
}

// Relists the current remote folder of tabs, using only an idle owned record already connected to
// that server. A tab is skipped if a record is already listing its server or if the same listing
// (server, path and first list time) was the last one refreshed.
void CQueueView::RefreshTabListings()
{
    if (m_quitState != 0) {
        return;
    }
    for (CState* tab : Tabs()) {
        const CServer* server = tab->GetServer();
        const std::shared_ptr<const CDirectoryListing> listing = tab->GetRemoteDir();
        if (!server || !listing) {
            continue;
        }
        bool listedNow = false;
        for (t_EngineData* engineData : m_engines) {
            if (engineData->active && engineData->state == t_EngineData::list &&
                engineData->engineServer == *server) {
                listedNow = true;
                break;
            }
        }
        if (listedNow || (m_lastRefreshServer == *server && m_lastRefreshPath == listing->m_path &&
                          m_lastRefreshTime == listing->m_firstListTime)) {
            continue;
        }

        // Only a record already connected there; none is made for this.
        t_EngineData* engineData = nullptr;
        for (t_EngineData* candidate : m_engines) {
            if (!candidate->active && !candidate->transient && candidate->pEngine &&
                candidate->engineServer == *server && candidate->pEngine->IsConnected()) {
                engineData = candidate;
                break;
            }
        }
        if (!engineData) {
            continue;
        }
        // These are recorded before the command runs, so a listing whose command fails at once is
        // not tried again.
        m_lastRefreshServer = *server;
        m_lastRefreshPath = listing->m_path;
        m_lastRefreshTime = listing->m_firstListTime;

        const int reply = engineData->pEngine->Execute(CListCommand(listing->m_path, wxString(), LIST_FLAG_AVOID));
        if (reply == KS_REPLY_WOULDBLOCK) {
            engineData->active = true;
            engineData->state = t_EngineData::list;
            engineData->idleDisconnectTimer.reset();
            ++m_activeCount;
            // The list counts as active work, so at most one listing starts per call.
            break;
        }
    }
}

void CQueueView::CheckQueueFinished()
{
    // Idle borrowed records go first. Each is erased from the list before being deleted, which
    // also returns the tab's engine.
    for (auto it = m_engines.begin(); it != m_engines.end();) {
        t_EngineData* engineData = *it;
        if (engineData->transient && !engineData->active) {
            it = m_engines.erase(it);
            DeleteEngineRecord(engineData);
        }
        else {
            ++it;
        }
    }

    if (m_activeCount != 0) {
        return;
    }
    // At rest the list shows every row at once, the tab and the status bar
    // their last counts.
    FlushPendingListUpdate();
    FlushPendingTabTitle();
    m_parentQueue->GetQueueView_Failed()->FlushPendingTabTitle();
    m_parentQueue->GetQueueView_Successful()->FlushPendingTabTitle();
    if (m_queueSizePending) {
        m_queueSizeTimer.Stop();
        ShowQueueSize();
    }

    // The action after completion may close the window itself.
    const bool closing = m_quitState != 0;
    // Queued items wait for a record that disconnects after its idle time;
    // its answer starts them.
    if (m_processingMode != 0 && !closing && !m_servers.empty() &&
        std::any_of(m_engines.begin(), m_engines.end(),
                    [](const t_EngineData* engineData) { return engineData->state == t_EngineData::disconnect; })) {
        return;
    }
    if (m_processingMode != 0) {
        m_processingMode = 0;
        // The mode is already 0, so a listing started here does not keep processing alive.
        RefreshTabListings();
        NotifyProcessingChanged();
        // Crash safety: what ended leaves the store now, not at the close.
        if (!closing) {
            SaveChanges();
            RunActionAfter(false);
        }
    }
    // On quit, the main window is closed once the queue is at rest, unless a shutdown is already
    // running.
    if (closing && m_pMainFrame && !m_inShutDown) {
        m_pMainFrame->Close();
    }
}

// Removes every reference the view holds to the record's engine (pending questions, password
// waiters, a tab's exclusive lock and the status line list) before deleting it. The caller must
// have taken the record out of m_engines already.
void CQueueView::DeleteEngineRecord(t_EngineData* engineData)
{
    if (engineData->pEngine && m_pAsyncRequestQueue) {
        m_pAsyncRequestQueue->RemoveEngine(engineData->pEngine);
    }
    m_passwordWaiters.erase(
        std::remove(m_passwordWaiters.begin(), m_passwordWaiters.end(), engineData->pEngine),
        m_passwordWaiters.end());
    if (engineData->transient) {
        ReleaseExclusiveEngineLock(engineData->pEngine);
    }
    if (engineData->pStatusLineCtrl) {
        m_statusLines.erase(std::remove(m_statusLines.begin(), m_statusLines.end(), engineData->pStatusLineCtrl),
                            m_statusLines.end());
    }
    delete engineData;
}

void CQueueView::DeleteEngineRecords()
{
    std::vector<t_EngineData*> records;
    // The swap leaves m_engines empty while the records are deleted, so nothing reached from the
    // deletions sees them.
    records.swap(m_engines);
    for (t_EngineData* engineData : records) {
        DeleteEngineRecord(engineData);
    }
}

void CQueueView::OnOptionsChanged(const changed_options_t&)
{
    // Raised limits start more items at once. While processing is off, nothing happens.
    if (m_processingMode != 0) {
        AdvanceQueue(true);
    }
}
