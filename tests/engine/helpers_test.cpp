#include "engine/ascii.h"
#include "engine/dependencies.h"
#include "engine/random_number.h"

#include <gtest/gtest.h>

#include <gnutls/gnutls.h>
#include <sqlite3.h>
#include <wx/version.h>

#include <set>

namespace {

TEST(RandomNumber, CoversTheRangeInclusive)
{
    EXPECT_EQ(GetRandomNumber(5, 5), 5);
    EXPECT_EQ(GetRandomNumber(7, 3), 7);
    std::set<int> seen;
    for (int i = 0; i < 1000; ++i) {
        int n = GetRandomNumber(0, 1);
        ASSERT_TRUE(n == 0 || n == 1);
        seen.insert(n);
    }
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
    EXPECT_EQ(GetDependencyName(3), "");
    EXPECT_EQ(GetDependencyVersion(0), wxString::Format("%d.%d.%d", wxMAJOR_VERSION, wxMINOR_VERSION, wxRELEASE_NUMBER));
    EXPECT_EQ(GetDependencyVersion(1), wxString(gnutls_check_version(nullptr)));
    EXPECT_EQ(GetDependencyVersion(2), wxString(sqlite3_libversion()));
    EXPECT_EQ(GetDependencyVersion(-1), "");
}

}  // namespace
