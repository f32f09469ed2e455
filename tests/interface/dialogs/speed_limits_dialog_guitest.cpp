// The speed-limits dialog on a real display: what it shows for the stored
// limits, the box switching the fields, OK storing the limits (and keeping
// them off when both are 0), the refusals of malformed limits in the order
// download then upload, Cancel storing nothing, and the status bar's
// speed-limit indicator opening it.

#include "interface/dialogs/speed_limits_dialog.h"

#include "engine/option_index.h"
#include "interface/app/options.h"
#include "interface/app/theme_provider.h"
#include "interface/frame/indicator.h"
#include "interface/frame/status_bar.h"

#include "dialog_driver.h"
#include "message_box_recorder.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/artprov.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

namespace {

using ks::test::AskGui;
using ks::test::GuiSession;
using ks::test::OnGuiThread;
using ks::test::TopModalDialog;
using ks::test::WhileShown;

// The pattern Display().FindWindow is given to find the dialog's window on the display, both for
// RunDialog and for the dialogs that the status bar opens.
const char kTitle[] = "^Speed limits$";

// Every test runs on one GUI session and reads and writes the limits through COptions. The fixture
// creates COptions before each test and destroys it after the test.
class SpeedLimitsGui : public ::testing::Test
{
protected:
    // The session is fetched before the dialog's XRC is loaded into it. The options are created
    // last, so every test starts by writing the limits it needs.
    void SetUp() override
    {
        GuiSession::Get();
        GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/speedlimits.xrc");
        COptions::Create(CLocalPath());
    }
    void TearDown() override { COptions::Destroy(); }

    ks::test::XvfbDisplay& Display() { return GuiSession::Get().Display(); }

    // Writes the three options that StoredLimits reads back, in the order enable, download,
    // upload.
    static void SetLimits(int enable, int download, int upload)
    {
        COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_ENABLE, enable);
        COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_INBOUND, download);
        COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_OUTBOUND, upload);
    }
    // Joins enable, download and upload with single spaces. For example, after SetLimits(1, 20,
    // 30) it reads "1 20 30", and the tests compare against strings of that shape.
    static std::string StoredLimits()
    {
        COptions* options = COptions::Get();
        return std::to_string(options->GetIntOption(OPTION_SPEEDLIMIT_ENABLE)) + " " +
               std::to_string(options->GetIntOption(OPTION_SPEEDLIMIT_INBOUND)) + " " +
               std::to_string(options->GetIntOption(OPTION_SPEEDLIMIT_OUTBOUND));
    }

    // What the open dialog shows: box, fields' enabled state and texts, units
    // (GUI thread).
    static std::string Shown()
    {
        // With no modal dialog it returns a text that no expected string matches, so a WaitUntil
        // condition built on Shown just keeps polling instead of dereferencing null.
        wxDialog* dialog = TopModalDialog();
        if (!dialog) {
            return "<no dialog>";
        }
        auto* box = XRCCTRL(*dialog, "ID_ENABLE_SPEEDLIMITS", wxCheckBox);
        auto* download = XRCCTRL(*dialog, "ID_DOWNLOADLIMIT", wxTextCtrl);
        auto* upload = XRCCTRL(*dialog, "ID_UPLOADLIMIT", wxTextCtrl);
        const auto onOff = [](bool on) { return on ? std::string("on") : std::string("off"); };
        // For example, a ticked box with both fields enabled, holding 100 and 0 under the KiB
        // unit, gives "on on/on [100] [0] (in KiB/s) (in KiB/s)".
        return onOff(box->GetValue()) + " " + onOff(download->IsEnabled()) + "/" + onOff(upload->IsEnabled()) + " [" +
               download->GetValue().utf8_string() + "] [" + upload->GetValue().utf8_string() + "] " +
               XRCCTRL(*dialog, "ID_DOWNLOADLIMIT_UNIT", wxStaticText)->GetLabel().utf8_string() + " " +
               XRCCTRL(*dialog, "ID_UPLOADLIMIT_UNIT", wxStaticText)->GetLabel().utf8_string();
    }

    // Asks the GUI thread the condition again and again, with no pause between asks, until it
    // holds or 20 seconds pass. On timeout it returns false, which callers check with EXPECT or
    // ASSERT and report with Shown.
    static bool WaitUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!AskGui<bool>(condition)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
        }
        return true;
    }

    // Clicks the middle of a control of the open dialog (user thread).
    void ClickOn(const std::string& window, const char* name)
    {
        // The geometry is read on the GUI thread, then turned into a point in the dialog's client
        // coordinates that Display().Click is given with the window. The x offset is half the
        // width but at most 8 pixels: a 200 pixel wide check box is clicked 8 pixels in, near its
        // box, and a 10 pixel wide control is clicked 5 pixels in.
        const wxPoint at = AskGui<wxPoint>([name] {
            wxDialog* dialog = TopModalDialog();
            // Only "wxID_OK" is mapped to the stock id here; every other name, "wxID_CANCEL"
            // included, goes through XRCID.
            wxWindow* control = dialog->FindWindow(name == std::string("wxID_OK") ? wxID_OK : XRCID(name));
            const wxRect rect = control->GetScreenRect();
            return dialog->ScreenToClient(rect.GetPosition()) + wxPoint(std::min(rect.width / 2, 8), rect.height / 2);
        });
        Display().Click(window, at.x, at.y);
    }

    // Replaces a field's text by typing it (user thread).
    void TypeInto(const char* field, const std::string& text)
    {
        // Focusing the field and selecting all of its text makes the typed keys replace what the
        // field held instead of adding to it.
        OnGuiThread([field] {
            auto* ctrl = XRCCTRL(*TopModalDialog(), field, wxTextCtrl);
            ctrl->SetFocus();
            ctrl->SelectAll();
        });
        // The keys go through the display to whichever window has the focus, so typing waits until
        // the focus has actually reached the field.
        WaitUntil([field] { return wxWindow::FindFocus() == TopModalDialog()->FindWindow(XRCID(field)); });
        Display().Type(text);
    }

    // Runs the dialog; `user` acts on it from its own thread.
    std::string RunDialog(const std::function<void(const std::string& window)>& user)
    {
        // The dialog is built and run modally on the GUI thread while `user` drives it, and the
        // dialog is destroyed when Run returns. WhileShown returns a failure text, and every test
        // expects it to be empty.
        return WhileShown(
            [] {
                CSpeedLimitsDialog dialog;
                dialog.Run(nullptr);
            },
            [&] { user(Display().FindWindow(kTitle)); });
    }
};

