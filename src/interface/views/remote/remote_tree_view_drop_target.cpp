/*
 * Connects the remote tree to the drag callbacks of the scrollable base. Each callback first lets
 * the base adjust the result and scroll near the edges, then works on the tree item under the
 * pointer. OnDragOver keeps the tree's m_dropHighlightItem on the directory under the pointer, and
 * OnLeave and OnDrop clear it. OnData finds the target again from the drop point and chooses by
 * the data that arrived: local files are queued for upload into that directory, and remote entries
 * are moved on the server once IsOwnRemoteDrop accepts them.
 */
#include "interface/views/remote/remote_tree_view_drop_target.h"

#include "engine/commands.h"
#include "interface/app/message_box.h"
#include "interface/queue/queue_view.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/state.h"
#include "interface/views/drag_drop_manager.h"
#include "interface/views/drop_data_object.h"
#include "interface/views/remote/remote_entries_move.h"
#include "interface/views/remote/remote_tree_view.h"
#include "interface/views/remote_data_object.h"
#include "interface/views/remote_drop_check.h"

#include <wx/filename.h>
#include <wx/intl.h>

CRemoteTreeViewDropTarget::CRemoteTreeViewDropTarget(CRemoteTreeView* tree)
    : CScrollableDropTarget<wxTreeCtrlEx>(tree)
    , m_pRemoteTreeView(tree)
    , m_pDataObject(new CDropDataObject)
{
    // wxDropTarget takes ownership of the data object. m_pDataObject stays as a plain pointer so
    // that OnData can read what GetData filled in.
    SetDataObject(m_pDataObject);
}

wxTreeItemId CRemoteTreeViewDropTarget::GetHit(const wxPoint& point) const
{
    // Points above, below or beside the rows, or on no item at all, count as no hit, so only a row
    // itself can be a target.
    int flags = 0;
    const wxTreeItemId item = m_pCtrl->HitTest(point, flags);
    if (flags & (wxTREE_HITTEST_ABOVE | wxTREE_HITTEST_BELOW | wxTREE_HITTEST_NOWHERE | wxTREE_HITTEST_TOLEFT |
                 wxTREE_HITTEST_TORIGHT)) {
        return wxTreeItemId();
    }
    return item;
}

void CRemoteTreeViewDropTarget::ClearDropHighlight()
{
    // The highlighted item lives in the tree view and is reset after it is unset, so a second
    // clear in a row does nothing.
    wxTreeItemId& highlighted = m_pRemoteTreeView->m_dropHighlightItem;
    if (highlighted.IsOk()) {
        m_pCtrl->SetItemDropHighlight(highlighted, false);
    }
    highlighted = wxTreeItemId();
}

wxTreeItemId CRemoteTreeViewDropTarget::UpdateDropHighlight(const wxPoint& point)
{
    const wxTreeItemId hit = GetHit(point);
    // Items whose path is empty are not targets and get no highlight.
    if (!hit.IsOk() || m_pRemoteTreeView->GetPathOfItem(hit).empty()) {
        ClearDropHighlight();
        return wxTreeItemId();
    }
    // Clearing first removes the old highlight when the pointer has moved on to another item.
    ClearDropHighlight();
    m_pCtrl->SetItemDropHighlight(hit, true);
    m_pRemoteTreeView->m_dropHighlightItem = hit;
    return hit;
}

wxDragResult CRemoteTreeViewDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult def)
{
    def = CScrollableDropTarget<wxTreeCtrlEx>::OnEnter(x, y, def);
    return OnDragOver(x, y, def);
}

wxDragResult CRemoteTreeViewDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult def)
{
    def = CScrollableDropTarget<wxTreeCtrlEx>::OnDragOver(x, y, def);
    // A result the base refuses leaves nothing highlighted.
    if (IsRefused(def)) {
        ClearDropHighlight();
        return def;
    }
    // A point off any usable row refuses the drag.
    if (!UpdateDropHighlight(ToControl(x, y)).IsOk()) {
        return wxDragNone;
    }
    // Never a move: a source that moves local files would delete them while
    // their upload is only queued, and remote entries are moved by the
    // tree itself.
    return def == wxDragLink || def == wxDragMove ? wxDragCopy : def;
}

void CRemoteTreeViewDropTarget::OnLeave()
{
    CScrollableDropTarget<wxTreeCtrlEx>::OnLeave();
    ClearDropHighlight();
}

bool CRemoteTreeViewDropTarget::OnDrop(wxCoord x, wxCoord y)
{
    // The base stops the scroll timer. The highlight is cleared before the framework asks for the
    // data.
    CScrollableDropTarget<wxTreeCtrlEx>::OnDrop(x, y);
    ClearDropHighlight();
    const wxTreeItemId hit = GetHit(ToControl(x, y));
    // Returning true lets the framework go on to OnData, so only a row with a path receives data.
    return hit.IsOk() && !m_pRemoteTreeView->GetPathOfItem(hit).empty();
}

wxDragResult CRemoteTreeViewDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult def)
{
    if (IsRefused(def)) {
        return def;
    }
    // The target is found again from the drop point, because OnDrop has already cleared the
    // highlight.
    const wxTreeItemId hit = GetHit(ToControl(x, y));
    const CServerPath target = hit.IsOk() ? m_pRemoteTreeView->GetPathOfItem(hit) : CServerPath();
    if (target.empty()) {
        return wxDragNone;
    }
    // GetData fills m_pDataObject with whatever was dropped; a failure is reported as an error.
    if (!GetData()) {
        return wxDragError;
    }
    // Records the tree as the target with this process's drag manager, if a drag of this program
    // is running.
    if (CDragDropManager* manager = CDragDropManager::Get()) {
        manager->pDropTarget = m_pRemoteTreeView;
    }
    // Files from the file system are uploaded; anything else is read as remote entries.
    if (m_pDataObject->ReceivedFiles()) {
        return DropLocalFiles(target, def);
    }
    return DropRemoteEntries(target);
}

wxDragResult CRemoteTreeViewDropTarget::DropLocalFiles(const CServerPath& target, wxDragResult def)
{
    CState& state = *m_pRemoteTreeView->m_pState;
    const CServer* server = state.GetServer();
    CQueueView* queue = m_pRemoteTreeView->m_pQueueView;
    if (!server || !queue) {
        wxBell();
        return wxDragNone;
    }
    // Only the queue is filled here; the transfers run later, so the result must not let the
    // source delete its files.
    state.UploadDroppedFiles(m_pDataObject->Files().GetFilenames(), target, false);
    // Never a move: the source must not delete what is only queued.
    return def == wxDragMove ? wxDragCopy : def;
}

wxDragResult CRemoteTreeViewDropTarget::DropRemoteEntries(const CServerPath& target)
{
    CState& state = *m_pRemoteTreeView->m_pState;
    const CRemoteDataObject& data = m_pDataObject->Remote();
    // IsOwnRemoteDrop tells the user why it refuses, so nothing more is shown here.
    if (!IsOwnRemoteDrop(data, state.GetServer())) {
        return wxDragNone;
    }
    // The message is the text used when the entries would land where they already are.
    MoveRemoteEntries(state.GetCommandQueue(), data, target,
                      _("Source and path of the drop operation are identical"));
    // The tab shows the result once its directory is listed again.
    return wxDragNone;
}
