/*
 * Drop targets that scroll their list or tree while a drag hovers near the top or bottom edge.
 * Overloads in the anonymous namespace give lists and trees one set of operations: emptiness, row
 * rectangles, the top row, the usable area, scrolling by one step and coordinate conversion. This
 * lets the template code be shared and instantiated for both controls. OnDragOver starts
 * m_schedule when the pointer enters a scroll zone. Each timer event then scrolls one step,
 * updates the derived target's highlight and tells m_schedule. Leaving or dropping stops the
 * timer.
 */
#include "interface/views/scrollable_drop_target.h"

#include <wx/utils.h>

#include <algorithm>

namespace {

// ---- Lists

bool Empty(const wxListCtrlEx& list)
{
    return list.GetItemCount() == 0;
}

bool RowRect(const wxListCtrlEx& list, long row, wxRect& rect)
{
    return list.GetItemRect(row, rect);
}

long TopRow(const wxListCtrlEx& list)
{
    return list.GetTopItem();
}

wxRect UsableArea(const wxListCtrlEx& list)
{
    return list.GetItemAreaRect();
}

// One row up or down: the row before the top or after the bottom is
// scrolled into view.
void Step(wxListCtrlEx& list, bool up)
{
    // At the first row, going up gives -1, which is out of range, so nothing scrolls.
    const long row = up ? list.GetTopItem() - 1 : list.GetBottomItem() + 1;
    if (row >= 0 && row < list.GetItemCount()) {
        list.EnsureVisible(row);
    }
}

// The generic list takes drops on its inner window.
wxPoint FromDropWindow(const wxListCtrlEx& list, const wxPoint& point)
{
    // Drop points come relative to the inner window and are converted through screen coordinates
    // into the list's own.
    return list.ScreenToClient(list.GetMainWindow()->ClientToScreen(point));
}

// ---- Trees

bool Empty(const wxTreeCtrlEx& tree)
{
    return tree.GetCount() == 0;
}

bool RowRect(const wxTreeCtrlEx& tree, const wxTreeItemId& item, wxRect& rect)
{
    // An invalid item has no rectangle.
    return item.IsOk() && tree.GetBoundingRect(item, rect);
}

wxTreeItemId TopRow(const wxTreeCtrlEx& tree)
{
    return tree.GetFirstVisibleItem();
}

wxRect UsableArea(const wxTreeCtrlEx& tree)
{
    return wxRect(tree.GetClientAreaOrigin(), tree.GetClientSize());
}

// One item up or down. Bringing the item after the bottom into view would
// move the framework's tree by its scroll unit, often two items at once:
// the neighbour of the top item becomes the top instead.
void Step(wxTreeCtrlEx& tree, bool up)
{
    // Moving down happens only when an item exists after the bottom one; the top's successor then
    // becomes the top.
    const wxTreeItemId top = tree.GetTopItem();
    if (up) {
        tree.ScrollItemToTop(tree.GetItemBefore(top));
    }
    else if (tree.GetItemAfter(tree.GetBottomItem()).IsOk()) {
        tree.ScrollItemToTop(tree.GetItemAfter(top));
    }
}

wxPoint FromDropWindow(const wxTreeCtrlEx&, const wxPoint& point)
{
    return point;
}

}  // namespace

template <typename Control>
CScrollableDropTarget<Control>::CScrollableDropTarget(Control* ctrl)
    : m_pCtrl(ctrl)
    , m_timer(this)
    , m_schedule([this](int ms) { StartTimer(ms); })
{
    Bind(wxEVT_TIMER, &CScrollableDropTarget::OnTimer, this);
}

template <typename Control>
CScrollableDropTarget<Control>::~CScrollableDropTarget()
{
    // Stopped so that no timer event reaches the destroyed object.
    m_timer.Stop();
}

template <typename Control>
wxDragResult CScrollableDropTarget<Control>::AdjustDragResult(wxDragResult result)
{
    // A link request becomes a copy while Ctrl is held and a move otherwise.
    if (result == wxDragLink) {
        return wxGetKeyState(WXK_CONTROL) ? wxDragCopy : wxDragMove;
    }
    return result;
}

template <typename Control>
wxPoint CScrollableDropTarget<Control>::ToControl(wxCoord x, wxCoord y) const
{
    return FromDropWindow(*m_pCtrl, wxPoint(x, y));
}

