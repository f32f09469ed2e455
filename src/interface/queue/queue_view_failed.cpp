/*
 * Handles the failed-transfers list and, through the protected constructor, the successful one:
 * its context menu, the Delete key, removing rows, and sending rows back to the queued-files view.
 * Removal on the failed list also settles the edit handler's entries. Entries whose upload and
 * unedit failed are removed, and local edited files are handed back to editing. Requeueing takes
 * items out of this list and passes each file to RequeueFileItem, which either inserts it under a
 * server item from TargetServerItem or deletes it. FinishRequeue then commits and saves the queue
 * and refreshes counts. m_lastTarget is shared by TargetServerItem, RequeueServer and the requeue
 * handlers, and is cleared before and after each requeue run.
 */
#include "interface/queue/queue_view_failed.h"

#include "engine/local/local_file_system.h"
#include "interface/app/message_box.h"
#include "interface/edit/edit_handler.h"
#include "interface/queue/file_item.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_view.h"
#include "interface/queue/server_item.h"

#include <wx/filefn.h>
#include <wx/menu.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// An upload needs its local file: a regular file, or a link to one.
bool LocalFileExists(const CFileItem& item)
{
    // With an empty name the path would be the directory alone, so it is rejected before the file
    // system is asked.
    const wxString path = item.GetLocalPath().GetPath() + item.GetLocalFile();
    if (item.GetLocalFile().empty()) {
        return false;
    }
    // GetFileType reports a link as a link; it counts only when wxFileExists finds a regular file
    // at that path.
    switch (CLocalFileSystem::GetFileType(path)) {
    case CLocalFileSystem::file:
        return true;
    case CLocalFileSystem::link:
        return wxFileExists(path);
    default:
        return false;
    }
}

// The local path of a local edited file's transfer.
wxString LocalEditFile(const CFileItem& item)
{
    // Same concatenation as in LocalFileExists; it is the key used with the edit handler's calls
    // that take a local path.
    return item.GetLocalPath().GetPath() + item.GetLocalFile();
}

// A local edited file whose upload and unedit failed is edited again when
// its row goes.
void ReturnFailedLocalEdit(CQueueItem* item, CEditHandler& handler)
{
    // The dynamic_cast yields null for server items and any other non-file item, so only file rows
    // of a local edit reach the handler.
    auto* file = dynamic_cast<CFileItem*>(item);
    if (file && file->m_editKind == CEditHandler::local) {
        handler.ReturnToEditing(LocalEditFile(*file));
    }
}

// Hands each child of the server item, as counted with the false flag, to ReturnFailedLocalEdit;
// children that are not local edits are left alone.
void ReturnFailedLocalEdits(CServerItem& server, CEditHandler& handler)
{
    for (int i = 0; i < server.ChildCount(false); ++i) {
        ReturnFailedLocalEdit(server.ChildAt(i, false), handler);
    }
}

// The edited remote file whose upload failed for good goes with its row;
// a local one is edited again.
void DropFailedEdit(CQueueItem* item)
{
    // Without an edit handler there is nothing to end; the caller still removes the row.
    CEditHandler* handler = CEditHandler::Get();
    if (!handler) {
        return;
    }
    // A server row ends, in one call, every remote entry of that server in the failed state, then
    // returns its local edits. The count check avoids calling RemoveAll when there is none.
    if (auto* server = dynamic_cast<CServerItem*>(item)) {
        const CServer& s = server->GetServer();
        if (handler->GetFileCount(CEditHandler::remote, CEditHandler::upload_and_remove_failed, &s)) {
            handler->RemoveAll(CEditHandler::upload_and_remove_failed, &s);
        }
        ReturnFailedLocalEdits(*server, *handler);
        return;
    }
    ReturnFailedLocalEdit(item, *handler);
    auto* file = dynamic_cast<CFileItem*>(item);
    if (!file || file->m_editKind != CEditHandler::remote) {
        return;
    }
    // A file's server comes from its top-level item, cast as a CServerItem. Only an entry still in
    // the failed state is removed; any other state is kept.
    const CServer& server = static_cast<CServerItem*>(file->TopLevelItem())->GetServer();
    if (handler->GetFileState(file->GetRemoteFile(), file->GetRemotePath(), server) ==
        CEditHandler::upload_and_remove_failed) {
        handler->Remove(file->GetRemoteFile(), file->GetRemotePath(), server);
    }
}

