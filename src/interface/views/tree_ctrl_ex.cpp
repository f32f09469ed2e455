/*
 * Adds name-ordered sorting, quiet selection and display-order navigation to wxTreeCtrl. The
 * tree's sorting of children calls OnCompareItems, which compares the item texts with CompareNames
 * in m_nameSortMode. The navigation helpers walk items as they are shown: in pre-order, into the
 * children of expanded items only, with a hidden root skipped.
 */
#include "interface/views/tree_ctrl_ex.h"

#include "interface/views/name_order.h"

wxIMPLEMENT_DYNAMIC_CLASS(wxTreeCtrlEx, wxTreeCtrl);

wxTreeCtrlEx::wxTreeCtrlEx(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, pos, size, style, wxDefaultValidator, wxS("treeCtrl"));
}

int wxTreeCtrlEx::OnCompareItems(const wxTreeItemId& item1, const wxTreeItemId& item2)
{
    return CompareNames(GetItemText(item1), GetItemText(item2), m_nameSortMode);
}

void wxTreeCtrlEx::SelectItemQuietly(const wxTreeItemId& item)
{
    if (item.IsOk()) {
        // The old selection is read first, so that selecting the item already selected does not
        // scroll.
        const wxTreeItemId old = GetSelection();
        // m_quietSelection is true only while the tree changes its selection.
        m_quietSelection = true;
        SelectItem(item);
        m_quietSelection = false;
        if (item != old) {
            EnsureVisible(item);
        }
    }
    else {
        m_quietSelection = true;
        UnselectAll();
        m_quietSelection = false;
    }
}

wxTreeItemId wxTreeCtrlEx::GetFirstItem() const
{
    wxTreeItemId root = GetRootItem();
    if (root.IsOk() && HasFlag(wxTR_HIDE_ROOT)) {
        wxTreeItemIdValue cookie;
        // With a hidden root, its first child is the first row shown; the result is invalid when
        // the root has no children.
        root = GetFirstChild(root, cookie);
    }
    return root;
}

wxTreeItemId wxTreeCtrlEx::GetLastItem() const
{
    wxTreeItemId item = GetRootItem();
    if (item.IsOk() && HasFlag(wxTR_HIDE_ROOT)) {
        item = GetLastChild(item);
    }
    // Descends through last children while they are expanded, ending at the deepest row shown.
    while (item.IsOk() && ItemHasChildren(item) && IsExpanded(item)) {
        const wxTreeItemId child = GetLastChild(item);
        if (!child.IsOk()) {
            break;
        }
        item = child;
    }
    return item;
}

wxTreeItemId wxTreeCtrlEx::GetBottomItem() const
{
    wxTreeItemId item = GetFirstVisibleItem();
    if (!item.IsOk()) {
        return item;
    }
    // Walks every visible row from the top; the last one reached is the bottom item.
    for (wxTreeItemId next = GetNextVisible(item); next.IsOk(); next = GetNextVisible(next)) {
        item = next;
    }
    return item;
}

wxTreeItemId wxTreeCtrlEx::GetItemAfter(const wxTreeItemId& item) const
{
    if (!item.IsOk()) {
        return item;
    }
    if (ItemHasChildren(item) && IsExpanded(item)) {
        wxTreeItemIdValue cookie;
        const wxTreeItemId child = GetFirstChild(item, cookie);
        if (child.IsOk()) {
            return child;
        }
    }
    // Climbs through the ancestors until one has a next sibling; past the last row the result is
    // invalid.
    for (wxTreeItemId current = item; current.IsOk(); current = GetItemParent(current)) {
        const wxTreeItemId sibling = GetNextSibling(current);
        if (sibling.IsOk()) {
            return sibling;
        }
    }
    return wxTreeItemId();
}

wxTreeItemId wxTreeCtrlEx::GetItemBefore(const wxTreeItemId& item) const
{
    if (!item.IsOk()) {
        return item;
    }
    wxTreeItemId previous = GetPrevSibling(item);
    if (previous.IsOk()) {
        // The row before is the deepest last descendant of the previous sibling, as far as that is
        // expanded.
        while (ItemHasChildren(previous) && IsExpanded(previous)) {
            const wxTreeItemId child = GetLastChild(previous);
            if (!child.IsOk()) {
                break;
            }
            previous = child;
        }
        return previous;
    }
    const wxTreeItemId parent = GetItemParent(item);
    // A hidden root is not a row, so the first row under it has nothing before it.
    if (parent == GetRootItem() && HasFlag(wxTR_HIDE_ROOT)) {
        return wxTreeItemId();
    }
    return parent;
}

void wxTreeCtrlEx::ScrollItemToTop(const wxTreeItemId& item)
{
    wxRect rect;
    if (!item.IsOk() || !GetBoundingRect(item, rect)) {
        return;
    }
    int unitX = 0;
    int unitY = 0;
    GetScrollPixelsPerUnit(&unitX, &unitY);
    // A tree that cannot scroll vertically reports no unit, so there is nothing to do.
    if (unitY <= 0) {
        return;
    }
    const int y = CalcUnscrolledPosition(rect.GetPosition()).y;
    int startX = 0;
    int startY = 0;
    GetViewStart(&startX, &startY);
    // Rounds up to whole scroll units: with 5 pixels per unit and the item at pixel 23, the view
    // starts at unit 5, pixel 25, so the item loses its top 2 pixels.
    Scroll(startX, (y + unitY - 1) / unitY);
}
