// The request queue between real engines (over the fake protocol, which
// asks whatever a test posts) and the user: answers from the defaults,
// one dialog at a time, the window states that hold dialogs back, engines
// that go away while their questions wait, and the answers each dialog
// hands back.

#include "interface/app/ipc_mutex.h"
#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/tab/async_request_queue.h"
#include "interface/tab/default_file_exists_dialog.h"
#include "interface/tab/verify_cert_dialog.h"

#include "dialog_driver.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/support/engine_harness.h"
#include "engine/support/fake_protocol.h"
#include "engine/support/memory_options.h"
#include "support/peer_process.h"
#include "support/test_environment.h"
#include "support/window_manager.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/textdlg.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using ks::test::AskGui;
using ks::test::CEngineHarness;
using ks::test::CFakeControlSocket;
using ks::test::CFakeServer;
using ks::test::ClickControl;
using ks::test::CMemoryOptions;
using ks::test::ControlLabel;
using ks::test::GuiSession;
using ks::test::OnGuiThread;
using ks::test::PumpOnce;
using ks::test::TopModalDialog;

// Pumps until `done` holds.
void PumpUntil(const std::function<bool()>& done)
{
    // The 30-second deadline covers the whole wait. A failed ASSERT_LT returns only from this void
    // helper, so the caller carries on after a timeout with the failure already recorded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out";
        PumpOnce();
        // The condition is checked again before blocking, so a wait that PumpOnce has already
        // satisfied does not also sit through the 10 ms dispatch.
        if (!done()) {
            // DispatchTimeout waits up to 10 ms for a new event on the active loop, so the loop
            // sleeps between checks instead of spinning. It needs an active event loop.
            wxEventLoopBase::GetActive()->DispatchTimeout(10);
        }
    }
}

// Pumps until nothing is pending any more (posted events handled).
void PumpIdle()
{
    // This is a fixed count of five rounds, not a check. It covers events posted by handlers that
    // ran in earlier rounds, up to that depth.
    for (int i = 0; i < 5; ++i) {
        PumpOnce();
    }
}

// One engine with a held operation that waits for an answer.
struct Tab
{
    // Constructing a Tab connects at once and blocks until the engine reports KS_REPLY_OK, so each
    // Tab is connected to the fake server before any question is asked.
    explicit Tab(CKestrelonEngineContext& context, CFakeServer& fake)
        : harness(std::make_unique<CEngineHarness>(context))
        , fake_(fake)
    {
        CServer server;
        server.SetHost(wxS("queue.example"), 21);
        server.SetUser(wxS("tester"));
        // Connecting is asynchronous: Execute must return KS_REPLY_WOULDBLOCK, and the final
        // result arrives through WaitForReply.
        EXPECT_EQ(harness->engine.Execute(CConnectCommand(server)), KS_REPLY_WOULDBLOCK);
        EXPECT_EQ(harness->WaitForReply(), KS_REPLY_OK);
    }

    // Starts a held operation whose connection asks `request`; returns the
    // request as the engine sent it.
    std::unique_ptr<CAsyncRequestNotification> Ask(std::function<std::unique_ptr<CAsyncRequestNotification>()> make)
    {
        // Holding operations keeps the HOLD command running on the fake server, so the request
        // posted next arrives while an operation waits for its answer.
        fake_.SetHoldOperations(true);
        EXPECT_EQ(harness->engine.Execute(CRawCommand(wxS("HOLD"))), KS_REPLY_WOULDBLOCK);
        // `make` is captured by value, so the posted task owns its own copy and builds the request
        // on the fake's side when it runs.
        fake_.Post([make](CFakeControlSocket& socket) { socket.SendAsyncRequest(make()); }, &harness->Core());
        // This blocks until the engine emits an asyncrequest notification. That notification, not
        // the object `make` built, is what the tests hand to the queue.
        return harness->WaitFor<CAsyncRequestNotification>(NotificationId::asyncrequest);
    }

