#pragma once

// What can be dropped onto the local list: local files (copied or moved by
// the client into the directory row under the pointer or the shown
// directory) and remote entries of this program's own drag from the tab's
// server (their download is queued there). A directory row under the
// pointer is highlighted during the drag, never a selected row of a drag
// out of this list. GUI thread only.

#include "engine/local/local_path.h"
#include "interface/views/scrollable_drop_target.h"

class CLocalListView;
class CDropDataObject;

class CLocalListViewDropTarget final : public CScrollableDropTarget<wxListCtrlEx>
{
public:
    explicit CLocalListViewDropTarget(CLocalListView* list);

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    bool OnDrop(wxCoord x, wxCoord y) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

protected:
    // Highlights like DisplayDropHighlight; always -1.
    long UpdateDropHighlight(const wxPoint& point) override;

private:
    // The directory row at the point (control coordinates) that can take
    // the drop, -1 when none; `skipDragged`: not a selected row of a drag
    // out of this list.
    long DirectoryRowAt(const wxPoint& point, bool skipDragged) const;
    // Moves the highlight to the directory row at the point; its name, or
    // empty.
    wxString DisplayDropHighlight(const wxPoint& point);
    void ClearDropHighlight();
    // The tab's directory changed into `subdir` (when not empty); empty
    // when that fails.
    CLocalPath Target(const wxString& subdir) const;
    bool HasRecords() const;
    wxDragResult DropRemoteEntries(const CLocalPath& target, wxDragResult def);

    CLocalListView* m_pLocalListView;
    CDropDataObject* m_pDataObject;
};
