/*
 * Chooses the lock file's path and reports whether another launcher holds the lock. The flock
 * itself belongs to the FileLock member.
 */
#include "single_instance.h"

#include "platform/xdg_dirs.h"

#include <cerrno>

namespace ks::launcher {

std::string CSingleInstance::LockPath()
{
    std::string dir = platform::RuntimeDir();
    if (dir.empty()) {
        dir = platform::CacheHome();
        // The cache folder may not exist yet, so it is created before the path inside it is used.
        platform::MakeDirs(dir);
    }
    return dir + "/Tessaline.lock";
}

CSingleInstance::CSingleInstance(std::string lockPath)
    : lock_(std::move(lockPath))
{
}

bool CSingleInstance::AnotherIsRunning()
{
    if (lock_.TryLock()) {
        return false;
    }
    // Only EWOULDBLOCK, a lock held elsewhere, counts as another launcher. Any other failure lets
    // this launcher run.
    return errno == EWOULDBLOCK;
}

}  // namespace ks::launcher
