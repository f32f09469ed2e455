#pragma once

// A drag with the real pointer under Xvfb (xdotool), for the drag and drop
// tests of the views.

#include "gesture_trace.h"
#include "gui_session.h"
#include "label_editors.h"
#include "support/peer_process.h"
#include "support/private_environment.h"
#include "support/test_environment.h"
#include "interface/views/drag_drop_manager.h"

#include <wx/event.h>
#include <wx/app.h>
#include <wx/gdicmn.h>
#include <wx/window.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ks::test {

inline void MovePointerTo(wxPoint p)
{
    GuiSession::Get().Display().Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)});
}

// The toolkit's double-click distance: a press this close to the one
// before (and soon enough) is taken for the second click of a double-click.
inline int DoubleClickDistance()
{
    return AskGui<int>([] {
        gint distance = 5;
        g_object_get(gtk_settings_get_default(), "gtk-double-click-distance", &distance, nullptr);
        return static_cast<int>(distance);
    });
}

// Where a drag's press at `p` goes: `p`, or beside it when the drag
// helpers' last press was too close: two gestures one after the other must
// not make a double-click (which opens or transfers the row) however fast
// the machine runs them. Taken as the last press.
inline wxPoint PressPointApartFromTheLast(wxPoint p)
{
    static std::optional<wxPoint> last;
    const int distance = DoubleClickDistance();
    if (last && std::abs(p.x - last->x) <= distance && std::abs(p.y - last->y) <= distance) {
        p.x = last->x + distance + 1;
    }
    last = p;
    return p;
}

inline void PressAt(wxPoint p)
{
    MovePointerTo(p);
    GuiSession::Get().Display().Xdotool({"mousedown", "1"});
}

// Every "drag-motion" the toolkit delivers to a drop target of this
// process, with the pointer's place on the screen (GUI thread).
class DragMotions
{
public:
    static DragMotions& Get()
    {
        static DragMotions* motions = [] {
            auto* m = new DragMotions;
            g_signal_add_emission_hook(g_signal_lookup("drag-motion", GTK_TYPE_WIDGET), 0, &DragMotions::Seen, m,
                                       nullptr);
            g_signal_add_emission_hook(g_signal_lookup("drag-begin", GTK_TYPE_WIDGET), 0, &DragMotions::Began, m,
                                       nullptr);
            g_signal_add_emission_hook(g_signal_lookup("drag-end", GTK_TYPE_WIDGET), 0, &DragMotions::Ended, m,
                                       nullptr);
            return m;
        }();
        return *motions;
    }

    // Motions seen within 3 pixels of `p`.
    int Near(wxPoint p) const
    {
        return static_cast<int>(std::count_if(points_.begin(), points_.end(), [p](const wxPoint& q) {
            return std::abs(q.x - p.x) <= 3 && std::abs(q.y - p.y) <= 3;
        }));
    }
    void Clear() { points_.clear(); }
    // A drag of this process's own runs (begun with the toolkit's drag and
    // drop, not a view's drag inside itself).
    bool OwnDragRuns() const { return ownDrags_ > 0; }
    // The toolkit's drags this process began so far.
    int Begun() const { return begun_; }

private:
    static gboolean Seen(GSignalInvocationHint*, guint count, const GValue* values, gpointer data)
    {
        if (count < 4) {
            return TRUE;
        }
        GtkWidget* widget = GTK_WIDGET(g_value_get_object(&values[0]));
        GtkWidget* top = gtk_widget_get_toplevel(widget);
        gint x = 0;
        gint y = 0;
        gint rootX = 0;
        gint rootY = 0;
        if (gtk_widget_translate_coordinates(widget, top, g_value_get_int(&values[2]), g_value_get_int(&values[3]), &x,
                                             &y) &&
            gtk_widget_get_window(top)) {
            gdk_window_get_origin(gtk_widget_get_window(top), &rootX, &rootY);
            static_cast<DragMotions*>(data)->points_.emplace_back(rootX + x, rootY + y);
        }
        return TRUE;
    }
    static gboolean Began(GSignalInvocationHint*, guint, const GValue*, gpointer data)
    {
        ++static_cast<DragMotions*>(data)->ownDrags_;
        ++static_cast<DragMotions*>(data)->begun_;
        return TRUE;
    }
    static gboolean Ended(GSignalInvocationHint*, guint, const GValue*, gpointer data)
    {
        --static_cast<DragMotions*>(data)->ownDrags_;
        return TRUE;
    }

