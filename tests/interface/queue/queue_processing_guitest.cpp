// The transfer queue processing real servers in the test host: trees
// downloaded and uploaded by several engines at once, failures judged and
// counted, interrupted transfers resumed, a tab's connection borrowed, idle
// engines disconnected, and the close that waits for running transfers.

#include "host_session.h"
#include "transfer_tree.h"

#include "engine/kestrelon_engine.h"
#include "engine/local/local_path.h"
#include "engine/notification.h"
#include "engine/option_index.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/queue/power_management.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_engine_data.h"
#include "interface/queue/queue_view.h"
#include "interface/queue/queue_view_failed.h"
#include "interface/queue/queue_view_successful.h"
#include "interface/queue/server_item.h"
#include "interface/tab/state.h"
#include "interface/queue/status_line_ctrl.h"
#include "interface/app/xml_helpers.h"
#include "platform/system_power.h"
#include "support/proftpd_peer.h"
#include "support/server_account.h"
#include "support/root_cases.h"
#include "support/scripted_ftp_peer.h"
#include "support/sshd_peer.h"
#include "support/host/test_host_process.h"
#include "support/test_certificates.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <tinyxml.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes through the stream buffer; a file that cannot be opened yields
// an empty string rather than an error, so a missing download shows up as a failed comparison.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Parent directories are created first so a nested name such as "small/f0.bin" can be written into
// a fresh server home; binary mode keeps pattern bytes exact.
void WriteFile(const fs::path& path, const std::string& data)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// Every path, name and password passes through here, so non-ASCII text reaches the wx types as
// UTF-8.
wxString Wx(const std::string& text)
{
    return wxString::FromUTF8(text);
}

using ks::test::Pattern;
using Tree = ks::test::TransferTree;

CServerPath RemoteDir(const std::string& path)
{
    return CServerPath(Wx(path));
}

// The path text gets a trailing slash whatever form it had, so every local directory handed to the
// queue ends in a separator.
CLocalPath LocalDir(const fs::path& path)
{
    return CLocalPath(Wx(path.string() + "/"));
}

// Each test gets a started host GUI, a fresh TestHost and its own temporary local directory; the
// GUI is started before the host is created.
class QueueProcessing : public ::testing::Test
{
protected:
    QueueProcessing()
    {
        // The environment trusts the shared test certificates, so the TLS and SFTP peers are
        // accepted without a prompt.
        ks::test::StartHostGui([](ks::test::PrivateEnvironment& env) { env.Trust(ks::test::SharedCertificates()); });
        host = std::make_unique<ks::test::TestHost>();
        local = ks::test::MakeTempDir("queue-local");
    }

    // The idle disconnect delay is static on CQueueView; IdleEngineDisconnects lowers it to 50, so
    // it is put back here or later tests would inherit the short delay.
    ~QueueProcessing() override { CQueueView::SetIdleDisconnectDelayForTesting(60000); }

    static CServer Server(int port, const std::string& user, const std::string& password,
                          ServerProtocol protocol = INSECURE_FTP)
    {
        CServer server;
        server.SetProtocol(protocol);
        server.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(port));
        server.SetLogonType(NORMAL);
        server.SetUser(Wx(user), Wx(password));
        return server;
    }

    CQueueView& View() { return host->QueueView(); }

    // A size of -1 queues the file with an unknown size, which the status line test counts through
    // GetFilesWithUnknownSize.
    void QueueDownload(const CServer& server, const std::string& remoteDir, const std::string& name,
                       const fs::path& localDir, int64_t size = -1)
    {
        View().QueueFile(true, true, Wx(name), wxString(), LocalDir(localDir), RemoteDir(remoteDir), server, size);
    }

    // The size is read from disk when the item is queued, so the local file must already exist;
    // fs::file_size throws otherwise.
    void QueueUpload(const CServer& server, const fs::path& localFile, const std::string& remoteDir)
    {
        View().QueueFile(true, false, Wx(localFile.filename().string()), wxString(),
                         LocalDir(localFile.parent_path()), RemoteDir(remoteDir), server,
                         static_cast<int64_t>(fs::file_size(localFile)));
    }

    // Starts processing and runs until it ends by itself; the highest
    // number of transfers that ran at once is kept.
    bool ProcessAll(std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        // The end needs both conditions: the queue no longer active and no transfer still running.
        // mostActive is only ever raised here, so tests with two phases reset it in between; a
        // timeout makes this return false.
        View().SetActive(true);
        return host->RunUntil(
            [&] {
                mostActive = std::max(mostActive, View().GetActiveCount());
                return !View().IsActive() && View().GetActiveCount() == 0;
            },
            timeout);
    }

    // The bytes the last successful transfer moved, from its log line; a
    // resumed one moved less than the file.
    long long LastSuccessfulTransferBytes() const
    {
        // Every log line is scanned and the last match wins, so the value belongs to the most
        // recent successful transfer; -1 means none was logged.
        const std::string prefix = "File transfer successful, transferred ";
        long long bytes = -1;
        for (const std::string& line : host->Log()) {
            if (line.rfind(prefix, 0) == 0) {
                // std::stoll reads the leading digits after the prefix and stops at the first
                // non-digit, so "1234 bytes ..." gives 1234.
                bytes = std::stoll(line.substr(prefix.size()));
            }
        }
        return bytes;
    }

    CQueueViewFailed& Failed() { return *host->Queue().GetQueueView_Failed(); }
    CQueueViewSuccessful& Successful() { return *host->Queue().GetQueueView_Successful(); }

    // The first item of the first server of a list.
    static CFileItem* FirstItem(CQueueViewBase& list)
    {
        // An empty list gives nullptr, which every caller checks with ASSERT_NE before use.
        if (list.GetServers().empty()) {
            return nullptr;
        }
        // The child is cast to CFileItem without a check, so this is only used on lists whose
        // first child is a file.
        return static_cast<CFileItem*>(list.GetServers().front()->ChildAt(0, false));
    }

    std::unique_ptr<ks::test::TestHost> host;
    fs::path local;
    // The highest GetActiveCount seen while ProcessAll ran.
    int mostActive{};
};

