// Deleting, removing and making directories, renaming and changing
// permissions over SFTP through zovozo against OpenSSH's sshd, checked on
// the server's disk, in the command log and in the directory cache.

#include "engine/sftp/sftp_control_socket.h"
#include "engine/support/ftp_client_session.h"
#include "engine/support/sftp_client_session.h"
#include "platform/monotonic_clock.h"
#include "support/root_cases.h"
#include "support/sshd_peer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ks::test {
namespace {

// Binds every SftpFileOperations case to kSshdPeerNeedsRoot through the root_cases.h macro.
KS_CASES_NEED_ROOT("SftpFileOperations.*", kSshdPeerNeedsRoot);

// Each case gets its own sshd, its starting directory as root, and a session already connected as
// the peer's user; commands are checked in the session's log.
class SftpFileOperations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sshd.Start();
        root = sshd.StartDir();
        session.SetServer(sshd.Port(), SshdPeer::User(), sshd.Password());
        ASSERT_EQ(session.Connect(), KS_REPLY_OK);
    }

    // DeleteWithOneMissingName installs a clock lambda that captures locals by reference; putting
    // the monotonic clock back keeps later code from calling it after those locals are gone.
    void TearDown() override { CSftpControlSocket::DeleteClock() = [] { return ks::platform::MonotonicMilliseconds(); }; }

    // Returns the command lines logged since the previous call; the min keeps the start inside the
    // log when it holds fewer lines than seen.
    std::vector<wxString> NewCommands()
    {
        const auto all = session.Commands();
        std::vector<wxString> fresh(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
        seen = all.size();
        return fresh;
    }

    wxString W(const std::string& text) { return wxString::FromUTF8(text); }
    // Quotes a path the way the log shows it, without doubling inner quotes, so it fits only paths
    // holding none.
    wxString Q(const std::string& text) { return "\"" + W(text) + "\""; }

    SshdPeer sshd;
    CSftpClientSession session;
    std::string root;
    // Number of log lines NewCommands has already returned.
    size_t seen{0};
};

