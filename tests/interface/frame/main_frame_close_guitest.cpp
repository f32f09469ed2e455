// How the main window ends and minimises, inside the test process against
// the harness's proftpd: the closing question with a second close vetoed
// silently, open dialogs ended (modal) or destroyed (modeless) first, a
// close that a refusing queue holds up until the forced close, what the
// close stores, and the tray.

#include "dialog_driver.h"
#include "main_frame_fixture.h"

#include "interface/queue/queue_view.h"
#include "interface/views/local/local_list_view.h"
#include "support/scripted_ftp_peer.h"
#include "support/tray_host.h"
#include "support/window_manager.h"

#include <wx/taskbar.h>

#include <fstream>
#include <sstream>

namespace {

using ks::test::GuiSession;

class MainFrameClose : public ks::test::MainFrameFixture
{
protected:
    ~MainFrameClose() override
    {
        // While this object still is one: the destruction watch reads it.
        delete frame_;
        frame_ = nullptr;
        CMainFrame::SetCloseClock({});
        CMainFrame::SetQueueShutDownHook({});
    }

    // Watches for the frame's end; the fixture then has nothing to delete.
    void WatchDestruction()
    {
        frame_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
            event.Skip();
            if (event.GetEventObject() == frame_) {
                destroyed_ = true;
                frame_ = nullptr;
            }
        });
    }

    bool destroyed_{};
};

TEST_F(MainFrameClose, TransfersAskOnceAndASecondCloseIsVetoedSilently)
{
    // A download that the server holds back keeps the queue processing.
    ks::test::ScriptedFtpPeer slow;
    slow.Delay("RETR", 600);
    slow.Start();
    ks::test::WriteFile(slow.RootDir() + "/held.bin", "held\n");
    StartFrame();
    WatchDestruction();
    int64_t now = 0;
    CMainFrame::SetCloseClock([&now] { return now; });
    CServer server;
    server.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(slow.Port()));
    server.SetProtocol(INSECURE_FTP);
    server.SetLogonType(NORMAL);
    server.SetUser(wxString::FromUTF8(slow.User()), wxString::FromUTF8(slow.Password()));
    CLocalPath local(wxString::FromUTF8(ks::test::MakeTempDir("downloads") + "/"));
    CQueueView& queue = *frame_->GetQueueView();
    queue.QueueFile(false, true, wxS("held.bin"), wxString(), local, CServerPath(wxS("/")), server, 5);
    queue.FinishQueueing(true);
    ASSERT_TRUE(ks::test::RunUntil([&] { return queue.IsActive(); }));

    int questions = 0;
    bool secondClose = true;
    const auto askAndAnswer = [&](const char* answer) {
        return ks::test::WhileShown([this] { frame_->Close(false); }, [&] {
            const std::string window = GuiSession::Get().Display().FindWindow("^Close Kestrelon$");
            questions += window.empty() ? 0 : 1;
            GuiSession::Get().Display().Screenshot(window, "close-question");
            // A second close while the question is open: vetoed, no question.
            secondClose = ks::test::AskGui<bool>([this] { return frame_->Close(false); });
            ks::test::ClickControl(window, answer);
        });
    };
    ASSERT_EQ(askAndAnswer("wxID_NO"), "");
    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(secondClose);
    EXPECT_FALSE(frame_->IsQuitting());
    EXPECT_TRUE(frame_->IsShown());

    // Asked again on the next close; Yes ends the window, at the latest
    // by the forced close.
    ASSERT_EQ(askAndAnswer("wxID_YES"), "");
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(frame_ == nullptr || !frame_->IsShown());
    now += CMainFrame::kForcedCloseMilliseconds;
    EXPECT_TRUE(ks::test::RunUntil([this] { return destroyed_; }));
}

