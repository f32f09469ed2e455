// The update dialog under Xvfb, in a test program that creates the updater
// (the client's main window creates none): each state's panel, the
// download's progress, the details and retry links, the debug-log box, and
// the button that shows the verified installer in a recording file manager
// while the program's main window stays open and nothing is run.

#include "interface/app/message_box.h"
#include "interface/app/settings_locations.h"
#include "interface/app/theme_provider.h"
#include "interface/update/update_dialog.h"

#include "gui_session.h"
#include "update_test_support.h"

#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include "platform/xdg_dirs.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using ks::test::AskGui;
using ks::test::GuiSession;
using ks::test::OnGuiThread;
using ks::test::ReadFile;
using ks::test::TopModalDialog;
using ks::test::WhileShown;
using ks::test::WriteFile;

using State = UpdateCheckState;

// Fixture that drives the real dialog: it starts a whole GUI session, gives each test its own
// settings folder and theme provider, and shows a main frame to parent the dialog, so the tests
// can check that the frame survives.
class UpdateDialogGui : public ks::test::UpdateFixture
{
protected:
    // Replaces the base's plain wx start with the full GUI session; the XRC file is loaded only on
    // the first call, because the static flag outlives each test while the loaded resources stay
    // for the whole process.
    void StartWx() override
    {
        GuiSession::Get();
        static bool loaded = false;
        if (!loaded) {
            GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/update.xrc");
            loaded = true;
        }
    }

