/*
 * Accepts drags over the local directory tree. While a drag moves, it highlights the item under
 * the pointer and keeps that item in the tree view's m_dropHighlightItem, so leaving, dropping or
 * a refusal can clear it. On drop, local files go to the tab state to be copied or moved into that
 * item's directory. Remote entries are downloaded there by the state. Each override calls
 * CScrollableDropTarget first, then applies its own checks.
 */
#include "interface/views/local/local_tree_view_drop_target.h"

#include "engine/local/local_path.h"
#include "interface/tab/state.h"
#include "interface/views/drag_drop_manager.h"
#include "interface/views/drop_data_object.h"
#include "interface/views/local/local_tree_view.h"
#include "interface/views/remote_data_object.h"
#include "interface/views/remote_drop_check.h"


CLocalTreeViewDropTarget::CLocalTreeViewDropTarget(CLocalTreeView* tree)
    : CScrollableDropTarget<wxTreeCtrlEx>(tree)
    , m_pLocalTreeView(tree)
    , m_pDataObject(new CDropDataObject)
{
    // The wx drop target owns the data object from here; the raw pointer is kept to read what
    // GetData fills in.
    SetDataObject(m_pDataObject);
}

wxTreeItemId CLocalTreeViewDropTarget::GetHit(const wxPoint& point) const
{
    int flags = 0;
    const wxTreeItemId item = m_pCtrl->HitTest(point, flags);
    // Points beside, above or below the items, or on none, count as no hit, so empty space in the
    // control never becomes a target.
    if (flags & (wxTREE_HITTEST_ABOVE | wxTREE_HITTEST_BELOW | wxTREE_HITTEST_NOWHERE | wxTREE_HITTEST_TOLEFT |
                 wxTREE_HITTEST_TORIGHT)) {
        return wxTreeItemId();
    }
    return item;
}

wxString CLocalTreeViewDropTarget::GetPathOfItem(const wxTreeItemId& item) const
{
    const wxString path = m_pLocalTreeView->GetPathOfItem(item);
    // "/" maps to an empty path, which every caller here treats as a place that takes no drop.
    return path == wxS("/") ? wxString() : path;
}

void CLocalTreeViewDropTarget::ClearDropHighlight()
{
    wxTreeItemId& highlighted = m_pLocalTreeView->m_dropHighlightItem;
    if (highlighted.IsOk()) {
        m_pCtrl->SetItemDropHighlight(highlighted, false);
    }
    // Reset even when no item was highlighted, so the view never keeps an outdated id.
    highlighted = wxTreeItemId();
}

wxTreeItemId CLocalTreeViewDropTarget::UpdateDropHighlight(const wxPoint& point)
{
    const wxTreeItemId hit = GetHit(point);
    // The old highlight goes first, so moving from item to item leaves at most one highlighted.
    ClearDropHighlight();
    if (!hit.IsOk() || GetPathOfItem(hit).empty()) {
        return wxTreeItemId();
    }
    m_pCtrl->SetItemDropHighlight(hit, true);
    m_pLocalTreeView->m_dropHighlightItem = hit;
    return hit;
}

wxDragResult CLocalTreeViewDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult def)
{
    // The base may scroll or refuse; its result then passes the same checks as any later move.
    def = CScrollableDropTarget<wxTreeCtrlEx>::OnEnter(x, y, def);
    return OnDragOver(x, y, def);
}

wxDragResult CLocalTreeViewDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult def)
{
    def = CScrollableDropTarget<wxTreeCtrlEx>::OnDragOver(x, y, def);
    if (IsRefused(def)) {
        ClearDropHighlight();
        return def;
    }
    if (!UpdateDropHighlight(ToControl(x, y)).IsOk()) {
        return wxDragNone;
    }
    // A link request becomes a copy, since this target only copies or moves.
    return def == wxDragLink ? wxDragCopy : def;
}

void CLocalTreeViewDropTarget::OnLeave()
{
    CScrollableDropTarget<wxTreeCtrlEx>::OnLeave();
    ClearDropHighlight();
}

bool CLocalTreeViewDropTarget::OnDrop(wxCoord x, wxCoord y)
{
    // The result decides whether OnData follows: true only for an item with a writeable path.
    CScrollableDropTarget<wxTreeCtrlEx>::OnDrop(x, y);
    ClearDropHighlight();
    const wxTreeItemId hit = GetHit(ToControl(x, y));
    const wxString path = hit.IsOk() ? GetPathOfItem(hit) : wxString();
    return !path.empty() && CLocalPath(path).IsWriteable();
}

wxDragResult CLocalTreeViewDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult def)
{
    if (IsRefused(def)) {
        return def;
    }
    // The item is looked up again at the drop point, because the highlight was already cleared.
    const wxTreeItemId hit = GetHit(ToControl(x, y));
    const wxString path = hit.IsOk() ? GetPathOfItem(hit) : wxString();
    const CLocalPath target(path);
    if (path.empty() || !target.IsWriteable()) {
        return wxDragNone;
    }
    // GetData fills m_pDataObject; if that fails the drop is reported as an error.
    if (!GetData()) {
        return wxDragError;
    }
    if (CDragDropManager* manager = CDragDropManager::Get()) {
        // The drag-drop manager, when there is one, records this tree view as the place of the
        // drop.
        manager->pDropTarget = m_pLocalTreeView;
    }
    if (def == wxDragLink) {
        def = wxDragCopy;
    }
    CState& state = *m_pLocalTreeView->m_pState;
    if (m_pDataObject->ReceivedFiles()) {
        // Local files are copied when the result is wxDragCopy and moved otherwise.
        state.HandleDroppedFiles(m_pDataObject->Files().GetFilenames(), target, def == wxDragCopy);
        return def;
    }

    const CRemoteDataObject& data = m_pDataObject->Remote();
    // Remote entries are taken only when IsOwnRemoteDrop accepts them for the tab's server.
    if (!IsOwnRemoteDrop(data, state.GetServer())) {
        return wxDragNone;
    }
    // The requested result is returned only when the state accepts the download; otherwise
    // wxDragNone.
    return state.DownloadDroppedFiles(data, target, false) ? def : wxDragNone;
}
