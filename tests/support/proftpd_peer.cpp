#include "support/proftpd_peer.h"

#include "support/server_account.h"
#include "support/test_environment.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace ks::test {
namespace {

constexpr int kFixedPorts = 2;  // control, implicit TLS; the passive range follows

std::string HashPassword(const std::string& password)
{
    auto r = RunProgram({"openssl", "passwd", "-6", "-stdin"}, {}, password + "\n");
    if (r.exit_code != 0) {
        throw PeerError("openssl passwd failed: " + r.err);
    }
    return r.out.substr(0, r.out.find('\n'));
}

}  // namespace

ProftpdPeer::ProftpdPeer() : ProftpdPeer(Options{})
{
}

ProftpdPeer::ProftpdPeer(Options options) : options_(std::move(options)), dir_(MakeTempDir("proftpd"))
{
    // The configuration, the password file and the logs (which name the
    // home) stay root's alone.
    chmod(dir_.c_str(), 0700);
    // The home is the sessions' own (kstest's as root), and the test writes
    // and reads there by name: no other account may write in it or in any
    // folder above it. Its folder is root's and lets others pass but not
    // list (the sessions walk to the home before their chroot), and its name
    // is one that no other process finds.
    const std::string homes = MakeTempDir("proftpd-home");
    chmod(homes.c_str(), 0711);
    RequireRootOwnedChain(homes);
    std::random_device rd;
    char name[40];
    std::snprintf(name, sizeof name, "home-%08x%08x%08x%08x", rd(), rd(), rd(), rd());
    home_ = homes + "/" + name;
    if (mkdir(home_.c_str(), 0700) != 0) {
        throw PeerError("cannot make " + home_ + ": " + std::strerror(errno));
    }
    const ServerIds sessions = ServerAccount();
    if (chown(home_.c_str(), sessions.uid, sessions.gid) != 0) {
        throw PeerError("cannot hand " + home_ + " to " + sessions.user + ": " + std::strerror(errno));
    }
    if (options_.password.empty()) {
        options_.password = "pw-" + std::to_string(rd() % 1000000000);
    }
    process_ = std::make_unique<PeerProcess>("proftpd", dir_);
    process_->AddLogFile(dir_ + "/proftpd.log");
    process_->AddLogFile(TlsLog());
}

ProftpdPeer::~ProftpdPeer() = default;

std::pair<int, int> ProftpdPeer::PassivePorts() const
{
    if (!lease_ || options_.passive_ports <= 0) {
        return {0, 0};
    }
    return {lease_->Port(kFixedPorts), lease_->Port(kFixedPorts + options_.passive_ports - 1)};
}

std::string ProftpdPeer::CaFile() const
{
    return own_ca_ ? SharedCertificates().CaFile() : std::string();
}

