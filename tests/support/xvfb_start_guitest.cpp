// A display whose X server writes no display number in time, or ends before
// it is ready: the start is recorded (where the server waited, or how it
// ended), stopped, its number given back, and another number tried, a
// bounded number of times. Stand-ins for Xvfb (scripts run with its
// arguments) take the server's place, with a short ready time-out: a
// stand-in that never writes times out however fast the machine is.

#include "support/confined_files.h"
#include "support/display_lock.h"
#include "support/peer_process.h"
#include "support/test_environment.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using ks::test::DisplayLock;
using ks::test::XvfbDisplay;
using ks::test::XvfbStartOptions;

constexpr std::chrono::milliseconds kReadyTimeout = std::chrono::seconds(2);

// What a stand-in start does. Hanging waits in pause(2) and never writes
// the display number.
const char* const kHangs = "exec sleep infinity\n";
// Ends at once, as Xvfb does when another server took its number's socket.
const char* const kEnds = "echo 'number taken' >&2\nexit 3\n";
// Writes the number at once, as a server that accepts clients does.
const char* const kWritesNumber = "printf '%s\\n' \"${1#:}\" >&3\nexec sleep infinity\n";

// The record of a start that timed out in a start log, the number tried in
// its group: where the program below the guard waited in the kernel. Which
// wait that is (the shell, or `sleep` in pause(2) once it has run) depends
// on how far a loaded machine got in the time-out, so any wait will do.
std::string TimedOutRecord()
{
    return "xvfb on :([0-9]+) wrote no display number within " + std::to_string(kReadyTimeout.count()) +
           " ms; where it waited:\n"
           "  pid [0-9]+ \\([^)\n]+\\), state [^\n]*\n"
           "    wchan: [^\n]+\n"
           "    stack:";
}

struct FirstStart
{
    const char* name;
    const char* script;
    // Matches its record; the first group is the number it was tried on.
    std::string record;
};

void PrintTo(const FirstStart& start, std::ostream* out)
{
    *out << start.name;
}

class XvfbStart : public testing::Test
{
protected:
    // A stand-in for Xvfb, run with Xvfb's arguments (":<n> -displayfd 3
    // ..."): the first start runs `first`, the later ones `later`.
    XvfbStartOptions StandIn(const std::string& first, const std::string& later)
    {
        const std::string program = dir_ + "/Xvfb";
        std::ofstream(program) << "#!/bin/sh\n"
                                  "if mkdir '" + dir_ + "/first-start' 2>/dev/null; then\n"
                               << first << "fi\n"
                               << later;
        chmod(program.c_str(), 0700);
        return {program, kReadyTimeout};
    }

    // Whether this process's claim on display `number` still stands (a
    // claim of another test process may stand there now).
    static bool ClaimStands(int number)
    {
        return ks::test::ReadRegularFile(DisplayLock::LockFile(number)) == DisplayLock::LockText(getpid());
    }

    std::string dir_ = ks::test::MakeTempDir("xvfb-stand-in");
};

class XvfbFirstStartFails : public XvfbStart, public testing::WithParamInterface<FirstStart>
{
};

TEST_P(XvfbFirstStartFails, ItIsRecordedStoppedAndTheNextNumberTried)
{
    XvfbDisplay display(320, 240, StandIn(GetParam().script, kWritesNumber));
    ASSERT_NO_THROW(display.Start());

    const std::string log = ks::test::ReadRegularFile(display.StartLog());
    std::smatch record;
    ASSERT_TRUE(std::regex_search(log, record, std::regex(GetParam().record))) << log;
    const int failed = std::stoi(record[1].str());
    EXPECT_NE(display.Name(), ":" + std::to_string(failed)) << log;
    EXPECT_FALSE(ClaimStands(failed)) << "the claim on the number whose start failed was kept";

    const int number = std::stoi(display.Name().substr(1));
    EXPECT_TRUE(ClaimStands(number));
    display.Stop();
    EXPECT_FALSE(ClaimStands(number));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, XvfbFirstStartFails,
    testing::Values(
        FirstStart{"WritesNoNumberInTime", kHangs, TimedOutRecord()},
        FirstStart{"EndsBeforeItIsReady", kEnds,
                   "xvfb on :([0-9]+) ended before it was ready \\(exit code 3\\)\nits standard error:\nnumber taken\n"}),
    [](const testing::TestParamInfo<FirstStart>& info) { return std::string(info.param.name); });

TEST_F(XvfbStart, StartsThatNeverWriteTheirNumberFailAfterABoundedNumberOfTries)
{
    XvfbDisplay display(320, 240, StandIn(kHangs, kHangs));
    std::string error;
    try {
        display.Start();
    } catch (const ks::test::PeerError& e) {
        error = e.what();
    }
    ASSERT_FALSE(error.empty()) << "a display whose server never writes its number came up as " << display.Name();
    EXPECT_NE(error.find("no display number in time on " + std::to_string(XvfbDisplay::kTimedOutStarts) + " tries"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find(display.StartLog()), std::string::npos) << error;

    const std::string log = ks::test::ReadRegularFile(display.StartLog());
    const std::regex record(TimedOutRecord());
    int records = 0;
    for (std::sregex_iterator it(log.begin(), log.end(), record), end; it != end; ++it, ++records) {
        const std::string number = (*it)[1].str();
        EXPECT_NE(error.find(":" + number), std::string::npos) << error;
        EXPECT_FALSE(ClaimStands(std::stoi(number))) << "the claim on :" << number << " was kept";
    }
    EXPECT_EQ(records, XvfbDisplay::kTimedOutStarts) << log;
}

}  // namespace
