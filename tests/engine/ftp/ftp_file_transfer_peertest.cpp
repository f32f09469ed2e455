// FTP file transfers against proftpd (plain and explicit TLS) and the
// scriptable server: byte-exact data both ways, ASCII line ends, resumed
// transfers after a dropped connection, preserved times, the file-exists
// question with each of its answers, and the speed limit.

#include "engine/capabilities.h"
#include "engine/listing/directory_listing.h"
#include "engine/local/local_file_system.h"
#include "engine/option_index.h"
#include "engine/reply_codes.h"
#include "engine/transfer_status.h"

#include "engine/support/ftp_client_session.h"
#include "support/proftpd_peer.h"
#include "support/server_account.h"
#include "support/scripted_ftp_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

using ks::test::CFtpClientSession;
using ks::test::FileExists;
using ks::test::RandomBytes;
using ks::test::ReadWholeFile;
using ks::test::WriteWholeFile;
using Action = CFileExistsNotification::OverwriteAction;

// Computed in int but stored as int64_t, so products such as 3 * 1024 * kMiB (3221225472) are done
// in 64 bits and do not overflow.
constexpr int64_t kMiB = 1024 * 1024;

// A file in the server's home written by the test: the sessions must be
// able to replace it.
void PutServerFile(const std::string& path, const std::string& data)
{
    WriteWholeFile(path, data);
    ks::test::GiveToServers(path);
}

// Sets both the access and the modification time to t. The ASSERT only returns from this helper,
// so the calling test goes on after a failed utime.
void SetMtime(const std::string& path, time_t t)
{
    struct utimbuf times{t, t};
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// EXPECT instead of ASSERT because ASSERT cannot be used in a function that returns a value. The
// zeroed stat makes a failed call return 0 rather than garbage.
time_t Mtime(const std::string& path)
{
    struct stat st{};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mtime;
}

// Each test builds its own sessions and calls Connect itself, so options can be set on a session
// before it connects; the parameter picks plain FTP or explicit TLS.
class FtpTransfer : public ::testing::TestWithParam<ServerProtocol>
{
protected:
    void SetUp() override
    {
        proftpd.Start();
        // The test's CA verifies the server: the TLS layer reads this.
        setenv("SSL_CERT_FILE", proftpd.CaFile().c_str(), 1);
        home = proftpd.HomeDir();
    }

    // Uses the protocol of the test's parameter; only valid after SetUp has started proftpd.
    void Connect(CFtpClientSession& s) { s.Connect(GetParam(), proftpd.Port(), proftpd.User(), proftpd.Password()); }

    ks::test::ProftpdPeer proftpd;
    std::string home;
    // Made when gtest constructs the fixture, which it does for every test, so each test has a
    // local directory of its own.
    std::string local = ks::test::MakeTempDir("local");
};

TEST_P(FtpTransfer, UploadsAndDownloadsAreByteExact)
{
    CFtpClientSession s;
    Connect(s);
    const struct
    {
        const char* name;
        size_t size;
    } cases[] = {{"empty", 0}, {"small", 1000}, {"large", 100 * kMiB}};
    // Raised after each case, so the three files get seeds 1, 2 and 3 and differ in content.
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = RandomBytes(c.size, seed++);
        const std::string up = local + "/" + c.name + ".up";
        WriteWholeFile(up, data);
        ASSERT_EQ(s.Transfer(up, "/", wxString::FromUTF8(c.name), false), KS_REPLY_OK);
        // EXPECT_TRUE on the comparison keeps gtest from printing both strings, up to 100 MiB,
        // when they differ.
        EXPECT_TRUE(ReadWholeFile(home + "/" + c.name) == data);
        // The upload is in the cache with its size.
        auto entry = s.CachedEntry("/", wxString::FromUTF8(c.name));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->size, static_cast<int64_t>(c.size));
        EXPECT_FALSE(entry->is_dir());

        const std::string down = local + "/" + c.name + ".down";
        // Written to a separate ".down" file, so the comparison cannot pass by reading back the
        // upload's source.
        ASSERT_EQ(s.Transfer(down, "/", wxString::FromUTF8(c.name), true), KS_REPLY_OK);
        EXPECT_TRUE(ReadWholeFile(down) == data);
    }
}

