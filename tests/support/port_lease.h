#pragma once

// Free TCP ports on 127.0.0.1 for servers that cannot report a kernel-chosen
// port (proftpd, sshd, nginx, tinyproxy, microsocks, dante). A block of
// consecutive ports is held for the lease's life by one flock()ed file per
// port in a folder shared by every test process (default /tmp/ks-port-leases,
// or KS_PORT_LEASE_DIR), so `ctest -j` never hands one port to two tests; a
// crashed test's leases end with it. Ports come from 20000-31999, below the
// kernel's range for outgoing connections, and a bind() probe skips ports
// some other program holds.

#include <string>
#include <vector>

namespace ks::test {

class PortLease final
{
public:
    // Throws std::runtime_error when no block of `count` ports is free.
    explicit PortLease(int count = 1);
    ~PortLease();

    PortLease(PortLease&& other) noexcept;
    PortLease& operator=(PortLease&& other) noexcept;
    PortLease(const PortLease&) = delete;
    PortLease& operator=(const PortLease&) = delete;

    // The i-th port of the block.
    int Port(int i = 0) const { return base_ + i; }
    int Count() const { return static_cast<int>(fds_.size()); }

    static std::string LockDir();

private:
    bool TryBlock(int base, int count, const std::string& dir);
    void Release();

    std::vector<int> fds_;
    int base_{0};
};

}  // namespace ks::test
