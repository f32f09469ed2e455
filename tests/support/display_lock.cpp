#include "support/display_lock.h"

#include "support/peer_process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ks::test {
namespace {

// Whether the pid in the lock file is of a process that has ended (a lock
// without a pid is no one's either, as X servers read it).
bool HolderEnded(const std::string& lock)
{
    std::ifstream in(lock);
    long pid = 0;
    if (!(in >> pid) || pid <= 0) {
        return true;
    }
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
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

std::string DisplayLock::SocketFile(int number)
{
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

bool DisplayLock::Claim(int number)
{
    Release();
    if (access(SocketFile(number).c_str(), F_OK) == 0) {
        return false;
    }
    char temp[] = "/tmp/.tX-ks-XXXXXX";
    const int fd = mkstemp(temp);
    if (fd < 0) {
        throw PeerError(std::string("cannot write an X lock file in /tmp: ") + std::strerror(errno));
    }
    char pid[16];
    std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
    const bool written = write(fd, pid, 11) == 11 && fchmod(fd, 0444) == 0;
    const int write_error = errno;
    close(fd);
    if (!written) {
        unlink(temp);
        throw PeerError(std::string("cannot write an X lock file in /tmp: ") + std::strerror(write_error));
    }
    const std::string lock = LockFile(number);
    bool claimed = link(temp, lock.c_str()) == 0;
    if (!claimed && errno == EEXIST && HolderEnded(lock) && unlink(lock.c_str()) == 0) {
        claimed = link(temp, lock.c_str()) == 0;
    }
    unlink(temp);
    if (claimed) {
        lock_file_ = lock;
    }
    return claimed;
}

void DisplayLock::Release()
{
    if (!lock_file_.empty()) {
        unlink(lock_file_.c_str());
        lock_file_.clear();
    }
}

}  // namespace ks::test
