// The status bar's indicators and the receive lamp with tabs connected to a
// real proftpd: plain FTP, FTP with TLS whose certificate verifies against
// the test's CA, FTP with TLS and a self-signed certificate accepted in the
// dialog, and an SFTP server record; then a speed-limited download whose
// activity notifications ring the lamp while the test ticks its timer.

#include "interface/frame/status_bar.h"

#include "engine/activity_flags.h"
#include "engine/commands.h"
#include "engine/kestrelon_engine.h"
#include "engine/notification.h"
#include "engine/option_index.h"
#include "interface/app/ipc_mutex.h"
#include "interface/app/settings_locations.h"
#include "interface/app/theme_provider.h"
#include "interface/frame/indicator.h"
#include "interface/frame/led.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/verify_cert_dialog.h"

#include "dialog_driver.h"
#include "gui_session.h"
#include "support/proftpd_peer.h"
#include "support/test_certificates.h"
#include "tab_test_support.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

using ks::test::GuiSession;
using ks::test::WhileShown;

// A timer that never fires by itself: the test ticks it.
class ManualTimer final : public wxTimer
{
public:
    // Start reports success without arming anything, and Stop does nothing, so the lamp's polling
    // advances only when the test sends a timer event itself through its tick lambda.
    bool Start(int, bool) override { return true; }
    void Stop() override {}
};

