/*
 * Wraps one eventfd counter: Open creates it once, Signal adds one to make it readable, Drain
 * reads it back to zero, and the destructor closes it.
 */
#include "platform/event_fd.h"

#include <cerrno>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace ks::platform {

EventFd::~EventFd()
{
    if (fd_ != -1) {
        close(fd_);
    }
}

int EventFd::Open()
{
    if (fd_ != -1) {
        return 0;
    }
    fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd_ == -1 ? errno : 0;
}

void EventFd::Signal()
{
    const uint64_t one = 1;
    ssize_t rc;
    do {
        // A full counter (EAGAIN) is still a signalled one.
        rc = write(fd_, &one, sizeof(one));
    } while (rc == -1 && errno == EINTR);
}

void EventFd::Drain()
{
    uint64_t count;
    ssize_t rc;
    do {
        // One read returns and clears the whole count; on an empty counter it fails with EAGAIN
        // and changes nothing.
        rc = read(fd_, &count, sizeof(count));
    } while (rc == -1 && errno == EINTR);
}

}  // namespace ks::platform
