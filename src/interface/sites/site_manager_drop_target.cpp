/*
 * Lets entries be dragged within the Site Manager dialog's tree. The data object carries a single
 * placeholder byte, while the item being dragged is read from the dialog's m_dragSource. Every
 * callback judges the item under the pointer through the dialog's IsDropAllowed and keeps at most
 * one item drop-highlighted in m_highlighted. OnData finally hands the source and the target to
 * CopyOrMoveSubtree. OnLeave, OnDrop and OnData all clear the highlight, so none stays behind once
 * the drag ends.
 */
#include "interface/sites/site_manager_drop_target.h"

#include "interface/sites/site_manager_dialog.h"

#include <cstring>

CSiteManagerDialogDataObject::CSiteManagerDialogDataObject()
    : wxDataObjectSimple(wxDataFormat(wxS("Kestrelon3SiteManagerObject")))
{
}

bool CSiteManagerDialogDataObject::GetDataHere(void* buf) const
{
    // Writes the one byte that GetDataSize reports; its value carries no meaning.
    std::memset(buf, 0, 1);
    return true;
}

bool CSiteManagerDialogDataObject::SetData(size_t, const void*)
{
    // The incoming bytes are ignored, because accepting them is all the drop needs.
    return true;
}

CSiteManagerDropTarget::CSiteManagerDropTarget(CSiteManagerDialog* dialog)
    : CScrollableDropTarget<wxTreeCtrlEx>(dialog->GetTree())
    , m_dialog(dialog)
{
    SetDataObject(new CSiteManagerDialogDataObject);
}

namespace {

bool Refused(wxDragResult result)
{
    return result == wxDragError || result == wxDragNone || result == wxDragCancel;
}

}  // namespace

wxTreeItemId CSiteManagerDropTarget::HitTest(const wxPoint& point) const
{
    int flags = 0;
    const wxTreeItemId item = m_pCtrl->HitTest(point, flags);
    // A point beside or outside every item yields an invalid id rather than the nearest item.
    if (flags & (wxTREE_HITTEST_ABOVE | wxTREE_HITTEST_BELOW | wxTREE_HITTEST_NOWHERE | wxTREE_HITTEST_TOLEFT |
                 wxTREE_HITTEST_TORIGHT)) {
        return wxTreeItemId();
    }
    return item;
}

void CSiteManagerDropTarget::Highlight(const wxTreeItemId& item)
{
    // Returning early avoids redrawing an unchanged highlight. Otherwise the old item is unlit
    // before the new one is lit, so at most one item is highlighted.
    if (m_highlighted == item) {
        return;
    }
    if (m_highlighted) {
        m_pCtrl->SetItemDropHighlight(m_highlighted, false);
    }
    m_highlighted = item;
    if (item) {
        m_pCtrl->SetItemDropHighlight(item, true);
    }
}

wxTreeItemId CSiteManagerDropTarget::UpdateDropHighlight(const wxPoint& point)
{
    const wxTreeItemId target = HitTest(point);
    // The target is judged as for a copy (true), whatever mode the drag is currently in.
    Highlight(m_dialog->IsDropAllowed(m_dialog->m_dragSource, target, true) ? target : wxTreeItemId());
    return m_highlighted;
}

wxDragResult CSiteManagerDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult def)
{
    const wxDragResult result = CScrollableDropTarget<wxTreeCtrlEx>::OnDragOver(x, y, def);
    // When the base class already refuses, the highlight is dropped and its result is passed on
    // unchanged.
    if (Refused(result)) {
        Highlight(wxTreeItemId());
        return result;
    }
    const wxTreeItemId target = HitTest(ToControl(x, y));
    // Whether the drop counts as a copy follows the effect the base class chose. A target that is
    // not allowed turns the result into wxDragNone.
    if (!m_dialog->IsDropAllowed(m_dialog->m_dragSource, target, result == wxDragCopy)) {
        Highlight(wxTreeItemId());
        return wxDragNone;
    }
    Highlight(target);
    return result;
}

void CSiteManagerDropTarget::OnLeave()
{
    CScrollableDropTarget<wxTreeCtrlEx>::OnLeave();
    Highlight(wxTreeItemId());
}

bool CSiteManagerDropTarget::OnDrop(wxCoord x, wxCoord y)
{
    // The base result is ignored; the answer depends only on IsDropAllowed for the item under the
    // pointer.
    CScrollableDropTarget<wxTreeCtrlEx>::OnDrop(x, y);
    Highlight(wxTreeItemId());
    return m_dialog->IsDropAllowed(m_dialog->m_dragSource, HitTest(ToControl(x, y)), true);
}

wxDragResult CSiteManagerDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult def)
{
    Highlight(wxTreeItemId());
    if (Refused(def)) {
        return def;
    }
    const wxTreeItemId source = m_dialog->m_dragSource;
    const wxTreeItemId target = HitTest(ToControl(x, y));
    // Permission is checked again here with the actual copy or move mode, unlike the check in
    // OnDrop. After that, GetData fetches the placeholder byte, and a failure of either check
    // refuses the drop.
    if (!m_dialog->IsDropAllowed(source, target, def == wxDragCopy) || !GetData()) {
        return wxDragNone;
    }
    // Returning def on success tells the drag source whether a copy or a move took place.
    return m_dialog->CopyOrMoveSubtree(source, target, def == wxDragCopy) ? def : wxDragNone;
}