    // Asks another question within the operation that runs.
    std::unique_ptr<CAsyncRequestNotification> AskAgain(
        std::function<std::unique_ptr<CAsyncRequestNotification>()> make)
    {
        // Unlike Ask, this neither holds nor starts a command. It relies on an operation from an
        // earlier Ask on the same tab still running.
        fake_.Post([make](CFakeControlSocket& socket) { socket.SendAsyncRequest(make()); }, &harness->Core());
        return harness->WaitFor<CAsyncRequestNotification>(NotificationId::asyncrequest);
    }

    // Held by pointer so a test can reset it, destroying the engine while the Tab and any queued
    // request for that engine still exist.
    std::unique_ptr<CEngineHarness> harness;
    // This is the fixture's shared fake. tabs_ is declared after fake_ and is cleared first in
    // TearDown, so every Tab is gone before the fake it refers to.
    CFakeServer& fake_;
};

// Builds a file-exists request with fixed local and remote details. `action` is cast into
// OverwriteAction as it is; the default of -1 is what the first test's cases use for a request
// with no action of its own.
std::unique_ptr<CAsyncRequestNotification> FileExists(bool download, int action = -1, bool ascii = false,
                                                      const wxString& name = wxS("report.txt"))
{
    auto request = std::make_unique<CFileExistsNotification>();
    request->isDownload = download;
    // The local directory name holds non-ASCII characters, so any dialog showing this path shows
    // non-ASCII text.
    request->localName = wxS("/home/tester/下载/") + name;
    request->localSize = 1234567;
    // A fixed local modification time, stored at minute precision.
    request->localModTime = CTimestamp(wxDateTime(1, wxDateTime::Mar, 2024, 9, 30), CTimestamp::minutes);
    request->remoteName = name;
    request->remoteDir = CServerPath(wxS("/pub/reports"));
    request->remoteSize = -1;
    request->textMode = ascii;
    request->action = static_cast<CFileExistsNotification::OverwriteAction>(action);
    return request;
}

// A host-key request is always for port 22, which is why later tests expect labels such as
// "one.example:22".
std::unique_ptr<CAsyncRequestNotification> HostKey(const char* host, const char* fingerprint)
{
    return std::make_unique<CHostKeyNotification>(wxString::FromUTF8(host), 22, wxString::FromUTF8(fingerprint));
}

std::unique_ptr<CAsyncRequestNotification> Certificate(int port, unsigned int failures)
{
    const unsigned char bytes[] = {0x30, 0x82, 0x01};
    const wxDateTime now = wxDateTime::Now();
    CCertificate certificate(bytes, sizeof bytes, now - wxDateSpan::Days(1), now + wxDateSpan::Days(300), wxS("01"),
                             wxS("RSA"), 2048, wxS("RSA-SHA256"), wxS("AA:BB"), wxS("CC:DD"), wxS("CN=CA"),
                             wxS("CN=127.0.0.1"), {});
    auto request = std::make_unique<CCertificateNotification>(wxS("127.0.0.1"), port, wxS("TLS1.3"), wxS("X25519"),
                                                               wxS("AES-256-GCM"), wxS("AEAD"),
                                                               std::vector<CCertificate>{certificate});
    request->SetVerifyResult(failures);
    return request;
}

class AsyncRequestQueueGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The static flag loads the XRC files once for all tests in the process. The options,
        // settings locations, frame and queue are made anew for each test.
        GuiSession::Get();
        static bool loaded = false;
        if (!loaded) {
            GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/requests.xrc");
            GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/dialogs.xrc");
            loaded = true;
        }
        COptions::Create(CLocalPath());
        dir_ = ks::test::MakeTempDir("settings") + "/";
        const wxString dir = wxString::FromUTF8(dir_);
        // Every settings kind maps to "<temp dir><kind>.xml", which is how the certificate test
        // finds trustedcerts.xml. The previous locations are kept so TearDown can restore them.
        previous_ = SetSettingsLocations({[dir](const wxString& kind) { return dir + kind + wxS(".xml"); }, {}});
        // The inter-process mutex keeps its lock files in the same temporary directory.
        CInterProcessMutex::SetLockDirectory(dir);
        frame_ = new wxFrame(nullptr, wxID_ANY, wxS("Queue host"), wxPoint(0, 0), wxSize(600, 400));
        frame_->Show();
        // The queue's parent is a shown frame, which the window-state tests later iconize.
        queue_ = std::make_unique<CAsyncRequestQueue>(frame_);
    }
    void TearDown() override
    {
        // Tabs and their engines go before the queue, and the queue before its parent frame.
        // wxWindow::Destroy on a frame is deferred, so PumpIdle lets it run before the options and
        // settings locations are reset.
        tabs_.clear();
        queue_.reset();
        frame_->Destroy();
        PumpIdle();
        CInterProcessMutex::SetLockDirectory(wxString());
        SetSettingsLocations(previous_);
        COptions::Destroy();
    }

    Tab& NewTab()
    {
        // Each Tab is held by unique_ptr, so the reference returned stays valid while tabs_ grows.
        tabs_.push_back(std::make_unique<Tab>(context_, fake_));
        return *tabs_.back();
    }

    // Hands the tab's question to the queue; false when answered at once.
    bool Add(Tab& tab, std::function<std::unique_ptr<CAsyncRequestNotification>()> make)
    {
        auto request = tab.Ask(std::move(make));
        EXPECT_TRUE(request);
        // AddRequest returns true when it queued the request and false when it answered it at once
        // from the defaults.
        return queue_->AddRequest(tab.harness->engine, std::move(request));
    }

    // The answer the engine took last, once its operation ended.
    std::string Answer(Tab& tab)
    {
        // An answer lets the held operation finish, so WaitForReply reports OK. Answers lists
        // every answer the fake received, in order; an empty list yields an empty string.
        EXPECT_EQ(tab.harness->WaitForReply(), KS_REPLY_OK);
        const std::vector<std::string> answers = fake_.Answers();
        return answers.empty() ? std::string() : answers.back();
    }

    // Runs the queue until it is empty while `user` answers its dialogs.
    void Process(const std::function<void()>& user)
    {
        std::string failure;
        // The user script runs on its own thread because the dialogs run modally on the GUI
        // thread, which this thread keeps pumping.
        std::thread thread([&] {
            try {
                user();
            }
            catch (const std::exception& e) {
                failure = e.what();
                // When a step throws, the top modal dialog is cancelled on the GUI thread. Its
                // modal loop then ends, and PumpUntil can finish instead of running into its
                // deadline.
                OnGuiThread([] {
                    if (wxDialog* dialog = TopModalDialog()) {
                        dialog->EndModal(wxID_CANCEL);
                    }
                });
            }
        });
        // Processing is done once the queue holds nothing. Each dialog's answer lets the queue
        // move on to the next request.
        PumpUntil([&] { return queue_->PendingCount() == 0; });
        thread.join();
        // `failure` is read only after join, so the thread's write to it has completed.
        EXPECT_EQ(failure, "");
    }

    CMemoryOptions engineOptions_;
    // context_ is built from engineOptions_, so engineOptions_ must be declared before it. Every
    // Tab shares this one context.
    CKestrelonEngineContext context_{engineOptions_};
    CFakeServer fake_;
    std::vector<std::unique_ptr<Tab>> tabs_;
    // A raw pointer, because TearDown ends the frame with Destroy rather than delete.
    wxFrame* frame_{};
    std::unique_ptr<CAsyncRequestQueue> queue_;
    std::string dir_;
    SettingsLocations previous_;
};