TEST_P(FtpTransfer, AsciiTransfersTurnLocalLineFeedsIntoCrLfOnTheWire)
{
    CFtpClientSession s;
    Connect(s);

    // The server keeps LF line ends and turns the wire's CR LF into LF: a
    // CR before a line end in the local file comes through only when the
    // client sent CR CR LF for it.
    const std::string text = "one\r\ntwo\nthree\n";
    WriteWholeFile(local + "/text.up", text);
    // The fifth argument false selects ASCII mode, unlike the binary transfers of the other tests.
    ASSERT_EQ(s.Transfer(local + "/text.up", "/", "text.txt", false, false), KS_REPLY_OK);
    EXPECT_EQ(ReadWholeFile(home + "/text.txt"), text);
    // The byte count on the server is not the local one.
    auto entry = s.CachedEntry("/", "text.txt");
    ASSERT_TRUE(entry);
    // The local file has 15 bytes ("one\r\n" 5, "two\n" 4, "three\n" 6); the cache keeps -1, no
    // known size, instead of that count.
    EXPECT_EQ(entry->size, -1);

    PutServerFile(home + "/unix.txt", "a\nb\n\nc");
    ASSERT_EQ(s.Transfer(local + "/unix.down", "/", "unix.txt", true, false), KS_REPLY_OK);
    // Local line ends stay LF, so the ASCII download gives the same bytes as the binary one below.
    EXPECT_EQ(ReadWholeFile(local + "/unix.down"), "a\nb\n\nc");
    ASSERT_EQ(s.Transfer(local + "/unix.bin", "/", "unix.txt", true, true), KS_REPLY_OK);
    EXPECT_EQ(ReadWholeFile(local + "/unix.bin"), "a\nb\n\nc");

    // ASCII never resumes: the offsets of the two sides do not match.
    WriteWholeFile(local + "/partial.txt", "a\n");
    s.answer = CFtpClientSession::FileExistsAnswer{Action::action_resume, wxString()};
    ASSERT_EQ(s.Transfer(local + "/partial.txt", "/", "unix.txt", true, false), KS_REPLY_OK);
    // The 2 local bytes are not kept as a prefix: the resume answer still yields the whole 6-byte
    // file, fetched from the start.
    EXPECT_EQ(ReadWholeFile(local + "/partial.txt"), "a\nb\n\nc");
}

TEST_P(FtpTransfer, PreservedTimesFollowTheSourceBothWays)
{
    CFtpClientSession s;
    // Set before Connect, so the session has the option from its first command on.
    s.options.SetIntOption(OPTION_PRESERVE_TIMESTAMPS, 1);
    Connect(s);

    const time_t past = 1500000000;  // 2017-07-14 02:40:00 UTC
    WriteWholeFile(local + "/old.txt", "old data");
    SetMtime(local + "/old.txt", past);
    ASSERT_EQ(s.Transfer(local + "/old.txt", "/", "old.txt", false), KS_REPLY_OK);
    EXPECT_EQ(Mtime(home + "/old.txt"), past) << "MFMT sets the uploaded file's time";

    PutServerFile(home + "/dated.txt", "dated");
    // An hour later than the upload's time, so the check below cannot pass by finding the earlier
    // value.
    SetMtime(home + "/dated.txt", past + 3600);
    ASSERT_EQ(s.Transfer(local + "/dated.txt", "/", "dated.txt", true), KS_REPLY_OK);
    EXPECT_EQ(Mtime(local + "/dated.txt"), past + 3600);
}

