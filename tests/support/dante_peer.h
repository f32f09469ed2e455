#pragma once

// SOCKS 4 and SOCKS 5 proxy (dante) on 127.0.0.1, without authentication.

#include "support/peer_process.h"
#include "support/port_lease.h"

#include <memory>
#include <string>

namespace ks::test {

class DantePeer final
{
public:
    // SOCKS 4 (not 4a: dante refuses it) and SOCKS 5, no authentication.
    DantePeer();
    ~DantePeer();
    void Start();
    void Stop();
    int Port() const { return lease_ ? lease_->Port() : 0; }
    std::string Log() const { return dir_ + "/danted.log"; }
    PeerProcess& Process() { return *process_; }

private:
    std::string dir_;
    std::unique_ptr<PortLease> lease_;
    std::unique_ptr<PeerProcess> process_;
};

}  // namespace ks::test
