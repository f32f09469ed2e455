/*
 * Tests for CDailyLog, which appends timestamped lines to LOG/<date>/client.log under a chosen
 * folder and takes the time from a clock function passed in. The fixture pins the time zone, so
 * dates in paths and lines are fixed. Each test feeds times around one local midnight and reads
 * the files back byte for byte. Write errors must stay silent, and ChooseFolder decides between
 * the program directory and a state folder.
 */
#include "daily_log.h"

#include "launcher/launcher_fixture.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using ks::launcher::CDailyLog;
using ks::test::launcher::ReadFile;

namespace {

// China Standard Time, UTC+8, without a time-zone database.
class DailyLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The POSIX TZ sign is inverted, so CST-8 means eight hours ahead of UTC; tzset makes the
        // C library apply it before any local-time conversion.
        setenv("TZ", "CST-8", 1);
        tzset();
        folder_ = ks::test::MakeTempDir("log");
    }

    // Local 2024-03-09 23:59:59 in UTC+8.
    static constexpr std::time_t kBeforeMidnight = 1709999999;

    std::string folder_;
};

TEST_F(DailyLogTest, LinesAreBytesExactAndMidnightStartsANewFolder)
{
    // One clock value is used per line: the third call returns kBeforeMidnight + 1, which is
    // 2024-03-10 00:00:00 local, so the third line goes into the next day's folder.
    std::vector<std::time_t> times = {kBeforeMidnight, kBeforeMidnight, kBeforeMidnight + 1};
    size_t next = 0;
    const CDailyLog log(folder_, [&] { return times.at(next++); });

    log.WriteLogLine("启动客户端");
    // An embedded newline is written unchanged; only the line terminator is \r\n.
    log.WriteLogLine("two\nlines");
    log.WriteLogLine("after midnight");

    // Each line is "YYYY/MM/DD HH:MM:SS text" plus \r\n, and the first line's text is given here
    // as raw bytes.
    EXPECT_EQ(ReadFile(folder_ + "/LOG/2024-03-09/client.log"),
              "2024/03/09 23:59:59 \xE5\x90\xAF\xE5\x8A\xA8\xE5\xAE\xA2\xE6\x88\xB7\xE7\xAB\xAF\r\n"
              "2024/03/09 23:59:59 two\nlines\r\n");
    EXPECT_EQ(ReadFile(folder_ + "/LOG/2024-03-10/client.log"), "2024/03/10 00:00:00 after midnight\r\n");
}

TEST_F(DailyLogTest, AppendsToTheDaysExistingFile)
{
    fs::create_directories(folder_ + "/LOG/2024-03-09");
    std::ofstream(folder_ + "/LOG/2024-03-09/client.log", std::ios::binary) << "earlier\r\n";
    const CDailyLog log(folder_, [] { return kBeforeMidnight; });
    log.WriteLogLine("x");
    // The day's existing content is kept and the new line is appended after it.
    EXPECT_EQ(ReadFile(folder_ + "/LOG/2024-03-09/client.log"), "earlier\r\n2024/03/09 23:59:59 x\r\n");
}

TEST_F(DailyLogTest, FailuresAreSilent)
{
    // A file where the LOG folder should be: nothing can be written.
    std::ofstream(folder_ + "/LOG") << "in the way";
    const CDailyLog blocked(folder_, [] { return kBeforeMidnight; });
    blocked.WriteLogLine("lost");
    // The blocking file is left unchanged and WriteLogLine does not throw.
    EXPECT_EQ(ReadFile(folder_ + "/LOG"), "in the way");

    // A folder where the file should be.
    const std::string other = ks::test::MakeTempDir("log");
    fs::create_directories(other + "/LOG/2024-03-09/client.log");
    CDailyLog(other, [] { return kBeforeMidnight; }).WriteLogLine("lost");
    EXPECT_TRUE(fs::is_directory(other + "/LOG/2024-03-09/client.log"));
}

TEST_F(DailyLogTest, GoesBesideTheProgramOrIntoTheStateFolder)
{
    // A name with a blank and non-ASCII characters checks that paths pass through unaltered.
    const std::string program = ks::test::MakeTempDir("program 程序");
    const std::string state = ks::test::MakeTempDir("state");
    EXPECT_EQ(CDailyLog::ChooseFolder(program, state), program);
    // An existing program directory is used as it is; a missing one falls back to the state folder
    // plus "/Tessaline".
    EXPECT_EQ(CDailyLog::ChooseFolder(program + "/missing", state), state + "/Tessaline");

    // The state folder's parents are made as needed.
    const CDailyLog log(CDailyLog::ChooseFolder(program + "/missing", state), [] { return kBeforeMidnight; });
    log.WriteLogLine("x");
    // Writing creates Tessaline, LOG and the date folder under the state folder.
    EXPECT_EQ(ReadFile(state + "/Tessaline/LOG/2024-03-09/client.log"), "2024/03/09 23:59:59 x\r\n");
}

}  // namespace
