#include "support/another_user.h"

#include "support/peer_process.h"
#include "support/root_cases.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

using ks::test::UnusedUserIds;

// A uid from the high range that no user or group has; none runs as it
// here until the test starts a process as it.
uid_t FreeUid()
{
    return UnusedUserIds(1).front();
}

TEST(UnusedUserIds, AreNoUsersOrGroupsAndDiffer)
{
    const auto uids = UnusedUserIds(3);
    ASSERT_EQ(uids.size(), 3u);
    EXPECT_NE(uids[0], uids[1]);
    EXPECT_NE(uids[0], uids[2]);
    EXPECT_NE(uids[1], uids[2]);
    for (uid_t uid : uids) {
        EXPECT_EQ(getpwuid(uid), nullptr) << uid;
        EXPECT_EQ(getgrgid(uid), nullptr) << uid;
    }
    // Ranges with nothing unused in them: root's uid, and that of the user
    // running the test.
    EXPECT_THROW(UnusedUserIds(1, 0, 1), std::runtime_error);
    EXPECT_THROW(UnusedUserIds(1, getuid(), 1), std::runtime_error);
}

KS_CASES_NEED_ROOT("UnusedUserIds.SkipAUidAProcessRunsAs", "runs a process as another uid (setpriv)");
TEST(UnusedUserIds, SkipAUidAProcessRunsAs)
{
    const uid_t taken = FreeUid();
    const std::string id = std::to_string(taken);
    ks::test::PeerProcess sleeper("sleeper", ks::test::MakeTempDir("sleeper"));
    sleeper.Start({"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "sleep", "1000"});
    // Until setpriv has taken the uid, it runs as root.
    bool runs = false;
    for (int i = 0; i < 400 && !runs && sleeper.Running(); ++i) {
        try {
            UnusedUserIds(1, taken, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } catch (const std::runtime_error&) {
            runs = true;
        }
    }
    ASSERT_TRUE(runs) << sleeper.LogTail();
    EXPECT_EQ(UnusedUserIds(1, taken, 2), std::vector<uid_t>{taken + 1});
}

}  // namespace
