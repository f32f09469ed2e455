#pragma once

// HTTP CONNECT proxy (tinyproxy) on 127.0.0.1, with or without Basic auth.

#include "support/peer_process.h"
#include "support/port_lease.h"

#include <memory>
#include <string>

namespace ks::test {

class TinyproxyPeer final
{
public:
    // Empty user: no authentication. Quirk: tinyproxy answers missing
    // credentials with 407 but wrong ones with 401.
    explicit TinyproxyPeer(std::string user = {}, std::string password = {});
    ~TinyproxyPeer();
    void Start();
    void Stop();
    int Port() const { return lease_ ? lease_->Port() : 0; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    PeerProcess& Process() { return *process_; }

private:
    std::string dir_;      // root's: the configuration (with the password), the pid and the output
    std::string log_dir_;  // the servers' account's as root: tinyproxy opens its log after it dropped to it
    std::string user_;
    std::string password_;
    std::unique_ptr<PortLease> lease_;
    std::unique_ptr<PeerProcess> process_;
};

}  // namespace ks::test
