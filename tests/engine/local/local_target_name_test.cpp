/*
 * Tests the checks that keep a local download target in its directory. IsSafeLocalDownloadPath
 * accepts only absolute paths ending in a non-empty name, with no "." or ".." segment and no NUL.
 * ReplaceLocalFileName swaps just the last name and returns an empty string when either the new
 * name or the base path is unsafe.
 */
#include "engine/local/local_target_name.h"

#include <gtest/gtest.h>

namespace {

// A one-character string holding NUL, joined into names below so the NUL sits inside them.
const wxString kNul(wxUniChar(0));

TEST(LocalTargetName, DownloadPathsStayInTheirDirectory)
{
    const struct
    {
        wxString path;
        bool safe;
    } cases[] = {
        {"/home/u/dl/file.txt", true},
        {"/file", true},
        {"/home/u/dl/..x", true},
        {"/home/u/dl/...", true},
        {"/home/u/dl/a\\..\\b", true},  // "\" is an ordinary character
        {"/home/u//dl/file", true},
        {"", false},
        {"file.txt", false},
        {"dl/file.txt", false},
        {"/home/u/dl/", false},
        {"/", false},
        {"/home/u/dl/..", false},
        {"/home/u/dl/.", false},
        {"/home/u/dl/../../etc/passwd", false},
        {"/home/u/./dl/file", false},
        {"/home/u/dl/fi" + kNul + "le", false},
    };
    for (const auto& c : cases) {
        // Repeated slashes are accepted, while a "." segment anywhere, even mid-path, makes a path
        // unsafe.
        EXPECT_EQ(IsSafeLocalDownloadPath(c.path), c.safe) << c.path;
    }
}

TEST(LocalTargetName, RenameAnswerReplacesOnlyTheFileName)
{
    const struct
    {
        wxString newName;
        wxString result;  // empty: refused
    } cases[] = {
        {"other.txt", "/home/u/dl/other.txt"},
        {"..hidden", "/home/u/dl/..hidden"},
        {"back\\slash", "/home/u/dl/back\\slash"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"../x", ""},
        {"sub/x", ""},
        {"/etc/passwd", ""},
        {"a" + kNul + "b", ""},
    };
    for (const auto& c : cases) {
        // The new name must be one plain name: empty, ".", "..", or anything containing "/" or a
        // NUL is refused.
        EXPECT_EQ(ReplaceLocalFileName("/home/u/dl/file.txt", c.newName), c.result) << c.newName;
    }
    // The base path is checked as well, so a ".." in it refuses even a harmless new name.
    EXPECT_EQ(ReplaceLocalFileName("/home/u/../file.txt", "x"), "") << "an unsafe path stays refused";
}

}  // namespace
