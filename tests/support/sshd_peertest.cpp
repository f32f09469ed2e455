/*
 * Tests SshdPeer end to end by driving OpenSSH's sftp client in batch mode. The plain variant
 * takes password and key logins that start in the start folder and refuses keyboard-interactive.
 * The PAM variant takes keyboard-interactive and public key but refuses plain password. After a
 * restart with the other host key, a pinned known_hosts file is rejected, and a rewritten one is
 * accepted. Sftp builds each command line, and the cases check exit codes, sftp's output and
 * sshd's stderr log.
 */
#include "support/root_cases.h"
#include "support/sshd_peer.h"
#include "support/tcp_client.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using ks::test::RunProgram;
using ks::test::SshdPeer;

// OpenSSH's sftp in batch mode against the peer, the host key pinned by a
// known_hosts file. `method` is the SSH login method; `secret` a password
// (given through sshpass) or, for "publickey", a key file.
ks::test::ProgramResult Sftp(const SshdPeer& peer, const std::string& known_hosts, const std::string& batch,
                             const std::string& method, const std::string& secret)
{
    // Each call gets a fresh temp folder, so one batch file never overwrites another.
    const std::string batch_file = ks::test::MakeTempDir("sftp-batch") + "/batch";
    std::ofstream(batch_file) << batch;
    std::vector<std::string> argv;
    // For any method other than publickey, including keyboard-interactive, sshpass answers the
    // prompt with the secret.
    if (method != "publickey") {
        argv = {"sshpass", "-p", secret};
    }
    // BatchMode before -b: ssh keeps an option's first value, and -b turns
    // it on (no password prompt).
    argv.insert(argv.end(), {"sftp", "-F", "/dev/null", "-o",
                             "BatchMode=" + std::string(method == "publickey" ? "yes" : "no"), "-b", batch_file,
                             "-P", std::to_string(peer.Port()), "-o", "UserKnownHostsFile=" + known_hosts, "-o",
                             "StrictHostKeyChecking=yes", "-o", "GlobalKnownHostsFile=/dev/null", "-o",
                             "PreferredAuthentications=" + method});
    // IdentitiesOnly stops ssh from offering any other key it might find, so only the given file
    // is tried.
    if (method == "publickey") {
        argv.insert(argv.end(), {"-i", secret, "-o", "IdentitiesOnly=yes"});
    }
    argv.push_back(SshdPeer::User() + "@127.0.0.1");
    return RunProgram(argv);
}

KS_CASES_NEED_ROOT("SshdPeer.*", ks::test::kSshdPeerNeedsRoot);

TEST(SshdPeer, PasswordAndKeyLoginsStartInTheGivenFolder)
{
    SshdPeer peer;
    const std::string key = peer.AddClientKey("ed25519");
    peer.Start();

    ks::test::TcpClient raw;
    // A raw TCP read of the first line checks that the server banner is sent before any client is
    // involved.
    ASSERT_TRUE(raw.Connect(peer.Port()));
    EXPECT_EQ(raw.ReadLine().rfind("SSH-2.0-OpenSSH", 0), 0u);

    const std::string known_hosts = peer.WriteKnownHosts();
    // The key login below lists by-password, which shows that both logins land in the same start
    // folder.
    auto r = Sftp(peer, known_hosts, "pwd\nmkdir by-password\n", "password", peer.Password());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Remote working directory: " + peer.StartDir()), std::string::npos) << r.out;

    r = Sftp(peer, known_hosts, "mkdir by-key\nls\n", "publickey", key);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("by-password"), std::string::npos) << r.out;
    // Checked directly on disk as root, not through sftp.
    EXPECT_EQ(access((peer.StartDir() + "/by-key").c_str(), F_OK), 0) << "made by the user, in the start folder";

    r = Sftp(peer, known_hosts, "pwd\n", "password", "wrong password");
    EXPECT_EQ(r.exit_code, 5) << "sshpass: 5 is a refused password; " << r.err;
    // The plain variant does not offer keyboard-interactive.
    r = Sftp(peer, known_hosts, "pwd\n", "keyboard-interactive", peer.Password());
    EXPECT_NE(r.exit_code, 0);
    // sshd's log shows which method the earlier successful login used.
    EXPECT_NE(peer.Process().Stderr().find("Accepted password for kstest"), std::string::npos);
}

TEST(SshdPeer, PamVariantTakesKeyboardInteractiveLogins)
{
    SshdPeer::Options options;
    options.use_pam = true;
    SshdPeer peer(options);
    // The RSA key is written in the old PEM format, so this case also covers such key files.
    const std::string key = peer.AddClientKey("rsa");
    peer.Start();
    const std::string known_hosts = peer.WriteKnownHosts();

    auto r = Sftp(peer, known_hosts, "pwd\n", "keyboard-interactive", peer.Password());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(peer.Process().Stderr().find("Accepted keyboard-interactive/pam for kstest"), std::string::npos);
    r = Sftp(peer, known_hosts, "pwd\n", "password", peer.Password());
    EXPECT_NE(r.exit_code, 0) << "the plain password method is off in this variant";
    r = Sftp(peer, known_hosts, "pwd\n", "publickey", key);  // an old PEM RSA key file
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(SshdPeer, PresentsAChangedHostKeyOnTheSamePort)
{
    SshdPeer peer;
    peer.Start();
    const int port = peer.Port();
    const std::string first = peer.HostKeyFingerprint();
    // The file is written before the restart, so it pins the first key.
    const std::string known_hosts = peer.WriteKnownHosts();
    ASSERT_EQ(first.rfind("SHA256:", 0), 0u) << first;

    peer.RestartWithOtherHostKey();
    EXPECT_EQ(peer.Port(), port);
    EXPECT_NE(peer.HostKeyFingerprint(), first);
    // The old key is still on disk as the other one, so its fingerprint is unchanged.
    EXPECT_EQ(peer.OtherHostKeyFingerprint(), first);

    auto r = Sftp(peer, known_hosts, "pwd\n", "password", peer.Password());
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("REMOTE HOST IDENTIFICATION HAS CHANGED"), std::string::npos) << r.err;
    // Writing known_hosts again pins the new key, and the same login then succeeds.
    r = Sftp(peer, peer.WriteKnownHosts(), "pwd\n", "password", peer.Password());
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
