// The file-exists questions through the request queue: the dialog's sides
// and texts, the action of each radio button, "always" and its two limits,
// Cancel, the rename prompt with its refusals, and the default-actions
// dialog.

#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/tab/async_request_queue.h"
#include "interface/tab/default_file_exists_dialog.h"
#include "interface/tab/file_exists_dialog.h"
#include "interface/tab/shorten_path.h"

#include "dialog_driver.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/support/engine_harness.h"
#include "engine/support/fake_protocol.h"
#include "engine/support/memory_options.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/textdlg.h>

#include <thread>

namespace {

using ks::test::AskGui;
using ks::test::CEngineHarness;
using ks::test::CFakeControlSocket;
using ks::test::CFakeServer;
using ks::test::ClickControl;
using ks::test::CMemoryOptions;
using ks::test::ControlLabel;
using ks::test::ControlShown;
using ks::test::GuiSession;
using ks::test::OnGuiThread;
using ks::test::PumpOnce;
using ks::test::TopControl;
using ks::test::TopModalDialog;

using Action = CFileExistsNotification::OverwriteAction;

// Drives the file-exists dialog, the rename prompt and the default-actions dialog on the GUI
// thread while a second thread plays the user, then checks the answer each engine sends back.
// Request builds a notification, Ask connects a new harness to the in-process server, holds a raw
// command open, has the socket send a copy of the request and passes the notification to the
// CAsyncRequestQueue. Process pumps the event loop until the queue is empty while the user
// callback clicks, and LastAnswer reads the server's last recorded reply. SetUp clears both stored
// defaults and routes message boxes through a recording hook.
std::unique_ptr<CFileExistsNotification> Request(bool download, const wxString& name = wxS("report & notes.txt"))
{
    auto request = std::make_unique<CFileExistsNotification>();
    request->isDownload = download;
    request->localName = wxS("/home/tester/下载/") + name;
    request->localSize = 1234567;
    request->localModTime = CTimestamp(wxDateTime(1, wxDateTime::Mar, 2024, 9, 30), CTimestamp::minutes);
    request->remoteName = name;
    request->remoteDir = CServerPath(wxS("/pub/报告"));
    request->remoteSize = -1;
    return request;
}

// With a width of one unit per character, a 19-character path stays whole even at width 5. A
// longer path is cut to exactly 30 characters, keeping 10 at each end around a spaced ellipsis. At
// width 5 it still keeps 10 on each side, so the kept ends never shrink below 10.
TEST(ShortenPath, KeepsTenCharactersOnEachSide)
{
    // The measure counts characters, so every width below equals a character count.
    auto chars = [](const wxString& text) { return static_cast<int>(text.size()); };
    EXPECT_EQ(ShortenToWidth(wxS("/a/b/c/d/e/f/g/h/ij"), 5, chars), wxS("/a/b/c/d/e/f/g/h/ij")) << "19 characters";
    const wxString path = wxS("/home/tester/a/very/long/path/to/the/file.txt");
    EXPECT_EQ(ShortenToWidth(path, 1000, chars), path) << "fits";
    const wxString shortened = ShortenToWidth(path, 30, chars);
    EXPECT_EQ(shortened.size(), 30u);
    EXPECT_TRUE(shortened.StartsWith(path.Left(10)));
    EXPECT_TRUE(shortened.EndsWith(path.Right(10)));
    EXPECT_NE(shortened.Find(wxString(wxS(" ")) + wxUniChar(0x2026) + wxS(" ")), wxNOT_FOUND);
    const wxString narrow = ShortenToWidth(path, 5, chars);
    EXPECT_EQ(narrow, path.Left(10) + wxS(" ") + wxUniChar(0x2026) + wxS(" ") + path.Right(10)) << "never below 10";
}

class FileExistsGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GuiSession::Get();
        // The static flag loads the XRC resources only on the first test in the process, although
        // SetUp runs for every test.
        static bool loaded = false;
        if (!loaded) {
            GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/requests.xrc");
            loaded = true;
        }
        COptions::Create(CLocalPath());
        const wxString dir = wxString::FromUTF8(ks::test::MakeTempDir("settings") + "/");
        // Settings files go to a fresh temporary directory as <dir><kind>.xml. The previous
        // locations are kept so TearDown can restore them.
        previous_ = SetSettingsLocations({[dir](const wxString& kind) { return dir + kind + wxS(".xml"); }, {}});
        // Both directions are reset to unset, so a default stored by an earlier test cannot answer
        // a request before its dialog shows.
        CDefaultFileExistsDlg::StoreDefault(true, CFileExistsNotification::action_unset);
        CDefaultFileExistsDlg::StoreDefault(false, CFileExistsNotification::action_unset);
        frame_ = new wxFrame(nullptr, wxID_ANY, wxS("Queue host"), wxPoint(0, 0), wxSize(600, 400));
        frame_->Show();
        queue_ = std::make_unique<CAsyncRequestQueue>(frame_);
        // Each box is logged as "caption: message" and takes the next queued answer. Once the
        // queue is empty the hook returns wxCANCEL. TearDown restores the hook that was there
        // before.
        previousHook_ = SetMessageBoxHook([this](const wxString& message, const wxString& caption, long) {
            boxes_.push_back(caption.utf8_string() + ": " + message.utf8_string());
            const int answer = boxAnswers_.empty() ? wxCANCEL : boxAnswers_.front();
            if (!boxAnswers_.empty()) {
                boxAnswers_.erase(boxAnswers_.begin());
            }
            return answer;
        });
    }
    void TearDown() override
    {
        SetMessageBoxHook(previousHook_);
        // Engines leave the queue before the queue and the harnesses are destroyed, so the queue
        // holds no engine that is already gone.
        for (auto& h : harnesses_) {
            queue_->RemoveEngine(&h->engine);
        }
        queue_.reset();
        harnesses_.clear();
        frame_->Destroy();
        // The frame's destruction is deferred by wx, and one pump lets it finish before settings
        // and options are torn down.
        PumpOnce();
        SetSettingsLocations(previous_);
        COptions::Destroy();
    }

    // An engine whose running operation asks `request`; it is handed to the
    // queue. Returns the engine's harness.
    CEngineHarness& Ask(std::unique_ptr<CFileExistsNotification> request)
    {
        // Every harness shares context_ and stays in harnesses_, so the returned reference is
        // valid until TearDown.
        harnesses_.push_back(std::make_unique<CEngineHarness>(context_));
        CEngineHarness& h = *harnesses_.back();
        CServer server;
        server.SetHost(wxS("files.example"), 21);
        // The connect must complete with OK before the raw command is sent over the connection.
        EXPECT_EQ(h.engine.Execute(CConnectCommand(server)), KS_REPLY_WOULDBLOCK);
        EXPECT_EQ(h.WaitForReply(), KS_REPLY_OK);
        // Held operations keep the HOLD command running, so the engine has an operation in
        // progress when the request arrives.
        fake_.SetHoldOperations(true);
        EXPECT_EQ(h.engine.Execute(CRawCommand(wxS("HOLD"))), KS_REPLY_WOULDBLOCK);
        // The request moves into a shared_ptr so the posted callback can capture it by copy. The
        // socket is then handed its own fresh copy.
        std::shared_ptr<CFileExistsNotification> shared(std::move(request));
        fake_.Post([shared](CFakeControlSocket& socket) {
            auto copy = std::make_unique<CFileExistsNotification>(*shared);
            socket.SendAsyncRequest(std::move(copy));
        }, &h.Core());
        // Waits for the engine's async-request notification and forwards it to the queue, which
        // either shows the dialog or answers from a stored default.
        auto sent = h.WaitFor<CAsyncRequestNotification>(NotificationId::asyncrequest);
        EXPECT_TRUE(sent);
        queue_->AddRequest(h.engine, std::move(sent));
        return h;
    }

    // Runs the queue until it is empty while `user` answers.
    void Process(const std::function<void()>& user)
    {
        std::string failure;
        std::thread thread([&] {
            try {
                user();
            }
            catch (const std::exception& e) {
                failure = e.what();
                OnGuiThread([] {
                    if (wxDialog* dialog = TopModalDialog()) {
                        dialog->EndModal(wxID_CANCEL);
                    }
                });
            }
        });
        // The GUI thread pumps until nothing is pending or 60 seconds pass, so a dialog nobody
        // answers cannot hang the test forever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (queue_->PendingCount() && std::chrono::steady_clock::now() < deadline) {
            PumpOnce();
            wxEventLoopBase::GetActive()->DispatchTimeout(10);
        }
        // The join waits for the user thread after the queue has emptied; `failure` is read only
        // after that.
        thread.join();
        EXPECT_EQ(failure, "");
    }

    std::string LastAnswer(CEngineHarness& h)
    {
        // Waits for the held command's reply, then returns the last answer the server recorded, or
        // an empty string if none was recorded.
        EXPECT_EQ(h.WaitForReply(), KS_REPLY_OK);
        const std::vector<std::string> answers = fake_.Answers();
        return answers.empty() ? std::string() : answers.back();
    }

    static void Choose(const std::string& window, const char* radio)
    {
        OnGuiThread([radio] {
            // The radio button is set on the GUI thread, not clicked with the mouse. A name that
            // finds no radio button changes nothing before OK is clicked.
            if (auto* button = dynamic_cast<wxRadioButton*>(TopControl(radio))) {
                button->SetValue(true);
            }
        });
        ClickControl(window, "wxID_OK");
    }

    // Types `name` into the rename prompt that follows `previous` (the
    // prompt answered last, which may still be closing; empty for the
    // first) and confirms it. Returns the prompt's window.
    static std::string Rename(const std::string& name, const std::string& previous = std::string())
    {
        const std::string window = GuiSession::Get().Display().FindNextWindow("^Rename file$", previous);
        OnGuiThread([name] {
            // The text is set through the dialog object on the GUI thread rather than by typing.
            if (auto* dialog = dynamic_cast<wxTextEntryDialog*>(TopModalDialog())) {
                dialog->SetValue(wxString::FromUTF8(name));
            }
        });
        ClickControl(window, "wxID_OK");
        return window;
    }

    CMemoryOptions engineOptions_;
    // context_ is built from engineOptions_, so engineOptions_ must stay declared above it;
    // members are initialised in declaration order.
    CKestrelonEngineContext context_{engineOptions_};
    CFakeServer fake_;
    std::vector<std::unique_ptr<CEngineHarness>> harnesses_;
    wxFrame* frame_{};
    std::unique_ptr<CAsyncRequestQueue> queue_;
    MessageBoxHook previousHook_;
    SettingsLocations previous_;
    // Messages of the boxes shown, in the order they appeared.
    std::vector<std::string> boxes_;
    // Answers the hook gives to the next boxes, front first.
    std::vector<int> boxAnswers_;
};

