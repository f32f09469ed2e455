// Display numbers as X servers share them: a number another server holds (by
// its lock file or its socket) is never taken, a lock whose holder has ended
// is, and a display's own claim is there while it runs, refuses other
// servers and goes with it.

#include "support/display_lock.h"
#include "support/peer_process.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ks::test::DisplayLock;
namespace fs = std::filesystem;

std::string Slurp(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes a lock file for `number` as another server would; false when one
// is there already.
bool WriteLock(int number, const std::string& text)
{
    const int fd = open(DisplayLock::LockFile(number).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// A number without lock file or socket, from `from` up.
int FreeNumber(int from)
{
    for (int number = from;; ++number) {
        if (!fs::exists(DisplayLock::LockFile(number)) && !fs::exists(DisplayLock::SocketFile(number))) {
            return number;
        }
    }
}

// The pid of a process that has ended.
pid_t EndedPid()
{
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(DisplayLock, ClaimsAsXServersDo)
{
    // The folder of the servers' sockets is there once one has run.
    ks::test::XvfbDisplay display(320, 240);
    display.Start();

    int socket_fd = -1;
    struct Case
    {
        const char* what;
        std::function<void(int)> prepare;  // what another server left for the number
        bool claimed;
    };
    const Case cases[] = {
        {"nothing there", [](int) {}, true},
        {"lock of a running server", [](int n) { ASSERT_TRUE(WriteLock(n, DisplayLock::LockText(1))); }, false},
        {"lock of a server that has ended",
         [](int n) { ASSERT_TRUE(WriteLock(n, DisplayLock::LockText(EndedPid()))); }, true},
        {"lock without a pid", [](int n) { ASSERT_TRUE(WriteLock(n, "")); }, true},
        {"socket of a server without a lock",
         [&](int n) {
             socket_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", DisplayLock::SocketFile(n).c_str());
             ASSERT_EQ(bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ASSERT_EQ(listen(socket_fd, 1), 0);
         },
         false},
    };
    // Far above the numbers that displays take, so that no other test's
    // display comes between.
    int number = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        number = FreeNumber(number + 1);
        c.prepare(number);
        const std::string before = Slurp(DisplayLock::LockFile(number));
        {
            DisplayLock lock;
            EXPECT_EQ(lock.Claim(number), c.claimed);
            if (c.claimed) {
                EXPECT_EQ(Slurp(DisplayLock::LockFile(number)), DisplayLock::LockText(getpid()));
            }
            else {
                EXPECT_EQ(Slurp(DisplayLock::LockFile(number)), before) << "the other's lock is left as it was";
            }
        }
        if (c.claimed) {
            EXPECT_FALSE(fs::exists(DisplayLock::LockFile(number))) << "given back when the claim ends";
        }
        fs::remove(DisplayLock::LockFile(number));
        if (socket_fd >= 0) {
            close(socket_fd);
            socket_fd = -1;
            fs::remove(DisplayLock::SocketFile(number));
        }
    }
}

// A claim whose lock was replaced meanwhile (another claimant took the
// number over) leaves the other's lock where it is when it ends.
TEST(DisplayLock, ReleaseLeavesALockThatIsNoLongerItsOwn)
{
    const int number = FreeNumber(900);
    DisplayLock lock;
    ASSERT_TRUE(lock.Claim(number));
    // The other claim's file: a fresh name of its own in /tmp (another user
    // may have put anything at a fixed one), renamed over the lock.
    std::string other = DisplayLock::LockFile(number) + ".XXXXXX";
    const int fd = mkstemp(other.data());
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string text = DisplayLock::LockText(1);
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    ASSERT_TRUE(written);
    ASSERT_EQ(rename(other.c_str(), DisplayLock::LockFile(number).c_str()), 0);
    lock.Release();
    EXPECT_EQ(Slurp(DisplayLock::LockFile(number)), DisplayLock::LockText(1));
    fs::remove(DisplayLock::LockFile(number));
}

TEST(XvfbDisplay, NumberHeldByAnotherServerIsPassedOverAndItsOwnGoesWithIt)
{
    int held = FreeNumber(0);
    while (!WriteLock(held, DisplayLock::LockText(1))) {
        held = FreeNumber(held + 1);
    }
    ks::test::XvfbDisplay display(320, 240);
    display.Start();
    fs::remove(DisplayLock::LockFile(held));
    EXPECT_NE(display.Name(), ":" + std::to_string(held));

    const int number = std::stoi(display.Name().substr(1));
    EXPECT_EQ(Slurp(DisplayLock::LockFile(number)), DisplayLock::LockText(getpid()));
    // An X server started on that number by hand stops at the claim.
    const ks::test::ProgramResult other = ks::test::RunProgram({"Xvfb", display.Name(), "-nolisten", "tcp"});
    EXPECT_NE(other.exit_code, 0);
    EXPECT_NE(other.err.find("already active"), std::string::npos) << other.err;
    EXPECT_EQ(Slurp(DisplayLock::LockFile(number)), DisplayLock::LockText(getpid())) << "the claim stays the display's";

    display.Stop();
    EXPECT_FALSE(fs::exists(DisplayLock::LockFile(number)));
}

}  // namespace
