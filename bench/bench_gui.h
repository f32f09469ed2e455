#pragma once

// What the benchmarks under Xvfb share: a display of their own started
// through the test harness, GTK on it with an active event loop, the
// options store, and a message box ending the run (nobody is there to
// answer it). On request a settings folder of the run's own, an empty
// filter store (every entry shown) and tabs. The destructor takes it all
// down again, windows first.

#include "bench_common.h"
#include "engine/local/local_path.h"
#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/filters/filter_manager.h"
#include "interface/tab/context_manager.h"
#include "support/test_environment.h"
#include "support/wx_gui_session.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ks::bench {

class GuiBench final
{
public:
    GuiBench(int width, int height)
        : display_(width, height)
        , session_(display_)
    {
        setvbuf(stdout, nullptr, _IOLBF, 0);
        if (!session_.Start()) {
            Fail("GTK did not start");
        }
        SetMessageBoxHook([](const wxString& message, const wxString&, long) -> int {
            Fail("unexpected message: " + message.utf8_string());
        });
        COptions::Create(CLocalPath());
    }

    ~GuiBench()
    {
        const std::vector<wxWindow*> windows(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
        for (wxWindow* window : windows) {
            window->Destroy();
        }
        session_.Pump();
        // Destroy() only marks a top-level window; the idle time deletes it.
        // Its views save their columns to the options, so before those go.
        if (wxTheApp) {
            wxTheApp->ProcessIdle();
        }
        if (tabs_) {
            CContextManager::Get()->DestroyAllStates();
        }
        COptions::Destroy();
        SetMessageBoxHook({});
        if (previousLocations_) {
            SetSettingsLocations(std::move(*previousLocations_));
        }
        session_.Stop();
    }

    GuiBench(const GuiBench&) = delete;
    GuiBench& operator=(const GuiBench&) = delete;

    // A new folder of the run's own (with a trailing "/") that the
    // settings files ("<kind>.xml") are read from and written to.
    std::string UseOwnSettingsDir(const std::string& name)
    {
        const std::string dir = ks::test::MakeTempDir(name) + "/";
        SettingsLocations previous =
            SetSettingsLocations({[dir](const wxString& kind) { return wxString::FromUTF8(dir) + kind + ".xml"; },
                                  [] { return CLocalPath(); }});
        if (!previousLocations_) {
            previousLocations_ = std::make_unique<SettingsLocations>(std::move(previous));
        }
        return dir;
    }

    // No filters: the file lists show every entry.
    void ShowEveryEntry()
    {
        const std::string dir = ks::test::MakeTempDir("filters");
        CFilterManager::SetStoreFiles(wxString::FromUTF8(dir + "/filters.xml"),
                                      wxString::FromUTF8(dir + "/defaultfilters.xml"));
    }

    // A tab's state, as the file views need one.
    CState& NewTab()
    {
        tabs_ = true;
        return *CContextManager::Get()->CreateState();
    }

    // Runs what the windows have pending.
    void Pump() { session_.Pump(); }
    ks::test::XvfbDisplay& Display() { return display_; }
    ks::test::WxGuiSession& Session() { return session_; }

private:
    ks::test::XvfbDisplay display_;
    ks::test::WxGuiSession session_;
    std::unique_ptr<SettingsLocations> previousLocations_;
    bool tabs_{};
};

// Counts the paint events of a window's children (a list's row and
// header windows). GTK 3 draws in its frame clock: a repaint has happened
// only when the count grows.
class PaintCounter final
{
public:
    // The count outlives this object: the windows may still paint while
    // they are taken down.
    explicit PaintCounter(wxWindow* window)
        : paints_(std::make_shared<long>(0))
    {
        for (wxWindow* child : window->GetChildren()) {
            child->Bind(wxEVT_PAINT, [paints = paints_](wxPaintEvent& event) {
                ++*paints;
                event.Skip();
            });
        }
    }
    long Paints() const { return *paints_; }

    // Repaints the window and runs the GUI until it has drawn.
    void Draw(wxWindow* window)
    {
        const long before = *paints_;
        window->Refresh();
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        while (*paints_ == before) {
            loop->DispatchTimeout(100);
        }
        while (loop->Pending()) {
            loop->Dispatch();
        }
    }

private:
    std::shared_ptr<long> paints_;
};

// The longest time between two ticks of a repeating 10 ms timer: how long
// the event loop could not answer.
class LoopGaps final
{
public:
    LoopGaps()
    {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            const auto now = Clock::now();
            longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
            last_ = now;
            ++ticks_;
        });
    }
    void Start()
    {
        longest_ = 0;
        ticks_ = 0;
        last_ = Clock::now();
        timer_.Start(10);
        RunFor(0.05);
    }
    // Forgets the gaps so far; the timer keeps running.
    void Restart()
    {
        longest_ = 0;
        last_ = Clock::now();
    }
    // The longest gap so far, from within the loop.
    double Longest() const { return longest_; }
    // The longest gap since Start(), once the loop has ticked again.
    double Stop()
    {
        const long ticks = ticks_;
        RunUntil([&] { return ticks_ > ticks; });
        timer_.Stop();
        return longest_;
    }

    static void RunFor(double seconds)
    {
        const auto start = Clock::now();
        RunUntil([&] { return Seconds(start) >= seconds; });
    }
    // Runs what is pending, without waiting.
    static void RunPending()
    {
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        while (loop->Pending()) {
            loop->Dispatch();
        }
        wxTheApp->ProcessPendingEvents();
    }

    // Runs the event loop until `done` holds; a run that takes longer than
    // `limit` seconds ends the benchmark.
    template <typename Done>
    static void RunUntil(Done done, double limit = 900)
    {
        const auto start = Clock::now();
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        while (!done()) {
            if (Seconds(start) > limit) {
                Fail("the event loop waited too long");
            }
            loop->DispatchTimeout(5);
            while (loop->Pending()) {
                loop->Dispatch();
            }
            wxTheApp->ProcessPendingEvents();
        }
    }

private:
    wxTimer timer_;
    Clock::time_point last_;
    double longest_{};
    long ticks_{};
};

}  // namespace ks::bench