TEST_F(QueueProcessing, TreeDownloadedAndUploadedByFourEnginesOverTls)
{
    ks::test::ProftpdPeer ftp;
    // A 60-file tree; its empty directories are queued separately, since they hold no files to
    // transfer.
    const Tree tree = Tree::Make(60);
    tree.WriteTo(fs::path(ftp.HomeDir()) / "tree");
    // The server's user writes here.
    fs::create_directories(fs::path(ftp.HomeDir()) / "up");
    // The directory is handed over so the server's account can create the uploaded tree inside it.
    ks::test::GiveToServers(ftp.HomeDir() + "/up");
    ftp.Start();
    COptions::Get()->SetIntOption(OPTION_NUMTRANSFERS, 4);
    const CServer server = Server(ftp.Port(), ftp.User(), ftp.Password(), FTPES);

    const fs::path down = local / "down";
    // Each relative name is split into a directory and a file: "a/b/c.bin" downloads from
    // "/tree/a/b" into down/a/b, while a top-level "c.bin" has an empty parent, giving "/tree/"
    // and down itself.
    for (const auto& [name, data] : tree.files) {
        const fs::path relative(name);
        QueueDownload(server, "/tree/" + relative.parent_path().string(), relative.filename().string(),
                      down / relative.parent_path(), static_cast<int64_t>(data.size()));
    }
    for (const std::string& dir : tree.emptyDirs) {
        const fs::path relative(dir);
        // An empty directory goes in with no file name and its own name in the next argument,
        // under the local directory of its parent.
        View().QueueFile(true, true, wxString(), Wx(relative.filename().string()),
                         LocalDir(down / relative.parent_path()), RemoteDir("/tree"), server, 0);
    }
    View().FinishQueueing(false);
    ASSERT_TRUE(ProcessAll());
    EXPECT_TRUE(tree.FoundIn(down));
    // At least two transfers at once proves the four engines worked in parallel rather than one
    // after another.
    EXPECT_GE(mostActive, 2);
    EXPECT_TRUE(Failed().GetServers().empty());
    // Every file of the tree is counted once in the successful list.
    EXPECT_EQ(Successful().GetFileCount(), static_cast<int>(tree.files.size()));
    EXPECT_TRUE(View().GetServers().empty());

    // The same tree up into another directory, its empty directories as
    // folder items.
    mostActive = 0;
    for (const auto& [name, data] : tree.files) {
        const fs::path relative(name);
        QueueUpload(server, down / relative, "/up/" + relative.parent_path().string());
    }
    for (const std::string& dir : tree.emptyDirs) {
        // Upload folder items have no names and no local path; the remote path is the whole
        // directory to create.
        View().QueueFile(true, false, wxString(), wxString(), CLocalPath(), RemoteDir("/up/" + dir), server, 0);
    }
    View().FinishQueueing(false);
    ASSERT_TRUE(ProcessAll());
    EXPECT_TRUE(tree.FoundIn(fs::path(ftp.HomeDir()) / "up"));
    EXPECT_GE(mostActive, 2);
    EXPECT_TRUE(Failed().GetServers().empty());
    // Engines are reused between items: their records never exceed the four that
    // OPTION_NUMTRANSFERS allowed.
    EXPECT_LE(static_cast<int>(View().GetEngineRecords().size()), 4);
}

// Many short transfers end within the tabs' interval between two texts: the
// moment the queue comes to rest, the tabs show the final counts.
TEST_F(QueueProcessing, AtRestTheTabsCountTheFilesAtOnce)
{
    ks::test::ProftpdPeer ftp;
    // Forty 4096-byte files, small enough that many finish within one refresh interval of the tab
    // texts.
    constexpr int kFiles = 40;
    for (int i = 0; i < kFiles; ++i) {
        WriteFile(fs::path(ftp.HomeDir()) / "small" / ("f" + std::to_string(i) + ".bin"), std::string(4096, 'k'));
    }
    ftp.Start();
    const CServer server = Server(ftp.Port(), ftp.User(), ftp.Password());
    for (int i = 0; i < kFiles; ++i) {
        QueueDownload(server, "/small", "f" + std::to_string(i) + ".bin", local / "small", 4096);
    }
    View().FinishQueueing(false);
    ASSERT_TRUE(ProcessAll());
    ASSERT_EQ(Successful().GetFileCount(), kFiles);
    // With the queue empty the first tab shows its title with no count, while the successful tab
    // already shows all 40.
    EXPECT_EQ(host->Queue().GetPageText(0), "Queued files");
    EXPECT_EQ(host->Queue().GetPageText(2), "Successful transfers (" + std::to_string(kFiles) + ")");
}

// Ties the full name of the SFTP case below to the kSshdPeerNeedsRoot reason.
KS_CASES_NEED_ROOT("QueueProcessing.TreeDownloadedAndUploadedOverSftp", ks::test::kSshdPeerNeedsRoot);

