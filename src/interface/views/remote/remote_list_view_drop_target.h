#pragma once

// What can be dropped onto the remote list: local files (their upload
// into the directory row under the pointer, or the shown directory, is
// queued) and remote entries of this program's own drag from the tab's
// server (moved there on the server, one rename each). The ".." row and
// directory rows under the pointer are highlighted, never a selected row
// of a drag out of this list. The answer is copy or none, never move, so
// that no drag source deletes what was dropped. GUI thread only.

#include "engine/server_path.h"
#include "interface/views/scrollable_drop_target.h"

class CDropDataObject;
class CRemoteListView;

class CRemoteListViewDropTarget final : public CScrollableDropTarget<wxListCtrlEx>
{
public:
    explicit CRemoteListViewDropTarget(CRemoteListView* list);

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    bool OnDrop(wxCoord x, wxCoord y) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

protected:
    long UpdateDropHighlight(const wxPoint& point) override;

private:
    // The row at the point (control coordinates) on its icon or label, -1
    // when none.
    long RowAt(const wxPoint& point) const;
    void ClearDropHighlight();
    wxDragResult DropRemoteEntries(const wxString& subdir);

    CRemoteListView* m_pRemoteListView;
    CDropDataObject* m_pDataObject;
};
