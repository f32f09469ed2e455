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

    // Copies the entry; true when it arrived in full. A directory the user
    // agreed to replace with a directory is merged into; any other target
    // the user agreed to replace is replaced by a complete copy only.
    bool Copy(const std::string& source, const std::string& target, bool replace)
    {
        struct stat st{};
        if (lstat(source.c_str(), &st) != 0) {
            return Fail(source, errno);
        }
        struct stat old{};
        if (!replace || lstat(target.c_str(), &old) != 0) {
            return CopyNew(source, target, st);
        }
        if (S_ISDIR(st.st_mode) && S_ISDIR(old.st_mode)) {
            return CopyDir(source, target, st, true);
        }
        return Replace(source, target, st);
    }

    // Deletes the entry with everything below it, links not followed.
    // `makeWritable`: a directory that refuses its owner is opened up
    // first (what the client made itself, or a target the user agreed to
    // replace).
    bool Remove(const std::string& path, bool makeWritable = false)
    {
        struct stat st{};
        if (lstat(path.c_str(), &st) != 0) {
            return Fail(path, errno);
        }
        if (!S_ISDIR(st.st_mode)) {
            return unlink(path.c_str()) == 0 || Fail(path, errno);
        }
        if (makeWritable && (st.st_mode & S_IRWXU) != S_IRWXU) {
            // Should this fail, the deletions below say why.
            chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
        }
        bool ok = true;
        for (const std::string& name : Names(path, ok)) {
            ok = Remove(path + "/" + name, makeWritable) && ok;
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

    // Copies the entry to a name where nothing is yet.
    bool CopyNew(const std::string& source, const std::string& target, const struct stat& st)
    {
        if (S_ISLNK(st.st_mode)) {
            return CopyLink(source, target);
        }
        if (S_ISDIR(st.st_mode)) {
            return CopyDir(source, target, st, false);
        }
        if (S_ISREG(st.st_mode)) {
            return CopyFile(source, target, st);
        }
        failures.push_back(source + ": not a regular file, directory or link, skipped");
        return false;
    }

    // The copy is made whole in a new directory beside the target and only
    // then takes the target's place, so that a copy that fails half-way
    // (a full disk, an unreadable source) leaves the old target as it was.
    bool Replace(const std::string& source, const std::string& target, const struct stat& st)
    {
        std::string staging = target.substr(0, target.rfind('/') + 1) + ".ks-copy-XXXXXX";
        if (!mkdtemp(staging.data())) {
            return Fail(target, errno);
        }
        const std::string made = staging + "/new";
        const size_t before = failures.size();
        // A directory gets its own mode only once in place: moving a
        // directory rewrites its "..", which a read-only one refuses.
        const bool dir = S_ISDIR(st.st_mode);
        bool ok = dir ? MakeDir(made) && FillDir(source, made, false) : CopyNew(source, made, st);
        // The report names the target, not the place it was made in.
        NameAfter(before, made, target);
        bool keepStaging = false;
        ok = ok && PutInPlace(made, target, staging + "/old", keepStaging);
        if (ok && dir) {
            ok = KeepModeAndTimes(target, st);
        }
        // Goes with what is left in it: the old target after a swap, or an
        // incomplete copy. Whatever of it stays is reported as the target's.
        if (!keepStaging) {
            const size_t cleanUp = failures.size();
            Remove(staging, true);
            NameAfter(cleanUp, made, target);
            NameAfter(cleanUp, staging + "/old", target);
            NameAfter(cleanUp, staging, target);
        }
        return ok;
    }

    // Failures reported from `from` on that name `place` or a path below
    // it name `name` in its place.
    void NameAfter(size_t from, const std::string& place, const std::string& name)
    {
        for (size_t i = from; i < failures.size(); ++i) {
            if (failures[i].rfind(place, 0) == 0) {
                failures[i].replace(0, place.size(), name);
            }
        }
    }

    // A file or link takes the target's place in one rename. With a
    // directory on either side no rename can, so the old entry is moved
    // aside first and put back when the new one cannot follow. Should even
    // that fail, the old entry stays aside (`keepAside`), named in the
    // report.
    bool PutInPlace(const std::string& made, const std::string& target, const std::string& aside, bool& keepAside)
    {
        struct stat old{};
        struct stat now{};
        const bool dirInvolved = lstat(target.c_str(), &old) == 0 && lstat(made.c_str(), &now) == 0 &&
                                 (S_ISDIR(old.st_mode) || S_ISDIR(now.st_mode));
        if (!dirInvolved) {
            return rename(made.c_str(), target.c_str()) == 0 || Fail(target, errno);
        }
        if (rename(target.c_str(), aside.c_str()) != 0) {
            return Fail(target, errno);
        }
        if (rename(made.c_str(), target.c_str()) == 0) {
            return true;
        }
        const int error = errno;
        if (rename(aside.c_str(), target.c_str()) != 0) {
            keepAside = true;
            Fail(aside, errno);
        }
        return Fail(target, error);
    }

    bool CopyLink(const std::string& source, const std::string& target)
    {
        std::string to(4096, '\0');
        const ssize_t n = readlink(source.c_str(), to.data(), to.size() - 1);
        if (n < 0) {
            return Fail(source, errno);
        }
        to.resize(static_cast<size_t>(n));
        return symlink(to.c_str(), target.c_str()) == 0 || Fail(target, errno);
    }

    // `merge`: the target is an existing directory, whose entries the
    // user agreed to replace as well.
    bool CopyDir(const std::string& source, const std::string& target, const struct stat& st, bool merge)
    {
        if (!merge && !MakeDir(target)) {
            return false;
        }
        const bool ok = FillDir(source, target, merge);
        return KeepModeAndTimes(target, st) && ok;
    }

    bool MakeDir(const std::string& path)
    {
        return mkdir(path.c_str(), 0700) == 0 || Fail(path, errno);
    }

    bool FillDir(const std::string& source, const std::string& target, bool merge)
    {
        bool ok = true;
        for (const std::string& name : Names(source, ok)) {
            ok = Copy(source + "/" + name, target + "/" + name, merge) && ok;
        }
        return ok;
    }

    // A directory's mode and times come last: the entries made inside
    // changed the time, and a read-only mode would have refused them.
    bool KeepModeAndTimes(const std::string& dir, const struct stat& st)
    {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        return (chmod(dir.c_str(), st.st_mode & 07777) == 0 && utimensat(AT_FDCWD, dir.c_str(), times, 0) == 0) ||
               Fail(dir, errno);
    }

    bool CopyFile(const std::string& source, const std::string& target, const struct stat& st)
    {
        const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in == -1) {
            return Fail(source, errno);
        }
        const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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
        if (!ok) {
            // No half file stays behind.
            unlink(target.c_str());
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
