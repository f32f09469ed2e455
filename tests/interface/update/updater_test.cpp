// The update check's rules that need no server: when an automatic check is
// due, the installer's file name from its address, and the free name in
// the Downloads folder.

#include "engine/kestrelon_engine_context.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/update/update_service.h"
#include "interface/update/updater.h"

#include "interface_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using ks::test::WriteFile;

// Fixture for the updater's rules: each case gets a fresh options store, a service stub that
// reports a version, an engine context over those options, and an updater built on that context,
// in that order.
class UpdaterRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ks::test::EnsureWx();
        // Stored last-check texts and the fixed "now" are both read in UTC, so the differences in
        // the table come out the same whatever zone the machine is set to.
        setenv("TZ", "UTC", 1);
        tzset();
        downloads = ks::test::MakeTempDir("Downloads");
        // The updater finds the Downloads folder through the user-dirs file under XDG_CONFIG_HOME,
        // so this points GetLocalFile at the temporary folder; the variable must already be set,
        // since a null from getenv cannot build a string.
        WriteFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/user-dirs.dirs",
                  "XDG_DOWNLOAD_DIR=\"" + downloads + "\"\n");
        // The options must exist before the context, which is made from *COptions::Get().
        COptions::Create(CLocalPath());
        service.version = "3.0.1";
        // The stub is installed before the updater is made, so the updater sees this version.
        CUpdateService::OverrideForTests(&service);
        context = std::make_unique<CKestrelonEngineContext>(*COptions::Get());
        updater = std::make_unique<CUpdater>(*context);
    }

    // Teardown runs in the reverse order of setup: the updater goes before the context it was
    // built on, and the override is cleared before the options go.
    void TearDown() override
    {
        updater.reset();
        context.reset();
        CUpdateService::OverrideForTests(nullptr);
        COptions::Destroy();
    }

    CUpdateService service;
    std::string downloads;
    std::unique_ptr<CKestrelonEngineContext> context;
    std::unique_ptr<CUpdater> updater;
};

// last is the stored last-check text, version the running version, interval the option's number of
// days, and due the expected answer.
struct DueCase
{
    const char* last;
    const char* version;
    int interval;
    bool due;
};

class UpdaterDue : public UpdaterRules, public ::testing::WithParamInterface<DueCase>
{};

TEST_P(UpdaterDue, ByTheLastCheckTheIntervalAndTheVersion)
{
    const DueCase& c = GetParam();
    service.version = c.version;
    // The override is set again after the version changes, so each case runs with its own version.
    CUpdateService::OverrideForTests(&service);
    COptions::Get()->SetIntOption(OPTION_UPDATECHECK_INTERVAL, c.interval);
    COptions::Get()->SetStringOption(OPTION_UPDATECHECK_LASTDATE, c.last);
    // With an interval of 7, a check one second short of seven days before this time is not due,
    // and one exactly seven days before is. Empty or unreadable texts, texts with words after the
    // time, and times after now all count as due. The beta and rc versions are held to a one-day
    // interval.
    const wxDateTime now(15, wxDateTime::Mar, 2026, 12, 0, 0);
    EXPECT_EQ(updater->IsCheckDue(now), c.due) << c.last;
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdaterDue,
    ::testing::Values(DueCase{"", "3.0.1", 7, true}, DueCase{"yesterday", "3.0.1", 7, true},
                      DueCase{"2026-03-15 12:00:00 and more", "3.0.1", 7, true},
                      DueCase{"2026-03-15 13:00:00", "3.0.1", 7, true},   // in the future
                      DueCase{"2026-03-09 12:00:01", "3.0.1", 7, false},  // six days ago
                      DueCase{"2026-03-08 12:00:00", "3.0.1", 7, true},   // seven days ago
                      DueCase{"2026-03-13 12:00:00", "3.0.1", 3, false},
                      DueCase{"2026-03-12 12:00:00", "3.0.1", 3, true},
                      DueCase{"2026-03-14 12:00:01", "3.1.0-beta1", 7, false},  // test versions: daily
                      DueCase{"2026-03-14 12:00:00", "3.1.0-rc1", 7, true}));