TEST_F(AsyncRequestQueueGui, FileExistsDefaultsAnswerAtOnceOrQueue)
{
    struct Case
    {
        const char* what;
        bool download;
        int action;       // the request's own
        int runDownload;  // the run's defaults
        int runUpload;
        int option60;
        int option61;
        int option62;
        bool ascii;
        // -1 means AddRequest must queue the request. Any other value is the action the fake must
        // receive at once.
        int answer;  // -1: queued
    };
    // For example, "the run's default before option 60" is a download with no action of its own, a
    // run download default of 2 and option 60 of 3: it is answered with 2. In the ASCII cases,
    // option 60 of 5 gives 1 unless option 62 is 1, which keeps 5.
    const Case cases[] = {
        {"the request's own action", true, 1, -1, -1, 0, 0, 0, false, 1},
        {"the request asks although option 60 answers", true, 0, -1, -1, 3, 0, 0, false, -1},
        {"nothing set", true, -1, -1, -1, 0, 0, 0, false, -1},
        {"option 60 for a download", true, -1, -1, -1, 3, 0, 0, false, 3},
        {"option 61 unset for an upload", false, -1, -1, -1, 3, 0, 0, false, -1},
        {"option 61 for an upload", false, -1, -1, -1, 0, 7, 0, false, 7},
        {"the run's default before option 60", true, -1, 2, -1, 3, 0, 0, false, 2},
        {"the run's upload default", false, -1, 2, 4, 0, 0, 0, false, 4},
        {"ASCII resume becomes overwrite", true, -1, -1, -1, 5, 0, 0, true, 1},
        {"ASCII resume allowed by option 62", true, -1, -1, -1, 5, 0, 1, true, 5},
        {"binary resume", false, -1, -1, -1, 0, 5, 0, false, 5},
        {"rename always asks", true, -1, -1, -1, 6, 0, 0, false, -1},
        {"the run's rename asks", true, -1, 6, -1, 3, 0, 0, false, -1},
        {"an option out of range", true, -1, -1, -1, 9, 0, 0, false, -1},
    };
    for (const Case& c : cases) {
        // Every case stores both run defaults, even those it does not use, so no value carries
        // over from the previous case. With -1 stored, as in "option 60 for a download", the
        // answer comes from the options.
        CDefaultFileExistsDlg::StoreDefault(true, static_cast<CDefaultFileExistsDlg::Action>(c.runDownload));
        CDefaultFileExistsDlg::StoreDefault(false, static_cast<CDefaultFileExistsDlg::Action>(c.runUpload));
        COptions::Get()->SetIntOption(OPTION_FILEEXISTS_DOWNLOAD, c.option60);
        COptions::Get()->SetIntOption(OPTION_FILEEXISTS_UPLOAD, c.option61);
        COptions::Get()->SetIntOption(OPTION_ASCIIRESUME, c.option62);
        Tab& tab = NewTab();
        const bool queued = Add(tab, [&] { return FileExists(c.download, c.action, c.ascii); });
        EXPECT_EQ(queued, c.answer < 0) << c.what;
        if (!queued) {
            // The fake records this answer as "file exists <action> " with a trailing space, and
            // the expected text is built the same way.
            EXPECT_EQ(Answer(tab), "file exists " + std::to_string(c.answer) + " ") << c.what;
        }
        // The engine is removed before its Tab is popped, while the engine still exists.
        queue_->RemoveEngine(&tab.harness->engine);
        tabs_.pop_back();
        EXPECT_EQ(queue_->PendingCount(), queued ? 1u : 0u) << c.what << ": the front one stays until processed";
        // Pumping lets the queue process its front request, which it then drops because its engine
        // is gone.
        PumpIdle();
        EXPECT_EQ(queue_->PendingCount(), 0u) << c.what << ": dropped without its engine";
    }
}

