#pragma once

// wxWidgets' GUI inside a gui test process: GTK started on the test's own
// Xvfb display, with an active event loop, and helpers that run what the
// windows have pending. Header only: the harness library itself does not
// link wxWidgets.

#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <chrono>
#include <functional>
#include <memory>

namespace ks::test {

// wxWidgets' own handler shows a modal message box for a failed assertion,
// which nobody answers in a test: the test would hang until its time-out
// with no word of why. The failure is reported to the test instead, and
// the program goes on as a release build would.
inline void FailTestOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                               const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wxWidgets assertion failed in " << func.utf8_str().data() << ": " << cond.utf8_str().data()
        << (msg.empty() ? "" : " (") << msg.utf8_str().data() << (msg.empty() ? "" : ")");
}

// Starts the display and wxWidgets' GUI (GTK) on it in this process; false
// when GTK did not start. `beforeGtk` runs once the display is up.
inline bool StartWxOnDisplay(XvfbDisplay& display, const std::function<void(XvfbDisplay&)>& beforeGtk = {})
{
    display.Start();
    display.UseInThisProcess();
    if (beforeGtk) {
        beforeGtk(display);
    }
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    wxApp::SetInstance(new wxApp);  // a GUI application, not wx's console default
    if (!wxEntryStart(argc, argv)) {
        return false;
    }
    wxSetAssertHandler(&FailTestOnWxAssert);
    return true;
}

class WxGuiSession final
{
public:
    explicit WxGuiSession(XvfbDisplay& display)
        : display_(display)
    {
    }
    ~WxGuiSession() { Stop(); }

    // Starts the display and GTK on it; false when GTK did not start.
    bool Start()
    {
        if (!StartWxOnDisplay(display_)) {
            return false;
        }
        started_ = true;
        loop_ = std::make_unique<wxGUIEventLoop>();
        activator_ = std::make_unique<wxEventLoopActivator>(loop_.get());
        return true;
    }

    // Windows are destroyed (and pumped) before.
    void Stop()
    {
        activator_.reset();
        loop_.reset();
        if (started_) {
            wxEntryCleanup();
            started_ = false;
        }
    }

    // Runs what the windows have pending: drawing, input, deferred events.
    void Pump()
    {
        while (loop_ && loop_->Pending()) {
            loop_->Dispatch();
        }
        if (wxTheApp) {
            wxTheApp->ProcessPendingEvents();
        }
    }

    // Runs the GUI until the condition holds, waiting for events in
    // between; false when it still does not hold after the time-out.
    template <typename Predicate>
    bool PumpUntil(Predicate done, std::chrono::seconds timeout = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            Pump();
            if (loop_) {
                loop_->DispatchTimeout(20);
            }
        }
        return done();
    }

    // For XvfbDisplay's helpers while the window is shown in this process.
    ::ks::test::Pump AsPump()
    {
        return [this] { Pump(); };
    }

private:
    XvfbDisplay& display_;
    bool started_{};
    std::unique_ptr<wxGUIEventLoop> loop_;
    std::unique_ptr<wxEventLoopActivator> activator_;
};

}  // namespace ks::test
