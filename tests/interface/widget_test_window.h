#pragma once

// A test window for one of the main window's widgets: GTK on the test's own
// Xvfb display, a frame with a plain panel in which the test places and
// sizes the widget itself, and pumping until a condition holds.

#include "support/test_environment.h"
#include "support/wx_gui_session.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/xrc/xmlres.h>

#include <chrono>
#include <string>

namespace ks::test {

class WidgetTestWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gui_.Start()) << "GTK did not start on " << display_.Name();
        wxInitAllImageHandlers();
        frame_ = new wxFrame(nullptr, wxID_ANY, title_, wxDefaultPosition, wxSize(900, 600));
        panel_ = new wxPanel(frame_);
        frame_->Show();
        ASSERT_TRUE(Until([this] { return frame_->IsShownOnScreen(); }));
    }
    void TearDown() override
    {
        if (frame_) {
            frame_->Destroy();
            frame_ = nullptr;
            gui_.Pump();
        }
        gui_.Stop();
    }

    template <typename Predicate>
    bool Until(Predicate done)
    {
        return gui_.PumpUntil(done, std::chrono::seconds(20));
    }
    // Lets the windows draw, then photographs the frame.
    std::string Screenshot(const std::string& name)
    {
        gui_.Pump();
        const std::string window = display_.FindWindow("^" + title_ + "$", std::chrono::seconds(30), gui_.AsPump());
        return display_.Screenshot(window, name, gui_.AsPump());
    }
    static void LoadPanesXrc()
    {
        wxXmlResource::Get()->InitAllHandlers();
        ASSERT_TRUE(wxXmlResource::Get()->Load(wxString::FromUTF8(ks::test::SourceDir() + "/resources/xrc/panes.xrc")));
    }

    std::string title_{"Widget"};
    XvfbDisplay display_{1400, 900};
    WxGuiSession gui_{display_};
    wxFrame* frame_{};
    wxPanel* panel_{};
};

}  // namespace ks::test