// The name is the text after the last slash of the whole address, so a slash inside the query wins
// and gives "2". After that, the query and fragment are cut and colons become underscores. An
// address without a slash, or one that ends in nothing, "." or "..", gives an empty name.
TEST(UpdaterFilename, IsTheLastSegmentWithoutQueryOrColons)
{
    const struct
    {
        const char* url;
        const char* name;
    } cases[] = {
        {"https://h/dl/setup_3.0.2.exe?token=1/2", "2"},
        {"https://h/dl/setup_3.0.2.exe?token=1", "setup_3.0.2.exe"},
        {"https://h/dl/setup_3.0.2.exe#part", "setup_3.0.2.exe"},
        {"https://h/a:b.tar.bz2", "a_b.tar.bz2"},
        {"https://h/dl/", ""},
        {"no-slash", ""},
        {"https://h/dl/..", ""},
        {"https://h/dl/.", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CUpdater::GetFilename(c.url).utf8_string(), c.name) << c.url;
    }
}

TEST_F(UpdaterRules, ATakenNameGetsANumberBeforeItsExtension)
{
    const struct
    {
        const char* name;
        const char* second;
        const char* third;
    } cases[] = {
        {"setup.exe", "setup (2).exe", "setup (3).exe"},
        {"kestrelon-3.0.2.tar.bz2", "kestrelon-3.0.2 (2).tar.bz2", "kestrelon-3.0.2 (3).tar.bz2"},
        {"installer", "installer (2)", "installer (3)"},
    };
    for (const auto& c : cases) {
        t_build build;
        build.url_ = wxString("https://h/") + c.name;
        // The size of 3 matches the "old" files written below, but the 128 'a's never match their
        // hash, so an existing file is never taken as already downloaded.
        build.size_ = 3;
        build.hash_ = wxString('a', 128);
        // A free name is returned unchanged. A taken one gets " (n)" before ".tar.bz2" as a whole,
        // before a single extension, or at the end when there is no extension.
        EXPECT_EQ(updater->GetLocalFile(build, true).utf8_string(), downloads + "/" + c.name);
        WriteFile(downloads + "/" + c.name, "old");
        // A file that does not verify is never reused.
        EXPECT_EQ(updater->GetLocalFile(build, true).utf8_string(), downloads + "/" + c.second);
        WriteFile(downloads + "/" + c.second, "old");
        EXPECT_EQ(updater->GetLocalFile(build, false).utf8_string(), downloads + "/" + c.third);
    }

    t_build build;
    build.url_ = "https://h/full.exe";
    WriteFile(downloads + "/full.exe", "x");
    // The names from "full.exe" through "full (99).exe" are all taken, and the numbering goes no
    // further than 99, so no name is left and the result is empty.
    for (int n = 2; n <= 99; ++n) {
        WriteFile(downloads + "/full (" + std::to_string(n) + ").exe", "x");
    }
    EXPECT_TRUE(updater->GetLocalFile(build, false).empty());
}

TEST_F(UpdaterRules, TheChecksumComparesSizeAndHashInAnyCase)
{
    // SHA-512 of "abc" (FIPS 180-4's example).
    const std::string abc =
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
        "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";
    const std::string file = downloads + "/abc";
    WriteFile(file, "abc");
    // A match needs the file's size to equal the given size and its SHA-512 to equal the hex text
    // with case ignored. A wrong size, a changed last digit, an empty hash or a missing file all
    // fail.
    EXPECT_TRUE(updater->VerifyChecksum(file, 3, abc));
    EXPECT_TRUE(updater->VerifyChecksum(file, 3, wxString(abc).Upper()));
    EXPECT_FALSE(updater->VerifyChecksum(file, 4, abc));
    EXPECT_FALSE(updater->VerifyChecksum(file, 3, abc.substr(0, 127) + "0"));
    EXPECT_FALSE(updater->VerifyChecksum(file, 3, ""));
    EXPECT_FALSE(updater->VerifyChecksum(downloads + "/missing", 3, abc));
    // A mismatch leaves a log line that names the file.
    EXPECT_TRUE(updater->GetLog().Contains("Checksum mismatch on file " + file));
}

}  // namespace
