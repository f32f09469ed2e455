/*
 * Supports dragging entries within the Site Manager tree. The data object carries only a one-byte
 * marker in a named format; the item being dragged is read from the dialog's m_dragSource. OnEnter
 * and every OnDragOver hit-test the pointer and ask the dialog's IsDropAllowed, passing whether
 * the drag is a copy. The item under the pointer is highlighted only while a drop there is
 * allowed. OnLeave, OnDrop and OnData each clear the highlight, and OnData checks once more before
 * calling CopyOrMoveSubtree. m_highlighted is the only state kept between calls.
 */
#include "interface/site_manager_drop_target.h"

#include "interface/site_manager_dialog.h"

#include <cstring>

// The format is matched by this name, so the drag source and the target must build it the same
// way.
CSiteManagerDialogDataObject::CSiteManagerDialogDataObject()
    : wxDataObjectSimple(wxDataFormat(wxS("Kestrelon3SiteManagerObject")))
{
}

bool CSiteManagerDialogDataObject::GetDataHere(void* buf) const
{
    // Writes the single byte that GetDataSize promises; nothing reads its value.
    std::memset(buf, 0, 1);
    return true;
}

// Accepts any payload and stores nothing, so GetData succeeds whenever a drag of this format is
// offered.
bool CSiteManagerDialogDataObject::SetData(size_t, const void*)
{
    return true;
}

// The tree pointer is taken from the dialog once, so the dialog's tree must exist before this
// target is made.
CSiteManagerDropTarget::CSiteManagerDropTarget(CSiteManagerDialog* dialog)
    : wxDropTarget(new CSiteManagerDialogDataObject)
    , m_dialog(dialog)
    , m_tree(dialog->GetTree())
{
}

namespace {

// The results by which the system already says no drop is on offer.
bool Refused(wxDragResult result)
{
    return result == wxDragError || result == wxDragNone || result == wxDragCancel;
}

}  // namespace

// Points above, below, beside or outside the items give an invalid id, and IsDropAllowed receives
// that null target.
wxTreeItemId CSiteManagerDropTarget::HitTest(wxCoord x, wxCoord y) const
{
    int flags = 0;
    const wxTreeItemId item = m_tree->HitTest(wxPoint(x, y), flags);
    if (flags & (wxTREE_HITTEST_ABOVE | wxTREE_HITTEST_BELOW | wxTREE_HITTEST_NOWHERE | wxTREE_HITTEST_TOLEFT |
                 wxTREE_HITTEST_TORIGHT)) {
        return wxTreeItemId();
    }
    return item;
}

// Keeps at most one item drop-highlighted, and returns early when the item is unchanged so nothing
// is redrawn. An invalid item only clears the highlight.
void CSiteManagerDropTarget::Highlight(const wxTreeItemId& item)
{
    if (m_highlighted == item) {
        return;
    }
    if (m_highlighted) {
        m_tree->SetItemDropHighlight(m_highlighted, false);
    }
    m_highlighted = item;
    if (item) {
        m_tree->SetItemDropHighlight(item, true);
    }
}

wxDragResult CSiteManagerDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult def)
{
    return OnDragOver(x, y, def);
}

wxDragResult CSiteManagerDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult def)
{
    // When the system already refuses, the result is passed through after clearing any stale
    // highlight.
    if (Refused(def)) {
        Highlight(wxTreeItemId());
        return def;
    }
    const wxTreeItemId target = HitTest(x, y);
    // def tells the dialog whether this is a copy (wxDragCopy) or a move.
    if (!m_dialog->IsDropAllowed(m_dialog->m_dragSource, target, def == wxDragCopy)) {
        Highlight(wxTreeItemId());
        // wxDragNone makes the cursor show that no drop is possible here.
        return wxDragNone;
    }
    Highlight(target);
    return def;
}

void CSiteManagerDropTarget::OnLeave()
{
    Highlight(wxTreeItemId());
}

bool CSiteManagerDropTarget::OnDrop(wxCoord x, wxCoord y)
{
    Highlight(wxTreeItemId());
    // Returning true lets the framework go on to OnData, which checks again with the real
    // copy-or-move choice.
    return m_dialog->IsDropAllowed(m_dialog->m_dragSource, HitTest(x, y), true);
}

wxDragResult CSiteManagerDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult def)
{
    // The highlight is cleared first so that it goes away on every outcome below.
    Highlight(wxTreeItemId());
    if (Refused(def)) {
        return def;
    }
    // The source is read from the dialog because the transferred data carries nothing.
    const wxTreeItemId source = m_dialog->m_dragSource;
    const wxTreeItemId target = HitTest(x, y);
    // A failed GetData means the offer is not of this format, and it is treated like a refused
    // target.
    if (!m_dialog->IsDropAllowed(source, target, def == wxDragCopy) || !GetData()) {
        return wxDragNone;
    }
    // Returning def reports the copy or move as done; a failed CopyOrMoveSubtree reports no drop.
    return m_dialog->CopyOrMoveSubtree(source, target, def == wxDragCopy) ? def : wxDragNone;
}
