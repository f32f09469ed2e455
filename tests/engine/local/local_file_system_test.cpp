/*
 * Tests CLocalFileSystem on a temporary folder. The fixture builds a ten-byte file with a fixed
 * nanosecond time, a sub-folder, a relative link to the file, a link from the sub-folder back to
 * the root, and a dangling link. The static queries are checked on each of these, and so are the
 * listings through BeginFindFiles followed by repeated GetNextFile calls. RecursiveDelete is
 * checked both for permanent removal, which must not follow links out of the tree, and for moving
 * to a trash folder under XDG_DATA_HOME.
 */
#include "engine/local/local_file_system.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using LFS = CLocalFileSystem;

wxString W(const std::string& s)
{
    return wxString::FromUTF8(s);
}

void WriteFile(const std::string& path, const std::string& data)
{
    // trunc makes the file hold exactly data.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a dangling link counts as existing.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void SetTime(const std::string& path, time_t seconds, long nanoseconds)
{
    // The same time is set for access and modification, down to the nanosecond.
    timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    // AT_SYMLINK_NOFOLLOW changes a link's own times, not its target's. On failure, ASSERT_EQ
    // returns only from this helper.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A folder with a file, a sub-folder, links to both, and a dangling link.
class LocalFileSystemTest : public testing::Test
{
protected:
    void SetUp() override
    {
        WriteFile(root_ + "/file", "0123456789");
        // 1700000000 s plus 123456789 ns is 1700000000123 ms: the sub-millisecond part is cut off,
        // which is why fileTime below matches.
        SetTime(root_ + "/file", 1700000000, 123456789);
        ASSERT_EQ(mkdir((root_ + "/sub").c_str(), 0755), 0);
        ASSERT_EQ(symlink("file", (root_ + "/file-link").c_str()), 0);
        // The absolute link points back at the root, so sub/dir-link/file leads to the root's
        // file.
        ASSERT_EQ(symlink(root_.c_str(), (root_ + "/sub/dir-link").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", (root_ + "/dangling").c_str()), 0);
    }

    std::string root_ = ks::test::MakeTempDir("lfs");
};

TEST_F(LocalFileSystemTest, FileInfoFollowsLinksAndReportsThem)
{
    const CTimestamp fileTime(int64_t{1700000000123}, CTimestamp::milliseconds);
    struct Case
    {
        std::string path;
        // GetFileType describes the path itself, without following a link.
        LFS::LocalFileType type;          // GetFileType: the path itself
        LFS::LocalFileType followedType;  // GetFileInfo
        bool isLink;
        int64_t size;
        bool hasTime;
    };
    // Folders and anything not a file report size -1. Extra or trailing slashes still name the
    // folder, while a path going through a file, a missing path and an empty one report unknown.
    const Case cases[] = {
        {root_ + "/file", LFS::file, LFS::file, false, 10, true},
        {root_ + "/file-link", LFS::link, LFS::file, true, 10, true},
        {root_ + "/sub", LFS::dir, LFS::dir, false, -1, true},
        {root_ + "/sub//", LFS::dir, LFS::dir, false, -1, true},
        {root_ + "/sub/dir-link/", LFS::link, LFS::dir, true, -1, true},
        {root_ + "/dangling", LFS::link, LFS::unknown, true, -1, false},
        {root_ + "/missing", LFS::unknown, LFS::unknown, false, -1, false},
        {root_ + "/file/below-a-file", LFS::unknown, LFS::unknown, false, -1, false},
        {"", LFS::unknown, LFS::unknown, false, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(LFS::GetFileType(W(c.path)), c.type);
        // Starts as the opposite of the expected value, to prove GetFileInfo writes it.
        bool isLink = !c.isLink;
        int64_t size = 0;
        CTimestamp time;
        // Starts at -1, so the check proves that mode is set to 0 exactly when the type is
        // unknown.
        int mode = -1;
        EXPECT_EQ(LFS::GetFileInfo(W(c.path), isLink, &size, &time, &mode), c.followedType);
        EXPECT_EQ(isLink, c.isLink);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(time.IsValid(), c.hasTime);
        EXPECT_EQ(mode == 0, c.followedType == LFS::unknown);
        // GetSize gives a size only for what resolves to a file, and -1 otherwise.
        EXPECT_EQ(LFS::GetSize(W(c.path)), c.followedType == LFS::file ? c.size : -1);
        EXPECT_EQ(LFS::GetModificationTime(W(c.path)).IsValid(), c.hasTime);
    }
    CTimestamp time;
    bool isLink = false;
    // Null pointers skip the outputs the caller does not want.
    LFS::GetFileInfo(W(root_ + "/file-link"), isLink, nullptr, &time, nullptr);
    EXPECT_EQ(time, fileTime) << "a link reports its target's time, to the millisecond";
    EXPECT_EQ(time.GetAccuracy(), CTimestamp::milliseconds);
}

TEST_F(LocalFileSystemTest, SetModificationTime)
{
    const std::string path = root_ + "/file";
    const CTimestamp time(int64_t{1234567890987}, CTimestamp::milliseconds);
    ASSERT_TRUE(LFS::SetModificationTime(W(path), time));
    EXPECT_EQ(LFS::GetModificationTime(W(path)), time);
    // Through a link, the target's time changes.
    const CTimestamp later(int64_t{1234567899000}, CTimestamp::milliseconds);
    ASSERT_TRUE(LFS::SetModificationTime(W(root_ + "/file-link"), later));
    EXPECT_EQ(LFS::GetModificationTime(W(path)), later);

    // An invalid timestamp is refused, and so is a path that does not exist.
    EXPECT_FALSE(LFS::SetModificationTime(W(path), CTimestamp()));
    EXPECT_FALSE(LFS::SetModificationTime(W(root_ + "/missing"), time));
}

// A last-write time before 1970 is no file time: the file's information
// falls back to its creation time (where the file system keeps one), its
// folder entry has no time.
TEST_F(LocalFileSystemTest, TimesBefore1970AreNotFileTimes)
{
    const std::string path = root_ + "/sub/old";
    WriteFile(path, "x");
    // One day and one millisecond before the epoch.
    const CTimestamp before1970(int64_t{-86400000 - 1}, CTimestamp::milliseconds);
    ASSERT_TRUE(LFS::SetModificationTime(W(path), before1970));

    const CTimestamp reported = LFS::GetModificationTime(W(path));
    EXPECT_NE(reported, before1970);
    // Where the file system keeps no creation time, the result is simply invalid.
    if (reported.IsValid()) {
        EXPECT_GE(reported.GetMilliseconds(), 0) << "the creation time";
    }

    LFS fs;
    ASSERT_TRUE(fs.BeginFindFiles(W(root_ + "/sub"), false));
    wxString name;
    bool isLink = false;
    bool isDir = false;
    // Starts valid, to prove GetNextFile clears it.
    CTimestamp listed(int64_t{1}, CTimestamp::milliseconds);
    bool found = false;
    while (fs.GetNextFile(name, isLink, isDir, nullptr, &listed, nullptr)) {
        if (name == "old") {
            found = true;
            EXPECT_FALSE(listed.IsValid());
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(LocalFileSystemTest, SymbolicLinkTargetIsTheResolvedPath)
{
    // The temporary folder may itself lie behind links, so the expected targets are built from the
    // fully resolved root.
    char* real = realpath(root_.c_str(), nullptr);
    const std::string resolvedRoot = real;
    free(real);
    EXPECT_EQ(LFS::GetSymbolicLinkTarget(W(root_ + "/file-link")), W(resolvedRoot + "/file"));
    // A link inside the path, not only at its end, is resolved as well.
    EXPECT_EQ(LFS::GetSymbolicLinkTarget(W(root_ + "/sub/dir-link/file-link")), W(resolvedRoot + "/file"));
    // A dangling link and a missing path both give an empty target.
    EXPECT_EQ(LFS::GetSymbolicLinkTarget(W(root_ + "/dangling")), wxString());
    EXPECT_EQ(LFS::GetSymbolicLinkTarget(W(root_ + "/missing")), wxString());
}

TEST_F(LocalFileSystemTest, ListsEntriesWithDetails)
{
    // A name that is no valid UTF-8 must come back as a name that opens.
    const std::string oddName = "odd-\xff\xfe";
    WriteFile(root_ + "/" + oddName, "x");

    struct Entry
    {
        bool isLink, isDir;
        int64_t size;
        bool hasTime;
    };
    // The dangling link is listed as a link that is not a folder, with size -1 and no time. The
    // odd name is checked separately.
    const std::map<wxString, Entry> expected = {
        {"file", {false, false, 10, true}},
        {"sub", {false, true, -1, true}},
        {"file-link", {true, false, 10, true}},
        {"dangling", {true, false, -1, false}},
    };

    // The same results are expected with and without a trailing slash.
    for (const std::string& dir : {root_, root_ + "/"}) {
        SCOPED_TRACE(dir);
        LFS fs;
        ASSERT_TRUE(fs.BeginFindFiles(W(dir), false));
        std::map<wxString, Entry> found;
        wxString name;
        bool isLink, isDir;
        int64_t size;
        CTimestamp time;
        int mode;
        wxString odd;
        while (fs.GetNextFile(name, isLink, isDir, &size, &time, &mode)) {
            if (name.StartsWith("odd-")) {
                odd = name;
                continue;
            }
            found[name] = {isLink, isDir, size, time.IsValid()};
        }
        ASSERT_EQ(found.size(), expected.size());
        for (const auto& [n, e] : expected) {
            SCOPED_TRACE(n);
            const Entry& f = found[n];
            EXPECT_EQ(f.isLink, e.isLink);
            EXPECT_EQ(f.isDir, e.isDir);
            EXPECT_EQ(f.size, e.size);
            EXPECT_EQ(f.hasTime, e.hasTime);
        }
        ASSERT_FALSE(odd.empty());
        // The name as listed, appended to the folder, must reach the one-byte file.
        EXPECT_EQ(LFS::GetSize(W(root_ + "/") + odd), 1);
    }
}

TEST_F(LocalFileSystemTest, ListsDirectoriesOnly)
{
    ASSERT_EQ(mkdir((root_ + "/empty").c_str(), 0755), 0);
    const struct
    {
        std::string dir;
        std::set<wxString> names;
    } cases[] = {
        {root_, {"sub", "empty"}},
        {root_ + "/sub", {"dir-link"}},  // a link to a directory counts
        {root_ + "/empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        for (bool details : {false, true}) {
            LFS fs;
            ASSERT_TRUE(fs.BeginFindFiles(W(c.dir), true));
            std::set<wxString> names;
            wxString name;
            bool isLink, isDir;
            // Both overloads of GetNextFile must honour the folders-only request.
            while (details ? fs.GetNextFile(name, isLink, isDir, nullptr, nullptr, nullptr) : fs.GetNextFile(name)) {
                names.insert(name);
            }
            EXPECT_EQ(names, c.names);
        }
    }

    LFS fs;
    // A missing path, a file and an empty path all fail to start a listing. After such a failure
    // GetNextFile returns nothing.
    EXPECT_FALSE(fs.BeginFindFiles(W(root_ + "/missing"), false));
    EXPECT_FALSE(fs.BeginFindFiles(W(root_ + "/file"), false));
    EXPECT_FALSE(fs.BeginFindFiles(wxString(), false));
    wxString name;
    EXPECT_FALSE(fs.GetNextFile(name));
}

TEST_F(LocalFileSystemTest, PermanentDeleteRemovesTreesButNeverFollowsLinks)
{
    // Outside the tree, reached through links inside it.
    const std::string outside = ks::test::MakeTempDir("precious");
    WriteFile(outside + "/keep", "k");
    const std::string tree = root_ + "/tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/a/b").c_str(), 0755), 0);
    WriteFile(tree + "/a/b/deep", "d");
    WriteFile(tree + "/top", "t");
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/a/to-outside").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root_ + "/link-to-outside").c_str()), 0);

    // A trailing slash on the tree, a link to an outside folder, a missing path and a plain file.
    // The missing one does not make the call fail, and the link is removed without its target
    // being touched.
    EXPECT_TRUE(LFS::RecursiveDelete(
        std::vector<wxString>{W(tree + "/"), W(root_ + "/link-to-outside"), W(root_ + "/missing"), W(root_ + "/file")},
        false));
    EXPECT_FALSE(Exists(tree));
    EXPECT_FALSE(Exists(root_ + "/link-to-outside"));
    EXPECT_FALSE(Exists(root_ + "/file"));
    // The outside folder is reached only through links, so its contents must survive.
    EXPECT_TRUE(Exists(outside + "/keep"));
    EXPECT_TRUE(Exists(root_ + "/sub"));
}

TEST_F(LocalFileSystemTest, DeleteToTheTrash)
{
    const std::string tree = root_ + "/trashed";
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    WriteFile(tree + "/inner", "i");

    EXPECT_TRUE(LFS::RecursiveDelete(W(tree), true));
    EXPECT_FALSE(Exists(tree));
    const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
    // The folder moves whole under the trash's files folder, with a matching .trashinfo record.
    EXPECT_TRUE(Exists(trash + "/files/trashed/inner"));
    EXPECT_TRUE(Exists(trash + "/info/trashed.trashinfo"));
}

TEST_F(LocalFileSystemTest, FailedDeletesAreReported)
{
    {
        SCOPED_TRACE("no trash can be made: the file stays, nothing is deleted for good instead");
        const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
        std::filesystem::remove_all(trash);
        // A plain file sits where the trash folder would go, so no trash folder can be made; the
        // file is removed again after the check.
        WriteFile(trash, "a file where the trash folder belongs");
        EXPECT_FALSE(LFS::RecursiveDelete(W(root_ + "/file"), true));
        EXPECT_TRUE(Exists(root_ + "/file"));
        std::filesystem::remove(trash);
    }
    {
        SCOPED_TRACE("the system refuses");
        // Nothing under /proc can be deleted, not even by root.
        EXPECT_FALSE(LFS::RecursiveDelete(W("/proc/self/fdinfo"), false));
        EXPECT_TRUE(Exists("/proc/self/fdinfo"));
    }
    {
        SCOPED_TRACE("paths that could reach beyond what they name");
        // A .. or . component, a relative path and an empty one are all refused, and nothing is
        // deleted.
        for (const std::string& path : {root_ + "/sub/..", root_ + "/./sub", std::string("sub"), std::string()}) {
            SCOPED_TRACE(path);
            EXPECT_FALSE(LFS::RecursiveDelete(W(path), false));
        }
        EXPECT_TRUE(Exists(root_ + "/sub"));
        EXPECT_TRUE(Exists(root_ + "/file"));
    }
    {
        SCOPED_TRACE("one failure among good paths");
        WriteFile(root_ + "/other", "o");
        // One failing path makes the whole call fail, but the good path is still deleted.
        EXPECT_FALSE(LFS::RecursiveDelete(std::vector<wxString>{W("/proc/self/fdinfo"), W(root_ + "/other")}, false));
        EXPECT_FALSE(Exists(root_ + "/other")) << "the walk goes on past a failure";
    }
}

}  // namespace
