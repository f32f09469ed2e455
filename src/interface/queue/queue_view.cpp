/*
 * Manages the list of queued transfers: it turns queue requests and dropped remote files into file
 * and folder items under one server item per server. It keeps running totals of queued bytes,
 * files of unknown size and item counts, and shows the byte total on the status bar. Items
 * inserted with no stored id join an unsaved list. Removed items with a stored row, and server
 * items that empty, go to m_removedRows for the store's incremental save. Callers add items, then
 * call FinishQueueing, which commits the list changes, may start processing, refreshes the view
 * and schedules the save.
 */
#include "interface/queue/queue_view.h"

#include "engine/kestrelon_engine.h"
#include "engine/notification.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/frame/status_bar.h"
#include "interface/queue/auto_ascii.h"
#include "interface/queue/queue_engine_data.h"
#include "interface/queue/queue_view_drop_target.h"
#include "interface/queue/server_item.h"
#include "interface/tab/async_request_queue.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/engine_notification_dispatch.h"
#include "interface/tab/local_file_name_cleaning.h"
#include "interface/tab/state_change_notifications.h"
#include "interface/views/remote_data_object.h"
#include "interface/views/vms_revision.h"

#include <wx/frame.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace {

// Explicit ascii or binary is final. by_name judges only the file name: a download's source name,
// or for an upload the part after the last '/', e.g. "docs/readme.txt" gives "readme.txt".
// by_option defers to IsAsciiRemoteFile or IsAsciiLocalFile.
bool DecideAscii(QueueTransferType type, bool download, const wxString& sourceFile, ServerType serverType)
{
    switch (type) {
    case QueueTransferType::ascii:
        return true;
    case QueueTransferType::binary:
        return false;
    case QueueTransferType::by_name: {
        if (download) {
            return IsAsciiFileName(sourceFile, serverType);
        }
        const size_t slash = sourceFile.rfind('/');
        return IsAsciiFileName(slash == wxString::npos ? sourceFile : sourceFile.Mid(slash + 1), serverType);
    }
    case QueueTransferType::by_option:
        break;
    }
    return download ? IsAsciiRemoteFile(sourceFile, serverType) : IsAsciiLocalFile(sourceFile, serverType);
}

}  // namespace

// Registers with the async request queue, binds both timers to their handlers on this window, and
// watches the three options that limit concurrent transfers.
CQueueView::CQueueView(CQueue* parent, int index, wxTopLevelWindow* mainFrame, CAsyncRequestQueue* asyncRequestQueue)
    : CQueueViewBase(parent, index, _("Queued files"))
    , m_pMainFrame(mainFrame)
    , m_pAsyncRequestQueue(asyncRequestQueue)
{
    SetUpColumns({colTransferStatus});
    if (m_pAsyncRequestQueue) {
        m_pAsyncRequestQueue->SetQueue(this);
    }
    m_saveTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &CQueueView::OnSaveTimer, this, m_saveTimer.GetId());
    m_queueSizeTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &CQueueView::OnQueueSizeTimer, this, m_queueSizeTimer.GetId());
    BindProcessingEvents();
    BindStatusLineEvents();
    BindFolderScanEvents();
    BindMenuEvents();
    SetDropTarget(new CQueueViewDropTarget(this));
    RegisterOption(OPTION_NUMTRANSFERS);
    RegisterOption(OPTION_CONCURRENTDOWNLOADLIMIT);
    RegisterOption(OPTION_CONCURRENTUPLOADLIMIT);
}

CQueueView::~CQueueView()
{
    EndActionAfterWarning();
    // The scan reads its item: it ends before the items go.
    m_folderThread.reset();
    // The timers stop before the engine records go, so no timer handler runs on a view being torn
    // down.
    m_folderScanTimer.Stop();
    m_saveTimer.Stop();
    m_placeTimer.Stop();
    m_queueSizeTimer.Stop();
    DeleteEngineRecords();
    // Undoes the SetQueue(this) of the constructor.
    if (m_pAsyncRequestQueue) {
        m_pAsyncRequestQueue->SetQueue(nullptr);
    }
}

