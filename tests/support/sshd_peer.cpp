/*
 * Runs OpenSSH's sshd as a test peer. The constructor makes a private folder with an empty
 * authorized_keys file, and AddClientKey appends each generated public key to that file. Start
 * checks for root and the system user, prepares the SFTP start folder and two ed25519 host keys,
 * then leases a port and launches. Launch rewrites sshd_config from the options and the current
 * host key index every time, so RestartWithOtherHostKey only flips the index and launches again on
 * the port the lease still holds. Fingerprints and known_hosts lines are read from the .pub file
 * beside the current host key, so they follow each switch.
 */
#include "support/sshd_peer.h"

#include "support/test_environment.h"
#include "support/test_user_password.h"

#include <fstream>
#include <sstream>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ks::test {
namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The inner scope closes the stream before chmod, so the text is written out before the mode is
// set; chmod's result is not checked.
void WriteText(const std::string& path, const std::string& text, mode_t mode)
{
    {
        std::ofstream out(path, std::ios::trunc);
        out << text;
    }
    chmod(path.c_str(), mode);
}

// `-N ""` gives a key with no passphrase. For "rsa", `-b 2048 -m PEM` writes a 2048-bit key in the
// older PEM format; any other type is passed straight to `-t`. A nonzero exit throws PeerError
// carrying ssh-keygen's stderr.
void MakeKey(const std::string& type, const std::string& path, const std::string& comment)
{
    std::vector<std::string> argv{"ssh-keygen", "-q", "-N", "", "-C", comment, "-f", path};
    if (type == "rsa") {
        argv.insert(argv.end(), {"-t", "rsa", "-b", "2048", "-m", "PEM"});
    } else {
        argv.insert(argv.end(), {"-t", type});
    }
    auto r = RunProgram(argv);
    if (r.exit_code != 0) {
        throw PeerError("ssh-keygen " + type + " failed: " + r.err);
    }
}

}  // namespace

SshdPeer::SshdPeer() : SshdPeer(Options{})
{
}

// dir_ is made in the initializer list, so it exists before process_ and authorized_keys are built
// on it. An empty start_dir_ is filled in later by Start.
SshdPeer::SshdPeer(Options options) : options_(std::move(options)), dir_(MakeTempDir("sshd"))
{
    chmod(dir_.c_str(), 0755);  // the user's session reads authorized_keys here
    process_ = std::make_unique<PeerProcess>("sshd", dir_);
    start_dir_ = options_.start_dir;
    WriteText(dir_ + "/authorized_keys", "", 0644);
}

SshdPeer::~SshdPeer() = default;

std::string SshdPeer::Password() const
{
    return TestUserPassword();
}

std::string SshdPeer::HostKey(int index) const
{
    return dir_ + "/host_key_" + std::to_string(index);
}

std::string SshdPeer::AddClientKey(const std::string& type)
{
    // The counter is incremented before use, so the first ed25519 key is client_ed25519_1 and a
    // second key of the same type gets a new file instead of overwriting the first.
    const std::string path = dir_ + "/client_" + type + "_" + std::to_string(++client_keys_);
    MakeKey(type, path, "client");
    // Appends the .pub line, so authorized_keys collects every key added so far.
    std::ofstream(dir_ + "/authorized_keys", std::ios::app) << ReadText(path + ".pub");
    return path;
}

void SshdPeer::WriteConfig() const
{
    // use_pam decides which methods are on: without PAM, password is on and keyboard-interactive
    // is off; with PAM it is the other way round.
    const bool pam = options_.use_pam;
    std::ostringstream conf;
    // HostKey names the file at the current index, so switching keys needs nothing more than
    // rewriting this file.
    conf << "Port " << Port() << "\n"
         << "ListenAddress 127.0.0.1\n"
         << "HostKey " << HostKey(host_key_) << "\n"
         << "PidFile " << dir_ << "/sshd.pid\n"
         << "AuthorizedKeysFile " << dir_ << "/authorized_keys\n"
         << "AllowUsers " << User() << "\n"
         << "PermitRootLogin no\n"
         << "PubkeyAuthentication yes\n"
         << "PasswordAuthentication " << (pam ? "no" : "yes") << "\n"
         << "KbdInteractiveAuthentication " << (pam ? "yes" : "no") << "\n"
         << "UsePAM " << (pam ? "yes" : "no") << "\n"
         << "StrictModes no\n"
         << "UseDNS no\n"
         << "PrintMotd no\n"
         << "X11Forwarding no\n"
         << "AllowTcpForwarding no\n"
         << "MaxStartups 100\n"
         << "MaxSessions 50\n"
         << "LoginGraceTime 30\n"
         << "Subsystem sftp internal-sftp\n"
         << "ForceCommand internal-sftp -d " << start_dir_ << "\n"
         << "LogLevel VERBOSE\n";
    // An empty ciphers option writes no Ciphers line, which leaves sshd's defaults in place.
    if (!options_.ciphers.empty()) {
        conf << "Ciphers " << options_.ciphers << "\n";
    }
    WriteText(dir_ + "/sshd_config", conf.str(), 0644);
}

