/*
 * Replaces a file so a reader sees either the old content or the new, never a mix. Replace writes
 * into a hidden temporary file in the same directory, sets its mode, flushes it, renames it over
 * the target and then flushes the directory. WriteFileSafely passes its data straight to Replace.
 * CopyFileSafely first reads the whole source with ReadAll.
 */
#include "platform/safe_file_write.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ks::platform {
namespace {

// Loops because write may accept fewer bytes than asked. An interrupted write is retried.
bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "file" gives ".", "/file" gives "/", and "/a/b" gives "/a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename itself lives in the directory: flushing it makes the new name
// survive a power cut. The file is already in place, so a failure here
// changes nothing about the result.
void SyncDirectory(const std::string& dir)
{
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd != -1) {
        fsync(fd);
        close(fd);
    }
}

bool ReadAll(const std::string& path, std::string& data)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd == -1) {
        return false;
    }
    struct stat st{};
    int error = 0;
    if (fstat(fd, &st) != 0) {
        error = errno;
    }
    else if (!S_ISREG(st.st_mode)) {
        // Only regular files are read, so a FIFO or device cannot block or stream without end. A
        // directory gives EISDIR; anything else that is not a regular file gives EINVAL.
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    if (error) {
        close(fd);
        errno = error;
        return false;
    }
    data.clear();
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // close may change errno, so the read error is saved first.
            const int error = errno;
            close(fd);
            errno = error;
            return false;
        }
        if (n == 0) {
            break;
        }
        data.append(buffer.data(), static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

bool Replace(const std::string& path, std::string_view data, mode_t mode)
{
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string dir = DirectoryOf(path);
    // "/cfg/app.ini" uses "/cfg/.app.ini.XXXXXX". The temporary sits in the target's directory, so
    // the rename stays within one file system.
    std::string temp = dir + "/." + base + ".XXXXXX";

    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd == -1) {
        return false;
    }
    // fchmod sets the requested mode in place of the 0600 that mkostemp creates with. fsync puts
    // the data on disk before the rename makes it visible.
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, data) && fsync(fd) == 0;
    // Saved right after the chain so the first failing call's error survives the close.
    int error = errno;
    // close can report a delayed write error, so its failure counts when nothing failed before it.
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        // On any failure the temporary file is removed and the target keeps its old content.
        unlink(temp.c_str());
        errno = error;
        return false;
    }
    SyncDirectory(dir);
    return true;
}

}  // namespace

bool WriteFileSafely(const std::string& path, std::string_view data, unsigned mode)
{
    return Replace(path, data, static_cast<mode_t>(mode));
}

bool CopyFileSafely(const std::string& from, const std::string& to, unsigned mode)
{
    std::string data;
    if (!ReadAll(from, data)) {
        return false;
    }
    return Replace(to, data, static_cast<mode_t>(mode));
}

}  // namespace ks::platform