// An empty source name means a folder item. For a download the folder is the local path plus
// targetFile as a segment; for an upload it is the remote path with targetFile as its name. The
// item is only inserted; FinishQueueing must follow to commit it. Returns true in every case.
bool CQueueView::QueueFile(bool queueOnly, bool download, const wxString& sourceFile, const wxString& targetFile,
                           const CLocalPath& localPath, const CServerPath& remotePath, const CServer& server,
                           int64_t size, CEditHandler::fileType edit, QueuePriority priority,
                           QueueTransferType transferType)
{
    CServerItem* serverItem = CreateServerItem(server);

    CFileItem* item;
    if (!sourceFile.empty()) {
        item = new CFileItem(serverItem, queueOnly, download, sourceFile, targetFile, localPath, remotePath, size);
        item->SetAscii(DecideAscii(transferType, download, sourceFile, remotePath.GetType()));
        item->m_editKind = edit;
        // Edit transfers overwrite their target once without asking.
        if (edit != CEditHandler::none) {
            item->m_oneTimeAction = CFileExistsNotification::action_overwrite;
        }
    }
    else if (download) {
        CLocalPath folder(localPath);
        folder.AddSegment(targetFile);
        item = new CFolderItem(serverItem, queueOnly, folder);
    }
    else {
        item = new CFolderItem(serverItem, queueOnly, remotePath, targetFile);
    }
    item->SetPriorityRaw(priority);
    InsertItem(serverItem, item);
    return true;
}

void CQueueView::FinishQueueing(bool start)
{
    // Computed before CommitChanges. A refresh is needed when no insertion row is recorded (-1) or
    // the first inserted row is at most one past the visible page, e.g. top row 40 with 20 rows
    // per page refreshes for insertions starting at row 61 or earlier.
    const bool refresh = m_insertionStart == -1 || m_insertionStart <= GetTopItem() + GetCountPerPage() + 1;

    CommitChanges();

    // Processing starts only when asked and not already running; global handlers hear of the state
    // change once.
    if (!m_processingMode && start) {
        m_processingMode = 1;
        if (CContextManager* contexts = CContextManager::Get()) {
            contexts->NotifyGlobalHandlers(STATECHANGE_QUEUEPROCESSING);
        }
    }

    if (m_processingMode != 0) {
        // Status-line placement is held back while the queue advances and is done once by
        // PlaceStatusLines below.
        ++m_deferStatusLines;
        AdvanceQueue(false);
        --m_deferStatusLines;
    }
    PlaceStatusLines();
    if (refresh) {
        RefreshList(false);
    }
    if (!m_unsavedItems.empty()) {
        ScheduleIncrementalSave();
    }
}

bool CQueueView::QueueDroppedRemoteFiles(bool queueOnly, const CLocalPath& localPath,
                                         const CRemoteDataObject& dataObject, const CServer& server)
{
    // Directories in the drop get no item. Local names are sanitized and, on VMS with the option
    // set, lose their revision suffix; a target name is stored only when it differs from the
    // remote name.
    CServerItem* serverItem = CreateServerItem(server);

    const CServerPath& remotePath = dataObject.GetServerPath();
    const bool stripRevision = remotePath.GetType() == VMS && COptions::Get() &&
                               COptions::Get()->GetIntOption(OPTION_STRIP_VMS_REVISIONS) != 0;
    for (const CRemoteDataObject::t_fileInfo& file : dataObject.GetFiles()) {
        if (file.dir) {
            continue;
        }
        wxString localName = SanitizeLocalFileName(file.name);
        if (stripRevision) {
            localName = StripVMSRevision(localName);
        }
        auto* item = new CFileItem(serverItem, queueOnly, true, file.name,
                                   localName != file.name ? localName : wxString(), localPath, remotePath, file.size);
        item->SetAscii(IsAsciiRemoteFile(file.name, remotePath.GetType()));
        InsertItem(serverItem, item);
    }
    FinishQueueing(!queueOnly);
    return true;
}

t_EngineData* CQueueView::GetEngineData(const CKestrelonEngine* engine) const
{
    // Linear search over the engine records; nullptr when the engine has none.
    for (t_EngineData* data : m_engines) {
        if (data->pEngine == engine) {
            return data;
        }
    }
    return nullptr;
}

void CQueueView::ApplyRenamedTarget(const CKestrelonEngine& engine, const wxString& newName, bool local)
{
    t_EngineData* data = GetEngineData(&engine);
    // Acts only while the engine transfers a file item. A local rename appends the new name to the
    // item's local directory text and keeps the name part that the CLocalPath constructor returns
    // in `file`.
    if (!data || !data->pItem || data->pItem->GetType() != QueueItemType_File) {
        return;
    }
    CFileItem* item = data->pItem;
    if (local) {
        wxString file;
        CLocalPath(item->GetLocalPath().GetPath() + newName, &file);
        item->SetTargetFile(file);
    }
    else {
        item->SetTargetFile(newName);
    }
    RefreshItem(item);
}

void CQueueView::SetDefaultFileExistsAction(int action, int direction)
{
    for (CServerItem* server : m_servers) {
        server->SetDefaultFileExistsAction(action, direction);
    }
}

// ---- Totals

