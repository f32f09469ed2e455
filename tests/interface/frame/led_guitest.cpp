// The activity lamps: cut from "leds.png", lit by Ring(), kept lit by polls
// that find activity and put out by the first quiet poll, inert without
// their picture, and asking for their tooltip when the mouse rests on them.
// The lamp's timer is driven by the test, one tick at a time.

#include "interface/frame/led.h"

#include "engine/activity_flags.h"

#include "widget_test_window.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <memory>

namespace {

// A timer that never fires by itself: the test ticks it.
class ManualTimer final : public wxTimer
{
public:
    bool Start(int milliseconds, bool oneShot) override
    {
        interval = milliseconds;
        running = !oneShot;
        ++starts;
        return true;
    }
    void Stop() override { running = false; }

    int interval{};
    int starts{};
    bool running{};
};

class LedGui : public ks::test::WidgetTestWindow
{
protected:
    void SetUp() override
    {
        title_ = "Lamps";
        WidgetTestWindow::SetUp();
        image_ = wxString::FromUTF8(ks::test::SourceDir() + "/resources/leds.png");
    }

    CLed* MakeLed(unsigned int index, const wxString& image, int x)
    {
        auto timer = std::make_unique<ManualTimer>();
        timers_[index] = timer.get();
        auto* led = new CLed(panel_, index, image, std::move(timer));
        led->Move(x, 20);
        return led;
    }
    void Tick(CLed& led)
    {
        wxTimerEvent event(led.GetTimer());
        led.ProcessWindowEvent(event);
    }
    // The lamp's centre as drawn, from a photograph of the window.
    wxColour Drawn(CLed& led, const std::string& name)
    {
        led.Update();
        wxImage shot(wxString::FromUTF8(Screenshot(name)), wxBITMAP_TYPE_PNG);
        const wxPoint inShot = led.GetScreenPosition() - frame_->GetScreenPosition();
        return wxColour(shot.GetRed(inShot.x + 6, inShot.y + 7), shot.GetGreen(inShot.x + 6, inShot.y + 7),
                        shot.GetBlue(inShot.x + 6, inShot.y + 7));
    }
    wxColour Cell(int column, int row)
    {
        wxImage image(image_, wxBITMAP_TYPE_PNG);
        const int x = column * CLed::kSize + 6;
        const int y = row * CLed::kSize + 7;
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    }
    static bool Near(const wxColour& a, const wxColour& b)
    {
        return std::abs(a.Red() - b.Red()) + std::abs(a.Green() - b.Green()) + std::abs(a.Blue() - b.Blue()) < 24;
    }

    wxString image_;
    ManualTimer* timers_[2]{};
};

TEST_F(LedGui, RingLightsUntilAPollFindsNothingMoved)
{
    CLed* receive = MakeLed(1, image_, 40);
    ASSERT_TRUE(receive->IsLoaded());
    EXPECT_EQ(1, receive->GetDirection());
    EXPECT_FALSE(receive->IsLit());

    // The first mark after a quiet poll is the one that is announced.
    ASSERT_TRUE(CActivityFlags::MarkActive(1));
    receive->Ring();
    EXPECT_TRUE(receive->IsLit());
    EXPECT_TRUE(timers_[1]->running);
    EXPECT_EQ(CLed::kPollMilliseconds, timers_[1]->interval);

    // A second ring while polling changes nothing.
    receive->Ring();
    EXPECT_EQ(1, timers_[1]->starts);

    Tick(*receive);  // finds the announced mark
    EXPECT_TRUE(receive->IsLit());
    EXPECT_FALSE(CActivityFlags::MarkActive(1));  // watched: no new notification
    Tick(*receive);
    EXPECT_TRUE(receive->IsLit());
    Tick(*receive);  // quiet
    EXPECT_FALSE(receive->IsLit());
    EXPECT_FALSE(timers_[1]->running);
    EXPECT_FALSE(receive->IsPolling());

    // Quiet again: the next mark is announced anew.
    EXPECT_TRUE(CActivityFlags::MarkActive(1));
}

TEST_F(LedGui, EachLampPollsItsOwnDirection)
{
    CLed* send = MakeLed(0, image_, 20);
    CLed* receive = MakeLed(1, image_, 40);
    EXPECT_EQ(0, send->GetDirection());
    send->Ring();
    receive->Ring();
    CActivityFlags::MarkActive(0);
    Tick(*send);
    Tick(*receive);
    EXPECT_TRUE(send->IsLit());
    EXPECT_FALSE(receive->IsLit());
}

TEST_F(LedGui, LampsShowTheirCellsOfThePicture)
{
    CLed* send = MakeLed(0, image_, 20);
    CLed* receive = MakeLed(1, image_, 40);
    ASSERT_FALSE(Near(Cell(0, 1), Cell(1, 1)));
    EXPECT_TRUE(Near(Cell(1, 0), Drawn(*send, "unlit"))) << "send lamp unlit";
    EXPECT_TRUE(Near(Cell(1, 1), Drawn(*receive, "unlit"))) << "receive lamp unlit";
    receive->Ring();
    EXPECT_TRUE(Near(Cell(0, 1), Drawn(*receive, "receive-lit")));
    EXPECT_TRUE(Near(Cell(1, 0), Drawn(*send, "receive-lit")));
}

TEST_F(LedGui, WithoutItsPictureALampStaysBlankAndInert)
{
    CLed* lamp = MakeLed(1, wxString::FromUTF8(ks::test::MakeTempDir("none") + "/leds.png"), 40);
    EXPECT_FALSE(lamp->IsLoaded());
    EXPECT_EQ(wxSize(CLed::kSize, CLed::kSize), lamp->GetSize());
    ASSERT_TRUE(CActivityFlags::MarkActive(1));
    lamp->Ring();
    EXPECT_FALSE(lamp->IsLit());
    EXPECT_EQ(0, timers_[1]->starts);
    // Nobody polled: the flag stays marked and announces nothing more.
    EXPECT_FALSE(CActivityFlags::MarkActive(1));
}

TEST_F(LedGui, TicksOfAnotherTimerArePassedOn)
{
    CLed* lamp = MakeLed(1, image_, 40);
    lamp->Ring();
    wxTimer other(lamp, wxID_HIGHEST + 77);
    wxTimerEvent event(other);
    EXPECT_FALSE(lamp->ProcessWindowEvent(event));
    EXPECT_TRUE(lamp->IsLit());
    EXPECT_TRUE(lamp->IsPolling());
}

TEST_F(LedGui, MouseOnALampAsksForTheTooltipAtOnce)
{
    CLed* lamp = MakeLed(0, image_, 60);
    int asked = 0;
    wxObject* from = nullptr;
    panel_->Bind(led_tooltip_event_type, [&](wxCommandEvent& event) {
        ++asked;
        from = event.GetEventObject();
    });
    // Synchronously, before the entering event returns.
    wxMouseEvent enter(wxEVT_ENTER_WINDOW);
    lamp->ProcessWindowEvent(enter);
    EXPECT_EQ(1, asked);
    EXPECT_EQ(lamp, from);

    // And from a real pointer.
    gui_.Pump();
    const wxPoint at = lamp->GetScreenPosition() + wxPoint(5, 5);
    display_.Xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y)});
    EXPECT_TRUE(Until([&] { return asked == 2; }));
}

}  // namespace
