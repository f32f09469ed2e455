// The command cycle of one engine record: the command its state calls for,
// the judgement of the engine's reply, retries and reconnects, and the end
// of an item's work in the successful or failed list or back in the queue.

#include "interface/queue/queue_view.h"

#include "engine/commands.h"
#include "engine/kestrelon_engine.h"
#include "engine/notification.h"
#include "engine/reply_codes.h"
#include "interface/app/login_manager.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/queue/folder_scan_item.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_engine_data.h"
#include "interface/queue/queue_view_failed.h"
#include "interface/queue/queue_view_successful.h"
#include "interface/queue/server_item.h"
#include "interface/queue/status_line_ctrl.h"
#include "interface/tab/async_request_queue.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/state.h"

#include <algorithm>

namespace {

// True only when every bit of `bits` is set in `code`, so HasBits(code, KS_REPLY_TIMEOUT |
// KS_REPLY_ERROR) needs both bits, and a `bits` of zero always matches.
bool HasBits(int code, int bits)
{
    return (code & bits) == bits;
}

// The engine found no connection when the command was to start: the
// server had closed it first. A close that the engine took after the
// command was submitted reaches us as an idle connection's, before or
// after this reply.
bool FoundNoConnection(int code)
{
    // A reply that has the not-connected bit without the disconnected bit counts as "no connection
    // at start". A reply with both bits is a loss in the middle of a step and is handled
    // separately.
    return HasBits(code, KS_REPLY_NOTCONNECTED) && !HasBits(code, KS_REPLY_DISCONNECTED);
}

// Stops at zero, so a second decrement of a counter that is already 0 leaves it at 0 instead of
// making it negative.
void LowerCounter(int& count)
{
    if (count > 0) {
        --count;
    }
}

// The remote directory of an upload folder item: its name inside its
// remote path, or the remote path itself when it has no name.
CServerPath FolderToCreate(const CFileItem& folder)
{
    // For example, remote path /a with name "b" gives /a/b, and /a with an empty name gives /a
    // itself.
    CServerPath path = folder.GetRemotePath();
    if (!folder.GetRemoteFile().empty()) {
        path.AddSegment(folder.GetRemoteFile());
    }
    return path;
}

}  // namespace

// Only an active record that has a status line control has a line to clear.
void CQueueView::ClearStatusLine(t_EngineData& engineData)
{
    if (engineData.active && engineData.pStatusLineCtrl) {
        engineData.pStatusLineCtrl->ClearTransferStatus();
    }
}

