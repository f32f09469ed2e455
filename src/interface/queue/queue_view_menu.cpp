// The queued-files list's context menu and keys: starting and stopping the
// queue, removing everything or the selection, priorities, the default
// file-exists actions of the selected items, and the choice of the action
// after completion.

#include "interface/queue/queue_view.h"

#include "interface/app/message_box.h"
#include "interface/queue/folder_scan_item.h"
#include "interface/queue/server_item.h"
#include "interface/tab/default_file_exists_dialog.h"

#include <wx/menu.h>
#include <wx/progdlg.h>
#include <wx/textdlg.h>
#include <wx/toplevel.h>
#include <wx/xrc/xmlres.h>

#include <memory>
#include <unordered_set>
#include <vector>

namespace {

// Indexed by the action's value.
const char* const kActionAfterIds[] = {
    "ID_ACTIONAFTER_DISABLE",     "ID_ACTIONAFTER_CLOSE",     "ID_ACTIONAFTER_DISCONNECT",
    "ID_ACTIONAFTER_RUNCOMMAND",  "ID_ACTIONAFTER_SHOWMESSAGE", "ID_ACTIONAFTER_PLAYSOUND",
    "ID_ACTIONAFTER_REBOOT",      "ID_ACTIONAFTER_SHUTDOWN",  "ID_ACTIONAFTER_SLEEP"};
// Array length; m_actionAfter values index this array directly.
constexpr int kActionAfterCount = sizeof(kActionAfterIds) / sizeof(kActionAfterIds[0]);

struct PriorityId
{
    const char* id;
    QueuePriority priority;
};
// Maps each priority's XRC id to its value, for binding and for looking up the chosen one.
const PriorityId kPriorityIds[] = {{"ID_PRIORITY_HIGHEST", QueuePriority_highest},
                                   {"ID_PRIORITY_HIGH", QueuePriority_high},
                                   {"ID_PRIORITY_NORMAL", QueuePriority_normal},
                                   {"ID_PRIORITY_LOW", QueuePriority_low},
                                   {"ID_PRIORITY_LOWEST", QueuePriority_lowest}};

// Rows in ascending order, as GetNextItem walks them.
std::vector<long> SelectedRows(const wxListCtrl& list)
{
    std::vector<long> rows;
    for (long row = list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = list.GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        rows.push_back(row);
    }
    return rows;
}

// Deselects every row at once: row by row, the list's selection store
// moves its remaining entries each time (quadratic in the selected rows).
void ClearSelection(wxListCtrl& list)
{
    // The call is spared when nothing is selected.
    if (list.GetSelectedItemCount() > 0) {
        list.SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    }
}

// The action of one direction over the selection: the first one seen,
// unless a later one differs (then "mixed", no action).
struct CollectedAction
{
    bool seen{};
    bool mixed{};
    CFileExistsNotification::OverwriteAction action{CFileExistsNotification::action_unset};

    // Example: actions A, A, B give seen with action A, then mixed, so Result is action_unset.
    void Add(int value)
    {
        const auto next = static_cast<CFileExistsNotification::OverwriteAction>(value);
        if (!seen) {
            seen = true;
            action = next;
        }
        else if (action != next) {
            mixed = true;
        }
    }
    // A server row stands for items of both directions, so both count as seen and mixed and offer
    // no preset.
    void Mix()
    {
        seen = true;
        mixed = true;
    }
    CFileExistsNotification::OverwriteAction Result() const
    {
        return mixed ? CFileExistsNotification::action_unset : action;
    }
};

}  // namespace