// The same over SFTP: four engines, each with its own zovozo, against
// OpenSSH's server; the host key is known beforehand.
TEST_F(QueueProcessing, TreeDownloadedAndUploadedOverSftp)
{
    ks::test::SshdPeer sshd;
    sshd.Start();
    const Tree tree = Tree::Make(40);
    // Unlike the FTP case, remote paths here are absolute paths under the peer's start directory.
    const fs::path remoteRoot(sshd.StartDir());
    tree.WriteTo(remoteRoot / "tree");
    fs::create_directories(remoteRoot / "up");
    ks::test::GiveToServers(sshd.StartDir() + "/up");
    // The known hosts line is written before processing, so the first connection of each engine
    // finds the host key already there.
    WriteFile(fs::path(host->SettingsDir()) / "sftp_known_hosts", sshd.KnownHostsLine() + "\n");
    // Every engine is pointed at the zovozo program in the test program directory.
    COptions::Get()->SetStringOption(OPTION_ZOVOZO_PATH, Wx(ks::test::ProgramDir() + "/zovozo"));
    COptions::Get()->SetIntOption(OPTION_NUMTRANSFERS, 4);
    const CServer server = Server(sshd.Port(), sshd.User(), sshd.Password(), SFTP);

    const fs::path down = local / "down";
    for (const auto& [name, data] : tree.files) {
        const fs::path relative(name);
        QueueDownload(server, (remoteRoot / "tree" / relative.parent_path()).string(),
                      relative.filename().string(), down / relative.parent_path(), static_cast<int64_t>(data.size()));
    }
    for (const std::string& dir : tree.emptyDirs) {
        const fs::path relative(dir);
        View().QueueFile(true, true, wxString(), Wx(relative.filename().string()),
                         LocalDir(down / relative.parent_path()), RemoteDir((remoteRoot / "tree").string()), server, 0);
    }
    View().FinishQueueing(false);
    ASSERT_TRUE(ProcessAll());
    EXPECT_TRUE(tree.FoundIn(down));
    EXPECT_GE(mostActive, 2);
    EXPECT_TRUE(Failed().GetServers().empty());

    mostActive = 0;
    for (const auto& [name, data] : tree.files) {
        const fs::path relative(name);
        QueueUpload(server, down / relative, (remoteRoot / "up" / relative.parent_path()).string());
    }
    for (const std::string& dir : tree.emptyDirs) {
        View().QueueFile(true, false, wxString(), wxString(), CLocalPath(), RemoteDir((remoteRoot / "up" / dir).string()),
                         server, 0);
    }
    View().FinishQueueing(false);
    ASSERT_TRUE(ProcessAll());
    EXPECT_TRUE(tree.FoundIn(remoteRoot / "up"));
    EXPECT_GE(mostActive, 2);
    EXPECT_TRUE(Failed().GetServers().empty());
    EXPECT_LE(static_cast<int>(View().GetEngineRecords().size()), 4);
}

TEST_F(QueueProcessing, WrongPasswordFailsAfterThreeAttempts)
{
    ks::test::ScriptedFtpPeer ftp;
    ftp.Start();
    // Two reconnects allowed means three attempts in all: the first plus two retries.
    COptions::Get()->SetIntOption(OPTION_RECONNECTCOUNT, 2);
    QueueDownload(Server(ftp.Port(), ftp.User(), "wrong"), "/", "nothing.bin", local);
    View().FinishQueueing(false);
    ASSERT_TRUE(ProcessAll());

    CFileItem* item = FirstItem(Failed());
    ASSERT_NE(item, nullptr);
    // The item reaches the failed list with the password status once its attempts are used up.
    EXPECT_EQ(item->GetStatusMessage(), QueueStatus_incorrect_password);
    // Each attempt counts, so the error count equals the three PASS commands the peer received.
    EXPECT_EQ(item->m_errorCount, 3);
    const std::vector<std::string> commands = ftp.Commands();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& line) { return line.rfind("PASS ", 0) == 0; }),
              3);
}

