#pragma once

// A wake-up signal that poll() can wait on beside other descriptors: an
// eventfd counter. Signal() makes it readable until Drain() empties it, so a
// signal given before the wait begins is not lost.

namespace ks::platform {

class EventFd final
{
public:
    EventFd() = default;
    ~EventFd();

    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;

    // Creates the descriptor (non-blocking, close-on-exec) unless it exists.
    // 0, or the errno value of the failure.
    int Open();
    bool IsOpen() const { return fd_ != -1; }

    // For poll(): readable while signalled.
    int Fd() const { return fd_; }

    void Signal();
    void Drain();

private:
    int fd_{-1};
};

}  // namespace ks::platform