    // The base SetUp calls StartWx, so the GUI exists before any window is made here. Each
    // settings kind maps to a file in a fresh temporary folder, so kind "x" becomes
    // "<tmp>/settings/x.xml"; the previous mapping is kept for TearDown.
    void SetUp() override
    {
        UpdateFixture::SetUp();
        const wxString settings = wxString::FromUTF8(ks::test::MakeTempDir("settings") + "/");
        previousLocations =
            SetSettingsLocations({[settings](const wxString& kind) { return settings + kind + ".xml"; }, {}});
        CThemeProvider::SetResourceDirSource(
            [] { return CLocalPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/")); });
        theme = std::make_unique<CThemeProvider>();
        frame = new wxFrame(nullptr, wxID_ANY, "Update test main window");
        frame->Show();
    }

    // Undoes SetUp in reverse order, restoring the theme source and settings mapping before the
    // base tears down the updater and options.
    void TearDown() override
    {
        frame->Destroy();
        theme.reset();
        CThemeProvider::SetResourceDirSource({});
        SetSettingsLocations(previousLocations);
        UpdateFixture::TearDown();
    }

    // Shows the dialog on the test's thread while `user` acts.
    void Run(const std::function<void(const std::string& window)>& user)
    {
        // The updater is built lazily, so a test can set up the service or servers first and let
        // Run create it.
        if (!updater) {
            MakeUpdater();
        }
        CUpdateDialog dialog(frame, *updater);
        // WhileShown runs ShowModal and, alongside it, the user function; the user function drives
        // the GUI through AskGui and OnGuiThread and ends by closing the dialog so that ShowModal
        // can return.
        const std::string failure = WhileShown([&] { dialog.ShowModal(); },
                                               [&] {
                                                   // The title pattern is anchored at both ends, so
                                                   // only the window titled exactly "Check for Updates"
                                                   // matches.
                                                   const std::string window =
                                                       GuiSession::Get().Display().FindWindow("^Check for Updates$");
                                                   user(window);
                                                   // Closing with EndModal on the GUI thread is what
                                                   // lets ShowModal return; without it the run would
                                                   // not end.
                                                   OnGuiThread([] {
                                                       if (wxDialog* d = TopModalDialog()) {
                                                           d->EndModal(wxID_CANCEL);
                                                       }
                                                   });
                                               });
        // The test fails if WhileShown returns anything but an empty string.
        EXPECT_EQ(failure, "");
    }

    // From the user thread: waits until the updater is in `state`.
    void WaitForState(State state)
    {
        // Polls every 10 ms for up to 60 s, reading the state on the GUI thread; on timeout it
        // throws, which ends the user function.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (AskGui<State>([this] { return updater->GetState(); }) != state) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("the updater did not reach the state");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Looks the control up by its XRC id inside the top modal dialog. IsShownOnScreen also needs
    // every parent shown, so a control inside a hidden panel counts as not shown; a missing
    // control gives false.
    static bool Shown(const char* name)
    {
        return AskGui<bool>([name] {
            wxWindow* w = wxWindow::FindWindowById(XRCID(name), TopModalDialog());
            return w && w->IsShownOnScreen();
        });
    }

    // Text controls give their value and other windows their label; a missing control gives an
    // empty string.
    static std::string Label(const char* name)
    {
        return AskGui<std::string>([name] {
            wxWindow* w = wxWindow::FindWindowById(XRCID(name), TopModalDialog());
            if (auto* text = dynamic_cast<wxTextCtrl*>(w)) {
                return text->GetValue().utf8_string();
            }
            return w ? w->GetLabel().utf8_string() : std::string();
        });
    }

    static void ClickLink(const char* name)
    {
        OnGuiThread([name] {
            // The click is simulated by processing a hyperlink event carrying the link's own URL,
            // the same route a real click takes to the dialog's handler.
            auto* link = dynamic_cast<wxHyperlinkCtrl*>(wxWindow::FindWindowById(XRCID(name), TopModalDialog()));
            // On failure the assertion returns only from this lambda; the test goes on and is
            // marked failed.
            ASSERT_TRUE(link);
            wxHyperlinkEvent event(link, link->GetId(), link->GetURL());
            link->GetEventHandler()->ProcessEvent(event);
        });
    }

    static void ClickButton(const char* name)
    {
        OnGuiThread([name] {
            wxWindow* button = wxWindow::FindWindowById(XRCID(name), TopModalDialog());
            ASSERT_TRUE(button);
            // The event object is set so that a handler asking for the source finds the button.
            wxCommandEvent event(wxEVT_BUTTON, button->GetId());
            event.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(event);
        });
    }

    std::string Shot(const std::string& window, const std::string& name)
    {
        // Let the last layout reach the screen.
        AskGui<bool>([] { return true; });
        return GuiSession::Get().Display().Screenshot(window, name);
    }

    // The theme provider lives for one test and is reset before its resource source is cleared.
    std::unique_ptr<CThemeProvider> theme;
    // Owned by wx: it is released with Destroy in TearDown, not deleted.
    wxFrame* frame{nullptr};
    SettingsLocations previousLocations;
};

TEST_F(UpdateDialogGui, CheckingThenLatest)
{
    // A reply delayed by 1.5 s keeps the updater in the checking state long enough for the
    // checking panel to be seen.
    ks::test::HttpRoute slow{"/update.php", 200, "release 3.0.1\n"};
    slow.delay_seconds = 1.5;
    checkServer = std::make_unique<ks::test::HttpPeer>();
    checkServer->AddRoute(slow);
    const ks::test::ServerCertificate a = authorityA.Valid();
    // Authority A signs the check server's certificate because the check trusts only the pinned
    // root.
    checkServer->UseTls(a.cert_file, a.key_file);
    checkServer->Start();
    service.checkUrl = wxString::FromUTF8(checkServer->BaseUrl() + "/update.php");
    // UseService is called again so the override carries the new check URL.
    UseService();

    Run([&](const std::string& window) {
        // A check is due: opening the dialog starts it.
        EXPECT_TRUE(Shown("ID_CHECKING_PANEL"));
        EXPECT_TRUE(Shown("ID_WAIT_CHECK"));
        Shot(window, "checking");
        // "release 3.0.1" equals the configured version, so the check ends idle and the
        // latest-version panel replaces the checking one.
        WaitForState(State::idle);
        EXPECT_TRUE(Shown("ID_LATEST_PANEL"));
        EXPECT_FALSE(Shown("ID_CHECKING_PANEL"));
        Shot(window, "latest");
    });
}

TEST_F(UpdateDialogGui, FailureWithDetailsDebugLogAndRetry)
{
    // The tab in the reply makes the check fail.
    StartCheckServer("release\t3.0.2\n");
    std::vector<std::string> boxes;
    // Boxes are recorded rather than shown, and the hook answers wxOK; the previous hook is
    // restored after Run, before the boxes are checked.
    const MessageBoxHook previous = SetMessageBoxHook([&](const wxString& message, const wxString& caption, long) {
        boxes.push_back(caption.utf8_string() + ": " + message.utf8_string());
        return wxOK;
    });

    Run([&](const std::string& window) {
        WaitForState(State::failed);
        EXPECT_TRUE(Shown("ID_FAILURE_PANEL"));
        EXPECT_TRUE(Shown("ID_SHOW_DETAILS"));
        EXPECT_FALSE(Shown("ID_DETAILS"));
        Shot(window, "failed");

        // The details link reveals the details box and hides itself; the box holds the failure
        // text from the updater's log.
        ClickLink("ID_SHOW_DETAILS");
        EXPECT_TRUE(Shown("ID_DETAILS"));
        EXPECT_FALSE(Shown("ID_SHOW_DETAILS"));
        EXPECT_NE(Label("ID_DETAILS").find("Received invalid character in version information"), std::string::npos);
        Shot(window, "failed-details");

        // The debug-log button yields the single recorded box, captioned "Message", whose text
        // starts with the check's start line and includes the failure.
        ClickButton("ID_DEBUGLOG");
        // A round trip to the GUI thread lets the button's handling finish before the server is
        // replaced.
        AskGui<bool>([] { return true; });

        // The service answers well now: the retry link checks again.
        StartCheckServer("release 3.0.1\n");
        ClickLink("ID_RETRY");
        WaitForState(State::idle);
        EXPECT_TRUE(Shown("ID_LATEST_PANEL"));
    });
    SetMessageBoxHook(previous);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Message: Started update check on ", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("Received invalid character"), std::string::npos);
}

TEST_F(UpdateDialogGui, DownloadProgressThenReadyAndTheInstallerShownNotRun)
{
    // The installer comes in two halves, a pause between them.
    installer = RandomBytes(100000);
    const std::string root = ks::test::MakeTempDir("installer");
    WriteFile(root + "/setup_3.0.2.exe", installer);
    // The hash is taken from the written file so that it matches the bytes the server sends.
    installerHash = ks::test::Sha512Of(root + "/setup_3.0.2.exe");
    ks::test::HttpPeer slowInstaller;
    ks::test::HttpRoute halves{"/setup_3.0.2.exe", 200, ""};
    // The first raw piece carries the headers and the first half; the second is sent after
    // raw_pause_seconds.
    halves.raw_pieces = {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(installer.size()) + "\r\n\r\n" +
                             installer.substr(0, 50000),
                         installer.substr(50000)};
    halves.raw_pause_seconds = 2;
    slowInstaller.AddRoute(halves);
    const ks::test::ServerCertificate b = authorityB.Valid();
    slowInstaller.UseTls(b.cert_file, b.key_file);
    slowInstaller.Start();
    // The installer line is followed by a blank line and a change log of two versions; only the
    // text from the 3.0.2 heading on is expected in ID_NEWS.
    StartCheckServer("release 3.0.2 " + slowInstaller.BaseUrl() + "/setup_3.0.2.exe " +
                     std::to_string(installer.size()) + " sha512 " + installerHash +
                     "\n\n3.0.2 (2026-02-01)\n- faster transfers\n- fixes\n\n3.0.1 (2026-01-01)\n- older\n");

    // The recording file manager: the desktop's handler of folders.
    const std::string record = ks::test::MakeTempDir("record") + "/opened";
    const std::string script = ks::test::MakeTempDir("fm") + "/file-manager";
    // The script appends each argument it receives to the record file, one per line, so the test
    // sees what the desktop opened.
    WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record + "'\n");
    chmod(script.c_str(), 0755);
    // XDG_DATA_HOME must be set; it is read without a check.
    const std::string data = std::getenv("XDG_DATA_HOME");
    ks::platform::MakeDirs(data + "/applications");
    // The desktop entry registers the script for inode/directory, and mimeapps.list makes it the
    // default handler for folders.
    WriteFile(data + "/applications/recording-fm.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script +
                  " %U\nMimeType=inode/directory;\n");
    WriteFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/mimeapps.list",
              "[Default Applications]\ninode/directory=recording-fm.desktop\n");

    Run([&](const std::string& window) {
        WaitForState(State::downloading);
        EXPECT_TRUE(Shown("ID_NEWVERSION_PANEL"));
        EXPECT_TRUE(Shown("ID_DOWNLOAD_PROGRESS"));
        EXPECT_FALSE(Shown("ID_INSTALL"));
        EXPECT_EQ(Label("ID_VERSION"), "3.0.2");
        // The change log from the new version's heading on.
        EXPECT_EQ(Label("ID_NEWS").rfind("3.0.2 (2026-02-01)", 0), 0u) << Label("ID_NEWS");
        // Half the installer, then the pause: the timer shows it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polls every 20 ms for up to 30 s until the progress label reaches half; the expectation
        // after the loop reports a timeout.
        while (Label("ID_DOWNLOAD_PROGRESS") != "(50% downloaded)" && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(Label("ID_DOWNLOAD_PROGRESS"), "(50% downloaded)");
        Shot(window, "downloading");

        WaitForState(State::ready);
        EXPECT_TRUE(Shown("ID_INSTALL"));
        EXPECT_TRUE(Shown("ID_DOWNLOADED"));
        EXPECT_FALSE(Shown("ID_DOWNLOAD_PROGRESS"));
        // Once the installer is ready, the website link is expected to be hidden.
        EXPECT_FALSE(Shown("ID_NEWVERSION_WEBSITE_LINK"));
        Shot(window, "ready");

        // The install button opens the folder in the file manager; the wait ends as soon as the
        // script has written anything.
        ClickButton("ID_INSTALL");
        const auto opened = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ReadFile(record).empty() && std::chrono::steady_clock::now() < opened) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // The desktop hands the folder to its handler as a local path.
    EXPECT_EQ(ReadFile(record), downloads + "\n");
    // The installer was shown, not run, and the program goes on.
    EXPECT_TRUE(frame->IsShown());
    EXPECT_FALSE(frame->IsBeingDeleted());
    // The placed file is compared byte for byte with the bytes that were served.
    EXPECT_TRUE(ReadFile(downloads + "/setup_3.0.2.exe") == installer);
}

TEST_F(UpdateDialogGui, AFailedDownloadOffersARetryAndTheWebsite)
{
    // The installer server is certified by the pin only: not trusted.
    StartInstallerServer(authorityA);
    StartCheckServer(InstallerLine("release", "3.0.2"));
    Run([&](const std::string& window) {
        WaitForState(State::new_version);
        EXPECT_TRUE(Shown("ID_NEWVERSION_PANEL"));
        EXPECT_TRUE(Shown("ID_DOWNLOAD_FAIL"));
        EXPECT_TRUE(Shown("ID_DOWNLOAD_RETRY"));
        EXPECT_TRUE(Shown("ID_NEWVERSION_WEBSITE_TEXT_DLFAIL"));
        EXPECT_TRUE(Shown("ID_NEWVERSION_WEBSITE_LINK"));
        EXPECT_FALSE(Shown("ID_NEWVERSION_WEBSITE_TEXT"));
        EXPECT_FALSE(Shown("ID_NEWS"));
        Shot(window, "download-failed");

        // Trusted now: the retry checks again and downloads.
        setenv("SSL_CERT_FILE", authorityA.CaFile().c_str(), 1);
        ClickLink("ID_DOWNLOAD_RETRY");
        WaitForState(State::ready);
        EXPECT_TRUE(Shown("ID_INSTALL"));
    });
}

TEST_F(UpdateDialogGui, NoVersionTextNoDialog)
{
    // With an empty version the dialog is expected to show one error box and return wxID_CANCEL
    // from ShowModal on its own, so it is called directly rather than through Run.
    service.version = "";
    UseService();
    MakeUpdater();
    std::vector<std::string> boxes;
    const MessageBoxHook previous = SetMessageBoxHook([&](const wxString& message, const wxString& caption, long) {
        boxes.push_back(caption.utf8_string() + ": " + message.utf8_string());
        return wxOK;
    });
    CUpdateDialog dialog(frame, *updater);
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    SetMessageBoxHook(previous);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Check for updates failed: Executable contains no version info, cannot check for updates.");
}

}  // namespace
