#pragma once

// Free TCP ports on 127.0.0.1 for servers that cannot report a kernel-chosen
// port (proftpd, sshd, nginx, tinyproxy, microsocks, dante). A block of
// consecutive ports is held for the lease's life by one Unix socket per port
// bound to a name in the abstract namespace ("ks-port-lease-<port>"), so
// `ctest -j` never hands one port to two tests, whoever runs them: the names
// are shared by every user of the machine (as the ports are, and in the same
// network namespace), one name has one holder at a time, and no file is
// involved that another user could make a link, a FIFO or a folder of their
// own first. A crashed test's leases end with it. Ports come from
// 20000-31999, below the kernel's range for outgoing connections, and a
// bind() probe skips ports some other program holds.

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

    // Whether a process (of any user) holds a lease on `port` now.
    static bool Leased(int port);

private:
    bool TryBlock(int base, int count);
    void Release();

    std::vector<int> fds_;
    int base_{0};
};

}  // namespace ks::test