// Every action-after id and every priority id share one handler, which finds the choice from the
// event id.
void CQueueView::BindMenuEvents()
{
    Bind(wxEVT_CONTEXT_MENU, &CQueueView::OnContextMenu, this);
    Bind(wxEVT_MENU, &CQueueView::OnProcessQueue, this, XRCID("ID_PROCESSQUEUE"));
    Bind(wxEVT_MENU, &CQueueView::OnRemoveAll, this, XRCID("ID_REMOVEALL"));
    Bind(wxEVT_MENU, &CQueueView::OnRemoveSelected, this, XRCID("ID_REMOVE"));
    Bind(wxEVT_MENU, &CQueueView::OnSetDefaultFileExistsAction, this, XRCID("ID_DEFAULT_FILEEXISTSACTION"));
    for (const char* id : kActionAfterIds) {
        Bind(wxEVT_MENU, &CQueueView::OnActionAfter, this, wxXmlResource::GetXRCID(id));
    }
    for (const PriorityId& entry : kPriorityIds) {
        Bind(wxEVT_MENU, &CQueueView::OnSetPriority, this, wxXmlResource::GetXRCID(entry.id));
    }
    GetMainWindow()->Bind(wxEVT_CHAR, &CQueueView::OnKeyChar, this);
}

void CQueueView::OnContextMenu(wxContextMenuEvent&)
{
    std::unique_ptr<wxMenu> menu(wxXmlResource::Get()->LoadMenu(wxS("ID_MENU_QUEUE")));
    if (!menu) {
        return;
    }
    menu->Check(XRCID("ID_PROCESSQUEUE"), IsActive());
    // An out-of-range value ticks entry 0, the disabling one.
    const int ticked = m_actionAfter >= 0 && m_actionAfter < kActionAfterCount ? m_actionAfter : 0;
    menu->Check(wxXmlResource::GetXRCID(kActionAfterIds[ticked]), true);

    const bool selected = HasSelection();
    menu->Enable(XRCID("ID_REMOVE"), selected);
    menu->Enable(XRCID("ID_PRIORITY"), selected);
    menu->Enable(XRCID("ID_DEFAULT_FILEEXISTSACTION"), selected);
    // The action-after submenu is disabled while m_actionAfterDialog is set.
    menu->Enable(XRCID("ID_ACTIONAFTER"), !m_actionAfterDialog);

    PopupMenu(menu.get());
}

void CQueueView::OnKeyChar(wxKeyEvent& event)
{
    const int code = event.GetKeyCode();
    if (code == WXK_DELETE || code == WXK_NUMPAD_DELETE) {
        wxCommandEvent unused;
        // Delete runs the same removal as the menu's Remove item.
        OnRemoveSelected(unused);
        return;
    }
    event.Skip();
}

void CQueueView::OnProcessQueue(wxCommandEvent& event)
{
    SetActive(event.IsChecked());
}

void CQueueView::OnRemoveAll(wxCommandEvent&)
{
    // The queue is stopped first, then every item is removed.
    SetActive(false);
    RemoveAllItems();
}

void CQueueView::RemoveAllItems()
{
    ClearSelection(*this);

    // Whatever leaves here leaves the store too; what stays is marked.
    std::vector<CQueueItem*> removable;
    for (CServerItem* server : m_servers) {
        for (int i = 0; i < server->ChildCount(false); ++i) {
            CQueueItem* child = server->ChildAt(i, false);
            const QueueItemType type = child->GetType();
            // Active transfers and running scans only get TryRemoveAll and stay; idle scans are
            // forgotten before they leave, and status rows are never collected.
            if ((type == QueueItemType_File || type == QueueItemType_Folder) &&
                static_cast<CFileItem*>(child)->IsActive()) {
                child->TryRemoveAll();
                continue;
            }
            if (type == QueueItemType_FolderScan) {
                auto* scan = static_cast<CFolderScanItem*>(child);
                if (scan->m_active) {
                    scan->TryRemoveAll();
                    continue;
                }
                ForgetFolderScan(scan);
            }
            if (type != QueueItemType_Status) {
                removable.push_back(child);
            }
        }
    }
    RemoveItems(removable);
    UpdateItemCount(m_itemCount);

    // After removing everything, the action after completion is reset and status lines, queue size
    // and the finished state are rechecked.
    m_actionAfter = ActionAfter_None;
    PlaceStatusLines();
    CalculateQueueSize();
    CheckQueueFinished();
    RefreshList(true);
}

