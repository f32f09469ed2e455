/*
 * Runs tinyproxy for a test: Start writes a fresh configuration on a newly leased port, launches
 * tinyproxy in the foreground and returns once that port accepts connections. Each try under
 * RetryOnPortClash takes a new lease and rewrites the whole file, so a retry never keeps the old
 * port.
 */
#include "support/tinyproxy_peer.h"

#include "support/server_account.h"
#include "support/test_environment.h"

#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace ks::test {

TinyproxyPeer::TinyproxyPeer(std::string user, std::string password)
    : dir_(MakeTempDir("tinyproxy")), log_dir_(MakeTempDirFor("tinyproxy-log", kServerAccount)), user_(std::move(user)),
      password_(std::move(password)), process_(std::make_unique<PeerProcess>("tinyproxy", dir_))
{
    chmod(dir_.c_str(), 0700);  // the configuration holds the password
    process_->AddLogFile(log_dir_ + "/tinyproxy.log");
}

TinyproxyPeer::~TinyproxyPeer() = default;

void TinyproxyPeer::Start()
{
    RetryOnPortClash([this] {
        lease_ = std::make_unique<PortLease>();
        std::ostringstream conf;
        // Only as root are User and Group written, naming the servers' account that owns log_dir_.
        if (RunningAsRoot()) {
            const ServerIds proxy = ServerAccount();
            conf << "User " << proxy.user << "\nGroup " << proxy.group << "\n";
        }
        // No ConnectPort line: CONNECT to every port (FTP data ports too).
        conf << "Port " << Port() << "\n"
             << "Listen 127.0.0.1\n"
             << "Timeout 60\n"
             << "LogFile \"" << log_dir_ << "/tinyproxy.log\"\n"
             << "LogLevel Info\n"
             << "PidFile \"" << dir_ << "/tinyproxy.pid\"\n"
             << "MaxClients 50\n"
             << "Allow 127.0.0.1\n"
             << "DisableViaHeader Yes\n";
        // Credentials go in only when a user was given; an empty user means no authentication.
        if (!user_.empty()) {
            conf << "BasicAuth " << user_ << " " << password_ << "\n";
        }
        std::ofstream(dir_ + "/tinyproxy.conf", std::ios::trunc) << conf.str();  // read before it drops its privileges
        process_->Start({"tinyproxy", "-d", "-c", dir_ + "/tinyproxy.conf"});
        process_->WaitForPort(Port());
    });
}

void TinyproxyPeer::Stop()
{
    process_->Stop();
}

}  // namespace ks::test
