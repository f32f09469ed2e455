#pragma once

// OpenSSH's sshd in the foreground (`sshd -D -e -f <config>`) on a leased
// port, with a throw-away host key, logging in the test system user
// "kstest" (made by scripts/setup; the account of all test servers,
// server_account.h). The session is always SFTP only
// (`ForceCommand internal-sftp -d <start folder>`); the user's password is a
// random one kept by the harness (test_user_password.h). Needs root.

#include "support/peer_process.h"
#include "support/port_lease.h"
#include "support/server_account.h"

#include <memory>
#include <string>

namespace ks::test {

// Why the cases that start one need root (KS_CASES_NEED_ROOT, root_cases.h).
inline constexpr char kSshdPeerNeedsRoot[] =
    "the SSH test server (sshd) runs as root to log in the system user kstest";

class SshdPeer final
{
public:
    struct Options
    {
        // false: password and public-key logins, no PAM.
        // true: `UsePAM yes`, keyboard-interactive (answered with the
        // password) and public key; the plain "password" method is off.
        bool use_pam{false};
        // The folder SFTP sessions start in; empty: a fresh one owned by the
        // user in the test's folder.
        std::string start_dir;
        // The ciphers the server offers (sshd's "Ciphers" list); empty: its
        // defaults.
        std::string ciphers;
    };

    SshdPeer();
    explicit SshdPeer(Options options);
    ~SshdPeer();

    // Throws PeerError (not root, sshd missing, it did not come up).
    void Start();
    void Stop();
    // Stops and starts again on the same port presenting the second host
    // key: what a client sees when a server's key changed.
    void RestartWithOtherHostKey();

    int Port() const { return lease_ ? lease_->Port() : 0; }
    static std::string User() { return kServerAccount; }
    // The user's password for this machine (random, set by the harness).
    std::string Password() const;
    const std::string& StartDir() const { return start_dir_; }
    const std::string& Dir() const { return dir_; }

    // Makes a client key pair ("ed25519", or "rsa" in the old PEM format),
    // allows it to log in, and returns the private key file (no passphrase;
    // the public key is beside it as <file>.pub). Works before or after Start.
    std::string AddClientKey(const std::string& type = "ed25519");

    // The key being presented now: "SHA256:<base64>" as `ssh-keygen -l`
    // prints it, and its known_hosts line "[127.0.0.1]:<port> ssh-ed25519 ...".
    std::string HostKeyFingerprint() const;
    std::string KnownHostsLine() const;
    // A known_hosts file holding KnownHostsLine().
    std::string WriteKnownHosts() const;
    // The other key's fingerprint (presented after RestartWithOtherHostKey).
    std::string OtherHostKeyFingerprint() const;

    PeerProcess& Process() { return *process_; }

private:
    void WriteConfig() const;
    void Launch();
    std::string HostKey(int index) const;
    std::string Fingerprint(int index) const;

    Options options_;
    std::string dir_;
    std::string start_dir_;
    std::unique_ptr<PortLease> lease_;
    std::unique_ptr<PeerProcess> process_;
    int host_key_{0};
    int client_keys_{0};
};

}  // namespace ks::test