// An edited file whose upload failed for good and whose file is gone has
// nothing left to edit or to send: its entry goes with its row.
void DropFailedEditWithoutFile(const CFileItem& item, const CServer& server)
{
    // Local edits are keyed by their local path, remote ones by remote file, path and server; each
    // is removed only in the failed state.
    CEditHandler* handler = CEditHandler::Get();
    if (!handler) {
        return;
    }
    if (item.m_editKind == CEditHandler::local &&
        handler->GetFileState(LocalEditFile(item)) == CEditHandler::upload_and_remove_failed) {
        handler->Remove(LocalEditFile(item));
    }
    else if (item.m_editKind == CEditHandler::remote &&
             handler->GetFileState(item.GetRemoteFile(), item.GetRemotePath(), server) ==
                 CEditHandler::upload_and_remove_failed) {
        handler->Remove(item.GetRemoteFile(), item.GetRemotePath(), server);
    }
}

}  // namespace

// The failed list proper: it adds the time and error-reason columns and ends failed edits when its
// rows go.
CQueueViewFailed::CQueueViewFailed(CQueue* parent, int index)
    : CQueueViewBase(parent, index, _("Failed transfers")), m_endsFailedEdits(true)
{
    SetUpColumns({colTime, colErrorReason});
    BindEvents();
}

CQueueViewFailed::CQueueViewFailed(CQueue* parent, int index, const wxString& title)
    : CQueueViewBase(parent, index, title), m_endsFailedEdits(false)
{
    BindEvents();
}

// Delete is caught through wxEVT_CHAR on the list's main window; OnKeyChar skips every other key
// on.
void CQueueViewFailed::BindEvents()
{
    Bind(wxEVT_CONTEXT_MENU, &CQueueViewFailed::OnListContextMenu, this);
    Bind(wxEVT_MENU, &CQueueViewFailed::OnMenuRemoveAll, this, XRCID("ID_REMOVEALL"));
    Bind(wxEVT_MENU, &CQueueViewFailed::OnMenuRemoveSelected, this, XRCID("ID_REMOVE"));
    Bind(wxEVT_MENU, &CQueueViewFailed::OnMenuRequeueSelected, this, XRCID("ID_REQUEUE"));
    Bind(wxEVT_MENU, &CQueueViewFailed::OnMenuRequeueAll, this, XRCID("ID_REQUEUEALL"));
    GetMainWindow()->Bind(wxEVT_CHAR, &CQueueViewFailed::OnKeyChar, this);
}

void CQueueViewFailed::OnListContextMenu(wxContextMenuEvent&)
{
    // The menu is loaded from the XRC resources on each popup and deleted by unique_ptr after
    // PopupMenu returns; a missing resource shows nothing.
    std::unique_ptr<wxMenu> menu(wxXmlResource::Get()->LoadMenu(wxS("ID_MENU_QUEUE_FAILED")));
    if (!menu) {
        return;
    }
    const bool selected = HasSelection();
    menu->Enable(XRCID("ID_REMOVE"), selected);
    menu->Enable(XRCID("ID_REQUEUE"), selected);
    // Remove all stays enabled; Requeue all needs at least one server item in this list.
    menu->Enable(XRCID("ID_REQUEUEALL"), !m_servers.empty());
    PopupMenu(menu.get());
}

void CQueueViewFailed::OnKeyChar(wxKeyEvent& event)
{
    const int code = event.GetKeyCode();
    if (code == WXK_DELETE || code == WXK_NUMPAD_DELETE) {
        RemoveSelected();
        return;
    }
    event.Skip();
}

void CQueueViewFailed::OnMenuRemoveSelected(wxCommandEvent&)
{
    RemoveSelected();
}

// Rows are gathered top to bottom while their selection is cleared; rows without an item are
// skipped but still deselected.
void CQueueViewFailed::RemoveSelected()
{
    std::vector<CQueueItem*> items;
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if (CQueueItem* item = ItemAtRow(static_cast<int>(row))) {
            items.push_back(item);
        }
        SetItemState(row, 0, wxLIST_STATE_SELECTED);
    }

    // From the bottom up: a server row comes after its files.
    while (!items.empty()) {
        CQueueItem* item = items.back();
        items.pop_back();

        if (m_endsFailedEdits) {
            DropFailedEdit(item);
        }
        // ChildAt(1, true) is null when this item is its server's last child, so its removal takes
        // the server too. Example: selection [S, A] with A the only file of S; A is popped, S has
        // no second child and is next in line, so S is popped unhandled.
        CQueueItem* top = item->TopLevelItem();
        if (!top->ChildAt(1, true) && !items.empty() && items.back() == top) {
            // The server item goes with its last row.
            items.pop_back();
        }
        RemoveItem(item, true, false, false);
    }

    // After all removals, the file count is flagged as changed and the title, item count and rows
    // are refreshed once.
    m_fileCountChanged = true;
    UpdateTabTitle();
    UpdateItemCount(m_itemCount);
    RefreshList();
    ShowQueuedFilesWhenEmpty();
}

