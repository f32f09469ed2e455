// The about and welcome dialogs on a real display: rows hidden for facts
// that are missing, the report copied to the clipboard and read back by
// another program, the addresses of the welcome links and the news row.

#include "interface/app/options.h"
#include "interface/app/xrc_helper.h"
#include "interface/dialogs/about_dialog.h"
#include "interface/dialogs/web_addresses.h"
#include "interface/dialogs/welcome_dialog.h"

#include "gui_session.h"
#include "message_box_recorder.h"
#include "renamed_xrc.h"
#include "support/peer_process.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <string>

namespace {

using ks::test::AskGui;
using ks::test::GuiSession;
using ks::test::OnGuiThread;
using ks::test::TopModalDialog;
using ks::test::WhileShown;

// Fixture for the about and welcome tests: SetUp brings up the shared GUI session, loads the
// dialogs' resource file and creates a fresh options object, and TearDown destroys that object
// again, so each test starts from its own options.
class HelpDialogsGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Called only for its side effect: it starts the shared session, whose display every test
        // draws on, before any resource is loaded.
        GuiSession::Get();
        // Both dialogs look up their layouts by name in this resource file when Create runs, so it
        // has to be loaded before any dialog is built.
        GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/help_and_permissions.xrc");
        // The welcome test writes the greeting version through COptions::Get(), which needs this
        // object to exist.
        COptions::Create(CLocalPath());
    }
    void TearDown() override { COptions::Destroy(); }

    // All of the tests' finding of windows, screenshots, clicks, typing and xdotool calls go
    // through this virtual X display.
    ks::test::XvfbDisplay& Display() { return GuiSession::Get().Display(); }
};

// Default facts: every required field plus host, system name and system version are filled, while
// build system, compiler flags and build type are left empty. Each case in AboutHidesMissingFacts
// starts from this set and changes only a few fields.
t_buildFacts Facts()
{
    t_buildFacts facts;
    facts.version = "3.0.1";
    facts.host = "x86_64-linux-gnu";
    facts.buildDate = "2026-12-14";
    facts.compiler = "GCC 12.2.0";
    // The two arrays pair up by index, so dependency i gets names[i] and versions[i]. Index 1 is
    // the value the about dialog shows as ID_VER_GNUTLS.
    const char* const names[3] = {"wxWidgets", "GnuTLS", "SQLite"};
    const char* const versions[3] = {"3.2.2", "3.7.9", "3.40.1"};
    for (int i = 0; i < 3; ++i) {
        facts.dependencyNames[i] = names[i];
        facts.dependencyVersions[i] = versions[i];
    }
    facts.systemName = "Debian GNU/Linux 12 (bookworm)";
    // hasSystemVersion decides whether the system version row is shown. With major 6 and minor 1
    // the row reads "6.1".
    facts.hasSystemVersion = true;
    facts.systemMajor = 6;
    facts.systemMinor = 1;
    // The reported version equals the real one, so the version text has no app-compat note. In the
    // "every fact known" case, a reported minor of 0 gives "6.1 (app-compat is set to 6.0)".
    facts.reportedMajor = 6;
    facts.reportedMinor = 1;
    facts.is64Bit = true;
    return facts;
}

// Dereferences the control without checking it, so it must only be asked for a static text that
// the loaded resource holds.
std::string Label(const wxWindow& dialog, const char* name)
{
    return XRCCTRL(dialog, name, wxStaticText)->GetLabelText().utf8_string();
}

// Like Label, it dereferences the looked-up window directly, so the id has to exist in the dialog.
bool Shown(const wxWindow& dialog, const char* name)
{
    return dialog.FindWindow(XRCID(name))->IsShown();
}