void SshdPeer::Launch()
{
    WriteConfig();
    // `-D` keeps sshd in the foreground and `-e` sends its log to stderr, which the tests search
    // through Process().Stderr().
    process_->Start({"/usr/sbin/sshd", "-D", "-e", "-f", dir_ + "/sshd_config"});
    process_->WaitForPort(Port());
}

void SshdPeer::Start()
{
    if (!RunningAsRoot()) {
        throw PeerError("sshd: the test server needs root (privilege separation, logins of another user)");
    }
    const passwd* pw = getpwnam(User().c_str());
    if (!pw) {
        throw PeerError("no system user " + User() + ": run scripts/setup");
    }
    // The result is ignored, so a folder that already exists is fine.
    mkdir("/run/sshd", 0755);  // privilege separation folder
    // Called here only for its effect before any login; the returned password is discarded.
    TestUserPassword();
    // The folder is handed to the user so SFTP sessions can create files in it; `mkdir by-key` in
    // the tests relies on this.
    if (start_dir_.empty()) {
        // The user's own, where tests put files by name.
        RequireRootOwnedChain(ProcessDir());
        start_dir_ = MakeTempDir("sftp-home");
        chmod(start_dir_.c_str(), 0755);
        if (chown(start_dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            throw PeerError("cannot hand " + start_dir_ + " to " + User());
        }
    }
    // Keys are made only when key 0 is not readable, so a second Start on the same object reuses
    // the same pair and fingerprints stay the same.
    if (access(HostKey(0).c_str(), R_OK) != 0) {
        MakeKey("ed25519", HostKey(0), "testhost");
        MakeKey("ed25519", HostKey(1), "testhost");
    }
    // Each run of the lambda takes a new lease, and resetting the unique_ptr gives up the previous
    // one.
    RetryOnPortClash([this] {
        lease_ = std::make_unique<PortLease>();
        Launch();
    });
}

void SshdPeer::Stop()
{
    process_->Stop();
}

void SshdPeer::RestartWithOtherHostKey()
{
    process_->Stop();
    // Toggles between 0 and 1.
    host_key_ = 1 - host_key_;
    Launch();  // the lease still holds the port
}

std::string SshdPeer::Fingerprint(int index) const
{
    // `ssh-keygen -l` prints "bits fingerprint comment (type)", for example "256 SHA256:… testhost
    // (ED25519)", so the second field is the fingerprint. If the output is empty, the result is an
    // empty string.
    auto r = RunProgram({"ssh-keygen", "-l", "-E", "sha256", "-f", HostKey(index) + ".pub"});
    std::istringstream fields(r.out);
    std::string bits, fingerprint;
    fields >> bits >> fingerprint;
    return fingerprint;
}

std::string SshdPeer::HostKeyFingerprint() const
{
    return Fingerprint(host_key_);
}

std::string SshdPeer::OtherHostKeyFingerprint() const
{
    return Fingerprint(1 - host_key_);
}

std::string SshdPeer::KnownHostsLine() const
{
    // A .pub line is "type key comment"; the comment is dropped. The bracketed host:port form is
    // how known_hosts names a server on a non-default port.
    std::istringstream pub(ReadText(HostKey(host_key_) + ".pub"));
    std::string type, key;
    pub >> type >> key;
    return "[127.0.0.1]:" + std::to_string(Port()) + " " + type + " " + key;
}

std::string SshdPeer::WriteKnownHosts() const
{
    // The same path is overwritten on each call, so after a restart it holds the new key.
    const std::string path = dir_ + "/known_hosts";
    WriteText(path, KnownHostsLine() + "\n", 0644);
    return path;
}

}  // namespace ks::test
