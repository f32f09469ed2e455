/*
 * Lets the remote list accept drops of local files and of remote entries. While a drag hovers,
 * OnEnter and OnDragOver highlight the directory row under the pointer and answer copy, or none
 * when the entries would land back in the directory they came from. OnLeave and OnDrop clear the
 * highlight. OnData then picks a target: the hovered directory, the parent for the ".." row, or
 * the shown directory. Local files go to the state's upload, and remote entries are moved by
 * DropRemoteEntries, followed by a new listing. The shared CDragDropManager, filled in by the drag
 * source, tells these methods where the drag began.
 */
#include "interface/views/remote/remote_list_view_drop_target.h"

#include "engine/commands.h"
#include "engine/listing/directory_listing.h"
#include "interface/app/message_box.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/state.h"
#include "interface/views/drag_drop_manager.h"
#include "interface/views/drop_data_object.h"
#include "interface/views/remote/remote_entries_move.h"
#include "interface/views/remote/remote_list_view.h"
#include "interface/views/remote_data_object.h"
#include "interface/views/remote_drop_check.h"

#include <wx/intl.h>

CRemoteListViewDropTarget::CRemoteListViewDropTarget(CRemoteListView* list)
    : CScrollableDropTarget<wxListCtrlEx>(list)
    , m_pRemoteListView(list)
    , m_pDataObject(new CDropDataObject)
{
    // The wx drop target takes ownership of the data object; m_pDataObject is kept only to read
    // what was received.
    SetDataObject(m_pDataObject);
}

long CRemoteListViewDropTarget::RowAt(const wxPoint& point) const
{
    // The list's hit test works in the coordinates of its rows' window.
    const wxPoint inner =
        m_pRemoteListView->GetMainWindow()->ScreenToClient(m_pRemoteListView->ClientToScreen(point));
    int flags = 0;
    const long row = m_pRemoteListView->HitTest(inner, flags);
    // Only hits on a row's icon, label or state icon count, so blank space beside a row gives -1.
    if (row == -1 ||
        !(flags & (wxLIST_HITTEST_ONITEMICON | wxLIST_HITTEST_ONITEMLABEL | wxLIST_HITTEST_ONITEMSTATEICON))) {
        return -1;
    }
    return row;
}

// Returns the highlighted row, or -1 when there is none. The ".." row can be highlighted, and so
// can a directory entry unless it is part of this list's own dragged selection. Files, fill rows
// and rows without an index are never highlighted.
long CRemoteListViewDropTarget::UpdateDropHighlight(const wxPoint& point)
{
    CRemoteListView& list = *m_pRemoteListView;
    long row = RowAt(point);
    if (row != -1) {
        const int index = list.GetItemIndex(row);
        if (index == -1 || list.IsFillRow(row)) {
            row = -1;
        }
        else if (row != 0) {
            const CDragDropManager* manager = CDragDropManager::Get();
            const bool dir = list.IsEntry(static_cast<unsigned int>(index)) &&
                             (*list.m_pDirectoryListing)[static_cast<unsigned int>(index)].is_dir();
            if (!dir || (manager && manager->pDragSource == &list && list.IsRowSelected(row))) {
                row = -1;
            }
        }
    }
    list.SetDropHighlight(row);
    return row;
}

void CRemoteListViewDropTarget::ClearDropHighlight()
{
    m_pRemoteListView->SetDropHighlight(-1);
}

wxDragResult CRemoteListViewDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult def)
{
    def = CScrollableDropTarget<wxListCtrlEx>::OnEnter(x, y, def);
    return OnDragOver(x, y, def);
}

