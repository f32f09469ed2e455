/*
 * Finds the account the test servers run as and prepares folders for them. ServerAccount picks
 * kstest's names and ids when the effective uid is root, and the real user's otherwise.
 * GiveToServers calls it, then hands a path over, recursing through GiveFolder, which walks from
 * directory handles and keeps the first failure. GiveToServers and RequireRootOwnedChain return at
 * once unless the effective uid is root. Every failure is thrown as PeerError, carrying the path
 * and the errno text.
 */
#include "support/server_account.h"

#include "support/peer_process.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ks::test {
namespace {

// O_NOFOLLOW makes a link fail to open, so it is changed itself rather than entered. O_NONBLOCK
// keeps a FIFO from blocking the open.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Gives the folder open as `dir_fd` (a handle that closedir() takes over)
// and everything in it; the first thing that failed, empty when none did.
std::string GiveFolder(int dir_fd, const std::string& path, const ServerIds& to)
{
    if (fchown(dir_fd, to.uid, to.gid) != 0) {
        const int error = errno;
        close(dir_fd);
        return path + ": " + std::strerror(error);
    }
    // On success, fdopendir owns dir_fd and closedir later closes it. On failure it does not,
    // hence the explicit close.
    DIR* dir = fdopendir(dir_fd);
    if (!dir) {
        const int error = errno;
        close(dir_fd);
        return path + ": " + std::strerror(error);
    }
    std::string failed;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // A folder is entered through a handle of its own, taken without
        // following a link; anything else, a link too, is changed itself.
        // Something removed meanwhile is no failure.
        std::string inner;
        const int child = openat(dirfd(dir), name.c_str(), kFolderFlags);
        if (child >= 0) {
            inner = GiveFolder(child, path + "/" + name, to);
        }
        else if (errno != ENOENT && fchownat(dirfd(dir), name.c_str(), to.uid, to.gid, AT_SYMLINK_NOFOLLOW) != 0 &&
                 errno != ENOENT) {
            inner = path + "/" + name + ": " + std::strerror(errno);
        }
        // Only the first failure is kept, but the walk goes on, so the rest of the tree is still
        // handed over.
        failed = failed.empty() ? inner : failed;
    }
    closedir(dir);
    return failed;
}

}  // namespace

ServerIds ServerAccount()
{
    ServerIds ids;
    if (geteuid() == 0) {
        const passwd* account = getpwnam(kServerAccount);
        if (!account) {
            throw PeerError(std::string("no system user ") + kServerAccount +
                            " for the test servers to run as: run scripts/setup as root");
        }
        ids.user = account->pw_name;
        ids.uid = account->pw_uid;
        ids.gid = account->pw_gid;
    }
    else {
        const passwd* self = getpwuid(getuid());
        if (!self) {
            throw PeerError("the test servers need a user name for uid " + std::to_string(getuid()));
        }
        ids.user = self->pw_name;
        ids.uid = getuid();
        ids.gid = getgid();
    }
    // Both branches need a group name, so a gid without one throws even when the user resolved.
    const group* own_group = getgrgid(ids.gid);
    if (!own_group) {
        throw PeerError("the test servers need a group name for gid " + std::to_string(ids.gid));
    }
    ids.group = own_group->gr_name;
    return ids;
}

void GiveToServers(const std::string& path)
{
    if (geteuid() != 0) {
        return;
    }
    const ServerIds to = ServerAccount();
    std::string failed;
    // A path that is not a folder, including a link, is changed itself with AT_SYMLINK_NOFOLLOW. A
    // missing path fails here and throws.
    const int dir = open(path.c_str(), kFolderFlags);
    if (dir >= 0) {
        failed = GiveFolder(dir, path, to);
    }
    else if (fchownat(AT_FDCWD, path.c_str(), to.uid, to.gid, AT_SYMLINK_NOFOLLOW) != 0) {
        failed = path + ": " + std::strerror(errno);
    }
    if (!failed.empty()) {
        throw PeerError("cannot give to " + to.user + " " + failed);
    }
}

void RequireRootOwnedChain(const std::string& path)
{
    if (geteuid() != 0) {
        return;
    }
    if (path.empty() || path[0] != '/') {
        throw PeerError("not an absolute path: " + path);
    }
    for (std::string folder = path;;) {
        struct stat st{};
        if (lstat(folder.c_str(), &st) != 0) {
            throw PeerError("cannot look at " + folder + ": " + std::strerror(errno));
        }
        // The sticky bit exempts a writable folder. For example, 01777 as on /tmp passes, while
        // 0775 fails.
        const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
        if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || others_write) {
            throw PeerError(folder + " is not a folder of root's that only root can change, and the test "
                            "servers' folders are made below it: choose another TMPDIR or KS_TEST_TMP");
        }
        if (folder == "/") {
            return;
        }
        const size_t slash = folder.find_last_of('/');
        // Climbs one level at a time: "/tmp/a" becomes "/tmp", then the slash at index 0 gives
        // "/", which is checked last and ends the loop.
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
}

}  // namespace ks::test