// Each fact row is a value control plus a _DESC caption, and both have to be shown or hidden
// together. Each case changes the default facts, then checks every pair's visibility and the texts
// of the rows that are always present.
TEST_F(HelpDialogsGui, AboutHidesMissingFacts)
{
    // The bools give the expected visibility of each row pair. systemVersionText is null when that
    // row is hidden, and then it is not read.
    const struct
    {
        const char* name;
        void (*change)(t_buildFacts&);
        bool host, build, flags, systemName, systemVersion;
        const char* version;
        const char* systemVersionText;
        const char* platform;
    } cases[] = {
        {"as this system builds", [](t_buildFacts&) {}, true, false, false, true, true, "3.0.1", "6.1",
         "64-bit system"},
        {"every fact known",
         [](t_buildFacts& f) {
             // Build system, compiler flags and build type switch on the build and flags rows. The
             // build type is appended to the version with a hyphen: "3.0.1" becomes
             // "3.0.1-nightly".
             f.buildSystem = "x86_64-pc-linux-gnu";
             f.compilerFlags = "-O2 -g";
             f.buildType = "nightly";
             // A reported minor of 0 against the real 6.1 produces the app-compat suffix, and
             // is64Bit false changes the platform text to "32-bit system".
             f.reportedMinor = 0;
             f.is64Bit = false;
         },
         true, true, true, true, true, "3.0.1-nightly", "6.1 (app-compat is set to 6.0)", "32-bit system"},
        {"nothing optional known",
         [](t_buildFacts& f) {
             // Clearing host and system name and dropping the system version hides those rows. The
             // defaults already lack build system and flags, so in this case every optional row is
             // hidden.
             f.host.clear();
             f.systemName.clear();
             f.hasSystemVersion = false;
         },
         false, false, false, false, false, "3.0.1", nullptr, "64-bit system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t_buildFacts facts = Facts();
        c.change(facts);
        // The dialog shows the facts given to it, not this build's facts, which keeps the expected
        // texts fixed.
        CAboutDialog dialog(facts);
        ASSERT_TRUE(dialog.Create(nullptr));
        EXPECT_EQ(Shown(dialog, "ID_HOST"), c.host);
        EXPECT_EQ(Shown(dialog, "ID_HOST_DESC"), c.host);
        EXPECT_EQ(Shown(dialog, "ID_BUILD"), c.build);
        EXPECT_EQ(Shown(dialog, "ID_BUILD_DESC"), c.build);
        EXPECT_EQ(Shown(dialog, "ID_CFLAGS"), c.flags);
        EXPECT_EQ(Shown(dialog, "ID_CFLAGS_DESC"), c.flags);
        EXPECT_EQ(Shown(dialog, "ID_SYSTEM_NAME"), c.systemName);
        EXPECT_EQ(Shown(dialog, "ID_SYSTEM_NAME_DESC"), c.systemName);
        EXPECT_EQ(Shown(dialog, "ID_SYSTEM_VER"), c.systemVersion);
        EXPECT_EQ(Shown(dialog, "ID_SYSTEM_VER_DESC"), c.systemVersion);
        EXPECT_EQ(Label(dialog, "ID_VERSION"), c.version);
        // The system version label is read only in cases where that row is shown.
        if (c.systemVersionText) {
            EXPECT_EQ(Label(dialog, "ID_SYSTEM_VER"), c.systemVersionText);
        }
        EXPECT_EQ(Label(dialog, "ID_SYSTEM_PLATFORM"), c.platform);
        if (c.host) {
            EXPECT_EQ(Label(dialog, "ID_HOST"), "x86_64-linux-gnu");
        }
        if (c.flags) {
            EXPECT_EQ(Label(dialog, "ID_CFLAGS"), "-O2 -g");
        }
        // Build date, compiler and dependency rows are present in every case, so they are checked
        // on every pass.
        EXPECT_EQ(Label(dialog, "ID_BUILDDATE"), "2026-12-14");
        EXPECT_EQ(Label(dialog, "ID_COMPILEDWITH"), "GCC 12.2.0");
        EXPECT_EQ(Label(dialog, "ID_VER_GNUTLS"), "3.7.9");
        EXPECT_EQ(Label(dialog, "ID_COPYRIGHT"), GetCopyrightNotice().utf8_string());
        EXPECT_EQ(XRCCTRL(dialog, "ID_URL", wxHyperlinkCtrl)->GetURL(), GetWebsiteAddress());
    }
}

// Each case builds a copy of the resource in which c.control carries another id, then checks
// whether Create still succeeds. false marks a control the dialog requires, and true marks one it
// can do without.
TEST_F(HelpDialogsGui, AboutFailsOnlyWithoutItsRequiredTexts)
{
    const std::string xrc = ks::test::SourceDir() + "/resources/xrc/help_and_permissions.xrc";
    const std::string dir = ks::test::MakeTempDir("about-xrc");
    const struct
    {
        const char* control;
        bool created;
    } cases[] = {
        {"ID_ABOUT", false},        {"ID_VERSION", false},     {"ID_BUILDDATE", false},
        {"ID_COMPILEDWITH", false}, {"ID_URL", true},          {"ID_COPYRIGHT", true},
        {"ID_HOST", true},          {"ID_BUILD_DESC", true},   {"ID_VER_GNUTLS", true},
        {"ID_SYSTEM_VER", true},    {"ID_SYSTEM_PLATFORM", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        // `renamed` is destroyed at the end of each iteration, so each case sees only its own
        // renamed control.
        ks::test::RenamedXrc renamed(xrc, "ID_ABOUT", c.control, dir);
        CAboutDialog dialog(Facts());
        EXPECT_EQ(dialog.Create(nullptr), c.created);
    }
}

// Uses this build's real facts and shows the dialog modally. It clicks the copy button on the
// display, then reads the clipboard back with xclip, a separate process, so the report is proven
// to have left the process.
TEST_F(HelpDialogsGui, AboutCopiesTheReportToTheClipboard)
{
    const t_buildFacts facts = t_buildFacts::Current();
    CAboutDialog dialog(facts);
    ASSERT_TRUE(dialog.Create(nullptr));
    std::string copied;
    std::string shot;
    // The first lambda runs the modal loop and the second drives the display while the dialog is
    // up. The test expects an empty failure text back.
    const std::string failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^About Kestrelon$");
        shot = Display().Screenshot(window, "about");
        // The button's screen rectangle is turned into a point relative to the dialog, at its
        // centre, because Click takes window-relative coordinates. For example, a button at screen
        // (400,300) sized 80x30, in a dialog whose client origin is at (100,100), gives (300,200)
        // + (40,15) = (340,215).
        const wxPoint at = AskGui<wxPoint>([&] {
            const wxRect rect = dialog.FindWindow(XRCID("ID_COPY"))->GetScreenRect();
            return dialog.ScreenToClient(rect.GetPosition()) + wxPoint(rect.width / 2, rect.height / 2);
        });
        Display().Click(window, at.x, at.y);
        // Another program reads the clipboard while this one holds it.
        const std::string expected = facts.Report().utf8_string();
        // The click is handled asynchronously, so xclip is polled up to 100 times until its output
        // equals the report. `copied` keeps the last output for the check after the dialog has
        // closed.
        for (int attempt = 0; attempt < 100 && copied != expected; ++attempt) {
            const ks::test::ProgramResult r =
                ks::test::RunProgram({"/usr/bin/xclip", "-o", "-selection", "clipboard"}, Display().Env());
            copied = r.out;
        }
        // EndModal runs on the GUI thread and ends the ShowModal started in the first lambda, so
        // WhileShown can return.
        OnGuiThread([&] { dialog.EndModal(wxID_OK); });
    });
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(shot.empty());
    EXPECT_EQ(copied, facts.Report().utf8_string());
    // Report lines end in CRLF and their labels are indented by two spaces. This build has a host,
    // so "Compiled for:" is present, but no build system, so "Compiled on:" is absent (see
    // FactsOfThisBuild).
    EXPECT_NE(copied.find("\r\n  Compiled for:   "), std::string::npos);
    EXPECT_EQ(copied.find("Compiled on:"), std::string::npos);
}