void CQueueView::OnRemoveSelected(wxCommandEvent&)
{
    // From the last selected row to the first: a server row comes after
    // the rows of its items. A status row goes with its item only.
    std::vector<CQueueItem*> work;
    for (long row : SelectedRows(*this)) {
        CQueueItem* item = ItemAtRow(static_cast<int>(row));
        if (item && item->GetType() != QueueItemType_Status) {
            work.push_back(item);
        }
    }
    ClearSelection(*this);

    // Status lines are not placed during the loop; the counter drops and they are placed once at
    // the end.
    ++m_deferStatusLines;
    // A transfer stopped here may end at once, and the queue moves on:
    // items and server items of rows still to come may leave meanwhile.
    // Whatever left is skipped without being looked at.
    std::unordered_set<const CQueueItem*> removed;
    // This points at a local set, so it must be cleared before the method returns, as it is after
    // the loop.
    m_removedItems = &removed;
    // Idle items gather here and leave together; anything that may end or
    // start a transfer first lets them go.
    std::vector<CQueueItem*> batch;
    const auto flush = [&] {
        RemoveItems(batch);
        batch.clear();
    };

    while (!work.empty()) {
        CQueueItem* item = work.back();
        work.pop_back();
        if (removed.count(item)) {
            continue;
        }
        switch (item->GetType()) {
        case QueueItemType_Status:
            break;
        case QueueItemType_FolderScan: {
            auto* scan = static_cast<CFolderScanItem*>(item);
            if (scan->m_active) {
                scan->m_removeRequested = true;
            }
            else {
                ForgetFolderScan(scan);
                batch.push_back(item);
            }
            break;
        }
        case QueueItemType_Server:
            // Idle children of the server leave first, so that StopItem only meets what is still
            // active.
            flush();
            if (removed.count(item)) {
                // Its last rows were removed just now, and it with them.
                break;
            }
            StopItem(static_cast<CServerItem*>(item));
            break;
        case QueueItemType_File:
        case QueueItemType_Folder: {
            auto* file = static_cast<CFileItem*>(item);
            // The pending idle items leave before an active transfer is stopped, since stopping
            // may end it at once and move the queue on.
            if (file->IsActive()) {
                flush();
                file->TryRemoveAll();
                StopItem(file);
            }
            else {
                batch.push_back(item);
            }
            break;
        }
        }
    }
    flush();
    m_removedItems = nullptr;

    UpdateTabTitle();
    DisplayQueueSize();
    UpdateItemCount(m_itemCount);
    --m_deferStatusLines;
    PlaceStatusLines();
    RefreshList(true);
}

void CQueueView::OnSetPriority(wxCommandEvent& event)
{
    // Normal is kept if the event id matches no priority entry.
    QueuePriority priority = QueuePriority_normal;
    for (const PriorityId& entry : kPriorityIds) {
        if (wxXmlResource::GetXRCID(entry.id) == event.GetId()) {
            priority = entry.priority;
        }
    }

    // Rows right after a selected server that belong to it are skipped, leaving them to the
    // server's SetPriority. Example: rows S, f1, f2 under S: only S is set; any other row resets
    // lastServer.
    CQueueItem* lastServer = nullptr;
    for (long row : SelectedRows(*this)) {
        CQueueItem* item = ItemAtRow(static_cast<int>(row));
        if (!item) {
            continue;
        }
        if (item->GetType() == QueueItemType_Server) {
            item->SetPriority(priority);
            lastServer = item;
            continue;
        }
        if (item->TopLevelItem() == lastServer) {
            continue;
        }
        lastServer = nullptr;
        item->SetPriority(priority);
    }
    RefreshList(true);
}

