/*
 * Keeps the last list of mount points and runs a thread that waits in poll on the mount table file
 * and on an eventfd. The constructor reads the list, and starts the thread only when both
 * descriptors open. The destructor writes to the eventfd to stop the thread and then joins it.
 * Rescan compares a fresh list with the kept one by path and keeps the fresh list.
 */
#include "platform/mount_watcher.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ks::platform {

MountWatcher::MountWatcher(std::function<void()> changed)
    : changed_(std::move(changed))
    , mounts_(ListMountPoints())
{
    const int tableFd = open(MountTableFile().c_str(), O_RDONLY | O_CLOEXEC);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    // Without either descriptor no thread runs; Mounts and Rescan still work.
    if (tableFd == -1 || stopFd_ == -1) {
        if (tableFd != -1) {
            close(tableFd);
        }
        return;
    }
    // The thread owns tableFd and closes it when it ends.
    thread_ = std::thread([this, tableFd] { Watch(tableFd); });
}

MountWatcher::~MountWatcher()
{
    if (thread_.joinable()) {
        const uint64_t one = 1;
        while (write(stopFd_, &one, sizeof one) == -1 && errno == EINTR) {
        }
        thread_.join();
    }
    if (stopFd_ != -1) {
        close(stopFd_);
    }
}

void MountWatcher::Watch(int tableFd)
{
    char buf[4096];
    for (;;) {
        pollfd fds[2] = {{tableFd, POLLPRI, 0}, {stopFd_, POLLIN, 0}};
        const int n = poll(fds, 2, -1);
        if (n == -1 && errno == EINTR) {
            continue;
        }
        // The stop request is checked before a table change, so a pending stop wins. Any other
        // poll error also ends the thread.
        if (n == -1 || (fds[1].revents & POLLIN)) {
            break;
        }
        if (fds[0].revents & (POLLPRI | POLLERR)) {
            // The kernel reports the change until the table is read anew.
            lseek(tableFd, 0, SEEK_SET);
            while (read(tableFd, buf, sizeof buf) > 0) {
            }
            if (changed_) {
                changed_();
            }
        }
        else if (fds[0].revents & (POLLHUP | POLLNVAL)) {
            break;
        }
    }
    close(tableFd);
}

void MountWatcher::Rescan(std::vector<MountPoint>& added, std::vector<std::string>& removed)
{
    std::vector<MountPoint> now = ListMountPoints();
    for (const MountPoint& m : now) {
        bool known = false;
        for (const MountPoint& old : mounts_) {
            // Mounts match by path only: a path mounted again from another device counts as
            // neither added nor removed.
            known = known || old.path == m.path;
        }
        if (!known) {
            added.push_back(m);
        }
    }
    for (const MountPoint& old : mounts_) {
        bool still = false;
        for (const MountPoint& m : now) {
            still = still || old.path == m.path;
        }
        if (!still) {
            removed.push_back(old.path);
        }
    }
    mounts_.swap(now);
}

}  // namespace ks::platform
