#pragma once

// The machine's mount points as the kernel's mount table lists them
// (/proc/self/mountinfo), without the pseudo and system file systems, and
// their labels: a device's from the links of the by-label directory
// (/dev/disk/by-label), a network file system's from its source (server and
// export or share). Both files can be replaced, for tests.

#include <string>
#include <vector>

namespace ks::platform {

struct MountPoint
{
    // Absolute, escapes decoded.
    std::string path;
    std::string type;
    std::string source;
};

// The table and the label directory read from now on; empty texts restore
// the system's.
void SetMountSources(const std::string& table, const std::string& byLabelDir);
std::string MountTableFile();

// "/" first, the others in path order; each mount point once (the last
// mount on it counts). Pseudo and system file systems and mounts that are
// no directory are left out. Reads only the table and, for local file
// systems, the mount point's status.
std::vector<MountPoint> ListMountPoints();

// Of a network file system, without touching the network.
bool IsNetworkFileSystem(const std::string& type);

// The label, or empty. For a device this reads the label directory's links,
// which may take as long as the devices take to answer.
std::string ReadMountLabel(const MountPoint& mount);

// "\x20" escapes of the label directory's names, decoded.
std::string DecodeLabelName(const std::string& name);

}  // namespace ks::platform