// Upload folders of an imported queue are made where their rows say: one
// with a name is that name inside its remote path, one without a name is
// its remote path itself.
TEST_F(QueueProcessing, ImportedUploadFoldersAreMadeWhereTheirRowsSay)
{
    // Plain FTP without TLS for this peer.
    ks::test::ProftpdPeer::Options o;
    o.tls = false;
    ks::test::ProftpdPeer ftp(o);
    ftp.Start();
    const fs::path home(ftp.HomeDir());

    // One imported folder row: the remote path and name written into the XML, the text the row
    // must show, and the directory the transfer must create.
    struct Case
    {
        const char* remotePath;
        const char* name;
        std::string row;      // the "Remote file" column
        fs::path made;        // on the server
        // Empty when there is nothing to check for absence.
        fs::path notMade;
    };
    // "/up" with name "made" must create up/made; "/plain/dir" with no name must create that
    // directory itself and no "made" inside it.
    const Case cases[] = {
        {"/up", "made", "/up/made", home / "up" / "made", fs::path()},
        {"/plain/dir", "", "/plain/dir", home / "plain" / "dir", home / "plain" / "dir" / "made"},
    };

    // The XML is built by hand in the form LoadQueueFromXml reads: a Queue holding a Server with
    // one Folder per case, each with Download set to "0" as an upload.
    TiXmlElement queue("Queue");
    auto* serverElement = queue.LinkEndChild(new TiXmlElement("Server"))->ToElement();
    SetServer(serverElement, Server(ftp.Port(), ftp.User(), ftp.Password()));
    for (const Case& c : cases) {
        auto* folder = serverElement->LinkEndChild(new TiXmlElement("Folder"))->ToElement();
        AddTextElement(folder, "RemoteFile", Wx(c.name));
        AddTextElement(folder, "RemotePath", RemoteDir(c.remotePath).Serialize());
        AddTextElementRaw(folder, "Download", "0");
    }
    View().LoadQueueFromXml(&queue, true);

    // One server row followed by the two folder rows.
    ASSERT_EQ(View().GetItemCount(), 3);
    int remoteColumn = -1;
    // The column is found by its header text, not by position.
    for (int column = 0; column < View().GetColumnCount(); ++column) {
        wxListItem header;
        header.SetMask(wxLIST_MASK_TEXT);
        View().GetColumn(column, header);
        if (header.GetText() == "Remote file") {
            remoteColumn = column;
        }
    }
    ASSERT_NE(remoteColumn, -1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Folder rows start at row 1, after the server row.
        EXPECT_EQ(View().GetItemText(static_cast<long>(i) + 1, remoteColumn).utf8_string(), cases[i].row);
    }

    // The loaded items are processed without a FinishQueueing call.
    ASSERT_TRUE(ProcessAll());
    EXPECT_TRUE(Failed().GetServers().empty());
    ASSERT_EQ(Successful().GetServers().size(), 1u);
    // Both folders end up under the one server in the successful list.
    EXPECT_EQ(Successful().GetServers().front()->ChildCount(false), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_TRUE(fs::is_directory(c.made));
        // Only the second case has a directory that must not exist.
        if (!c.notMade.empty()) {
            EXPECT_FALSE(fs::exists(c.notMade));
        }
    }
}

// Each transfer is cut after its own N bytes, so a file between N and 2N
// bytes arrives in two attempts; the first one made progress and does not
// count, even when no failure is allowed at all.
TEST_F(QueueProcessing, CutTransferResumesWithoutCounting)
{
    ks::test::ScriptedFtpPeer ftp;
    // 150000 bytes with a 100000-byte cut per transfer: the first attempt moves 100000, the
    // resumed one the remaining 50000, which is under the cut.
    const std::string data = Pattern(150000, 7);
    WriteFile(fs::path(ftp.RootDir()) / "cut.bin", data);
    ftp.AbortTransfersAfter(100000);
    ftp.Start();
    // With no reconnects allowed, any counted failure would put the item on the failed list, so
    // success shows the cut attempt was not counted.
    COptions::Get()->SetIntOption(OPTION_RECONNECTCOUNT, 0);
    QueueDownload(Server(ftp.Port(), ftp.User(), ftp.Password()), "/", "cut.bin", local, 150000);
    View().FinishQueueing(false);
    ASSERT_TRUE(ProcessAll());

    EXPECT_TRUE(Failed().GetServers().empty());
    EXPECT_EQ(ReadFile(local / "cut.bin"), data);
    const std::vector<std::string> commands = ftp.Commands();
    // Resumed where the first attempt's bytes ended.
    EXPECT_NE(std::find_if(commands.begin(), commands.end(),
                           [](const std::string& line) { return line.rfind("REST ", 0) == 0 && line != "REST 0"; }),
              commands.end());
}

// A server that cuts every transfer at the same point of the file: the
// attempts after the first get no further and count, so the item fails.
TEST_F(QueueProcessing, TransferCutAtTheSamePointEndsAfterTheCount)
{
    ks::test::ScriptedFtpPeer ftp;
    // Unlike AbortTransfersAfter, the cut here is at a fixed offset in the file, so a resumed
    // attempt starting at 100000 moves nothing.
    WriteFile(fs::path(ftp.RootDir()) / "stuck.bin", Pattern(150000, 3));
    ftp.CutTransfersAt(100000);
    ftp.Start();
    COptions::Get()->SetIntOption(OPTION_RECONNECTCOUNT, 2);
    // Resume is answered by the option, so each retry continues the partial file without a prompt.
    COptions::Get()->SetIntOption(OPTION_FILEEXISTS_DOWNLOAD, CFileExistsNotification::action_resume);
    QueueDownload(Server(ftp.Port(), ftp.User(), ftp.Password()), "/", "stuck.bin", local, 150000);
    View().FinishQueueing(false);
    ASSERT_TRUE(ProcessAll());

    CFileItem* item = FirstItem(Failed());
    ASSERT_NE(item, nullptr);
    // The first attempt plus the two allowed reconnects.
    EXPECT_EQ(item->m_errorCount, 3);
}

TEST_F(QueueProcessing, LocalWriteFailureFailsAtOnce)
{
    ks::test::ScriptedFtpPeer ftp;
    // A 3 MiB download against a 2 MiB file size limit.
    WriteFile(fs::path(ftp.RootDir()) / "large.bin", Pattern(3 << 20, 5));
    ftp.Start();
    COptions::Get()->SetIntOption(OPTION_RECONNECTCOUNT, 2);

    // Above every other file this process writes, below the download.
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous;
    limit.rlim_cur = 2 << 20;
    // Only the soft limit is lowered; the hard limit stays as it was, so the previous value can be
    // restored.
    setrlimit(RLIMIT_FSIZE, &limit);
    QueueDownload(Server(ftp.Port(), ftp.User(), ftp.Password()), "/", "large.bin", local, 3 << 20);
    View().FinishQueueing(false);
    const bool ended = ProcessAll();
    // The limit and the handler are restored before any ASSERT, because a failed ASSERT returns at
    // once and would leave the process limited.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ended);

    CFileItem* item = FirstItem(Failed());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetStatusMessage(), QueueStatus_local_file_unwriteable);
    // A local write failure fails the item at once without spending any of its attempts.
    EXPECT_EQ(item->m_errorCount, 0);
}

