// zovozo's logon against OpenSSH's sshd: host keys (new, changed, trusted
// once, refused), password, key-file and keyboard-interactive logins, the
// repeated prompt after a wrong password, and the encryption details.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "platform/xdg_dirs.h"
#include "support/dante_peer.h"
#include "support/microsocks_peer.h"
#include "support/root_cases.h"
#include "support/tinyproxy_peer.h"
#include "zovozo_session.h"

namespace ks::zovozo::test {
namespace {

using ks::test::SshdPeer;

// The client remembers host keys here, under the XDG config home.
std::string KnownHostsFile()
{
    return platform::ConfigHome() + "/kestrelon/sftp_known_hosts";
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    // The size check comes first so the subtraction cannot wrap when the tail is longer than the
    // text.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Every listed case starts a peer and so needs root; KeyFileThatCannotBeLoadedFails starts none
// and is not listed.
KS_CASES_NEED_ROOT("ZovozoLogon.NewHostKeyIsRememberedAndPasswordLogsIn:"
                   "ZovozoLogon.WrongPasswordGetsTheSamePromptAgain:"
                   "ZovozoLogon.HostKeyTrustedOnceOrRefused:"
                   "ZovozoLogon.ChangedHostKeyIsAskedAndReplacesTheOldOne:"
                   "ZovozoLogon.KeyFilesLogInWithoutPassword:"
                   "ZovozoLogon.KeyboardInteractiveWithRetry:"
                   "ZovozoLogon.ThroughSocks5ProxyWithLogin:"
                   "ZovozoLogon.ThroughHttpConnectProxyWithLogin:"
                   "ZovozoLogon.ThroughSocks4Proxy",
                   ks::test::kSshdPeerNeedsRoot);

// Every test starts without remembered host keys (also when all run in one
// process).
class ZovozoLogon : public ::testing::Test
{
protected:
    void SetUp() override { std::remove(KnownHostsFile().c_str()); }
};

TEST_F(ZovozoLogon, NewHostKeyIsRememberedAndPasswordLogsIn)
{
    SshdPeer peer;
    peer.Start();
    {
        ZovozoSession z;
        // No host-key answer is given here, and the checks after this block show the new key ends
        // up remembered.
        auto events = z.Open(peer, {peer.Password()});
        ASSERT_TRUE(ZovozoSession::Succeeded(events));
        const Event* hostKey = Find(events, '8');
        ASSERT_TRUE(hostKey);
        // For a new key the host-key event text is '1' followed by the host; its extra lines give
        // the port and a line ending with the key's fingerprint.
        EXPECT_EQ(hostKey->text, "1127.0.0.1");
        ASSERT_EQ(hostKey->more.size(), 2u);
        EXPECT_EQ(hostKey->more[0], std::to_string(peer.Port()));
        EXPECT_TRUE(EndsWith(hostKey->more[1], peer.HostKeyFingerprint())) << hostKey->more[1];

        // The prompt comes after its preamble and instruction.
        size_t prompt = 0;
        // The loop keeps the last "0Password:" prompt; the ';' preamble and '<' instruction events
        // must sit just before it.
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].kind == '8' && events[i].text == "0Password:") {
                prompt = i;
            }
        }
        ASSERT_GE(prompt, 2u);
        EXPECT_EQ(events[prompt - 2].kind, ';');
        EXPECT_EQ(events[prompt - 1].kind, '<');

        // All seven encryption details come before the end of "open".
        for (char kind = '?'; kind <= 'E'; ++kind) {
            const Event* detail = Find(events, kind);
            ASSERT_TRUE(detail) << kind;
            EXPECT_FALSE(detail->text.empty()) << kind;
        }
        EXPECT_EQ(Find(events, 'E')->text, hostKey->more[1]);

