/*
 * Checks the order in which CSftpProgramSearch looks for the SFTP program: the environment value
 * if it names a regular file (a relative one resolved against the working folder), then the
 * program's folder, then each PATH entry in order, giving an empty string when nothing fits. A
 * temporary tree holds real files and same-named folders, and each case fills the search's fields
 * directly instead of reading the process environment.
 */
#include "interface/app/sftp_program_finder.h"
#include "interface_test_support.h"
#include "platform/xdg_dirs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ks::test::WriteFile;

TEST(SftpProgramFinder, EnvironmentThenProgramFolderThenPath)
{
    const std::string root = ks::test::MakeTempDir("sftp");
    // "env/zovozo-dir/zovozo" is a folder, so a match by name alone is shown to be skipped.
    for (const char* dir : {"env", "prog", "path1", "path2", "cwd", "cwd/bin", "empty", "env/zovozo-dir/zovozo"}) {
        ks::platform::MakeDirs(root + "/" + dir, 0755);
    }
    for (const char* file : {"env/my-zovozo", "prog/zovozo", "path2/zovozo", "cwd/zovozo", "cwd/bin/zovozo"}) {
        WriteFile(root + "/" + file, "#!/bin/sh\n");
    }
    const wxString r = wxString::FromUTF8(root);

    struct Case
    {
        const char* name;
        bool envSet;
        wxString env;
        wxString programDir;
        wxString path;
        wxString expected;
    };
    const std::vector<Case> cases = {
        {"KS_ZOVOZO names a file", true, r + "/env/my-zovozo", r + "/prog", r + "/path2", r + "/env/my-zovozo"},
        {"a relative KS_ZOVOZO is made absolute", true, "../env/my-zovozo", r + "/prog", "", r + "/env/my-zovozo"},
        {"KS_ZOVOZO naming a folder is skipped", true, r + "/env/zovozo-dir/zovozo", r + "/prog", "",
         r + "/prog/zovozo"},
        {"KS_ZOVOZO naming nothing is skipped", true, r + "/env/none", r + "/prog", "", r + "/prog/zovozo"},
        {"the program's folder", false, "", r + "/prog", r + "/path2", r + "/prog/zovozo"},
        {"PATH in order", false, "", r + "/empty", r + "/path1:" + r + "/path2", r + "/path2/zovozo"},
        {"a folder named zovozo in PATH is no program", false, "", r + "/empty", r + "/env/zovozo-dir:" + r + "/path2",
         r + "/path2/zovozo"},
        {"never the working directory or below it", false, "", r + "/empty", ":.:bin:" + r + "/path1", ""},
        {"not found", false, "", r + "/empty", r + "/path1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSftpProgramSearch search;
        search.envSet = c.envSet;
        search.envValue = c.env;
        search.programDir = c.programDir;
        search.pathList = c.path;
        // The working folder holds the program both in itself and in bin/, so the empty, "." and
        // "bin" PATH entries would find it if relative entries were used; "../env/my-zovozo"
        // resolves from here to <root>/env/my-zovozo.
        search.workingDir = r + "/cwd";
        EXPECT_EQ(search.Find(), c.expected);
    }
}

}  // namespace
