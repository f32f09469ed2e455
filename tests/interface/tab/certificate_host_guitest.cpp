// Certificates of real TLS servers in the test host: proftpd over explicit
// TLS with the harness's test certificates, the test CA the only one the
// host trusts. What verifies connects without a question and leaves no
// trace; anything else is asked about, and the answer is kept as the user
// chose it.

#include "dialog_driver.h"
#include "host_session.h"

#include "engine/kestrelon_engine.h"
#include "engine/server.h"
#include "interface/tab/async_request_queue.h"
#include "interface/tab/state.h"
#include "support/proftpd_peer.h"
#include "support/test_certificates.h"
#include "support/window_manager.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using ks::test::ClickControl;
using ks::test::ControlLabel;
using ks::test::GuiSession;
using ks::test::ServerCertificate;

class CertificateHost : public ::testing::Test
{
protected:
    CertificateHost()
    {
        // certs is declared before host, so it exists when StartHostGui's setup callback makes the
        // private environment trust it. The test host is created only after the GUI has started.
        ks::test::StartHostGui([this](ks::test::PrivateEnvironment& env) { env.Trust(certs); });
        host = std::make_unique<ks::test::TestHost>();
    }

    // A proftpd over explicit TLS that presents `certificate`.
    std::unique_ptr<ks::test::ProftpdPeer> StartServer(const ServerCertificate& certificate)
    {
        // Only the certificate and key are set; every other peer option keeps its default.
        ks::test::ProftpdPeer::Options o;
        o.cert_file = certificate.cert_file;
        o.key_file = certificate.key_file;
        auto ftp = std::make_unique<ks::test::ProftpdPeer>(o);
        // The peer is started before it is returned, so Server() can read its port.
        ftp->Start();
        return ftp;
    }

