#pragma once

// proftpd in the foreground (`proftpd -n -c <config>`) with a generated
// configuration: one virtual user with a password and a home folder in the
// test's folder (chroot), plain FTP and explicit TLS (AUTH TLS) on one port,
// implicit TLS on a second, passive ports in a fixed leased range; on
// 127.0.0.1, or on ::1 when asked. TLS data
// connections must resume the control connection's session unless that is
// switched off. Every session sees the user's home as "/": as root the
// sessions run as the servers' account kstest (server_account.h), chrooted
// there; as another user they run as that user, and mod_vroot stands in for
// the chroot.

#include "support/peer_process.h"
#include "support/port_lease.h"
#include "support/test_certificates.h"

#include <memory>
#include <string>
#include <utility>

namespace ks::test {

class ProftpdPeer final
{
public:
    struct Options
    {
        std::string user{"tester"};
        std::string password;  // empty: a random one
        bool tls{true};        // AUTH TLS on Port(), implicit TLS on ImplicitPort()
        bool require_tls{false};            // plain USER refused ("TLSRequired on")
        bool require_session_reuse{true};   // off: "TLSOptions NoSessionReuseRequired"
        bool advertise_mlst{true};          // off: MLST hidden from FEAT (MLSD still answers)
        int passive_ports{10};              // size of the fixed range; 0: the kernel picks
        std::string tls_protocols{"TLSv1.2 TLSv1.3"};
        // Listen on ::1 instead of 127.0.0.1 (control, implicit TLS and
        // passive ports); the default certificate then names ::1.
        bool ipv6{false};
        // Certificate and key; empty: the valid one of SharedCertificates().
        std::string cert_file;
        std::string key_file;
        // More directives for the <Global> block.
        std::string extra_config;
    };

    ProftpdPeer();
    explicit ProftpdPeer(Options options);
    ~ProftpdPeer();

    void Start();
    void Stop();

    int Port() const { return lease_ ? lease_->Port(0) : 0; }
    // 0 without TLS.
    int ImplicitPort() const { return lease_ && options_.tls ? lease_->Port(1) : 0; }
    // First and last passive port ({0, 0} when the kernel picks).
    std::pair<int, int> PassivePorts() const;
    // "127.0.0.1", or "::1" with the ipv6 option.
    std::string Address() const { return options_.ipv6 ? "::1" : "127.0.0.1"; }
    const std::string& User() const { return options_.user; }
    const std::string& Password() const { return options_.password; }
    // The user's home (the root the client sees), the sessions' own: files
    // put here are listed; what the sessions are to change, replace or
    // remove goes to them with GiveToServers() (server_account.h).
    const std::string& HomeDir() const { return home_; }
    // The CA of the default certificate (empty when one was given).
    std::string CaFile() const;
    std::string TlsLog() const { return dir_ + "/tls.log"; }
    PeerProcess& Process() { return *process_; }

private:
    void WriteConfig();

    Options options_;
    std::string dir_;
    std::string home_;
    bool own_ca_{false};
    std::unique_ptr<PortLease> lease_;
    std::unique_ptr<PeerProcess> process_;
};

}  // namespace ks::test
