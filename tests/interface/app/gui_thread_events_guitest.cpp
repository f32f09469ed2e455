// Events another thread queues for the GUI thread are handled with no input
// from the user, also when a yield limited to some kinds of event runs just
// after the event was queued and takes wxWidgets' idle time away, and also
// inside a nested loop (a modal dialog's) that the handler of an event the
// watch handed over runs.

#include "interface/app/gui_thread_events.h"

#include "engine/ks_event.h"
#include "interface/app/window_attention.h"

#include "gui_session.h"

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/frame.h>

#include <glib.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

namespace {

using ks::test::GuiSession;

wxDEFINE_EVENT(EVT_TEST_HANDOVER, wxCommandEvent);

// Where the event is handled: records it and ends the loop the test runs.
class Receiver final : public wxEvtHandler
{
public:
    explicit Receiver(wxEventLoopBase& loop)
        : loop_(loop)
    {
        Bind(EVT_ENGINE_NOTIFICATION, [this](wxKsEvent&) { Handled(); });
        Bind(EVT_TEST_HANDOVER, [this](wxCommandEvent&) { Handled(); });
    }

    void Handled()
    {
        handled_ = true;
        Abandon();
    }

    // Ends the loop without the event: `why` says what went wrong.
    void Abandon(const std::string& why = std::string())
    {
        failure_ += why;
        if (loop_.IsRunning()) {
            loop_.Exit();
        }
    }

    bool handled_{false};
    std::string failure_;

private:
    wxEventLoopBase& loop_;
};

struct HandoverCase
{
    const char* name;
    // Runs on another thread: hands the GUI thread an event for `receiver`.
    std::function<void(Receiver& receiver)> queue;
    // Runs on the GUI thread, from a plain GLib callback, right after.
    std::function<void(wxFrame& frame)> yield;
};

std::ostream& operator<<(std::ostream& os, const HandoverCase& c)
{
    return os << c.name;
}

// As an engine wakes its owner.
void AsAnEngine(Receiver& receiver)
{
    wxQueueEvent(&receiver, new wxKsEvent(nullptr));
}

void ThroughTheHelper(Receiver& receiver)
{
    ks::gui::QueueToGuiThread(receiver, new wxCommandEvent(EVT_TEST_HANDOVER));
}

void AsACall(Receiver& receiver)
{
    ks::gui::CallOnGuiThread(receiver, [&receiver] { receiver.Handled(); });
}

// The framework's attention request yields for UI events first.
void AttentionRequest(wxFrame& frame)
{
    frame.RequestUserAttention(wxUSER_ATTENTION_INFO);
}

// The client's own yields for nothing.
void ClientAttentionRequest(wxFrame& frame)
{
    RequestWindowAttention(&frame);
}

void ClipboardYield(wxFrame&)
{
    wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_CLIPBOARD);
}

void UiYield(wxFrame&)
{
    wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_UI);
}

// A GLib callback inside the nested loop: another thread queues an event
// for `data` (a Receiver), then a yield for UI events takes wxWidgets' idle
// time away again.
gboolean QueueThenUiYield(gpointer data)
{
    auto& receiver = *static_cast<Receiver*>(data);
    std::thread([&receiver] { ThroughTheHelper(receiver); }).join();
    wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_UI);
    return G_SOURCE_REMOVE;
}

// The handler of an event that the watch handed over runs a nested loop, as
// a modal dialog does, in which the next event of another thread arrives
// after a limited yield.
void RunNestedLoopWithAHandover(Receiver& outer)
{
    GSource* current = g_main_current_source();
    if (!current || g_strcmp0(g_source_get_name(current), "pending wx events") != 0) {
        outer.Abandon("the first event was not handed over by the watch; ");
        return;
    }
    wxGUIEventLoop nested;
    Receiver inner(nested);
    g_idle_add_full(G_PRIORITY_DEFAULT, QueueThenUiYield, &inner, nullptr);
    nested.Run();
    if (inner.handled_) {
        outer.Handled();
    }
    else {
        outer.Abandon("the event queued inside the nested loop waited for input; ");
    }
}

void CallThatRunsANestedLoop(Receiver& receiver)
{
    ks::gui::CallOnGuiThread(receiver, [&receiver] { RunNestedLoopWithAHandover(receiver); });
}

class GuiThreadEvents : public ::testing::TestWithParam<HandoverCase>
{
protected:
    void SetUp() override
    {
        GuiSession::Get();
        ks::gui::WatchPendingEvents();
    }
};

// The GLib callback of one run: the other thread queues, then the yield.
struct Stall
{
    const HandoverCase* c;
    Receiver* receiver;
    wxFrame* frame;
};

gboolean QueueThenYield(gpointer data)
{
    const Stall& stall = *static_cast<Stall*>(data);
    std::thread([&stall] { stall.c->queue(*stall.receiver); }).join();
    stall.c->yield(*stall.frame);
    return G_SOURCE_REMOVE;
}

TEST_P(GuiThreadEvents, AreHandledWithNoInputAfterALimitedYield)
{
    const HandoverCase& c = GetParam();
    // Never shown: the framework's attention request only yields for it.
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("attention"));
    ks::test::HandleInputSentSoFar();

    wxGUIEventLoop loop;
    Receiver receiver(loop);
    Stall stall{&c, &receiver, frame};
    bool limitReached = false;
    // The limit ends the loop from a GLib timeout, which gives wxWidgets no
    // idle time of its own; no input reaches the display meanwhile.
    auto endAtLimit = [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        wxEventLoopBase::GetActive()->Exit();
        return G_SOURCE_REMOVE;
    };
    const guint limit = g_timeout_add_seconds(20, endAtLimit, &limitReached);
    g_idle_add_full(G_PRIORITY_DEFAULT, QueueThenYield, &stall, nullptr);
    loop.Run();
    if (!limitReached) {
        g_source_remove(limit);
    }

    EXPECT_TRUE(receiver.handled_ && !limitReached)
        << receiver.failure_ << "the event waited for input (handled " << receiver.handled_
        << " when the loop ended)";
    frame->Destroy();
    ks::test::HandleInputSentSoFar();
}

INSTANTIATE_TEST_SUITE_P(Handovers, GuiThreadEvents,
                         ::testing::Values(HandoverCase{"EngineNotificationThenAttentionRequest", AsAnEngine,
                                                        AttentionRequest},
                                           HandoverCase{"EngineNotificationThenClipboardYield", AsAnEngine,
                                                        ClipboardYield},
                                           HandoverCase{"QueuedEventThenUiYield", ThroughTheHelper, UiYield},
                                           HandoverCase{"CallThenAttentionRequest", AsACall, AttentionRequest},
                                           HandoverCase{"EngineNotificationThenTheClientsAttentionRequest",
                                                        AsAnEngine, ClientAttentionRequest},
                                           HandoverCase{"CallWhoseHandlerRunsANestedLoopThenUiYields",
                                                        CallThatRunsANestedLoop, UiYield}),
                         [](const ::testing::TestParamInfo<HandoverCase>& info) { return info.param.name; });

}  // namespace
