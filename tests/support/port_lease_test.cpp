/*
 * Checks PortLease: the block is consecutive, in range and bindable, and its lease names are held
 * until the lease ends; moving a lease keeps its ports; and parallel processes never share a port.
 * ExpectNoPortLeasedTwice forks leasing processes that report every port over a pipe and hold
 * their leases until the parent has counted. The two-user case runs half of those processes under
 * another account.
 */
#include "support/port_lease.h"

#include "support/another_user.h"
#include "support/root_cases.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ks::test::PortLease;

bool Bindable(int port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

TEST(PortLease, BlockIsConsecutiveFreeAndHeldUntilReleased)
{
    std::vector<int> ports;
    {
        PortLease lease(4);
        ASSERT_EQ(lease.Count(), 4);
        for (int i = 0; i < 4; ++i) {
            const int port = lease.Port(i);
            EXPECT_EQ(port, lease.Port(0) + i);
            EXPECT_GE(port, 20000);
            EXPECT_LT(port, 32000);
            EXPECT_TRUE(Bindable(port)) << port;
            EXPECT_TRUE(PortLease::Leased(port)) << port;
            ports.push_back(port);
        }
    }
    // The lease left scope, so its name sockets are closed and their names are free again.
    for (int port : ports) {
        EXPECT_FALSE(PortLease::Leased(port)) << port;
    }
}

TEST(PortLease, MovedLeaseKeepsItsPorts)
{
    PortLease first(2);
    const int port = first.Port(1);
    // The move empties `first`'s descriptors, so its destructor releases nothing and `second`
    // keeps the names.
    PortLease second = std::move(first);
    EXPECT_EQ(second.Port(1), port);
    EXPECT_TRUE(PortLease::Leased(port));
}

// Many processes leasing at once, all holding their leases at the same time:
// no port may be handed out twice. `become` runs first in each (its index).
void ExpectNoPortLeasedTwice(const std::function<bool(int)>& become)
{
    // 8 processes × 20 leases × 5 ports = 800 reports, all held at the same time.
    constexpr int kProcesses = 8;
    constexpr int kLeases = 20;
    constexpr int kBlock = 5;
    int report[2], hold[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(hold), 0);
    std::vector<pid_t> children;
    for (int c = 0; c < kProcesses; ++c) {
        pid_t pid = fork();
        if (pid == 0) {
            // Each child closes the ends it does not use. Only then does closing hold[1] in the
            // parent reach every child as EOF.
            close(report[0]);
            close(hold[1]);
            if (!become(c)) {
                // _exit leaves the forked copy of the test runner without running its exit
                // handlers.
                _exit(3);
            }
            std::vector<PortLease> leases;
            for (int i = 0; i < kLeases; ++i) {
                leases.emplace_back(kBlock);
                for (int p = 0; p < kBlock; ++p) {
                    int port = leases.back().Port(p);
                    // One int is well under the pipe's atomic write size, so reports from
                    // different children never interleave.
                    if (write(report[1], &port, sizeof port) != sizeof port) {
                        _exit(2);
                    }
                }
            }
            char c;
            (void)!read(hold[0], &c, 1);  // keep every lease until the parent has counted
            _exit(0);
        }
        children.push_back(pid);
    }
    // With its own write end closed, the parent's read returns 0 once every child has exited. A
    // child that died early therefore ends the loop instead of leaving it waiting.
    close(report[1]);
    close(hold[0]);
    std::multiset<int> seen;
    int port;
    while (seen.size() < static_cast<size_t>(kProcesses * kLeases * kBlock) &&
           read(report[0], &port, sizeof port) == sizeof port) {
        seen.insert(port);
    }
    // Closing the last write end of `hold` gives every child EOF, so they exit and free their
    // leases only after the count.
    close(hold[1]);
    close(report[0]);
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(kProcesses * kLeases * kBlock));
    for (int p : seen) {
        ASSERT_EQ(seen.count(p), 1u) << "port " << p << " leased twice";
    }
}

TEST(PortLease, ParallelProcessesNeverShareAPort)
{
    ExpectNoPortLeasedTwice([](int) { return true; });
}

KS_CASES_NEED_ROOT("PortLease.ProcessesOfTwoUsersNeverShareAPort", "runs half of its processes as another user");

// The leases of two users' test runs, neither of them serving anything yet
// (so that no probe of the port can tell): still never the same port.
TEST(PortLease, ProcessesOfTwoUsersNeverShareAPort)
{
    const uid_t uid = ks::test::AnotherUserId();
    const passwd* other = getpwuid(uid);
    // When the account has no passwd entry, its uid number is used as the gid.
    const gid_t gid = other ? other->pw_gid : uid;
    ExpectNoPortLeasedTwice([&](int c) {
        // Even-numbered children keep the current user. Odd ones drop supplementary groups, then
        // set the gid, then the uid, because after giving up root the gid can no longer be
        // changed. Any failure makes that child exit 3.
        return c % 2 == 0 || (setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0);
    });
}

}  // namespace
