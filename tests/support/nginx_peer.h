#pragma once

// nginx (nginx-light, with its echo module) in the foreground with a
// generated configuration: HTTP and HTTPS on leased ports, static files with
// Range (206/416) from Root(), plus fixed places:
//   /chunked          two lines, Transfer-Encoding: chunked
//   /slow             "a", a one-second pause, "b" (chunked)
//   /private/...      files under Root()/private, Basic auth BasicUser()/BasicPassword()
//   /redirect/<path>  302 to /<path>;   /moved/<path>  301 to /<path>
// Runs as root (as tests do): the worker runs as the servers' account
// kstest (server_account.h), so files put in Root() must be readable by
// others (the default umask does that).

#include "support/peer_process.h"
#include "support/port_lease.h"

#include <memory>
#include <string>
#include <vector>

namespace ks::test {

class NginxPeer final
{
public:
    struct Options
    {
        bool https{true};
        // Certificate and key; empty: the valid one of SharedCertificates().
        std::string cert_file;
        std::string key_file;
        // More directives for the server block (locations ...).
        std::string extra_server_config;
    };

    NginxPeer();
    explicit NginxPeer(Options options);
    ~NginxPeer();

    void Start();
    void Stop();

    int HttpPort() const { return lease_ ? lease_->Port(0) : 0; }
    int HttpsPort() const { return lease_ && options_.https ? lease_->Port(1) : 0; }
    // "http://127.0.0.1:<port><path>" / "https://127.0.0.1:<port><path>".
    std::string HttpUrl(const std::string& path = "/") const;
    std::string HttpsUrl(const std::string& path = "/") const;
    const std::string& Root() const { return root_; }
    static std::string BasicUser() { return "user1"; }
    const std::string& BasicPassword() const { return basic_password_; }
    // The CA of the default certificate (empty when one was given).
    std::string CaFile() const;
    std::string AccessLog() const { return dir_ + "/access.log"; }
    PeerProcess& Process() { return *process_; }

private:
    void WriteConfig() const;

    Options options_;
    std::string dir_;
    std::string root_;
    std::vector<std::string> temp_dirs_;  // the worker's, one for each kind of temporary file
    std::string basic_password_;
    bool own_ca_{false};
    std::unique_ptr<PortLease> lease_;
    std::unique_ptr<PeerProcess> process_;
};

}  // namespace ks::test