TEST_F(AsyncRequestQueueGui, OneDialogAtATimeAndTrustedKeysAnswerTheRest)
{
    Tab& first = NewTab();
    Tab& second = NewTab();
    Tab& third = NewTab();
    EXPECT_TRUE(Add(first, [] { return HostKey("one.example", "SHA256:one"); }));
    EXPECT_TRUE(Add(second, [] { return HostKey("two.example", "SHA256:two"); }));
    EXPECT_TRUE(Add(third, [] { return HostKey("one.example", "SHA256:one"); }));
    // AddRequest queues all three without showing anything. The first dialog appears only once
    // Process pumps events.
    EXPECT_EQ(queue_->PendingCount(), 3u) << "nothing asked inside AddRequest";

    Process([&] {
        auto& display = GuiSession::Get().Display();
        std::string window = display.FindWindow("^Unknown host key$");
        EXPECT_EQ(ControlLabel("ID_HOST"), "one.example:22");
        // Counts modal dialogs among all top-level windows on the GUI thread, which checks that
        // only one is up while three requests wait.
        EXPECT_EQ(AskGui<int>([] {
                      int modal = 0;
                      for (wxWindow* w : wxTopLevelWindows) {
                          auto* dialog = dynamic_cast<wxDialog*>(w);
                          modal += dialog && dialog->IsModal() ? 1 : 0;
                      }
                      return modal;
                  }),
                  1);
        // OK trusts one.example's key. The third request names the same host and fingerprint, so
        // the next dialog found belongs to the second tab.
        ClickControl(window, "wxID_OK");
        // The third asked for the key just trusted: no dialog for it.
        window = display.FindNextWindow("^Unknown host key$", window);
        EXPECT_EQ(ControlLabel("ID_HOST"), "two.example:22");
        // Cancelling the second tab's dialog makes the fake record "host key 0 0".
        ClickControl(window, "wxID_CANCEL");
    });
    // Each tab's held operation ends once its answer arrives.
    for (Tab* tab : {&first, &second, &third}) {
        EXPECT_EQ(tab->harness->WaitForReply(), KS_REPLY_OK);
    }
    // Answers are in order of arrival: the first, then the third (answered by the trust just
    // given), then the second.
    EXPECT_EQ(fake_.Answers(), (std::vector<std::string>{"host key 1 0", "host key 1 0", "host key 0 0"}))
        << "the third is answered right after the first";
}

TEST_F(AsyncRequestQueueGui, ANewRequestReplacesTheEnginesWaitingOneButNotTheFront)
{
    Tab& front = NewTab();
    Tab& other = NewTab();
    EXPECT_TRUE(Add(front, [] { return HostKey("front.example", "SHA256:f"); }));
    EXPECT_TRUE(Add(other, [] { return HostKey("other.example", "SHA256:o1"); }));
    // The engines ask again (their first questions are over).
    EXPECT_TRUE(queue_->AddRequest(other.harness->engine,
                                   other.AskAgain([] { return HostKey("other.example", "SHA256:o2"); })));
    // The other engine's new question takes the place of its waiting one, so the count stays at 2.
    EXPECT_EQ(queue_->PendingCount(), 2u);
    EXPECT_TRUE(queue_->AddRequest(front.harness->engine,
                                   front.AskAgain([] { return HostKey("front.example", "SHA256:f2"); })));
    // The front engine's second question is added behind rather than replacing its first, which
    // brings the count to 3.
    EXPECT_EQ(queue_->PendingCount(), 3u) << "the front one is never replaced";

    Process([&] {
        auto& display = GuiSession::Get().Display();
        // The old front question is no longer awaited: dropped unasked.
        std::string window = display.FindWindow("^Unknown host key$");
        // The queue is now front's first question, other's second, then front's second. The first
        // is dropped, so other's second is shown first.
        EXPECT_EQ(ControlLabel("ID_FINGERPRINT"), "SHA256:o2");
        ClickControl(window, "wxID_CANCEL");
        window = display.FindNextWindow("^Unknown host key$", window);
        // The front engine's second question comes last.
        EXPECT_EQ(ControlLabel("ID_FINGERPRINT"), "SHA256:f2");
        ClickControl(window, "wxID_CANCEL");
    });
}

