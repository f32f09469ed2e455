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
#include <wx/thread.h>

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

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

// A key goes to the focus widget of the window it reaches. A widget that
// holds the focus of a shown window while it is not on screen itself takes
// the key and drops it: so it is while a page that wxWidgets shows only at
// the next idle time (a window moved to another parent) holds the focus.
// True when no shown window of this process is in that state (GUI thread).
inline bool FocusTakesKeys()
{
    bool takes = true;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(w->data));
        if (gtk_widget_get_mapped(GTK_WIDGET(w->data)) && focus && !gtk_widget_get_mapped(focus)) {
            takes = false;
        }
    }
    g_list_free(windows);
    return takes;
}

// Waits, for at most 20 seconds, until the windows of this process take
// keys; from the GUI thread it runs the GUI meanwhile (idle time included),
// from another thread it asks the GUI thread, whose loop runs.
inline void WaitUntilFocusTakesKeys()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    if (wxThread::IsMain()) {
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        while (!FocusTakesKeys() && loop && std::chrono::steady_clock::now() < deadline) {
            while (loop->Pending()) {
                loop->Dispatch();
            }
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
            loop->DispatchTimeout(10);
        }
        return;
    }
    for (;;) {
        auto takes = std::make_shared<std::atomic<int>>(0);  // 0: not answered yet, 1: yes, 2: no
        wxTheApp->CallAfter([takes] { *takes = FocusTakesKeys() ? 1 : 2; });
        while (*takes == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (*takes != 2 || std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Starts the display and wxWidgets' GUI (GTK) on it in this process; false
// when GTK did not start. `beforeGtk` runs once the display is up. Keys
// typed on the display wait until this process's windows take them.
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
    display.WaitBeforeKeys(&WaitUntilFocusTakesKeys);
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