// A server that admits one control connection: the second engine's connect
// is greeted with 421 while the first transfers. That item is not counted,
// no new connection is tried for it, and it goes to the connected engine.
TEST_F(QueueProcessing, RefusedSecondConnectionWaitsForTheFirst)
{
    ks::test::ScriptedFtpPeer ftp;
    const std::string first = Pattern(400000, 1);
    const std::string second = Pattern(1000, 2);
    WriteFile(fs::path(ftp.RootDir()) / "first.bin", first);
    WriteFile(fs::path(ftp.RootDir()) / "second.bin", second);
    // One session at a time, and RETR delayed half a second, so the first transfer still holds the
    // session when the second engine connects.
    ftp.LimitSessions(1);
    ftp.Delay("RETR", 0.5);
    ftp.Start();
    COptions::Get()->SetIntOption(OPTION_NUMTRANSFERS, 2);
    // With no reconnects allowed, a counted refusal would fail the second item.
    COptions::Get()->SetIntOption(OPTION_RECONNECTCOUNT, 0);
    const CServer server = Server(ftp.Port(), ftp.User(), ftp.Password());
    QueueDownload(server, "/", "first.bin", local, 400000);
    QueueDownload(server, "/", "second.bin", local, 1000);
    View().FinishQueueing(false);
    ASSERT_TRUE(ProcessAll());

    EXPECT_TRUE(Failed().GetServers().empty());
    EXPECT_EQ(ReadFile(local / "first.bin"), first);
    EXPECT_EQ(ReadFile(local / "second.bin"), second);
    const std::vector<std::string> commands = ftp.Commands();
    // One logon for both files: after the refusal nothing else was tried.
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& line) { return line.rfind("USER ", 0) == 0; }),
              1);
}

TEST_F(QueueProcessing, StoppedTransferIsInterruptedAndResumesAtTheNextStart)
{
    ks::test::ProftpdPeer::Options o;
    o.tls = false;
    ks::test::ProftpdPeer ftp(o);
    const std::string data = Pattern(600000, 9);
    WriteFile(fs::path(ftp.HomeDir()) / "slow.bin", data);
    ftp.Start();
    // The inbound speed limit keeps the 600000-byte transfer running long enough to be stopped
    // halfway.
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_INBOUND, 200);
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    QueueDownload(Server(ftp.Port(), ftp.User(), ftp.Password()), "/", "slow.bin", local, 600000);
    View().FinishQueueing(false);
    View().SetActive(true);

    // Waits until bytes have actually reached the local file, so there is something to resume.
    ASSERT_TRUE(host->RunUntil([&] { return fs::exists(local / "slow.bin") && fs::file_size(local / "slow.bin") > 0; }));
    // SetActive(false) returns false while a transfer is still running.
    EXPECT_FALSE(View().SetActive(false));
    ASSERT_TRUE(host->RunUntil([&] { return View().GetActiveCount() == 0; }));
    CFileItem* item = FirstItem(View());
    ASSERT_NE(item, nullptr);
    // The stopped item stays queued, marked interrupted, with a one-time resume set for its next
    // start.
    EXPECT_EQ(item->GetStatusMessage(), QueueStatus_interrupted);
    EXPECT_EQ(item->m_oneTimeAction, CFileExistsNotification::action_resume);

    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 0);
    // The limit is lifted so the resumed part runs at full speed.
    ASSERT_TRUE(ProcessAll());
    EXPECT_EQ(ReadFile(local / "slow.bin"), data);
    const long long moved = LastSuccessfulTransferBytes();
    EXPECT_GT(moved, 0);
    // Fewer bytes than the file moved in the last transfer proves it resumed instead of starting
    // over.
    EXPECT_LT(moved, static_cast<long long>(data.size()));
}

// Stopping a server while it transfers: its idle items leave at once, the
// running one is cancelled and then removed; nothing reaches the failed or
// successful list.
TEST_F(QueueProcessing, StoppedServerLosesItsItems)
{
    ks::test::ProftpdPeer::Options o;
    o.tls = false;
    ks::test::ProftpdPeer ftp(o);
    WriteFile(fs::path(ftp.HomeDir()) / "slow.bin", Pattern(600000, 9));
    ftp.Start();
    // One transfer at a time, so the five small files and the folder stay idle behind the slow
    // file.
    COptions::Get()->SetIntOption(OPTION_NUMTRANSFERS, 1);
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_INBOUND, 200);
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    const CServer server = Server(ftp.Port(), ftp.User(), ftp.Password());
    QueueDownload(server, "/", "slow.bin", local, 600000);
    for (int i = 0; i < 5; ++i) {
        QueueDownload(server, "/", "idle" + std::to_string(i) + ".bin", local, 10);
    }
    // A folder item for the same server; the last check shows it is never created.
    View().QueueFile(true, true, wxString(), wxS("folder"), LocalDir(local), RemoteDir("/"), server, 0);
    View().FinishQueueing(false);
    View().SetActive(true);

    ASSERT_TRUE(host->RunUntil([&] { return fs::exists(local / "slow.bin") && fs::file_size(local / "slow.bin") > 0; }));
    ASSERT_EQ(View().GetServers().size(), 1u);
    CServerItem* serverItem = View().GetServers().front();
    // StopItem returns false while the server still has a running transfer.
    EXPECT_FALSE(View().StopItem(serverItem));
    // Only the running file is left under the server; the idle files and the folder left at once.
    ASSERT_EQ(serverItem->ChildCount(false), 1);
    auto* running = static_cast<CFileItem*>(serverItem->ChildAt(0, false));
    EXPECT_EQ(running->GetRemoteFile(), wxS("slow.bin"));
    EXPECT_TRUE(running->IsActive());
    // The running item is kept, marked for removal, until its cancellation completes.
    EXPECT_TRUE(running->PendingRemoval());
    EXPECT_EQ(View().GetFileCount(), 1);
    // The server row, the running file and its status row.
    EXPECT_EQ(View().GetItemCountTotal(), 3);

    // The server row leaves once the cancelled transfer has ended.
    ASSERT_TRUE(host->RunUntil([&] { return View().GetServers().empty() && View().GetActiveCount() == 0; }));
    EXPECT_TRUE(Failed().GetServers().empty());
    EXPECT_TRUE(Successful().GetServers().empty());
    EXPECT_FALSE(fs::exists(local / "folder"));
}

