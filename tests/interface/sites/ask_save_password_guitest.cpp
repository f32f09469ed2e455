// The one-time question whether passwords may be remembered: when it is
// asked at all, OK only after a choice, and the options it leaves behind.

#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/sites/ask_save_password_dialog.h"
#include "interface/sites/site_manager.h"

#include "gui_session.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/radiobut.h>
#include <wx/xrc/xmlres.h>

#include <atomic>
#include <fstream>
#include <string>

namespace {

using ks::test::AskGui;
using ks::test::GuiSession;
using ks::test::OnGuiThread;
using ks::test::TopModalDialog;
using ks::test::WhileShown;

// Loads dialogs.xrc, creates the options store and points the settings locations at a fresh temp
// dir. As a result, the site files written by Sites are the ones HasSites and Run see.
class AskSavePasswordGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GuiSession::Get();
        GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/dialogs.xrc");
        COptions::Create(CLocalPath());
        dir_ = ks::test::MakeTempDir("settings") + "/";
        const wxString dir = wxString::FromUTF8(dir_);
        previous_ = SetSettingsLocations({[dir](const wxString& kind) { return dir + kind + wxS(".xml"); }, {}});
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: locations first, then the options.
        SetSettingsLocations(previous_);
        COptions::Destroy();
    }

    void Sites(const std::string& servers)
    {
        // Overwrites sitemanager.xml with the given fragment inside a Kestrelon3 root. The
        // temporary stream is flushed and closed at the end of the statement, before any check
        // reads it.
        std::ofstream(dir_ + "sitemanager.xml") << "<?xml version=\"1.0\"?>\n<Kestrelon3>" << servers
                                                << "</Kestrelon3>\n";
    }
    void Arm(int kiosk = 0)
    {
        // Arms the question; kiosk mode defaults to 0 unless a test passes another value.
        COptions::Get()->SetIntOption(OPTION_PROMPTPASSWORDSAVE, 1);
        COptions::Get()->SetIntOption(OPTION_DEFAULT_KIOSKMODE, kiosk);
    }
    int Prompt() { return COptions::Get()->GetIntOption(OPTION_PROMPTPASSWORDSAVE); }
    int Kiosk() { return COptions::Get()->GetIntOption(OPTION_DEFAULT_KIOSKMODE); }

    // Runs the question; `answer` acts as the user while it is shown.
    // Returns Run's result; `shown` tells whether a dialog came up.
    bool Ask(const std::function<void(const std::string& window)>& answer, bool& shown)
    {
        // The first lambda calls Run and flags done; the second plays the user on the display. Any
        // failure text from WhileShown fails the test.
        shown = false;
        bool result = false;
        // Atomic because the watcher reads it while Run's side sets it.
        std::atomic<bool> done{false};
        const std::string failure = WhileShown(
            [&] {
                result = CAskSavePasswordDialog::Run(nullptr);
                done = true;
            },
            [&] {
                // Either the dialog shows, or Run returns without one.
                try {
                    const std::string window = GuiSession::Get().Display().FindWindow(
                        "^Remember passwords\\?$", std::chrono::seconds(done ? 0 : 10));
                    shown = true;
                    answer(window);
                }
                catch (const std::exception&) {
                    if (!done) {
                        throw;
                    }
                }
            });
        EXPECT_EQ(failure, "");
        return result;
    }

    std::string dir_;
    SettingsLocations previous_;
};

TEST_F(AskSavePasswordGui, SiteFilesDecideWhetherThereAreSites)
{
    // HasSites follows the file: a missing file and an empty Servers mean no sites, and one Server
    // element means one.
    EXPECT_FALSE(CSiteManager::HasSites()) << "no file";
    Sites("<Servers/>");
    EXPECT_FALSE(CSiteManager::HasSites()) << "empty Servers";
    Sites("<Servers><Server><Host>ftp.example.org</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type>"
          "<Logontype>0</Logontype>Example</Server></Servers>");
    EXPECT_TRUE(CSiteManager::HasSites()) << "one site";
}

