#pragma once

// A private X display for gui tests: Xvfb on the first display number that
// no other X server, test or user holds (display_lock.h), open only to
// clients that show the random cookie of its authority file (mode 0600, in
// the display's folder; Env() points XAUTHORITY at it), xdotool to find
// windows, click and type, and ImageMagick's import for PNG screenshots kept
// in the test's folder. There is no window manager: windows have no
// decorations, and input goes through XTEST to the window under the pointer
// or with the focus.
//
// A start that fails is tried again on the next free number, a bounded
// number of times: one whose Xvfb ended before it was ready (another server
// took the number's socket meanwhile), and one whose Xvfb wrote no display
// number in time. The latter is stopped with its whole process group, after
// what it was waiting on in the kernel (state, wchan, stack of Xvfb and its
// children) went to StartLog() and to the test's standard error.
//
// Every helper takes an optional Pump: a test that shows its window in its
// own process passes a function that runs the GUI's pending events, so the
// window keeps drawing and answering while xdotool or import waits on it.

#include "support/display_lock.h"
#include "support/peer_process.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace ks::test {

// How a display starts its X server. The defaults are what every gui test
// uses; the harness's own tests give a stand-in program and a short wait.
struct XvfbStartOptions
{
    // Run with Xvfb's arguments: ":<n> -displayfd 3 -screen 0 WxHx24 ...".
    // A path, or a name looked up in PATH.
    std::string program = "Xvfb";
    // How long one start may take to write its display number (it does
    // once it accepts clients) before it is stopped and another tried.
    std::chrono::milliseconds ready_timeout = std::chrono::seconds(30);
};

class XvfbDisplay final
{
public:
    // Starts that wrote no display number in time before Start gives up.
    static constexpr int kTimedOutStarts = 3;

    explicit XvfbDisplay(int width = 1024, int height = 768, XvfbStartOptions options = {});
    ~XvfbDisplay();

    // Throws PeerError when Xvfb does not come up.
    void Start();
    // Ends Xvfb and gives its display number back.
    void Stop();

    // ":<n>".
    const std::string& Name() const { return name_; }
    // DISPLAY, XAUTHORITY and GTK's quiet switches (NO_AT_BRIDGE=1,
    // GSETTINGS_BACKEND=memory) for programs started on this display.
    EnvList Env() const;
    // Points this process's DISPLAY and XAUTHORITY here (for a GUI inside
    // the test process; GTK reads them once, at initialisation).
    void UseInThisProcess() const;
    // The authority file that holds this display's cookie.
    const std::string& AuthorityFile() const { return authority_; }

    // The id of the first visible window whose title matches `title` (a
    // regular expression, as xdotool's --name takes it). Throws PeerError
    // when none appears in time.
    std::string FindWindow(const std::string& title, std::chrono::milliseconds timeout = std::chrono::seconds(30),
                           const Pump& pump = {});
    // The window that follows `previous` under the same title (e.g. a
    // dialog asked again): the first visible match other than `previous`,
    // which may still be mapped while it closes. An empty `previous` finds
    // any match, as FindWindow does.
    std::string FindNextWindow(const std::string& title, const std::string& previous,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30), const Pump& pump = {});
    // Left click at (x, y) inside the window.
    void Click(const std::string& window, int x, int y, const Pump& pump = {});
    // Clicks `button` at (x, y) of the screen; `options` go to xdotool's
    // click (say {"--repeat", "2", "--delay", "60"} for a double click).
    void ClickAt(int x, int y, const std::string& button = "1", const std::vector<std::string>& options = {},
                 const Pump& pump = {});
    // Types text / presses keys ("Return", "ctrl+a") into the focused window.
    // Each first runs the wait given to WaitBeforeKeys.
    void Type(const std::string& text, const Pump& pump = {});
    void Key(const std::string& keys, const Pump& pump = {});
    // A GUI on this display in this process gives the wait for the state in
    // which its windows take keys: a key sent sooner would be dropped.
    void WaitBeforeKeys(std::function<void()> wait) { beforeKeys_ = std::move(wait); }
    // Screenshot of a window id or "root" to <test folder>/<name>.png;
    // returns the path.
    std::string Screenshot(const std::string& window, const std::string& name, const Pump& pump = {});
    // Any other xdotool command; returns its standard output. Throws on failure.
    std::string Xdotool(const std::vector<std::string>& args, const Pump& pump = {});

    const std::string& Dir() const { return dir_; }
    // What became of each start that failed: the exit and standard error
    // of one that ended early, where one that timed out was waiting.
    std::string StartLog() const { return dir_ + "/xvfb-starts.log"; }

private:
    enum class StartOutcome
    {
        ready,
        ended,      // before it was ready: another server took the number's socket meanwhile
        timed_out,  // no display number within the ready time-out
    };

    // Starts Xvfb on the claimed `number`. A start that is not ready is
    // recorded in StartLog() and stopped (the claim stays for the caller).
    StartOutcome StartOn(int number);
    // The standard error of the last start, for its record.
    std::string StderrRecord() const;
    // Appends `record` to StartLog() and prints it to standard error.
    void RecordFailedStart(const std::string& record) const;
    // A new authority file with a fresh random cookie for display `number`.
    void WriteAuthority(int number) const;
    // Xdotool with `input` on its standard input.
    std::string RunXdotool(const std::vector<std::string>& args, const std::string& input, const Pump& pump);

    int width_;
    int height_;
    XvfbStartOptions options_;
    std::string dir_;
    std::string authority_;
    std::string name_;
    std::unique_ptr<PeerProcess> process_;
    DisplayLock lock_;
    std::function<void()> beforeKeys_;
};

// Asks `ready` every 20 ms (running `pump` in between) until it answers
// true; false when it still answers false after `timeout`.
bool PollUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout, const Pump& pump = {});

// Width and height of a PNG file; throws std::runtime_error when the file is
// not a PNG.
std::pair<int, int> PngSize(const std::string& path);

}  // namespace ks::test
