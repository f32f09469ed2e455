/*
 * Creates and checks the user's close-channel directory and keeps it open. Listing, removing and
 * addressing sockets then go through that descriptor, not through the path.
 */
#include "platform/close_channel_dir.h"

#include "platform/xdg_dirs.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ks::platform {

std::string CloseChannelDir::UserPath()
{
    const std::string runtime = RuntimeDir();
    // An empty RuntimeDir() falls back to CacheHome().
    return (runtime.empty() ? CacheHome() : runtime) + "/kestrelon";
}

CloseChannelDir::CloseChannelDir(const std::string& path)
{
    const auto slash = path.rfind('/');
    // Parents are made only for a path with a directory part other than the root.
    if (slash != std::string::npos && slash > 0) {
        MakeDirs(path.substr(0, slash));
    }
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return;
    }
    // O_NOFOLLOW: a link in place of the directory is refused; the checks
    // then run on what was opened, not on a name that could change.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1) {
        return;
    }
    struct stat st{};
    // The mode must be exactly 0700 with no special bits, so 0750 or 01700 are refused and the
    // descriptor is closed.
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 07777) != 0700) {
        close(fd);
        return;
    }
    fd_ = fd;
}

CloseChannelDir::~CloseChannelDir()
{
    if (fd_ != -1) {
        close(fd_);
    }
}

std::string CloseChannelDir::EntryPath(const std::string& name) const
{
    // Example: descriptor 5 and name "1234" give "/proc/self/fd/5/1234", however long the
    // directory's own path is.
    return "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
}

std::vector<std::string> CloseChannelDir::SocketNames() const
{
    std::vector<std::string> names;
    if (fd_ == -1) {
        return names;
    }
    // A descriptor of its own: closedir() closes it.
    const int list_fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd == -1) {
        return names;
    }
    DIR* dir = fdopendir(list_fd);
    if (!dir) {
        close(list_fd);
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        struct stat st{};
        // AT_SYMLINK_NOFOLLOW keeps a link pointing to a socket out of the list; "." and ".." are
        // never sockets.
        if (fstatat(fd_, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode)) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(dir);
    return names;
}

bool CloseChannelDir::Remove(const std::string& name) const
{
    return fd_ != -1 && unlinkat(fd_, name.c_str(), 0) == 0;
}

}  // namespace ks::platform