        std::vector<Event> pwd;
        ASSERT_TRUE(z.Run("pwd", &pwd));
        EXPECT_EQ(pwd.back().text, "\"" + peer.StartDir() + "\" is current directory");
    }
    struct stat info {};
    ASSERT_EQ(stat(KnownHostsFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string known = ReadFile(KnownHostsFile());
    // The first field of sshd's known-hosts line is the host; the rest, key type and key, must
    // appear in the client's file.
    std::string keyPart = peer.KnownHostsLine().substr(peer.KnownHostsLine().find(' ') + 1);
    EXPECT_NE(known.find(keyPart), std::string::npos) << known;

    ZovozoSession again;
    auto events = again.Open(peer, {peer.Password()});
    EXPECT_TRUE(ZovozoSession::Succeeded(events));
    EXPECT_EQ(Count(events, '8'), 1) << "only the password is asked";
}

TEST_F(ZovozoLogon, WrongPasswordGetsTheSamePromptAgain)
{
    SshdPeer peer;
    peer.Start();
    ZovozoSession z;
    // The first answer is wrong, so the prompt must come again and take the second.
    auto events = z.Open(peer, {"wrong-one", peer.Password()});
    ASSERT_TRUE(ZovozoSession::Succeeded(events));
    std::vector<const Event*> prompts;
    for (size_t i = 0; i < events.size(); ++i) {
        // Password prompts are '8' events whose text starts with '0'; host-key questions start
        // with '1' or '2'.
        if (events[i].kind == '8' && !events[i].text.empty() && events[i].text[0] == '0') {
            prompts.push_back(&events[i]);
            EXPECT_EQ(events[i - 2].kind, ';');
            EXPECT_EQ(events[i - 1].kind, '<');
        }
    }
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0]->text, prompts[1]->text);
    EXPECT_TRUE(Find(events, '2')) << "the rejection is reported";
}

TEST_F(ZovozoLogon, HostKeyTrustedOnceOrRefused)
{
    SshdPeer peer;
    peer.Start();
    {
        ZovozoSession z;
        // Answering "n" to the host-key question trusts the key for this connection only.
        EXPECT_TRUE(ZovozoSession::Succeeded(z.Open(peer, {peer.Password()}, "n")));
    }
    EXPECT_FALSE(std::ifstream(KnownHostsFile()).good()) << "trusted once: nothing remembered";

    ZovozoSession refusing;
    // An empty answer refuses the key, so the open ends with an error and a failing done event and
    // no logon is tried.
    auto events = refusing.Open(peer, {peer.Password()}, "");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, '1');
    // A successful done event has the text "1", so any other text means failure.
    EXPECT_NE(events.back().text, "1");
    EXPECT_TRUE(Find(events, '2'));
    EXPECT_EQ(Count(events, '8'), 1) << "no password asked after a refusal";
    EXPECT_FALSE(refusing.Run("pwd"));
}

TEST_F(ZovozoLogon, ChangedHostKeyIsAskedAndReplacesTheOldOne)
{
    SshdPeer peer;
    peer.Start();
    {
        ZovozoSession z;
        ASSERT_TRUE(ZovozoSession::Succeeded(z.Open(peer, {peer.Password()})));
    }
    const std::string newKey = peer.OtherHostKeyFingerprint();
    // The peer comes back with another host key, so the stored one no longer matches and the
    // question comes with '2' for a changed key.
    peer.RestartWithOtherHostKey();
    ZovozoSession z;
    auto events = z.Open(peer, {peer.Password()});
    ASSERT_TRUE(ZovozoSession::Succeeded(events));
    const Event* hostKey = Find(events, '8');
    ASSERT_TRUE(hostKey);
    EXPECT_EQ(hostKey->text, "2127.0.0.1");
    EXPECT_TRUE(EndsWith(hostKey->more[1], newKey)) << hostKey->more[1] << " " << newKey;

    std::string known = ReadFile(KnownHostsFile());
    // The file holds one line: the new key replaced the old one instead of being added beside it.
    EXPECT_EQ(std::count(known.begin(), known.end(), '\n'), 1) << known;

    ZovozoSession third;
    EXPECT_EQ(Count(third.Open(peer, {peer.Password()}), '8'), 1) << "only the password is asked";
}

TEST_F(ZovozoLogon, KeyFilesLogInWithoutPassword)
{
    SshdPeer peer;
    // Both keys are registered with the peer before it starts; the client must log in with each in
    // turn.
    const std::string ed25519 = peer.AddClientKey("ed25519");
    const std::string rsa = peer.AddClientKey("rsa");
    peer.Start();
    for (const std::string& key : {ed25519, rsa}) {
        ZovozoSession z;
        ASSERT_TRUE(z.Run("keyfile \"" + key + "\"")) << key;
        auto events = z.Open(peer, {});
        EXPECT_TRUE(ZovozoSession::Succeeded(events)) << key;
        for (const auto& e : events) {
            EXPECT_FALSE(e.kind == '8' && e.text[0] == '0') << "no password prompt with " << key;
        }
    }
}