// The test holds the clipboard open and then sends the copy button's event directly. The dialog
// must report the failed Open in exactly one message box with an exclamation icon, which the
// recorder captures.
TEST_F(HelpDialogsGui, AboutReportsAClipboardItCannotOpen)
{
    ks::test::MessageBoxRecorder recorder;
    CAboutDialog dialog(Facts());
    ASSERT_TRUE(dialog.Create(nullptr));
    ASSERT_TRUE(wxTheClipboard->Open());  // held open elsewhere
    // The framework asserts on a second Open; the client runs with its
    // assertions silenced.
    const wxAssertHandler_t previous = wxSetAssertHandler(nullptr);
    // ProcessEvent runs the dialog's button handler synchronously, so no display interaction or
    // waiting is needed.
    wxCommandEvent copy(wxEVT_BUTTON, XRCID("ID_COPY"));
    dialog.GetEventHandler()->ProcessEvent(copy);
    wxSetAssertHandler(previous);
    // The clipboard is closed once the handler has been restored, which leaves it free for later
    // tests.
    wxTheClipboard->Close();
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, "Could not copy data");
    EXPECT_EQ(recorder.boxes[0].text, "Could not open clipboard");
    EXPECT_TRUE(recorder.boxes[0].style & wxICON_EXCLAMATION);
}

// xrc_call must change only a control that is found under the name and has the given class. The
// test passes only if the call on the button and the call on the missing id both leave everything
// unchanged.
TEST_F(HelpDialogsGui, XrcCallSkipsMissingControlsAndOtherClasses)
{
    wxDialog dialog(nullptr, wxID_ANY, wxS("xrc_call"));
    // Both controls are children of the dialog and are destroyed with it.
    auto* text = new wxStaticText(&dialog, XRCID("ID_XRC_CALL_TEXT"), wxS("before"));
    auto* button = new wxButton(&dialog, XRCID("ID_XRC_CALL_BUTTON"), wxS("button"));
    xrc_call<wxStaticText>(dialog, "ID_XRC_CALL_TEXT", &wxStaticText::SetLabel, wxS("after"));
    xrc_call<wxStaticText>(dialog, "ID_XRC_CALL_BUTTON", &wxStaticText::SetLabel, wxS("not a text"));
    xrc_call<wxStaticText>(dialog, "ID_XRC_CALL_MISSING", &wxStaticText::SetLabel, wxS("nobody"));
    EXPECT_EQ(text->GetLabel(), wxS("after"));
    EXPECT_EQ(button->GetLabel(), wxS("button"));
}