    std::vector<wxPoint> points_;
    int ownDrags_{0};
    int begun_{0};
};

// Before the release: the pointer rests at `to` until the drop target there
// has answered a motion to it, so the release drops with that answer. The
// toolkit's drag sends the next motion only once the target has answered
// the one before: a second motion seen at `to` means the first answer has
// reached the drag. Moved by a pixel to and fro meanwhile, since a resting
// pointer sends no motion. Where no drop target takes motions (no toolkit
// drag runs, or nothing that takes drops is under `to`), it is released
// after a bounded number of moves.
inline void SettleOver(wxPoint to)
{
    AskGui<bool>([] {
        DragMotions::Get().Clear();
        return true;
    });
    for (int i = 0; i < 400 && AskGui<bool>([to] { return DragMotions::Get().Near(to) < 2; }); ++i) {
        MovePointerTo(to + wxPoint(i % 2, 0));
    }
}

// A point of the screen just outside the window at `p`, off its rows
// (GUI thread); none when the window fills the screen.
inline std::optional<wxPoint> PointBeside(wxPoint p)
{
    wxWindow* window = wxFindWindowAtPoint(p);
    if (!window) {
        return std::nullopt;
    }
    const wxRect area = window->GetScreenRect();
    const wxRect screen(wxPoint(0, 0), wxGetDisplaySize());
    for (const wxPoint& beside : {wxPoint(p.x, area.GetBottom() + 8), wxPoint(p.x, area.GetTop() - 8),
                                  wxPoint(area.GetRight() + 8, p.y), wxPoint(area.GetLeft() - 8, p.y)}) {
        if (screen.Contains(beside)) {
            return beside;
        }
    }
    return std::nullopt;
}

// Why a press for a drag that started none was lost by the program, or
// empty when the X server lost it: no press reached any window of the
// program, or fewer motions with the button down reached the pressed
// window than a view needs to begin a drag (GUI thread). `target` is the
// window at the press point, `toolkitDrags` the toolkit's drags begun
// since the press.
inline std::string DragLostByTheProgram(const GestureTrace& trace, const wxWindow* target,
                                        const std::string& targetText, int toolkitDrags)
{
    if (trace.BeginDrags() > 0 || toolkitDrags > 0) {
        return "the view heard of the drag and started none";
    }
    const std::vector<GestureTrace::Press> presses = trace.Presses();
    for (const GestureTrace::Press& press : presses) {
        if (press.window != target) {
            return "a press reached another window of the program than " + targetText;
        }
    }
    const int motions = trace.MotionsAfterPress(target);
    if (!presses.empty() && motions >= kMotionsThatBeginADrag) {
        return "the press and " + std::to_string(motions) + " motions with the button down reached " + targetText +
               " and no drag began";
    }
    return std::string();
}

