// The FTP file operations against proftpd, plain and over explicit TLS:
// making directories with their parents and raw commands, checked on the
// server's disk and in what the connection logs.

#include "engine/reply_codes.h"

#include "engine/support/ftp_client_session.h"
#include "support/proftpd_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using ks::test::CFtpClientSession;
using Lines = std::vector<wxString>;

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

    // The commands of these verbs logged since the last call, in order.
    Lines Commands(const Lines& verbs)
    {
        Lines lines;
        session.harness.Drain();
        for (const auto& line : session.harness.log) {
            for (const wxString& verb : verbs) {
                if (line.StartsWith(verb + " ") || line == verb) {
                    lines.push_back(line);
                }
            }
        }
        session.harness.log.clear();
        return lines;
    }

    ks::test::ProftpdPeer proftpd;
    std::string home;
    CFtpClientSession session;
};

TEST_P(FtpOperations, MkdirWalksFromTheDeepestExistingParent)
{
    ASSERT_EQ(session.Run(CMkdirCommand(CServerPath("/a"))), KS_REPLY_OK);
    ASSERT_TRUE(IsDir(home + "/a"));
    Commands({});

    ASSERT_EQ(session.Run(CMkdirCommand(CServerPath("/a/b/c"))), KS_REPLY_OK);
    EXPECT_TRUE(IsDir(home + "/a/b/c"));
    EXPECT_EQ(Commands({"CWD", "MKD"}), (Lines{"CWD /a/b", "CWD /a", "MKD b", "CWD /a/b", "MKD c"}));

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
    // Made outside the server: a directory its sessions (running as nobody)
    // may use, and one inside it that they cannot enter.
    ASSERT_EQ(::mkdir((home + "/there").c_str(), 0777), 0);
    ASSERT_EQ(::chmod((home + "/there").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((home + "/there/locked").c_str(), 0), 0);
    Commands({});

    // "MKD locked" is refused with "File exists": the walk takes that as
    // made and goes on into it, which fails; the whole path decides.
    EXPECT_EQ(session.Run(CMkdirCommand(CServerPath("/there/locked/x"))), KS_REPLY_ERROR);
    EXPECT_EQ(Commands({"CWD", "MKD"}), (Lines{"CWD /there/locked", "CWD /there", "MKD locked", "CWD /there/locked",
                                               "MKD /there/locked/x"}));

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

INSTANTIATE_TEST_SUITE_P(Proftpd, FtpOperations, ::testing::Values(INSECURE_FTP, FTPES),
                         [](const auto& info) { return info.param == FTPES ? "ExplicitTls" : "Plain"; });

}  // namespace
