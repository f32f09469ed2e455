// The FTP file operations against proftpd, plain and over explicit TLS:
// making directories with their parents, renaming and moving, deleting
// files, removing directories, changing permissions and raw commands, each
// checked on the server's disk, in the commands sent and in the engine's
// directory cache.

#include "engine/listing/directory_listing.h"
#include "engine/reply_codes.h"

#include "engine/support/ftp_client_session.h"
#include "engine/support/ftp_listing_checks.h"
#include "support/proftpd_peer.h"
#include "support/server_account.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ks::test::CFtpClientSession;
using ks::test::FileExists;
using ks::test::Lines;

bool IsDir(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class FtpOperations : public ::testing::TestWithParam<ServerProtocol>
{
protected:
    void SetUp() override
    {
        proftpd.Start();
        setenv("SSL_CERT_FILE", proftpd.CaFile().c_str(), 1);
        home = proftpd.HomeDir();
        session.Connect(GetParam(), proftpd.Port(), proftpd.User(), proftpd.Password());
    }

    // A file in the server's home that the session may delete, rename and
    // change.
    void PutFile(const std::string& name, const std::string& data = "x")
    {
        ks::test::WriteWholeFile(home + "/" + name, data);
        ks::test::GiveToServers(home + "/" + name);
    }

    int List(const wxString& path)
    {
        return session.Run(CListCommand(CServerPath(path), wxString(), LIST_FLAG_REFRESH));
    }

    // The commands of these verbs logged since the last call, in order.
    Lines Commands(const Lines& verbs) { return ks::test::Sent(session, verbs); }

    ks::test::ProftpdPeer proftpd;
    std::string home;
    CFtpClientSession session;
};

TEST_P(FtpOperations, MkdirWalksFromTheDeepestExistingParent)
{
    ASSERT_EQ(session.Run(CMkdirCommand(CServerPath("/a"))), KS_REPLY_OK);
    ASSERT_TRUE(IsDir(home + "/a"));
    ASSERT_EQ(List("/a"), KS_REPLY_OK);
    ASSERT_EQ(List("/"), KS_REPLY_OK);
    Commands({});

    ASSERT_EQ(session.Run(CMkdirCommand(CServerPath("/a/b/c"))), KS_REPLY_OK);
    EXPECT_TRUE(IsDir(home + "/a/b/c"));
    EXPECT_EQ(Commands({"CWD", "MKD"}), (Lines{"CWD /a/b", "CWD /a", "MKD b", "CWD /a/b", "MKD c"}));
    // The directory made is in the cached listing of its parent.
    auto b = session.CachedEntry("/a", "b");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->is_dir());

    // The walk left the connection in /a/b: creating it, or a parent of it,
    // needs nothing from the server.
    for (const char* path : {"/a/b", "/a"}) {
        ASSERT_EQ(session.Run(CMkdirCommand(CServerPath(path))), KS_REPLY_OK);
        EXPECT_TRUE(Commands({"CWD", "MKD"}).empty()) << path;
    }

    // Right below the working directory: only MKD.
    ASSERT_EQ(session.Run(CMkdirCommand(CServerPath("/a/b/d"))), KS_REPLY_OK);
    EXPECT_EQ(Commands({"CWD", "MKD"}), (Lines{"MKD d"}));
    EXPECT_TRUE(IsDir(home + "/a/b/d"));
}