// Presses at `from` and moves a little until `dragging` (asked on the GUI
// thread), on a user thread while the GUI runs. On a busy machine the X
// server now and then loses a press or the motions after it on their way:
// when no press reached any window of the program, or too few motions with
// the button down reached the window pressed (a view begins a drag at the
// third), the button is let go away from the rows and pressed again, a
// little to the side, three times at most. Whatever else started no drag
// is the program's part and throws at once with what the GUI received: a
// press and its motions that reached the window and began no drag, a
// begin-drag event or a toolkit drag that started none, a press that
// reached another window of the program than the one at the press point.
inline void StartPointerDrag(wxPoint from, const std::function<bool()>& dragging)
{
    auto ask = [](const std::function<bool()>& f) { return [f] { return AskGui<bool>(f); }; };
    // What the GUI received of the tries before, for the message.
    std::string earlier;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const wxPoint press = PressPointApartFromTheLast(from);
        struct Watch
        {
            GestureTrace* trace;
            const wxWindow* target;
            std::string targetText;
            std::optional<wxPoint> away;
            int toolkitDragsBefore;
        };
        // Watched from before the press, so that all of it is seen.
        const Watch watch = AskGui<Watch>([press] {
            HandleInputSentSoFar();
            CancelAllLabelEditors();
            wxTheApp->ProcessIdle();
            const wxWindow* target = wxFindWindowAtPoint(press);
            return Watch{new GestureTrace, target, DescribeWindow(target), PointBeside(press),
                         DragMotions::Get().Begun()};
        });
        PressAt(press);
        for (int i = 1; i <= 40 && !ask(dragging)(); ++i) {
            MovePointerTo(press + wxPoint(4 + i % 6, 4 + i % 6));
        }
        bool started = PollUntil(ask(dragging), std::chrono::seconds(10));
        std::string lost;
        if (!started) {
            lost = AskGui<std::string>([&watch] {
                HandleInputSentSoFar();
                return DragLostByTheProgram(*watch.trace, watch.target, watch.targetText,
                                            DragMotions::Get().Begun() - watch.toolkitDragsBefore);
            });
            if (watch.away) {
                // Let go on the row the press selected would open its
                // label's editor a moment later, which then takes the next
                // press.
                MovePointerTo(*watch.away);
                started = AskGui<bool>([&dragging] {
                    HandleInputSentSoFar();
                    return dragging();
                });
            }
        }
        if (!started) {
            GuiSession::Get().Display().Xdotool({"mouseup", "1"});
        }
        const std::string seen = AskGui<std::string>([&watch] {
            HandleInputSentSoFar();
            const std::string text =
                watch.trace->Text() + "; " +
                std::to_string(DragMotions::Get().Begun() - watch.toolkitDragsBefore) + " toolkit drags begun";
            delete watch.trace;
            return text;
        });
        if (started) {
            return;
        }
        if (!lost.empty()) {
            throw std::runtime_error(lost + " (pressed at " + std::to_string(press.x) + "," +
                                     std::to_string(press.y) + " over " + watch.targetText + "; the GUI received: " +
                                     seen + ")" + earlier);
        }
        earlier += "; try " + std::to_string(attempt) + " received: " + seen;
    }
    throw std::runtime_error("no drag started: three presses, each lost on its way or followed by too few motions" +
                             earlier);
}

// The steps of a drag with the pointer, on a user thread while the GUI
// runs (AsUser's loop, or a modal dialog's): presses at `from`, moves until
// `dragging` (asked on the GUI thread; by default: a drag of this program's
// views runs), moves to `to` (with `key` held from then on, when given),
// rests there until the target has answered (when a toolkit drag runs),
// releases and waits until `done` (asked on the GUI thread). Throws what
// went wrong.
inline void PointerDragSteps(wxPoint from, wxPoint to, const std::function<bool()>& done, const std::string& key = "",
                             const std::function<bool()>& dragging = [] { return CDragDropManager::Get() != nullptr; })
{
    auto ask = [](const std::function<bool()>& f) { return [f] { return AskGui<bool>(f); }; };
    XvfbDisplay& display = GuiSession::Get().Display();
    StartPointerDrag(from, dragging);
    if (!key.empty()) {
        display.Xdotool({"keydown", key});
    }
    for (int i = 1; i <= 8; ++i) {
        MovePointerTo(from + (to - from) * i / 8);
    }
    if (AskGui<bool>([] { return DragMotions::Get().OwnDragRuns(); })) {
        SettleOver(to);
    }
    display.Xdotool({"mouseup", "1"});
    if (!key.empty()) {
        display.Xdotool({"keyup", key});
    }
    if (!PollUntil(ask(done), std::chrono::seconds(30))) {
        throw std::runtime_error("the drop had no effect");
    }
}

