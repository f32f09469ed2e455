/*
 * Tests CDataDirFinder, which searches a list of candidate folders for a relative file in several
 * passes and returns the folder where the file was found. Each case builds a throwaway tree with
 * Tree and turns the candidate names into absolute paths under it. Results are compared through
 * CLocalPath so that trailing slashes match. Further tests cover how the candidate list is
 * cleaned, how DefaultCandidates reads KS_DATADIR, that the working directory is left out, and the
 * matching rules of FileExists.
 */
#include "interface/app/data_dir_finder.h"
#include "interface_test_support.h"
#include "platform/xdg_dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using ks::test::WriteFile;

// A temporary tree: Put("a/b/file") makes the folders and the file.
class Tree
{
public:
    // Each Tree gets its own new temporary folder, so cases never see each other's files.
    Tree() : root_(ks::test::MakeTempDir("datadir")) {}

    std::string Path(const std::string& rel) const { return root_ + "/" + rel; }

    // Makes the parent folders, then writes a one-byte file.
    void Put(const std::string& rel) const
    {
        MakeParents(rel);
        WriteFile(Path(rel), "x");
    }
    // The trailing slash makes MakeParents create rel itself as well as all its parents.
    void Dir(const std::string& rel) const
    {
        MakeParents(rel + "/");
    }

private:
    // Creates everything up to the last slash with mode 0755; a name with no slash lies directly
    // in the root and needs nothing made.
    void MakeParents(const std::string& rel) const
    {
        const size_t slash = rel.rfind('/');
        if (slash != std::string::npos) {
            ks::platform::MakeDirs(Path(rel.substr(0, slash)), 0755);
        }
    }

    std::string root_;
};

wxString W(const std::string& s)
{
    return wxString::FromUTF8(s);
}

struct FindCase
{
    const char* name;
    std::vector<std::string> files;       // made in the tree
    std::vector<std::string> candidates;  // relative to the tree
    std::string file;                     // looked for
    std::string expected;                 // relative to the tree; empty: not found
};

TEST(DataDirFinder, PassesAndOrder)
{
    const std::string marker = "resources/theme.xml";
    // From these cases: the first pass tries every candidate, then its share/kestrelon and
    // kestrelon subfolders. A second pass tries each candidate's parent, including the parent's
    // share/kestrelon. A third pass goes two levels up. For example, candidate x/build/bin finds
    // x/ only in the third pass, so y/build/ wins in the second. A "*" segment matches one
    // non-hidden folder and must be a whole segment. The result is the candidate even when the
    // file name climbs out with "..".
    const std::vector<FindCase> cases = {
        {"first candidate wins", {"a/" + marker, "b/" + marker}, {"a", "b"}, marker, "a/"},
        {"candidate order, not name order", {"a/" + marker, "b/" + marker}, {"b", "a"}, marker, "b/"},
        {"share/kestrelon below a candidate", {"b/share/kestrelon/" + marker}, {"a", "b"}, marker,
         "b/share/kestrelon/"},
        {"kestrelon below a candidate", {"b/kestrelon/" + marker}, {"a", "b"}, marker, "b/kestrelon/"},
        {"the folder itself before share/kestrelon", {"a/share/kestrelon/" + marker, "a/" + marker}, {"a"}, marker,
         "a/"},
        {"every candidate's first pass before any parent", {"p/" + marker, "q/" + marker}, {"p/a", "q"}, marker,
         "q/"},
        {"parent in the second pass", {"p/" + marker}, {"p/a", "q"}, marker, "p/"},
        {"installed layout: bin/../share/kestrelon", {"usr/share/kestrelon/" + marker}, {"usr/bin"}, marker,
         "usr/share/kestrelon/"},
        {"two levels up in the third pass", {"x/" + marker}, {"x/build/bin"}, marker, "x/"},
        {"second pass beats third", {"x/" + marker, "y/build/" + marker}, {"x/build/bin", "y/build/bin"}, marker,
         "y/build/"},
        {"nothing found", {"a/resources/other.xml"}, {"a", "b"}, marker, ""},
        {"a directory is no file", {"a/" + marker + "/inner"}, {"a"}, marker, ""},
        {"star: non-hidden folder", {"d/locale/de/kestrelon.mo"}, {"d/bin"}, "../locale/*/kestrelon.mo", "d/bin/"},
        {"star: hidden folder does not count", {"d/locale/.de/kestrelon.mo"}, {"d/bin"}, "../locale/*/kestrelon.mo",
         ""},
        {"star: any of several folders", {"d/locale/de/x", "d/locale/fr_FR/LC_MESSAGES/kestrelon.mo"}, {"d/bin"},
         "../locale/*/LC_MESSAGES/kestrelon.mo", "d/bin/"},
        {"two star segments", {"d/a/one/b/two/f"}, {"d"}, "a/*/b/*/f", "d/"},
        {"star beside a file name does not match", {"d/locale/de/kestrelon.mo"}, {"d"}, "locale/de/*.mo", ""},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        for (const std::string& f : c.files) {
            tree.Put(f);
        }
        std::vector<wxString> candidates;
        for (const std::string& dir : c.candidates) {
            // Candidates are created as folders even when no file goes in them.
            tree.Dir(dir);
            candidates.push_back(W(tree.Path(dir)));
        }
        const CLocalPath found = CDataDirFinder(candidates).Find(W(c.file));
        if (c.expected.empty()) {
            EXPECT_TRUE(found.empty()) << found.GetPath();
        }
        else {
            // Both sides go through CLocalPath, so both end in a slash.
            EXPECT_EQ(found.GetPath(), CLocalPath(W(tree.Path(c.expected))).GetPath());
        }
    }
}

