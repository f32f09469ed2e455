#pragma once

// Watches the kernel's mount table on a thread of its own: the table's file
// reports a change as POLLPRI, and `changed` is then called on that thread.
// The owner reads the table again with Rescan on its own thread, which
// answers the mount points added and removed since the last read. A table
// file that is no kernel file (a test's) reports nothing; its owner calls
// Rescan itself.

#include "platform/mount_table.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ks::platform {

class MountWatcher final
{
public:
    // Reads the table once; the thread starts watching.
    explicit MountWatcher(std::function<void()> changed);
    // Stops the thread and waits for it.
    ~MountWatcher();

    MountWatcher(const MountWatcher&) = delete;
    MountWatcher& operator=(const MountWatcher&) = delete;

    // The table as last read.
    const std::vector<MountPoint>& Mounts() const { return mounts_; }
    // Reads the table again: what was added (with its details) and the
    // paths that are gone.
    void Rescan(std::vector<MountPoint>& added, std::vector<std::string>& removed);

private:
    void Watch(int tableFd);

    std::function<void()> changed_;
    std::vector<MountPoint> mounts_;
    int stopFd_{-1};
    std::thread thread_;
};

}  // namespace ks::platform