// Steps through the record's states. A command the engine answers later (WOULDBLOCK) ends the
// call, and its reply comes back through ProcessReply. An immediate answer sets the next state and
// loops, so one call can chain several steps.
void CQueueView::SendNextCommand(t_EngineData& engineData)
{
    for (;;) {
        CFileItem* item = engineData.pItem;
        // The record may have no item, for example while it is only disconnecting, so the status
        // message is set only when there is one.
        const auto show = [&](QueueStatusMessage status) {
            if (item) {
                item->SetStatusMessage(status);
                RefreshItem(item);
            }
        };

        switch (engineData.state) {
        case t_EngineData::waitprimary:
            if (item) {
                item->SetStatusMessage(QueueStatus_wait_browsing);
            }
            // The tab is asked for exclusive use of its engine. Without a tab or command queue,
            // the record ends with retry, which only refreshes the item's row and leaves it where
            // it is.
            if (CState* tab = TabOfEngine(engineData.pEngine); tab && tab->GetCommandQueue()) {
                tab->GetCommandQueue()->RequestExclusiveEngine(true);
            }
            else {
                ResetEngine(engineData, retry);
            }
            return;
        case t_EngineData::disconnect: {
            show(QueueStatus_disconnecting);
            // A command still running ends the call, and its answer arrives in ProcessReply's
            // disconnect case.
            if (engineData.pEngine->Execute(CDisconnectCommand()) == KS_REPLY_WOULDBLOCK) {
                return;
            }
            // After an immediate disconnect, the record logs in again, first asking for a password
            // if the server needs one.
            engineData.state =
                NeedsPassword(engineData.engineServer) ? t_EngineData::askpassword : t_EngineData::connect;
            ClearStatusLine(engineData);
            continue;
        }
        case t_EngineData::askpassword:
            show(QueueStatus_wait_password);
            // Only the first waiting engine posts the password request; later ones only join
            // m_passwordWaiters behind it.
            if (m_passwordWaiters.empty()) {
                PostPasswordRequest();
            }
            m_passwordWaiters.push_back(engineData.pEngine);
            return;
        case t_EngineData::connect: {
            show(QueueStatus_connecting);
            const int reply = engineData.pEngine->Execute(CConnectCommand(engineData.engineServer, false));
            if (reply == KS_REPLY_WOULDBLOCK) {
                return;
            }
            // A connect refused because the engine is already connected is turned into a
            // disconnect first, and the loop then connects again.
            if (reply == (KS_REPLY_ALREADYCONNECTED | KS_REPLY_ERROR)) {
                engineData.state = t_EngineData::disconnect;
                continue;
            }
            if (reply == KS_REPLY_OK) {
                // File items go on to the transfer, and every other item type goes to creating its
                // folder.
                engineData.state = item && item->GetType() == QueueItemType_File ? t_EngineData::transfer
                                                                                 : t_EngineData::mkdir;
                // Marks the login as made for this item, so ReconnectForStep counts a later
                // missing connection as a failure.
                engineData.loggedInForItem = true;
                ClearStatusLine(engineData);
                return;
            }
            // False means no item or no retries left (the item went to the failed list). Otherwise
            // the state is still connect, and the loop tries again.
            if (!CountFailure(engineData)) {
                return;
            }
            continue;
        }
        case t_EngineData::transfer: {
            show(QueueStatus_transferring);
            t_transferSettings settings;
            settings.binary = !item->Ascii();
            // Cleared so ProcessTransferReply only compares an offset this attempt itself reached
            // against m_furthestOffset.
            engineData.attemptOffset = -1;
            const int reply = engineData.pEngine->Execute(
                CFileTransferCommand(item->GetLocalPath().GetPath() + item->GetLocalFile(), item->GetRemotePath(),
                                     item->GetRemoteFile(), item->Download(), settings));
            if (reply == KS_REPLY_WOULDBLOCK) {
                return;
            }
            // The connection was already gone, so the record reconnects (state connect) and loops,
            // unless the item ran out of retries or a transient engine was given back.
            if (FoundNoConnection(reply)) {
                if (!ReconnectForStep(engineData)) {
                    return;
                }
                continue;
            }
            if (reply == KS_REPLY_OK) {
                ResetEngine(engineData, success);
                return;
            }
            // Any other failure is counted. The state stays transfer, so the loop starts the same
            // transfer again.
            if (!CountFailure(engineData)) {
                return;
            }
            continue;
        }
        case t_EngineData::mkdir: {
            show(QueueStatus_creating_dir);
            const int reply = engineData.pEngine->Execute(CMkdirCommand(FolderToCreate(*item)));
            if (reply == KS_REPLY_WOULDBLOCK) {
                return;
            }
            if (FoundNoConnection(reply)) {
                if (!ReconnectForStep(engineData)) {
                    return;
                }
                continue;
            }
            // Creating a folder is not retried: any immediate answer except OK ends the item as a
            // failure.
            ResetEngine(engineData, reply == KS_REPLY_OK ? success : failure);
            return;
        }
        default:
            return;
        }
    }
}