void CQueueView::InsertItem(CServerItem* serverItem, CQueueItem* item)
{
    // Items without a stored id (0) are recorded once each: the set rejects duplicates and the
    // vector keeps insertion order. Negative sizes count as unknown; a size of 0 adds nothing to
    // the total.
    CQueueViewBase::InsertItem(serverItem, item);

    if (item->GetType() == QueueItemType_File || item->GetType() == QueueItemType_Folder) {
        auto* file = static_cast<CFileItem*>(item);
        if (file->GetStoredId() == 0 && m_unsavedSet.insert(file).second) {
            m_unsavedItems.push_back(file);
        }
    }
    if (item->GetType() == QueueItemType_File) {
        const int64_t size = static_cast<CFileItem*>(item)->GetSize();
        if (size < 0) {
            ++m_filesWithUnknownSize;
        }
        else if (size > 0) {
            m_totalQueueSize += size;
        }
    }
}

void CQueueView::ForgetRemovedItem(CQueueItem* item, bool updateItemCount)
{
    if (item->GetType() == QueueItemType_File || item->GetType() == QueueItemType_Folder) {
        auto* file = static_cast<CFileItem*>(item);
        // An item still in the unsaved set has no row to delete; otherwise a positive stored id is
        // queued for deletion.
        if (!m_unsavedSet.erase(file) && file->GetStoredId() > 0) {
            m_removedRows.files.push_back(file->GetStoredId());
        }
        // Back in a queue later, the item is a new one for the store.
        file->SetStoredId(0);
    }
    if (item->GetType() == QueueItemType_File) {
        const int64_t size = static_cast<CFileItem*>(item)->GetSize();
        if (size < 0) {
            LowerCount(m_filesWithUnknownSize, "m_filesWithUnknownSize");
            if (!m_filesWithUnknownSize && updateItemCount) {
                DisplayQueueSize();
            }
        }
        else if (size > 0) {
            // The total is clamped at 0 instead of going negative.
            m_totalQueueSize = size < m_totalQueueSize ? m_totalQueueSize - size : 0;
            if (updateItemCount) {
                DisplayQueueSize();
            }
        }
    }
}

bool CQueueView::RemoveItem(CQueueItem* item, bool destroy, bool updateItemCount, bool updateSelections)
{
    ForgetRemovedItem(item, updateItemCount);

    CQueueItem* top = item->TopLevelItem();
    // The server row id is read before the base removal, which may remove the server item together
    // with its last child.
    const int64_t serverRow = top->GetStoredId();
    const bool serverRemoved = CQueueViewBase::RemoveItem(item, destroy, updateItemCount, updateSelections);
    if (serverRemoved && serverRow > 0) {
        m_removedRows.servers.push_back(serverRow);
    }
    if (m_removedItems) {
        m_removedItems->insert(item);
        if (serverRemoved) {
            m_removedItems->insert(top);
        }
    }
    PlaceStatusLines();
    return serverRemoved;
}

bool CQueueView::RemoveItems(const std::vector<CQueueItem*>& items)
{
    // Only direct children of server items are handled; the result is false when none qualify.
    std::unordered_set<const CQueueItem*> marked;
    for (CQueueItem* item : items) {
        if (item && item->GetParent() && item->GetParent()->GetType() == QueueItemType_Server) {
            marked.insert(item);
        }
    }
    if (marked.empty()) {
        return false;
    }

    // The rows that go, found in one walk over the servers concerned.
    std::vector<std::pair<int, int>> ranges;
    std::vector<CQueueItem*> batch;
    std::vector<CServerItem*> touched;
    int row = 0;
    size_t found = 0;
    // Each server takes ChildCount(true) + 1 list rows, its own row first. E.g. servers with 3 and
    // 2 rows below start at rows 0 and 4. The walk stops once every marked item is found.
    for (CServerItem* server : m_servers) {
        const int serverRow = row;
        row += server->ChildCount(true) + 1;
        if (found == marked.size()) {
            break;
        }
        int childRow = serverRow + 1;
        const size_t foundBefore = found;
        for (int i = 0; i < server->ChildCount(false); ++i) {
            CQueueItem* child = server->ChildAt(i, false);
            const int rows = child->ChildCount(true) + 1;
            if (marked.count(child)) {
                ++found;
                batch.push_back(child);
                // Adjacent removed children merge into one range: (1,2) followed by a child at row
                // 3 of 1 row becomes (1,3).
                if (!ranges.empty() && ranges.back().first + ranges.back().second == childRow) {
                    ranges.back().second += rows;
                }
                else {
                    ranges.emplace_back(childRow, rows);
                }
            }
            childRow += rows;
        }
        if (found != foundBefore) {
            touched.push_back(server);
            // A server item that loses every row leaves with them.
            if (ranges.back().second == server->ChildCount(true) && ranges.back().first == serverRow + 1) {
                ranges.back().first = serverRow;
                ++ranges.back().second;
            }
        }
    }

    for (CQueueItem* item : batch) {
        ForgetRemovedItem(item, false);
        if (item->GetType() == QueueItemType_FolderScan) {
            LowerCount(m_folderScanCount, "m_folderScanCount");
            m_folderScanCountChanged = true;
        }
        else if (item->GetType() == QueueItemType_File || item->GetType() == QueueItemType_Folder) {
            LowerCount(m_fileCount, "m_fileCount");
            m_fileCountChanged = true;
        }
        // Item count drops by the subtree's rows, never below 0.
        m_itemCount = std::max(0, m_itemCount - item->ChildCount(true) - 1);
        ReportRemovedEditTransfer(*item);
    }
    // Selections are shifted by the computed ranges before the batch is destroyed.
    ShiftSelectionAfterRangesRemove(ranges);
    CQueueItem::RemoveItems(batch, true);
    if (m_removedItems) {
        m_removedItems->insert(batch.begin(), batch.end());
    }

    bool serverRemoved = false;
    for (CServerItem* server : touched) {
        // Emptied servers get their stored row queued for deletion and leave the list.
        if (server->ChildCount(true) == 0) {
            if (server->GetStoredId() > 0) {
                m_removedRows.servers.push_back(server->GetStoredId());
            }
            if (m_removedItems) {
                m_removedItems->insert(server);
            }
            DropEmptyServerItem(server);
            serverRemoved = true;
        }
    }
    DisplayQueueSize();
    PlaceStatusLines();
    return serverRemoved;
}

