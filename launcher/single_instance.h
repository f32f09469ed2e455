#pragma once

// Only one launcher runs per user: the first holds an flock on
// "Tessaline.lock" in $XDG_RUNTIME_DIR (the user's cache folder when that is
// unset) until it ends. The lock file is close-on-exec, so the client it
// starts does not keep the lock.

#include "platform/file_lock.h"

#include <string>

namespace ks::launcher {

class CSingleInstance final
{
public:
    static std::string LockPath();

    explicit CSingleInstance(std::string lockPath = LockPath());

    // True only when another launcher holds the lock. A lock file that cannot
    // be opened lets this launcher run.
    bool AnotherIsRunning();

private:
    platform::FileLock lock_;
};

}  // namespace ks::launcher
