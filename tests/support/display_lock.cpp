#include "support/display_lock.h"

#include "support/peer_process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ks::test {
namespace {

// What a lock file already at the path came to.
enum class Takeover
{
    held,     // someone's claim: a running holder, or not a lock file we may judge
    vanished, // gone (or replaced) meanwhile: look again
    taken,    // its holder had ended, and this claim stands there now
};

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the pid in the lock file `fd` is of a process that has ended (a
// lock without a pid is no one's either, as X servers read it).
bool HolderEnded(int fd)
{
    char text[32] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    if (pid <= 0) {
        return true;
    }
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Replaces the lock file at `lock` by `own` when its holder has ended. The
// claimants that race for one stale lock each hold its flock while they
// look again that it is still the file at the path: only the first one
// renames over it, the others find it replaced (or locked) and move on.
Takeover TakeOver(const std::string& lock, const std::string& own)
{
    const int fd = open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? Takeover::vanished : Takeover::held;  // a link, or not ours to read
    }
    Takeover result = Takeover::held;
    struct stat opened{};
    struct stat there{};
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (lstat(lock.c_str(), &there) != 0 || !SameFile(opened, there)) {
            result = Takeover::vanished;
        }
        else if (HolderEnded(fd) && rename(own.c_str(), lock.c_str()) == 0) {
            result = Takeover::taken;
        }
    }
    close(fd);
    return result;
}

}  // namespace

DisplayLock::~DisplayLock()
{
    Release();
}

std::string DisplayLock::LockFile(int number)
{
    return "/tmp/.X" + std::to_string(number) + "-lock";
}

std::string DisplayLock::LockText(pid_t pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

std::string DisplayLock::SocketFile(int number)
{
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

bool DisplayLock::Claim(int number)
{
    Release();
    struct stat server_socket{};
    if (lstat(SocketFile(number).c_str(), &server_socket) == 0) {  // whatever stands there
        return false;
    }
    char temp[] = "/tmp/.tX-ks-XXXXXX";
    const int fd = mkstemp(temp);
    if (fd < 0) {
        throw PeerError(std::string("cannot write an X lock file in /tmp: ") + std::strerror(errno));
    }
    const std::string pid = LockText(getpid());
    struct stat own{};
    const bool written = write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size()) &&
                         fchmod(fd, 0444) == 0 && fstat(fd, &own) == 0;
    const int write_error = errno;
    close(fd);
    if (!written) {
        unlink(temp);
        throw PeerError(std::string("cannot write an X lock file in /tmp: ") + std::strerror(write_error));
    }
    const std::string lock = LockFile(number);
    bool placed = false;
    // A lock that vanishes while it is looked at is looked for again, a few
    // times: someone else is claiming and releasing this number.
    for (int look = 0; look < 3 && !placed; ++look) {
        if (link(temp, lock.c_str()) == 0) {
            placed = true;
        }
        else if (errno != EEXIST) {
            break;
        }
        else {
            const Takeover takeover = TakeOver(lock, temp);
            if (takeover == Takeover::held) {
                break;
            }
            placed = takeover == Takeover::taken;
        }
    }
    unlink(temp);  // after a takeover's rename there is nothing left by this name
    // The claim is this process's only while its own file stands there.
    struct stat there{};
    if (!placed || lstat(lock.c_str(), &there) != 0 || !SameFile(own, there)) {
        return false;
    }
    lock_file_ = lock;
    device_ = own.st_dev;
    inode_ = own.st_ino;
    return true;
}

void DisplayLock::Release()
{
    if (lock_file_.empty()) {
        return;
    }
    struct stat there{};
    if (lstat(lock_file_.c_str(), &there) == 0 && there.st_dev == device_ && there.st_ino == inode_) {
        unlink(lock_file_.c_str());
    }
    lock_file_.clear();
}

}  // namespace ks::test