// The same drag from the test's thread, which runs the GUI meanwhile.
// Empty, or what went wrong.
inline std::string PointerDrag(wxPoint from, wxPoint to, const std::function<bool()>& done,
                               const std::string& key = "")
{
    return AsUser([&] { PointerDragSteps(from, to, done, key); });
}

// Starts another instance (the drag source fixture) in `other`, offering
// `document` as its drag data; `env` gives it the test's display.
inline void StartOtherInstance(PrivateEnvironment& env, PeerProcess& other, const std::string& document)
{
    const std::string file = MakeTempDir("drag") + "/document.xml";
    std::ofstream(file, std::ios::binary) << document;
    env.UseDisplay(GuiSession::Get().Display());
    env.Start(other, {KS_DRAG_SOURCE_FIXTURE, file});
}

// Why the other instance's press started no drag by its own fault, or
// empty when the X server lost the press or its motions: `said` is what
// the other instance printed since the press.
inline std::string OtherInstanceLostTheDrag(const std::string& said)
{
    std::istringstream lines(said);
    std::string line;
    bool pressed = false;
    int motions = 0;
    while (std::getline(lines, line)) {
        pressed = pressed || line == "PRESS";
        motions += pressed && line == "MOTION" ? 1 : 0;
    }
    if (motions < kMotionsThatBeginADrag) {
        return std::string();
    }
    return "the other instance received the press and " + std::to_string(motions) +
           " motions with the button down and began no drag";
}

// A drag of another instance (the drag source fixture, started in `other`):
// once it has drawn its row and announced it ("ROW x y"), presses there,
// moves until it reports "DRAG", moves to `into`, releases and waits until
// `done` (asked on the GUI thread). When the other instance received no
// press, or too few motions with the button down, the press is let go away
// from the row, and the row pressed again: three times at most; a press
// and its motions that began no drag there throw at once. On a user thread
// while the GUI runs; throws what went wrong, with what the other instance
// received.
inline void DragFromOtherInstance(PeerProcess& other, wxPoint into, const std::function<bool()>& done)
{
    other.WaitForReadyLine();
    std::istringstream announced(other.Stdout());
    std::string word;
    wxPoint start;
    announced >> word >> start.x >> start.y;
    if (word != "ROW") {
        throw std::runtime_error("no row announced: " + other.Stdout());
    }
    XvfbDisplay& display = GuiSession::Get().Display();
    auto dragging = [&] { return other.Stdout().find("DRAG") != std::string::npos; };
    auto received = [&] {
        std::string seen = other.Stdout();
        std::replace(seen.begin(), seen.end(), '\n', ' ');
        return seen;
    };
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        AskGui<bool>([] {
            HandleInputSentSoFar();
            CancelAllLabelEditors();
            return true;
        });
        const size_t saidBefore = other.Stdout().size();
        const wxPoint press = PressPointApartFromTheLast(start);
        PressAt(press);
        for (int i = 1; i <= 60 && !dragging(); ++i) {
            MovePointerTo(press + wxPoint(0, 4 + i % 8));
        }
        started = PollUntil(dragging, std::chrono::seconds(10));
        if (!started) {
            const std::string lost = OtherInstanceLostTheDrag(other.Stdout().substr(saidBefore));
            // Let go below the other instance's window (it stands at the
            // top of the screen), off its row.
            MovePointerTo(wxPoint(press.x, 400));
            display.Xdotool({"mouseup", "1"});
            if (!lost.empty()) {
                throw std::runtime_error(lost + " (the other instance printed: " + received() + ")");
            }
        }
    }
    if (!started) {
        throw std::runtime_error("no drag started (the other instance printed: " + received() + ")");
    }
    for (int i = 1; i <= 8; ++i) {
        MovePointerTo(start + (into - start) * i / 8);
    }
    SettleOver(into);
    display.Xdotool({"mouseup", "1"});
    if (!PollUntil([&] { return AskGui<bool>(done); }, std::chrono::seconds(30))) {
        throw std::runtime_error("no message");
    }
}

}  // namespace ks::test
