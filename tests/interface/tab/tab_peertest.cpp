// A tab against real FTP servers: its engine on a console event loop, its
// notifications through the dispatch, its commands through the command
// queue. The server records use insecure FTP, which never negotiates TLS.

#include "tab_test_support.h"

#include "engine/kestrelon_engine.h"
#include "engine/listing/directory_listing.h"
#include "engine/notification.h"
#include "engine/reply_codes.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/state.h"
#include "support/proftpd_peer.h"
#include "support/scripted_ftp_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using ks::test::GrantRecorder;
using ks::test::RecordingHandler;

class TabPeer : public ::testing::Test
{
protected:
    TabPeer()
    {
        state.RegisterHandler(&heard, STATECHANGE_REMOTE_DIR, false);
        state.RegisterHandler(&heard, STATECHANGE_REMOTE_IDLE, false);
        state.RegisterHandler(&heard, STATECHANGE_SERVER, false);
        host.Dispatch().SetLogHandoff(
            [this](std::unique_ptr<CLogmsgNotification> line) { log.push_back(line->msg.utf8_string()); });
        host.Dispatch().SetQueueHandoff([this](CKestrelonEngine&, std::unique_ptr<CNotification> n) {
            if (n->GetID() == NotificationId::operation) {
                toQueue.push_back(static_cast<COperationNotification&>(*n).nReplyCode);
            }
        });
        host.Dispatch().SetEngineGrantTarget(&grants);
    }

    ~TabPeer() override { host.Dispatch().SetEngineGrantTarget(nullptr); }

    void StartProftpd(const std::string& extraConfig = std::string())
    {
        ks::test::ProftpdPeer::Options o;
        o.tls = false;
        o.extra_config = extraConfig;
        proftpd = std::make_unique<ks::test::ProftpdPeer>(o);
        std::ofstream(proftpd->HomeDir() + "/hello.txt") << "hello\n";
        proftpd->Start();
        server = ks::test::FtpServer("127.0.0.1", static_cast<unsigned int>(proftpd->Port()),
                                     wxString::FromUTF8(proftpd->User()), wxString::FromUTF8(proftpd->Password()),
                                     INSECURE_FTP);
    }

    bool WaitIdle() { return host.RunUntil([this] { return state.IsRemoteIdle(); }); }

    // Connected and listed.
    void Connect()
    {
        ASSERT_TRUE(state.Connect(server, CServerPath("/")));
        ASSERT_TRUE(WaitIdle());
        ASSERT_TRUE(state.GetEngine()->IsConnected());
        ASSERT_NE(state.GetRemoteDir(), nullptr);
        heard.heard.clear();
        log.clear();
    }

    int Logged(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& line : log) {
            n += line.rfind(prefix, 0) == 0;
        }
        return n;
    }

    bool Shows(const char* name) const
    {
        const auto listing = state.GetRemoteDir();
        return listing && listing->FindFileCaseSensitive(name) >= 0;
    }

    ks::test::TabHost host;
    CState& state{host.NewTab()};
    RecordingHandler heard{&state};
    GrantRecorder grants;
    std::vector<std::string> log;
    std::vector<int> toQueue;
    std::unique_ptr<ks::test::ProftpdPeer> proftpd;
    CServer server;
};

TEST_F(TabPeer, ConnectsAndShowsTheListing)
{
    StartProftpd();
    ASSERT_TRUE(state.Connect(server, CServerPath()));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(state.IsRemoteConnected());
    EXPECT_TRUE(state.ConnectSucceeded());
    EXPECT_EQ(heard.Count(STATECHANGE_REMOTE_DIR), 1);
    ASSERT_NE(state.GetRemoteDir(), nullptr);
    EXPECT_EQ(state.GetRemotePath().GetPath(), "/");
    EXPECT_TRUE(Shows("hello.txt"));
    EXPECT_EQ(state.GetLastServerPath().GetPath(), "/");
    EXPECT_EQ(state.GetTitle(), "ftp://" + proftpd->User() + "@127.0.0.1:" + std::to_string(proftpd->Port()));
}

