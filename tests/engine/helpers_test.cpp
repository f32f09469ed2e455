/*
 * Unit checks of small engine helpers that need no peer: a random number in an inclusive range,
 * ASCII lower-casing and hex digit values, the names and run-time versions of the linked
 * libraries, and the split of a kernel release string into its major and minor numbers, both from
 * fixed strings and from the running system.
 */
#include "engine/ascii.h"
#include "engine/dependencies.h"
#include "engine/random_number.h"

#include <gtest/gtest.h>

#include <gnutls/gnutls.h>
#include <sqlite3.h>
#include <wx/version.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

TEST(RandomNumber, CoversTheRangeInclusive)
{
    EXPECT_EQ(GetRandomNumber(5, 5), 5);
    // A reversed range, low 7 and high 3, gives back the first bound instead of failing.
    EXPECT_EQ(GetRandomNumber(7, 3), 7);
    std::set<int> seen;
    for (int i = 0; i < 1000; ++i) {
        int n = GetRandomNumber(0, 1);
        ASSERT_TRUE(n == 0 || n == 1);
        seen.insert(n);
    }
    // Both ends of the range 0..1 must turn up in 1000 draws, so the upper bound is really
    // reachable.
    EXPECT_EQ(seen.size(), 2u);
    for (int i = 0; i < 1000; ++i) {
        int n = GetRandomNumber(INT_MIN, INT_MAX);
        (void)n;  // the full range must neither overflow nor trap
    }
}

TEST(Ascii, LowerCasingIgnoresTheLocale)
{
    wxString text = wxString::FromUTF8("\xC4\xB0STANBUL \xC4\xB1 \xC3\x84 Z");
    MakeLowerAscii(text);
    EXPECT_EQ(text, wxString::FromUTF8("istanbul i \xC3\x84 z"));
}

TEST(Ascii, HexDigits)
{
    const std::pair<char, int> cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}};
    for (auto [c, v] : cases) {
        EXPECT_EQ(HexDigitValue(c), v) << c;
    }
}

TEST(Dependencies, NamesAndLinkedVersions)
{
    EXPECT_EQ(GetDependencyName(0), "wxWidgets");
    EXPECT_EQ(GetDependencyName(1), "GnuTLS");
    EXPECT_EQ(GetDependencyName(2), "SQLite");
    // An index past the last library, like -1 below, gives an empty string instead of failing.
    EXPECT_EQ(GetDependencyName(3), "");
    // Each version must match what the library reports at run time; for wxWidgets that is the
    // three compile-time numbers.
    EXPECT_EQ(GetDependencyVersion(0), wxString::Format("%d.%d.%d", wxMAJOR_VERSION, wxMINOR_VERSION, wxRELEASE_NUMBER));
    EXPECT_EQ(GetDependencyVersion(1), wxString(gnutls_check_version(nullptr)));
    EXPECT_EQ(GetDependencyVersion(2), wxString(sqlite3_libversion()));
    EXPECT_EQ(GetDependencyVersion(-1), "");
}

TEST(KernelRelease, MajorAndMinorOrRefused)
{
    // Only the leading digits before and after the first dot count: "10.0rc1" gives 10 and 0. A
    // missing minor, a leading non-digit or a major too large for an int is refused, and on
    // refusal both outputs keep their -1.
    const struct
    {
        const char* release;
        bool ok;
        int major;
        int minor;
    } cases[] = {
        {"6.1.0-18-amd64", true, 6, 1},
        {"5.15.153.1-microsoft-standard-WSL2", true, 5, 15},
        {"4.19", true, 4, 19},
        {"10.0rc1", true, 10, 0},
        {"6", false, 0, 0},
        {"6.", false, 0, 0},
        {".1", false, 0, 0},
        {"v6.1", false, 0, 0},
        {"", false, 0, 0},
        {"99999999999.1", false, 0, 0},
    };
    for (const auto& c : cases) {
        int major = -1;
        int minor = -1;
        EXPECT_EQ(ParseKernelRelease(c.release, major, minor), c.ok) << c.release;
        EXPECT_EQ(major, c.ok ? c.major : -1) << c.release;
        EXPECT_EQ(minor, c.ok ? c.minor : -1) << c.release;
    }
}

// GetWindowsVersion is expected to give the same two numbers that sscanf reads from the kernel's
// release file under /proc.
TEST(KernelRelease, RunningKernelMatchesProc)
{
    std::ifstream in("/proc/sys/kernel/osrelease");
    std::string release;
    ASSERT_TRUE(std::getline(in, release));
    int expectedMajor = 0;
    int expectedMinor = 0;
    ASSERT_EQ(std::sscanf(release.c_str(), "%d.%d", &expectedMajor, &expectedMinor), 2) << release;

    int major = 0;
    int minor = 0;
    ASSERT_TRUE(GetWindowsVersion(major, minor));
    EXPECT_EQ(major, expectedMajor);
    EXPECT_EQ(minor, expectedMinor);
}

}  // namespace
