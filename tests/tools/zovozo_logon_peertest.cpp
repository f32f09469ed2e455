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
#include "support/peer_process.h"
#include "support/port_lease.h"
#include "zovozo_session.h"

namespace ks::zovozo::test {
namespace {

using ks::test::SshdPeer;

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
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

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
        auto events = z.Open(peer, {peer.Password()});
        ASSERT_TRUE(ZovozoSession::Succeeded(events));
        const Event* hostKey = Find(events, '8');
        ASSERT_TRUE(hostKey);
        EXPECT_EQ(hostKey->text, "1127.0.0.1");
        ASSERT_EQ(hostKey->more.size(), 2u);
        EXPECT_EQ(hostKey->more[0], std::to_string(peer.Port()));
        EXPECT_TRUE(EndsWith(hostKey->more[1], peer.HostKeyFingerprint())) << hostKey->more[1];

        // The prompt comes after its preamble and instruction.
        size_t prompt = 0;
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
    auto events = z.Open(peer, {"wrong-one", peer.Password()});
    ASSERT_TRUE(ZovozoSession::Succeeded(events));
    std::vector<const Event*> prompts;
    for (size_t i = 0; i < events.size(); ++i) {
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
        EXPECT_TRUE(ZovozoSession::Succeeded(z.Open(peer, {peer.Password()}, "n")));
    }
    EXPECT_FALSE(std::ifstream(KnownHostsFile()).good()) << "trusted once: nothing remembered";

    ZovozoSession refusing;
    auto events = refusing.Open(peer, {peer.Password()}, "");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, '1');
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
    peer.RestartWithOtherHostKey();
    ZovozoSession z;
    auto events = z.Open(peer, {peer.Password()});
    ASSERT_TRUE(ZovozoSession::Succeeded(events));
    const Event* hostKey = Find(events, '8');
    ASSERT_TRUE(hostKey);
    EXPECT_EQ(hostKey->text, "2127.0.0.1");
    EXPECT_TRUE(EndsWith(hostKey->more[1], newKey)) << hostKey->more[1] << " " << newKey;

    std::string known = ReadFile(KnownHostsFile());
    EXPECT_EQ(std::count(known.begin(), known.end(), '\n'), 1) << known;

    ZovozoSession third;
    EXPECT_EQ(Count(third.Open(peer, {peer.Password()}), '8'), 1) << "only the password is asked";
}

TEST_F(ZovozoLogon, KeyFilesLogInWithoutPassword)
{
    SshdPeer peer;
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
    EXPECT_FALSE(z.Run("keyfile \"" + dir + "/not-a-key\"", &events));
    EXPECT_TRUE(Find(events, '2'));
    EXPECT_FALSE(z.Run("keyfile \"" + dir + "/missing\""));
}

TEST_F(ZovozoLogon, KeyboardInteractiveWithRetry)
{
    SshdPeer::Options options;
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

TEST_F(ZovozoLogon, ThroughSocks5ProxyWithLogin)
{
    ks::test::PortLease lease(1);
    ks::test::PeerProcess proxy("microsocks", ks::test::MakeTempDir("socks"));
    proxy.Start({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(lease.Port(0)), "-u", "puser", "-P", "ppass"});
    proxy.WaitForPort(lease.Port(0));
    SshdPeer peer;
    peer.Start();

    ZovozoSession z;
    ASSERT_TRUE(z.Run("proxy 2 \"127.0.0.1\" " + std::to_string(lease.Port(0)) + " \"puser\" \"ppass\""));
    EXPECT_TRUE(ZovozoSession::Succeeded(z.Open(peer, {peer.Password()})));
    EXPECT_TRUE(z.Run("pwd"));

    ZovozoSession wrongLogin;
    ASSERT_TRUE(wrongLogin.Run("proxy 2 \"127.0.0.1\" " + std::to_string(lease.Port(0)) + " \"puser\" \"nope\""));
    auto events = wrongLogin.Open(peer, {peer.Password()});
    EXPECT_FALSE(ZovozoSession::Succeeded(events));
    EXPECT_EQ(Count(events, '8'), 0);
}

TEST_F(ZovozoLogon, ThroughHttpConnectProxyWithLogin)
{
    ks::test::PortLease lease(1);
    const std::string dir = ks::test::MakeTempDir("tinyproxy");
    chmod(dir.c_str(), 0777);   // it drops to nobody and logs there
    std::ofstream(dir + "/tp.conf") << "User nobody\nGroup nogroup\nPort " << lease.Port(0)
                                    << "\nListen 127.0.0.1\nTimeout 60\nLogFile \"" << dir
                                    << "/tp.log\"\nLogLevel Info\nMaxClients 20\nAllow 127.0.0.1\n"
                                       "DisableViaHeader Yes\nBasicAuth tuser tpass\n";
    ks::test::PeerProcess proxy("tinyproxy", dir);
    proxy.Start({"tinyproxy", "-d", "-c", dir + "/tp.conf"});
    proxy.WaitForPort(lease.Port(0));
    SshdPeer peer;
    peer.Start();

    ZovozoSession z;
    ASSERT_TRUE(z.Run("proxy 1 \"127.0.0.1\" " + std::to_string(lease.Port(0)) + " \"tuser\" \"tpass\""));
    EXPECT_TRUE(ZovozoSession::Succeeded(z.Open(peer, {peer.Password()})));
    EXPECT_TRUE(z.Run("pwd"));

    ZovozoSession refused;
    ASSERT_TRUE(refused.Run("proxy 1 \"127.0.0.1\" " + std::to_string(lease.Port(0))));
    auto events = refused.Open(peer, {peer.Password()});
    EXPECT_FALSE(ZovozoSession::Succeeded(events));
    ASSERT_TRUE(Find(events, '2'));
    EXPECT_NE(Find(events, '2')->text.find("407"), std::string::npos) << Find(events, '2')->text;
}

TEST_F(ZovozoLogon, ThroughSocks4Proxy)
{
    ks::test::PortLease lease(1);
    const std::string dir = ks::test::MakeTempDir("dante");
    std::ofstream(dir + "/danted.conf") << "logoutput: " << dir << "/danted.log\ninternal: 127.0.0.1 port = "
                                        << lease.Port(0)
                                        << "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                                           "user.privileged: root\nuser.unprivileged: nobody\n"
                                           "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                           "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }\n";
    ks::test::PeerProcess proxy("danted", dir);
    proxy.Start({"danted", "-f", dir + "/danted.conf", "-p", dir + "/danted.pid", "-N", "1"});
    proxy.WaitForPort(lease.Port(0));
    SshdPeer peer;
    peer.Start();

    ZovozoSession z;
    ASSERT_TRUE(z.Run("proxy 3 \"127.0.0.1\" " + std::to_string(lease.Port(0)) + " \"anyone\""));
    EXPECT_TRUE(ZovozoSession::Succeeded(z.Open(peer, {peer.Password()})));
    EXPECT_TRUE(z.Run("pwd"));
}

}  // namespace
}  // namespace ks::zovozo::test
