/*
 * Lists mount points by parsing each line of the mount table and decoding its octal escapes. It
 * drops pseudo file systems and earlier mounts on the same path, then local mounts that are no
 * directory, and sorts the rest with "/" first. ReadMountLabel finds a device's label by resolving
 * the mount source and each entry of the label directory to real paths and comparing them. The two
 * source paths are shared state under one mutex, and every reader takes a copy under it.
 */
#include "platform/mount_table.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

namespace ks::platform {
namespace {

// Guards tableFile and byLabelDir, which SetMountSources may change while another thread is
// reading.
std::mutex sourcesLock;
std::string tableFile;
std::string byLabelDir;

// "\040" and the like, as the table writes blanks and other characters.
std::string DecodeOctal(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash followed by three octal digits becomes one byte, so "/mnt/my\040disk"
        // becomes "/mnt/my disk". Anything else is copied unchanged.
        if (text[i] == '\\' && i + 3 < text.size() &&
            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        text.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        }
        else {
            out += text[i];
        }
    }
    return out;
}

bool IsPseudo(const std::string& type, const std::string& path)
{
    static const std::set<std::string> pseudo = {
        "proc",     "sysfs",      "cgroup",   "cgroup2",    "devpts",    "mqueue",     "devtmpfs",
        "securityfs", "pstore",   "debugfs",  "tracefs",    "configfs",  "fusectl",    "hugetlbfs",
        "bpf",      "autofs",     "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",     "selinuxfs",
        "nfsd",     "ramfs",      "fuse.gvfsd-fuse", "fuse.portal", "squashfs"};
    // These types are dropped wherever they are mounted.
    if (pseudo.count(type)) {
        return true;
    }
    auto below = [&path](const char* dir) {
        const size_t n = std::char_traits<char>::length(dir);
        // A prefix matches only at a path boundary: "/sys" and "/sys/fs" match, "/system" does
        // not.
        return path.compare(0, n, dir) == 0 && (path.size() == n || path[n] == '/');
    };
    if (below("/proc") || below("/sys")) {
        return true;
    }
    // tmpfs is dropped only under /run and /dev, so a tmpfs on /tmp stays in the list.
    return type == "tmpfs" && (below("/run") || below("/dev"));
}

std::string Resolved(const std::string& path)
{
    char buf[PATH_MAX];
    // Empty when the path does not resolve, for instance when the file is missing.
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

}  // namespace

void SetMountSources(const std::string& table, const std::string& labels)
{
    std::lock_guard<std::mutex> guard(sourcesLock);
    tableFile = table;
    byLabelDir = labels;
}

std::string MountTableFile()
{
    std::lock_guard<std::mutex> guard(sourcesLock);
    // An empty setting means the kernel's table for this process.
    return tableFile.empty() ? std::string("/proc/self/mountinfo") : tableFile;
}

namespace {

std::string LabelDir()
{
    std::lock_guard<std::mutex> guard(sourcesLock);
    return byLabelDir.empty() ? std::string("/dev/disk/by-label") : byLabelDir;
}

}  // namespace

bool IsNetworkFileSystem(const std::string& type)
{
    static const std::set<std::string> network = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p",
                                                  "fuse.sshfs", "ncpfs", "afs", "ceph", "glusterfs"};
    return network.count(type) != 0;
}

std::vector<MountPoint> ListMountPoints()
{
    std::ifstream in(MountTableFile());
    std::vector<MountPoint> mounts;
    for (std::string line; std::getline(in, line);) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, device, root, point, options;
        // Lines with fewer than the six fixed fields are skipped.
        if (!(fields >> id >> parent >> device >> root >> point >> options)) {
            continue;
        }
        std::string field;
        // Skips the optional fields, whose number varies, up to the lone "-" separator.
        while (fields >> field && field != "-") {
        }
        MountPoint mount;
        // A line without the separator or the type is skipped. A missing source is allowed and
        // stays empty.
        if (field != "-" || !(fields >> mount.type)) {
            continue;
        }
        fields >> mount.source;
        mount.path = DecodeOctal(point);
        mount.source = DecodeOctal(mount.source);
        if (mount.path.empty() || mount.path[0] != '/' || IsPseudo(mount.type, mount.path)) {
            continue;
        }
        const auto same = std::find_if(mounts.begin(), mounts.end(),
                                       [&mount](const MountPoint& m) { return m.path == mount.path; });
        // A later line for the same path replaces the earlier one, as the later mount hides it;
        // the sort below makes the new position irrelevant.
        if (same != mounts.end()) {
            mounts.erase(same);
        }
        mounts.push_back(mount);
    }
    // Files bound over files (a container's /etc/hosts) are no place to go.
    mounts.erase(std::remove_if(mounts.begin(), mounts.end(),
                                [](const MountPoint& m) {
                                    struct stat st{};
                                    // Network mounts are kept without a stat. A local mount whose
                                    // stat fails is dropped along with the non-directories.
                                    return !IsNetworkFileSystem(m.type) &&
                                           (stat(m.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode));
                                }),
                 mounts.end());
    // For example "/home", "/", "/boot" sorts to "/", "/boot", "/home".
    std::sort(mounts.begin(), mounts.end(), [](const MountPoint& a, const MountPoint& b) {
        if ((a.path == "/") != (b.path == "/")) {
            return a.path == "/";
        }
        return a.path < b.path;
    });
    return mounts;
}

std::string DecodeLabelName(const std::string& name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // "\x" followed by two hex digits becomes one byte, so "My\x20Disk" becomes "My Disk".
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out += static_cast<char>(std::strtol(name.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        }
        else {
            out += name[i];
        }
    }
    return out;
}

std::string ReadMountLabel(const MountPoint& mount)
{
    if (IsNetworkFileSystem(mount.type)) {
        return mount.source;
    }
    // Only a source that is a path can name a device; a source such as "tmpfs" has no label.
    if (mount.source.empty() || mount.source[0] != '/') {
        return std::string();
    }
    const std::string device = Resolved(mount.source);
    if (device.empty()) {
        return std::string();
    }
    const std::string dir = LabelDir();
    DIR* labels = opendir(dir.c_str());
    if (!labels) {
        return std::string();
    }
    std::string label;
    while (const dirent* entry = readdir(labels)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // Both sides are resolved, so a label link that points to "../../sda1" matches a source of
        // "/dev/sda1".
        if (Resolved(dir + "/" + name) == device) {
            label = DecodeLabelName(name);
            break;
        }
    }
    closedir(labels);
    return label;
}

}  // namespace ks::platform
