#include "support/confined_files.h"

#include <cerrno>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ks::test {
namespace {

class Fd final
{
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Empties the folder open as `dir` (a handle that closedir() takes over).
bool EmptyFolder(int dir_fd)
{
    DIR* dir = fdopendir(dir_fd);
    if (!dir) {
        close(dir_fd);
        return false;
    }
    bool all = true;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (unlinkat(dirfd(dir), name.c_str(), 0) == 0 || errno == ENOENT) {
            continue;
        }
        // A folder (EISDIR): its own handle, taken without following a link,
        // so that a link put in its place meanwhile is not entered.
        const int child = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (child < 0) {
            all = all && errno == ENOENT;
            continue;
        }
        all = EmptyFolder(child) && all;
        if (unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            all = false;
        }
    }
    closedir(dir);
    return all;
}

}  // namespace

std::string ReadRegularFile(const std::string& path, size_t max_bytes)
{
    const Fd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st{};
    if (file.Get() < 0 || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return {};
    }
    const off_t size = st.st_size;
    const off_t from = size > static_cast<off_t>(max_bytes) ? size - static_cast<off_t>(max_bytes) : 0;
    std::string text;
    char buf[8192];
    for (off_t at = from;;) {
        const ssize_t got = pread(file.Get(), buf, sizeof buf, at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || text.size() >= max_bytes) {
            break;
        }
        text.append(buf, static_cast<size_t>(got));
        at += got;
    }
    return text.substr(0, max_bytes);
}

bool ChangeMode(const std::string& path, mode_t mode)
{
    const Fd file(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (file.Get() < 0 || fstat(file.Get(), &st) != 0 || S_ISLNK(st.st_mode)) {
        return false;
    }
    // A handle taken with O_PATH cannot be given to fchmod; its entry in
    // /proc names the very file it holds.
    const std::string held = "/proc/self/fd/" + std::to_string(file.Get());
    return chmod(held.c_str(), mode) == 0;
}

bool RemoveTree(const std::string& path)
{
    const int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (dir < 0) {
        return errno == ENOENT;
    }
    const bool emptied = EmptyFolder(dir);
    return rmdir(path.c_str()) == 0 && emptied;
}

}  // namespace ks::test
