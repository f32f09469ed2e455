// Remembered window geometry under a real window manager: a window stored
// maximised opens maximised, and minimising a window leaves what is
// remembered of it unchanged.

#include "interface/app/options.h"
#include "interface/app/window_state_manager.h"

#include "support/window_manager.h"
#include "support/wx_gui_session.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <chrono>
#include <memory>

namespace {

// Runs GTK on a virtual 1024x768 display with a window manager, so maximising and minimising are
// carried out by that window manager.
class WindowStateGui : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gui_.Start()) << "GTK did not start on " << display_.Name();
        // The window manager needs the GUI running, because it is driven through the session's
        // event pump.
        wm_.Start(gui_.AsPump());
        COptions::Create(CLocalPath());
    }
    void TearDown() override
    {
        // Destroys the window while GTK still runs, before gui_.Stop.
        Close();
        COptions::Destroy();
        gui_.Stop();
    }

    // Opens a window placed by what option 76 holds.
    void Open()
    {
        frame_ = new wxFrame(nullptr, wxID_ANY, "Remembered", wxDefaultPosition, wxSize(200, 150));
        manager_ = std::make_unique<CWindowStateManager>(frame_);
        manager_->Restore(OPTION_MAINWINDOW_POSITION, wxSize(400, 300));
        frame_->Show();
        // Returns only once the window manager has mapped the titled window.
        display_.FindWindow("^Remembered$", std::chrono::seconds(30), gui_.AsPump());
    }
    void Close()
    {
        // The manager goes before the frame it refers to.
        manager_.reset();
        if (frame_) {
            frame_->Destroy();
            frame_ = nullptr;
            // Processes the pending destruction so the next Open starts without the old frame.
            gui_.Pump();
        }
    }
    wxString Stored() { return COptions::Get()->GetStringOption(OPTION_MAINWINDOW_POSITION); }
    wxString Remembered()
    {
        // Writes the window's current state into the option, then reads it back.
        manager_->Remember(OPTION_MAINWINDOW_POSITION);
        return Stored();
    }
    template <typename Predicate>
    bool Until(Predicate done)
    {
        // Window manager changes arrive asynchronously, so events are pumped until the condition
        // holds or 20 seconds pass.
        return gui_.PumpUntil(done, std::chrono::seconds(20));
    }

    // display_ is declared before gui_ and wm_, which take it in their initialisers; members are
    // built in declaration order.
    ks::test::XvfbDisplay display_{1024, 768};
    ks::test::WxGuiSession gui_{display_};
    ks::test::WindowManager wm_{display_};
    wxFrame* frame_{nullptr};
    std::unique_ptr<CWindowStateManager> manager_;
};

TEST_F(WindowStateGui, AMaximisedWindowOpensMaximisedAgain)
{
    // The fields are the maximised flag, x, y, width and height, so this is a normal 500x320
    // window at (120, 90).
    COptions::Get()->SetStringOption(OPTION_MAINWINDOW_POSITION, wxS("0 120 90 500 320 "));
    Open();
    ASSERT_TRUE(Until([this] { return frame_->GetClientSize() == wxSize(500, 320); }))
        << frame_->GetClientSize().x << "x" << frame_->GetClientSize().y;
    EXPECT_FALSE(frame_->IsMaximized());

    frame_->Maximize();
    // A width over 900 on the 1024-pixel display shows that the window manager has really
    // maximised it.
    ASSERT_TRUE(Until([this] { return frame_->IsMaximized() && frame_->GetClientSize().x > 900; }));
    const wxString stored = Remembered();
    EXPECT_TRUE(stored.StartsWith(wxS("1 "))) << stored;
    EXPECT_TRUE(stored.EndsWith(wxS(" 500 320 "))) << stored << ": the normal size stays remembered";
    Close();

    Open();
    EXPECT_TRUE(Until([this] { return frame_->IsMaximized() && frame_->GetClientSize().x > 900; }))
        << "opened " << frame_->GetClientSize().x << "x" << frame_->GetClientSize().y;
    display_.Screenshot("root", "restored-maximised", gui_.AsPump());

    // Underneath lies the remembered normal size.
    frame_->Maximize(false);
    EXPECT_TRUE(Until([this] { return !frame_->IsMaximized() && frame_->GetClientSize() == wxSize(500, 320); }))
        << frame_->GetClientSize().x << "x" << frame_->GetClientSize().y;
    const wxString normal = Remembered();
    EXPECT_TRUE(normal.StartsWith(wxS("0 ")) && normal.EndsWith(wxS(" 500 320 "))) << normal;
}

TEST_F(WindowStateGui, MinimisingLeavesTheMemoryUnchanged)
{
    COptions::Get()->SetStringOption(OPTION_MAINWINDOW_POSITION, wxS("0 150 100 420 260 "));
    Open();
    ASSERT_TRUE(Until([this] { return frame_->GetClientSize() == wxSize(420, 260); }));
    const wxString before = Remembered();
    EXPECT_TRUE(before.EndsWith(wxS(" 420 260 "))) << before;

    frame_->Iconize();
    ASSERT_TRUE(Until([this] { return frame_->IsIconized(); })) << "the window manager minimises";
    // The stored text must be the same while the window is minimised.
    EXPECT_EQ(Remembered(), before);

    frame_->Iconize(false);
    ASSERT_TRUE(Until([this] { return !frame_->IsIconized() && frame_->IsShown(); }));
    display_.FindWindow("^Remembered$", std::chrono::seconds(30), gui_.AsPump());
    EXPECT_EQ(Remembered(), before);
}

}  // namespace
