#include "platform/file_lock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ks::platform {

FileLock::FileLock(std::string path)
    : path_(std::move(path))
{
}

FileLock::~FileLock()
{
    Unlock();
    if (fd_ != -1) {
        close(fd_);
    }
}

bool FileLock::Open()
{
    if (fd_ != -1) {
        return true;
    }
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    return fd_ != -1;
}

bool FileLock::Acquire(int operation)
{
    if (!Open()) {
        return false;
    }
    int rc;
    do {
        rc = flock(fd_, operation);
    } while (rc == -1 && errno == EINTR);
    if (rc == -1) {
        return false;
    }
    locked_ = true;
    return true;
}

bool FileLock::Lock(Mode mode)
{
    return Acquire(mode == Mode::exclusive ? LOCK_EX : LOCK_SH);
}

bool FileLock::TryLock(Mode mode)
{
    return Acquire((mode == Mode::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
}

void FileLock::Unlock()
{
    if (locked_) {
        flock(fd_, LOCK_UN);
        locked_ = false;
    }
}

}  // namespace ks::platform
