#pragma once

// Acting as another local user of the machine, for the harness's tests of
// the paths it shares in /tmp: that user fills a /tmp of the test's own
// first (links, FIFOs, folders of their own), and the test then runs the
// harness there as root. Needs root: the /tmp is a fresh tmpfs in a mount
// namespace of the test's own (CAP_SYS_ADMIN), and the other user is taken
// on with setresuid.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace ks::test {

// The other user: nobody, who owns nothing the test needs.
uid_t AnotherUserId();

// `count` different uids, each one that no user or group of this machine has
// and no process runs as, checked now: what a test gives to one (a folder,
// the display's cookie, a process of its own) reaches no one who uses the
// machine. Picked at random from [first, first + size) (by default a high
// range, 2,000,000,000 on), so that tests running at once seldom meet.
// Throws std::runtime_error when not enough are found there.
std::vector<uid_t> UnusedUserIds(int count, uid_t first = 2000000000, uid_t size = 100000000);

// Runs `step` in a child process as AnotherUserId() (its group, no others);
// true when it returned true.
bool AsAnotherUser(const std::function<bool()>& step);

struct PrivateTmpRun
{
    // False when no /tmp of the test's own could be had here (`report`
    // says why).
    bool mounted{false};
    // What the body returned (its failures, empty when none), or that it
    // did not end within the limit.
    std::string report;
};

// Runs `body` in a child process whose /tmp is an empty tmpfs of mode 1777
// (as the machine's) that no other process sees, and waits for it at most
// `limit`: a body still running then (stuck on a FIFO, say) is killed with
// everything it started.
PrivateTmpRun InPrivateTmp(const std::function<std::string()>& body, std::chrono::seconds limit);

}  // namespace ks::test
