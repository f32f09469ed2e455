/*
 * Implements the per-process edit folder with POSIX calls. Make prepares the per-user base folder,
 * claims the first free "ks3temp-N" by mkdir, creates and locks its lock file, checks that the
 * lock file survived, and then sweeps other clients' stale folders. Remove releases the lock
 * before deleting the folder. The checks here use lstat or O_NOFOLLOW so that a link is never
 * treated as a folder or followed.
 */
#include "interface/edit/edit_directory.h"

#include "platform/xdg_dirs.h"

#include <cerrno>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// SweepStale matches entries of the base folder by these eight characters.
constexpr char prefix[] = "ks3temp-";

// A real folder (not a link) of this user.
bool IsOwnFolder(const std::string& path, struct stat* info = nullptr)
{
    struct stat st{};
    // lstat does not follow links, so a link to a folder fails S_ISDIR; a folder owned by another
    // user fails too.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return false;
    }
    if (info) {
        *info = st;
    }
    return true;
}

// A folder is stale when its lock file can be locked, or, when the lock can neither be taken nor
// is held, when its mtime is more than lockless_age_seconds old. With the default 10, a folder 15
// seconds old goes and one 5 seconds old stays.
bool IsStale(const std::string& dir, const struct stat& info, int lockless_age_seconds)
{
    ks::platform::FileLock lock(dir + CEditDirectory::lock_file_name, ks::platform::FileLock::Opening::existing);
    // Getting the lock means no other process holds it.
    if (lock.TryLock()) {
        return true;
    }
    // EWOULDBLOCK from TryLock means another process holds the lock, so the folder is in use.
    if (errno == EWOULDBLOCK) {
        return false;
    }
    // No lock file (or something else stands in its place): its maker may
    // be between its mkdir and its lock, so only an old folder goes.
    return std::time(nullptr) - info.st_mtime > lockless_age_seconds;
}

}  // namespace

CEditDirectory::~CEditDirectory() = default;

std::string CEditDirectory::BaseDir()
{
    return ks::platform::CacheHome() + "/kestrelon/edit";
}

bool CEditDirectory::PrepareBaseDir(const std::string& base)
{
    // MakeDirs may find an existing folder, so its owner, kind and mode are checked afterwards
    // whatever MakeDirs found.
    if (!ks::platform::MakeDirs(base, 0700)) {
        return false;
    }
    struct stat st{};
    if (!IsOwnFolder(base, &st)) {
        return false;
    }
    // Any group or other permission bit (mode & 077) is removed, so 0755 becomes 0700; a failing
    // chmod refuses the folder.
    if ((st.st_mode & 077) != 0 && chmod(base.c_str(), 0700) != 0) {
        return false;
    }
    return true;
}

bool CEditDirectory::Make()
{
    // Repeated calls keep the folder already made.
    if (IsMade()) {
        return true;
    }
    const std::string base = BaseDir();
    if (!PrepareBaseDir(base)) {
        return false;
    }
    for (int n = 1; n < 100000; ++n) {
        const std::string dir = base + "/" + prefix + std::to_string(n);
        // mkdir either creates the folder or fails, so among clients racing for the same N only
        // one succeeds. EEXIST moves on to the next N, and any other error ends the attempt.
        if (mkdir(dir.c_str(), 0700) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        auto lock = std::make_unique<ks::platform::FileLock>(dir + "/" + lock_file_name,
                                                             ks::platform::FileLock::Opening::create_new);
        // If the lock cannot be taken, the fresh folder is removed again and Make gives up.
        if (!lock->Lock()) {
            rmdir(dir.c_str());
            return false;
        }
        // Another client's sweep may have taken the fresh lock file for a
        // stale one before the lock above was held; then it is gone now.
        struct stat st{};
        if (lstat(lock->Path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            lock.reset();
            RemoveFolder(dir);
            continue;
        }
        // The trailing "/" lets callers append file names directly; Remove strips it again.
        path_ = dir + "/";
        lock_ = std::move(lock);
        // Sweeping comes after claiming, and this process's folder is passed as own so that it is
        // skipped.
        SweepStale(base, dir, default_lockless_age);
        return true;
    }
    return false;
}

void CEditDirectory::Remove()
{
    if (!IsMade()) {
        return;
    }
    // The lock is released and its file closed before RemoveFolder unlinks it.
    lock_.reset();
    RemoveFolder(path_.substr(0, path_.size() - 1));
    path_.clear();
}

void CEditDirectory::SweepStale(const std::string& base, const std::string& own, int lockless_age_seconds)
{
    DIR* listing = opendir(base.c_str());
    if (!listing) {
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        // Entries without the "ks3temp-" prefix, including "." and "..", are ignored.
        if (name.compare(0, sizeof(prefix) - 1, prefix) != 0) {
            continue;
        }
        const std::string dir = base + "/" + name;
        struct stat info{};
        // Links, plain files and folders of other users are skipped, along with this process's own
        // folder.
        if (dir == own || !IsOwnFolder(dir, &info)) {
            continue;
        }
        if (IsStale(dir + "/", info, lockless_age_seconds)) {
            RemoveFolder(dir);
        }
    }
    closedir(listing);
}

bool CEditDirectory::RemoveFolder(const std::string& dir)
{
    // O_NOFOLLOW makes the open fail when dir itself is a link; entries are then removed relative
    // to fd, inside the folder that was actually opened.
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1) {
        return false;
    }
    // On success fdopendir owns fd and closedir closes it; only on failure must fd be closed here.
    if (DIR* listing = fdopendir(fd)) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            struct stat st{};
            // Non-folders, links included, are unlinked. A sub-folder is left in place, which
            // makes the final rmdir fail and the function return false.
            if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
                unlinkat(fd, name.c_str(), 0);
            }
        }
        closedir(listing);
    }
    else {
        close(fd);
    }
    return rmdir(dir.c_str()) == 0;
}