TEST_F(HelpDialogsGui, WelcomeLinksAndNews)
{
    // The common prefix of every expected link address; each link adds its category and then
    // version parameters.
    const std::string host = "http://127.0.0.1/welcome?type=client&category=";
    // An empty greeted version means no news row and an empty oldversion parameter. The third case
    // shows that spaces, '&', '#' and '=' are percent-encoded in the addresses but kept as they
    // are in the labels: "3.1 beta&x" becomes "3.1%20beta%26x".
    const struct
    {
        const char* version;
        const char* greeted;  // option 63
        bool news;
        const char* newsLabel;
        const char* versionLabel;
        std::string newsAddress;
        std::string forumAddress;
    } cases[] = {
        {"3.0.1", "", false, nullptr, "Kestrelon 3.0.1", host + "news&version=3.0.1&oldversion=",
         host + "support_forum&version=3.0.1"},
        {"3.0.1", "2.9.0", true, "New features and improvements in 3.0.1", "Kestrelon 3.0.1",
         host + "news&version=3.0.1&oldversion=2.9.0", host + "support_forum&version=3.0.1"},
        {"3.1 beta&x", "3.0 #1&a=b", true, "New features and improvements in 3.1 beta&x", "Kestrelon 3.1 beta&x",
         host + "news&version=3.1%20beta%26x&oldversion=3.0%20%231%26a%3Db",
         host + "support_forum&version=3.1%20beta%26x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version + std::string(" / ") + c.greeted);
        // The greeted version is stored before the dialog is built, and it decides whether the
        // news row appears and what oldversion carries.
        COptions::Get()->SetStringOption(OPTION_GREETINGVERSION, wxString::FromUTF8(c.greeted));
        CWelcomeDialog dialog(wxString::FromUTF8(c.version));
        bool seen = false;
        std::string shot;
        // Off the links: a link under the pointer shows its address as a
        // tooltip over the dialog.
        Display().Xdotool({"mousemove", "0", "0"});
        // Run's return value is checked inside the modal lambda, because Run returns only after
        // EndModal on the GUI thread.
        const std::string failure = WhileShown([&] { EXPECT_TRUE(dialog.Run(nullptr, true, false)); }, [&] {
            const std::string window = Display().FindWindow("^Welcome to Kestrelon$");
            shot = Display().Screenshot(window, c.news ? "welcome-news" : "welcome");
            // All checks run on the GUI thread while the dialog is modal. The EndModal at the end
            // lets Run return.
            OnGuiThread([&] {
                // seen records that the topmost modal dialog is this welcome dialog and not some
                // other window.
                wxDialog* shown = TopModalDialog();
                seen = shown == &dialog;
                const auto url = [&](const char* name) {
                    return XRCCTRL(dialog, name, wxHyperlinkCtrl)->GetURL().utf8_string();
                };
                EXPECT_EQ(url("ID_LINK_NEWS"), c.newsAddress);
                EXPECT_EQ(url("ID_SUPPORT_FORUM"), c.forumAddress);
                // The documentation and support links carry the same version parameter as the
                // forum link. suffix is cut from the forum address, e.g.
                // "&version=3.1%20beta%26x".
                const std::string suffix = c.forumAddress.substr(c.forumAddress.find("&version="));
                EXPECT_EQ(url("ID_DOCUMENTATION_BASIC"), host + "documentation_basic" + suffix);
                EXPECT_EQ(url("ID_DOCUMENTATION_NETWORK"), host + "documentation_network" + suffix);
                EXPECT_EQ(url("ID_DOCUMENTATION_MORE"), host + "documentation_more" + suffix);
                EXPECT_EQ(url("ID_SUPPORT_MORE"), host + "support_more" + suffix);
                EXPECT_EQ(Label(dialog, "ID_KSVERSION"), c.versionLabel);
                EXPECT_EQ(Shown(dialog, "ID_HEADING_NEWS"), c.news);
                EXPECT_EQ(Shown(dialog, "ID_LINK_NEWS"), c.news);
                // newsLabel is null in the case where the news row is hidden, so the label is not
                // read there.
                if (c.newsLabel) {
                    EXPECT_EQ(XRCCTRL(dialog, "ID_LINK_NEWS", wxHyperlinkCtrl)->GetLabelText().utf8_string(),
                              c.newsLabel);
                }
                dialog.EndModal(wxID_OK);
            });
        });
        EXPECT_EQ(failure, "");
        // seen is set only inside the GUI lambda, so false also catches a dialog that never became
        // the top modal window.
        EXPECT_TRUE(seen);
        EXPECT_FALSE(shot.empty());
    }
}

}  // namespace