// engineData is a reference to a pointer because SwitchEngine may move the item to another record
// and redirect the caller to it.
void CQueueView::ProcessReply(t_EngineData*& engineData, const COperationNotification& notification)
{
    const int code = notification.nReplyCode;
    // A disconnect that answers no command is not a reply to any step, and it is ignored here.
    if (HasBits(code, KS_REPLY_DISCONNECTED) && notification.commandId == Command::none) {
        return;
    }
    if (m_pAsyncRequestQueue) {
        m_pAsyncRequestQueue->ClearPending(engineData->pEngine);
    }
    // The answer to an idle record's disconnect (its idle time ran out): the
    // record is free again, and an item may have waited for it.
    if (!engineData->active && engineData->state == t_EngineData::disconnect) {
        engineData->state = t_EngineData::none;
        // With processing mode 0 the queue is not advanced.
        if (m_processingMode != 0) {
            AdvanceQueue(false);
        }
        return;
    }

    CFileItem* item = engineData->pItem;
    // A canceled command: without an item the record is simply freed, an item marked for removal
    // is removed, and any other item is put back in the queue.
    if (HasBits(code, KS_REPLY_CANCELED | KS_REPLY_ERROR)) {
        if (!item) {
            ResetEngine(*engineData, requeue);
        }
        else if (item->PendingRemoval()) {
            item->SetStatusMessage(QueueStatus_interrupted);
            ResetEngine(*engineData, remove);
        }
        else {
            // A file that got partway keeps a one-time resume action. m_furthestOffset keeps the
            // largest offset reached, so the next attempt continues rather than starting over.
            if (item->GetType() == QueueItemType_File && item->MadeProgress()) {
                item->SetMadeProgress(false);
                item->m_oneTimeAction = CFileExistsNotification::action_resume;
                item->m_furthestOffset = std::max(item->m_furthestOffset, engineData->attemptOffset);
            }
            item->SetStatusMessage(QueueStatus_interrupted);
            ResetEngine(*engineData, requeue);
        }
        return;
    }

    // Same path as in SendNextCommand: reconnect, then ClosingSteps, which may ask for a password
    // before connecting.
    if (FoundNoConnection(code) &&
        (engineData->state == t_EngineData::transfer || engineData->state == t_EngineData::mkdir)) {
        if (ReconnectForStep(*engineData)) {
            ClosingSteps(*engineData);
        }
        return;
    }

    switch (engineData->state) {
    case t_EngineData::disconnect:
        // An active record logs in again. An idle record just becomes free.
        if (engineData->active) {
            engineData->state = t_EngineData::connect;
            ClearStatusLine(*engineData);
        }
        else {
            engineData->state = t_EngineData::none;
        }
        break;
    case t_EngineData::connect:
        ProcessConnectReply(engineData, code);
        return;
    case t_EngineData::transfer:
        ProcessTransferReply(engineData, code);
        return;
    case t_EngineData::list:
        // Any reply to a listing ends the item by removing it.
        ResetEngine(*engineData, remove);
        return;
    case t_EngineData::mkdir:
        if (code == KS_REPLY_OK) {
            ResetEngine(*engineData, success);
            return;
        }
        // Errors other than a lost connection fail the folder item at once. A loss is counted and
        // retried below.
        if (!HasBits(code, KS_REPLY_DISCONNECTED)) {
            ResetEngine(*engineData, failure);
            return;
        }
        // Lost in the middle of the step: said as for a transfer.
        if (CFileItem* item = engineData->pItem) {
            item->SetStatusMessage(QueueStatus_disconnected);
            RefreshItem(item);
        }
        if (!CountFailure(*engineData)) {
            return;
        }
        // A transient engine, which belongs to a tab, is given back with retry instead of being
        // switched or reconnected.
        if (engineData->transient) {
            ResetEngine(*engineData, retry);
            return;
        }
        ContinueAfterLostConnection(engineData);
        return;
    default:
        return;
    }
    // Only the disconnect case breaks out of the switch. The other cases return by themselves.
    ClosingSteps(*engineData);
}

void CQueueView::ProcessConnectReply(t_EngineData*& engineData, int code)
{
    CFileItem* item = engineData->pItem;
    if (!item) {
        ResetEngine(*engineData, requeue);
        return;
    }
    if (code == KS_REPLY_OK) {
        // Same choice of next step as in SendNextCommand's connect case, then ClosingSteps sends
        // it.
        engineData->state = item->GetType() == QueueItemType_File ? t_EngineData::transfer : t_EngineData::mkdir;
        engineData->loggedInForItem = true;
        ClearStatusLine(*engineData);
        ClosingSteps(*engineData);
        return;
    }

    // Checked in order: a failed password first (the login manager is told that its cached
    // password failed), then a timeout, then a lost connection, else a general connect failure.
    if (HasBits(code, KS_REPLY_PASSWORDFAILED)) {
        CLoginManager::Get().CachedPasswordFailed(engineData->engineServer);
        item->SetStatusMessage(QueueStatus_incorrect_password);
    }
    else if (HasBits(code, KS_REPLY_TIMEOUT | KS_REPLY_ERROR)) {
        item->SetStatusMessage(QueueStatus_timeout);
    }
    else if (HasBits(code, KS_REPLY_DISCONNECTED)) {
        item->SetStatusMessage(QueueStatus_disconnected);
    }
    else {
        item->SetStatusMessage(QueueStatus_connection_failed);
    }
    RefreshItem(item);

    // Only the exact code ERROR|DISCONNECTED, and only when another of our engines is connected to
    // the same server. Each server is listed once in m_connectionLimited.
    if (code == (KS_REPLY_ERROR | KS_REPLY_DISCONNECTED) && HasOtherConnectedEngine(*engineData)) {
        // The server admits no further connection while one of ours is
        // open: the item waits for that one, uncounted, and no new
        // connection is tried meanwhile.
        if (std::find(m_connectionLimited.begin(), m_connectionLimited.end(), engineData->engineServer) ==
            m_connectionLimited.end()) {
            m_connectionLimited.push_back(engineData->engineServer);
        }
        ResetEngine(*engineData, retry);
        return;
    }
    if (!CountFailure(*engineData)) {
        return;
    }
    // A non-transient record tries another engine already logged in to the same server. If there
    // is none, the state stays connect and ClosingSteps tries again.
    if (!engineData->transient) {
        SwitchEngine(engineData);
    }
    ClosingSteps(*engineData);
}

