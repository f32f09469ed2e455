// The queue across runs of the client: the test host as a program of its
// own, closed and started again, or killed with SIGKILL once it reported
// the save that follows a queueing batch.

#include "support/host/test_host_process.h"
#include "support/private_environment.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class QueueRestart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display_.Start();
        env_.UseDisplay(display_);
    }

    ks::test::XvfbDisplay display_{1024, 768};
    ks::test::PrivateEnvironment env_;
};

TEST_F(QueueRestart, TheQueueIsTheSameAfterACloseAndANewStart)
{
    ks::test::TestHostProcess host(env_);
    host.Start();
    ASSERT_EQ(host.Ask("queueview"), "queueview 0");
    EXPECT_EQ(host.Ask("queuefiles 3 a.example first"), "queuefiles 3");
    EXPECT_EQ(host.Ask("queuefiles 2 b.example second"), "queuefiles 5");
    EXPECT_EQ(host.Ask("queuefiles 1 a.example third"), "queuefiles 6");
    const std::string rows = host.Ask("rows");
    ASSERT_NE(rows.find("a.example"), std::string::npos) << rows;
    EXPECT_EQ(host.Quit(), 0);

    host.Start();
    EXPECT_EQ(host.Ask("queueview"), "queueview 6");
    EXPECT_EQ(host.Ask("rows"), rows);
    EXPECT_EQ(host.Quit(), 0);
}

TEST_F(QueueRestart, AClientKilledAfterItsSaveStartsAgainWithEveryQueuedItem)
{
    ks::test::TestHostProcess host(env_);
    host.Start();
    ASSERT_EQ(host.Ask("queueview"), "queueview 0");
    EXPECT_EQ(host.Ask("queuefiles 4 a.example first"), "queuefiles 4");
    ASSERT_EQ(host.WaitFor("save"), "saved");
    EXPECT_EQ(host.Ask("queuefiles 3 b.example second"), "queuefiles 7");
    ASSERT_EQ(host.WaitFor("save"), "saved");
    const std::string rows = host.Ask("rows");
    host.Kill();

    host.Start();
    EXPECT_EQ(host.Ask("queueview"), "queueview 7");
    EXPECT_EQ(host.Ask("rows"), rows);
    EXPECT_EQ(host.Quit(), 0);
}

// Clearing the private data empties the stored queue at once: neither a
// crash right after it nor a client in kiosk mode 2 (which writes no queue
// at its close) brings the cleared items back.
TEST_F(QueueRestart, AClearedQueueStaysEmptyAfterAKillAndInKioskMode)
{
    ks::test::TestHostProcess host(env_);
    host.Start();
    ASSERT_EQ(host.Ask("queueview"), "queueview 0");
    EXPECT_EQ(host.Ask("queuefiles 4 a.example first"), "queuefiles 4");
    ASSERT_EQ(host.WaitFor("save"), "saved");
    EXPECT_EQ(host.Ask("clearqueue"), "clearqueue 0");
    host.Kill();

    host.Start();
    EXPECT_EQ(host.Ask("queueview"), "queueview 0");
    EXPECT_EQ(host.Ask("queuefiles 3 b.example second"), "queuefiles 3");
    EXPECT_EQ(host.Quit(), 0);

    // Kiosk mode 2: the stored queue is loaded, cleared, and the client
    // ends normally without writing anything.
    host.Start();
    EXPECT_EQ(host.Ask("option 126 2"), "option 126");
    EXPECT_EQ(host.Ask("queueview"), "queueview 3");
    EXPECT_EQ(host.Ask("clearqueue"), "clearqueue 0");
    EXPECT_EQ(host.Quit(), 0);

    host.Start();
    EXPECT_EQ(host.Ask("queueview"), "queueview 0");
    EXPECT_EQ(host.Quit(), 0);
}

}  // namespace