TEST_P(FtpTransfer, FailedDownloadLeavesNoEmptyFileItCreated)
{
    CFtpClientSession s;
    Connect(s);
    // The remote file does not exist, so the download fails before any data comes in.
    EXPECT_NE(s.Transfer(local + "/missing.txt", "/", "missing.txt", true), KS_REPLY_OK);
    EXPECT_FALSE(FileExists(local + "/missing.txt"));

    WriteWholeFile(local + "/kept.txt", "");
    // Overwrite is answered for the existing empty local file, so the download gets as far as the
    // server's refusal.
    s.answer = CFtpClientSession::FileExistsAnswer{Action::action_overwrite, wxString()};
    EXPECT_NE(s.Transfer(local + "/kept.txt", "/", "missing.txt", true), KS_REPLY_OK);
    EXPECT_TRUE(FileExists(local + "/kept.txt")) << "a file that was there before stays";
}

TEST_P(FtpTransfer, DownloadNamesThatLeaveTheTargetDirectoryAreRefused)
{
    CFtpClientSession s;
    Connect(s);
    PutServerFile(home + "/f.txt", "data");
    // One name climbs out with "..", one has a "." segment and one has no file name at all.
    for (const std::string& bad : {local + "/../escaped.txt", local + "/./f.txt", local + "/"}) {
        SCOPED_TRACE(bad);
        // A syntax error is expected, flagged both as syntax error and as error, and not a server
        // error.
        EXPECT_EQ(s.Transfer(bad, "/", "f.txt", true), KS_REPLY_SYNTAXERROR | KS_REPLY_ERROR);
    }
    // The name was refused before any local file was made next to the target directory.
    EXPECT_FALSE(FileExists(local + "/../escaped.txt"));
}