void CQueueView::OnSetDefaultFileExistsAction(wxCommandEvent&)
{
    if (!HasSelection()) {
        return;
    }
    CDefaultFileExistsDlg dialog;
    // Nothing happens if the dialog cannot be loaded.
    if (!dialog.Load(this, true)) {
        return;
    }

    const std::vector<long> rows = SelectedRows(*this);
    CollectedAction downloads;
    CollectedAction uploads;
    for (long row : rows) {
        CQueueItem* item = ItemAtRow(static_cast<int>(row));
        if (!item) {
            continue;
        }
        switch (item->GetType()) {
        case QueueItemType_Server:
            downloads.Mix();
            uploads.Mix();
            break;
        case QueueItemType_File: {
            auto* file = static_cast<CFileItem*>(item);
            (file->Download() ? downloads : uploads).Add(file->m_defaultExistsAction);
            break;
        }
        case QueueItemType_FolderScan:
            uploads.Add(static_cast<CFolderScanItem*>(item)->m_defaultExistsAction);
            break;
        default:
            break;
        }
    }

    CFileExistsNotification::OverwriteAction downloadAction = downloads.Result();
    CFileExistsNotification::OverwriteAction uploadAction = uploads.Result();
    // A direction with no selected item gets a null pointer. If Run returns false, nothing is
    // changed.
    if (!dialog.Run(downloads.seen ? &downloadAction : nullptr, uploads.seen ? &uploadAction : nullptr)) {
        return;
    }

    // The selection is read again by row, and every selected item of a direction gets that
    // direction's result.
    for (long row : rows) {
        CQueueItem* item = ItemAtRow(static_cast<int>(row));
        if (!item) {
            continue;
        }
        switch (item->GetType()) {
        case QueueItemType_Server: {
            auto* server = static_cast<CServerItem*>(item);
            if (downloads.seen) {
                // 1 goes with the download action and 2 with the upload action.
                server->SetDefaultFileExistsAction(downloadAction, 1);
            }
            if (uploads.seen) {
                server->SetDefaultFileExistsAction(uploadAction, 2);
            }
            break;
        }
        case QueueItemType_File: {
            auto* file = static_cast<CFileItem*>(item);
            file->m_defaultExistsAction = static_cast<signed char>(file->Download() ? downloadAction : uploadAction);
            break;
        }
        case QueueItemType_FolderScan:
            // Folder scans are uploads, so they take the upload action.
            static_cast<CFolderScanItem*>(item)->m_defaultExistsAction = static_cast<signed char>(uploadAction);
            break;
        default:
            break;
        }
    }
}

void CQueueView::OnActionAfter(wxCommandEvent& event)
{
    // None is kept if the event id matches no action-after entry.
    int chosen = ActionAfter_None;
    for (int value = 0; value < kActionAfterCount; ++value) {
        if (wxXmlResource::GetXRCID(kActionAfterIds[value]) == event.GetId()) {
            chosen = value;
        }
    }
    // Unchecking, or choosing None, clears the stored command and ends the action-after warning.
    if (!event.IsChecked() || chosen == ActionAfter_None) {
        m_actionAfter = ActionAfter_None;
        m_actionAfterCommand.clear();
        EndActionAfterWarning();
        return;
    }

    // The choice is stored before the command dialog, and reset to None if the dialog is cancelled
    // or given no command.
    m_actionAfter = chosen;
    if (chosen != ActionAfter_RunCommand) {
        return;
    }
    // Parented to the main frame when there is one, otherwise to this list.
    wxTextEntryDialog dialog(m_pMainFrame ? static_cast<wxWindow*>(m_pMainFrame) : this,
                             _("Please enter a path and executable to run.\nE.g. c:\\somePath\\file.exe under MS "
                               "Windows or /somePath/file under Unix.\nYou can also optionally specify program "
                               "arguments."),
                             _("Enter command"), wxString(), wxOK | wxCANCEL | wxCENTRE);
    dialog.CentreOnParent();
    if (dialog.ShowModal() != wxID_OK) {
        m_actionAfter = ActionAfter_None;
        return;
    }
    const wxString command = dialog.GetValue();
    if (command.empty()) {
        wxMessageBoxEx(_("No command given, aborting."), _("Empty command"), wxOK | wxICON_ERROR, m_pMainFrame);
        m_actionAfter = ActionAfter_None;
        return;
    }
    m_actionAfterCommand = command;
}
