/*
 * Runs danted as a PeerProcess from a temporary folder of its own. The constructor creates the
 * folder and registers the log file. Start writes a config for a newly leased port, launches the
 * daemon and waits for the port. Stop ends the process. Port() reads the lease, so it returns 0
 * until Start has run.
 */
#include "support/dante_peer.h"

#include "support/server_account.h"
#include "support/test_environment.h"

#include <fstream>
#include <sstream>

namespace ks::test {

// Everything in a folder of root's: danted opens its log and pid file before
// its children drop to the servers' account.
DantePeer::DantePeer() : dir_(MakeTempDir("dante")), process_(std::make_unique<PeerProcess>("danted", dir_))
{
    process_->AddLogFile(Log());
}

DantePeer::~DantePeer() = default;

void DantePeer::Start()
{
    // Each attempt leases a new port and rewrites danted.conf with it, so a retry after a clash
    // never reuses the port that clashed.
    RetryOnPortClash([this] {
        lease_ = std::make_unique<PortLease>();
        std::ostringstream conf;
        conf << "logoutput: " << Log() << "\n"
             << "internal: 127.0.0.1 port = " << Port() << "\n"
             << "external: 127.0.0.1\n"
             << "clientmethod: none\n"
             << "socksmethod: none\n";
        // The accounts danted switches between are named only when it runs as root.
        if (RunningAsRoot()) {
            conf << "user.privileged: root\nuser.unprivileged: " << ServerAccount().user << "\n";
        }
        conf << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
             << "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect bind bindreply }\n";
        std::ofstream(dir_ + "/danted.conf", std::ios::trunc) << conf.str();
        process_->Start({"danted", "-f", dir_ + "/danted.conf", "-p", dir_ + "/danted.pid", "-N", "1"});
        process_->WaitForPort(Port());
    });
}

void DantePeer::Stop()
{
    process_->Stop();
}

}  // namespace ks::test
