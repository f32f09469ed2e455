/*
 * Checks the FTP command helpers. IsSafeCommandText rejects line breaks and NUL.
 * MaskCommandArguments hides arguments for logging. CFtpKeepAlive decides when a keep-alive is
 * armed and which command it sends. CLatencyMeasurement times one round trip at a time and
 * averages the results.
 */
#include "engine/ftp/ftp_command_text.h"
#include "engine/ftp/ftp_keep_alive.h"
#include "engine/ftp/ftp_latency_measurement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(FtpCommandText, LineBreaksAndNulAreUnsafe)
{
    struct Case
    {
        wxString text;
        bool safe;
    };
    const Case cases[] = {
        {"USER alice", true},
        {"PASS p\u00e4ss w\u00f6rd\t%", true},
        {"", true},
        {"USER alice\r\nDELE x", false},
        {"USER alice\n", false},
        {"\rPASS", false},
        {wxString("PASS a\0b", 8), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.ToStdString(wxConvUTF8));
        EXPECT_EQ(IsSafeCommandText(c.text), c.safe);
    }
}

TEST(FtpCommandText, MaskedArgumentsKeepTheCommandAndTheLength)
{
    struct Case
    {
        const char* command;
        const char* logged;
    };
    // Everything after the first space becomes one asterisk per character. "my account" has 10
    // characters and becomes 10 asterisks. In "SITE  x", the text after the first space is " x",
    // which becomes "**".
    const Case cases[] = {
        {"PASS secret", "PASS ******"},
        {"ACCT my account", "ACCT **********"},
        {"PASS ", "PASS "},
        {"NOOP", "NOOP"},
        {"SITE  x", "SITE **"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(MaskCommandArguments(c.command), c.logged);
    }
}

TEST(FtpKeepAlive, ArmedOnlyWhenIdleWithinHalfAnHour)
{
    const int64_t now = 10'000'000;
    struct Case
    {
        const char* name;
        bool enabled;
        int skip;
        int pending;
        int64_t last;
        bool armed;
    };
    // A keep-alive is armed only if the option is on, no reply is being skipped, none is owed, a
    // last-operation time exists (-1 means none) and less than 1,800,000 ms have passed. At
    // exactly 1,800,000 ms it is not armed.
    const Case cases[] = {
        {"idle", true, 0, 0, now - 1000, true},
        {"option off", false, 0, 0, now - 1000, false},
        {"reply to skip", true, 1, 0, now - 1000, false},
        {"reply owed", true, 0, 1, now - 1000, false},
        {"no operation yet", true, 0, 0, -1, false},
        {"just under 30 minutes", true, 0, 0, now - 1'799'999, true},
        {"30 minutes", true, 0, 0, now - 1'800'000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CFtpKeepAlive::ShouldArm(c.enabled, c.skip, c.pending, c.last, now), c.armed);
    }
}

TEST(FtpKeepAlive, CommandsByDrawAndTransferType)
{
    // The first argument picks the command: 0 gives NOOP, 1 gives TYPE and 2 gives PWD. For TYPE,
    // a transfer type of 0 gives ASCII, while 1 and -1 give binary.
    EXPECT_EQ(CFtpKeepAlive::Command(0, -1), "NOOP");
    EXPECT_EQ(CFtpKeepAlive::Command(1, -1), "TYPE I");
    EXPECT_EQ(CFtpKeepAlive::Command(1, 1), "TYPE I");
    EXPECT_EQ(CFtpKeepAlive::Command(1, 0), "TYPE A");
    EXPECT_EQ(CFtpKeepAlive::Command(2, 0), "PWD");
}

TEST(FtpLatency, OneMeasurementAtATimeAveraged)
{
    CLatencyMeasurement latency;
    // -1 means no measurement has finished yet.
    EXPECT_EQ(latency.GetLatency(), -1);
    EXPECT_FALSE(latency.Stop());

    EXPECT_TRUE(latency.Start());
    EXPECT_FALSE(latency.Start());  // the running one stays
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The socket thread stops it through the callback.
    std::thread([&] { latency(); }).join();
    EXPECT_FALSE(latency.Stop());
    const int first = latency.GetLatency();
    EXPECT_GE(first, 20);

    EXPECT_TRUE(latency.Start());
    // This measurement lasts about 0 ms. Averaged with the first one (at least 20 ms), the result
    // stays at least first/2. For example, 20 and 0 average to 10.
    EXPECT_TRUE(latency.Stop());
    EXPECT_GE(latency.GetLatency(), first / 2);
}

}  // namespace