// Deletes a, b and c when b is missing. Every name still gets an rm, the call reports an error,
// and the cache loses a and c but keeps "keep".
TEST_F(SftpFileOperations, DeleteWithOneMissingName)
{
    const struct
    {
        const char* name;
        // The clock's readings, one per call: the delete's start, then after
        // each successful "rm".
        std::vector<int64_t> readings;
        size_t notifications;
    } cases[] = {
        {"clock held still: one notification at the end", {0, 0, 0}, 1},
        {"clock moved on before the first answer: one at once, one at the end", {0, 1000, 1000}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases run in one fixture, so the files deleted by the first case are written again.
        for (const char* f : {"a", "c", "keep"}) {
            WriteWholeFile(root + "/" + f, f);
        }
        ASSERT_EQ(session.List(W(root), wxString(), LIST_FLAG_REFRESH), KS_REPLY_OK);
        size_t call = 0;
        // Each call takes the next reading, and the index is clamped so calls past the list repeat
        // the last one. With {0, 1000, 1000}, time has moved on when the first rm answers, so one
        // notification goes out at once and another at the end.
        CSftpControlSocket::DeleteClock() = [&] { return c.readings[std::min(call++, c.readings.size() - 1)]; };
        // Drains the refresh listing's notification so the count checked afterwards covers the
        // delete only.
        session.TakeListings();
        NewCommands();

        EXPECT_EQ(session.Run(CDeleteCommand(CServerPath(W(root)), {"a", "b", "c"})), KS_REPLY_ERROR);
        EXPECT_EQ(NewCommands(), (std::vector<wxString>{"rm " + Q(root + "/a"), "rm " + Q(root + "/b"),
                                                         "rm " + Q(root + "/c")}));
        EXPECT_FALSE(FileExists(root + "/a"));
        EXPECT_FALSE(FileExists(root + "/c"));
        EXPECT_EQ(session.TakeListings().size(), c.notifications);
        CDirectoryListing listing;
        ASSERT_TRUE(session.Cached(W(root), listing));
        EXPECT_LT(listing.FindFileCaseSensitive("a"), 0);
        EXPECT_LT(listing.FindFileCaseSensitive("c"), 0);
        EXPECT_GE(listing.FindFileCaseSensitive("keep"), 0);
    }
}

TEST_F(SftpFileOperations, DeleteAStar)
{
    WriteWholeFile(root + "/st*r", "x");
    WriteWholeFile(root + "/stXr", "y");
    NewCommands();
    ASSERT_EQ(session.Run(CDeleteCommand(CServerPath(W(root)), {"st*r"})), KS_REPLY_OK);
    // The log shows the name as it is; the program got the star escaped.
    EXPECT_EQ(NewCommands(), (std::vector<wxString>{"rm " + Q(root + "/st*r")}));
    EXPECT_FALSE(FileExists(root + "/st*r"));
    // stXr matches st*r as a wildcard, so its surviving shows the star was taken literally.
    EXPECT_TRUE(FileExists(root + "/stXr"));
}

// A second session stands in "gone" when the first session removes it.
TEST_F(SftpFileOperations, RemoveTheDirectoryAnotherEngineStandsIn)
{
    ASSERT_EQ(mkdir((root + "/gone").c_str(), 0755), 0);
    CSftpClientSession other;
    other.SetServer(sshd.Port(), SshdPeer::User(), sshd.Password());
    ASSERT_EQ(other.Connect(), KS_REPLY_OK);
    ASSERT_EQ(other.List(W(root + "/gone")), KS_REPLY_OK);

    ASSERT_EQ(session.Run(CRemoveDirCommand(CServerPath(W(root)), "gone")), KS_REPLY_OK);
    EXPECT_FALSE(FileExists(root + "/gone"));
    // The other engine forgot where it stood: it asks.
    const size_t before = other.Commands().size();
    // A List without a path uses the current directory, so the first new command must be pwd.
    other.List();
    const auto after = other.Commands();
    ASSERT_GT(after.size(), before);
    EXPECT_EQ(after[before], "pwd");
}

// Makes a/b/c when only a exists: the engine tries the parent a/b, falls back to a, makes b,
// enters it and makes c.
TEST_F(SftpFileOperations, MakeDirectoryWalksUpAndDown)
{
    ASSERT_EQ(mkdir((root + "/a").c_str(), 0755), 0);
    GiveToServers(root + "/a");
    ASSERT_EQ(session.List(W(root + "/a")), KS_REPLY_OK);
    session.TakeListings();
    NewCommands();

    ASSERT_EQ(session.Run(CMkdirCommand(CServerPath(W(root + "/a/b/c")))), KS_REPLY_OK);
    EXPECT_EQ(NewCommands(), (std::vector<wxString>{"cd " + Q(root + "/a/b"), "cd " + Q(root + "/a"), "mkdir \"b\"",
                                                     "cd " + Q(root + "/a/b"), "mkdir \"c\""}));
    struct stat st;
    EXPECT_EQ(stat((root + "/a/b/c").c_str(), &st), 0);
    std::vector<wxString> notified;
    for (const auto& n : session.TakeListings()) {
        notified.push_back(n->GetPath().GetPath());
    }
    // Both directories are announced; the engine passes on only what its
    // cache holds, and /a/b was never listed.
    EXPECT_EQ(notified, (std::vector<wxString>{W(root + "/a")}));
    CDirectoryListing listing;
    ASSERT_TRUE(session.Cached(W(root + "/a"), listing));
    const int b = listing.FindFileCaseSensitive("b");
    ASSERT_GE(b, 0);
    EXPECT_TRUE(listing[static_cast<unsigned>(b)].is_dir());

    // Where the program stands already: nothing is sent.
    ASSERT_EQ(session.Run(CMkdirCommand(CServerPath(W(root + "/a/b")))), KS_REPLY_OK);
    EXPECT_TRUE(NewCommands().empty());
}

// new/deeper does not exist on the server; the transfer has to create it, which the file arriving
// there shows.
TEST_F(SftpFileOperations, UploadIntoAMissingDirectory)
{
    const std::string file = MakeTempDir("local") + "/f";
    WriteWholeFile(file, "data");
    ASSERT_EQ(session.Transfer(file, root + "/new/deeper", "f", false), KS_REPLY_OK);
    EXPECT_EQ(ReadWholeFile(root + "/new/deeper/f"), "data");
}

TEST_F(SftpFileOperations, RenameAndPermissions)
{
    ASSERT_EQ(mkdir((root + "/d").c_str(), 0755), 0);
    WriteWholeFile(root + "/one", "1");
    GiveToServers(root + "/d");
    GiveToServers(root + "/one");
    ASSERT_EQ(session.List(W(root)), KS_REPLY_OK);
    ASSERT_EQ(session.List(W(root + "/d")), KS_REPLY_OK);
    session.TakeListings();
    NewCommands();

    // The first rename stays in root and sends names only. The second gives the target as a full
    // path because it lies in d, and no second cd is sent.
    ASSERT_EQ(session.Run(CRenameCommand(CServerPath(W(root)), "one", CServerPath(W(root)), "two")), KS_REPLY_OK);
    EXPECT_TRUE(FileExists(root + "/two"));
    ASSERT_EQ(session.Run(CRenameCommand(CServerPath(W(root)), "two", CServerPath(W(root + "/d")), "three")),
              KS_REPLY_OK);
    EXPECT_TRUE(FileExists(root + "/d/three"));
    EXPECT_EQ(NewCommands(), (std::vector<wxString>{"cd " + Q(root), "mv \"one\" \"two\"",
                                                     "mv \"two\" " + Q(root + "/d/three")}));
    EXPECT_EQ(session.TakeListings().size(), 3u);
    CDirectoryListing listing;
    ASSERT_TRUE(session.Cached(W(root + "/d"), listing));
    EXPECT_GE(listing.FindFileCaseSensitive("three"), 0);

    ASSERT_EQ(session.Run(CChmodCommand(CServerPath(W(root + "/d")), "three", "640")), KS_REPLY_OK);
    struct stat st;
    ASSERT_EQ(stat((root + "/d/three").c_str(), &st), 0);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file type
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    NewCommands();
    // A mode holding a blank is refused before anything is sent: the reply is a syntax error and
    // the log gains no command line.
    EXPECT_EQ(session.Run(CChmodCommand(CServerPath(W(root + "/d")), "three", "64 4")),
              KS_REPLY_SYNTAXERROR | KS_REPLY_ERROR);
    EXPECT_TRUE(NewCommands().empty());
}

}  // namespace
}  // namespace ks::test