template <typename Control>
wxDragResult CScrollableDropTarget<Control>::OnEnter(wxCoord x, wxCoord y, wxDragResult def)
{
    return OnDragOver(x, y, def);
}

template <typename Control>
wxDragResult CScrollableDropTarget<Control>::OnDragOver(wxCoord x, wxCoord y, wxDragResult def)
{
    const wxDragResult result = AdjustDragResult(def);
    // While a step is pending, no new schedule begins; OnTimer carries the scrolling on.
    if (m_timer.IsRunning()) {
        return result;
    }
    const wxPoint point = ToControl(x, y);
    if (IsTopScroll(point) || IsBottomScroll(point)) {
        m_schedule.Begin();
    }
    return result;
}

template <typename Control>
void CScrollableDropTarget<Control>::OnLeave()
{
    m_timer.Stop();
}

template <typename Control>
bool CScrollableDropTarget<Control>::OnDrop(wxCoord, wxCoord)
{
    m_timer.Stop();
    return true;
}

template <typename Control>
bool CScrollableDropTarget<Control>::IsTopScroll(const wxPoint& point) const
{
    const Control& ctrl = *m_pCtrl;
    wxRect rect;
    const Item top = TopRow(ctrl);
    if (Empty(ctrl) || !RowRect(ctrl, top, rect)) {
        return false;
    }
    const wxRect area = UsableArea(ctrl);
    const int h = DropScrollZoneHeight(rect.GetHeight(), area.GetHeight());
    const int t = std::max(rect.GetTop(), 0);
    // The top zone runs from 0 to just short of t + h - 1. For example, with t 0 and h 10 it
    // covers y 0 to 8, across the area's width.
    if (point.y < 0 || point.y >= t + h - 1 || point.x < 0 || point.x > area.GetWidth()) {
        return false;
    }
    // Scrolls up only when the top row is not already the first item.
    return ctrl.Valid(top) && top != ctrl.GetFirstItem();
}

template <typename Control>
bool CScrollableDropTarget<Control>::IsBottomScroll(const wxPoint& point) const
{
    const Control& ctrl = *m_pCtrl;
    wxRect rect;
    // The zone height is based on the height of the first item's row.
    if (Empty(ctrl) || !RowRect(ctrl, ctrl.GetFirstItem(), rect)) {
        return false;
    }
    const wxRect area = UsableArea(ctrl);
    const int h = DropScrollZoneHeight(rect.GetHeight(), area.GetHeight());
    const int bottom = area.GetTop() + area.GetHeight() - 1;
    // The bottom zone is the last h + 1 pixel rows of the area. For example, with an area at 0
    // that is 200 high and h 10, it covers y 189 to 199.
    if (point.y < bottom - h || point.y > bottom || point.x < 0 || point.x > area.GetWidth()) {
        return false;
    }
    const Item last = ctrl.GetBottomItem();
    // Scrolls down only while the last item is not yet the bottom one shown.
    return ctrl.Valid(last) && last != ctrl.GetLastItem();
}

template <typename Control>
void CScrollableDropTarget<Control>::StartTimer(int milliseconds)
{
    // The observer hears each delay before the timer is started.
    if (m_observer) {
        m_observer(milliseconds);
    }
    // A one-shot timer, so each further step needs m_schedule to start it again.
    m_timer.StartOnce(milliseconds);
}

template <typename Control>
void CScrollableDropTarget<Control>::OnTimer(wxTimerEvent&)
{
    Control& ctrl = *m_pCtrl;
    if (Empty(ctrl)) {
        return;
    }
    // The timer event carries no point, so the mouse is read again in the control's client
    // coordinates.
    const wxPoint point = ctrl.ScreenToClient(wxGetMousePosition());
    if (IsTopScroll(point)) {
        Step(ctrl, true);
    }
    else if (IsBottomScroll(point)) {
        Step(ctrl, false);
    }
    else {
        // Outside both zones nothing is scheduled, and the scrolling ends.
        return;
    }
    // Scrolling moved a different row under the pointer, so the highlight follows it.
    UpdateDropHighlight(point);
    m_schedule.Stepped();
}

// The template bodies are only in this file, so both controls' instantiations are made here.
template class CScrollableDropTarget<wxListCtrlEx>;
template class CScrollableDropTarget<wxTreeCtrlEx>;
