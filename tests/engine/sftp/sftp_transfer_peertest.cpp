// Downloads and uploads over SFTP through zovozo against OpenSSH's sshd,
// every copy compared byte for byte, with resume, kept modification times
// and the names the program must receive whole.

#include "engine/support/ftp_client_session.h"
#include "engine/support/sftp_client_session.h"
#include "support/root_cases.h"
#include "support/sshd_peer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace ks::test {
namespace {

// Returns the file's modification time in whole seconds, or -1 when stat fails.
int64_t ModificationTime(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

// Sets both the access and the modification time to seconds. A failing ASSERT returns only from
// this helper, but it still marks the calling test as failed.
void SetModificationTime(const std::string& path, int64_t seconds)
{
    utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

KS_CASES_NEED_ROOT("SftpTransfer.*", kSshdPeerNeedsRoot);

class SftpTransfer : public ::testing::Test
{
protected:
    // The peer starts first because its directory, port and password are read afterwards. The
    // ASSERT stops a test whose Connect fails, so every test body starts connected.
    void SetUp() override
    {
        sshd.Start();
        remote = sshd.StartDir();
        local = MakeTempDir("local");
        session.SetServer(sshd.Port(), SshdPeer::User(), sshd.Password());
        ASSERT_EQ(session.Connect(), KS_REPLY_OK);
    }

    SshdPeer sshd;
    CSftpClientSession session;
    std::string remote;
    std::string local;
};

TEST_F(SftpTransfer, FilesBothWays)
{
    const struct
    {
        const char* name;
        size_t size;
    } cases[] = {
        {"empty", 0},
        {"one byte", 1},
        {"three MiB", 3 << 20},
        {"with \"quotes\" and *", 1000},
        {"naïve 中文", 77},
    };
    // The seed is incremented before each use, so every case writes different bytes, starting from
    // seed 2.
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = RandomBytes(c.size, ++seed);
        // The ".up" and ".down" suffixes keep the local source and target apart. The remote file
        // takes c.name itself, with its quotes, asterisk or non-ASCII characters.
        const std::string up = local + "/" + c.name + ".up";
        WriteWholeFile(up, data);
        ASSERT_EQ(session.Transfer(up, remote, c.name, false), KS_REPLY_OK);
        EXPECT_EQ(ReadWholeFile(remote + "/" + c.name), data);

        const std::string down = local + "/" + c.name + ".down";
        ASSERT_EQ(session.Transfer(down, remote, c.name, true), KS_REPLY_OK);
        EXPECT_TRUE(FileExists(down));
        EXPECT_EQ(ReadWholeFile(down), data);
    }
    // Every remote and local target is new, so no file-exists question may come up.
    EXPECT_EQ(session.fileExistsQuestions, 0);
}

TEST_F(SftpTransfer, Resume)
{
    const std::string data = RandomBytes(200000, 7);
    WriteWholeFile(remote + "/big", data);
    // Both there when the first transfer lists the directory.
    WriteWholeFile(remote + "/up", data.substr(0, 5000));
    // The 5000-byte remote file is given to the login user, since the later upload resumes onto it
    // with reput.
    const passwd* user = getpwnam(SshdPeer::User().c_str());
    ASSERT_TRUE(user);
    ASSERT_EQ(chown((remote + "/up").c_str(), user->pw_uid, user->pw_gid), 0);
    // The local copy holds the first 1000 of 200000 bytes. With resume, the download must send
    // exactly one reget and end with the full data.
    WriteWholeFile(local + "/big", data.substr(0, 1000));
    session.fileExistsAction = CFileExistsNotification::action_resume;
    ASSERT_EQ(session.Transfer(local + "/big", remote, "big", true), KS_REPLY_OK);
    EXPECT_EQ(ReadWholeFile(local + "/big"), data);
    EXPECT_EQ(StartingWith(session.Commands(), "reget ").size(), 1u);

    WriteWholeFile(local + "/up", data);
    ASSERT_EQ(session.Transfer(local + "/up", remote, "up", false), KS_REPLY_OK);
    EXPECT_EQ(ReadWholeFile(remote + "/up"), data);
    EXPECT_EQ(StartingWith(session.Commands(), "reput ").size(), 1u);
    // There is one file-exists question per transfer, since both targets existed beforehand.
    EXPECT_EQ(session.fileExistsQuestions, 2);
}

TEST_F(SftpTransfer, PreservedTimes)
{
    session.options.SetIntOption(OPTION_PRESERVE_TIMESTAMPS, 1);
    const int64_t t2020 = 1600000000;
    WriteWholeFile(remote + "/old", "old");
    SetModificationTime(remote + "/old", t2020);
    // Listed first: the cached entry has seconds, no "mtime" is needed.
    ASSERT_EQ(session.List(wxString::FromUTF8(remote)), KS_REPLY_OK);
    ASSERT_EQ(session.Transfer(local + "/old", remote, "old", true), KS_REPLY_OK);
    EXPECT_EQ(ModificationTime(local + "/old"), t2020);
    // The download takes its time from the cached listing, so no mtime command may be sent.
    EXPECT_TRUE(StartingWith(session.Commands(), "mtime ").empty());

    const struct
    {
        const char* name;
        int64_t time;
        bool chmtime;
    } uploads[] = {
        {"in 2020", t2020, true},
        {"in 2040", 2208988800, true},  // beyond 32-bit signed seconds
        {"in 1960", -315619200, false},
    };
    for (const auto& u : uploads) {
        SCOPED_TRACE(u.name);
        const std::string file = local + "/" + u.name;
        WriteWholeFile(file, u.name);
        SetModificationTime(file, u.time);
        // The count taken before each upload lets the check look only at the chmtime this upload
        // sends.
        const size_t before = StartingWith(session.Commands(), "chmtime ").size();
        ASSERT_EQ(session.Transfer(file, remote, u.name, false), KS_REPLY_OK);
        const auto chmtime = StartingWith(session.Commands(), "chmtime ");
        if (u.chmtime) {
            ASSERT_EQ(chmtime.size(), before + 1);
            // chmtime carries the time as signed whole seconds, followed by the quoted remote
            // name.
            EXPECT_EQ(chmtime.back(), wxString::Format("chmtime %lld \"%s\"", static_cast<long long>(u.time),
                                                       wxString::FromUTF8(u.name)));
            EXPECT_EQ(ModificationTime(remote + "/" + u.name), u.time);
        }
        else {
            // A local time before 1970 is no time: the file's creation time
            // stands in where the file system keeps one, else none is sent.
            EXPECT_LE(chmtime.size(), before + 1);
            // No chmtime may carry a negative time.
            for (const auto& line : chmtime) {
                EXPECT_FALSE(line.StartsWith("chmtime -")) << line;
            }
        }
    }
}

TEST_F(SftpTransfer, RefusedLocalNames)
{
    WriteWholeFile(remote + "/f", "f");
    // A local name containing a newline is refused with an internal error before any file is
    // created, and the session stays connected.
    EXPECT_EQ(session.Transfer(local + "/line\nfeed", remote, "f", true), KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
    EXPECT_FALSE(FileExists(local + "/line\nfeed"));
    EXPECT_TRUE(session.harness.engine.IsConnected());

    // With an empty local name, a download gets a syntax error and an upload gets a critical
    // not-supported error.
    EXPECT_EQ(session.Transfer("", remote, "f", true), KS_REPLY_SYNTAXERROR | KS_REPLY_ERROR);
    EXPECT_EQ(session.Transfer("", remote, "f", false),
              KS_REPLY_NOTSUPPORTED | KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);
    // Still connected and working.
    ASSERT_EQ(session.Transfer(local + "/f", remote, "f", true), KS_REPLY_OK);
    EXPECT_EQ(ReadWholeFile(local + "/f"), "f");
}

TEST_F(SftpTransfer, CustomEncoding)
{
    // This is a second session that sends names in ISO-8859-1; the fixture's own session stays
    // connected beside it.
    CSftpClientSession latin;
    latin.SetServer(sshd.Port(), SshdPeer::User(), sshd.Password());
    ASSERT_TRUE(latin.server.SetEncodingType(ENCODING_CUSTOM, "ISO-8859-1"));
    ASSERT_EQ(latin.Connect(), KS_REPLY_OK);
    const std::string upload = local + "/naïve.txt";
    WriteWholeFile(upload, "latin");
    ASSERT_EQ(latin.Transfer(upload, remote, "café.txt", false), KS_REPLY_OK);
    // The remote name in ISO-8859-1 bytes, the local one read in UTF-8.
    EXPECT_EQ(ReadWholeFile(remote + "/caf\xe9.txt"), "latin");
    // The download fetches the file by the same name, sent in ISO-8859-1, into a new UTF-8 local
    // name.
    ASSERT_EQ(latin.Transfer(local + "/zurück.txt", remote, "café.txt", true), KS_REPLY_OK);
    EXPECT_EQ(ReadWholeFile(local + "/zurück.txt"), "latin");
}

}  // namespace
}  // namespace ks::test