void CQueueView::ProcessTransferReply(t_EngineData*& engineData, int code)
{
    CFileItem* item = engineData->pItem;
    if (!item) {
        ResetEngine(*engineData, requeue);
        return;
    }
    if (code == KS_REPLY_OK) {
        ResetEngine(*engineData, success);
        return;
    }

    // A local write failure is not a server fault: it skips the resume handling and fails the item
    // below.
    const bool writeFailed = HasBits(code, KS_REPLY_WRITEFAILED | KS_REPLY_ERROR);
    const bool disconnected = HasBits(code, KS_REPLY_DISCONNECTED);
    if (item->GetType() == QueueItemType_File && item->MadeProgress() && !writeFailed) {
        // Resumed next time. The attempt counts unless it got further into
        // the file than every earlier one: a server that always drops the
        // transfer at the same point must not keep the item for ever.
        item->SetMadeProgress(false);
        item->m_oneTimeAction = CFileExistsNotification::action_resume;
        // For example, with m_furthestOffset 1000, an attempt reaching 1500 is not counted. The
        // next attempt that stops at 1500 again does not get further, so it is counted.
        const bool gotFurther = engineData->attemptOffset > item->m_furthestOffset;
        item->m_furthestOffset = std::max(item->m_furthestOffset, engineData->attemptOffset);
        if (!gotFurther) {
            item->SetStatusMessage(disconnected ? QueueStatus_disconnected : QueueStatus_could_not_start);
            RefreshItem(item);
            if (!CountFailure(*engineData)) {
                return;
            }
        }
        // A dropped connection needs another engine or a new login. Otherwise the transfer is
        // started again on the same connection.
        if (disconnected) {
            ContinueAfterLostConnection(engineData);
        }
        else {
            ClosingSteps(*engineData);
        }
        return;
    }

    // Checked in order: timeout, lost connection, local write failure and critical error. The last
    // two fail the item at once without counting. Everything else is a counted retry.
    if (HasBits(code, KS_REPLY_TIMEOUT | KS_REPLY_ERROR)) {
        item->SetStatusMessage(QueueStatus_timeout);
    }
    else if (disconnected) {
        item->SetStatusMessage(QueueStatus_disconnected);
    }
    else if (writeFailed) {
        item->SetStatusMessage(QueueStatus_local_file_unwriteable);
        ResetEngine(*engineData, failure);
        return;
    }
    else if (HasBits(code, KS_REPLY_CRITICALERROR | KS_REPLY_ERROR)) {
        item->SetStatusMessage(QueueStatus_could_not_start);
        ResetEngine(*engineData, failure);
        return;
    }
    else {
        item->SetStatusMessage(QueueStatus_could_not_start);
    }
    RefreshItem(item);

    if (!CountFailure(*engineData)) {
        return;
    }
    // Without a loss the state is still transfer, so ClosingSteps repeats it. After a loss, a
    // transient engine is given back and a non-transient one switches or reconnects.
    if (!disconnected) {
        ClosingSteps(*engineData);
    }
    else if (engineData->transient) {
        ResetEngine(*engineData, retry);
    }
    else {
        ContinueAfterLostConnection(engineData);
    }
}