TEST(DataDirFinder, EachFolderOnceAndOnlyAbsoluteOnes)
{
    Tree tree;
    tree.Dir("a");
    tree.Dir("b");
    // The list holds a, then b, then a again in three spellings, a relative path, an empty string
    // and ".". Only the first a and b remain, in their first order, each with a trailing slash.
    const CDataDirFinder finder({W(tree.Path("a")), W(tree.Path("b")), W(tree.Path("a/")), W(tree.Path("a/./")),
                                 W(tree.Path("b/../a")), wxT("relative/dir"), wxString(), wxT(".")});
    ASSERT_EQ(finder.Candidates().size(), 2u);
    EXPECT_EQ(finder.Candidates()[0].GetPath(), W(tree.Path("a/")));
    EXPECT_EQ(finder.Candidates()[1].GetPath(), W(tree.Path("b/")));
}

TEST(DataDirFinder, EnvironmentListComesFirstInItsOrder)
{
    Tree tree;
    tree.Put("x/resources/theme.xml");
    tree.Put("y/resources/theme.xml");
    // KS_DATADIR is colon-separated. The empty entry between "::" and the repeated y are dropped,
    // leaving y, then x.
    ASSERT_EQ(setenv("KS_DATADIR", (tree.Path("y") + "::" + tree.Path("x") + ":" + tree.Path("y")).c_str(), 1), 0);
    const std::vector<wxString> candidates = CDataDirFinder::DefaultCandidates();
    // The variable is read when DefaultCandidates runs, so it can be removed straight away.
    unsetenv("KS_DATADIR");

    const CDataDirFinder finder(candidates);
    ASSERT_GE(finder.Candidates().size(), 3u);
    EXPECT_EQ(finder.Candidates()[0].GetPath(), W(tree.Path("y/")));
    EXPECT_EQ(finder.Candidates()[1].GetPath(), W(tree.Path("x/")));
    // Then the program's own folder; never the working directory.
    EXPECT_EQ(finder.Candidates()[2].GetPath(), CLocalPath(W(ks::platform::ProgramDir())).GetPath());
    // Both folders hold the file, and y is searched first.
    EXPECT_EQ(finder.Find(wxT("resources/theme.xml")).GetPath(), W(tree.Path("y/")));
}

TEST(DataDirFinder, WorkingDirectoryIsNotSearched)
{
    Tree tree;
    tree.Put("cwd/resources/only-here.xml");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
    // The working directory holds the file, so a finder that searched it would succeed.
    ASSERT_EQ(chdir(tree.Path("cwd").c_str()), 0);
    unsetenv("KS_DATADIR");
    const CLocalPath found = CDataDirFinder(CDataDirFinder::DefaultCandidates()).Find(wxT("resources/only-here.xml"));
    // The old directory is restored before the check, so later tests do not run inside the tree.
    ASSERT_EQ(chdir(old), 0);
    EXPECT_TRUE(found.empty()) << found.GetPath();
}

TEST(DataDirFinder, FileExists)
{
    Tree tree;
    tree.Put("f");
    tree.Put("dir/sub/g");
    tree.Put("dir/.hidden/h");
    // One link points to a file and one to a folder, both by absolute path within the tree.
    ASSERT_EQ(symlink(tree.Path("f").c_str(), tree.Path("link").c_str()), 0);
    ASSERT_EQ(symlink(tree.Path("dir/sub").c_str(), tree.Path("dir/linked").c_str()), 0);

    // A symlink to a file counts and a folder does not. "*" matches one non-hidden folder, must be
    // a whole segment, and a folder that cannot be listed gives false.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"f", true},
        {"link", true},          // a link to a file
        {"dir", false},          // a folder
        {"missing", false},
        {"dir/*/g", true},
        {"dir/*/h", false},      // only in a hidden folder
        {"*/sub/g", true},
        {"dir/*", false},        // "*" must be followed by "/"
        {"dir*/sub/g", false},   // and follow one
        {"nodir/*/g", false},    // a folder that cannot be listed
    };
    for (const auto& [rel, expected] : cases) {
        SCOPED_TRACE(rel);
        EXPECT_EQ(CDataDirFinder::FileExists(W(tree.Path(rel))), expected);
    }
}

}  // namespace