TEST_F(AskSavePasswordGui, NotAskedWhenKioskModeUnarmedOrSitesExist)
{
    struct Case
    {
        const char* what;
        int prompt;
        int kiosk;
        bool site;
    };
    // In each case Run must return true without a dialog and leave the prompt option at 0, while
    // the kiosk option keeps the value set for the case.
    for (const Case& c : {Case{"kiosk mode", 1, 1, false}, Case{"not armed", 0, 0, false},
                          Case{"a stored site", 1, 0, true}}) {
        COptions::Get()->SetIntOption(OPTION_PROMPTPASSWORDSAVE, c.prompt);
        COptions::Get()->SetIntOption(OPTION_DEFAULT_KIOSKMODE, c.kiosk);
        // Rewritten every iteration so a site from one case never carries into the next.
        Sites(c.site ? "<Servers><Server><Host>h</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type>"
                       "<Logontype>0</Logontype>S</Server></Servers>"
                     : "<Servers/>");
        EXPECT_TRUE(CAskSavePasswordDialog::Run(nullptr)) << c.what;
        EXPECT_EQ(Prompt(), 0) << c.what;
        EXPECT_EQ(Kiosk(), c.kiosk) << c.what;
    }
}

TEST_F(AskSavePasswordGui, OkOnlyAfterAChoiceAndTheAnswersStored)
{
    // Checks that OK starts disabled and that the dialog's width-to-height ratio stays below 3. It
    // then optionally takes a screenshot and optionally picks a radio button, after which OK must
    // be enabled. Finally it presses Return or Escape on the window.
    auto choose = [](const char* radio, bool pressOk, std::string shotName) {
        return [=](const std::string& window) {
            auto& display = GuiSession::Get().Display();
            EXPECT_FALSE(AskGui<bool>([] { return TopModalDialog()->FindWindow(wxID_OK)->IsEnabled(); }))
                << "OK waits for a choice";
            const wxSize size = AskGui<wxSize>([] { return TopModalDialog()->GetSize(); });
            EXPECT_LT(static_cast<double>(size.x) / size.y, 3.0) << "wrapped towards a ratio of 2";
            if (!shotName.empty()) {
                display.Screenshot(window, shotName);
            }
            if (radio) {
                OnGuiThread([radio] {
                    auto* button = dynamic_cast<wxRadioButton*>(TopModalDialog()->FindWindow(XRCID(radio)));
                    // SetValue sends no event, so a radio event is dispatched by hand to let the
                    // dialog react as it would to a click.
                    button->SetValue(true);
                    wxCommandEvent event(wxEVT_RADIOBUTTON, button->GetId());
                    event.SetEventObject(button);
                    button->GetEventHandler()->ProcessEvent(event);
                });
                EXPECT_TRUE(AskGui<bool>([] { return TopModalDialog()->FindWindow(wxID_OK)->IsEnabled(); }));
            }
            // Focus first so the key reaches the dialog rather than whatever window holds focus.
            display.Xdotool({"windowfocus", window});
            display.Key(pressOk ? "Return" : "Escape");
        };
    };

    bool shown = false;
    Arm();
    // Escape with no choice made: Run returns false and neither option changes.
    EXPECT_FALSE(Ask(choose(nullptr, false, "ask-save-password"), shown));
    EXPECT_TRUE(shown);
    EXPECT_EQ(Prompt(), 1) << "Cancel keeps the question armed";
    EXPECT_EQ(Kiosk(), 0);

    // Not re-armed here because the cancelled run left the prompt at 1.
    EXPECT_TRUE(Ask(choose("ID_REMEMBER_YES", true, ""), shown));
    EXPECT_TRUE(shown);
    EXPECT_EQ(Prompt(), 0);
    EXPECT_EQ(Kiosk(), 0);

    Arm();
    // Choosing no returns true, clears the prompt and sets kiosk mode to 1.
    EXPECT_TRUE(Ask(choose("ID_REMEMBER_NO", true, "ask-save-password-no"), shown));
    EXPECT_EQ(Prompt(), 0);
    EXPECT_EQ(Kiosk(), 1) << "no: passwords are not saved";
}

}  // namespace