TEST_F(TabPeer, AWrongPasswordLeavesTheTabNotConnected)
{
    StartProftpd();
    server.SetUser(server.GetUser(), "wrong");
    ASSERT_TRUE(state.Connect(server, CServerPath("/")));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(state.GetServer(), nullptr);
    EXPECT_EQ(state.GetTitle(), "Not connected");
    EXPECT_EQ(state.GetRemoteDir(), nullptr);
    EXPECT_EQ(state.GetLastServer(), server);
}

TEST_F(TabPeer, AConnectionDroppedBetweenCommandsIsMadeAgainForTheNextCommand)
{
    // Long enough that a loaded machine's reconnect and login never sit a
    // whole idle limit between two commands.
    StartProftpd("TimeoutIdle 3");
    Connect();
    // The server ends the idle connection; its report (an operation end
    // without command) reaches the command queue, which changes nothing.
    // The dispatch asks its quit question after each operation end.
    int operationEnds = 0;
    host.Dispatch().SetQuitQuestion([&operationEnds] {
        ++operationEnds;
        return false;
    });
    ASSERT_TRUE(host.RunUntil([&operationEnds] { return operationEnds == 1; }));
    EXPECT_FALSE(state.GetEngine()->IsConnected());
    EXPECT_TRUE(state.IsRemoteIdle());
    EXPECT_NE(state.GetServer(), nullptr);

    ASSERT_TRUE(state.RefreshRemote());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Logged("Connecting to "), 1);
    EXPECT_EQ(heard.Count(STATECHANGE_REMOTE_DIR), 1);
    EXPECT_TRUE(Shows("hello.txt"));
    EXPECT_NE(state.GetServer(), nullptr);
}

TEST_F(TabPeer, AConnectWhileConnectedDisconnectsFirst)
{
    StartProftpd();
    Connect();
    ASSERT_TRUE(state.Connect(server, CServerPath("/")));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Logged("Disconnected from server"), 1);
    EXPECT_EQ(Logged("Connecting to "), 1);
    EXPECT_TRUE(state.GetEngine()->IsConnected());
    EXPECT_TRUE(Shows("hello.txt"));
    EXPECT_NE(state.GetServer(), nullptr);
}

TEST_F(TabPeer, AFailedConnectDropsOnlyTheCommandsThatDependedOnIt)
{
    StartProftpd();
    CServer wrong = server;
    wrong.SetUser(server.GetUser(), "wrong");
    state.SetServer(&server);
    CCommandQueue& queue = *state.GetCommandQueue();
    queue.ProcessCommand(std::make_unique<CConnectCommand>(wrong));
    queue.ProcessCommand(std::make_unique<CListCommand>(CServerPath("/first")));
    queue.ProcessCommand(std::make_unique<CConnectCommand>(server));
    queue.ProcessCommand(std::make_unique<CListCommand>(CServerPath("/")));
    ASSERT_TRUE(WaitIdle());

    EXPECT_EQ(Logged("Connecting to "), 2);
    ASSERT_EQ(heard.Count(STATECHANGE_REMOTE_DIR), 1);
    EXPECT_EQ(state.GetRemotePath().GetPath(), "/");
    EXPECT_TRUE(state.GetEngine()->IsConnected());
    EXPECT_NE(state.GetServer(), nullptr);
}