// A server with a connection limit of 1 to which a tab is connected: the
// item waits for the tab's connection and transfers over it; no engine of
// the queue's own connects.
TEST_F(QueueProcessing, ConnectionLimitBorrowsTheTabsConnection)
{
    ks::test::ScriptedFtpPeer ftp;
    const std::string data = Pattern(5000, 4);
    WriteFile(fs::path(ftp.RootDir()) / "lent.bin", data);
    ftp.Start();
    CServer server = Server(ftp.Port(), ftp.User(), ftp.Password());
    // With one connection allowed and the tab already using it, the queue cannot open one of its
    // own.
    server.SetMaximumMultipleConnections(1);
    CState& tab = host->NewTab();
    // The tab logs on before anything is queued; this is the only logon the peer should see.
    ASSERT_TRUE(host->Connect(tab, server));

    QueueDownload(server, "/", "lent.bin", local, 5000);
    View().FinishQueueing(false);
    View().SetActive(true);
    CFileItem* item = FirstItem(View());
    ASSERT_NE(item, nullptr);
    // Right after activation the item waits for the tab's connection instead of connecting.
    EXPECT_EQ(item->GetStatusMessage(), QueueStatus_wait_browsing);
    ASSERT_TRUE(host->RunUntil([&] { return !View().IsActive() && View().GetActiveCount() == 0; }));

    EXPECT_EQ(ReadFile(local / "lent.bin"), data);
    // No engine of the queue's own connected.
    const std::vector<std::string> commands = ftp.Commands();
    // The single USER is the tab's logon.
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& line) { return line.rfind("USER ", 0) == 0; }),
              1);
    // The tab has its engine back.
    EXPECT_TRUE(tab.IsRemoteIdle());
    EXPECT_TRUE(tab.Disconnect());
}

TEST_F(QueueProcessing, IdleEngineDisconnects)
{
    ks::test::ScriptedFtpPeer ftp;
    WriteFile(fs::path(ftp.RootDir()) / "small.bin", "abc");
    ftp.Start();
    // Lowered so the disconnect happens within the test; the fixture's destructor restores it.
    CQueueView::SetIdleDisconnectDelayForTesting(50);
    QueueDownload(Server(ftp.Port(), ftp.User(), ftp.Password()), "/", "small.bin", local, 3);
    View().FinishQueueing(false);
    ASSERT_TRUE(ProcessAll());
    // The engine stays in the records after processing ended, which is why its pointer can be
    // taken and polled below.
    ASSERT_EQ(View().GetEngineRecords().size(), 1u);

    CKestrelonEngine* engine = View().GetEngineRecords().front()->pEngine;
    // Processing has already ended; only the idle delay running out can disconnect the engine.
    ASSERT_TRUE(host->RunUntil([&] { return !engine->IsConnected(); }));
    EXPECT_EQ(ReadFile(local / "small.bin"), "abc");
}

// Closing while a transfer runs: the first close is refused; once the
// cancelled reply is in, the view closes the window itself and the queue
// is saved. The next run has the item and resumes it.
TEST_F(QueueProcessing, CloseDuringTransferWaitsAndTheNextRunResumes)
{
    ks::test::ProftpdPeer::Options o;
    o.tls = false;
    ks::test::ProftpdPeer ftp(o);
    const std::string data = Pattern(600000, 11);
    WriteFile(fs::path(ftp.HomeDir()) / "big.bin", data);
    ftp.Start();
    // The speed limit keeps the transfer running when the window is closed.
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_INBOUND, 200);
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    const CServer server = Server(ftp.Port(), ftp.User(), ftp.Password());
    QueueDownload(server, "/", "big.bin", local, 600000);
    View().FinishQueueing(false);
    View().SetActive(true);
    ASSERT_TRUE(host->RunUntil([&] { return fs::exists(local / "big.bin") && fs::file_size(local / "big.bin") > 0; }));

    // Close is refused while a transfer runs; the host is still open afterwards.
    EXPECT_FALSE(host->Frame().Close());
    EXPECT_FALSE(host->Closed());
    // The window closes by itself once the cancelled transfer has replied.
    ASSERT_TRUE(host->RunUntil([&] { return host->Closed(); }));
    // Every engine was released before the close.
    EXPECT_TRUE(View().GetEngineRecords().empty());

    // The next run.
    host.reset();
    host = std::make_unique<ks::test::TestHost>();
    // Set on the new host before processing; the resume is answered by this option.
    COptions::Get()->SetIntOption(OPTION_FILEEXISTS_DOWNLOAD, CFileExistsNotification::action_resume);
    // The interrupted item is back in the queue of the new host.
    ASSERT_EQ(View().GetFileCount(), 1);
    ASSERT_TRUE(ProcessAll());
    EXPECT_EQ(ReadFile(local / "big.bin"), data);
    const long long moved = LastSuccessfulTransferBytes();
    EXPECT_GT(moved, 0);
    // A resumed transfer moves less than the whole file.
    EXPECT_LT(moved, static_cast<long long>(data.size()));
    EXPECT_TRUE(Failed().GetServers().empty());
}

