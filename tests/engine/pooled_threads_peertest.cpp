// The socket and I/O threads of one transfer serve the next once it ended,
// whatever its end: a failed command, a transfer cancelled on its way, a
// server that closed the connections in the middle of the data. The next
// transfers move their bytes exactly, over explicit TLS (a data connection
// that resumes the control connection's session), and the sanitizers see
// no block lost and no read of an ended transfer's memory.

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
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <sys/stat.h>

namespace {

using ks::test::CFtpClientSession;
using ks::test::RandomBytes;
using ks::test::ReadWholeFile;
using ks::test::WriteWholeFile;

constexpr size_t kLarge = 1024 * 1024;

// Slow enough that a download can be cancelled on its way.
void LimitDownloads(CFtpClientSession& s)
{
    s.options.SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    s.options.SetIntOption(OPTION_SPEEDLIMIT_INBOUND, 128);
    s.options.NotifyChanged();
}

void PutLargeFile(const std::string& home)
{
    WriteWholeFile(home + "/large.bin", RandomBytes(kLarge, 1));
    ks::test::GiveToServers(home + "/large.bin");
}

void DownloadThatFails(CFtpClientSession& s, const std::string& local)
{
    EXPECT_NE(s.Transfer(local + "/missing.bin", "/", "missing.bin", true), KS_REPLY_OK);
}

void DownloadThatIsCancelledOnItsWay(CFtpClientSession& s, const std::string& local)
{
    t_transferSettings settings;
    ASSERT_EQ(s.harness.engine.Execute(CFileTransferCommand(wxString::FromUTF8(local + "/large.bin"),
                                                            CServerPath("/"), "large.bin", true, settings)),
              KS_REPLY_WOULDBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no byte arrived";
        ASSERT_FALSE(s.harness.WaitFor<COperationNotification>(NotificationId::operation, 10))
            << "ended before it could be cancelled";
        bool changed = false;
        const CTransferStatus status = s.harness.engine.GetTransferStatus(changed);
        if (status.IsValid() && status.currentOffset > status.startOffset) {
            break;
        }
    }
    ASSERT_TRUE(s.harness.engine.Cancel());
    auto operation = s.harness.WaitFor<COperationNotification>(NotificationId::operation, 30000);
    ASSERT_TRUE(operation);
    EXPECT_TRUE(operation->nReplyCode & KS_REPLY_CANCELED) << operation->nReplyCode;
}

void DownloadThatTheServerCutsOff(CFtpClientSession& s, const std::string& local)
{
    EXPECT_NE(s.Transfer(local + "/large.bin", "/", "large.bin", true), KS_REPLY_OK);
}

// Three rounds of: the download ended the given way, then small files up
// and down again, compared byte for byte.
void EndThenMoveSmallFiles(CFtpClientSession& s, const std::string& home,
                           const std::function<void(CFtpClientSession&, const std::string&)>& end)
{
    const std::string local = ks::test::MakeTempDir("local");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        end(s, local);
        // What the download left behind would be asked about next round.
        std::remove((local + "/large.bin").c_str());
        if (!s.harness.engine.IsConnected()) {
            s.Reconnect();
        }
        for (int file = 0; file < 3; ++file) {
            const std::string name = "small" + std::to_string(round) + "-" + std::to_string(file) + ".bin";
            const std::string data =
                RandomBytes(4096 + static_cast<size_t>(file), static_cast<unsigned>(round * 10 + file + 2));
            WriteWholeFile(local + "/" + name, data);
            ASSERT_EQ(s.Transfer(local + "/" + name, "/", wxString::FromUTF8(name), false), KS_REPLY_OK);
            EXPECT_TRUE(ReadWholeFile(home + "/" + name) == data);
            ASSERT_EQ(s.Transfer(local + "/" + name + ".back", "/", wxString::FromUTF8(name), true), KS_REPLY_OK);
            EXPECT_TRUE(ReadWholeFile(local + "/" + name + ".back") == data);
        }
    }
}

TEST(PooledThreads, TransfersAfterAFailedOrACancelledOneMoveTheirBytesExactly)
{
    const struct
    {
        const char* name;
        std::function<void(CFtpClientSession&, const std::string&)> end;
    } endings[] = {{"failed", DownloadThatFails}, {"cancelled", DownloadThatIsCancelledOnItsWay}};
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        ks::test::ProftpdPeer proftpd;
        proftpd.Start();
        setenv("SSL_CERT_FILE", proftpd.CaFile().c_str(), 1);
        PutLargeFile(proftpd.HomeDir());
        CFtpClientSession s;
        LimitDownloads(s);
        s.Connect(FTPES, proftpd.Port(), proftpd.User(), proftpd.Password());
        EndThenMoveSmallFiles(s, proftpd.HomeDir(), ending.end);
    }
}

TEST(PooledThreads, TransfersAfterOneTheServerCutOffMoveTheirBytesExactly)
{
    ks::test::ScriptedFtpPeer ftp;
    ftp.UseTls(ks::test::FtpTls::explicit_tls);
    ftp.RequireTls();
    ftp.RequireSessionReuse();
    ftp.HangUpAfter(64 * 1024);
    ftp.Start();
    setenv("SSL_CERT_FILE", ftp.CaFile().c_str(), 1);
    PutLargeFile(ftp.RootDir());
    CFtpClientSession s;
    LimitDownloads(s);
    s.Connect(FTPES, ftp.Port(), ftp.User(), ftp.Password());
    EndThenMoveSmallFiles(s, ftp.RootDir(), DownloadThatTheServerCutsOff);
}

}  // namespace