TEST_F(AsyncRequestQueueGui, AHeldMouseButtonDelaysTheDialog)
{
    auto& display = GuiSession::Get().Display();
    Tab& tab = NewTab();
    // The button is pressed at 300,300, inside the 600x400 frame placed at the origin.
    display.Xdotool({"mousemove", "300", "300"});
    display.Xdotool({"mousedown", "1"});
    // Waits until wx itself sees the left button down, so the request is added only once the held
    // state is visible to the queue.
    PumpUntil([] { return wxGetMouseState().LeftIsDown(); });
    EXPECT_TRUE(Add(tab, [] { return HostKey("held.example", "SHA256:h"); }));
    PumpIdle();
    // No dialog appears although events were pumped; the request is still pending.
    EXPECT_EQ(TopModalDialog(), nullptr);
    EXPECT_EQ(queue_->PendingCount(), 1u);

    Process([&] {
        // Releasing the button lets the queue show the dialog, which FindWindow then waits for.
        display.Xdotool({"mouseup", "1"});
        ClickControl(display.FindWindow("^Unknown host key$"), "wxID_OK");
    });
    // OK on a host-key dialog gives "host key 1 0".
    EXPECT_EQ(Answer(tab), "host key 1 0");
}

TEST_F(AsyncRequestQueueGui, AMinimisedWindowGetsAttentionAndNoDialog)
{
    auto& display = GuiSession::Get().Display();
    // A window manager is started so that iconizing the frame takes effect and WM_STATE is set on
    // its window.
    ks::test::WindowManager wm(display);
    wm.Start(PumpOnce);
    const std::string frameWindow = display.FindWindow("^Queue host$", std::chrono::seconds(30), PumpOnce);
    // xprop reads one property of the frame's X window. PumpOnce is passed so GUI events keep
    // being handled while the program runs.
    auto xprop = [&](const char* property) {
        return ks::test::RunProgram({"xprop", "-id", frameWindow, property}, display.Env(), "",
                                    std::chrono::seconds(10), PumpOnce)
            .out;
    };
    frame_->Iconize();
    // Waits until the window manager reports the frame as iconic.
    PumpUntil([&] { return xprop("WM_STATE").find("Iconic") != std::string::npos; });

    Tab& tab = NewTab();
    EXPECT_TRUE(Add(tab, [] { return HostKey("minimised.example", "SHA256:m"); }));
    PumpIdle();
    EXPECT_EQ(TopModalDialog(), nullptr);
    const std::string hints = xprop("WM_HINTS");
    // Instead of showing a dialog, the queue asks for attention, which sets the urgency hint that
    // xprop reports in WM_HINTS.
    EXPECT_NE(hints.find("urgency hint bit is set"), std::string::npos) << hints;

    EXPECT_EQ(queue_->PendingCount(), 1u) << "waits for the window";
    // The request is still queued, so its engine is taken out of the queue before TearDown
    // destroys the tabs.
    queue_->RemoveEngine(&tab.harness->engine);
}

TEST_F(AsyncRequestQueueGui, EnginesDestroyedWhileTheirRequestsWaitLeaveNothingBehind)
{
    Tab& front = NewTab();
    Tab& waiting = NewTab();
    Tab& last = NewTab();
    EXPECT_TRUE(Add(front, [] { return HostKey("front.example", "SHA256:f"); }));
    EXPECT_TRUE(Add(waiting, [] { return HostKey("waiting.example", "SHA256:w"); }));
    EXPECT_TRUE(Add(last, [] { return HostKey("last.example", "SHA256:l"); }));

    // Gone before its turn.
    queue_->RemoveEngine(&waiting.harness->engine);
    // The count falls from 3 to 2 at once because the waiting tab's request was not at the front.
    waiting.harness.reset();
    EXPECT_EQ(queue_->PendingCount(), 2u);

    Process([&] {
        auto& display = GuiSession::Get().Display();
        std::string window = display.FindWindow("^Unknown host key$");
        EXPECT_EQ(ControlLabel("ID_HOST"), "front.example:22");
        // Gone while its question is on screen.
        AskGui<bool>([&] {
            // This runs on the GUI thread while the front dialog is still up. The click below
            // closes the dialog, and no answer reaches the fake because the engine is gone.
            queue_->RemoveEngine(&front.harness->engine);
            front.harness.reset();
            return true;
        });
        ClickControl(window, "wxID_OK");
        window = display.FindNextWindow("^Unknown host key$", window);
        EXPECT_EQ(ControlLabel("ID_HOST"), "last.example:22");
        ClickControl(window, "wxID_OK");
    });
    EXPECT_EQ(Answer(last), "host key 1 0");
    // Only the last tab's answer reaches the fake. The front's OK is not delivered, and the
    // removed tab was never asked.
    EXPECT_EQ(fake_.Answers(), std::vector<std::string>{"host key 1 0"});
}

