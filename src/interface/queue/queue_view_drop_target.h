#pragma once

// What can be dropped onto the queued-files list: local files, queued for
// upload into the current tab's remote directory, and remote entries of
// this program's own drag from the current tab's server, queued for
// download into the tab's local directory. Both are queued only, never
// started. No row is highlighted; the list scrolls near its edges. GUI
// thread only.

#include "interface/views/scrollable_drop_target.h"

class CQueueView;
class CDropDataObject;

class CQueueViewDropTarget final : public CScrollableDropTarget<wxListCtrlEx>
{
public:
    explicit CQueueViewDropTarget(CQueueView* queueView);

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    bool OnDrop(wxCoord x, wxCoord y) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

protected:
    long UpdateDropHighlight(const wxPoint& point) override;

private:
    wxDragResult DropLocalFiles(wxDragResult def);
    wxDragResult DropRemoteEntries(wxDragResult def);

    CQueueView* m_pQueueView;
    CDropDataObject* m_pDataObject;
};
