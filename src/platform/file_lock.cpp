/*
 * Holds one flock() on a lock file. The file is opened lazily when Lock or TryLock first calls
 * Acquire; Acquire retries the lock after signals and records that it is held. Unlock releases it,
 * and the destructor unlocks before it closes the descriptor.
 */
#include "platform/file_lock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ks::platform {

FileLock::FileLock(std::string path, Opening opening)
    : path_(std::move(path))
    , opening_(opening)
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
    int flags = O_RDWR | O_CLOEXEC | O_NOCTTY;
    switch (opening_) {
    case Opening::create:
        flags |= O_CREAT;
        break;
    case Opening::create_new:
        flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    case Opening::existing:
        flags |= O_NOFOLLOW;
        break;
    }
    // Mode 0600 applies only when the file is created here.
    fd_ = open(path_.c_str(), flags, 0600);
    return fd_ != -1;
}

bool FileLock::Acquire(int operation)
{
    if (!Open()) {
        return false;
    }
    int rc;
    do {
        // Retried when a signal interrupts a blocking wait. With LOCK_NB, a lock held elsewhere
        // fails at once with EWOULDBLOCK.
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
