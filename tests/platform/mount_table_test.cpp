// The mount table as the local tree shows it: which mounts of a table in
// the kernel's format are listed and in which order, escapes in paths and
// label names, and the labels of devices and network file systems, from a
// table and a label directory of the test's own.

#include "platform/mount_table.h"
#include "platform/mount_watcher.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each test gets a fresh temporary tree: two mount-point folders, a label folder, a device file
// and a plain file named hosts. The mount functions are pointed at a mountinfo file and the label
// folder inside that tree.
class MountTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root_ = ks::test::MakeTempDir("mounts");
        std::filesystem::create_directories(root_ + "/mnt/my data");
        std::filesystem::create_directories(root_ + "/mnt/share");
        std::filesystem::create_directories(root_ + "/labels");
        std::filesystem::create_directories(root_ + "/dev");
        // Constructing a temporary ofstream creates the empty file. hosts serves as a mount point
        // that is not a folder, and as a device without a label link.
        std::ofstream(root_ + "/dev/sdb1");
        std::ofstream(root_ + "/hosts");
        // The relative target resolves from labels/ to root_/dev/sdb1. The link's name carries the
        // escape that the label test expects to come back as "Data Disk".
        std::filesystem::create_symlink("../dev/sdb1", root_ + "/labels/Data\\x20Disk");
        ks::platform::SetMountSources(root_ + "/mountinfo", root_ + "/labels");
    }
    // gtest runs this after every test, whatever its outcome.
    void TearDown() override { ks::platform::SetMountSources({}, {}); }

    void WriteTable(const std::vector<std::string>& lines)
    {
        std::ofstream out(root_ + "/mountinfo");
        int id = 20;
        for (const std::string& line : lines) {
            // Prefixes each line with the mount id, parent id, device and root fields of the
            // kernel's format. For example, the first line becomes "20 1 8:1 / <line>", and ids
            // count up from 20.
            out << id++ << " 1 8:1 / " << line << "\n";
        }
    }
    std::string Escaped(std::string path) const
    {
        // Only spaces are escaped, in the table's octal form: "/mnt/my data" becomes
        // "/mnt/my\040data". The loop ends because the replacement holds no space.
        for (size_t pos; (pos = path.find(' ')) != std::string::npos;) {
            path.replace(pos, 1, "\\040");
        }
        return path;
    }
    std::vector<std::string> Paths() const
    {
        std::vector<std::string> paths;
        for (const auto& m : ks::platform::ListMountPoints()) {
            paths.push_back(m.path);
        }
        return paths;
    }

    std::string root_;
};

TEST_F(MountTable, ListsRealFileSystemsRootFirst)
{
    // The expected list leaves out proc, cgroup2 and both tmpfs mounts. It also leaves out the
    // mount on the plain file hosts and the path that does not exist.
    WriteTable({
        Escaped(root_ + "/mnt/share") + " rw shared:1 - nfs4 server:/export rw",
        "/proc rw - proc proc rw",
        "/sys/fs/cgroup rw - cgroup2 cgroup rw",
        "/run/user/1000 rw - tmpfs tmpfs rw",
        "/dev/shm rw - tmpfs shm rw",
        Escaped(root_ + "/mnt/my data") + " rw master:2 - ext4 " + root_ + "/dev/sdb1 rw",
        Escaped(root_ + "/hosts") + " rw - ext4 /dev/sda1 rw",
        "/ rw - overlay overlay rw",
        "/nowhere/at/all rw - ext4 /dev/sdc1 rw",
    });
    // The list is not in table order: / comes first, and "my data" comes before share although it
    // was written later.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/", root_ + "/mnt/my data", root_ + "/mnt/share"}));
}

TEST_F(MountTable, LabelsOfDevicesAndNetworkMounts)
{
    struct Case
    {
        const char* what;
        ks::platform::MountPoint mount;
        std::string label;
    };
    const Case cases[] = {
        {"a device named by a label link", {"/m", "ext4", root_ + "/dev/sdb1"}, "Data Disk"},
        {"a network file system: its source", {"/n", "cifs", "//server/share"}, "//server/share"},
        {"a device without a label", {"/o", "ext4", root_ + "/hosts"}, ""},
        {"no device at all", {"/p", "overlay", "overlay"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ks::platform::ReadMountLabel(c.mount), c.label);
    }
    // "\x20" becomes a space and "\x2f" becomes "/". The trailing "\x2" lacks a second hex digit
    // and stays as it is.
    EXPECT_EQ(ks::platform::DecodeLabelName("A\\x20B\\x2fC\\x2"), "A B/C\\x2");
}

TEST_F(MountTable, TheWatcherReportsWhatWasAddedAndRemoved)
{
    WriteTable({"/ rw - ext4 /dev/sda1 rw", Escaped(root_ + "/mnt/share") + " rw - nfs server:/x rw"});
    // The callback does nothing; the test drives changes only through Rescan.
    ks::platform::MountWatcher watcher([] {});
    ASSERT_EQ(watcher.Mounts().size(), 2u);

    // share is gone from the new table and "my data" is new, while / stays. Rescan should
    // therefore report exactly one mount added and one removed.
    WriteTable({"/ rw - ext4 /dev/sda1 rw", Escaped(root_ + "/mnt/my data") + " rw - ext4 /dev/sdb1 rw"});
    std::vector<ks::platform::MountPoint> added;
    std::vector<std::string> removed;
    watcher.Rescan(added, removed);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].path, root_ + "/mnt/my data");
    EXPECT_EQ(removed, std::vector<std::string>{root_ + "/mnt/share"});

    added.clear();
    removed.clear();
    // The table is unchanged since the last Rescan, so a second pass finds nothing added or
    // removed.
    watcher.Rescan(added, removed);
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(removed.empty());
}

}  // namespace
