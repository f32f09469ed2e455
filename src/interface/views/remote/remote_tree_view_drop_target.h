#pragma once

// What can be dropped onto the remote tree: local files (their upload into
// the directory under the pointer is queued) and remote entries of this
// program's own drag from the tab's server (moved there on the server, one
// rename each). The directory under the pointer is highlighted during the
// drag. The tree never answers a move, so that no drag source deletes what
// was dropped. GUI thread only.

#include "engine/server_path.h"
#include "interface/views/scrollable_drop_target.h"

class CDropDataObject;
class CRemoteTreeView;

class CRemoteTreeViewDropTarget final : public CScrollableDropTarget<wxTreeCtrlEx>
{
public:
    explicit CRemoteTreeViewDropTarget(CRemoteTreeView* tree);

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    bool OnDrop(wxCoord x, wxCoord y) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

protected:
    wxTreeItemId UpdateDropHighlight(const wxPoint& point) override;

private:
    wxTreeItemId GetHit(const wxPoint& point) const;
    void ClearDropHighlight();
    wxDragResult DropLocalFiles(const CServerPath& target, wxDragResult def);
    wxDragResult DropRemoteEntries(const CServerPath& target);

    CRemoteTreeView* m_pRemoteTreeView;
    CDropDataObject* m_pDataObject;
};