// The fixture builds a frame holding the status bar and sends settings and lock files to a
// temporary directory. Engine requests are routed so that verified certificates are trusted at
// once, while unverified ones are parked in question_ for the test to answer.
class StatusBarPeer : public ::testing::Test
{
protected:
    StatusBarPeer()
    {
        // The dialogs the tests open come from these XRC files. Image handlers must be registered
        // before anything loads a PNG, such as the lamp's strip.
        GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/requests.xrc");
        GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/panes.xrc");
        wxInitAllImageHandlers();
        CThemeProvider::SetResourceDirSource(
            [] { return CLocalPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/")); });
        // The provider is created with new here and handed to wxArtProvider::Delete in the
        // destructor.
        provider_ = new CThemeProvider;

        frame_ = new wxFrame(nullptr, wxID_ANY, "Status bar", wxDefaultPosition, wxSize(700, 200));
        bar_ = new CStatusBar(frame_);
        frame_->SetStatusBar(bar_);
        frame_->Show();
        // The bar shows indicators for the current context, so making this tab current ties the
        // bar to the connection under test.
        CContextManager::Get()->SetCurrentContext(&state_);

        // Certificates that verify are accepted without a question; the
        // others wait for the test to show the question.
        const wxString settings = wxString::FromUTF8(ks::test::MakeTempDir("settings") + "/");
        // Each settings kind maps to "<kind>.xml" in the temporary directory. The previous
        // locations are kept so the destructor can put them back.
        previousLocations_ =
            SetSettingsLocations({[settings](const wxString& kind) { return settings + kind + wxS(".xml"); }, {}});
        CInterProcessMutex::SetLockDirectory(settings);
        // Log lines pile up in log_ only so the download test can print them when its wait times
        // out.
        host_.Dispatch().SetLogHandoff(
            [this](std::unique_ptr<CLogmsgNotification> line) { log_ += line->msg.utf8_string() + "\n"; });
        host_.Dispatch().SetRequestHandoff([this](CKestrelonEngine& engine,
                                                  std::unique_ptr<CAsyncRequestNotification> request) {
            // Requests other than certificates skip this block and are answered unchanged at once.
            if (request->GetRequestID() == RequestId::certificate) {
                auto& certificate = static_cast<CCertificateNotification&>(*request);
                if (certificate.IsVerified()) {
                    certificate.SetTrusted(true);
                }
                else {
                    // Returning without a reply leaves the engine waiting. Connect's wait ends as
                    // soon as question_ is set, and the test answers later with
                    // SetAsyncRequestReply.
                    question_ = std::move(request);
                    return;
                }
            }
            // A verified certificate reaches this line already marked trusted.
            engine.SetAsyncRequestReply(request);
        });
    }
    ~StatusBarPeer() override
    {
        // Destroy defers deletion, and RunPending lets pending events run, including that
        // deletion. Only then are the provider, resource source, lock directory and settings
        // locations undone.
        frame_->Destroy();
        host_.RunPending();
        wxArtProvider::Delete(provider_);
        CThemeProvider::SetResourceDirSource({});
        CInterProcessMutex::SetLockDirectory(wxString());
        SetSettingsLocations(previousLocations_);
    }

    // When no certificate is given, the peer keeps its own certificate files. server_ is an FTP
    // record both with and without TLS, using the peer's port, user and password.
    void StartProftpd(bool tls, const ks::test::ServerCertificate* certificate = nullptr)
    {
        ks::test::ProftpdPeer::Options o;
        o.tls = tls;
        if (certificate) {
            o.cert_file = certificate->cert_file;
            o.key_file = certificate->key_file;
        }
        proftpd_ = std::make_unique<ks::test::ProftpdPeer>(o);
        proftpd_->Start();
        server_ = ks::test::FtpServer("127.0.0.1", static_cast<unsigned int>(proftpd_->Port()),
                                      wxString::FromUTF8(proftpd_->User()),
                                      wxString::FromUTF8(proftpd_->Password()), FTP);
    }

    void Connect()
    {
        // The wait stops in either of two states: a certificate question is parked, or the tab is
        // idle with a remote directory.
        ASSERT_TRUE(state_.Connect(server_, CServerPath("/")));
        ASSERT_TRUE(host_.RunUntil([this] { return question_ || (state_.IsRemoteIdle() && state_.GetRemoteDir()); }));
    }
    void WaitConnected()
    {
        // Unlike Connect, this wait has no exit for a question. It is used when none is expected,
        // or after one has been answered.
        ASSERT_TRUE(host_.RunUntil([this] { return state_.IsRemoteIdle() && state_.GetRemoteDir(); }));
        ASSERT_TRUE(state_.GetEngine()->IsConnected());
    }

    // Clicks the lock; `user` acts on the dialog window that opens.
    void ClickLock(const std::string& title, const std::function<void(const std::string&)>& user)
    {
        // For plain FTP the tests expect this to be null, so its presence is asserted before
        // clicking.
        CIndicator* lock = bar_->GetEncryptionIndicator();
        ASSERT_NE(nullptr, lock);
        // WhileShown runs the first lambda, which opens the dialog, and runs the second while that
        // dialog is shown. It returns a failure text, empty on success.
        const std::string failure = WhileShown(
            [&] {
                // The lock receives only a left-button release, with no press before it.
                wxMouseEvent click(wxEVT_LEFT_UP);
                lock->ProcessWindowEvent(click);
            },
            [&] { user(GuiSession::Get().Display().FindWindow(title)); });
        EXPECT_EQ("", failure);
    }
    static std::string VerifyResult()
    {
        std::string text = ks::test::ControlLabel("ID_VERIFYRESULT");
        // Newlines become spaces so the label can be compared as one line: "a\nb" becomes "a b".
        for (char& c : text) {
            c = c == '\n' ? ' ' : c;
        }
        return text;
    }

    // The GUI first: the tab host then keeps it.
    bool gui_{(GuiSession::Get(), true)};
    ks::test::TabHost host_;
    CState& state_{host_.NewTab()};
    CThemeProvider* provider_{};
    wxFrame* frame_{};
    CStatusBar* bar_{};
    std::unique_ptr<ks::test::ProftpdPeer> proftpd_;
    CServer server_;
    // question_ is non-null only while an unverified certificate waits for an answer.
    std::unique_ptr<CAsyncRequestNotification> question_;
    SettingsLocations previousLocations_;
    std::string log_;
};

TEST_F(StatusBarPeer, PlainFtpShowsTheTransferTypeAndNoLock)
{
    StartProftpd(false);
    Connect();
    WaitConnected();
    EXPECT_NE(nullptr, bar_->GetTransferTypeIndicator());
    EXPECT_EQ(nullptr, bar_->GetEncryptionIndicator());
}

TEST_F(StatusBarPeer, VerifiedTlsShowsTheLockWithoutAQuestion)
{
    StartProftpd(true);
    // Pointing SSL_CERT_FILE at the peer's CA lets its certificate verify, so no question is
    // parked. The variable stays set for the rest of the process.
    setenv("SSL_CERT_FILE", proftpd_->CaFile().c_str(), 1);
    Connect();
    ASSERT_EQ(nullptr, question_) << "a verified certificate was asked about";
    WaitConnected();
    EXPECT_NE(nullptr, bar_->GetTransferTypeIndicator());
    ASSERT_NE(nullptr, bar_->GetEncryptionIndicator());

    ClickLock("^Certificate details$", [](const std::string& window) {
        EXPECT_EQ("The certificate was verified.", VerifyResult());
        GuiSession::Get().Display().Screenshot(window, "details-verified");
        ks::test::ClickControl(window, "wxID_OK");
    });

    // A tab without a server takes both away.
    CState* empty = CContextManager::Get()->CreateState();
    CContextManager::Get()->SetCurrentContext(empty);
    EXPECT_EQ(nullptr, bar_->GetTransferTypeIndicator());
    EXPECT_EQ(nullptr, bar_->GetEncryptionIndicator());
    CContextManager::Get()->SetCurrentContext(&state_);
    EXPECT_NE(nullptr, bar_->GetEncryptionIndicator());
}

TEST_F(StatusBarPeer, SelfSignedCertificateAcceptedInTheDialogShowsTheLock)
{
    ks::test::TestCertificates certificates;
    const ks::test::ServerCertificate selfSigned = certificates.SelfSigned();
    // The self-signed certificate does not chain to the test CA, so even with SSL_CERT_FILE set it
    // fails verification and the handoff parks it.
    StartProftpd(true, &selfSigned);
    setenv("SSL_CERT_FILE", certificates.CaFile().c_str(), 1);
    Connect();
    ASSERT_NE(nullptr, question_);
    auto& request = static_cast<CCertificateNotification&>(*question_);
    CVerifyCertDialog verifier;
    // Clicking OK in the dialog marks the request trusted. The reply is then sent by hand, because
    // the handoff returned without replying.
    const std::string failure = WhileShown([&] { verifier.ShowVerificationDialog(request); },
                                           [&] {
                                               const std::string window =
                                                   GuiSession::Get().Display().FindWindow("^Unknown certificate$");
                                               ks::test::ClickControl(window, "wxID_OK");
                                           });
    ASSERT_EQ("", failure);
    ASSERT_TRUE(request.IsTrusted());
    ASSERT_TRUE(state_.GetEngine()->SetAsyncRequestReply(question_));
    WaitConnected();
    ASSERT_NE(nullptr, bar_->GetEncryptionIndicator());

    ClickLock("^Certificate details$", [](const std::string& window) {
        EXPECT_NE(std::string::npos, VerifyResult().find("not issued by a trusted certificate authority"))
            << VerifyResult();
        GuiSession::Get().Display().Screenshot(window, "details-self-signed");
        ks::test::ClickControl(window, "wxID_OK");
    });
}

TEST_F(StatusBarPeer, SftpRecordShowsTheLockAndItsDetails)
{
    // No connection is made: the tab only gets an SFTP server record and encryption details. Those
    // alone make the lock appear, and the transfer type indicator stays absent.
    CServer sftp = ks::test::FtpServer("127.0.0.1", 22, "user", "secret", SFTP);
    state_.SetServer(&sftp);
    CSftpEncryptionNotification details;
    details.fingerprint = wxS("ssh-ed25519 255 SHA256:AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcdefg");
    details.kexAlgorithm = wxS("curve25519-sha256");
    details.kexHash = wxS("sha256");
    details.cipherClientToServer = wxS("chacha20-poly1305@openssh.com");
    details.cipherServerToClient = wxS("chacha20-poly1305@openssh.com");
    state_.SetSftpEncryptionInfo(details);
    EXPECT_EQ(nullptr, bar_->GetTransferTypeIndicator());
    ASSERT_NE(nullptr, bar_->GetEncryptionIndicator());

    ClickLock("^Encryption details$", [](const std::string& window) {
        GuiSession::Get().Display().Screenshot(window, "sftp-details");
        ks::test::ClickControl(window, "wxID_OK");
    });
}

TEST_F(StatusBarPeer, SpeedLimitedDownloadRingsTheReceiveLamp)
{
    // Eight 64 KiB blocks give the 512 KiB file.
    StartProftpd(false);
    {
        // 512 KiB at 256 KiB/s: about two seconds of steady receiving.
        std::ofstream file(proftpd_->HomeDir() + "/big.bin", std::ios::binary);
        const std::string block(64 * 1024, 'k');
        for (int i = 0; i < 8; ++i) {
            file << block;
        }
    }
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_INBOUND, 256);
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    auto* receive = new CLed(bar_, 1, wxString::FromUTF8(ks::test::SourceDir() + "/resources/leds.png"),
                             std::make_unique<ManualTimer>());
    bar_->AddChild(-1, CStatusBar::key_receive_led, receive);

    int notifications = 0;
    int litAtNotification = 0;
    // Only direction 1 counts as receiving. Each notification rings the lamp, and IsLit is sampled
    // right after to check that ringing lights it at once.
    host_.Dispatch().SetActivityHandoff([&](int direction) {
        if (direction != 1) {
            return;
        }
        ++notifications;
        receive->Ring();
        litAtNotification += receive->IsLit();
    });
    // Each tick sends one timer event carrying the lamp's own timer, as a real firing would.
    const auto tick = [&] {
        wxTimerEvent event(receive->GetTimer());
        receive->ProcessWindowEvent(event);
    };

    // Logging in and listing move data too; the lamp watches them from the
    // start (an unwatched flag would stay marked and announce nothing more).
    Connect();
    WaitConnected();
    // Up to three ticks let the lamp settle after the login traffic. It must have stopped polling
    // before the counters are reset, so that only the download is counted.
    for (int i = 0; i < 3 && receive->IsPolling(); ++i) {
        tick();
    }
    ASSERT_FALSE(receive->IsPolling());
    notifications = 0;
    litAtNotification = 0;

    bool ended = false;
    state_.GetCommandQueue()->ProcessCommand(std::make_unique<CFileTransferCommand>(
        wxString::FromUTF8(ks::test::MakeTempDir("download") + "/big.bin"), CServerPath("/"), wxS("big.bin"), true,
        t_transferSettings()));
    int ticksLit = 0;
    // Each pass ticks while the lamp is polling and counts the ticks that leave it lit. The loop
    // ends once at least one notification has arrived and the remote side is idle, with a limit of
    // 60 seconds.
    ASSERT_TRUE(host_.RunUntil([&] {
        if (receive->IsPolling()) {
            tick();
            ticksLit += receive->IsLit();
        }
        ended = notifications > 0 && state_.IsRemoteIdle();
        return ended;
    }, std::chrono::seconds(60))) << notifications << " notifications; log:\n" << log_;

    EXPECT_GE(notifications, 1);
    EXPECT_EQ(notifications, litAtNotification) << "a notification left the lamp dark";
    EXPECT_GE(ticksLit, 1) << "no poll kept the lamp lit while data moved";
    RecordProperty("activity_notifications", notifications);

    // The last bytes may still be seen by one poll; the next is quiet.
    host_.RunPending();
    for (int i = 0; i < 2 && receive->IsLit(); ++i) {
        tick();
    }
    EXPECT_FALSE(receive->IsLit());
    EXPECT_FALSE(receive->IsPolling());
    // Once the lamp is dark, running pending events must bring no new receive notification.
    const int before = notifications;
    host_.RunPending();
    EXPECT_EQ(before, notifications);
}

}  // namespace
