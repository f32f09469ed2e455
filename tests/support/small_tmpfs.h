#pragma once

// A small tmpfs for tests of full disks: a real full disk, since mode bits
// refuse nothing to root. Needs the right to mount (CAP_SYS_ADMIN, which a
// container's root often lacks): a case that cannot mount one skips, and its
// batch shows as skipped (case_processes.h).

#include "support/test_environment.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <unistd.h>

namespace ks::test {

// Why the cases that mount one need root (KS_CASES_NEED_ROOT, root_cases.h).
inline constexpr char kSmallTmpfsNeedsRoot[] = "mounts a small tmpfs of its own (a full or read-only disk)";

// Unmounted when the object ends.
class SmallTmpfs
{
public:
    ~SmallTmpfs()
    {
        if (mounted_) {
            umount2(dir_.c_str(), MNT_DETACH);
        }
    }

    // False (Error() says why) when no tmpfs can be mounted here.
    bool Mount()
    {
        dir_ = MakeTempDir("tmpfs");
        if (mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0) {
            error_ = std::strerror(errno);
            if (errno == EPERM) {
                error_ += " (mounting needs root with CAP_SYS_ADMIN)";
            }
            return false;
        }
        mounted_ = true;
        return true;
    }

    // Mounts it again read-only, or writable again: refuses writes even to
    // root.
    bool Remount(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        if (mount("tmpfs", dir_.c_str(), "tmpfs", flags, "size=256k,mode=0700") != 0) {
            error_ = std::strerror(errno);
            return false;
        }
        return true;
    }

    // Fills the disk with the file "filler", then frees about `pages` pages
    // again.
    bool FillLeaving(int pages)
    {
        const std::string filler = dir_ + "/filler";
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd == -1) {
            return false;
        }
        const std::string block(4096, 'x');
        off_t size = 0;
        for (;;) {
            const ssize_t n = write(fd, block.data(), block.size());
            if (n <= 0) {
                break;
            }
            size += n;
        }
        const bool ok = pages <= 0 || ftruncate(fd, (size / 4096 - pages) * 4096) == 0;
        close(fd);
        return ok;
    }

    const std::string& Dir() const { return dir_; }
    const std::string& Error() const { return error_; }

private:
    std::string dir_;
    std::string error_;
    bool mounted_{};
};

}  // namespace ks::test