TEST_F(FileExistsGui, SidesByDirectionAndTheTexts)
{
    // The same request runs once as a download and once as an upload. The local file sits on side
    // 1 for a download and on side 2 for an upload.
    for (const bool download : {true, false}) {
        CEngineHarness& h = Ask(Request(download));
        Process([&] {
            const std::string window = GuiSession::Get().Display().FindWindow("^Target file already exists$");
            // A label shows "&&" for each "&" in the name, because wx would otherwise read a
            // single ampersand as a mnemonic marker.
            const std::string local = "/home/tester/下载/report && notes.txt";
            const std::string remote = "/pub/报告/report && notes.txt";
            EXPECT_EQ(ControlLabel("ID_FILE1_NAME"), download ? local : remote);
            EXPECT_EQ(ControlLabel("ID_FILE2_NAME"), download ? remote : local);
            // Request sets remoteSize to -1 and gives no remote time, so the remote side shows
            // both as unknown.
            EXPECT_EQ(ControlLabel(download ? "ID_FILE2_SIZE" : "ID_FILE1_SIZE"), "Size unknown");
            EXPECT_EQ(ControlLabel(download ? "ID_FILE2_TIME" : "ID_FILE1_TIME"), "Date/time unknown");
            EXPECT_NE(ControlLabel(download ? "ID_FILE1_SIZE" : "ID_FILE2_SIZE").find("1234567"), std::string::npos);
            EXPECT_EQ(ControlLabel("ID_UPDOWNONLY"),
                      download ? "A&pply only to downloads" : "A&pply only to uploads");
            GuiSession::Get().Display().Screenshot(window, download ? "file-exists-download" : "file-exists-upload");
            ClickControl(window, "wxID_CANCEL");
        });
        // Cancel answers action 7 with an empty name.
        EXPECT_EQ(LastAnswer(h), "file exists 7 ") << "Cancel skips";
    }
}

