#include "support/port_lease.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ks::test {
namespace {

constexpr int kFirstPort = 20000;
constexpr int kEndPort = 32000;  // the kernel's outgoing ports start at 32768

// Binding without SO_REUSEADDR also fails on a port in TIME_WAIT, which a
// server that sets SO_REUSEADDR could take, but one that does not could not.
bool Bindable(int port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

}  // namespace

std::string PortLease::LockDir()
{
    const char* dir = std::getenv("KS_PORT_LEASE_DIR");
    // Not TMPDIR: every test process has its own, and the leases must be seen
    // by all of them.
    return dir && *dir ? dir : "/tmp/ks-port-leases";
}

PortLease::PortLease(int count)
{
    const std::string dir = LockDir();
    if (mkdir(dir.c_str(), 01777) == 0) {
        chmod(dir.c_str(), 01777);  // shared by every user's test processes
    }
    std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<int> pick(kFirstPort, kEndPort - count);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (TryBlock(pick(rng), count, dir)) {
            return;
        }
    }
    throw std::runtime_error("no block of " + std::to_string(count) + " free ports (leases in " + dir + ")");
}

PortLease::~PortLease()
{
    Release();
}

PortLease::PortLease(PortLease&& other) noexcept : fds_(std::move(other.fds_)), base_(other.base_)
{
    other.fds_.clear();
}

PortLease& PortLease::operator=(PortLease&& other) noexcept
{
    if (this != &other) {
        Release();
        fds_ = std::move(other.fds_);
        base_ = other.base_;
        other.fds_.clear();
    }
    return *this;
}

void PortLease::Release()
{
    for (int fd : fds_) {
        close(fd);  // drops the flock
    }
    fds_.clear();
}

bool PortLease::TryBlock(int base, int count, const std::string& dir)
{
    std::vector<int> held;
    auto give_up = [&held] {
        for (int fd : held) {
            close(fd);
        }
        return false;
    };
    for (int port = base; port < base + count; ++port) {
        const std::string path = dir + "/" + std::to_string(port) + ".lock";
        int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);  // flock needs no write access
        if (fd < 0) {
            return give_up();
        }
        held.push_back(fd);
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !Bindable(port)) {
            return give_up();
        }
    }
    fds_ = std::move(held);
    base_ = base;
    return true;
}

}  // namespace ks::test