// The connection was gone when the step was to start: no fault of the
// item, which goes on after a reconnect. Only a connection that the record
// logged in with for this item counts as lost (as a close in the middle of
// a step does): a server that ends every login at once cannot keep the
// item for ever. A tab's engine is counted the same way before it is given
// back; the item starts again on it, which logs in again.
bool CQueueView::ReconnectForStep(t_EngineData& engineData)
{
    // loggedInForItem is set only by a successful connect for this item, and it is cleared by
    // CountFailure and by SwitchEngine. A connection that was already counted or inherited
    // therefore costs nothing.
    if (CFileItem* item = engineData.pItem; item && engineData.loggedInForItem) {
        item->SetStatusMessage(QueueStatus_disconnected);
        RefreshItem(item);
        if (!CountFailure(engineData)) {
            return false;
        }
    }
    if (engineData.transient) {
        ResetEngine(engineData, retry);
        return false;
    }
    // The caller then connects, either at once in SendNextCommand's loop or through ClosingSteps,
    // which may first ask for a password.
    engineData.state = t_EngineData::connect;
    return true;
}

// Returns whether the item moved to another connected engine. In that case engineData now points
// to that record.
bool CQueueView::ContinueAfterLostConnection(t_EngineData*& engineData)
{
    const bool switched = SwitchEngine(engineData);
    if (!switched) {
        engineData->state = t_EngineData::connect;
    }
    ClosingSteps(*engineData);
    return switched;
}

void CQueueView::ClosingSteps(t_EngineData& engineData)
{
    // A record about to log in without a known password asks for one first.
    if (engineData.state == t_EngineData::connect && NeedsPassword(engineData.engineServer)) {
        engineData.state = t_EngineData::askpassword;
    }
    // With processing mode 0 no new command is sent: the item leaves the engine, removed if it is
    // marked for removal and otherwise requeued.
    if (m_processingMode == 0) {
        ResetEngine(engineData, engineData.pItem && engineData.pItem->PendingRemoval() ? remove : requeue);
        return;
    }
    // Otherwise the step for the current state is started.
    SendNextCommand(engineData);
}

// Returns true while the item may be tried again. False means there is no item, or the item has
// just been ended as a failure.
bool CQueueView::CountFailure(t_EngineData& engineData)
{
    CFileItem* item = engineData.pItem;
    if (!item) {
        return false;
    }
    // Stops counting at 255.
    if (item->m_errorCount < 255) {
        ++item->m_errorCount;
    }
    // A counted failure is the last the login answers for: the close that
    // may follow it (a "421" and the close) is the same event of the
    // server's, and the next step that finds the connection gone counts
    // nothing.
    engineData.loggedInForItem = false;
    // Without options the limit is 2. For example, a limit of 2 allows counts 1 and 2, and the
    // third counted failure moves the item to the failed list.
    const int allowed = COptions::Get() ? COptions::Get()->GetIntOption(OPTION_RECONNECTCOUNT) : 2;
    if (item->m_errorCount <= allowed) {
        return true;
    }
    ResetEngine(engineData, failure);
    return false;
}