TEST_F(MainFrameClose, AnOpenDialogEndsFirstThenTheFrameCloses)
{
    StartFrame();
    WatchDestruction();
    int result = 0;
    const std::string failure = ks::test::WhileShown(
        [&] {
            wxDialog dialog(frame_, wxID_ANY, wxS("Still open"));
            result = dialog.ShowModal();
        },
        [&] {
            ASSERT_FALSE(GuiSession::Get().Display().FindWindow("^Still open$").empty());
            ks::test::OnGuiThread([this] { frame_->Close(false); });
        });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_TRUE(ks::test::RunUntil([this] { return destroyed_; }));
}

// A dialog shown without its own loop cannot be ended as a modal one: it is
// destroyed, before the frame goes.
TEST_F(MainFrameClose, AModelessDialogIsDestroyedFirstThenTheFrameCloses)
{
    StartFrame();
    WatchDestruction();
    auto* dialog = new wxDialog(frame_, wxID_ANY, wxS("Left open"));
    bool dialogGone = false;
    bool frameThereWhenDialogWent = false;
    dialog->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() == dialog) {
            dialogGone = true;
            frameThereWhenDialogWent = !destroyed_ && frame_ && !frame_->IsBeingDeleted();
        }
    });
    dialog->Show();
    ASSERT_TRUE(ks::test::RunUntil([dialog] { return dialog->IsShownOnScreen(); }));

    frame_->Close(false);
    EXPECT_TRUE(ks::test::RunUntil([this] { return destroyed_; }));
    EXPECT_TRUE(dialogGone);
    EXPECT_TRUE(frameThereWhenDialogWent);
}

TEST_F(MainFrameClose, ARefusingQueueHoldsTheHiddenFrameUntilTheForcedClose)
{
    StartFrame();
    WatchDestruction();
    COptions::Get()->SetIntOption(OPTION_LOCALFILELIST_COLUMN_WIDTHS, 0);
    int64_t now = 1000;
    std::vector<std::string> events;
    CMainFrame::SetCloseClock([&now] { return now; });
    CMainFrame::SetQueueShutDownHook([&] {
        events.push_back(frame_ && frame_->IsShown() ? "asked while shown" : "asked while hidden");
        return false;
    });

    EXPECT_FALSE(frame_->Close(false)) << "vetoed by the queue";
    EXPECT_TRUE(frame_->IsQuitting());
    EXPECT_FALSE(frame_->IsShown());
    // A later close (an operation end with the quit flag set) is refused
    // again; the frame stays hidden.
    frame_->Close(false);
    ks::test::RunUntil([] { return !wxEventLoopBase::GetActive()->Pending(); }, std::chrono::seconds(5));
    EXPECT_FALSE(destroyed_);
    EXPECT_FALSE(frame_->IsShown());

    now += CMainFrame::kForcedCloseMilliseconds - 1;
    ks::test::RunUntil([] { return false; }, std::chrono::seconds(2));
    EXPECT_FALSE(destroyed_) << "not yet";
    now += 1;
    events.push_back("time out");
    ASSERT_TRUE(ks::test::RunUntil([this] { return destroyed_; }));
    EXPECT_EQ(events.front(), "asked while hidden");
    EXPECT_NE(std::find(events.begin(), events.end(), "time out"), events.end());

    // What the close stored.
    COptions& options = *COptions::Get();
    EXPECT_FALSE(options.GetStringOption(OPTION_MAINWINDOW_POSITION).empty());
    EXPECT_FALSE(options.GetStringOption(OPTION_MAINWINDOW_SPLITTER_POSITION).empty());
    EXPECT_FALSE(options.GetStringOption(OPTION_LASTSERVERPATH).empty());
    EXPECT_EQ(options.GetStringOption(OPTION_LAST_CONNECTED_SITE), wxString());
    EXPECT_FALSE(options.GetStringOption(OPTION_LOCALFILELIST_COLUMN_WIDTHS).empty());
    EXPECT_FALSE(options.GetStringOption(OPTION_REMOTEFILELIST_COLUMN_SHOWN).empty());
    options.SaveIfNeeded();
    std::ifstream in(options.GetStringOption(OPTION_DEFAULT_SETTINGSDIR).utf8_string() + "kestrelon.xml");
    std::ostringstream file;
    file << in.rdbuf();
    EXPECT_NE(file.str().find("127.0.0.1"), std::string::npos) << "the last server";
    EXPECT_NE(file.str().find("Window position and size"), std::string::npos) << file.str();
}

