#pragma once

// A drag with the real pointer under Xvfb (xdotool), for the drag and drop
// tests of the views.

#include "gui_session.h"
#include "support/peer_process.h"
#include "support/private_environment.h"
#include "support/test_environment.h"
#include "interface/views/drag_drop_manager.h"

#include <wx/gdicmn.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace ks::test {

inline void MovePointerTo(wxPoint p)
{
    GuiSession::Get().Display().Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)});
}

// The steps of a drag with the pointer, on a user thread while the GUI
// runs (AsUser's loop, or a modal dialog's): presses at `from`, moves until
// `dragging` (asked on the GUI thread; by default: a drag of this program's
// views runs), moves to `to` (with `key` held from then on, when given),
// releases and waits until `done` (asked on the GUI thread). Throws what
// went wrong.
inline void PointerDragSteps(wxPoint from, wxPoint to, const std::function<bool()>& done, const std::string& key = "",
                             const std::function<bool()>& dragging = [] { return CDragDropManager::Get() != nullptr; })
{
    auto ask = [](const std::function<bool()>& f) { return [f] { return AskGui<bool>(f); }; };
    XvfbDisplay& display = GuiSession::Get().Display();
    // On a busy machine the toolkit now and then lets a press pass without
    // starting a drag; the user then presses again, a little to the side
    // (at the same spot the second press would make a double-click).
    bool started = false;
    for (int attempt = 0; attempt < 2 && !started; ++attempt) {
        const wxPoint press = from + wxPoint(8 * attempt, 0);
        MovePointerTo(press);
        display.Xdotool({"mousedown", "1"});
        for (int i = 1; i <= 40 && !ask(dragging)(); ++i) {
            MovePointerTo(press + wxPoint(4 + i % 6, 4 + i % 6));
        }
        started = PollUntil(ask(dragging), std::chrono::seconds(10));
        if (!started) {
            display.Xdotool({"mouseup", "1"});
        }
    }
    if (!started) {
        throw std::runtime_error("no drag started");
    }
    if (!key.empty()) {
        display.Xdotool({"keydown", key});
    }
    for (int i = 1; i <= 8; ++i) {
        MovePointerTo(from + (to - from) * i / 8);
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

// A drag of another instance (the drag source fixture, started in `other`):
// once it has announced its row ("ROW x y"), presses there, moves until it
// reports "DRAG", moves to `into`, releases and waits until `done` (asked on
// the GUI thread). On a user thread while the GUI runs; throws what went
// wrong.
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
    MovePointerTo(start);
    display.Xdotool({"mousedown", "1"});
    auto dragging = [&] { return other.Stdout().find("DRAG") != std::string::npos; };
    for (int i = 1; i <= 60 && !dragging(); ++i) {
        MovePointerTo(start + wxPoint(0, 4 + i % 8));
    }
    if (!PollUntil(dragging, std::chrono::seconds(10))) {
        display.Xdotool({"mouseup", "1"});
        throw std::runtime_error("no drag started");
    }
    for (int i = 1; i <= 8; ++i) {
        MovePointerTo(start + (into - start) * i / 8);
    }
    display.Xdotool({"mouseup", "1"});
    if (!PollUntil([&] { return AskGui<bool>(done); }, std::chrono::seconds(30))) {
        throw std::runtime_error("no message");
    }
}

}  // namespace ks::test
