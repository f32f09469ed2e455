#pragma once

// The base of the drop targets of lists and trees: while something is
// dragged over the control and the pointer rests in the zone at its top or
// bottom edge, the control scrolls one row per step, ever faster, until the
// pointer leaves the zone or the control, the drop happens, or the end is
// reached. A suggested link becomes copy with Ctrl held, else move. What a
// drop means and how the drop position is shown is up to the derived
// target. GUI thread only.
//
// Points given to the derived target are in the control's own client
// coordinates (for a list: those of its row rectangles, header included).

#include "interface/views/drop_scroll_schedule.h"
#include "interface/views/list_ctrl_ex.h"
#include "interface/views/tree_ctrl_ex.h"

#include <wx/dnd.h>
#include <wx/timer.h>

// What the drop target needs of a control, for lists and for trees.
template <typename Control>
struct DropScrollTraits;

template <>
struct DropScrollTraits<wxListCtrlEx>
{
    using Item = long;
};

template <>
struct DropScrollTraits<wxTreeCtrlEx>
{
    using Item = wxTreeItemId;
};

template <typename Control>
class CScrollableDropTarget : public wxEvtHandler, public wxDropTarget
{
public:
    using Item = typename DropScrollTraits<Control>::Item;

    explicit CScrollableDropTarget(Control* ctrl);
    ~CScrollableDropTarget() override;

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    bool OnDrop(wxCoord x, wxCoord y) override;

    // Link becomes copy with Ctrl held, else move; others stay.
    static wxDragResult AdjustDragResult(wxDragResult result);
    // Error, none and cancel: the drag is not taken.
    static bool IsRefused(wxDragResult result)
    {
        return result == wxDragError || result == wxDragNone || result == wxDragCancel;
    }

    // Whether the point (control client coordinates) lies in a zone and the
    // control can scroll that way.
    bool IsTopScroll(const wxPoint& point) const;
    bool IsBottomScroll(const wxPoint& point) const;

    // Tests watch the scroll timer's starts; the real timer still runs.
    void SetTimerObserver(std::function<void(int)> observer) { m_observer = std::move(observer); }
    bool IsScrolling() const { return m_timer.IsRunning(); }

protected:
    // Moves the drop highlight to the row under the point after a scroll
    // step; answers the highlighted row or item.
    virtual Item UpdateDropHighlight(const wxPoint& point) = 0;

    // A point of the drop target's callbacks in the control's coordinates.
    wxPoint ToControl(wxCoord x, wxCoord y) const;

    Control* m_pCtrl;

private:
    void StartTimer(int milliseconds);
    void OnTimer(wxTimerEvent& event);

    wxTimer m_timer;
    CDropScrollSchedule m_schedule;
    std::function<void(int)> m_observer;
};

extern template class CScrollableDropTarget<wxListCtrlEx>;
extern template class CScrollableDropTarget<wxTreeCtrlEx>;