TEST_F(FileExistsGui, EachRadioButtonGivesItsAction)
{
    struct Case
    {
        const char* radio;
        int action;
        bool ascii;
    };
    const Case cases[] = {
        {"ID_ACTION1", 1, false}, {"ID_ACTION2", 2, false}, {"ID_ACTION7", 3, false}, {"ID_ACTION6", 4, false},
        {"ID_ACTION3", 5, false}, {"ID_ACTION5", 7, false},
        {"ID_ACTION3", 1, true},  // resume of an ASCII transfer overwrites (option 62 is 0)
    };
    // Each case uses a new engine. textMode marks the request as an ASCII transfer.
    for (const Case& c : cases) {
        auto request = Request(true);
        request->textMode = c.ascii;
        CEngineHarness& h = Ask(std::move(request));
        Process([&] { Choose(GuiSession::Get().Display().FindWindow("^Target file already exists$"), c.radio); });
        EXPECT_EQ(LastAnswer(h), "file exists " + std::to_string(c.action) + " ") << c.radio;
    }
}

TEST_F(FileExistsGui, AlwaysSetsTheRunsDefaultsOfOneOrBothDirections)
{
    // Ticking "only downloads" ticks "always"; unticking leaves it.
    CEngineHarness& h = Ask(Request(true));
    Process([&] {
        const std::string window = GuiSession::Get().Display().FindWindow("^Target file already exists$");
        // The first click ticks "only downloads", and the expectations check that this also ticks
        // "always". The second click unticks it but leaves "always" ticked. The third click ticks
        // it again before the action is chosen.
        ClickControl(window, "ID_UPDOWNONLY");
        EXPECT_TRUE(ks::test::WaitChecked("ID_ALWAYS", true));
        ClickControl(window, "ID_UPDOWNONLY");
        EXPECT_TRUE(ks::test::WaitChecked("ID_UPDOWNONLY", false));
        EXPECT_TRUE(ks::test::Checked("ID_ALWAYS"));
        ClickControl(window, "ID_UPDOWNONLY");
        EXPECT_TRUE(ks::test::WaitChecked("ID_UPDOWNONLY", true));
        Choose(window, "ID_ACTION7");
    });
    EXPECT_EQ(LastAnswer(h), "file exists 3 ");
    // Only the download default took the chosen 3. The upload default stays at -1, the value
    // GetDefault gives while unset.
    EXPECT_EQ(CDefaultFileExistsDlg::GetDefault(true), 3);
    EXPECT_EQ(CDefaultFileExistsDlg::GetDefault(false), -1);

    // Now downloads are answered at once; uploads still ask.
    CEngineHarness& next = Ask(Request(true));
    // No Process call is made: the stored download default answers without any dialog.
    EXPECT_EQ(LastAnswer(next), "file exists 3 ");
    CEngineHarness& upload = Ask(Request(false));
    Process([&] {
        const std::string window = GuiSession::Get().Display().FindWindow("^Target file already exists$");
        // "Always" without "only downloads" sets both directions, so the download default changes
        // from 3 to 2.
        ClickControl(window, "ID_ALWAYS");
        EXPECT_TRUE(ks::test::WaitChecked("ID_ALWAYS", true));
        Choose(window, "ID_ACTION2");
    });
    EXPECT_EQ(LastAnswer(upload), "file exists 2 ");
    EXPECT_EQ(CDefaultFileExistsDlg::GetDefault(true), 2);
    EXPECT_EQ(CDefaultFileExistsDlg::GetDefault(false), 2);
}

