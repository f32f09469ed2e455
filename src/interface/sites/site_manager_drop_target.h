#pragma once

// Drags inside the Site Manager's tree. The dragged data only marks the
// drag as one of Site Manager entries; what is dragged is the dialog's drag
// source item. The drop target highlights the item under the pointer while
// a drop there is allowed, and on the drop copies or moves the subtree.
// A drop of that format offered while this dialog runs no drag of its own
// (from another window or another client) is refused.

#include "interface/views/scrollable_drop_target.h"

#include <wx/dataobj.h>

class CSiteManagerDialog;

class CSiteManagerDialogDataObject final : public wxDataObjectSimple
{
public:
    CSiteManagerDialogDataObject();

    size_t GetDataSize() const override { return 1; }
    bool GetDataHere(void* buf) const override;
    bool SetData(size_t len, const void* buf) override;
};

class CSiteManagerDropTarget final : public CScrollableDropTarget<wxTreeCtrlEx>
{
public:
    explicit CSiteManagerDropTarget(CSiteManagerDialog* dialog);

    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    bool OnDrop(wxCoord x, wxCoord y) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

protected:
    wxTreeItemId UpdateDropHighlight(const wxPoint& point) override;

private:
    wxTreeItemId HitTest(const wxPoint& point) const;
    void Highlight(const wxTreeItemId& item);

    CSiteManagerDialog* m_dialog;
    wxTreeItemId m_highlighted;
};
