#include "interface/tab/local_copy_move.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class CopyWalk
{
public:
    std::vector<std::string> failures;

    // Copies the entry; true when it arrived in full.
    bool Copy(const std::string& source, const std::string& target, bool replace)
    {
        struct stat st{};
        if (lstat(source.c_str(), &st) != 0) {
            return Fail(source, errno);
        }
        if (S_ISLNK(st.st_mode)) {
            return CopyLink(source, target, replace);
        }
        if (S_ISDIR(st.st_mode)) {
            return CopyDir(source, target, st, replace);
        }
        if (S_ISREG(st.st_mode)) {
            return CopyFile(source, target, st, replace);
        }
        failures.push_back(source + ": not a regular file, directory or link, skipped");
        return false;
    }

    // Deletes the entry with everything below it, links not followed.
    bool Remove(const std::string& path)
    {
        struct stat st{};
        if (lstat(path.c_str(), &st) != 0) {
            return Fail(path, errno);
        }
        if (!S_ISDIR(st.st_mode)) {
            return unlink(path.c_str()) == 0 || Fail(path, errno);
        }
        bool ok = true;
        for (const std::string& name : Names(path, ok)) {
            ok = Remove(path + "/" + name) && ok;
        }
        return ok && (rmdir(path.c_str()) == 0 || Fail(path, errno));
    }

    bool Fail(const std::string& path, int error)
    {
        failures.push_back(path + ": " + std::strerror(error));
        return false;
    }

private:
    std::vector<std::string> Names(const std::string& dir, bool& ok)
    {
        std::vector<std::string> names;
        DIR* d = opendir(dir.c_str());
        if (!d) {
            ok = Fail(dir, errno);
            return names;
        }
        while (const dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
        return names;
    }

    // An existing entry of another kind is taken away first.
    bool ClearTarget(const std::string& target, bool keepDir)
    {
        struct stat st{};
        if (lstat(target.c_str(), &st) != 0) {
            return true;
        }
        if (keepDir && S_ISDIR(st.st_mode)) {
            return true;
        }
        return Remove(target);
    }

    bool CopyLink(const std::string& source, const std::string& target, bool replace)
    {
        std::string to(4096, '\0');
        const ssize_t n = readlink(source.c_str(), to.data(), to.size() - 1);
        if (n < 0) {
            return Fail(source, errno);
        }
        to.resize(static_cast<size_t>(n));
        if (replace && !ClearTarget(target, false)) {
            return false;
        }
        return symlink(to.c_str(), target.c_str()) == 0 || Fail(target, errno);
    }

    bool CopyDir(const std::string& source, const std::string& target, const struct stat& st, bool replace)
    {
        if (replace && !ClearTarget(target, true)) {
            return false;
        }
        if (mkdir(target.c_str(), 0700) != 0 && !(replace && errno == EEXIST)) {
            return Fail(target, errno);
        }
        bool ok = true;
        for (const std::string& name : Names(source, ok)) {
            // What lies inside a directory the user agreed to replace is
            // replaced as well.
            ok = Copy(source + "/" + name, target + "/" + name, replace) && ok;
        }
        // Mode and times last: the entries made inside changed the time,
        // and a read-only mode would have refused them.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        if (chmod(target.c_str(), st.st_mode & 07777) != 0 || utimensat(AT_FDCWD, target.c_str(), times, 0) != 0) {
            return Fail(target, errno);
        }
        return ok;
    }

    // A target the user agreed to replace is replaced only by a complete
    // copy: the copy goes to a new name beside it and is renamed over it at
    // the end, so that a failed copy leaves the old target as it was.
    bool CopyFile(const std::string& source, const std::string& target, const struct stat& st, bool replace)
    {
        const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in == -1) {
            return Fail(source, errno);
        }
        std::string written = target;
        int out = -1;
        if (replace) {
            written = target.substr(0, target.rfind('/') + 1) + ".ks-copy-XXXXXX";
            out = mkostemp(written.data(), O_CLOEXEC);
        }
        else {
            out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        }
        if (out == -1) {
            const int error = errno;
            close(in);
            return Fail(target, error);
        }
        bool ok = true;
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(in, buffer, sizeof buffer);
            if (n < 0) {
                ok = Fail(source, errno);
                break;
            }
            if (n == 0) {
                break;
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
                if (w < 0) {
                    ok = Fail(target, errno);
                    break;
                }
                done += w;
            }
            if (!ok) {
                break;
            }
        }
        const timespec times[2] = {st.st_atim, st.st_mtim};
        if (ok && (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0)) {
            ok = Fail(target, errno);
        }
        if (close(out) != 0 && ok) {
            ok = Fail(target, errno);
        }
        close(in);
        if (ok && replace) {
            // A directory in the way goes only now; a file or link is
            // replaced by the rename itself.
            struct stat old{};
            const bool dirInTheWay = lstat(target.c_str(), &old) == 0 && S_ISDIR(old.st_mode);
            ok = (!dirInTheWay || Remove(target)) && (rename(written.c_str(), target.c_str()) == 0 || Fail(target, errno));
        }
        if (!ok) {
            // No half file stays behind.
            unlink(written.c_str());
        }
        return ok;
    }
};

}  // namespace

std::vector<std::string> CopyOrMoveLocal(const std::vector<LocalCopyMoveItem>& items, bool copy)
{
    CopyWalk walk;
    for (const LocalCopyMoveItem& item : items) {
        if (copy) {
            walk.Copy(item.source, item.target, item.replace);
            continue;
        }
        struct stat st{};
        const bool exists = lstat(item.target.c_str(), &st) == 0;
        if (!exists || item.replace) {
            // rename() replaces a file, or an empty directory, on its own.
            if (rename(item.source.c_str(), item.target.c_str()) == 0) {
                continue;
            }
            const int error = errno;
            if (error != EXDEV && error != ENOTEMPTY && error != EEXIST && error != EISDIR && error != ENOTDIR) {
                walk.Fail(item.source, error);
                continue;
            }
        }
        // Across file systems, or into an existing directory: copied, and
        // the source deleted only once all of it arrived.
        if (walk.Copy(item.source, item.target, item.replace)) {
            walk.Remove(item.source);
        }
    }
    return walk.failures;
}
