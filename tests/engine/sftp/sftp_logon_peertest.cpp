// Connect and logon of the SFTP connection through zovozo against OpenSSH's
// sshd: passwords, key files, keyboard-interactive logons, proxies, and the
// questions about host keys.

#include "engine/support/sftp_client_session.h"
#include "support/dante_peer.h"
#include "support/microsocks_peer.h"
#include "support/root_cases.h"
#include "support/scripted_proxy_peer.h"
#include "support/sshd_peer.h"
#include "support/tinyproxy_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ks::test {
namespace {

// The reply a failed password logon must end with: the connection is dropped and the error is
// critical.
constexpr int kAuthenticationFailed =
    KS_REPLY_PASSWORDFAILED | KS_REPLY_DISCONNECTED | KS_REPLY_CRITICALERROR | KS_REPLY_ERROR;

// The log hides a secret behind one star per byte, so "pp-secret" shows as nine stars.
wxString Stars(const std::string& secret)
{
    return wxString('*', secret.size());
}

void SetProxy(CSftpClientSession& session, int type, int port, const std::string& user,
              const std::string& password)
{
    session.options.SetIntOption(OPTION_PROXY_TYPE, type);
    session.options.SetStringOption(OPTION_PROXY_HOST, "127.0.0.1");
    session.options.SetIntOption(OPTION_PROXY_PORT, port);
    session.options.SetStringOption(OPTION_PROXY_USER, wxString::FromUTF8(user));
    session.options.SetStringOption(OPTION_PROXY_PASS, wxString::FromUTF8(password));
}

KS_CASES_NEED_ROOT("SftpLogon.*", kSshdPeerNeedsRoot);

// A case starts its peers, sets the session up and checks what it needs
// after the connect ended with `expected`.
struct LogonCase
{
    const char* name;
    // Passed to the peer as use_pam; the keyboard-interactive cases set it.
    bool pam;
    // The reply code the case's Connect must return.
    int expected;
    // Runs before Connect; any proxy peer it starts must go through keep so it stays alive until
    // check has run.
    std::function<void(SshdPeer& sshd, CSftpClientSession& session)> setUp;
    std::function<void(SshdPeer& sshd, CSftpClientSession& session)> check;
};

// Each case gets its own sshd and session: it runs setUp, connects, runs check, and then expects
// exactly one host key question, whether the logon succeeded or failed.
TEST(SftpLogon, Logons)
{
    // Peers that a case starts live until the case ends.
    std::vector<std::shared_ptr<void>> peers;
    // Stores a peer type-erased in peers and returns the typed pointer; the shared_ptr<void> still
    // runs the right destructor when peers.clear() ends the case.
    auto keep = [&](auto peer) {
        peers.push_back(peer);
        return peer;
    };
    // Start of the proxy lines in the command log.
    const wxString proxyLineStart = "proxy ";

    const std::vector<LogonCase> cases = {
        {"password", false, KS_REPLY_OK,
         [](SshdPeer& sshd, CSftpClientSession& session) {
             session.SetServer(sshd.Port(), SshdPeer::User(), sshd.Password());
         },
         [](SshdPeer& sshd, CSftpClientSession& session) {
             const auto commands = session.Commands();
             // The open line quotes user@host and puts the port after it.
             EXPECT_EQ(StartingWith(commands, "open "),
                       std::vector<wxString>{wxString::Format("open \"kstest@127.0.0.1\" %d", sshd.Port())});
             EXPECT_EQ(StartingWith(commands, "Pass: "), std::vector<wxString>{"Pass: " + Stars(sshd.Password())});
             auto details = session.harness.WaitFor<CSftpEncryptionNotification>(NotificationId::sftp_encryption, 0);
             ASSERT_TRUE(details);
             // Every detail of the encryption notification must be filled in.
             for (const wxString* text : {&details->fingerprint, &details->kexAlgorithm, &details->kexHash,
                                          &details->cipherClientToServer, &details->cipherServerToClient,
                                          &details->macClientToServer, &details->macServerToClient}) {
                 EXPECT_FALSE(text->empty());
             }
         }},
        {"two key files, an empty line between", false, KS_REPLY_OK,
         [](SshdPeer& sshd, CSftpClientSession& session) {
             const std::string ed = sshd.AddClientKey("ed25519");
             const std::string rsa = sshd.AddClientKey("rsa");
             // The empty line between the two paths must be skipped, so exactly two keyfile lines
             // are expected.
             session.options.SetStringOption(OPTION_SFTP_KEYFILES, wxString::FromUTF8(rsa + "\n\n" + ed));
             // The password is wrong on purpose: the logon has to succeed by key, and no Pass line
             // may be sent.
             session.SetServer(sshd.Port(), SshdPeer::User(), "not the password");
         },
         [](SshdPeer&, CSftpClientSession& session) {
             EXPECT_EQ(StartingWith(session.Commands(), "keyfile ").size(), 2u);
             EXPECT_TRUE(StartingWith(session.Commands(), "Pass: ").empty());
         }},
        {"a key path holding a double quote", false, KS_REPLY_OK,
         [](SshdPeer& sshd, CSftpClientSession& session) {
             const std::string key = sshd.AddClientKey("ed25519");
             const std::string quoted = MakeTempDir("keys") + "/my \"key\"";
             ASSERT_EQ(std::rename(key.c_str(), quoted.c_str()), 0);
             session.options.SetStringOption(OPTION_SFTP_KEYFILES, wxString::FromUTF8(quoted));
             session.SetServer(sshd.Port(), SshdPeer::User(), "not the password");
         },
         [](SshdPeer&, CSftpClientSession& session) {
             const auto lines = StartingWith(session.Commands(), "keyfile ");
             ASSERT_EQ(lines.size(), 1u);
             // The quote is doubled inside the quoted path, so my "key" ends as my ""key""
             // followed by the closing quote.
             EXPECT_TRUE(lines[0].EndsWith("/my \"\"key\"\"\"")) << lines[0];
         }},
        {"keyboard-interactive", true, KS_REPLY_OK,
         [](SshdPeer& sshd, CSftpClientSession& session) {
             session.SetServer(sshd.Port(), SshdPeer::User(), "", INTERACTIVE);
             // The single answer, given to the password challenge.
             session.interactiveAnswers = {wxString::FromUTF8(sshd.Password())};
         },
         [](SshdPeer&, CSftpClientSession& session) {
             ASSERT_EQ(session.challenges.size(), 1u);
             EXPECT_TRUE(session.challenges[0].Contains("Password")) << session.challenges[0];
         }},
        {"wrong password", false, kAuthenticationFailed,
         [](SshdPeer& sshd, CSftpClientSession& session) {
             session.SetServer(sshd.Port(), SshdPeer::User(), "wrong");
         },
         [](SshdPeer&, CSftpClientSession& session) {
             EXPECT_TRUE(session.Logged("Authentication failed."));
             // Exactly one Pass line: the failed password is not tried again.
             EXPECT_EQ(StartingWith(session.Commands(), "Pass: ").size(), 1u);
         }},
        {"wrong keyboard-interactive answer, then cancel", true,
         KS_REPLY_CANCELED | KS_REPLY_DISCONNECTED | KS_REPLY_ERROR,
         [](SshdPeer& sshd, CSftpClientSession& session) {
             session.SetServer(sshd.Port(), SshdPeer::User(), "", INTERACTIVE);
             // After the wrong answer the same prompt comes a second time, and the case expects
             // the logon to end as cancelled.
             session.interactiveAnswers = {"wrong"};
         },
         [](SshdPeer&, CSftpClientSession& session) {
             ASSERT_EQ(session.challenges.size(), 2u);
             EXPECT_EQ(session.challenges[0], session.challenges[1]);
         }},
        {"user name holding a double quote", false, kAuthenticationFailed,
         [](SshdPeer& sshd, CSftpClientSession& session) {
             session.SetServer(sshd.Port(), "ks\"test", sshd.Password());
         },
         [](SshdPeer& sshd, CSftpClientSession& session) {
             EXPECT_EQ(StartingWith(session.Commands(), "open "),
                       std::vector<wxString>{wxString::Format("open \"ks\"\"test@127.0.0.1\" %d", sshd.Port())});
             // The quote is doubled on the open line but reaches sshd's stderr undoubled.
             EXPECT_NE(sshd.Process().Stderr().find("ks\"test"), std::string::npos);
         }},
        {"HTTP proxy with Basic auth", false, KS_REPLY_OK,
         [&](SshdPeer& sshd, CSftpClientSession& session) {
             auto proxy = keep(std::make_shared<TinyproxyPeer>("pu", "pp-secret"));
             proxy->Start();
             SetProxy(session, 1, proxy->Port(), "pu", "pp-secret");
             session.SetServer(sshd.Port(), SshdPeer::User(), sshd.Password());
         },
         [&](SshdPeer&, CSftpClientSession& session) {
             const auto lines = StartingWith(session.Commands(), proxyLineStart);
             ASSERT_EQ(lines.size(), 1u);
             EXPECT_TRUE(lines[0].StartsWith("proxy 1 \"127.0.0.1\" ")) << lines[0];
             // Nine stars, one per byte of pp-secret.
             EXPECT_TRUE(lines[0].EndsWith(" \"pu\" \"*********\"")) << lines[0];
         }},
        {"SOCKS 5 proxy with user and password", false, KS_REPLY_OK,
         [&](SshdPeer& sshd, CSftpClientSession& session) {
             auto proxy = keep(std::make_shared<MicrosocksPeer>("su", "sp"));
             proxy->Start();
             SetProxy(session, 2, proxy->Port(), "su", "sp");
             session.SetServer(sshd.Port(), SshdPeer::User(), sshd.Password());
         },
         [&](SshdPeer&, CSftpClientSession& session) {
             const auto lines = StartingWith(session.Commands(), proxyLineStart);
             ASSERT_EQ(lines.size(), 1u);
             EXPECT_TRUE(lines[0].StartsWith("proxy 2 ")) << lines[0];
             // Two stars, for "sp".
             EXPECT_TRUE(lines[0].EndsWith(" \"su\" \"**\"")) << lines[0];
         }},
        {"SOCKS 4 proxy", false, KS_REPLY_OK,
         [&](SshdPeer& sshd, CSftpClientSession& session) {
             auto proxy = keep(std::make_shared<DantePeer>());
             proxy->Start();
             // SOCKS 4 gets no user or password here.
             SetProxy(session, 3, proxy->Port(), "", "");
             session.SetServer(sshd.Port(), SshdPeer::User(), sshd.Password());
         },
         [&](SshdPeer&, CSftpClientSession& session) {
             const auto lines = StartingWith(session.Commands(), proxyLineStart);
             ASSERT_EQ(lines.size(), 1u);
             EXPECT_TRUE(lines[0].StartsWith("proxy 3 ")) << lines[0];
         }},
        {"proxy password without a proxy user", false, KS_REPLY_OK,
         [&](SshdPeer& sshd, CSftpClientSession& session) {
             auto proxy = keep(std::make_shared<ScriptedProxyPeer>(ScriptedProxyPeer::Kind::http));
             proxy->Start();
             SetProxy(session, 1, proxy->Port(), "", "secret");
             session.SetServer(sshd.Port(), SshdPeer::User(), sshd.Password());
         },
         [&](SshdPeer&, CSftpClientSession& session) {
             const auto lines = StartingWith(session.Commands(), proxyLineStart);
             ASSERT_EQ(lines.size(), 1u);
             // An empty quoted user, then six stars for "secret".
             EXPECT_TRUE(lines[0].EndsWith(" \"\" \"******\"")) << lines[0];
             // peers.back() is the proxy kept in setUp; static_pointer_cast gives back its type.
             auto proxy = std::static_pointer_cast<ScriptedProxyPeer>(peers.back());
             const auto requests = proxy->Requests();
             ASSERT_EQ(requests.size(), 1u);
             // The scripted proxy logged a single request, and that request carried auth=none.
             EXPECT_NE(requests[0].find("auth=none"), std::string::npos) << requests[0];
         }},
        {"a site that bypasses the proxy", false, KS_REPLY_OK,
         [](SshdPeer& sshd, CSftpClientSession& session) {
             // Nothing listens there: a proxy line would fail the connect.
             SetProxy(session, 2, sshd.Port() + 1, "", "");
             session.SetServer(sshd.Port(), SshdPeer::User(), sshd.Password());
             session.server.SetBypassProxy(true);
         },
         [&](SshdPeer&, CSftpClientSession& session) {
             EXPECT_TRUE(StartingWith(session.Commands(), proxyLineStart).empty());
         }},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SshdPeer::Options options;
        options.use_pam = c.pam;
        SshdPeer sshd(options);
        CSftpClientSession session;
        sshd.Start();
        c.setUp(sshd, session);
        EXPECT_EQ(session.Connect(), c.expected);
        c.check(sshd, session);
        // Checked for every case, failing logons included.
        EXPECT_EQ(session.hostKeyQuestions.size(), 1u);
        // Ends this case's proxies before the next case starts.
        peers.clear();
    }
}

// Every connect uses a fresh session against the same sshd, so a key remembered across connects is
// kept outside the session.
TEST(SftpLogon, HostKeys)
{
    SshdPeer sshd;
    sshd.Start();

    auto connect = [&](CSftpClientSession::HostKeyAnswer answer, bool retry = false) {
        CSftpClientSession session;
        // Two reconnects are allowed, so the refusal case shows that refusing stops further
        // attempts.
        session.options.SetIntOption(OPTION_RECONNECTCOUNT, 2);
        session.SetServer(sshd.Port(), SshdPeer::User(), sshd.Password());
        session.hostKeyAnswer = answer;
        const int code = session.Run(CConnectCommand(session.server, retry));
        // The reply together with every host key question the session saw.
        return std::make_pair(code, session.hostKeyQuestions);
    };
    using Answer = CSftpClientSession::HostKeyAnswer;

    // Trusted once: asked again at the next connect.
    auto [code, questions] = connect(Answer::once);
    EXPECT_EQ(code, KS_REPLY_OK);
    ASSERT_EQ(questions.size(), 1u);
    // A key seen for the first time: changed is false.
    EXPECT_FALSE(questions[0].changed);
    // The program names the key's type before its fingerprint.
    EXPECT_TRUE(questions[0].fingerprint.EndsWith(" " + wxString::FromUTF8(sshd.HostKeyFingerprint())))
        << questions[0].fingerprint;
    EXPECT_EQ(questions[0].port, sshd.Port());

    // Refused: a critical error, and no second attempt.
    std::tie(code, questions) = connect(Answer::refuse, true);
    // Only these two bits are compared; other flags may be set as well.
    EXPECT_EQ(code & (KS_REPLY_CRITICALERROR | KS_REPLY_ERROR), KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);
    EXPECT_EQ(questions.size(), 1u);

    // Always: remembered.
    std::tie(code, questions) = connect(Answer::always);
    EXPECT_EQ(code, KS_REPLY_OK);
    EXPECT_EQ(questions.size(), 1u);
    // A refusal would fail the connect if the question were asked, so success with no question
    // proves the key was remembered.
    std::tie(code, questions) = connect(Answer::refuse);
    EXPECT_EQ(code, KS_REPLY_OK);
    EXPECT_TRUE(questions.empty());

    // Another key on the same port: the changed-key question.
    const std::string newKey = sshd.OtherHostKeyFingerprint();
    sshd.RestartWithOtherHostKey();
    std::tie(code, questions) = connect(Answer::always);
    EXPECT_EQ(code, KS_REPLY_OK);
    ASSERT_EQ(questions.size(), 1u);
    // changed marks a port whose key differs from the one remembered.
    EXPECT_TRUE(questions[0].changed);
    EXPECT_TRUE(questions[0].fingerprint.EndsWith(" " + wxString::FromUTF8(newKey)))
        << questions[0].fingerprint;
}

}  // namespace
}  // namespace ks::test