TEST_F(FileExistsGui, RenamePromptRefusesBadNamesAndAsksAgain)
{
    CEngineHarness& h = Ask(Request(true, wxS("data.bin")));
    // Two OKs dismiss the two "Filename invalid" boxes. No on "Filename unchanged" sends the user
    // back to the prompt.
    boxAnswers_ = {wxOK, wxOK, wxNO};
    Process([&] {
        Choose(GuiSession::Get().Display().FindWindow("^Target file already exists$"), "ID_ACTION4");
        // Each refused name reopens the prompt, so each Rename looks for the prompt that follows
        // the one just answered.
        std::string prompt = Rename("..");
        prompt = Rename("a/b", prompt);
        prompt = Rename("", prompt);
        prompt = Rename("data.bin", prompt);  // unchanged: No asks again
        const std::string window = GuiSession::Get().Display().FindNextWindow("^Rename file$", prompt);
        GuiSession::Get().Display().Screenshot(window, "rename-prompt");
        Rename("数据 new.bin", prompt);
    });
    // A rename answer is action 6 followed by the new name. The empty name brought no box, so
    // three boxes came from four refusals.
    EXPECT_EQ(LastAnswer(h), "file exists 6 数据 new.bin");
    EXPECT_EQ(boxes_, (std::vector<std::string>{
                          "Rename file: Filename invalid", "Rename file: Filename invalid",
                          "Filename unchanged: You did not enter a new name for the file. Overwrite the file instead?"}));

    // Unchanged and Yes: overwrite. Cancel in the prompt: skip.
    boxes_.clear();
    // Yes on "Filename unchanged" turns the rename into an overwrite, action 1.
    boxAnswers_ = {wxYES};
    CEngineHarness& yes = Ask(Request(false, wxS("data.bin")));
    Process([&] {
        Choose(GuiSession::Get().Display().FindWindow("^Target file already exists$"), "ID_ACTION4");
        Rename("data.bin");
    });
    EXPECT_EQ(LastAnswer(yes), "file exists 1 ");
    CEngineHarness& cancel = Ask(Request(false, wxS("data.bin")));
    Process([&] {
        Choose(GuiSession::Get().Display().FindWindow("^Target file already exists$"), "ID_ACTION4");
        ClickControl(GuiSession::Get().Display().FindWindow("^Rename file$"), "wxID_CANCEL");
    });
    EXPECT_EQ(LastAnswer(cancel), "file exists 7 ");

    // A default of rename goes to the prompt directly.
    CDefaultFileExistsDlg::StoreDefault(false, CFileExistsNotification::action_rename);
    CEngineHarness& direct = Ask(Request(false, wxS("data.bin")));
    Process([&] { Rename("other.bin"); });
    EXPECT_EQ(LastAnswer(direct), "file exists 6 other.bin");
}