wxDragResult CRemoteListViewDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult def)
{
    def = CScrollableDropTarget<wxListCtrlEx>::OnDragOver(x, y, def);
    // When the base class refuses the drag, the highlight is removed and its result is passed
    // through.
    if (IsRefused(def)) {
        ClearDropHighlight();
        return def;
    }
    CRemoteListView& list = *m_pRemoteListView;
    if (!list.m_pDirectoryListing) {
        ClearDropHighlight();
        return wxDragNone;
    }
    if (UpdateDropHighlight(ToControl(x, y)) != -1) {
        return wxDragCopy;
    }
    // Into the directory the entries came from: nothing to do.
    const CDragDropManager* manager = CDragDropManager::Get();
    const CServer* server = list.m_pState->GetServer();
    // Over no directory row, entries dragged from this very directory on the same server have
    // nowhere new to go, so the drop is refused.
    if (manager && manager->remoteParent == list.m_pDirectoryListing->m_path && server &&
        manager->server == *server) {
        return wxDragNone;
    }
    return wxDragCopy;
}

void CRemoteListViewDropTarget::OnLeave()
{
    CScrollableDropTarget<wxListCtrlEx>::OnLeave();
    ClearDropHighlight();
}

bool CRemoteListViewDropTarget::OnDrop(wxCoord x, wxCoord y)
{
    CScrollableDropTarget<wxListCtrlEx>::OnDrop(x, y);
    ClearDropHighlight();
    // Returning true only when a listing is shown lets OnData run; otherwise the drop ends here.
    return m_pRemoteListView->m_pDirectoryListing != nullptr;
}

wxDragResult CRemoteListViewDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult def)
{
    def = AdjustDragResult(def);
    if (IsRefused(def)) {
        return def;
    }
    CRemoteListView& list = *m_pRemoteListView;
    if (!list.m_pDirectoryListing || !GetData()) {
        return wxDragError;
    }
    if (CDragDropManager* manager = CDragDropManager::Get()) {
        // The list is recorded as the drop target so the drag source side can see where its data
        // went.
        manager->pDropTarget = &list;
    }

    // subdir stays empty when the pointer is not over a directory row, which means the shown
    // directory. The ".." row maps to "..".
    wxString subdir;
    const long row = RowAt(ToControl(x, y));
    if (row != -1) {
        const int index = list.GetItemIndex(row);
        if (index != -1 && !list.IsFillRow(row)) {
            if (row == 0) {
                subdir = wxS("..");
            }
            else if (list.IsEntry(static_cast<unsigned int>(index))) {
                const CDirentry& entry = (*list.m_pDirectoryListing)[static_cast<unsigned int>(index)];
                if (entry.is_dir()) {
                    subdir = entry.name;
                }
            }
        }
    }

    if (m_pDataObject->ReceivedFiles()) {
        list.m_pState->UploadDroppedFiles(m_pDataObject->Files().GetFilenames(), subdir, false);
        return wxDragCopy;
    }
    return DropRemoteEntries(subdir);
}

wxDragResult CRemoteListViewDropTarget::DropRemoteEntries(const wxString& subdir)
{
    CRemoteListView& list = *m_pRemoteListView;
    CState& state = *list.m_pState;
    const CRemoteDataObject& data = m_pDataObject->Remote();
    // Remote entries are accepted only when IsOwnRemoteDrop approves them against the current
    // server.
    if (!IsOwnRemoteDrop(data, state.GetServer())) {
        return wxDragNone;
    }

    CServerPath target = list.m_pDirectoryListing->m_path;
    if (subdir == wxS("..")) {
        // ".." on a root path has no parent, so the target stays the shown directory.
        if (target.HasParent()) {
            target = target.GetParent();
        }
    }
    else if (!subdir.empty() && !target.AddSegment(subdir)) {
        return wxDragNone;
    }

    // A fresh listing is requested only when MoveRemoteEntries reports success.
    if (MoveRemoteEntries(state.GetCommandQueue(), data, target,
                          _("Source and target of the drop operation are identical"))) {
        state.GetCommandQueue()->ProcessCommand(std::make_unique<CListCommand>());
    }
    // None: the drag source deletes nothing.
    return wxDragNone;
}