TEST_F(ZovozoLogon, KeyFileThatCannotBeLoadedFails)
{
    const std::string dir = ks::test::MakeTempDir("keys");
    std::ofstream(dir + "/not-a-key") << "hello\n";
    ZovozoSession z;
    std::vector<Event> events;
    // Neither a file that is not a key nor a missing file is accepted; no peer is started, so this
    // test runs without root.
    EXPECT_FALSE(z.Run("keyfile \"" + dir + "/not-a-key\"", &events));
    EXPECT_TRUE(Find(events, '2'));
    EXPECT_FALSE(z.Run("keyfile \"" + dir + "/missing\""));
}

TEST_F(ZovozoLogon, KeyboardInteractiveWithRetry)
{
    SshdPeer::Options options;
    // With use_pam set, the wrong and the right answer go through keyboard-interactive logon,
    // whose repeated prompt must match the first.
    options.use_pam = true;
    SshdPeer peer(options);
    peer.Start();
    ZovozoSession z;
    auto events = z.Open(peer, {"wrong", peer.Password()});
    ASSERT_TRUE(ZovozoSession::Succeeded(events));
    std::vector<std::string> prompts;
    for (const auto& e : events) {
        if (e.kind == '8' && !e.text.empty() && e.text[0] == '0') {
            prompts.push_back(e.text);
        }
    }
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0], prompts[1]);
    EXPECT_TRUE(z.Run("pwd"));
}

// Builds the proxy command: the type number, the quoted host and the port, then the quoted user
// and password when given.
std::string ProxyLine(int type, int port, const std::string& user = {}, const std::string& password = {})
{
    std::string line = "proxy " + std::to_string(type) + " \"127.0.0.1\" " + std::to_string(port);
    if (!user.empty()) {
        line += " \"" + user + "\"";
    }
    if (!password.empty()) {
        line += " \"" + password + "\"";
    }
    return line;
}

TEST_F(ZovozoLogon, ThroughSocks5ProxyWithLogin)
{
    ks::test::MicrosocksPeer proxy("puser", "ppass");
    proxy.Start();
    SshdPeer peer;
    peer.Start();

    ZovozoSession z;
    // Type 2 with the microsocks peer, which expects the user and password it was started with.
    ASSERT_TRUE(z.Run(ProxyLine(2, proxy.Port(), "puser", "ppass")));
    EXPECT_TRUE(ZovozoSession::Succeeded(z.Open(peer, {peer.Password()})));
    EXPECT_TRUE(z.Run("pwd"));

    ZovozoSession wrongLogin;
    ASSERT_TRUE(wrongLogin.Run(ProxyLine(2, proxy.Port(), "puser", "nope")));
    auto events = wrongLogin.Open(peer, {peer.Password()});
    EXPECT_FALSE(ZovozoSession::Succeeded(events));
    // A rejected proxy login stops before the SSH server is reached, so no host-key or password
    // event appears.
    EXPECT_EQ(Count(events, '8'), 0);
}

TEST_F(ZovozoLogon, ThroughHttpConnectProxyWithLogin)
{
    ks::test::TinyproxyPeer proxy("tuser", "tpass");
    proxy.Start();
    SshdPeer peer;
    peer.Start();

    ZovozoSession z;
    // Type 1 with the tinyproxy peer.
    ASSERT_TRUE(z.Run(ProxyLine(1, proxy.Port(), "tuser", "tpass")));
    EXPECT_TRUE(ZovozoSession::Succeeded(z.Open(peer, {peer.Password()})));
    EXPECT_TRUE(z.Run("pwd"));

    ZovozoSession refused;
    ASSERT_TRUE(refused.Run(ProxyLine(1, proxy.Port())));
    auto events = refused.Open(peer, {peer.Password()});
    EXPECT_FALSE(ZovozoSession::Succeeded(events));
    ASSERT_TRUE(Find(events, '2'));
    // Without credentials the proxy answers 407, HTTP's proxy-authentication-required status, and
    // the error must carry it.
    EXPECT_NE(Find(events, '2')->text.find("407"), std::string::npos) << Find(events, '2')->text;
}

TEST_F(ZovozoLogon, ThroughSocks4Proxy)
{
    ks::test::DantePeer proxy;
    proxy.Start();
    SshdPeer peer;
    peer.Start();

    ZovozoSession z;
    // Type 3 with the dante peer; only a user name is sent, no password.
    ASSERT_TRUE(z.Run(ProxyLine(3, proxy.Port(), "anyone")));
    EXPECT_TRUE(ZovozoSession::Succeeded(z.Open(peer, {peer.Password()})));
    EXPECT_TRUE(z.Run("pwd"));
}

}  // namespace
}  // namespace ks::zovozo::test
