// Display numbers as X servers share them: a number another server holds (by
// its lock file or its socket) is never taken, a lock whose holder has ended
// is, and a display's own claim is there while it runs, refuses other
// servers and goes with it. The names are in /tmp, where any user may leave
// a link or a FIFO at them: the test itself looks at them without following
// a link and reads only regular files.

#include "support/confined_files.h"
#include "support/display_lock.h"
#include "support/peer_process.h"
#include "support/test_environment.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ks::test::DisplayLock;

// The lock file's text; empty when no regular file stands there.
std::string LockTextAt(int number)
{
    return ks::test::ReadRegularFile(DisplayLock::LockFile(number));
}

// Whether anything stands at `path`, a dangling link too.
bool Taken(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Removes what the test put at `path` (of the type `type`), and nothing
// that someone else put there meanwhile.
void RemoveOwn(const std::string& path, mode_t type)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type && st.st_uid == geteuid()) {
        unlink(path.c_str());
    }
}

// A link at `path` to a name in the test's own folder where nothing is.
bool PutDanglingLink(const std::string& path)
{
    return symlink((ks::test::ProcessDir() + "/nothing-here").c_str(), path.c_str()) == 0;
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
        if (!Taken(DisplayLock::LockFile(number)) && !Taken(DisplayLock::SocketFile(number))) {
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
        std::function<void(int)> prepare;  // what another server (or user) left for the number
        bool claimed;
        mode_t left{0};                    // the type of what the test removes after the case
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
        {"a link to nothing at the lock's name", [](int n) { ASSERT_TRUE(PutDanglingLink(DisplayLock::LockFile(n))); },
         false, S_IFLNK},
        {"a FIFO at the lock's name",
         [](int n) { ASSERT_EQ(mkfifo(DisplayLock::LockFile(n).c_str(), 0600), 0) << std::strerror(errno); }, false,
         S_IFIFO},
    };
    // Far above the numbers that displays take, so that no other test's
    // display comes between.
    int number = 900;
    // What another user may have left at the next numbers the cases take:
    // a link to nothing and a FIFO, passed over as someone's.
    std::vector<std::pair<std::string, mode_t>> leftovers;
    for (const mode_t type : {S_IFLNK, S_IFIFO}) {
        for (;;) {
            number = FreeNumber(number + 1);
            const std::string lock = DisplayLock::LockFile(number);
            if (type == S_IFLNK ? PutDanglingLink(lock) : mkfifo(lock.c_str(), 0600) == 0) {
                leftovers.emplace_back(lock, type);
                break;
            }
        }
    }
    number = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        number = FreeNumber(number + 1);
        c.prepare(number);
        const std::string before = LockTextAt(number);
        {
            DisplayLock lock;
            EXPECT_EQ(lock.Claim(number), c.claimed);
            if (c.claimed) {
                EXPECT_EQ(LockTextAt(number), DisplayLock::LockText(getpid()));
            }
            else {
                EXPECT_EQ(LockTextAt(number), before) << "the other's lock is left as it was";
                EXPECT_TRUE(Taken(DisplayLock::LockFile(number)) || socket_fd >= 0);
            }
        }
        if (c.claimed) {
            EXPECT_FALSE(Taken(DisplayLock::LockFile(number))) << "given back when the claim ends";
        }
        else if (c.left) {
            RemoveOwn(DisplayLock::LockFile(number), c.left);
        }
        else if (socket_fd < 0) {
            RemoveOwn(DisplayLock::LockFile(number), S_IFREG);
        }
        if (socket_fd >= 0) {
            close(socket_fd);
            socket_fd = -1;
            RemoveOwn(DisplayLock::SocketFile(number), S_IFSOCK);
        }
    }
    for (const auto& [lock, type] : leftovers) {
        EXPECT_TRUE(Taken(lock)) << lock << " is left as the other user left it";
        RemoveOwn(lock, type);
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
    EXPECT_EQ(LockTextAt(number), DisplayLock::LockText(1));
    RemoveOwn(DisplayLock::LockFile(number), S_IFREG);
}

TEST(XvfbDisplay, NumberHeldByAnotherServerIsPassedOverAndItsOwnGoesWithIt)
{
    int held = FreeNumber(0);
    while (!WriteLock(held, DisplayLock::LockText(1))) {
        held = FreeNumber(held + 1);
    }
    ks::test::XvfbDisplay display(320, 240);
    display.Start();
    RemoveOwn(DisplayLock::LockFile(held), S_IFREG);
    EXPECT_NE(display.Name(), ":" + std::to_string(held));

    const int number = std::stoi(display.Name().substr(1));
    EXPECT_EQ(LockTextAt(number), DisplayLock::LockText(getpid()));
    // An X server started on that number by hand stops at the claim.
    const ks::test::ProgramResult other = ks::test::RunProgram({"Xvfb", display.Name(), "-nolisten", "tcp"});
    EXPECT_NE(other.exit_code, 0);
    EXPECT_NE(other.err.find("already active"), std::string::npos) << other.err;
    EXPECT_EQ(LockTextAt(number), DisplayLock::LockText(getpid())) << "the claim stays the display's";

    display.Stop();
    EXPECT_FALSE(Taken(DisplayLock::LockFile(number)));
}

}  // namespace
