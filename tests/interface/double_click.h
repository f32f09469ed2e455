#pragma once

// A double-click with the real pointer (xdotool) that the toolkit took as
// one. xdotool sends the two clicks one after the other; on a busy machine
// the second may reach the X server later than the double-click time after
// the first, and the toolkit then sees two single clicks. So the helper
// waits until the GUI has handled what the clicks sent, checks that the
// toolkit took them as a double-click (a window received its double-click
// event), and clicks again when it did not: two single clicks only select
// what a double-click acts on. What the window makes of a double-click
// that arrived (`proof`: a row activated, a double-click on a tab bar) is
// the program's part, never tried again: when it is missing, the helper
// fails.

#include "dialog_driver.h"
#include "gui_session.h"
#include "label_editors.h"
#include "support/xvfb_display.h"

#include <wx/event.h>
#include <wx/settings.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace ks::test {

// Notes whether an event of one type was processed, by any window (GUI
// thread).
class EventSeen final : public wxEventFilter
{
public:
    explicit EventSeen(wxEventType type)
        : type_(type)
    {
        wxEvtHandler::AddFilter(this);
    }
    ~EventSeen() override { wxEvtHandler::RemoveFilter(this); }
    EventSeen(const EventSeen&) = delete;
    EventSeen& operator=(const EventSeen&) = delete;

    int FilterEvent(wxEvent& event) override
    {
        seen_ = seen_ || event.GetEventType() == type_;
        return Event_Skip;
    }
    bool Seen() const { return seen_; }

private:
    wxEventType type_;
    bool seen_{false};
};

// What one double-click brought: the toolkit's double-click event, and the
// event the window makes of it (GUI thread).
struct DoubleClickSeen
{
    explicit DoubleClickSeen(wxEventType proof)
        : made(proof)
    {
    }
    EventSeen toolkit{wxEVT_LEFT_DCLICK};
    EventSeen made;
};

// Runs `f` on the GUI thread: directly there, through AskGui from another.
template <typename T>
T OnGui(std::function<T()> f)
{
    return wxThread::IsMain() ? f() : AskGui<T>(std::move(f));
}

// Double-clicks at the screen point `where` answers (asked on the GUI
// thread once the GUI is idle, so that rows stand where they are drawn)
// until the toolkit takes them as one, and checks that `proof` was
// processed then. A split double-click leaves at most the toolkit's editor
// of a list's label open (two clicks on a selected row start it): it is
// cancelled before the next try. From the GUI thread, or from a user
// thread while the GUI runs; throws when three tries did not make one, or
// when one made no `proof`.
inline void DoubleClickUntil(XvfbDisplay& display, const std::function<wxPoint()>& where, wxEventType proof)
{
    // A user pauses between two double-clicks: a press within twice the
    // double-click time of the last pair's first press makes a triple
    // click, and the press after it a single one.
    static std::chrono::steady_clock::time_point last;
    const auto apart = std::chrono::milliseconds(2 * wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC) + 100);
    Pump runGui;
    if (wxThread::IsMain()) {
        runGui = [] {
            HandleInputSentSoFar();
            wxEventLoopBase::GetActive()->DispatchTimeout(5);
        };
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        PollUntil([&] { return std::chrono::steady_clock::now() - last > apart; }, apart, runGui);
        const wxPoint at = OnGui<wxPoint>([&where] {
            HandleInputSentSoFar();
            CancelAllLabelEditors();
            wxTheApp->ProcessIdle();
            return where();
        });
        auto* seen = OnGui<DoubleClickSeen*>([proof] { return new DoubleClickSeen(proof); });
        display.ClickAt(at.x, at.y, "1", {"--repeat", "2", "--delay", "60"}, wxThread::IsMain() ? Pump(PumpOnce) : Pump());
        last = std::chrono::steady_clock::now();
        const std::pair<bool, bool> arrivedAndMade = OnGui<std::pair<bool, bool>>([seen] {
            HandleInputSentSoFar();
            const std::pair<bool, bool> result(seen->toolkit.Seen(), seen->made.Seen());
            delete seen;
            return result;
        });
        if (arrivedAndMade.second) {
            return;
        }
        if (arrivedAndMade.first) {
            throw std::runtime_error("a double-click arrived and the window made nothing of it");
        }
    }
    throw std::runtime_error("three double-clicks in a row arrived as single clicks");
}

}  // namespace ks::test
