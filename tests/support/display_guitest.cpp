// The display helper against a real wxWidgets window shown by this test
// process: find it, click its button, type into its field, and take
// screenshots of the window and of the whole screen.

#include "support/wx_gui_session.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <chrono>

namespace {

// A 320x200 window at the origin. The button covers window points (20,20) to (160,60), and the
// field covers (20,100) to (220,134). The test clicks by these window coordinates.
class ProbeFrame : public wxFrame
{
public:
    ProbeFrame() : wxFrame(nullptr, wxID_ANY, "Harness Probe", wxPoint(0, 0), wxSize(320, 200))
    {
        auto* panel = new wxPanel(this);
        button_ = new wxButton(panel, wxID_ANY, "Press me", wxPoint(20, 20), wxSize(140, 40));
        field_ = new wxTextCtrl(panel, wxID_ANY, "", wxPoint(20, 100), wxSize(200, 34));
        // The handler counts clicks and changes the label, so the test can check both that exactly
        // one click arrived and that the button handled it.
        button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            ++clicks_;
            button_->SetLabel("Pressed");
        });
    }

    // These are public so the tests can read them directly. The button and the field belong to the
    // panel and go when the frame is destroyed.
    int clicks_{0};
    wxButton* button_;
    wxTextCtrl* field_;
};

class DisplayGui : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gui_.Start()) << "GTK did not start on " << display_.Name();
        // The frame is created only after the toolkit has started on the display.
        frame_ = new ProbeFrame;
        frame_->Show();
    }

    void TearDown() override
    {
        if (frame_) {
            frame_->Destroy();
            // Destroy on a top-level frame is deferred, so pumping lets wx finish it before the
            // session stops.
            Pump();
        }
        gui_.Stop();
    }

    void Pump() { gui_.Pump(); }

    template <typename Predicate>
    bool PumpUntil(Predicate done)
    {
        // Each wait is limited to ten seconds, and false means the condition never held.
        return gui_.PumpUntil(done, std::chrono::seconds(10));
    }

    ks::test::XvfbDisplay display_{800, 600};
    ks::test::WxGuiSession gui_{display_};
    ProbeFrame* frame_{nullptr};
};

TEST_F(DisplayGui, ClickTypeAndScreenshot)
{
    // Passing this pump to the display's calls keeps the GUI handling events while they wait on
    // outside tools.
    const ks::test::Pump pump = [this] { Pump(); };
    const std::string window = display_.FindWindow("^Harness Probe$", std::chrono::seconds(30), pump);

    // (60,40) lies inside the button's area.
    display_.Click(window, 60, 40, pump);
    ASSERT_TRUE(PumpUntil([this] { return frame_->clicks_ == 1; })) << "the click did not reach the button";
    EXPECT_EQ(frame_->button_->GetLabel(), "Pressed");

    // y=117 lies within the field's range of 100 to 134.
    display_.Click(window, 60, 117, pump);  // focus the field
    display_.Type("typed here", pump);
    EXPECT_TRUE(PumpUntil([this] { return frame_->field_->GetValue() == "typed here"; }))
        << "field holds \"" << frame_->field_->GetValue() << "\"";
    // BackSpace removes the last character, so "typed here" becomes "typed her".
    display_.Key("BackSpace", pump);
    EXPECT_TRUE(PumpUntil([this] { return frame_->field_->GetValue() == "typed her"; }));

    const std::string shot = display_.Screenshot(window, "probe-window", pump);
    // The window shot must match the frame's 320x200 size, and the root shot must match the
    // 800x600 screen.
    EXPECT_EQ(ks::test::PngSize(shot), std::make_pair(320, 200));
    const std::string screen = display_.Screenshot("root", "screen", pump);
    EXPECT_EQ(ks::test::PngSize(screen), std::make_pair(800, 600));
}

TEST(XvfbDisplay, DisplaysOfParallelTestsAreSeparate)
{
    // Two displays in one process must get different names. Each screenshot has its own screen's
    // size, and looking for a missing window throws PeerError after 100 ms.
    ks::test::XvfbDisplay first(640, 480), second(320, 240);
    first.Start();
    second.Start();
    EXPECT_NE(first.Name(), second.Name());
    EXPECT_EQ(ks::test::PngSize(second.Screenshot("root", "screen")), std::make_pair(320, 240));
    EXPECT_THROW(first.FindWindow("no such window", std::chrono::milliseconds(100)), ks::test::PeerError);
}

}  // namespace
