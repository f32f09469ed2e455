/*
 * Checks the static helpers of CBuildInfo: turning version strings into 64-bit numbers that sort
 * builds, telling beta and rc versions apart, rewriting compiler dates into ISO form, and the
 * values this build reports about itself.
 */
#include "interface/app/buildinfo.h"

#include <gtest/gtest.h>

namespace {

TEST(BuildInfo, VersionNumbersOfTheWorkedTable)
{
    // Each dotted number fills a field 10 bits wide, starting at bit 50. For example, "3.0.1"
    // gives 3<<50 | 1<<30, plus the 0x80000 that the "3" case also shows. "3.0.1-rc1" drops that
    // flag and adds 1<<10. "-beta2" adds 2, and a fourth dotted number 2 adds 2<<20. Text that
    // does not start with a digit gives -1.
    const struct
    {
        const char* text;
        int64_t number;
    } cases[] = {
        {"3.0.1", 3377700794793984},
        {"3.0.1-rc1", 3377700794270720},
        {"3.0.1-beta2", 3377700794269698},
        {"3.0.1.2", 3377700796891136},
        {"2.2.26-beta3", 2254026754228227},
        {"v3.0.1", -1},
        {"", -1},
        {"beta", -1},
        // A fifth dotted number lands in the rc field.
        {"1.2.3.4.5", (1LL << 50) | (2LL << 40) | (3LL << 30) | (4LL << 20) | (5LL << 10)},
        {"3", (3LL << 50) | 0x80000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CBuildInfo::ConvertToVersionNumber(c.text), c.number) << c.text;
    }
}

TEST(BuildInfo, ReleasesSortAboveTheirCandidatesAndBetas)
{
    // Each string must map below the next one, so the loop only compares neighbours. Betas come
    // below rcs, rcs below their release, and a fourth dotted number above it.
    const char* ordered[] = {"2.2.26-beta3", "3.0.0", "3.0.1-beta1", "3.0.1-beta2", "3.0.1-rc1",
                             "3.0.1-rc2",    "3.0.1", "3.0.1.1",     "3.0.2",       "3.1.0"};
    for (size_t i = 1; i < std::size(ordered); ++i) {
        EXPECT_LT(CBuildInfo::ConvertToVersionNumber(ordered[i - 1]), CBuildInfo::ConvertToVersionNumber(ordered[i]))
            << ordered[i - 1] << " < " << ordered[i];
    }
    // The build under test reports version 3.0.1.
    EXPECT_EQ(CBuildInfo::ConvertToVersionNumber(CBuildInfo::GetVersion()), 3377700794793984);
}

TEST(BuildInfo, UnstableVersionsCarryBetaOrRc)
{
    EXPECT_TRUE(CBuildInfo::IsUnstableVersion("3.1.0-rc1"));
    EXPECT_TRUE(CBuildInfo::IsUnstableVersion("3.1.0-beta1"));
    EXPECT_FALSE(CBuildInfo::IsUnstableVersion("3.0.1"));
    EXPECT_FALSE(CBuildInfo::IsUnstableVersion("3.1.0-RC1"));  // case-sensitive
    // This build's own version is neither a beta nor an rc.
    EXPECT_FALSE(CBuildInfo::IsUnstable());
}

TEST(BuildInfo, CompilerDatesConvertToIsoForm)
{
    // Only the exact "Mmm d yyyy" form with a known, capitalised month is rewritten. Anything else
    // comes back as given, except that the run of spaces in "mar  1 2019" comes back as a single
    // space.
    const struct
    {
        const char* raw;
        const char* converted;
    } cases[] = {
        {"Mar  1 2019", "2019-03-01"},
        {"Dec 31 2018", "2018-12-31"},
        {"Jan  9 2024", "2024-01-09"},
        {"mar  1 2019", "mar 1 2019"},  // month names are case-sensitive
        {"Mar 1x 2019", "Mar 1x 2019"},
        {"Mar 1", "Mar 1"},
        {"2019", "2019"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CBuildInfo::ConvertBuildDate(c.raw), c.converted) << c.raw;
    }
}

TEST(BuildInfo, ThisBuildsDateAndTimeParse)
{
    const wxString date = CBuildInfo::GetBuildDateString();
    // YYYY-MM-DD is ten characters long.
    ASSERT_EQ(date.length(), 10u) << date;
    const wxDateTime parsed = CBuildInfo::GetBuildDate();
    ASSERT_TRUE(parsed.IsValid());
    EXPECT_EQ(parsed.Format("%Y-%m-%d"), date);
    EXPECT_TRUE(CBuildInfo::GetBuildTimeString().Matches("??:??:??"));
    EXPECT_FALSE(CBuildInfo::GetCompiler().empty());
    EXPECT_FALSE(CBuildInfo::GetHostname().empty());
    // This build reports no build type.
    EXPECT_TRUE(CBuildInfo::GetBuildType().empty());
}

}  // namespace