// Each answer to the file-exists question, for downloads and uploads.
TEST_P(FtpTransfer, FileExistsAnswers)
{
    // Both times are used only relative to each other: the newer one lies 86400 seconds after the
    // older one.
    const time_t older = 1500000000;
    const time_t newer = older + 86400;
    const struct
    {
        const char* name;
        bool download;
        Action action;
        std::string source, target;  // contents
        time_t sourceTime, targetTime;
        const char* renameTo;
        std::string expectTarget;  // what the target holds afterwards
        std::string expectRenamed;
    } cases[] = {
        {"overwrite", true, Action::action_overwrite, "new", "old old", newer, older, "", "new", ""},
        {"overwrite if newer: newer", true, Action::action_if_newer, "new", "old", newer, older, "", "new", ""},
        {"overwrite if newer: older", true, Action::action_if_newer, "new", "old", older, newer, "", "old", ""},
        {"size differs: same size", true, Action::action_if_size_differs, "abc", "xyz", newer, older, "", "xyz", ""},
        {"size differs: differs", true, Action::action_if_size_differs, "abcd", "xyz", newer, older, "", "abcd", ""},
        {"size or newer: same size, older", true, Action::action_if_size_differs_or_newer, "abc", "xyz", older, newer,
         "", "xyz", ""},
        {"size or newer: same size, newer", true, Action::action_if_size_differs_or_newer, "abc", "xyz", newer, older,
         "", "abc", ""},
        {"resume", true, Action::action_resume, "0123456789", "01234", newer, older, "", "0123456789", ""},
        {"rename", true, Action::action_rename, "new", "old", newer, older, "renamed.txt", "old", "new"},
        {"skip", true, Action::action_skip, "new", "old", newer, older, "", "old", ""},
        {"upload overwrite", false, Action::action_overwrite, "new", "old old", newer, older, "", "new", ""},
        {"upload if newer: older", false, Action::action_if_newer, "new", "old", older, newer, "", "old", ""},
        {"upload resume", false, Action::action_resume, "0123456789", "0123", newer, older, "", "0123456789", ""},
        {"upload rename", false, Action::action_rename, "new", "old", newer, older, "renamed.txt", "old", "new"},
        {"upload skip", false, Action::action_skip, "new", "old", newer, older, "", "old", ""},
    };
    CFtpClientSession s;
    Connect(s);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name in each case (exists0.txt, exists1.txt, and so on), so files and cache
        // entries of earlier cases cannot sway a later one.
        const std::string name = "exists" + std::to_string(n++) + ".txt";
        const std::string localPath = local + "/" + name;
        const std::string remotePath = home + "/" + name;
        // For a download the source lies in the server's home and the target in the local
        // directory; for an upload the other way round.
        const std::string& sourcePath = c.download ? remotePath : localPath;
        const std::string& targetPath = c.download ? localPath : remotePath;
        // Used on both sides, local and remote, so every file also gets the hand-over to the
        // servers.
        PutServerFile(sourcePath, c.source);
        SetMtime(sourcePath, c.sourceTime);
        PutServerFile(targetPath, c.target);
        SetMtime(targetPath, c.targetTime);
        // A fresh listing shows the remote side with its size and time.
        ASSERT_EQ(s.Run(CListCommand(CServerPath("/"), wxString(), LIST_FLAG_REFRESH)), KS_REPLY_OK);

        s.answer = CFtpClientSession::FileExistsAnswer{c.action, c.renameTo};
        EXPECT_EQ(s.Transfer(localPath, "/", wxString::FromUTF8(name), c.download), KS_REPLY_OK);
        // Checked as 1 in every case of this one session: each transfer here asks exactly one
        // question.
        EXPECT_EQ(s.questions, 1);
        // On a download the local side is the target, on an upload the source; the remote size is
        // taken the other way round.
        EXPECT_EQ(s.lastQuestion.localSize, static_cast<int64_t>((c.download ? c.target : c.source).size()));
        EXPECT_EQ(s.lastQuestion.remoteSize, static_cast<int64_t>((c.download ? c.source : c.target).size()));
        // For example "size differs: same size": "abc" and "xyz" both have 3 bytes, so the target
        // keeps "xyz".
        EXPECT_EQ(ReadWholeFile(targetPath), c.expectTarget);
        // Cases with "" as renameTo have no renamed file to check.
        if (*c.renameTo) {
            const std::string renamed = (c.download ? local : home) + "/" + c.renameTo;
            EXPECT_EQ(ReadWholeFile(renamed), c.expectRenamed);
            // Removed, so the next rename case does not find a renamed.txt in place before it
            // starts.
            std::remove(renamed.c_str());
        }
    }

    // A rename answer never leads out of the target directory.
    PutServerFile(home + "/escape.txt", "x");
    WriteWholeFile(local + "/escape.txt", "y");
    s.answer = CFtpClientSession::FileExistsAnswer{Action::action_rename, "../escaped.txt"};
    EXPECT_NE(s.Transfer(local + "/escape.txt", "/", "escape.txt", true), KS_REPLY_OK);
    EXPECT_FALSE(FileExists(local + "/../escaped.txt"));
    // The refused rename leaves the local file as it was.
    EXPECT_EQ(ReadWholeFile(local + "/escape.txt"), "y");
}

