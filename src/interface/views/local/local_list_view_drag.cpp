// Dragging the local list's selection out: the full paths as a file list,
// copy or move.

#include "interface/views/local/local_list_view.h"

#include "interface/tab/state.h"
#include "interface/views/drag_drop_manager.h"
#include "interface/views/local/local_mount_point.h"

#include <wx/dnd.h>

void CLocalListView::OnBeginDrag(wxListEvent&)
{
    if (m_hasParent && GetItemCount() && IsRowSelected(0)) {
        return;
    }
    wxFileDataObject data;
    std::vector<wxString> paths;
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        const CLocalFileData* entry = GetData(row);
        if (!entry || entry->comparisonFlags == fill) {
            continue;
        }
        const wxString path = m_dir.GetPath() + entry->name;
        if (entry->dir && IsLocalMountPoint(path)) {
            // A mount point is never moved away.
            wxBell();
            return;
        }
        paths.push_back(path);
    }
    if (paths.empty()) {
        return;
    }

    CDragDropManager* manager = CDragDropManager::Init();
    manager->pDragSource = this;
    manager->localParent = m_dir;
    for (const wxString& path : paths) {
        manager->m_localFiles.push_back(path);
        data.AddFile(path);
    }

    wxDragResult result;
    {
        CLabelEditBlocker blocker(*this);
        wxDropSource source(data, GetMainWindow());
        result = source.DoDragDrop(wxDrag_AllowMove);
    }
    const bool droppedInside = manager->pDropTarget != nullptr;
    CDragDropManager::Release();
    if (!droppedInside && (result == wxDragCopy || result == wxDragMove)) {
        // Another program may have moved or changed what was dragged.
        m_pState->RefreshLocal();
    }
}