TEST_F(FileExistsGui, DefaultActionsDialog)
{
    // The run's defaults: position p is action p - 1.
    CDefaultFileExistsDlg::StoreDefault(true, CFileExistsNotification::action_skip);
    // The first callback runs the modal dialog; the second runs as the user while it is shown. The
    // returned string is what the user side failed with.
    std::string failure = ks::test::WhileShown(
        [&] {
            CDefaultFileExistsDlg dialog;
            // With false both choices are shown, and Run with two null pointers works on the run's
            // stored defaults.
            ASSERT_TRUE(dialog.Load(frame_, false));
            EXPECT_TRUE(dialog.Run(nullptr, nullptr));
        },
        [&] {
            const std::string window = GuiSession::Get().Display().FindWindow("^Default file exists action$");
            // The stored skip shows at position 8, and the unset upload default shows at position
            // 0.
            EXPECT_EQ(AskGui<int>([] { return dynamic_cast<wxChoice*>(TopControl("ID_DOWNLOAD_ACTION"))->GetSelection(); }),
                      8);
            EXPECT_EQ(AskGui<int>([] { return dynamic_cast<wxChoice*>(TopControl("ID_UPLOAD_ACTION"))->GetSelection(); }),
                      0);
            GuiSession::Get().Display().Screenshot(window, "default-file-exists");
            OnGuiThread([] {
                // Position 0 stores -1 (unset) for downloads, and position 3 stores action 2 for
                // uploads, as checked below.
                dynamic_cast<wxChoice*>(TopControl("ID_DOWNLOAD_ACTION"))->SetSelection(0);
                dynamic_cast<wxChoice*>(TopControl("ID_UPLOAD_ACTION"))->SetSelection(3);
            });
            ClickControl(window, "wxID_OK");
        });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(CDefaultFileExistsDlg::GetDefault(true), -1);
    EXPECT_EQ(CDefaultFileExistsDlg::GetDefault(false), 2);

    // From the queue with only downloads selected.
    Action download = CFileExistsNotification::action_if_newer;
    failure = ks::test::WhileShown(
        [&] {
            CDefaultFileExistsDlg dialog;
            // With true and only a download pointer, the upload controls are hidden. The choice
            // starts at the pointed value: if_newer shows at position 3.
            ASSERT_TRUE(dialog.Load(frame_, true));
            EXPECT_TRUE(dialog.Run(&download, nullptr));
        },
        [&] {
            const std::string window = GuiSession::Get().Display().FindWindow("^Default file exists action$");
            EXPECT_FALSE(ControlShown("ID_UPLOAD_ACTION"));
            EXPECT_FALSE(ControlShown("ID_UPLOAD_ACTION_DESC"));
            EXPECT_EQ(AskGui<int>([] { return dynamic_cast<wxChoice*>(TopControl("ID_DOWNLOAD_ACTION"))->GetSelection(); }),
                      3);
            // Position 6 is written back into `download` as action_resume, and the run's stored
            // defaults are left alone.
            OnGuiThread([] { dynamic_cast<wxChoice*>(TopControl("ID_DOWNLOAD_ACTION"))->SetSelection(6); });
            ClickControl(window, "wxID_OK");
        });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(download, CFileExistsNotification::action_resume);
    EXPECT_EQ(CDefaultFileExistsDlg::GetDefault(false), 2) << "the run's defaults stay";
}

}  // namespace
