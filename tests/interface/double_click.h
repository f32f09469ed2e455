#pragma once

// A double-click with the real pointer (xdotool) that the toolkit took as
// one. xdotool sends the two clicks one after the other; on a busy machine
// the X server may lose a press on its way, or pass the second on later
// than the double-click time after the first, and the toolkit then sees
// single clicks. So the helper watches what the windows of the program
// received of the clicks (gesture_trace.h), and clicks again only then:
// when fewer than two presses reached the window at the point, or the
// second came the double-click time or more after the first (two single
// clicks only select what a double-click acts on). Everything else is the
// program's part, never tried again, and fails with what was received: a
// first press that reached another window of the program, or a second one
// within the double-click time, two presses in time that made no
// double-click, and a double-click that made nothing of what the window
// makes of one (`proof`: a row activated, a double-click on a tab bar).

#include "dialog_driver.h"
#include "gesture_trace.h"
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

// Runs `f` on the GUI thread: directly there, through AskGui from another.
template <typename T>
T OnGui(std::function<T()> f)
{
    return wxThread::IsMain() ? f() : AskGui<T>(std::move(f));
}

// Why a double-click that made no `proof` was lost by the program, or
// empty when the X server lost or split it (GUI thread). `target` is the
// window at the point clicked, `doubleClickTime` the toolkit's, in
// milliseconds.
inline std::string DoubleClickLostByTheProgram(const GestureTrace& trace, const wxWindow* target,
                                               const std::string& targetText, long doubleClickTime)
{
    if (trace.DoubleClicked(target)) {
        return "a double-click reached " + targetText + " and the window made nothing of it";
    }
    const std::vector<GestureTrace::Press> presses = trace.Presses();
    if (!presses.empty() && presses[0].window != target) {
        return "the first press reached another window of the program than " + targetText;
    }
    if (presses.size() < 2) {
        return std::string();
    }
    const long apart = presses[1].time - presses[0].time;
    if (apart >= doubleClickTime) {
        return std::string();
    }
    if (presses[1].window != target) {
        return "the second press reached another window of the program than " + targetText + ", " +
               std::to_string(apart) + " ms after the first";
    }
    return "two presses reached " + targetText + " " + std::to_string(apart) +
           " ms apart, within the double-click time, and no double-click came of them";
}

// Double-clicks at the screen point `where` answers (asked on the GUI
// thread once the GUI is idle, so that rows stand where they are drawn)
// until the toolkit takes them as one, and checks that `proof` was
// processed then. A split double-click leaves at most the toolkit's editor
// of a list's label open (two clicks on a selected row start it): it is
// cancelled before the next try. From the GUI thread, or from a user
// thread while the GUI runs; throws when the program lost a double-click,
// when one made no `proof`, or when three tries were lost or split.
inline void DoubleClickUntil(XvfbDisplay& display, const std::function<wxPoint()>& where, wxEventType proof)
{
    // A user pauses between two double-clicks: a press within twice the
    // double-click time of the last pair's first press makes a triple
    // click, and the press after it a single one.
    static std::chrono::steady_clock::time_point last;
    const long doubleClickTime = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC);
    const auto apart = std::chrono::milliseconds(2 * doubleClickTime + 100);
    Pump runGui;
    if (wxThread::IsMain()) {
        runGui = [] {
            HandleInputSentSoFar();
            wxEventLoopBase::GetActive()->DispatchTimeout(5);
        };
    }
    // What the GUI received of the tries before, for the message.
    std::string earlier;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        PollUntil([&] { return std::chrono::steady_clock::now() - last > apart; }, apart, runGui);
        struct Watch
        {
            wxPoint at;
            const wxWindow* target;
            std::string targetText;
            GestureTrace* trace;
            EventSeen* made;
        };
        // Watched from before the first press, so that all of it is seen.
        const Watch watch = OnGui<Watch>([&where, proof] {
            HandleInputSentSoFar();
            CancelAllLabelEditors();
            wxTheApp->ProcessIdle();
            const wxPoint at = where();
            const wxWindow* target = wxFindWindowAtPoint(at);
            return Watch{at, target, DescribeWindow(target), new GestureTrace, new EventSeen(proof)};
        });
        display.ClickAt(watch.at.x, watch.at.y, "1", {"--repeat", "2", "--delay", "60"},
                        wxThread::IsMain() ? Pump(PumpOnce) : Pump());
        last = std::chrono::steady_clock::now();
        struct Outcome
        {
            bool made;
            std::string lost;
            std::string seen;
        };
        const Outcome outcome = OnGui<Outcome>([&watch, doubleClickTime] {
            HandleInputSentSoFar();
            const Outcome result{
                watch.made->Seen(),
                DoubleClickLostByTheProgram(*watch.trace, watch.target, watch.targetText, doubleClickTime),
                watch.trace->Text()};
            delete watch.made;
            delete watch.trace;
            return result;
        });
        if (outcome.made) {
            return;
        }
        if (!outcome.lost.empty()) {
            throw std::runtime_error(outcome.lost + " (clicked at " + std::to_string(watch.at.x) + "," +
                                     std::to_string(watch.at.y) + " over " + watch.targetText +
                                     "; the GUI received: " + outcome.seen + ")" + earlier);
        }
        earlier += "; try " + std::to_string(attempt) + " received: " + outcome.seen;
    }
    throw std::runtime_error("three double-clicks in a row were lost on their way or split into single clicks" +
                             earlier);
}

}  // namespace ks::test