void CQueueView::ResetEngine(t_EngineData& engineData, ResetReason reason)
{
    // An inactive record has nothing to release, so a second reset does nothing.
    if (!engineData.active) {
        return;
    }
    // Status lines are not placed again during the reset. They are placed once at the end, after
    // AdvanceQueue may have started other items.
    ++m_deferStatusLines;

    if (CFileItem* item = engineData.pItem) {
        auto* serverItem = static_cast<CServerItem*>(item->TopLevelItem());
        LowerCounter(serverItem->m_activeCount);

        if (item->GetType() == QueueItemType_File) {
            // The line reports the size it learnt while the item still
            // counts in the totals.
            ClearStatusLine(engineData);
            HideStatusLine(engineData);
            // The item's status line sat in the row after the item's. With it hidden, selected
            // rows below move up by one.
            ShiftSelectionAfterRemove(RowOfItem(item) + 1);
            if (m_itemCount > 0) {
                --m_itemCount;
            }
            UpdateItemCountThrottled();

            // A finished or stopped download changed a local file, so every tab refreshes that
            // file.
            if (item->Download()) {
                RefreshLocalFileInTabs(item->GetLocalPath().GetPath() + item->GetLocalFile());
            }
            // The edit callback hears only final ends (success, failure, remove), not requeue or
            // retry. After success the edit kind is cleared, so later ends of this item are not
            // reported.
            if (item->m_editKind != CEditHandler::none && reason != requeue && reason != retry) {
                if (m_editTransferEnded) {
                    m_editTransferEnded(*item, serverItem->GetServer(),
                                        reason == success ? EditTransferEnd::succeeded : EditTransferEnd::failed);
                }
                if (reason == success) {
                    item->m_editKind = CEditHandler::none;
                }
            }
            // A failed item loses its resume state, so a later try starts without resuming.
            if (reason == failure) {
                item->SetMadeProgress(false);
                item->m_oneTimeAction = CFileExistsNotification::action_unset;
            }
        }

        // Item and record are unlinked both ways before EndItem, which may move the item to
        // another list or delete it.
        item->SetActive(false);
        LowerCounter(item->Download() ? m_activeCountDown : m_activeCountUp);
        item->m_pEngineData = nullptr;
        engineData.pItem = nullptr;
        EndItem(engineData, item, reason);
    }

    LowerCounter(m_activeCount);
    engineData.active = false;
    // A record that was waiting for a tab's engine withdraws its request for exclusive use.
    if (engineData.state == t_EngineData::waitprimary && engineData.pEngine) {
        if (CState* tab = TabOfEngine(engineData.pEngine); tab && tab->GetCommandQueue()) {
            tab->GetCommandQueue()->RequestExclusiveEngine(false);
        }
    }
    engineData.state = t_EngineData::none;
    // If the engine is still logged in, a connection to that server is free, and items waiting
    // under the connection limit can use it.
    if (engineData.pEngine && engineData.pEngine->IsConnected()) {
        // A connection of ours to that server is free now.
        EndConnectionLimit(engineData);
    }

    // The freed record can take the next item.
    AdvanceQueue(true);
    --m_deferStatusLines;
    PlaceStatusLines();
}

void CQueueView::EndItem(t_EngineData&, CFileItem* item, ResetReason reason)
{
    switch (reason) {
    case success:
        // With auto-clear on, successful items are removed instead of being kept in the successful
        // list.
        if (m_parentQueue->GetQueueView_Successful()->AutoClear()) {
            RemoveItem(item, true, true, true);
        }
        else {
            item->SetStatusMessage(QueueStatus_none);
            MoveToList(item, *m_parentQueue->GetQueueView_Successful());
        }
        break;
    case failure:
        MoveToList(item, *m_parentQueue->GetQueueView_Failed());
        break;
    case requeue:
        // An item no longer in its server item's queue is put back into it, so it runs again.
        if (!item->queued()) {
            static_cast<CServerItem*>(item->TopLevelItem())->QueueImmediateFile(item);
        }
        RefreshItem(item);
        break;
    // Retry leaves the item where it is and only refreshes its row.
    case retry:
        RefreshItem(item);
        break;
    case remove:
        RemoveItem(item, true, true, true);
        break;
    }
}

void CQueueView::MoveToList(CFileItem* item, CQueueViewBase& target)
{
    // The server is copied before RemoveItem detaches the item from its server item.
    const CServer server = static_cast<CServerItem*>(item->TopLevelItem())->GetServer();
    RemoveItem(item, false, true, true);
    // The item is placed under the target list's server item for the same server, and the change
    // is committed at once.
    CServerItem* serverItem = target.CreateServerItem(server);
    item->SetParent(serverItem);
    item->UpdateTime();
    target.InsertItem(serverItem, item);
    target.CommitChanges();
}

