/*
 * Accepts drops on the local list. While the pointer moves, OnEnter and OnDragOver highlight the
 * directory row under it and refuse targets that aren't writeable. They also refuse the shown
 * directory when it equals the drag-drop manager's localParent, the directory a local drag came
 * from. OnDrop clears the highlight; OnData resolves the target again, records this list as
 * pDropTarget, and hands local files to the state or remote entries to DropRemoteEntries.
 */
#include "interface/views/local/local_list_view_drop_target.h"

#include "interface/tab/state.h"
#include "interface/views/drag_drop_manager.h"
#include "interface/views/drop_data_object.h"
#include "interface/views/local/local_list_view.h"
#include "interface/views/remote_data_object.h"
#include "interface/views/remote_drop_check.h"


// SetDataObject gives the data object to wxDropTarget, which owns it; m_pDataObject is kept to
// read what arrived.
CLocalListViewDropTarget::CLocalListViewDropTarget(CLocalListView* list)
    : CScrollableDropTarget<wxListCtrlEx>(list)
    , m_pLocalListView(list)
    , m_pDataObject(new CDropDataObject)
{
    SetDataObject(m_pDataObject);
}

bool CLocalListViewDropTarget::HasRecords() const
{
    return m_pLocalListView->GetItemCount() > 0;
}

// Only hits on a row's icon, label or state icon count, so empty space beside a row means the
// shown directory. The row must be a real directory. With skipDragged, a selected row of a drag
// from this list is refused, so a drag is never highlighted into its own entries.
long CLocalListViewDropTarget::DirectoryRowAt(const wxPoint& point, bool skipDragged) const
{
    // The list's hit test works in the coordinates of its rows' window.
    const wxPoint inner =
        m_pLocalListView->GetMainWindow()->ScreenToClient(m_pLocalListView->ClientToScreen(point));
    int flags = 0;
    const long row = m_pLocalListView->HitTest(inner, flags);
    if (row == -1 || !(flags & (wxLIST_HITTEST_ONITEMICON | wxLIST_HITTEST_ONITEMLABEL | wxLIST_HITTEST_ONITEMSTATEICON))) {
        return -1;
    }
    const CLocalFileData* data = m_pLocalListView->GetData(row);
    if (!data || !data->dir || data->comparisonFlags == CComparableListing::fill) {
        return -1;
    }
    if (skipDragged) {
        const CDragDropManager* manager = CDragDropManager::Get();
        if (manager && manager->pDragSource == m_pLocalListView &&
            m_pLocalListView->GetItemState(row, wxLIST_STATE_SELECTED)) {
            return -1;
        }
    }
    return row;
}

wxString CLocalListViewDropTarget::DisplayDropHighlight(const wxPoint& point)
{
    const long row = DirectoryRowAt(point, true);
    m_pLocalListView->SetDropHighlight(row);
    return row == -1 ? wxString() : m_pLocalListView->GetData(row)->name;
}

long CLocalListViewDropTarget::UpdateDropHighlight(const wxPoint& point)
{
    DisplayDropHighlight(point);
    return -1;
}

void CLocalListViewDropTarget::ClearDropHighlight()
{
    m_pLocalListView->SetDropHighlight(-1);
}

CLocalPath CLocalListViewDropTarget::Target(const wxString& subdir) const
{
    // An empty subdir means the tab's directory; a failed change returns an empty CLocalPath.
    CLocalPath target = m_pLocalListView->m_pState->GetLocalDir();
    if (!subdir.empty() && !target.ChangePath(subdir)) {
        return CLocalPath();
    }
    return target;
}

wxDragResult CLocalListViewDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult def)
{
    def = CScrollableDropTarget<wxListCtrlEx>::OnEnter(x, y, def);
    return OnDragOver(x, y, def);
}

wxDragResult CLocalListViewDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult def)
{
    def = CScrollableDropTarget<wxListCtrlEx>::OnDragOver(x, y, def);
    // A refusal by the scrolling base, or an empty list, also clears the highlight.
    if (IsRefused(def)) {
        ClearDropHighlight();
        return def;
    }
    if (!HasRecords()) {
        ClearDropHighlight();
        return wxDragNone;
    }
    const wxString subdir = DisplayDropHighlight(ToControl(x, y));
    const CLocalPath target = Target(subdir);
    if (subdir.empty()) {
        // Into the directory the files came from: nothing to do.
        const CDragDropManager* manager = CDragDropManager::Get();
        // This is checked only off a directory row, e.g. files dragged from the shown directory
        // onto its own empty space.
        if (manager && manager->localParent == target) {
            return wxDragNone;
        }
    }
    if (!target.IsWriteable()) {
        return wxDragNone;
    }
    return def;
}

void CLocalListViewDropTarget::OnLeave()
{
    CScrollableDropTarget<wxListCtrlEx>::OnLeave();
    ClearDropHighlight();
}

bool CLocalListViewDropTarget::OnDrop(wxCoord x, wxCoord y)
{
    CScrollableDropTarget<wxListCtrlEx>::OnDrop(x, y);
    ClearDropHighlight();
    return HasRecords();
}

wxDragResult CLocalListViewDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult def)
{
    // Only copy and move go on. pDropTarget lets OnBeginDrag skip its refresh. GetData fills
    // m_pDataObject: files go to HandleDroppedFiles with the copy flag, and anything else goes to
    // DropRemoteEntries.
    def = AdjustDragResult(def);
    if (IsRefused(def)) {
        return def;
    }
    if (!HasRecords() || (def != wxDragCopy && def != wxDragMove)) {
        return wxDragError;
    }
    if (CDragDropManager* manager = CDragDropManager::Get()) {
        manager->pDropTarget = m_pLocalListView;
    }
    const long row = DirectoryRowAt(ToControl(x, y), false);
    const CLocalPath target = Target(row == -1 ? wxString() : m_pLocalListView->GetData(row)->name);
    if (!target.IsWriteable() || !GetData()) {
        return wxDragError;
    }
    if (m_pDataObject->ReceivedFiles()) {
        m_pLocalListView->m_pState->HandleDroppedFiles(m_pDataObject->Files().GetFilenames(), target,
                                                       def == wxDragCopy);
        return def;
    }
    return DropRemoteEntries(target, def);
}

wxDragResult CLocalListViewDropTarget::DropRemoteEntries(const CLocalPath& target, wxDragResult def)
{
    CState& state = *m_pLocalListView->m_pState;
    const CRemoteDataObject& data = m_pDataObject->Remote();
    // Only a drag that IsOwnRemoteDrop accepts for the tab's server is downloaded. Otherwise, or
    // when DownloadDroppedFiles fails, the result is wxDragNone.
    if (!IsOwnRemoteDrop(data, state.GetServer())) {
        return wxDragNone;
    }
    return state.DownloadDroppedFiles(data, target, false) ? def : wxDragNone;
}