TEST_F(MainFrameClose, WithoutATrayMinimisingKeepsTheFrame)
{
    StartFrame();
    COptions::Get()->SetIntOption(OPTION_MINIMIZE_TRAY, 1);
    ASSERT_FALSE(wxTaskBarIcon::IsAvailable());
    wxIconizeEvent minimised(frame_->GetId(), true);
    frame_->GetEventHandler()->ProcessEvent(minimised);
    EXPECT_TRUE(frame_->IsShown());
    EXPECT_EQ(frame_->GetTrayIcon(), nullptr);
}

TEST_F(MainFrameClose, WithATrayMinimisingHidesAndAClickOnTheIconRestores)
{
    ks::test::XvfbDisplay& display = GuiSession::Get().Display();
    ks::test::WindowManager wm(display);
    wm.Start();
    ks::test::TrayHost tray(display);
    tray.Start();
    StartFrame();
    WatchDestruction();
    ASSERT_TRUE(wxTaskBarIcon::IsAvailable());

    // Minimised with the option off: nothing else happens.
    frame_->Iconize(true);
    ASSERT_TRUE(ks::test::RunUntil([this] { return frame_->IsIconized(); }));
    EXPECT_TRUE(frame_->IsShown());
    EXPECT_EQ(frame_->GetTrayIcon(), nullptr);
    frame_->Iconize(false);
    ASSERT_TRUE(ks::test::RunUntil([this] { return !frame_->IsIconized(); }));

    // With it on the frame waits in the tray, still minimised as far as
    // anyone asks, until the icon is clicked with either button.
    COptions::Get()->SetIntOption(OPTION_MINIMIZE_TRAY, 1);
    // A right click with the pointer; a left click arrives from wxGTK as a
    // double click, which is sent here directly: in this process, under
    // the harness's window manager, its click-to-focus binding on the left
    // button keeps the press from the icon (by hand, and in a program of
    // its own under the same window manager, the left click restores).
    for (const bool pointer : {true, false}) {
        SCOPED_TRACE(pointer ? "right click" : "left click");
        frame_->Iconize(true);
        ASSERT_TRUE(ks::test::RunUntil([this] { return !frame_->IsShown(); }));
        ASSERT_NE(frame_->GetTrayIcon(), nullptr);
        EXPECT_TRUE(frame_->GetTrayIcon()->IsIconInstalled());
        EXPECT_TRUE(frame_->IsIconized());
        // The window manager's report of the hidden frame does not bring
        // it back by itself.
        ks::test::RunUntil([] { return !wxEventLoopBase::GetActive()->Pending(); }, std::chrono::seconds(5));
        EXPECT_FALSE(frame_->IsShown());

        const std::string name = pointer ? "right" : "left";
        if (pointer) {
            ASSERT_EQ(ks::test::AsUser([&] {
                          const std::string icon = tray.DockedIcon();
                          display.Screenshot("root", "tray-icon-" + name);
                          display.Xdotool({"mousemove", "--window", icon, "8", "8", "click", "3"});
                      }),
                      "");
        }
        else {
            wxTaskBarIconEvent click(wxEVT_TASKBAR_LEFT_DCLICK, frame_->GetTrayIcon());
            frame_->GetTrayIcon()->ProcessEvent(click);
        }
        ASSERT_TRUE(ks::test::RunUntil([this] { return frame_->IsShown() && !frame_->IsIconized(); }));
        EXPECT_FALSE(frame_->GetTrayIcon()->IsIconInstalled());
        Settle();
        ASSERT_EQ(ks::test::AsUser([&] { display.Screenshot("root", "tray-restored-" + name); }), "");
    }

    // Closing deletes the icon first.
    frame_->Close(true);
    EXPECT_TRUE(ks::test::RunUntil([this] { return destroyed_; }));
}

}  // namespace