TEST_P(FtpOperations, MkdirThroughAnExistingDirectoryAndThroughAFile)
{
    // Made outside the server: a directory its sessions may use, and one
    // inside it that they cannot enter.
    ASSERT_EQ(::mkdir((home + "/there").c_str(), 0755), 0);
    ks::test::GiveToServers(home + "/there");
    ASSERT_EQ(::mkdir((home + "/there/locked").c_str(), 0), 0);
    Commands({});

    // "MKD locked" is refused with "File exists": the walk takes that as
    // made and goes on into it, which fails; the whole path decides.
    EXPECT_EQ(session.Run(CMkdirCommand(CServerPath("/there/locked/x"))), KS_REPLY_ERROR);
    EXPECT_EQ(Commands({"CWD", "MKD"}), (Lines{"CWD /there/locked", "CWD /there", "MKD locked", "CWD /there/locked",
                                               "MKD /there/locked/x"}));
    // Opened again, so that the test's folder can be removed by a user
    // who is not root; through no link, since any user may write in "there".
    const int there = ::open((home + "/there").c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(there, 0);
    const int opened = ::fchmodat(there, "locked", 0700, AT_SYMLINK_NOFOLLOW);
    const int error = errno;
    ::close(there);
    ASSERT_EQ(opened, 0) << std::strerror(error);

    ks::test::WriteWholeFile(home + "/plain", "x");
    EXPECT_EQ(session.Run(CMkdirCommand(CServerPath("/plain/sub"))), KS_REPLY_ERROR);
    EXPECT_EQ(Commands({"MKD"}).back(), "MKD /plain/sub");
}

TEST_P(FtpOperations, RawCommandForgetsWhereTheConnectionStands)
{
    ASSERT_EQ(session.Run(CMkdirCommand(CServerPath("/r/s"))), KS_REPLY_OK);
    EXPECT_EQ(session.Run(CRawCommand("CWD /")), KS_REPLY_OK);
    EXPECT_EQ(session.Run(CRawCommand("NOSUCHCOMMAND")), KS_REPLY_ERROR);
    // A line break would smuggle in a second command: nothing is sent, and
    // the connection stays usable.
    EXPECT_EQ(session.Run(CRawCommand("NOOP\r\nDELE x")), KS_REPLY_ERROR);
    EXPECT_EQ(session.Run(CRawCommand("NOOP")), KS_REPLY_OK);
    Commands({});
    // The working directory is unknown now: creating /r/s climbs again.
    ASSERT_EQ(session.Run(CMkdirCommand(CServerPath("/r/s"))), KS_REPLY_OK);
    EXPECT_EQ(Commands({"CWD", "MKD"}), (Lines{"CWD /r", "MKD s"}));
}

TEST_P(FtpOperations, RenameWithinAndAcrossDirectories)
{
    PutFile("one.txt", "1");
    ASSERT_EQ(session.Run(CMkdirCommand(CServerPath("/dir"))), KS_REPLY_OK);
    ASSERT_EQ(List("/dir"), KS_REPLY_OK);
    ASSERT_EQ(List("/"), KS_REPLY_OK);
    Commands({});

    ASSERT_EQ(session.Run(CRenameCommand(CServerPath("/"), "one.txt", CServerPath("/"), "two.txt")), KS_REPLY_OK);
    EXPECT_EQ(Commands({"RNFR", "RNTO"}), (Lines{"RNFR one.txt", "RNTO two.txt"}));
    EXPECT_TRUE(FileExists(home + "/two.txt"));
    EXPECT_FALSE(session.CachedEntry("/", "one.txt"));
    EXPECT_TRUE(session.CachedEntry("/", "two.txt"));

    ASSERT_EQ(session.Run(CRenameCommand(CServerPath("/"), "two.txt", CServerPath("/dir"), "three.txt")),
              KS_REPLY_OK);
    EXPECT_EQ(Commands({"RNFR", "RNTO"}), (Lines{"RNFR two.txt", "RNTO /dir/three.txt"}));
    EXPECT_TRUE(FileExists(home + "/dir/three.txt"));
    EXPECT_FALSE(session.CachedEntry("/", "two.txt"));
    EXPECT_TRUE(session.CachedEntry("/dir", "three.txt"));

    EXPECT_EQ(session.Run(CRenameCommand(CServerPath("/"), "gone.txt", CServerPath("/"), "x.txt")), KS_REPLY_ERROR);
}

TEST_P(FtpOperations, DeleteTriesEveryFileAndKeepsTheCacheTrue)
{
    for (const char* name : {"d1", "d2", "d3"}) {
        PutFile(name);
    }
    ASSERT_EQ(List("/"), KS_REPLY_OK);
    Commands({});

    EXPECT_EQ(session.Run(CDeleteCommand(CServerPath("/"), {"d1", "missing", "d3"})), KS_REPLY_ERROR);
    EXPECT_EQ(Commands({"DELE"}), (Lines{"DELE d1", "DELE missing", "DELE d3"}));
    EXPECT_FALSE(FileExists(home + "/d1"));
    EXPECT_FALSE(FileExists(home + "/d3"));
    EXPECT_TRUE(FileExists(home + "/d2"));
    EXPECT_FALSE(session.CachedEntry("/", "d1"));
    EXPECT_FALSE(session.CachedEntry("/", "d3"));
    EXPECT_TRUE(session.CachedEntry("/", "d2"));

    ASSERT_EQ(session.Run(CDeleteCommand(CServerPath("/"), {"d2"})), KS_REPLY_OK);
    EXPECT_FALSE(FileExists(home + "/d2"));
}

TEST_P(FtpOperations, ManyDeletesSendFewListingNotices)
{
    std::vector<wxString> names;
    for (int i = 0; i < 100; ++i) {
        names.push_back(wxString::Format("many%d", i));
        PutFile(names.back().ToStdString());
    }
    ASSERT_EQ(List("/"), KS_REPLY_OK);
    session.harness.Drain();
    session.harness.backlog.clear();

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(session.Run(CDeleteCommand(CServerPath("/"), names)), KS_REPLY_OK);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    int notices = 0;
    while (session.harness.WaitFor<CDirectoryListingNotification>(NotificationId::listing, 0)) {
        ++notices;
    }
    EXPECT_GE(notices, 1) << "the last change is always announced";
    EXPECT_LE(notices, seconds.count() + 2);
    ASSERT_TRUE(session.Cached("/"));
    EXPECT_EQ(session.Cached("/")->GetCount(), 0u);
}

TEST_P(FtpOperations, RemoveDirForgetsItInTheCaches)
{
    ASSERT_EQ(session.Run(CMkdirCommand(CServerPath("/gone/sub"))), KS_REPLY_OK);
    ASSERT_EQ(List("/gone/sub"), KS_REPLY_OK);
    ASSERT_EQ(List("/gone"), KS_REPLY_OK);
    ASSERT_EQ(List("/"), KS_REPLY_OK);
    Commands({});

    EXPECT_EQ(session.Run(CRemoveDirCommand(CServerPath("/"), "gone")), KS_REPLY_ERROR) << "not empty";
    ASSERT_EQ(session.Run(CRemoveDirCommand(CServerPath("/gone"), "sub")), KS_REPLY_OK);
    EXPECT_EQ(Commands({"RMD"}), (Lines{"RMD gone", "RMD sub"}));
    EXPECT_FALSE(IsDir(home + "/gone/sub"));
    EXPECT_FALSE(session.CachedEntry("/gone", "sub"));
    EXPECT_FALSE(session.Cached("/gone/sub"));
}

TEST_P(FtpOperations, ChmodSetsTheModeAndMarksTheEntryUnsure)
{
    // Only the owner may change the mode: the session makes the file.
    const std::string local = ks::test::MakeTempDir("local") + "/mode.txt";
    ks::test::WriteWholeFile(local, "12345");
    ASSERT_EQ(session.Transfer(local, "/", "mode.txt", false), KS_REPLY_OK);
    ASSERT_EQ(List("/"), KS_REPLY_OK);
    Commands({});

    ASSERT_EQ(session.Run(CChmodCommand(CServerPath("/"), "mode.txt", "640")), KS_REPLY_OK);
    EXPECT_EQ(Commands({"SITE"}), (Lines{"SITE CHMOD 640 mode.txt"}));
    struct stat st;
    ASSERT_EQ(stat((home + "/mode.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    auto entry = session.CachedEntry("/", "mode.txt");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->is_unsure());
    EXPECT_EQ(entry->size, 5);
    EXPECT_FALSE(entry->is_dir());

    EXPECT_EQ(session.Run(CChmodCommand(CServerPath("/"), "nothing.txt", "644")), KS_REPLY_ERROR);
}

TEST_P(FtpOperations, RawCommandDropsTheCacheAndTheTransferType)
{
    ASSERT_EQ(List("/"), KS_REPLY_OK);
    ASSERT_TRUE(session.Cached("/"));
    Commands({});

    EXPECT_EQ(session.Run(CRawCommand("NOOP")), KS_REPLY_OK);
    EXPECT_FALSE(session.Cached("/"));
    EXPECT_EQ(session.Run(CRawCommand("NOSUCHCOMMAND")), KS_REPLY_ERROR);

    // The next transfer sets the type again.
    PutFile("t.txt");
    const std::string local = ks::test::MakeTempDir("local");
    ASSERT_EQ(session.Transfer(local + "/t.txt", "/", "t.txt", true), KS_REPLY_OK);
    EXPECT_EQ(Commands({"TYPE"}), (Lines{"TYPE I"}));
}

INSTANTIATE_TEST_SUITE_P(Proftpd, FtpOperations, ::testing::Values(INSECURE_FTP, FTPES),
                         [](const auto& info) { return info.param == FTPES ? "ExplicitTls" : "Plain"; });

}  // namespace