void CQueueView::ReportRemovedEditTransfer(const CQueueItem& item)
{
    // The callback fires only when it is set and the item is an edit file transfer.
    if (item.GetType() != QueueItemType_File || !m_editTransferEnded) {
        return;
    }
    const auto& file = static_cast<const CFileItem&>(item);
    if (file.m_editKind != CEditHandler::none) {
        const auto* server = static_cast<const CServerItem*>(item.TopLevelItem());
        m_editTransferEnded(file, server->GetServer(), EditTransferEnd::removed);
    }
}

void CQueueView::CommitChanges()
{
    CQueueViewBase::CommitChanges();
    DisplayQueueSize();
}

// The old size's share comes off before the new one goes on, e.g. total 100, old 30, new 50 gives
// 120. An old size at or above the total resets the total to 0.
void CQueueView::UpdateItemSize(CFileItem* item, int64_t size)
{
    const int64_t oldSize = item->GetSize();
    if (oldSize == size) {
        return;
    }
    if (oldSize < 0) {
        if (m_filesWithUnknownSize > 0) {
            --m_filesWithUnknownSize;
        }
    }
    else if (oldSize >= m_totalQueueSize) {
        m_totalQueueSize = 0;
    }
    else {
        m_totalQueueSize -= oldSize;
    }

    if (size < 0) {
        ++m_filesWithUnknownSize;
    }
    else {
        m_totalQueueSize += size;
    }
    item->SetSize(size);
    DisplayQueueSize();
}

void CQueueView::CalculateQueueSize()
{
    // Recounts every total from the server items, replacing whatever the running counts held.
    m_totalQueueSize = 0;
    m_filesWithUnknownSize = 0;
    m_fileCount = 0;
    m_folderScanCount = 0;
    for (CServerItem* server : m_servers) {
        m_totalQueueSize += server->CountFiles(m_filesWithUnknownSize, m_fileCount, m_folderScanCount);
    }
    DisplayQueueSize();
    UpdateTabTitle();
}

void CQueueView::DisplayQueueSize()
{
    // While the list throttles updates, the first call shows the size at once and arms a 500 ms
    // one-shot timer. Calls during that window only mark the update pending.
    if (ThrottlesListUpdates()) {
        if (m_queueSizeTimer.IsRunning()) {
            m_queueSizePending = true;
            return;
        }
        m_queueSizeTimer.StartOnce(500);
    }
    ShowQueueSize();
}

void CQueueView::OnQueueSizeTimer(wxTimerEvent&)
{
    // Shows a pending update and rearms the timer, so steady changes redraw at most every 500 ms.
    // With nothing pending the timer lapses, and the next call shows the size at once.
    if (m_queueSizePending) {
        ShowQueueSize();
        m_queueSizeTimer.StartOnce(500);
    }
}

void CQueueView::ShowQueueSize()
{
    m_queueSizePending = false;
    // Reaches the status bar through the main frame; nothing is shown when the frame is not a
    // wxFrame or its bar is not a CStatusBar.
    auto* frame = dynamic_cast<wxFrame*>(m_pMainFrame);
    auto* statusBar = frame ? dynamic_cast<CStatusBar*>(frame->GetStatusBar()) : nullptr;
    if (statusBar) {
        statusBar->DisplayQueueSize(m_totalQueueSize, m_filesWithUnknownSize != 0);
    }
}
