// Handing the test's files to the servers' account: the tree goes over, and
// nothing a link in it points to, nor a FIFO, gets in the way; and the check
// of the folders above those where root works by name.

#include "support/another_user.h"
#include "support/peer_process.h"
#include "support/root_cases.h"
#include "support/server_account.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

KS_CASES_NEED_ROOT("ServerAccount.*", "hands files to the system user kstest and to other uids");

struct stat Lstat(const std::string& path)
{
    struct stat st{};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(ServerAccount, GiveToServersHandsOverTheTreeButNothingItsLinksPointTo)
{
    const ks::test::ServerIds servers = ks::test::ServerAccount();
    ASSERT_EQ(servers.user, ks::test::kServerAccount);
    const std::string elsewhere = ks::test::MakeTempDir("root-only");
    std::ofstream(elsewhere + "/file") << "root's";
    const std::string tree = ks::test::MakeTempDir("given");
    ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0755), 0);
    std::ofstream(tree + "/sub/file") << "the test's";
    ASSERT_EQ(symlink((elsewhere + "/file").c_str(), (tree + "/to-file").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), (tree + "/sub/to-folder").c_str()), 0);
    ASSERT_EQ(mkfifo((tree + "/sub/fifo").c_str(), 0600), 0);  // opened, it would wait for ever

    ks::test::GiveToServers(tree);

    for (const char* entry : {"", "/sub", "/sub/file", "/to-file", "/sub/to-folder", "/sub/fifo"}) {
        const struct stat st = Lstat(tree + entry);
        EXPECT_EQ(st.st_uid, servers.uid) << entry;
        EXPECT_EQ(st.st_gid, servers.gid) << entry;
    }
    for (const std::string& root_s : {elsewhere, elsewhere + "/file"}) {
        EXPECT_EQ(Lstat(root_s).st_uid, 0u) << root_s;
    }
    // A link given by its own name is given itself.
    const std::string link = ks::test::MakeTempDir("given") + "/link";
    ASSERT_EQ(symlink((elsewhere + "/file").c_str(), link.c_str()), 0);
    ks::test::GiveToServers(link);
    EXPECT_EQ(Lstat(link).st_uid, servers.uid);
    EXPECT_EQ(Lstat(elsewhere + "/file").st_uid, 0u);
    EXPECT_THROW(ks::test::GiveToServers(elsewhere + "/missing"), ks::test::PeerError);
}

TEST(ServerAccount, FoldersAboveThoseRootFillsByNameAreRootsAndClosedToOthers)
{
    const uid_t other = ks::test::UnusedUserIds(1).front();
    struct Case
    {
        const char* what;
        std::function<void(const std::string&)> change;  // the folder above the checked one
        bool accepted;
    };
    const Case cases[] = {
        {"root's, mode 0711", [](const std::string& dir) { chmod(dir.c_str(), 0711); }, true},
        // Root's group, so that no one else can write there meanwhile.
        {"writable by its group", [](const std::string& dir) { chmod(dir.c_str(), 0775); }, false},
        {"writable by its group, sticky as /tmp is", [](const std::string& dir) { chmod(dir.c_str(), 01775); }, true},
        {"another user's",
         [other](const std::string& dir) {
             chmod(dir.c_str(), 0755);
             ASSERT_EQ(chown(dir.c_str(), other, other), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string above = ks::test::MakeTempDir("above");
        const std::string checked = above + "/checked";
        ASSERT_EQ(mkdir(checked.c_str(), 0700), 0);
        c.change(above);
        if (c.accepted) {
            EXPECT_NO_THROW(ks::test::RequireRootOwnedChain(checked));
        }
        else {
            EXPECT_THROW(ks::test::RequireRootOwnedChain(checked), ks::test::PeerError);
        }
        chmod(above.c_str(), 0700);
        ASSERT_EQ(chown(above.c_str(), 0, 0), 0);
    }
}

}  // namespace