// The selection is cleared before anything goes, so no selected row points at a deleted item.
void CQueueViewFailed::OnMenuRemoveAll(wxCommandEvent&)
{
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        SetItemState(row, 0, wxLIST_STATE_SELECTED);
    }

    // The successful list passes no handler here. RemoveAll without a server ends the failed
    // entries of every server at once, then the local edits of each server are handed back.
    CEditHandler* handler = m_endsFailedEdits ? CEditHandler::Get() : nullptr;
    if (handler) {
        handler->RemoveAll(CEditHandler::upload_and_remove_failed);
        for (CServerItem* server : m_servers) {
            ReturnFailedLocalEdits(*server, *handler);
        }
    }
    // Server items are deleted directly rather than through RemoveItem, so every counter is reset
    // by hand below.
    for (CServerItem* server : m_servers) {
        delete server;
    }
    m_servers.clear();
    m_itemCount = 0;
    m_fileCount = 0;
    m_folderScanCount = 0;
    m_fileCountChanged = true;

    UpdateItemCount(0);
    UpdateTabTitle();
    RefreshList();

    // Switches to the queued-files tab, page 0, only when it has items; this list is empty now.
    if (m_parentQueue->GetQueueView()->GetItemCountTotal()) {
        m_parentQueue->SetSelection(0);
    }
}

bool CQueueViewFailed::RequeueFileItem(CFileItem* item, CServerItem* target)
{
    // Error count and status are reset so the item reenters the queue as new.
    item->m_errorCount = 0;
    item->SetStatusMessage(QueueStatus_none);

    // Only uploads need their local file; downloads always get past this check. After a false
    // return the caller must not touch the deleted item.
    if (!item->Download() && !LocalFileExists(*item)) {
        DropFailedEditWithoutFile(*item, target->GetServer());
        delete item;
        return false;
    }
    // On this path and on the edit-handler paths below, the item is deleted whatever the outcome,
    // and the return value is the handler's UploadFile answer.
    if (item->m_editKind == CEditHandler::local) {
        // A failed upload and unedit goes up again through the handler, which
        // ends the entry when it succeeds.
        CEditHandler* handler = CEditHandler::Get();
        if (handler && handler->GetFileState(LocalEditFile(*item)) == CEditHandler::upload_and_remove_failed) {
            const bool uploaded = handler->UploadFile(LocalEditFile(*item), true);
            delete item;
            return uploaded;
        }
    }
    else if (item->m_editKind == CEditHandler::remote) {
        // Edited files go back only through the handler of edited files.
        CEditHandler* handler = CEditHandler::Get();
        const CServer& server = target->GetServer();
        const CEditHandler::fileState state = handler ? handler->GetFileState(item->GetRemoteFile(),
                                                                              item->GetRemotePath(), server)
                                                      : CEditHandler::unknown;
        // With no handler entry for a download, the file is registered again. Any other case,
        // including a missing handler, ends in the else branch, which uploads only an entry in the
        // failed state.
        if (handler && state == CEditHandler::unknown && item->Download()) {
            // A download to open: registered again, under the copy's name.
            wxString name = item->GetRemoteFile();
            if (!handler->AddFile(CEditHandler::remote, name, item->GetRemotePath(), server)) {
                delete item;
                return false;
            }
            // AddFile may change `name`; the target file takes what follows its last '/', or all
            // of it when there is none. For example, "dir/copy.txt" gives "copy.txt".
            item->SetTargetFile(name.AfterLast('/'));
        }
        else {
            const bool uploaded = handler && state == CEditHandler::upload_and_remove_failed &&
                                  handler->UploadFile(item->GetRemoteFile(), item->GetRemotePath(), server, true);
            delete item;
            return uploaded;
        }
    }

    // Insertion is not committed here; TargetServerItem commits when the server changes, and
    // FinishRequeue commits at the end.
    item->SetParent(target);
    m_parentQueue->GetQueueView()->InsertItem(target, item);
    return true;
}

// A commit is made when the server has no item yet or its item is not the one last filled, so
// consecutive files of one server land in one uncommitted batch. CreateServerItem is called either
// way and its result remembered.
CServerItem* CQueueViewFailed::TargetServerItem(const CServer& server)
{
    CQueueView* view = m_parentQueue->GetQueueView();
    CServerItem* existing = view->FindServerItem(server);
    if (!existing || existing != m_lastTarget) {
        view->CommitChanges();
    }
    m_lastTarget = view->CreateServerItem(server);
    return m_lastTarget;
}

