#pragma once

// One wxWidgets GUI per test process on a private Xvfb display, for tests
// that show the client's dialogs inside the test process. A dialog is shown
// modally on the test's thread while a "user" thread finds it with xdotool,
// photographs it and answers it (keys, clicks, or a call on the GUI thread).

#include "support/wx_gui_session.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/xrc/xmlres.h>

#include <gdk/gdk.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace ks::test {

class GuiSession final
{
public:
    static GuiSession& Get()
    {
        static GuiSession session;
        return session;
    }

    XvfbDisplay& Display() { return display_; }

    // Set before the first Get(): runs once the display is up, before GTK
    // starts (a test host inside the process takes its private environment
    // there, host_session.h).
    static std::function<void(XvfbDisplay&)>& BeforeGtk()
    {
        static std::function<void(XvfbDisplay&)> prepare;
        return prepare;
    }

    // Loads one XRC file of the source tree's resources (once).
    static void LoadResources(const std::string& file)
    {
        wxXmlResource::Get()->InitAllHandlers();
        ASSERT_TRUE(wxXmlResource::Get()->Load(wxString::FromUTF8(file)));
    }

private:
    GuiSession() : display_(1024, 768)
    {
        if (!StartWxOnDisplay(display_, BeforeGtk())) {
            throw std::runtime_error("wxWidgets did not start");
        }
        wxTheApp->CallOnInit();
        loop_ = std::make_unique<wxGUIEventLoop>();
        wxEventLoopBase::SetActive(loop_.get());
    }

    XvfbDisplay display_;
    std::unique_ptr<wxGUIEventLoop> loop_;
};

// Runs `f` on the GUI thread (from the user thread).
inline void OnGuiThread(std::function<void()> f)
{
    wxTheApp->CallAfter(std::move(f));
}

// Runs `f` on the GUI thread and waits for its result (from the user
// thread). Throws when the GUI thread does not answer within a minute (no
// event loop runs, e.g. the dialog closed and the test's thread waits for
// this one); `f` is then never run, since what it refers to is gone.
template <typename T>
T AskGui(std::function<T()> f)
{
    struct Call
    {
        std::mutex mutex;
        bool abandoned{false};
        std::promise<T> promise;
    };
    auto call = std::make_shared<Call>();
    std::future<T> future = call->promise.get_future();
    OnGuiThread([call, f] {
        std::lock_guard<std::mutex> lock(call->mutex);
        if (!call->abandoned) {
            call->promise.set_value(f());
        }
    });
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::lock_guard<std::mutex> lock(call->mutex);
        if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            call->abandoned = true;
            throw std::runtime_error("the GUI thread did not answer for a minute");
        }
    }
    return future.get();
}

// The innermost modal dialog open now (GUI thread).
inline wxDialog* TopModalDialog()
{
    wxDialog* found = nullptr;
    for (wxWindow* w : wxTopLevelWindows) {
        if (auto* dialog = dynamic_cast<wxDialog*>(w); dialog && dialog->IsModal()) {
            found = dialog;
        }
    }
    return found;
}

// The GUI has handled all the input the display sent it so far: a round
// trip to the X server puts every event sent before it in the queue, and
// the queue is run (GUI thread).
inline void HandleInputSentSoFar()
{
    gdk_display_sync(gdk_display_get_default());
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (loop && loop->Pending()) {
        loop->Dispatch();
    }
    wxTheApp->ProcessPendingEvents();
}

// Runs the GUI on the test's thread until the condition holds.
inline bool RunUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        while (loop->Pending()) {
            loop->Dispatch();
        }
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();  // destroys the windows closed meanwhile
        loop->DispatchTimeout(10);
    }
    return done();
}

// Runs `user` on its own thread while the test's thread runs the GUI;
// returns what it threw, empty when nothing.
inline std::string AsUser(const std::function<void()>& user)
{
    std::atomic<bool> finished{false};
    std::string failure;
    std::thread thread([&] {
        try {
            user();
        }
        catch (const std::exception& e) {
            failure = e.what();
        }
        finished = true;
    });
    RunUntil([&] { return finished.load(); }, std::chrono::seconds(240));
    thread.join();
    return failure;
}

// Runs `user` on its own thread while the test's thread runs `show` (which
// shows a modal dialog); returns what `user` threw, empty when nothing.
inline std::string WhileShown(const std::function<void()>& show, const std::function<void()>& user)
{
    std::string failure;
    std::atomic<bool> shown{false};
    std::atomic<bool> finished{false};
    const auto endDialog = [] {
        OnGuiThread([] {
            if (wxDialog* dialog = TopModalDialog()) {
                dialog->EndModal(wxID_ABORT);
            }
        });
    };
    std::thread thread([&] {
        try {
            user();
            // A step that gave up (a failed assertion returns early) leaves
            // the dialog open: end it, so the test fails instead of hanging.
            if (!PollUntil([&] { return shown.load(); }, std::chrono::seconds(30))) {
                failure = "the dialog was still open after the test's steps";
                endDialog();
            }
        }
        catch (const std::exception& e) {
            failure = e.what();
            // Nobody answers the dialog: end it so the test goes on.
            endDialog();
        }
        finished = true;
    });
    show();
    shown = true;
    // Steps still running after the dialog closed (it was answered sooner
    // than they expected) keep asking the GUI thread: it goes on running
    // until they end, so they fail rather than wait for good.
    RunUntil([&] { return finished.load(); }, std::chrono::seconds(240));
    thread.join();
    return failure;
}

}  // namespace ks::test
