// Changing directories and listing them over SFTP through zovozo against
// OpenSSH's sshd, with the path and directory caches.

#include "engine/support/sftp_client_session.h"
#include "support/root_cases.h"
#include "support/sshd_peer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ks::test {
namespace {

KS_CASES_NEED_ROOT("SftpListing.*", kSshdPeerNeedsRoot);

// SetUp builds the tree every case lists: sub with inner.txt, the five-byte file.txt, and the
// links filelink to file.txt and dirlink to sub. It then connects.
class SftpListing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sshd.Start();
        start = sshd.StartDir();
        ASSERT_FALSE(start.empty());
        ASSERT_EQ(mkdir((start + "/sub").c_str(), 0755), 0);
        std::ofstream(start + "/sub/inner.txt") << "inner";
        std::ofstream(start + "/file.txt") << "12345";
        ASSERT_EQ(symlink("file.txt", (start + "/filelink").c_str()), 0);
        ASSERT_EQ(symlink("sub", (start + "/dirlink").c_str()), 0);
        session.SetServer(sshd.Port(), SshdPeer::User(), sshd.Password());
        ASSERT_EQ(session.Connect(), KS_REPLY_OK);
    }

    // The command lines written since the last call.
    std::vector<wxString> NewCommands()
    {
        const auto all = session.Commands();
        // The min keeps the start inside the log when it holds fewer lines than seen.
        std::vector<wxString> fresh(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
        seen = all.size();
        return fresh;
    }

    // Builds an expected cd line without doubling inner quotes, so it fits only paths holding
    // none.
    wxString Cd(const std::string& path) { return "cd \"" + wxString::FromUTF8(path) + "\""; }

    SshdPeer sshd;
    CSftpClientSession session;
    std::string start;
    // Number of log lines NewCommands has already returned.
    size_t seen{0};
};

// The first List without a path sends pwd and lists there, so the program then stands in start,
// which the later cd lines depend on.
TEST_F(SftpListing, HomeDirectoryThenTheCacheThenSubdirectories)
{
    NewCommands();
    ASSERT_EQ(session.List(), KS_REPLY_OK);
    EXPECT_EQ(NewCommands(), (std::vector<wxString>{"pwd", "ls"}));
    CDirectoryListing listing;
    ASSERT_TRUE(session.Cached(wxString::FromUTF8(start), listing));
    const int file = listing.FindFileCaseSensitive("file.txt");
    ASSERT_GE(file, 0);
    // file.txt holds "12345", five bytes.
    EXPECT_EQ(listing[static_cast<unsigned>(file)].size, 5);
    const int link = listing.FindFileCaseSensitive("filelink");
    ASSERT_GE(link, 0);
    EXPECT_TRUE(listing[static_cast<unsigned>(link)].is_link());
    session.TakeListings();

    // Fresh in the cache: nothing is written, the notification says so.
    ASSERT_EQ(session.List(wxString::FromUTF8(start)), KS_REPLY_OK);
    EXPECT_TRUE(NewCommands().empty());
    auto listings = session.TakeListings();
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_FALSE(listings[0]->Modified());

    // A sub directory of the current one: its name only; the resolution is
    // kept in the path cache and used in full the next time.
    ASSERT_EQ(session.List(wxString::FromUTF8(start), "sub"), KS_REPLY_OK);
    EXPECT_EQ(NewCommands(), (std::vector<wxString>{"cd \"sub\"", "ls"}));
    ASSERT_EQ(session.List(wxString::FromUTF8(start), wxString(), LIST_FLAG_REFRESH), KS_REPLY_OK);
    // The program now stands in sub, so refreshing start needs its full path.
    EXPECT_EQ(NewCommands(), (std::vector<wxString>{Cd(start), "ls"}));
    ASSERT_EQ(session.List(wxString::FromUTF8(start), "sub", LIST_FLAG_REFRESH), KS_REPLY_OK);
    EXPECT_EQ(NewCommands(), (std::vector<wxString>{Cd(start + "/sub"), "ls"}));

    // A directory that cannot be entered, with the fallback: "pwd" learns
    // where the program still is, and that is listed.
    session.TakeListings();
    ASSERT_EQ(session.List("/no/such/dir", wxString(), LIST_FLAG_FALLBACK_CURRENT | LIST_FLAG_REFRESH),
              KS_REPLY_OK);
    EXPECT_EQ(NewCommands(), (std::vector<wxString>{"cd \"/no/such/dir\"", "pwd", "ls"}));
    listings = session.TakeListings();
    ASSERT_EQ(listings.size(), 1u);
    // The last successful cd went to start/sub, so the program still stands there and that
    // directory is listed.
    EXPECT_EQ(listings[0]->GetPath().GetPath(), wxString::FromUTF8(start + "/sub"));
    // Without the fallback the listing fails.
    EXPECT_EQ(session.List("/no/such/dir"), KS_REPLY_ERROR);
}