TEST_P(FtpTransfer, SpeedLimitIsNeverExceeded)
{
    const int64_t limitKiB = 256;
    CFtpClientSession s;
    s.options.SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    s.options.SetIntOption(OPTION_SPEEDLIMIT_INBOUND, static_cast<int>(limitKiB));
    // No burst tolerance, so the limiter hands out no more than its 250 ms shares.
    s.options.SetIntOption(OPTION_SPEEDLIMIT_BURSTTOLERANCE, 0);
    // Called after all three options are set and before Connect.
    s.options.NotifyChanged();
    Connect(s);

    // 256 * 1024 * 3 / 2 = 393216 bytes, one and a half seconds' worth at the limit, so the
    // transfer runs over several periods.
    const std::string data = RandomBytes(static_cast<size_t>(limitKiB * 1024 * 3 / 2), 9);
    PutServerFile(home + "/limited.bin", data);
    t_transferSettings settings;
    const auto start = std::chrono::steady_clock::now();
    // Run through the engine directly instead of Transfer, so the loop below can poll the status
    // while the transfer runs; WOULDBLOCK says it goes on asynchronously.
    ASSERT_EQ(s.harness.engine.Execute(CFileTransferCommand(wxString::FromUTF8(local + "/limited.bin"),
                                                            CServerPath("/"), "limited.bin", true, settings)),
              KS_REPLY_WOULDBLOCK);
    // Every 250 ms the limiter hands out a quarter of the second's bytes,
    // and one share comes when the data connection registers: whatever
    // moved by a moment may not exceed what was handed out by then.
    int64_t samples = 0;
    for (;;) {
        // Waits at most 10 ms for the end of the operation, so the status gets sampled often.
        if (auto op = s.harness.WaitFor<COperationNotification>(NotificationId::operation, 10)) {
            EXPECT_EQ(op->nReplyCode, KS_REPLY_OK);
            break;
        }
        bool changed = false;
        const CTransferStatus status = s.harness.engine.GetTransferStatus(changed);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (status.IsValid()) {
            // The division counts whole 250 ms periods only; the +2 adds the share given at
            // registration and that of the period under way. At 600 ms: 2 + 2 = 4 shares of 65536
            // bytes, 262144 bytes allowed.
            const int64_t shares = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 250 + 2;
            // Counts only the bytes moved in this transfer, from where it started.
            EXPECT_LE(status.currentOffset - status.startOffset, shares * limitKiB * 1024 / 4);
            ++samples;
        }
        // A transfer that stalls fails the test after a minute instead of hanging.
        ASSERT_LT(elapsed, std::chrono::seconds(60));
    }
    // Makes sure at least one status sample was checked against the bound.
    EXPECT_GT(samples, 0);
    EXPECT_TRUE(ReadWholeFile(local + "/limited.bin") == data);
}

TEST_P(FtpTransfer, UploadIntoAMissingDirectoryMakesIt)
{
    CFtpClientSession s;
    Connect(s);
    WriteWholeFile(local + "/deep.txt", "deep");
    // Neither /new nor /new/sub exists on the server; both are made before the file goes in.
    ASSERT_EQ(s.Transfer(local + "/deep.txt", "/new/sub", "deep.txt", false), KS_REPLY_OK);
    EXPECT_EQ(ReadWholeFile(home + "/new/sub/deep.txt"), "deep");
}

TEST_P(FtpTransfer, ActiveModeMovesTheSameBytes)
{
    CFtpClientSession s;
    // Set on the server before Connect, so the data connections are active.
    s.server.SetPasvMode(MODE_ACTIVE);
    Connect(s);
    // 3 MiB and 5 bytes, a size that is not a whole number of MiB.
    const std::string data = RandomBytes(3 * kMiB + 5, 7);
    WriteWholeFile(local + "/active.bin", data);
    ASSERT_EQ(s.Transfer(local + "/active.bin", "/", "active.bin", false), KS_REPLY_OK);
    ASSERT_EQ(s.Transfer(local + "/active.down", "/", "active.bin", true), KS_REPLY_OK);
    EXPECT_TRUE(ReadWholeFile(local + "/active.down") == data);
    EXPECT_FALSE(s.LogLinesStartingWith("PORT ").empty());
    EXPECT_TRUE(s.LogLinesStartingWith("PASV").empty());
}