// Each case opens the dialog on stored limits, reads what it shows, and closes it with Cancel.
TEST_F(SpeedLimitsGui, OpensWithTheStoredLimits)
{
    const struct
    {
        int enable;
        int download;
        int upload;
        int sizeFormat;
        const char* shown;
        const char* shot;
    } cases[] = {
        {1, 100, 0, 0, "on on/on [100] [0] (in KiB/s) (in KiB/s)", "speedlimits-enabled"},
        // Enabled without a limit limits nothing: the box starts clear.
        {1, 0, 0, 0, "off off/off [0] [0] (in KiB/s) (in KiB/s)", ""},
        {0, 2048, 512, 0, "off off/off [2048] [512] (in KiB/s) (in KiB/s)", "speedlimits-disabled"},
        // The short binary size format names the unit "KB".
        {1, 0, 64, 2, "on on/on [0] [64] (in KB/s) (in KB/s)", ""},
    };
    for (const auto& c : cases) {
        // Names the case in any failure, since the loop has no other trace of which row failed.
        SCOPED_TRACE(c.shown);
        SetLimits(c.enable, c.download, c.upload);
        COptions::Get()->SetIntOption(OPTION_SIZE_FORMAT, c.sizeFormat);
        std::string shown;
        const std::string failure = RunDialog([&](const std::string& window) {
            shown = AskGui<std::string>(Shown);
            // An empty shot name means the case takes no screenshot.
            if (*c.shot) {
                Display().Screenshot(window, c.shot);
            }
            ClickOn(window, "wxID_CANCEL");
        });
        EXPECT_EQ(failure, "");
        EXPECT_EQ(shown, c.shown);
        // Cancel must leave the options exactly as SetLimits wrote them, whatever the dialog
        // showed.
        EXPECT_EQ(StoredLimits(), std::to_string(c.enable) + " " + std::to_string(c.download) + " " +
                                      std::to_string(c.upload))
            << "Cancel stores nothing";
    }
}

