#pragma once

// What the windows of this process received of one gesture with the real
// pointer (GUI thread): each press, double-click and release of the first
// button and each motion with it held, with the window that received it
// and the X server's time of it, and the views' begin-drag events. An
// application-wide event filter watches them, so an event is seen before
// any handler of the program could take it. The gesture helpers read it to
// tell input that the X server lost (no press reached any window of the
// program, or too few motions did: the gesture is made again) from input
// that the program lost (it reached a window and made nothing there, or
// reached a window it was not aimed at: the case fails with what was
// received).

#include <wx/event.h>
#include <wx/listbase.h>
#include <wx/toplevel.h>
#include <wx/treebase.h>
#include <wx/window.h>

#include <string>
#include <vector>

namespace ks::test {

// The framework's lists and trees (the views) begin a drag at the third
// motion with the button held after a press on a row.
constexpr int kMotionsThatBeginADrag = 3;

// "wxWindow "panel" of wxListCtrl "listCtrl" in wxFrame "Remote list"":
// the window's class and name, its parent's when that is no top-level
// window, and its top-level window's class and title, for messages (GUI
// thread).
inline std::string DescribeWindow(const wxWindow* window)
{
    if (!window) {
        return "no window";
    }
    auto name = [](const wxWindow* w) {
        return wxString(w->GetClassInfo()->GetClassName()).utf8_string() + " \"" + w->GetName().utf8_string() + "\"";
    };
    std::string text = name(window);
    const wxWindow* parent = window->GetParent();
    if (parent && !parent->IsTopLevel()) {
        text += " of " + name(parent);
    }
    const wxWindow* top = wxGetTopLevelParent(const_cast<wxWindow*>(window));
    if (top && top != window) {
        text += " in " + wxString(top->GetClassInfo()->GetClassName()).utf8_string() + " \"" +
                top->GetLabel().utf8_string() + "\"";
    }
    return text;
}

class GestureTrace final : public wxEventFilter
{
public:
    enum class Kind
    {
        Press,
        DoubleClick,
        Release,
        Motion,
        BeginDrag
    };
    // One event received. The windows are compared, never used: they may
    // be gone by the time the trace is read.
    struct Received
    {
        Kind kind;
        const wxWindow* window;
        const wxWindow* parent;
        std::string windowText;
        long time;
        wxPoint at;
    };
    // A press of the button as the X server made it, with the window it
    // reached first: a double-click event stands for the second press (the
    // toolkit hands that over as the double-click alone, or as a press and
    // a double-click of one time).
    struct Press
    {
        const wxWindow* window;
        long time;
    };

    GestureTrace() { wxEvtHandler::AddFilter(this); }
    ~GestureTrace() override { wxEvtHandler::RemoveFilter(this); }
    GestureTrace(const GestureTrace&) = delete;
    GestureTrace& operator=(const GestureTrace&) = delete;

    int FilterEvent(wxEvent& event) override
    {
        const wxEventType type = event.GetEventType();
        auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
        if (type == wxEVT_TREE_BEGIN_DRAG || type == wxEVT_LIST_BEGIN_DRAG) {
            Note(Kind::BeginDrag, window, event.GetTimestamp(), wxDefaultPosition);
            return Event_Skip;
        }
        auto* mouse = dynamic_cast<wxMouseEvent*>(&event);
        if (!mouse) {
            return Event_Skip;
        }
        const wxPoint at = window ? window->ClientToScreen(mouse->GetPosition()) : mouse->GetPosition();
        if (type == wxEVT_LEFT_DOWN) {
            Note(Kind::Press, window, mouse->GetTimestamp(), at);
        }
        else if (type == wxEVT_LEFT_DCLICK) {
            Note(Kind::DoubleClick, window, mouse->GetTimestamp(), at);
        }
        else if (type == wxEVT_LEFT_UP) {
            Note(Kind::Release, window, mouse->GetTimestamp(), at);
        }
        else if (type == wxEVT_MOTION && mouse->LeftIsDown()) {
            Note(Kind::Motion, window, mouse->GetTimestamp(), at);
        }
        return Event_Skip;
    }

    // The presses, in the order received, whatever window they reached.
    std::vector<Press> Presses() const
    {
        std::vector<Press> presses;
        for (const Received& r : received_) {
            const bool sameAsLast = !presses.empty() && presses.back().time == r.time;
            if ((r.kind == Kind::Press || r.kind == Kind::DoubleClick) && !sameAsLast) {
                presses.push_back({r.window, r.time});
            }
        }
        return presses;
    }
    bool DoubleClicked(const wxWindow* window) const
    {
        for (const Received& r : received_) {
            if (r.kind == Kind::DoubleClick && r.window == window) {
                return true;
            }
        }
        return false;
    }
    // Motions with the button held that reached `window` after a press
    // there.
    int MotionsAfterPress(const wxWindow* window) const
    {
        bool pressed = false;
        int motions = 0;
        for (const Received& r : received_) {
            if (r.window != window) {
                continue;
            }
            pressed = pressed || r.kind == Kind::Press || r.kind == Kind::DoubleClick;
            motions += pressed && r.kind == Kind::Motion ? 1 : 0;
        }
        return motions;
    }
    int BeginDrags() const
    {
        int count = 0;
        for (const Received& r : received_) {
            count += r.kind == Kind::BeginDrag ? 1 : 0;
        }
        return count;
    }
    // Everything received, motions in a row on one window counted as one
    // entry.
    std::string Text() const
    {
        std::string text;
        size_t i = 0;
        while (i < received_.size()) {
            const Received& r = received_[i];
            if (r.kind == Kind::Motion) {
                size_t end = i;
                while (end < received_.size() && received_[end].kind == Kind::Motion &&
                       received_[end].window == r.window) {
                    ++end;
                }
                text += std::to_string(end - i) + " motions with the button down on " + r.windowText + "; ";
                i = end;
                continue;
            }
            if (r.kind == Kind::BeginDrag) {
                text += "begin-drag event from " + r.windowText + "; ";
            }
            else {
                text += std::string(r.kind == Kind::Press         ? "press"
                                    : r.kind == Kind::DoubleClick ? "double-click"
                                                                  : "release") +
                        " at " + std::to_string(r.at.x) + "," + std::to_string(r.at.y) + " (time " +
                        std::to_string(r.time) + ") on " + r.windowText + "; ";
            }
            ++i;
        }
        return text + "nothing more";
    }

private:
    void Note(Kind kind, const wxWindow* window, long time, wxPoint at)
    {
        // A list's window of rows hands each mouse event on to the list
        // control, its parent, as the control's own: one event, received
        // once.
        const bool handedOn = !received_.empty() && received_.back().kind == kind &&
                              received_.back().time == time && received_.back().parent == window &&
                              kind != Kind::BeginDrag;
        if (!handedOn) {
            const wxWindow* parent = window ? window->GetParent() : nullptr;
            received_.push_back({kind, window, parent, DescribeWindow(window), time, at});
        }
    }

    std::vector<Received> received_;
};

}  // namespace ks::test