    static CServer Server(const ks::test::ProftpdPeer& ftp)
    {
        CServer server;
        server.SetProtocol(FTPES);
        server.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(ftp.Port()));
        server.SetLogonType(NORMAL);
        server.SetUser(wxString::FromUTF8(ftp.User()), wxString::FromUTF8(ftp.Password()));
        return server;
    }

    // Connects while the "user" answers the certificate dialog with
    // `answer` (on its own thread); what the dialog showed is kept.
    struct Asked
    {
        bool connected{};
        std::string result;  // the verification result, wrapped lines joined
        bool alwaysEnabled{};
        std::string failure;
    };
    Asked ConnectAsked(CState& tab, const CServer& server, const std::function<void(const std::string&)>& answer,
                       const std::string& screenshot = std::string())
    {
        Asked asked;
        // WhileShown runs the connect on one side and the dialog steps on the other. The text it
        // returns becomes `failure`, and empty means every step ran.
        asked.failure = ks::test::WhileShown([&] { asked.connected = host->Connect(tab, server); },
                                             [&] {
                                                 const std::string window =
                                                     Display().FindWindow("^Unknown certificate$");
                                                 asked.result = ControlLabel("ID_VERIFYRESULT");
                                                 // The verification text may wrap onto several lines;
                                                 // turning newlines into spaces lets a test compare
                                                 // it with one sentence.
                                                 std::replace(asked.result.begin(), asked.result.end(), '\n', ' ');
                                                 // Whether "always" can be ticked is read before
                                                 // answering, because the tests check it for each
                                                 // kind of failure.
                                                 asked.alwaysEnabled = ks::test::ControlEnabled("ID_ALWAYS");
                                                 if (!screenshot.empty()) {
                                                     Display().Screenshot(window, screenshot);
                                                 }
                                                 answer(window);
                                             });
        return asked;
    }

    static void Always(const std::string& window)
    {
        ClickControl(window, "ID_ALWAYS");
        // The tick is confirmed before OK. Without the throw, a click that did not take would end
        // as a plain OK, and the test would check the trust file without knowing why it is
        // missing.
        if (!ks::test::WaitChecked("ID_ALWAYS", true)) {
            throw std::runtime_error("ID_ALWAYS stays unticked");
        }
        ClickControl(window, "wxID_OK");
    }
    static void Once(const std::string& window) { ClickControl(window, "wxID_OK"); }
    static void Refuse(const std::string& window) { ClickControl(window, "wxID_CANCEL"); }

    bool Disconnect(CState& tab)
    {
        tab.Disconnect();
        // Disconnect waits until the tab is idle and its engine is disconnected. The result tells
        // whether that happened before RunUntil gave up.
        return host->RunUntil([&tab] { return tab.IsRemoteIdle() && !tab.GetEngine()->IsConnected(); });
    }

    static ks::test::XvfbDisplay& Display() { return GuiSession::Get().Display(); }

    // Whether this file exists is how the tests tell whether any certificate was remembered.
    bool TrustFileExists() const { return std::filesystem::exists(host->SettingsFile("trustedcerts")); }

    std::string TrustFile() const
    {
        // If the file is missing, the stream fails and the returned text is empty.
        std::ifstream in(host->SettingsFile("trustedcerts"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ks::test::TestCertificates certs;
    std::unique_ptr<ks::test::TestHost> host;
};

TEST_F(CertificateHost, AVerifiedCertificateConnectsWithoutAQuestionAndIsNotRemembered)
{
    auto ftp = StartServer(certs.Valid());
    CState& tab = host->NewTab();
    bool connected = false;
    // WithoutDialog returns an empty string when no dialog appeared while connecting.
    EXPECT_EQ(ks::test::WithoutDialog([&] { connected = host->Connect(tab, Server(*ftp)); }), "");
    ASSERT_TRUE(connected);
    EXPECT_EQ(host->RequestQueue().PendingCount(), 0u);
    // The tab keeps the certificate of a verified connection too.
    const CCertificateNotification* kept = nullptr;
    // The verified connection's certificate is kept on the tab: GetSecurityInfo fills `kept` and
    // returns true.
    EXPECT_TRUE(tab.GetSecurityInfo(kept));
    EXPECT_FALSE(TrustFileExists());
}

TEST_F(CertificateHost, ASelfSignedCertificateTrustedAlwaysIsAskedAgainOnlyForAnotherPort)
{
    const ServerCertificate selfSigned = certs.SelfSigned();
    auto ftp = StartServer(selfSigned);
    CState& tab = host->NewTab();
    // Answering "always" on a self-signed certificate writes the trust file.
    const Asked asked = ConnectAsked(tab, Server(*ftp), Always, "self-signed");
    EXPECT_EQ(asked.failure, "");
    EXPECT_TRUE(asked.connected);
    EXPECT_EQ(asked.result, "The certificate was not issued by a trusted certificate authority.");
    EXPECT_TRUE(asked.alwaysEnabled);
    ASSERT_TRUE(TrustFileExists());
    // The stored entry names the server's port, which is what the later check on another port
    // depends on.
    EXPECT_NE(TrustFile().find("<Port>" + std::to_string(ftp->Port()) + "</Port>"), std::string::npos) << TrustFile();

    // A later run: what the file holds answers for the same host and port.
    ASSERT_TRUE(Disconnect(tab));
    // Restarting the request queue drops trust given for the run only, so the silent reconnect
    // that follows shows the file answered.
    host->RestartRequestQueue();
    bool connected = false;
    EXPECT_EQ(ks::test::WithoutDialog([&] { connected = host->Connect(tab, Server(*ftp)); }), "");
    EXPECT_TRUE(connected);

    // The same certificate on another port is asked about again.
    auto other = StartServer(selfSigned);
    CState& second = host->NewTab();
    const Asked again = ConnectAsked(second, Server(*other), Refuse);
    EXPECT_EQ(again.failure, "");
    EXPECT_FALSE(again.connected);
    // The refusal leaves no connection, and the reason given is the same as the first time.
    EXPECT_EQ(again.result, asked.result);
}

TEST_F(CertificateHost, AnExpiredCertificateIsTrustedForTheRunOnly)
{
    auto ftp = StartServer(certs.Expired());
    CState& tab = host->NewTab();
    const Asked asked = ConnectAsked(tab, Server(*ftp), Once, "expired");
    EXPECT_EQ(asked.failure, "");
    EXPECT_TRUE(asked.connected);
    EXPECT_EQ(asked.result, "The certificate has expired.");
    // For an expired certificate "always" cannot be ticked, so Once is the only way to accept, and
    // no file is written.
    EXPECT_FALSE(asked.alwaysEnabled);
    EXPECT_FALSE(TrustFileExists());

    // For the rest of the run it needs no one ...
    ASSERT_TRUE(Disconnect(tab));
    bool connected = false;
    // A reconnect in the same run shows no dialog.
    EXPECT_EQ(ks::test::WithoutDialog([&] { connected = host->Connect(tab, Server(*ftp)); }), "");
    EXPECT_TRUE(connected);

    // ... and a later run asks again.
    ASSERT_TRUE(Disconnect(tab));
    // After the queue restarts, the expired certificate is asked about again; refusing it leaves
    // no file.
    host->RestartRequestQueue();
    const Asked again = ConnectAsked(tab, Server(*ftp), Refuse);
    EXPECT_EQ(again.failure, "");
    EXPECT_FALSE(again.connected);
    EXPECT_FALSE(TrustFileExists());
}

TEST_F(CertificateHost, AWrongHostNameIsItsReasonAndLeavesAlwaysAvailable)
{
    auto ftp = StartServer(certs.WrongHost());
    CState& tab = host->NewTab();
    const Asked asked = ConnectAsked(tab, Server(*ftp), Refuse, "wrong-host");
    EXPECT_EQ(asked.failure, "");
    EXPECT_FALSE(asked.connected);
    EXPECT_EQ(asked.result, "The certificate was not issued for this host name.");
    // Unlike expiry, a wrong host name still lets the user tick "always".
    EXPECT_TRUE(asked.alwaysEnabled);
    EXPECT_FALSE(TrustFileExists());
}

TEST_F(CertificateHost, AMinimisedHostAsksOnlyOnceRestoredAndForgetsADestroyedEnginesQuestion)
{
    ks::test::XvfbDisplay& display = Display();
    ks::test::WindowManager wm(display);
    // This pump runs the host's pending work, so the host's own events are handled while the
    // window manager and xprop run.
    const ks::test::Pump pump = [this] { host->RunPending(); };
    wm.Start(pump);
    const std::string frame = display.FindWindow("^Kestrelon test host$", std::chrono::seconds(30), pump);
    const auto xprop = [&](const char* property) {
        return ks::test::RunProgram({"xprop", "-id", frame, property}, display.Env(), "",
                                    std::chrono::seconds(10), pump)
            .out;
    };
    host->Frame().Iconize();
    ASSERT_TRUE(host->RunUntil([&] { return xprop("WM_STATE").find("Iconic") != std::string::npos; }));

    // Both questions wait: no dialog over a minimised window, only its
    // urgency hint.
    const ServerCertificate selfSigned = certs.SelfSigned();
    auto first = StartServer(selfSigned);
    auto second = StartServer(selfSigned);
    CState& asking = host->NewTab();
    CState& destroyed = host->NewTab();
    ASSERT_TRUE(asking.Connect(Server(*first), CServerPath(wxS("/"))));
    // The tabs connect one at a time, each waiting for its question to be queued, so the asking
    // tab's question is first in the queue.
    ASSERT_TRUE(host->RunUntil([&] { return host->RequestQueue().PendingCount() == 1; }));
    ASSERT_TRUE(destroyed.Connect(Server(*second), CServerPath(wxS("/"))));
    ASSERT_TRUE(host->RunUntil([&] { return host->RequestQueue().PendingCount() == 2; }));
    EXPECT_EQ(ks::test::TopModalDialog(), nullptr);
    const std::string hints = xprop("WM_HINTS");
    EXPECT_NE(hints.find("urgency hint bit is set"), std::string::npos) << hints;

    // The second tab's engine goes (the close sequence) while its question waits.
    host->DestroyEngine(destroyed);
    // Destroying the second engine removes its waiting question at once, leaving one.
    EXPECT_EQ(host->RequestQueue().PendingCount(), 1u);

    // Restored by the user: the first question, and no other.
    std::string port;
    const std::string failure = ks::test::WhileShown(
        [&] { EXPECT_TRUE(host->RunUntil([&] { return asking.IsRemoteIdle(); })); },
        [&] {
            // Activating the frame restores it, and the queue then shows the first question.
            display.Xdotool({"windowactivate", frame});
            const std::string window = display.FindWindow("^Unknown certificate$");
            port = ControlLabel("ID_HOST");
            // With the window manager the dialog gets the focus: Escape is
            // its Cancel.
            if (!ks::test::PollUntil([] { return ks::test::AskGui<bool>([] {
                                          wxDialog* dialog = ks::test::TopModalDialog();
                                          return dialog && dialog->IsActive();
                                      }); },
                                     std::chrono::seconds(20))) {
                throw std::runtime_error("the dialog gets no focus");
            }
            display.Key("Escape");
        });
    EXPECT_EQ(failure, "");
    // The dialog shown was for the first server's port, not the destroyed engine's.
    EXPECT_EQ(port, "127.0.0.1:" + std::to_string(first->Port()));
    EXPECT_FALSE(asking.GetEngine()->IsConnected());
    EXPECT_EQ(host->RequestQueue().PendingCount(), 0u);
    // Pumping further shows no dialog, so the destroyed engine's question is gone.
    EXPECT_EQ(ks::test::WithoutDialog([&] { host->RunPending(); }), "");
}

}  // namespace
