/*
 * Trailing slashes are stripped first, so "/mnt/x//" matches "/mnt/x". "/" always counts and an
 * empty path never does; any other path must equal a listed mount path.
 */
#include "interface/views/local/local_mount_point.h"

#include "platform/mount_table.h"

bool IsLocalMountPoint(const wxString& path)
{
    std::string dir = path.utf8_string();
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    if (dir.empty()) {
        return false;
    }
    if (dir == "/") {
        return true;
    }
    for (const ks::platform::MountPoint& mount : ks::platform::ListMountPoints()) {
        if (mount.path == dir) {
            return true;
        }
    }
    return false;
}