void ProftpdPeer::WriteConfig()
{
    // proftpd takes root's ids unless User and Group name others (which a
    // user who is not root cannot switch to): the sessions run as the
    // servers' account, and the virtual user is that account too.
    const bool root = RunningAsRoot();
    const ServerIds sessions = ServerAccount();
    const std::string passwd_file = dir_ + "/ftpd.passwd";
    {
        std::ofstream out(passwd_file, std::ios::trunc);
        out << options_.user << ":" << HashPassword(options_.password) << ":" << sessions.uid << ":" << sessions.gid
            << "::" << home_ << ":/bin/false\n";
    }
    chmod(passwd_file.c_str(), 0600);  // proftpd refuses a world-readable one

    std::ostringstream conf;
    conf << "ModulePath /usr/lib/proftpd\n"
         << "ServerName \"Kestrelon test\"\n"
         << "ServerType standalone\n"
         << "DefaultServer on\n"
         << "Port " << Port() << "\n"
         << "DefaultAddress " << Address() << "\n"
         << "SocketBindTight on\n"
         << "UseIPv6 " << (options_.ipv6 ? "on" : "off") << "\n";
    conf << "User " << sessions.user << "\nGroup " << sessions.group << "\n";
    if (!root) {
        // Its attempts to take capabilities would only fill the log.
        conf << "<IfModule mod_cap.c>\n  CapabilitiesEngine off\n</IfModule>\n";
    }
    conf << "PidFile " << dir_ << "/proftpd.pid\n"
         << "ScoreboardFile " << dir_ << "/proftpd.scoreboard\n"
         << "DelayTable none\n"
         << "WtmpLog off\n"
         << "UseReverseDNS off\n"
         << "<IfModule mod_ident.c>\n  IdentLookups off\n</IfModule>\n"
         << "ControlsEngine off\n"
         << "SystemLog " << dir_ << "/proftpd.log\n"
         << "TransferLog " << dir_ << "/xfer.log\n"
         << "MaxInstances 50\n";
    const auto [pasv_first, pasv_last] = PassivePorts();
    if (pasv_first) {
        conf << "PassivePorts " << pasv_first << " " << pasv_last << "\n";
    }
    std::string tls_options = options_.require_session_reuse ? "" : " NoSessionReuseRequired";
    if (options_.tls) {
        conf << "<IfModule !mod_tls.c>\n  LoadModule mod_tls.c\n</IfModule>\n";
    }
    if (!root) {
        // chroot(2) needs root: mod_vroot makes the home the session's "/"
        // in its stead, so that clients see the same paths either way.
        conf << "<IfModule !mod_vroot.c>\n  LoadModule mod_vroot.c\n</IfModule>\n";
    }
    conf << "<Global>\n"
         << "  AuthOrder mod_auth_file.c\n"
         << "  AuthUserFile " << passwd_file << "\n"
         << "  RequireValidShell off\n"
         << (root ? "" : "  VRootEngine on\n")
         << "  DefaultRoot ~\n"
         << "  AllowOverwrite on\n"
         << "  AllowStoreRestart on\n"
         << "  AllowRetrieveRestart on\n"
         << (options_.advertise_mlst ? "" : "  FactsAdvertise off\n");
    if (options_.tls) {
        conf << "  TLSEngine on\n"
             << "  TLSLog " << TlsLog() << "\n"
             << "  TLSProtocol " << options_.tls_protocols << "\n"
             << "  TLSRSACertificateFile " << options_.cert_file << "\n"
             << "  TLSRSACertificateKeyFile " << options_.key_file << "\n"
             << "  TLSVerifyClient off\n"
             << "  TLSRequired " << (options_.require_tls ? "on" : "off") << "\n";
        if (!tls_options.empty()) {
            conf << "  TLSOptions" << tls_options << "\n";
        }
    }
    conf << options_.extra_config << "\n</Global>\n";
    if (options_.tls) {
        // The more specific TLSOptions replaces the global one: repeat it.
        conf << "<VirtualHost " << Address() << ">\n"
             << "  Port " << ImplicitPort() << "\n"
             << "  TLSOptions UseImplicitSSL" << tls_options << "\n"
             << "</VirtualHost>\n";
    }
    std::ofstream(dir_ + "/proftpd.conf", std::ios::trunc) << conf.str();
}

void ProftpdPeer::Start()
{
    if (options_.tls && options_.cert_file.empty()) {
        own_ca_ = true;
        ServerCertificate cert;
        if (options_.ipv6) {
            TestCertificates::Spec spec;
            spec.name = "ipv6-loopback";
            spec.ip_addresses = {"::1"};
            cert = SharedCertificates().Issue(spec);
        }
        else {
            cert = SharedCertificates().Valid();
        }
        options_.cert_file = cert.cert_file;
        options_.key_file = cert.key_file;
    }
    RetryOnPortClash([this] {
        lease_ = std::make_unique<PortLease>(kFixedPorts + std::max(options_.passive_ports, 0));
        WriteConfig();
        process_->Start({"proftpd", "-n", "-c", dir_ + "/proftpd.conf"});
        process_->WaitForPort(Port());
        if (options_.tls) {
            process_->WaitForPort(ImplicitPort());
        }
    });
}

void ProftpdPeer::Stop()
{
    process_->Stop();
}

}  // namespace ks::test