// A server that ends every login right after it (its last logon reply,
// then the close): the listing after the tab's connect finds the connection
// gone each time. The tab logs in again "Reconnect count" times at most,
// then the listing fails, the log says why (when the tab gave up at the
// count) and the tab is idle.
TEST_F(TabPeer, AServerThatEndsEveryLoginStopsTheTabAfterTheReconnectCount)
{
    for (const int reconnectCount : {0, 2}) {
        SCOPED_TRACE("reconnect count " + std::to_string(reconnectCount));
        ks::test::ScriptedFtpPeer ftp;
        // Without MLST and MLSD the logon ends with "OPTS UTF8 ON".
        ftp.Disable("MLST");
        ftp.Disable("MLSD");
        ftp.CloseAfter("OPTS");
        ftp.Start();
        COptions::Get()->SetIntOption(OPTION_RECONNECTCOUNT, reconnectCount);
        server = ks::test::FtpServer("127.0.0.1", static_cast<unsigned int>(ftp.Port()),
                                     wxString::FromUTF8(ftp.User()), wxString::FromUTF8(ftp.Password()),
                                     INSECURE_FTP);
        log.clear();
        ASSERT_TRUE(state.Connect(server, CServerPath("/")));
        ASSERT_TRUE(WaitIdle());

        // Where the listing started before the engine had taken the close
        // (both came with the login's last reply), it fails as disconnected
        // and the tab stops sooner, without the line; never later.
        const std::vector<std::string> commands = ftp.Commands();
        const auto logins = std::count(commands.begin(), commands.end(), "PASS " + ftp.Password());
        EXPECT_GE(logins, 1);
        EXPECT_LE(logins, reconnectCount + 1);
        if (Logged("The server ended ") > 0) {
            EXPECT_EQ(Logged("The server ended "), 1);
            EXPECT_EQ(logins, reconnectCount + 1) << "the tab gave up before the count";
        }
        EXPECT_EQ(state.GetRemoteDir(), nullptr);
        EXPECT_FALSE(state.GetEngine()->IsConnected());
    }
}

TEST_F(TabPeer, CancelEndsASlowListing)
{
    ks::test::ScriptedFtpPeer ftp;
    ftp.Delay("MLSD", 30);
    ftp.Delay("LIST", 30);
    ftp.Start();
    server = ks::test::FtpServer("127.0.0.1", static_cast<unsigned int>(ftp.Port()),
                                 wxString::FromUTF8(ftp.User()), wxString::FromUTF8(ftp.Password()), INSECURE_FTP);
    ASSERT_TRUE(state.Connect(server, CServerPath("/")));
    // Wait for the listing command to reach the server.
    ASSERT_TRUE(host.RunUntil([&ftp] {
        for (const std::string& command : ftp.Commands()) {
            if (command.rfind("MLSD", 0) == 0 || command.rfind("LIST", 0) == 0) {
                return true;
            }
        }
        return false;
    }));
    heard.heard.clear();

    EXPECT_FALSE(state.GetCommandQueue()->Cancel());
    EXPECT_FALSE(state.IsRemoteIdle());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(heard.Count(STATECHANGE_REMOTE_IDLE), 1);
    EXPECT_TRUE(state.GetCommandQueue()->Cancel());
}

TEST_F(TabPeer, TheEngineIsLentAndGivenBackWhileCommandsWait)
{
    StartProftpd();
    Connect();
    CCommandQueue& queue = *state.GetCommandQueue();
    queue.RequestExclusiveEngine(true);
    ASSERT_TRUE(host.RunUntil([this] { return !grants.ids.empty(); }));
    CKestrelonEngine* lent = queue.GetEngineExclusive(grants.ids[0]);
    ASSERT_EQ(lent, state.GetEngine());

    // A command of the tab waits; the borrower's own command runs and its
    // end goes to the transfer queue.
    ASSERT_TRUE(state.ChangeRemoteDir(CServerPath("/"), wxString(), LIST_FLAG_REFRESH));
    ASSERT_EQ(lent->Execute(CRawCommand("NOOP")), KS_REPLY_WOULDBLOCK);
    ASSERT_TRUE(host.RunUntil([this] { return !toQueue.empty(); }));
    EXPECT_EQ(toQueue[0], KS_REPLY_OK);
    EXPECT_EQ(heard.Count(STATECHANGE_REMOTE_DIR), 0);
    EXPECT_FALSE(state.IsRemoteIdle());

    queue.ReleaseEngine();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(heard.Count(STATECHANGE_REMOTE_DIR), 1);
    EXPECT_TRUE(Shows("hello.txt"));
    EXPECT_EQ(toQueue.size(), 1u);
}

}  // namespace