TEST_F(AsyncRequestQueueGui, CertificatesVerifiedOrTrustedNeedNoOne)
{
    Tab& tab = NewTab();
    // A verification result of 0 is answered at once with "certificate 1", without a dialog.
    EXPECT_FALSE(Add(tab, [] { return Certificate(990, 0); })) << "verified";
    EXPECT_EQ(Answer(tab), "certificate 1");
    struct stat st{};
    // stat fails because no trustedcerts.xml was written to the settings directory.
    EXPECT_NE(stat((dir_ + "trustedcerts.xml").c_str(), &st), 0) << "a verified certificate is not remembered";

    // An unknown issuer is queued and asked about.
    EXPECT_TRUE(Add(tab, [] { return Certificate(990, CERTVERIFY_UNKNOWN_ISSUER); }));
    Process([&] {
        auto& display = GuiSession::Get().Display();
        const std::string window = display.FindWindow("^Unknown certificate$");
        ClickControl(window, "wxID_OK");
    });
    EXPECT_EQ(Answer(tab), "certificate 1");
    // After OK without "always", the same certificate on the same port is answered at once for as
    // long as this queue lives.
    EXPECT_FALSE(Add(tab, [] { return Certificate(990, CERTVERIFY_UNKNOWN_ISSUER); })) << "trusted for the run";
    EXPECT_EQ(Answer(tab), "certificate 1");
    // Port 991 is asked about again, so the trust given for the run is tied to the port as well.
    EXPECT_TRUE(Add(tab, [] { return Certificate(991, CERTVERIFY_UNKNOWN_ISSUER); })) << "another port";
    Process([&] { ClickControl(GuiSession::Get().Display().FindWindow("^Unknown certificate$"), "wxID_CANCEL"); });
    // Cancel answers "certificate 0".
    EXPECT_EQ(Answer(tab), "certificate 0");
}

TEST_F(AsyncRequestQueueGui, InteractiveLoginAsksForThePassword)
{
    // Each round, once accepted and once cancelled, uses a new tab whose "ASK 1" command raises a
    // login request.
    for (const bool ok : {true, false}) {
        Tab& tab = NewTab();
        // The request is made in place: operations are held, ASK 1 is run, and the engine's
        // notification is awaited, all before AddRequest receives it.
        EXPECT_TRUE(queue_->AddRequest(tab.harness->engine, [&] {
            fake_.SetHoldOperations(true);
            EXPECT_EQ(tab.harness->engine.Execute(CRawCommand(wxS("ASK 1"))), KS_REPLY_WOULDBLOCK);
            return tab.harness->WaitFor<CAsyncRequestNotification>(NotificationId::asyncrequest);
        }()));
        Process([&] {
            auto& display = GuiSession::Get().Display();
            const std::string window = display.FindWindow("^Enter password$");
            if (ok) {
                // The password is typed by setting the text control on the GUI thread, so the
                // screenshot that follows shows the filled-in dialog.
                OnGuiThread([] {
                    if (auto* text = dynamic_cast<wxTextCtrl*>(ks::test::TopControl("ID_PASSWORD"))) {
                        text->SetValue(wxS("s3cret"));
                    }
                });
                display.Screenshot(window, "interactive-login");
            }
            ClickControl(window, ok ? "wxID_OK" : "wxID_CANCEL");
        });
        // OK answers "login 1" and cancel "login 0". The tab is then popped so the next round
        // starts fresh.
        EXPECT_EQ(Answer(tab), ok ? "login 1" : "login 0");
        tabs_.pop_back();
    }
}

}  // namespace