// Two files of sizes the queue did not know, one after the other on one
// engine: each line lies on the row under its file, each item gets its own
// size, and the totals end at 0.
TEST_F(QueueProcessing, StatusLinesShowEachTransferAndReportItsOwnSize)
{
    ks::test::ProftpdPeer::Options o;
    o.tls = false;
    ks::test::ProftpdPeer ftp(o);
    WriteFile(fs::path(ftp.HomeDir()) / "a.bin", Pattern(150000, 1));
    WriteFile(fs::path(ftp.HomeDir()) / "b.bin", Pattern(400000, 2));
    ftp.Start();
    // One transfer at a time, so b.bin runs on the same engine after a.bin, slowly enough to be
    // seen mid-transfer.
    COptions::Get()->SetIntOption(OPTION_NUMTRANSFERS, 1);
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_INBOUND, 200);
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    const CServer server = Server(ftp.Port(), ftp.User(), ftp.Password());
    // No sizes are given, so both items start with unknown sizes.
    QueueDownload(server, "/", "a.bin", local);
    QueueDownload(server, "/", "b.bin", local);
    View().FinishQueueing(false);
    EXPECT_EQ(View().GetFilesWithUnknownSize(), 2);
    View().SetActive(true);

    // Set if b.bin's item is ever seen carrying a.bin's size of 150000.
    bool secondTookFirstSize = false;
    CStatusLineCtrl* line = nullptr;
    CFileItem* second = nullptr;
    ASSERT_TRUE(host->RunUntil([&] {
        // b.bin's engine record is looked up each check, taking its item and status line; the flag
        // is tested at every check.
        for (t_EngineData* record : View().GetEngineRecords()) {
            if (record->pItem && record->pItem->GetSourceFile() == wxS("b.bin")) {
                second = record->pItem;
                line = record->pStatusLineCtrl;
                secondTookFirstSize |= second->GetSize() == 150000;
            }
        }
        // Waits until the status line is shown and its drawn progress lies between 30% and 90%, so
        // the transfer is mid-way.
        return line && line->IsShown() && line->GetDrawn().permill >= 300 && line->GetDrawn().permill < 900;
    }));
    ASSERT_EQ(View().GetStatusLines().size(), 1u);
    wxRect statusRow;
    // The status row is the row right after b.bin's item.
    ASSERT_TRUE(View().GetItemRect(View().RowOfItem(second) + 1, statusRow));
    // The row's top-left corner is converted from the view's client coordinates to those of the
    // inner window that is the status line's parent.
    const wxPoint onInner = View().GetMainWindow()->ScreenToClient(View().ClientToScreen(statusRow.GetTopLeft()));
    EXPECT_EQ(line->GetParent(), View().GetMainWindow());
    // The status line sits exactly on the status row, with the same height.
    EXPECT_EQ(line->GetPosition().y, onInner.y);
    EXPECT_EQ(line->GetSize().y, statusRow.height);
    ks::test::XvfbDisplay& display = ks::test::GuiSession::Get().Display();
    // The pump keeps host events running while the screenshot waits for the window.
    const auto pump = [&] { host->RunPending(); };
    display.Screenshot(display.FindWindow("^Kestrelon test host$", std::chrono::seconds(30), pump),
                       "queue-status-line", pump);

    ASSERT_TRUE(host->RunUntil([&] {
        // Keeps checking that b.bin never carried a.bin's size while active, until processing
        // ends.
        secondTookFirstSize |= second && second->IsActive() && second->GetSize() == 150000;
        return !View().IsActive() && View().GetActiveCount() == 0;
    }));
    EXPECT_FALSE(secondTookFirstSize);
    // Once all is done, the total queue size and the unknown count both return to 0.
    EXPECT_EQ(View().GetTotalQueueSize(), 0);
    EXPECT_EQ(View().GetFilesWithUnknownSize(), 0);
    ASSERT_EQ(Successful().GetServers().size(), 1u);
    CServerItem* done = Successful().GetServers().front();
    ASSERT_EQ(done->ChildCount(false), 2);
    // The successful items keep their order, each with the size of its own file: 150000 and
    // 400000.
    EXPECT_EQ(static_cast<CFileItem*>(done->ChildAt(0, false))->GetSize(), 150000);
    EXPECT_EQ(static_cast<CFileItem*>(done->ChildAt(1, false))->GetSize(), 400000);
}