// Starts from limits off and zero, so the fields begin disabled.
TEST_F(SpeedLimitsGui, BoxSwitchesTheFieldsAndOkStoresTheLimits)
{
    SetLimits(0, 0, 0);
    const std::string failure = RunDialog([&](const std::string& window) {
        ClickOn(window, "ID_ENABLE_SPEEDLIMITS");
        // Waits for the tick to enable both fields; the prefix "on on/on" covers the box and both
        // fields.
        EXPECT_TRUE(WaitUntil([] { return Shown().rfind("on on/on", 0) == 0; })) << AskGui<std::string>(Shown);
        // A field takes at most 9 characters.
        TypeInto("ID_DOWNLOADLIMIT", "123456789012");
        TypeInto("ID_UPLOADLIMIT", "75");
        EXPECT_TRUE(WaitUntil([] { return Shown() == "on on/on [123456789] [75] (in KiB/s) (in KiB/s)"; }))
            << AskGui<std::string>(Shown);
        Display().Screenshot(window, "speedlimits-typed");
        ClickOn(window, "wxID_OK");
    });
    EXPECT_EQ(failure, "");
    // OK stores the ticked box as 1 along with both typed limits.
    EXPECT_EQ(StoredLimits(), "1 123456789 75");

    // Unticking switches the limits off and keeps them.
    const std::string failure2 = RunDialog([&](const std::string& window) {
        ClickOn(window, "ID_ENABLE_SPEEDLIMITS");
        EXPECT_TRUE(WaitUntil([] { return Shown().rfind("off off/off", 0) == 0; })) << AskGui<std::string>(Shown);
        ClickOn(window, "wxID_OK");
    });
    EXPECT_EQ(failure2, "");
    // The box is stored as 0 while the limits typed before remain stored.
    EXPECT_EQ(StoredLimits(), "0 123456789 75");
}

// The stored limits are nonzero but switched off, so the box starts clear and is ticked here.
TEST_F(SpeedLimitsGui, TickedWithBothLimitsZeroStoresLimitsOff)
{
    SetLimits(0, 30, 40);
    const std::string failure = RunDialog([&](const std::string& window) {
        ClickOn(window, "ID_ENABLE_SPEEDLIMITS");
        TypeInto("ID_DOWNLOADLIMIT", "0");
        TypeInto("ID_UPLOADLIMIT", "0");
        EXPECT_TRUE(WaitUntil([] { return Shown().rfind("on on/on [0] [0]", 0) == 0; }))
            << AskGui<std::string>(Shown);
        ClickOn(window, "wxID_OK");
    });
    EXPECT_EQ(failure, "");
    // Although the box was ticked, zero for both limits stores the enable option as 0.
    EXPECT_EQ(StoredLimits(), "0 0 0");
}

// Each case sets both fields, presses OK, and expects one message box naming the first bad field.
TEST_F(SpeedLimitsGui, MalformedLimitsAreRefusedDownloadFirst)
{
    // Both messages must match the dialog's text word for word.
    const char* const download = "Please enter a download speed limit greater or equal to 0 KiB/s.";
    const char* const upload = "Please enter an upload speed limit greater or equal to 0 KiB/s.";
    const struct
    {
        const char* downloadText;
        const char* uploadText;
        const char* message;
    } cases[] = {
        {"-5", "10", download}, {"abc", "10", download}, {"", "10", download}, {"1.5", "x", download},
        {"10", "", upload},     {"10", "-1", upload},    {"10", "7k", upload},
    };
    // Nonzero limits, switched on, which no refused OK may change.
    SetLimits(1, 20, 30);
    ks::test::MessageBoxRecorder recorder;
    const std::string failure = RunDialog([&](const std::string& window) {
        size_t boxes = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.downloadText) + " / " + c.uploadText);
            OnGuiThread([&c] {
                // The texts are set directly rather than typed, which also makes an empty field
                // possible.
                XRCCTRL(*TopModalDialog(), "ID_DOWNLOADLIMIT", wxTextCtrl)->SetValue(wxString::FromUTF8(c.downloadText));
                XRCCTRL(*TopModalDialog(), "ID_UPLOADLIMIT", wxTextCtrl)->SetValue(wxString::FromUTF8(c.uploadText));
            });
            ClickOn(window, "wxID_OK");
            // The number of boxes expected so far. Each OK adds exactly one, so the wait below
            // looks for the newest box.
            ++boxes;
            ASSERT_TRUE(WaitUntil([&] { return recorder.boxes.size() >= boxes; }));
            // The box is copied on the GUI thread, where the recorder collects boxes.
            const ks::test::RecordedBox box = AskGui<ks::test::RecordedBox>([&] { return recorder.boxes.back(); });
            EXPECT_EQ(box.caption, "Speed Limits");
            EXPECT_EQ(box.text, c.message);
            EXPECT_TRUE(AskGui<bool>([] { return TopModalDialog() != nullptr; })) << "the dialog stays open";
            EXPECT_EQ(AskGui<std::string>([] {
                          return XRCCTRL(*TopModalDialog(), "ID_DOWNLOADLIMIT", wxTextCtrl)->GetValue().utf8_string();
                      }),
                      c.downloadText)
                << "the field keeps what was typed";
        }
        // Cancel closes the dialog that every refusal left open.
        ClickOn(window, "wxID_CANCEL");
    });
    EXPECT_EQ(failure, "");
    // One box per case and no more.
    EXPECT_EQ(recorder.boxes.size(), std::size(cases));
    // No refused OK, and not the final Cancel either, stored anything.
    EXPECT_EQ(StoredLimits(), "1 20 30");
}