// With LIST_FLAG_LINK, a link to a file answers LINKNOTDIR while a link to a directory is listed.
// The notification's path is looked up in the cache and holds the target's inner.txt.
TEST_F(SftpListing, Links)
{
    EXPECT_EQ(session.List(wxString::FromUTF8(start), "filelink", LIST_FLAG_LINK), KS_REPLY_LINKNOTDIR);
    session.TakeListings();
    ASSERT_EQ(session.List(wxString::FromUTF8(start), "dirlink", LIST_FLAG_LINK), KS_REPLY_OK);
    const auto listings = session.TakeListings();
    ASSERT_EQ(listings.size(), 1u);
    CDirectoryListing listing;
    ASSERT_TRUE(session.Cached(listings[0]->GetPath().GetPath(), listing));
    EXPECT_GE(listing.FindFileCaseSensitive("inner.txt"), 0);
}

TEST_F(SftpListing, UnusualNames)
{
    // Names with blanks, quotes, a star and non-ASCII text must all be found in the listing.
    const std::vector<std::string> names = {"with blank", "with \"quotes\"", "star*", "naïve 中文"};
    for (const auto& name : names) {
        std::ofstream(start + "/sub/" + name) << name;
    }
    const std::string dir = "di\"r *";
    ASSERT_EQ(mkdir((start + "/" + dir).c_str(), 0755), 0);
    std::ofstream(start + "/" + dir + "/x") << "x";

    ASSERT_EQ(session.List(wxString::FromUTF8(start + "/sub")), KS_REPLY_OK);
    CDirectoryListing listing;
    ASSERT_TRUE(session.Cached(wxString::FromUTF8(start + "/sub"), listing));
    for (const auto& name : names) {
        EXPECT_GE(listing.FindFileCaseSensitive(wxString::FromUTF8(name)), 0) << name;
    }

    NewCommands();
    ASSERT_EQ(session.List(wxString::FromUTF8(start + "/" + dir)), KS_REPLY_OK);
    // The quote in di"r * is doubled in the cd line, while the star and the blank stay as they
    // are.
    EXPECT_EQ(NewCommands(), (std::vector<wxString>{"cd \"" + wxString::FromUTF8(start) + "/di\"\"r *\"", "ls"}));
    ASSERT_TRUE(session.Cached(wxString::FromUTF8(start + "/" + dir), listing));
    EXPECT_GE(listing.FindFileCaseSensitive("x"), 0);
}

TEST_F(SftpListing, CancelEndsTheProgram)
{
    // Enough entries that the listing is still running when Cancel is called.
    for (int i = 0; i < 10000; ++i) {
        std::ofstream(start + "/sub/f" + std::to_string(i));
    }
    ASSERT_EQ(session.harness.engine.Execute(CListCommand(CServerPath(wxString::FromUTF8(start + "/sub")))),
              KS_REPLY_WOULDBLOCK);
    session.harness.engine.Cancel();
    // Cancel ends the program, so the reply also reports the disconnect, and the next List gets
    // NOTCONNECTED until Connect runs again.
    EXPECT_EQ(session.harness.WaitForReply(), KS_REPLY_CANCELED | KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
    EXPECT_FALSE(session.harness.engine.IsConnected());
    EXPECT_EQ(session.List(wxString::FromUTF8(start + "/sub")), KS_REPLY_NOTCONNECTED | KS_REPLY_ERROR);

    ASSERT_EQ(session.Connect(), KS_REPLY_OK);
    ASSERT_EQ(session.List(wxString::FromUTF8(start + "/sub")), KS_REPLY_OK);
    CDirectoryListing listing;
    ASSERT_TRUE(session.Cached(wxString::FromUTF8(start + "/sub"), listing));
    // The 10000 files plus inner.txt from SetUp.
    EXPECT_EQ(listing.GetCount(), 10001u);
}

}  // namespace
}  // namespace ks::test
