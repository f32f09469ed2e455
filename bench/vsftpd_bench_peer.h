#pragma once

// vsftpd as a second FTP server for the benchmarks: anonymous logon only,
// plain FTP, passive ports in a leased range, on 127.0.0.1, its root a
// folder of the run's own. vsftpd conflicts with proftpd as a Debian
// package, so it is not installed: the program comes unpacked from its
// package (`apt-get download vsftpd && dpkg -x vsftpd_*.deb DIR`) and is
// named by KS_VSFTPD (the path of usr/sbin/vsftpd below DIR). Needs root.

#include "support/peer_process.h"
#include "support/port_lease.h"
#include "support/test_environment.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace ks::bench {

class CVsftpdBenchPeer
{
public:
    // The program KS_VSFTPD names; empty when it is not set or not there.
    static std::string Program()
    {
        const char* path = std::getenv("KS_VSFTPD");
        return path && *path && access(path, X_OK) == 0 ? std::string(path) : std::string();
    }

    void Start()
    {
        dir_ = ks::test::MakeTempDir("vsftpd");
        root_ = dir_ + "/root";
        // vsftpd's own chroot for its unprivileged helper: empty and not
        // writable by the sessions. Anonymous sessions run as "daemon", a
        // system user whose home exists (vsftpd enters it before the root
        // below; "nobody"'s does not exist): no user of the run's own.
        const std::string empty = dir_ + "/empty";
        mkdir(root_.c_str(), 0755);
        mkdir(empty.c_str(), 0755);
        lease_ = std::make_unique<ks::test::PortLease>(1 + kPassivePorts);
        std::ofstream(dir_ + "/vsftpd.conf")
            << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << Port() << "\nbackground=NO\n"
            << "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\nanon_root=" << root_ << "\n"
            << "ftp_username=daemon\nnopriv_user=nobody\nsecure_chroot_dir=" << empty << "\n"
            << "pasv_enable=YES\npasv_min_port=" << lease_->Port(1) << "\npasv_max_port="
            << lease_->Port(kPassivePorts) << "\nseccomp_sandbox=NO\ntcp_wrappers=NO\nxferlog_enable=NO\n"
            << "vsftpd_log_file=" << dir_ << "/vsftpd.log\nuse_localtime=NO\n";
        process_ = std::make_unique<ks::test::PeerProcess>("vsftpd", dir_);
        process_->Start({Program(), dir_ + "/vsftpd.conf"});
        process_->WaitForPort(Port());
    }

    void Stop()
    {
        if (process_) {
            process_->Stop();
        }
    }

    int Port() const { return lease_ ? lease_->Port(0) : 0; }
    // What an anonymous session sees as "/".
    const std::string& RootDir() const { return root_; }

private:
    static constexpr int kPassivePorts = 10;

    std::string dir_;
    std::string root_;
    std::unique_ptr<ks::test::PortLease> lease_;
    std::unique_ptr<ks::test::PeerProcess> process_;
};

}  // namespace ks::bench