// The host killed with SIGKILL while the queue transfers: the next start
// has every queued item (the batch was saved a moment after queueing) and
// completes them.
TEST(QueueKilled, NextStartCompletesEveryQueuedItem)
{
    // The host runs as a separate process here, on its own 1024x768 display, so it can be killed
    // outright.
    ks::test::XvfbDisplay display(1024, 768);
    display.Start();
    ks::test::ProftpdPeer::Options o;
    o.tls = false;
    ks::test::ProftpdPeer ftp(o);
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        files.push_back(Pattern(200000, static_cast<unsigned>(i)));
        WriteFile(fs::path(ftp.HomeDir()) / ("k" + std::to_string(i) + ".bin"), files.back());
    }
    ftp.Start();
    const fs::path local = ks::test::MakeTempDir("queue-killed");

    ks::test::PrivateEnvironment env;
    env.UseDisplay(display);
    ks::test::TestHostProcess host(env);
    host.Start();
    // The reply to "queue" is a word followed by five counts: queued, active, successful, failed
    // and saves; a count that cannot be parsed stays -1.
    const auto state = [&host] {
        std::istringstream line(host.Ask("queue"));
        std::string word;
        int queued = -1, active = -1, successful = -1, failed = -1, saves = -1;
        line >> word >> queued >> active >> successful >> failed >> saves;
        return std::vector<int>{queued, active, successful, failed, saves};
    };
    // Sets an option inside the host process by its number.
    const auto option = [&host](int option, int value) {
        host.Ask("option " + std::to_string(option) + " " + std::to_string(value));
    };
    // Slow enough to be killed in the middle; resumed where a file exists.
    option(OPTION_SPEEDLIMIT_INBOUND, 400);
    option(OPTION_SPEEDLIMIT_ENABLE, 1);
    option(OPTION_FILEEXISTS_DOWNLOAD, CFileExistsNotification::action_resume);
    for (size_t i = 0; i < files.size(); ++i) {
        host.Ask("download " + std::to_string(static_cast<int>(INSECURE_FTP)) + " 127.0.0.1 " +
                 std::to_string(ftp.Port()) + " " + ftp.User() + " " + ftp.Password() + " / k" + std::to_string(i) +
                 ".bin " + local.string() + "/ 200000");
    }
    // Starts processing inside the host process.
    host.Ask("process");
    ASSERT_TRUE(ks::test::PollUntil(
        [&] {
            const std::vector<int> now = state();
            // Waits for at least one save and at least two finished files, so a saved batch exists
            // before the kill.
            return now[4] >= 1 && now[2] >= 2;
        },
        std::chrono::seconds(60)));
    const int done = state()[2];
    // Some files are still unfinished, so the kill interrupts the queue.
    ASSERT_LT(done, static_cast<int>(files.size()));
    host.Kill();

    // Items that ended before the last save are gone from the store; every
    // other one is back (the files below show it).
    host.Start();
    // The restarted host reports the items it loaded from the last save.
    const int restored = state()[0];
    EXPECT_GT(restored, 0);
    // At least one item is restored, and never more than the twelve queued.
    EXPECT_LE(restored, static_cast<int>(files.size()));
    // A one-time resume is not stored with the item: the option answers.
    option(OPTION_FILEEXISTS_DOWNLOAD, CFileExistsNotification::action_resume);
    option(OPTION_SPEEDLIMIT_ENABLE, 0);
    host.Ask("process");
    // Processing ends when nothing is queued and nothing runs.
    ASSERT_TRUE(ks::test::PollUntil(
        [&] {
            const std::vector<int> now = state();
            return now[0] == 0 && now[1] == 0;
        },
        std::chrono::seconds(60)));
    // No item failed; the file comparisons below show each file arrived whole.
    EXPECT_EQ(state()[3], 0);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(ReadFile(local / ("k" + std::to_string(i) + ".bin")), files[i]) << i;
    }
    // The host quits normally with status 0.
    EXPECT_EQ(host.Quit(), 0);
}

// Records each power call by name, in order, into a vector the test owns; the vector must outlive
// this object.
class RecordingPower final : public ks::platform::SystemPower
{
public:
    explicit RecordingPower(std::vector<std::string>& calls) : calls_(calls) {}
    // Always reports that the idle sleep was prevented.
    bool PreventIdleSleep(const std::string&, const std::string&) override
    {
        calls_.push_back("prevent");
        return true;
    }
    void AllowIdleSleep() override { calls_.push_back("allow"); }
    // Always refuses, with an error text, so no power action ever runs.
    bool RunPowerAction(ks::platform::PowerAction, std::string& error) override
    {
        calls_.push_back("power action");
        error = "refused by the test";
        return false;
    }

private:
    std::vector<std::string>& calls_;
};

// The computer is kept awake while the queue processes, once, and let go
// when processing ends by itself.
TEST_F(QueueProcessing, KeptAwakeWhileProcessing)
{
    std::vector<std::string> calls;
    // The power management reads View().IsActive to know whether processing runs, and records
    // through RecordingPower.
    CPowerManagement::Create([this] { return View().IsActive(); }, std::make_unique<RecordingPower>(calls));
    ks::test::ScriptedFtpPeer ftp;
    WriteFile(fs::path(ftp.RootDir()) / "one.bin", "1");
    WriteFile(fs::path(ftp.RootDir()) / "two.bin", "22");
    ftp.Start();
    const CServer server = Server(ftp.Port(), ftp.User(), ftp.Password());
    // Two files, so a prevent per file would show as a second "prevent".
    QueueDownload(server, "/", "one.bin", local, 1);
    QueueDownload(server, "/", "two.bin", local, 2);
    View().FinishQueueing(false);
    const bool ended = ProcessAll();
    // Destroyed before the assertion, so it is torn down even when processing timed out.
    CPowerManagement::Destroy();
    ASSERT_TRUE(ended);
    // Exactly one prevent while processing and one allow once it ends, with no power action.
    EXPECT_EQ(calls, (std::vector<std::string>{"prevent", "allow"}));
}

}  // namespace
