#pragma once

// The one lock between processes: an flock() on a lock file. It serves the
// settings files' locks, log rotation and the launcher's single instance.
// A crashed holder releases automatically; the descriptor is close-on-exec
// so child programs never inherit a held lock.

#include <string>

namespace ks::platform {

class FileLock final
{
public:
    enum class Mode { exclusive, shared };

    // How the lock file is opened: created when missing (following a link
    // there), created new and never through a link (the call fails when
    // anything stands at the path), or only an existing file that is not a
    // link.
    enum class Opening { create, create_new, existing };

    // Opens (creating, mode 0600) the lock file when it is first locked.
    explicit FileLock(std::string path, Opening opening = Opening::create);
    ~FileLock();

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Blocks until the lock is held. False (with errno set) when the file
    // cannot be opened or locked.
    bool Lock(Mode mode = Mode::exclusive);

    // Takes the lock only when nobody else holds it.
    bool TryLock(Mode mode = Mode::exclusive);

    void Unlock();

    bool IsLocked() const { return locked_; }
    const std::string& Path() const { return path_; }

private:
    bool Open();
    bool Acquire(int operation);

    std::string path_;
    Opening opening_;
    int fd_{-1};
    bool locked_{false};
};

}  // namespace ks::platform
