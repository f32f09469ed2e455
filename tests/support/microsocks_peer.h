#pragma once

// SOCKS 5 proxy (microsocks) on 127.0.0.1, with or without user/password.

#include "support/peer_process.h"
#include "support/port_lease.h"

#include <memory>
#include <string>

namespace ks::test {

class MicrosocksPeer final
{
public:
    // Empty user: no authentication. SOCKS 5 only.
    explicit MicrosocksPeer(std::string user = {}, std::string password = {});
    ~MicrosocksPeer();
    void Start();
    void Stop();
    int Port() const { return lease_ ? lease_->Port() : 0; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    PeerProcess& Process() { return *process_; }

private:
    std::string user_;
    std::string password_;
    std::unique_ptr<PortLease> lease_;
    std::unique_ptr<PeerProcess> process_;
};

}  // namespace ks::test