bool CQueueView::SwitchEngine(t_EngineData*& engineData)
{
    // Switching needs at least one other record.
    if (m_engines.size() < 2) {
        return false;
    }
    for (t_EngineData* other : m_engines) {
        // Candidate records are idle, non-transient, not disconnecting, and already connected to
        // the same server as this record.
        if (other == engineData || other->active || other->transient || !other->pEngine ||
            other->state == t_EngineData::disconnect || !(other->engineServer == engineData->engineServer) || !other->pEngine->IsConnected()) {
            continue;
        }
        CFileItem* item = engineData->pItem;
        other->pItem = item;
        item->m_pEngineData = other;
        other->active = true;
        other->attemptOffset = -1;
        // The inherited connection was not logged in for this item, so losing it is not counted as
        // lost by ReconnectForStep.
        other->loggedInForItem = false;
        engineData->pItem = nullptr;
        engineData->active = false;
        other->idleDisconnectTimer.reset();

        // The status line controls are swapped, so the item's visible line follows it to the new
        // record.
        std::swap(other->pStatusLineCtrl, engineData->pStatusLineCtrl);
        if (other->pStatusLineCtrl) {
            other->pStatusLineCtrl->SetEngineData(*other);
        }
        if (engineData->pStatusLineCtrl) {
            engineData->pStatusLineCtrl->SetEngineData(*engineData);
        }
        other->state = item->GetType() == QueueItemType_File ? t_EngineData::transfer : t_EngineData::mkdir;
        ClearStatusLine(*other);
        engineData->state = t_EngineData::none;
        // The caller's pointer now names the record that holds the item.
        engineData = other;
        return true;
    }
    return false;
}

bool CQueueView::HasOtherConnectedEngine(const t_EngineData& engineData) const
{
    // Counts any other record with an engine connected to the same server, active or idle.
    for (const t_EngineData* other : m_engines) {
        if (other != &engineData && other->pEngine && other->engineServer == engineData.engineServer &&
            other->pEngine->IsConnected()) {
            return true;
        }
    }
    return false;
}

bool CQueueView::StopItem(CFileItem* item)
{
    // Returns true when the item is no longer running afterwards, and false when its engine was
    // asked to cancel and the item ends later, in ProcessReply.
    if (!item->IsActive()) {
        return true;
    }
    auto* serverItem = static_cast<CServerItem*>(item->TopLevelItem());
    // The item is put back in its server item's queue, so a canceled item runs again later.
    if (!item->queued()) {
        serverItem->QueueImmediateFile(item);
    }
    t_EngineData* engineData = item->m_pEngineData;
    if (!engineData) {
        return true;
    }
    // A record that was only waiting for a tab's engine has no command to cancel, so it is ended
    // right here.
    if (engineData->state == t_EngineData::waitprimary) {
        item->SetStatusMessage(QueueStatus_none);
        ResetEngine(*engineData, item->PendingRemoval() ? remove : requeue);
        return true;
    }
    if (engineData->pEngine) {
        engineData->pEngine->Cancel();
    }
    return false;
}

bool CQueueView::StopItem(CServerItem* serverItem)
{
    // Everything idle goes in one batch; a running folder scan and running
    // transfers are only marked, and end later.
    std::vector<CQueueItem*> idle;
    std::vector<CFileItem*> running;
    // Children are visited from last to first. Idle children are collected first, then removed in
    // one batch.
    for (int i = serverItem->ChildCount(false) - 1; i >= 0; --i) {
        CQueueItem* child = serverItem->ChildAt(i, false);
        switch (child->GetType()) {
        case QueueItemType_FolderScan: {
            auto* scan = static_cast<CFolderScanItem*>(child);
            if (scan->m_active) {
                // A running scan is only flagged for removal and ends later.
                scan->m_removeRequested = true;
                continue;
            }
            ForgetFolderScan(scan);
            break;
        }
        case QueueItemType_File:
        case QueueItemType_Folder:
            if (static_cast<CFileItem*>(child)->IsActive()) {
                auto* file = static_cast<CFileItem*>(child);
                // Running items are marked for removal and stopped after the batch.
                file->TryRemoveAll();
                running.push_back(file);
                continue;
            }
            break;
        default:
            break;
        }
        idle.push_back(child);
    }

    // RemoveItems reports whether the server item itself was removed.
    bool serverRemoved = RemoveItems(idle);
    for (CFileItem* file : running) {
        StopItem(file);
    }
    if (!serverRemoved && !running.empty()) {
        // After the running items were stopped, the server item may have been removed as well, so
        // m_servers is checked.
        serverRemoved = std::find(m_servers.begin(), m_servers.end(), serverItem) == m_servers.end();
    }
    UpdateTabTitle();
    // Brings the control's row count up to date after the removals.
    SetItemCount(m_itemCount);
    return serverRemoved;
}

void CQueueView::RefreshLocalFileInTabs(const wxString& file)
{
    // Does nothing when there is no context manager.
    if (CContextManager* contexts = CContextManager::Get()) {
        for (CState* tab : contexts->GetAllStates()) {
            tab->RefreshLocalFile(file);
        }
    }
}
