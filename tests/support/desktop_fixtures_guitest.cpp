// The desktop fixtures against a real wxWidgets GUI in this process: the
// tray host makes tray icons available (and its end takes them away), and
// with the window manager a window maximises.

#include "support/tray_host.h"
#include "support/window_manager.h"
#include "support/wx_gui_session.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/taskbar.h>

#include <chrono>

namespace {

class DesktopFixtures : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(gui_.Start()) << "GTK did not start on " << display_.Name(); }
    void TearDown() override
    {
        if (frame_) {
            frame_->Destroy();
            gui_.Pump();
        }
        gui_.Stop();
    }

    ks::test::Pump Pump() { return gui_.AsPump(); }

    ks::test::XvfbDisplay display_{1024, 768};
    ks::test::WxGuiSession gui_{display_};
    wxFrame* frame_{nullptr};
};

TEST_F(DesktopFixtures, TrayIconsAreAvailableWhileTheTrayHostRuns)
{
    EXPECT_FALSE(wxTaskBarIcon::IsAvailable()) << "a bare display has no tray";
    {
        ks::test::TrayHost tray(display_);
        tray.Start(Pump());
        EXPECT_FALSE(tray.Window().empty());
        // The tray's window can show before the selection is taken.
        EXPECT_TRUE(ks::test::PollUntil([] { return wxTaskBarIcon::IsAvailable(); }, std::chrono::seconds(10), Pump()));
    }
    // The tray's selection goes with its process.
    EXPECT_TRUE(ks::test::PollUntil([] { return !wxTaskBarIcon::IsAvailable(); }, std::chrono::seconds(10), Pump()));
}

TEST_F(DesktopFixtures, WindowsMaximiseUnderTheWindowManager)
{
    ks::test::WindowManager wm(display_);
    wm.Start(Pump());
    ks::test::TrayHost tray(display_);
    tray.Start(Pump());  // docks beside the window manager

    frame_ = new wxFrame(nullptr, wxID_ANY, "Fixture Probe", wxDefaultPosition, wxSize(300, 200));
    frame_->Show();
    const std::string window = display_.FindWindow("^Fixture Probe$", std::chrono::seconds(30), Pump());
    frame_->Maximize();
    EXPECT_TRUE(gui_.PumpUntil([this] { return frame_->IsMaximized(); })) << "the window manager maximises";
    const ks::test::ProgramResult state = ks::test::RunProgram({"xprop", "-id", window, "_NET_WM_STATE"},
                                                               display_.Env(), {}, std::chrono::seconds(10), Pump());
    EXPECT_NE(state.out.find("_NET_WM_STATE_MAXIMIZED_HORZ"), std::string::npos) << state.out;
    EXPECT_NE(state.out.find("_NET_WM_STATE_MAXIMIZED_VERT"), std::string::npos) << state.out;
    // Maximised: wider than asked for, up to the screen. (On the way the
    // frame's size may count the decorations' borders beside a client
    // already as wide as the screen.)
    EXPECT_TRUE(gui_.PumpUntil([this] { return frame_->GetSize().x > 900 && frame_->GetSize().x <= 1024; }))
        << frame_->GetSize().x << "x" << frame_->GetSize().y;
    display_.Screenshot("root", "maximised", Pump());
}

}  // namespace
