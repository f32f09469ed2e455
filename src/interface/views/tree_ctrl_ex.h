#pragma once

// The tree under the directory trees and the site manager's tree: children
// sorted by the user's name order, selection without the tree's own
// reactions, and item queries in display order for the auto-scrolling
// drop targets. Registered by class name for XRC layouts ("wxTreeCtrlEx").
// GUI thread only.

#include <wx/treectrl.h>

class wxTreeCtrlEx : public wxNavigationEnabled<wxTreeCtrl>
{
public:
    wxTreeCtrlEx() = default;
    wxTreeCtrlEx(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxTR_DEFAULT_STYLE);

    // Selects the item (clears the selection for an invalid one) with
    // m_quietSelection set; scrolls to it when it was not selected.
    void SelectItemQuietly(const wxTreeItemId& item);

    // The root, or its first child when the root is hidden.
    wxTreeItemId GetFirstItem() const;
    // The last item in display order among the expanded ones.
    wxTreeItemId GetLastItem() const;
    wxTreeItemId GetTopItem() const { return GetFirstVisibleItem(); }
    wxTreeItemId GetBottomItem() const;
    wxTreeItemId GetItemBefore(const wxTreeItemId& item) const;
    wxTreeItemId GetItemAfter(const wxTreeItemId& item) const;
    bool Valid(const wxTreeItemId& item) const { return item.IsOk(); }
    // Scrolls so that the item is the first visible one (the tree scrolls in
    // steps of several pixels: the item may lose a few of its top lines,
    // the one above it is gone).
    void ScrollItemToTop(const wxTreeItemId& item);

    void SetNameSortMode(int mode) { m_nameSortMode = mode; }
    int GetNameSortMode() const { return m_nameSortMode; }

protected:
    int OnCompareItems(const wxTreeItemId& item1, const wxTreeItemId& item2) override;

    bool m_quietSelection{};
    int m_nameSortMode{};

private:
    wxDECLARE_DYNAMIC_CLASS(wxTreeCtrlEx);
};