// The status bar's speed-limit indicator opens the dialog: a left click,
// its menu's "configure", and its "enable" while no limit is set.
TEST_F(SpeedLimitsGui, StatusBarIndicatorOpensTheDialog)
{
    // The status bar's panes and their images come from panes.xrc and the theme resources, which
    // SetUp does not load.
    wxInitAllImageHandlers();
    wxXmlResource::Get()->Load(wxString::FromUTF8(ks::test::SourceDir() + "/resources/xrc/panes.xrc"));
    CThemeProvider::SetResourceDirSource(
        [] { return CLocalPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/")); });
    // The provider is removed with wxArtProvider::Delete at the end of the test.
    auto* provider = new CThemeProvider;
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("Main"), wxDefaultPosition, wxSize(600, 300));
    auto* bar = new CStatusBar(frame);
    frame->SetStatusBar(bar);
    frame->Show();
    // The indicator must exist; the first way of opening the dialog clicks it.
    CIndicator* indicator = bar->GetSpeedLimitIndicator();
    ASSERT_NE(indicator, nullptr);

    // Three ways of opening the dialog, each run on the GUI thread as WhileShown's first action.
    const std::function<void()> opens[] = {
        [indicator] {
            wxMouseEvent click(wxEVT_LEFT_UP);
            indicator->ProcessWindowEvent(click);
        },
        [bar] {
            wxCommandEvent configure(wxEVT_MENU, XRCID("ID_SPEEDLIMITCONTEXT_CONFIGURE"));
            bar->ProcessWindowEvent(configure);
        },
        [bar] {
            wxCommandEvent enable(wxEVT_MENU, XRCID("ID_SPEEDLIMITCONTEXT_ENABLE"));
            bar->ProcessWindowEvent(enable);
        },
    };
    // The limit grows by one before each way, so the three ways store 11, 12 and 13, and each
    // store is told apart from the one before.
    int limit = 10;
    for (const auto& open : opens) {
        // Limits off and zero before each way, so that "enable" finds no limit set and opens the
        // dialog instead of switching.
        SetLimits(0, 0, 0);
        ++limit;
        const std::string failure = WhileShown(open, [&](){
            const std::string window = Display().FindWindow(kTitle);
            ClickOn(window, "ID_ENABLE_SPEEDLIMITS");
            TypeInto("ID_UPLOADLIMIT", std::to_string(limit));
            ClickOn(window, "wxID_OK");
        });
        EXPECT_EQ(failure, "");
        // For example, the first way stores "1 0 11".
        EXPECT_EQ(StoredLimits(), "1 0 " + std::to_string(limit));
    }
    // With a limit set, "enable" only switches the limits.
    wxCommandEvent enable(wxEVT_MENU, XRCID("ID_SPEEDLIMITCONTEXT_ENABLE"));
    // The limit left from the last way is 13 and the limits are on, so "enable" turns them off
    // without opening a dialog, giving "0 0 13".
    bar->ProcessWindowEvent(enable);
    EXPECT_EQ(StoredLimits(), "0 0 " + std::to_string(limit));

    // wxWidgets deletes a destroyed top-level window later, during idle processing. PumpOnce lets
    // that happen before the art provider and the resource source are removed.
    frame->Destroy();
    ks::test::PumpOnce();
    wxArtProvider::Delete(provider);
    // Clears the resource source so later tests do not call into this test's lambda.
    CThemeProvider::SetResourceDirSource({});
}

}  // namespace