// A resumed download of a file above 2 GiB first asks the server for the
// remote file's last byte; sparse files keep this cheap.
TEST_P(FtpTransfer, ResumeBeyondTwoGibTestsTheServerFirst)
{
    // 3 GiB, 3221225472 bytes, beyond what a 32-bit signed offset holds.
    const int64_t big = 3 * 1024 * kMiB;
    const std::string tail = RandomBytes(1000, 3);
    const std::string remote = home + "/big.bin";
    PutServerFile(remote, "");
    // Grows the empty file to 3 GiB without writing data, so it stays sparse.
    ASSERT_EQ(truncate(remote.c_str(), big), 0);
    {
        // Opened with in as well as out, which keeps the file from being truncated to zero.
        std::ofstream out(remote, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(big);
        // Writes the 1000 random bytes at offset big, so the remote file has big + 1000 bytes.
        out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
    const std::string target = local + "/big.bin";
    WriteWholeFile(target, "");
    // The same size as the remote file, so the first resume has nothing to fetch.
    ASSERT_EQ(truncate(target.c_str(), big + 1000), 0);

    CFtpClientSession s;
    Connect(s);
    s.answer = CFtpClientSession::FileExistsAnswer{Action::action_resume, wxString()};
    // The sizes match already: done without a test or a transfer.
    ASSERT_EQ(s.Transfer(target, "/", "big.bin", true), KS_REPLY_OK);
    EXPECT_TRUE(s.LogLinesStartingWith("RETR ").empty());
    // Still unknown: without a test the server's resume behaviour was never checked.
    EXPECT_EQ(CServerCapabilities::GetCapability(s.server, cap_resume_2gb_bug), unknown);

    // Now the last 1000 bytes are missing, so the resume must fetch them.
    ASSERT_EQ(truncate(target.c_str(), big), 0);
    ASSERT_EQ(s.Transfer(target, "/", "big.bin", true), KS_REPLY_OK);
    EXPECT_TRUE(s.Logged("Testing resume capabilities of server"));
    // The last byte first, then the rest from where the local file ends.
    EXPECT_EQ(s.LogLinesStartingWith("REST "),
              (std::vector<wxString>{wxString::Format("REST %lld", static_cast<long long>(big + 999)),
                                     wxString::Format("REST %lld", static_cast<long long>(big))}));
    // The test read the right last byte, so the server is marked as not having the bug.
    EXPECT_EQ(CServerCapabilities::GetCapability(s.server, cap_resume_2gb_bug), no);

    struct stat st{};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    ASSERT_EQ(st.st_size, big + 1000);
    std::ifstream in(target, std::ios::binary);
    std::string got(1000, '\0');
    in.seekg(big).read(got.data(), 1000);
    EXPECT_TRUE(got == tail);
}

INSTANTIATE_TEST_SUITE_P(Proftpd, FtpTransfer, ::testing::Values(INSECURE_FTP, FTPES),
                         [](const auto& info) { return info.param == FTPES ? "ExplicitTls" : "Plain"; });

// A server that refuses every CWD: the transfer names the file in full and
// learns its size and time with SIZE and MDTM.
TEST(FtpTransferWithoutCwd, FullNamesAndSizeAndTimeFromTheServer)
{
    ks::test::ProftpdPeer::Options o;
    o.tls = false;
    // Refuses both forms of the directory change, so every CWD the client sends fails.
    o.extra_config = "<Limit CWD XCWD>\n  DenyAll\n</Limit>";
    ks::test::ProftpdPeer proftpd(o);
    proftpd.Start();
    const std::string local = ks::test::MakeTempDir("local");
    ASSERT_EQ(::mkdir((proftpd.HomeDir() + "/dir").c_str(), 0755), 0);
    PutServerFile(proftpd.HomeDir() + "/dir/f.txt", "file data");
    const time_t when = 1600000000;
    SetMtime(proftpd.HomeDir() + "/dir/f.txt", when);

    CFtpClientSession s;
    // With times preserved the download needs the remote time, hence the MDTM.
    s.options.SetIntOption(OPTION_PRESERVE_TIMESTAMPS, 1);
    s.Connect(INSECURE_FTP, proftpd.Port(), proftpd.User(), proftpd.Password());
    ASSERT_EQ(s.Transfer(local + "/f.txt", "/dir", "f.txt", true), KS_REPLY_OK);
    EXPECT_EQ(ReadWholeFile(local + "/f.txt"), "file data");
    // Each command is sent exactly once, with the file's full path.
    EXPECT_EQ(s.LogLinesStartingWith("SIZE "), std::vector<wxString>{"SIZE /dir/f.txt"});
    EXPECT_EQ(s.LogLinesStartingWith("MDTM "), std::vector<wxString>{"MDTM /dir/f.txt"});
    EXPECT_EQ(s.LogLinesStartingWith("RETR "), std::vector<wxString>{"RETR /dir/f.txt"});
    EXPECT_EQ(Mtime(local + "/f.txt"), when);
}

// Resuming after the server dropped the connection in the middle of a
// transfer: the scriptable server cuts every transfer after `cut` bytes,
// so the resumed rest (shorter than that) comes through.
TEST(FtpResume, InterruptedDownloadAndUploadResume)
{
    // 614400 bytes; the scriptable server hangs up once this much of a transfer has moved.
    const long cut = 600 * 1024;
    ks::test::ScriptedFtpPeer ftp;
    // Set before Start, for every transfer the server will run.
    ftp.HangUpAfter(cut);
    ftp.Start();
    const std::string local = ks::test::MakeTempDir("local");
    // 1024000 bytes: the first try stops near the cut, and the remaining 409600 bytes are fewer
    // than the cut, so the resumed transfer can finish.
    const std::string data = RandomBytes(1000 * 1024, 4);
    WriteWholeFile(ftp.RootDir() + "/down.bin", data);

    CFtpClientSession s;
    s.Connect(FTP, ftp.Port(), ftp.User(), ftp.Password());
    // Expected to fail: the server hangs up in the middle of the data.
    EXPECT_NE(s.Transfer(local + "/down.bin", "/", "down.bin", true), KS_REPLY_OK);
    const std::string partial = ReadWholeFile(local + "/down.bin");
    ASSERT_GT(partial.size(), 0u);
    ASSERT_LT(partial.size(), data.size());
    // What arrived before the cut is a true prefix of the remote file.
    EXPECT_TRUE(data.compare(0, partial.size(), partial) == 0);

    // A new connection is needed after the server dropped the old one.
    s.Reconnect();
    s.answer = CFtpClientSession::FileExistsAnswer{Action::action_resume, wxString()};
    ASSERT_EQ(s.Transfer(local + "/down.bin", "/", "down.bin", true), KS_REPLY_OK);
    EXPECT_TRUE(ReadWholeFile(local + "/down.bin") == data);

    WriteWholeFile(local + "/up.bin", data);
    // No answer is set, so none is left over from the download's resume.
    s.answer.reset();
    EXPECT_NE(s.Transfer(local + "/up.bin", "/", "up.bin", false), KS_REPLY_OK);
    s.Reconnect();
    const std::string stored = ReadWholeFile(ftp.RootDir() + "/up.bin");
    // The interrupted upload stored only part of the file on the server.
    ASSERT_LT(stored.size(), data.size());
    s.answer = CFtpClientSession::FileExistsAnswer{Action::action_resume, wxString()};
    ASSERT_EQ(s.Transfer(local + "/up.bin", "/", "up.bin", false), KS_REPLY_OK);
    EXPECT_TRUE(ReadWholeFile(ftp.RootDir() + "/up.bin") == data);

    bool restarted = false;
    for (const std::string& command : ftp.Commands()) {
        // The prefix test with rfind at 0 matches only REST commands, and REST 0 is left out, so
        // only a restart at a real offset counts.
        restarted |= command.rfind("REST ", 0) == 0 && command != "REST 0";
    }
    EXPECT_TRUE(restarted);
}

}  // namespace
