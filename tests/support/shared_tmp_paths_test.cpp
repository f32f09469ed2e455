// What another local user may have put, before a test run, at the paths in
// /tmp that the harness shares between runs and users: links to root's
// files, FIFOs, folders of their own. Root's port leases and display claims
// follow none of it, hang on none of it, and still get what they came for.
// Each case runs in a /tmp of its own, which the other user fills first.

#include "support/another_user.h"
#include "support/display_lock.h"
#include "support/port_lease.h"
#include "support/root_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ks::test::DisplayLock;
using ks::test::PortLease;
namespace fs = std::filesystem;

KS_CASES_NEED_ROOT("SharedTmpPaths.*", "acts as another user in a /tmp of its own (a tmpfs it mounts)");

// Root's folder in the test's /tmp, where the other user's links point.
const std::string kRootsFolder = "/tmp/roots";
// The ports a lease may come from.
constexpr int kFirstPort = 20000;
constexpr int kEndPort = 32000;

std::string LeasePath(int port)
{
    return "/tmp/ks-port-leases/" + std::to_string(port) + ".lock";
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

pid_t EndedPid()
{
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    return pid;
}

// Failures found by a check inside the test's /tmp, one a line.
class Findings
{
public:
    void Expect(bool ok, const std::string& what)
    {
        if (!ok) {
            text_ += what + "\n";
        }
    }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// What was made in root's folder besides root's notes.
std::string StrayFiles()
{
    std::string stray;
    for (const auto& entry : fs::directory_iterator(kRootsFolder)) {
        if (entry.path().filename() != "notes") {
            stray += " " + entry.path().filename().string();
        }
    }
    return stray;
}

// Ten leases of four ports, held at once.
void ExpectLeases(Findings& found)
{
    try {
        std::vector<PortLease> leases;
        for (int i = 0; i < 10; ++i) {
            leases.emplace_back(4);
        }
    } catch (const std::exception& e) {
        found.Expect(false, std::string("no lease: ") + e.what());
    }
}

// The first number a display scanning from 0 claims, as XvfbDisplay does.
void ExpectFirstClaim(Findings& found, int expected)
{
    DisplayLock lock;
    int number = 0;
    while (number < 10 && !lock.Claim(number)) {
        ++number;
    }
    found.Expect(number == expected, "the first display claimed is " + std::to_string(number) + ", not " +
                                         std::to_string(expected));
}

bool IsLinkTo(const std::string& path, const std::string& target)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec)) && fs::read_symlink(path, ec) == target;
}

