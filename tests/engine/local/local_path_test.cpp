/*
 * Tests CLocalPath, an absolute directory path kept normalised with a trailing "/", or empty when
 * unset or refused. SetPath and ChangePath parse text, dropping ".", resolving ".." and merging
 * repeated slashes. AddSegment, MakeParent and GetParent move one level at a time. IsSubdirOf and
 * the equality operators compare whole segments and are case-sensitive. Exists asks the file
 * system and explains a failure; the LocalPathExists fixture builds a small real tree for it.
 */
#include "engine/local/local_path.h"

#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

wxString U(const char* utf8)
{
    // Converts from UTF-8 so the non-ASCII test literals become the intended characters.
    return wxString::FromUTF8(utf8);
}

// One SetPath input with its expected results, without and with the file-name out-parameter; a
// null path means refused, with every expected value empty.
struct SetPathCase
{
    const char* text;
    const char* path;  // nullptr: refused
    // With a file name requested:
    const char* dir;
    const char* file;
};

TEST(LocalPath, SetPathNormalises)
{
    // Traced example: "/a/./b//../c" drops ".", merges "//" and lets ".." remove "b", giving
    // "/a/c/", or directory "/a/" plus file "c". ".." at the root stays at "/", "..." and names
    // merely starting or ending in dots are ordinary, a backslash is a plain character, and text
    // not starting with "/" is refused.
    const SetPathCase cases[] = {
        {"/", "/", "/", ""},
        {"/a", "/a/", "/", "a"},
        {"/a/", "/a/", "/a/", ""},
        {"/a/./b//../c", "/a/c/", "/a/", "c"},
        {"/a/../../b", "/b/", "/", "b"},
        {"/..", "/", "/", ""},
        {"/../a/..", "/", "/", ""},
        {"/a/.", "/a/", "/a/", ""},
        {"/a/b/..", "/a/", "/a/", ""},
        {"/a/...", "/a/.../", "/a/", "..."},
        {"/.a/..b/b..", "/.a/..b/b../", "/.a/..b/", "b.."},
        {"//srv//share", "/srv/share/", "/srv/", "share"},
        {"/a\\b", "/a\\b/", "/", "a\\b"},
        {"/a/file.txt", "/a/file.txt/", "/a/", "file.txt"},
        {"/C:/x", "/C:/x/", "/C:/", "x"},
        {"/\xF0\x9F\x98\x80/\xC3\xA9", "/\xF0\x9F\x98\x80/\xC3\xA9/", "/\xF0\x9F\x98\x80/", "\xC3\xA9"},
        {"", nullptr, nullptr, nullptr},
        {"a/b", nullptr, nullptr, nullptr},
        {"./a", nullptr, nullptr, nullptr},
        {"~/a", nullptr, nullptr, nullptr},
        {"\\a", nullptr, nullptr, nullptr},
        {"C:\\a", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts from a set path so a refusal can be seen to clear it rather than leave "/old/".
        CLocalPath path("/old/");
        EXPECT_EQ(path.SetPath(U(c.text)), c.path != nullptr);
        EXPECT_EQ(path.GetPath(), c.path ? U(c.path) : wxString());
        EXPECT_EQ(path.empty(), c.path == nullptr);

        // "stale" must be overwritten in every case, by an empty name when the text is refused.
        wxString file = "stale";
        CLocalPath dir;
        // The last segment is split off only when it is an ordinary name; text ending in "/", "."
        // or ".." leaves the file name empty.
        EXPECT_EQ(dir.SetPath(U(c.text), &file), c.path != nullptr);
        EXPECT_EQ(dir.GetPath(), c.dir ? U(c.dir) : wxString());
        EXPECT_EQ(file, c.file ? U(c.file) : wxString());
    }
}

TEST(LocalPath, NulNeverReachesAPath)
{
    // A NUL inside the text is refused by SetPath and by ChangePath, and each refusal empties the
    // path, even one that held "/a/".
    wxString text = "/a";
    text += wxUniChar(0);
    text += "b/";
    CLocalPath path("/old/");
    EXPECT_FALSE(path.SetPath(text));
    EXPECT_TRUE(path.empty());

    // ChangePath needs a base, so the path is set again after the first refusal emptied it.
    ASSERT_TRUE(path.SetPath("/a/"));
    wxString relative = "x";
    relative += wxUniChar(0);
    EXPECT_FALSE(path.ChangePath(relative));
    EXPECT_TRUE(path.empty());
}

TEST(LocalPath, ChangePath)
{
    struct Case
    {
        const char* base;  // "": the empty path
        const char* text;
        bool ok;
        const char* result;
    };
    // Relative text is applied below the current path ("../x" on "/a/b/" gives "/a/x/"), absolute
    // text replaces it, and ".." never climbs above "/". Empty text is refused and keeps the path;
    // relative text on an empty path is refused, while absolute text works as SetPath does.
    const Case cases[] = {
        {"/a/b/", "../x", true, "/a/x/"},
        {"/a/b/", "/y", true, "/y/"},
        {"/a/b/", "/", true, "/"},
        {"/a/b/", "../../..", true, "/"},
        {"/a/b/", "./c/./d", true, "/a/b/c/d/"},
        {"/a/", "...", true, "/a/.../"},
        {"/a/", "x\\y", true, "/a/x\\y/"},
        {"/", "x", true, "/x/"},
        {"/a/b/", "", false, "/a/b/"},
        {"", "x", false, ""},
        {"", "", false, ""},
        {"", "/x", true, "/x/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(wxString(c.base) + " + " + c.text);
        CLocalPath path;
        // An empty base stays the default-constructed empty path instead of going through SetPath.
        if (*c.base) {
            ASSERT_TRUE(path.SetPath(c.base));
        }
        EXPECT_EQ(path.ChangePath(c.text), c.ok);
        EXPECT_EQ(path.GetPath(), c.result);
    }
}

TEST(LocalPath, Parents)
{
    struct Case
    {
        const char* path;
        const char* parent;  // "": none
        const char* last;
    };
    // Only "/" has no parent; for it GetParent returns an empty path and leaves the segment
    // out-parameter untouched.
    const Case cases[] = {
        {"/a/b/", "/a/", "b"},
        {"/a/", "/", "a"},
        {"/a b/c\\d/", "/a b/", "c\\d"},
        {"/", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const CLocalPath path(c.path);
        const bool has_parent = *c.parent != 0;
        EXPECT_EQ(path.HasParent(), has_parent);
        // HasParent and HasLogicalParent agree in every case here.
        EXPECT_EQ(path.HasLogicalParent(), has_parent);
        EXPECT_EQ(path.GetLastSegment(), c.last);

        wxString segment = "stale";
        const CLocalPath parent = path.GetParent(&segment);
        EXPECT_EQ(parent.GetPath(), c.parent);
        EXPECT_EQ(segment, has_parent ? c.last : "stale");

        // MakeParent runs on a copy so the last check can show the const original is unchanged.
        CLocalPath in_place = path;
        segment = "stale";
        EXPECT_EQ(in_place.MakeParent(&segment), has_parent);
        // On failure MakeParent returns false and keeps the path as it was.
        EXPECT_EQ(in_place.GetPath(), has_parent ? c.parent : c.path);
        EXPECT_EQ(segment, has_parent ? c.last : "stale");
        EXPECT_EQ(path.GetPath(), c.path);
    }
    EXPECT_FALSE(CLocalPath().HasParent());
    // An empty path has no parent, and GetParent on it yields another empty path.
    EXPECT_TRUE(CLocalPath().GetParent().empty());
}

TEST(LocalPath, AddSegmentKeepsNamesInsideTheDirectory)
{
    struct Case
    {
        const char* segment;
        bool ok;
    };
    // A segment must be one ordinary name: empty, ".", ".." and anything containing "/" are
    // refused, while dotted names and backslashes pass as they are.
    const Case cases[] = {
        {"b", true},   {"...", true},  {"b\\c", true}, {".b", true}, {"", false},
        {".", false},  {"..", false},  {"x/y", false}, {"/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment);
        CLocalPath path("/a/");
        EXPECT_EQ(path.AddSegment(c.segment), c.ok);
        // On success the segment is appended with a trailing "/"; on refusal the path stays "/a/".
        EXPECT_EQ(path.GetPath(), c.ok ? wxString("/a/") + c.segment + "/" : wxString("/a/"));
    }
    CLocalPath path("/a/");
    wxString nul = "b";
    nul += wxUniChar(0);
    // A segment with a NUL is refused and, unlike a refused SetPath or ChangePath, the path is
    // kept.
    EXPECT_FALSE(path.AddSegment(nul));
    EXPECT_EQ(path.GetPath(), "/a/");

    CLocalPath none;
    // An empty path takes no segments and stays empty.
    EXPECT_FALSE(none.AddSegment("b"));
    EXPECT_TRUE(none.empty());
}

TEST(LocalPath, ComparisonIsCaseSensitiveAndBySegments)
{
    struct Case
    {
        const char* path;
        const char* other;
        bool subdir;
        bool equal;
    };
    // A path counts as a subdirectory of itself and of "/", "/ab/" is not below "/a/" because
    // whole segments are compared, case matters, and the constructor normalises so "/a/./" equals
    // "/a".
    const Case cases[] = {
        {"/a/b/", "/a/", true, false},
        {"/a/", "/a/", true, true},
        {"/a/", "/", true, false},
        {"/ab/", "/a/", false, false},
        {"/A/b/", "/a/", false, false},
        {"/a/", "/a/b/", false, false},
        {"/a/./", "/a", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(wxString(c.path) + " vs " + c.other);
        const CLocalPath path(c.path);
        const CLocalPath other(c.other);
        EXPECT_EQ(path.IsSubdirOf(other), c.subdir);
        EXPECT_EQ(path == other, c.equal);
        EXPECT_EQ(path != other, !c.equal);
    }
    // An empty path is never a subdirectory and never has one.
    EXPECT_FALSE(CLocalPath().IsSubdirOf(CLocalPath("/")));
    EXPECT_FALSE(CLocalPath("/").IsSubdirOf(CLocalPath()));

    // IsWriteable is false for an empty path and true for "/".
    EXPECT_FALSE(CLocalPath().IsWriteable());
    EXPECT_TRUE(CLocalPath("/").IsWriteable());
}

TEST(LocalPath, CopiesDoNotShareChanges)
{
    const CLocalPath original("/a/b/");
    // Each copy is changed by a different member while the original must keep "/a/b/";
    // ChangePath("x") resolves against the copy's own base.
    CLocalPath copy = original;
    ASSERT_TRUE(copy.AddSegment("c"));
    CLocalPath cleared = original;
    cleared.clear();
    CLocalPath parent = original;
    ASSERT_TRUE(parent.MakeParent());
    CLocalPath changed = original;
    ASSERT_TRUE(changed.ChangePath("x"));

    EXPECT_EQ(original.GetPath(), "/a/b/");
    EXPECT_EQ(copy.GetPath(), "/a/b/c/");
    EXPECT_TRUE(cleared.empty());
    EXPECT_EQ(parent.GetPath(), "/a/");
    EXPECT_EQ(changed.GetPath(), "/a/b/x/");
}

class LocalPathExists : public ::testing::Test
{
protected:
    // Builds dir/sub, a regular file, a symlink "link" to dir and a directory with a non-ASCII
    // name, all under a fresh temporary root.
    void SetUp() override
    {
        root_ = ks::test::MakeTempDir("local-path");
        std::filesystem::create_directories(root_ + "/dir/sub");
        std::ofstream(root_ + "/file.txt") << "x";
        // The symlink lets the test show that a link to a directory counts as an existing
        // directory.
        std::filesystem::create_directory_symlink(root_ + "/dir", root_ + "/link");
        std::filesystem::create_directory(root_ + "/\xC3\xA9t\xC3\xA9");
    }

    // Converted as UTF-8 so the wxString matches the byte names created on disk.
    wxString Root() const { return U(root_.c_str()); }

    std::string root_;
};

TEST_F(LocalPathExists, ReportsWhyAPathIsNoDirectory)
{
    struct Case
    {
        wxString path;
        bool exists;
        wxString error;
    };
    // Error texts quote the path without its trailing slash: "file.txt" is reported as not a
    // directory, while anything below it, such as "file.txt/below", is reported as missing or
    // inaccessible.
    const Case cases[] = {
        {"/", true, ""},
        {Root() + "/dir/", true, ""},
        {Root() + "/dir/sub/", true, ""},
        {Root() + "/link/", true, ""},
        {Root() + U("/\xC3\xA9t\xC3\xA9/"), true, ""},
        {Root() + "/file.txt/", false, "'" + Root() + "/file.txt' is not a directory."},
        {Root() + "/missing/", false, "'" + Root() + "/missing' does not exist or cannot be accessed."},
        {Root() + "/file.txt/below/", false,
         "'" + Root() + "/file.txt/below' does not exist or cannot be accessed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CLocalPath path;
        ASSERT_TRUE(path.SetPath(c.path));
        wxString error = "untouched";
        // The error out-parameter is written only when Exists returns false.
        EXPECT_EQ(path.Exists(&error), c.exists);
        EXPECT_EQ(error, c.exists ? wxString("untouched") : c.error);
        // Without the out-parameter the result is the same.
        EXPECT_EQ(path.Exists(), c.exists);
    }
    wxString error = "untouched";
    // An empty path never exists.
    EXPECT_FALSE(CLocalPath().Exists(&error));
}

}  // namespace
