#include "support/port_lease.h"

#include <cstddef>
#include <cstdio>
#include <random>
#include <stdexcept>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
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

// A socket bound to the lease's name of `port`; -1 when another process
// holds it. The name lives in the abstract namespace (a leading NUL): it is
// no file, and it is freed when the last descriptor of the socket closes.
int BindLeaseName(int port)
{
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const int length = std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "ks-port-lease-%d", port);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), size) != 0) {
        close(s);
        return -1;
    }
    return s;
}

}  // namespace

PortLease::PortLease(int count)
{
    std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<int> pick(kFirstPort, kEndPort - count);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (TryBlock(pick(rng), count)) {
            return;
        }
    }
    throw std::runtime_error("no block of " + std::to_string(count) + " free ports");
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

bool PortLease::Leased(int port)
{
    const int s = BindLeaseName(port);
    if (s < 0) {
        return true;
    }
    close(s);
    return false;
}

void PortLease::Release()
{
    for (int fd : fds_) {
        close(fd);  // frees the name
    }
    fds_.clear();
}

bool PortLease::TryBlock(int base, int count)
{
    std::vector<int> held;
    for (int port = base; port < base + count; ++port) {
        const int fd = BindLeaseName(port);
        if (fd < 0 || !Bindable(port)) {
            if (fd >= 0) {
                close(fd);
            }
            for (int h : held) {
                close(h);
            }
            return false;
        }
        held.push_back(fd);
    }
    fds_ = std::move(held);
    base_ = base;
    return true;
}

}  // namespace ks::test
