#pragma once

// What can be dropped onto the local tree: local files (copied or moved by
// the client into the directory under the pointer) and remote entries of
// this program's own drag from the tab's server (their download is queued
// there). "Computer" and "/" take nothing. GUI thread only.

#include "interface/views/scrollable_drop_target.h"

class CLocalTreeView;
class CDropDataObject;

class CLocalTreeViewDropTarget final : public CScrollableDropTarget<wxTreeCtrlEx>
{
public:
    explicit CLocalTreeViewDropTarget(CLocalTreeView* tree);

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    bool OnDrop(wxCoord x, wxCoord y) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

protected:
    wxTreeItemId UpdateDropHighlight(const wxPoint& point) override;

private:
    wxTreeItemId GetHit(const wxPoint& point) const;
    // The tree's path of the item, empty for "/" (nothing is dropped on
    // "Computer").
    wxString GetPathOfItem(const wxTreeItemId& item) const;
    void ClearDropHighlight();

    CLocalTreeView* m_pLocalTreeView;
    CDropDataObject* m_pDataObject;
};