bool IsFifo(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

TEST(SharedTmpPaths, WhatAnotherUserPutThereFirstIsNeitherFollowedNorWaitedOn)
{
    struct Case
    {
        const char* what;
        // Run as the other user in the fresh /tmp, after root made its folder.
        std::function<bool()> plant;
        // Run as root afterwards.
        std::function<void(Findings&)> check;
    };
    const Case cases[] = {
        {"lease folder of theirs, a link to a file of root's at every port's lease path",
         [] {
             bool ok = mkdir("/tmp/ks-port-leases", 01777) == 0 && chmod("/tmp/ks-port-leases", 01777) == 0;
             for (int port = kFirstPort; ok && port < kEndPort; ++port) {
                 ok = symlink((kRootsFolder + "/" + std::to_string(port)).c_str(), LeasePath(port).c_str()) == 0;
             }
             return ok;
         },
         [](Findings& found) {
             ExpectLeases(found);
             const std::string stray = StrayFiles();
             found.Expect(stray.empty(), "made through the links in root's folder:" + stray);
             for (int port = kFirstPort; port < kEndPort; ++port) {
                 if (!IsLinkTo(LeasePath(port), kRootsFolder + "/" + std::to_string(port))) {
                     found.Expect(false, LeasePath(port) + " is no longer their link");
                     break;
                 }
             }
         }},
        {"lease folder of theirs, a FIFO at every port's lease path",
         [] {
             bool ok = mkdir("/tmp/ks-port-leases", 01777) == 0 && chmod("/tmp/ks-port-leases", 01777) == 0;
             for (int port = kFirstPort; ok && port < kEndPort; ++port) {
                 ok = mkfifo(LeasePath(port).c_str(), 0666) == 0;
             }
             return ok;
         },
         [](Findings& found) {
             ExpectLeases(found);
             for (int port = kFirstPort; port < kEndPort; ++port) {
                 if (!IsFifo(LeasePath(port))) {
                     found.Expect(false, LeasePath(port) + " is no longer their FIFO");
                     break;
                 }
             }
         }},
        {"the lease folder a link to root's folder",
         [] { return symlink(kRootsFolder.c_str(), "/tmp/ks-port-leases") == 0; },
         [](Findings& found) {
             ExpectLeases(found);
             const std::string stray = StrayFiles();
             found.Expect(stray.empty(), "made through the link in root's folder:" + stray);
         }},
        {"a FIFO at display 0's lock",
         [] { return mkfifo(DisplayLock::LockFile(0).c_str(), 0666) == 0; },
         [](Findings& found) {
             ExpectFirstClaim(found, 1);
             found.Expect(IsFifo(DisplayLock::LockFile(0)), "their FIFO is gone");
         }},
        {"a link at display 0's lock to a file of root's that holds no pid",
         [] { return symlink((kRootsFolder + "/notes").c_str(), DisplayLock::LockFile(0).c_str()) == 0; },
         [](Findings& found) {
             ExpectFirstClaim(found, 1);
             found.Expect(IsLinkTo(DisplayLock::LockFile(0), kRootsFolder + "/notes"), "their link is gone");
             found.Expect(ReadFile(kRootsFolder + "/notes") == "root's notes\n", "root's file was changed");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ks::test::PrivateTmpRun run = ks::test::InPrivateTmp(
            [&c] {
                Findings found;
                mkdir(kRootsFolder.c_str(), 0700);
                std::ofstream(kRootsFolder + "/notes") << "root's notes\n";
                if (!ks::test::AsAnotherUser(c.plant)) {
                    return std::string("the other user could not plant it\n");
                }
                c.check(found);
                return found.Text();
            },
            std::chrono::seconds(20));
        if (!run.mounted) {
            GTEST_SKIP() << run.report;
        }
        EXPECT_EQ(run.report, "");
    }
}

// One stale lock (its holder has ended), left by the other user, and eight
// processes of root's that claim its number at the same moment, round after
// round: one of them gets it, and its lock stays there while the others
// give up.
TEST(SharedTmpPaths, StaleDisplayLockGoesToOneOfTheProcessesRacingForIt)
{
    constexpr int kClaimants = 8;
    constexpr int kRounds = 30;
    const ks::test::PrivateTmpRun run = ks::test::InPrivateTmp(
        [] {
            Findings found;
            const std::string lock = DisplayLock::LockFile(0);
            for (int round = 0; round < kRounds && found.Text().empty(); ++round) {
                const std::string stale = DisplayLock::LockText(EndedPid());
                if (!ks::test::AsAnotherUser([&] {
                        const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
                        const bool ok = fd >= 0 && write(fd, stale.data(), stale.size()) == ssize_t(stale.size());
                        close(fd);
                        return ok;
                    })) {
                    return std::string("the other user could not leave a stale lock\n");
                }
                int go[2], results[2], hold[2];
                if (pipe(go) != 0 || pipe(results) != 0 || pipe(hold) != 0) {
                    return std::string("pipe failed\n");
                }
                std::vector<pid_t> claimants;
                for (int i = 0; i < kClaimants; ++i) {
                    const pid_t pid = fork();
                    if (pid == 0) {
                        close(go[1]);
                        close(results[0]);
                        close(hold[1]);
                        char c;
                        (void)!read(go[0], &c, 1);  // all start when the parent closes its end
                        DisplayLock claim;
                        const int record[2] = {static_cast<int>(getpid()), claim.Claim(0) ? 1 : 0};
                        (void)!write(results[1], record, sizeof record);
                        close(results[1]);  // the parent reads until every claimant has answered
                        if (record[1]) {
                            (void)!read(hold[0], &c, 1);  // held until the parent has looked
                            claim.Release();
                        }
                        _exit(0);
                    }
                    claimants.push_back(pid);
                }
                close(go[0]);
                close(results[1]);
                close(hold[0]);
                close(go[1]);
                std::vector<pid_t> winners;
                std::vector<pid_t> losers;
                int record[2];
                while (read(results[0], record, sizeof record) == sizeof record) {
                    (record[1] ? winners : losers).push_back(record[0]);
                }
                close(results[0]);
                for (pid_t pid : losers) {
                    waitpid(pid, nullptr, 0);
                }
                const std::string in_round = "round " + std::to_string(round) + ": ";
                found.Expect(winners.size() == 1, in_round + std::to_string(winners.size()) + " of " +
                                                      std::to_string(kClaimants) + " claimants took the lock");
                if (winners.size() == 1) {
                    const std::string text = ReadFile(lock);
                    found.Expect(text == DisplayLock::LockText(winners[0]),
                                 in_round + "once the others gave up, the lock holds \"" + text + "\"");
                }
                close(hold[1]);
                for (pid_t pid : winners) {
                    waitpid(pid, nullptr, 0);
                }
                found.Expect(winners.size() != 1 || !fs::exists(fs::symlink_status(lock)),
                             in_round + "the winner left its lock behind");
                unlink(lock.c_str());
            }
            return found.Text();
        },
        std::chrono::seconds(120));
    if (!run.mounted) {
        GTEST_SKIP() << run.report;
    }
    EXPECT_EQ(run.report, "");
}

}  // namespace
