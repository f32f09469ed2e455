#pragma once

// Drags inside the Site Manager's tree. The dragged data only marks the
// drag as one of Site Manager entries; what is dragged is the dialog's drag
// source item. The drop target highlights the item under the pointer while
// a drop there is allowed, and on the drop copies or moves the subtree.
// A drop of that format offered while this dialog runs no drag of its own
// (from another window or another client) is refused.

#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/treectrl.h>

class CSiteManagerDialog;

class CSiteManagerDialogDataObject final : public wxDataObjectSimple
{
public:
    CSiteManagerDialogDataObject();

    size_t GetDataSize() const override { return 1; }
    bool GetDataHere(void* buf) const override;
    bool SetData(size_t len, const void* buf) override;
};

class CSiteManagerDropTarget final : public wxDropTarget
{
public:
    explicit CSiteManagerDropTarget(CSiteManagerDialog* dialog);

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    bool OnDrop(wxCoord x, wxCoord y) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

private:
    wxTreeItemId HitTest(wxCoord x, wxCoord y) const;
    void Highlight(const wxTreeItemId& item);

    CSiteManagerDialog* m_dialog;
    wxTreeCtrl* m_tree;
    wxTreeItemId m_highlighted;
};
