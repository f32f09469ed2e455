/*
 * Table tests for PlanChangeDir, which decides from the working directory, the requested path, an
 * optional sub-directory and a path-cache lookup whether a directory change is needed, and if so
 * in which state it starts and with which path, sub-directory and expected target.
 * IsEmptyListingReply is checked separately against exact reply texts. The helper P turns "" into
 * an empty CServerPath, so table rows can mean "none" with an empty string.
 */
#include "engine/ftp/ftp_change_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

CServerPath P(const char* path)
{
    // An empty string gives a default CServerPath. Any other string is parsed as a UNIX path.
    return *path ? CServerPath(path, UNIX) : CServerPath();
}

// A path cache that knows /link → /real/dir and (/home, "up") → /.
PathCacheLookup Cache()
{
    // The lookup is keyed by the pair of path and sub-directory. A pair it does not know returns
    // an empty path, meaning nothing is cached.
    return [](const CServerPath& path, const wxString& subDir) {
        const std::map<std::pair<wxString, wxString>, const char*> known = {
            {{"/link", ""}, "/real/dir"},
            {{"/home", "up"}, "/"},
        };
        auto it = known.find({path.GetPath(), subDir});
        return it == known.end() ? CServerPath() : P(it->second);
    };
}

TEST(FtpChangeDir, PlanUsesWorkingDirectoryAndPathCache)
{
    struct Case
    {
        const char* name;
        const char* workingDir;
        const char* path;
        const char* subDir;
        bool needed;
        int state;
        const char* plannedPath;
        const char* plannedSubDir;
        const char* target;
    };
    // For example, in "cache target kept for the change": /link maps to /real/dir, which differs
    // from /home, so a change to /link is planned and /real/dir is kept as the expected target. In
    // "known result: one change to it": (/home, "up") maps to /, so the plan goes straight to /
    // with no sub-directory.
    const std::vector<Case> cases = {
        {"current directory known", "/home", "", "", false, 0, "", "", ""},
        {"current directory unknown", "", "", "", true, cwd_pwd, "", "", ""},
        {"current directory unknown, sub-directory ignored", "", "", "x", true, cwd_pwd, "", "", ""},
        {"already there", "/home", "/home", "", false, 0, "", "", ""},
        {"elsewhere", "/home", "/tmp", "", true, cwd_path, "/tmp", "", ""},
        {"unknown working directory", "", "/tmp", "", true, cwd_path, "/tmp", "", ""},
        {"cache says the link leads here", "/real/dir", "/link", "", false, 0, "", "", ""},
        {"cache target kept for the change", "/home", "/link", "", true, cwd_path, "/link", "", "/real/dir"},
        {"sub-directory of the working directory", "/home", "/home", "sub", true, cwd_subdir, "/home", "sub", ""},
        {"sub-directory below a cached link target", "/real/dir", "/link", "sub", true, cwd_subdir, "/link", "sub",
         ""},
        {"sub-directory elsewhere", "/tmp", "/link", "sub", true, cwd_path, "/link", "sub", "/real/dir"},
        {"known result is the working directory", "/", "/home", "up", false, 0, "", "", ""},
        {"known result: one change to it", "/tmp", "/home", "up", true, cwd_path, "/", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CChangeDirStart start = PlanChangeDir(P(c.workingDir), P(c.path), c.subDir, Cache());
        EXPECT_EQ(c.needed, start.needed);
        // A row that needs no change leaves the plan fields unchecked, so its zeros and empty
        // strings are placeholders.
        if (!c.needed) {
            continue;
        }
        EXPECT_EQ(c.state, start.state);
        EXPECT_EQ(P(c.plannedPath), start.path);
        EXPECT_EQ(wxString(c.plannedSubDir), start.subDir);
        EXPECT_EQ(P(c.target), start.target);
    }
}

TEST(FtpChangeDir, EmptyListingRepliesMatchWholeAndIgnoreCase)
{
    // A reply matches only with code 550 and the whole phrase, including its final period, in any
    // letter case. A missing period, trailing text or code 450 makes it fail.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"550 No members found.", true},
        {"550 NO DATA SETS FOUND.", true},
        {"550 no files found.", true},
        {"550 No files found", false},
        {"550 No files found. Really", false},
        {"450 No files found.", false},
        {"550 Permission denied.", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, IsEmptyListingReply(c.first)) << c.first;
    }
}

}  // namespace