bool CQueueViewFailed::RequeueServer(CServerItem* serverItem)
{
    CQueueView* view = m_parentQueue->GetQueueView();
    CServerItem* target = TargetServerItem(serverItem->GetServer());

    // Children are copied out first, because after DetachChildren they can no longer be reached
    // through the server item.
    std::vector<CQueueItem*> children;
    const int count = serverItem->ChildCount(false);
    for (int i = 0; i < count; ++i) {
        children.push_back(serverItem->ChildAt(i, false));
    }
    // Files drop by the direct children; items drop by all descendants plus the server row,
    // clamped at 0. Example: 10 items, server with 3 files gives 10 − 3 − 1 = 6.
    m_fileCount = std::max(0, m_fileCount - count);
    m_itemCount = std::max(0, m_itemCount - serverItem->ChildCount(true) - 1);
    serverItem->DetachChildren();
    // The server item must be in m_servers; it leaves the list before it is deleted.
    m_servers.erase(std::find(m_servers.begin(), m_servers.end(), serverItem));
    delete serverItem;

    bool allQueued = true;
    for (CQueueItem* child : children) {
        // Every child is treated as a file item; each failure makes the result false but the rest
        // are still tried.
        if (!RequeueFileItem(static_cast<CFileItem*>(child), target)) {
            allQueued = false;
        }
    }

    // If nothing was queued, the empty target is committed and removed from the queued view, and
    // m_lastTarget is cleared so it is not reused.
    if (target->ChildCount(false) == 0) {
        view->CommitChanges();
        view->RemoveItem(target, true);
        m_lastTarget = nullptr;
    }
    return allQueued;
}

// Items are collected first and requeued afterwards, since requeueing changes the rows being
// walked.
void CQueueViewFailed::OnMenuRequeueSelected(wxCommandEvent&)
{
    CQueueView* view = m_parentQueue->GetQueueView();

    std::vector<CQueueItem*> taken;
    long skipThrough = -1;
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        SetItemState(row, 0, wxLIST_STATE_SELECTED);
        // A selected server row covers the ChildCount(true) rows after it. Example: server at row
        // 4 with 3 descendants sets skipThrough to 7, so rows 5 to 7 are deselected but not taken
        // twice.
        if (row <= skipThrough) {
            continue;
        }
        CQueueItem* item = ItemAtRow(static_cast<int>(row));
        if (!item) {
            continue;
        }
        if (item->GetType() == QueueItemType_Server) {
            // Its rows go with it.
            skipThrough = row + item->ChildCount(true);
        }
        taken.push_back(item);
    }

    bool allQueued = true;
    m_lastTarget = nullptr;
    for (CQueueItem* item : taken) {
        if (item->GetType() == QueueItemType_Server) {
            // RequeueServer is written first so that the && never skips it after an earlier
            // failure.
            allQueued = RequeueServer(static_cast<CServerItem*>(item)) && allQueued;
            continue;
        }
        // The server is copied by value before RemoveItem, because that removal may take the
        // server item along. The file itself stays alive, as it is used right after.
        const CServer server = static_cast<CServerItem*>(item->TopLevelItem())->GetServer();
        RemoveItem(item, false, false, false);
        CServerItem* target = TargetServerItem(server);
        if (!RequeueFileItem(static_cast<CFileItem*>(item), target)) {
            allQueued = false;
        }
        // A target left empty by a deleted file is committed and removed, as in RequeueServer.
        if (target->ChildCount(false) == 0) {
            view->CommitChanges();
            view->RemoveItem(target, true);
            m_lastTarget = nullptr;
        }
    }
    FinishRequeue(allQueued);
}

void CQueueViewFailed::OnMenuRequeueAll(wxCommandEvent&)
{
    bool allQueued = true;
    m_lastTarget = nullptr;
    // Each RequeueServer call erases the front server from m_servers, which ends the loop.
    while (!m_servers.empty()) {
        allQueued = RequeueServer(m_servers.front()) && allQueued;
    }
    FinishRequeue(allQueued);
}

void CQueueViewFailed::FinishRequeue(bool allQueued)
{
    // Cleared so the next requeue run starts with a commit.
    m_lastTarget = nullptr;
    m_fileCountChanged = true;
    // Commits the requeued rows and saves them with the queue.
    m_parentQueue->GetQueueView()->FinishQueueing(false);

    UpdateTabTitle();
    UpdateItemCount(m_itemCount);
    RefreshList();
    ShowQueuedFilesWhenEmpty();

    // Failures are reported once, after all items were tried.
    if (!allQueued) {
        wxMessageBoxEx(_("Not all items could be requeued for transfer."), _("Message"), wxOK);
    }
}

void CQueueViewFailed::ShowQueuedFilesWhenEmpty()
{
    // Switches tabs only when this list is empty and the queued view has items.
    if (m_itemCount == 0 && m_parentQueue->GetQueueView()->GetItemCountTotal() != 0) {
        m_parentQueue->SetSelection(0);
    }
}
