// A server that closes the queue's open connection ("421" and a close, as
// one whose idle limit ran out) just as the queue gives that connection its
// next item, in each order in which the engine can take the close and the
// item's command: the close reaches the queue as an idle connection's, and
// the command's own reply says that there was no connection. That is no
// fault of the item: the queue logs in again and does the work, counting
// nothing, even with no reconnect allowed. A server that ends every login
// at once, though, cannot keep an item for ever, also over a connection
// that a tab lends; and a refusal that closes the connection counts once.

#include "host_session.h"

#include "engine/event_loop.h"
#include "engine/kestrelon_engine.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/local/local_path.h"
#include "engine/net/socket_events.h"
#include "engine/option_index.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "engine/support/socket_test_helpers.h"
#include "interface/app/options.h"
#include "interface/queue/file_item.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_engine_data.h"
#include "interface/queue/queue_view.h"
#include "interface/queue/queue_view_failed.h"
#include "interface/queue/queue_view_successful.h"
#include "interface/queue/server_item.h"
#include "interface/tab/state.h"
#include "support/scripted_ftp_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

// Named, so that its helpers meet no other file's in a batch of test files.
namespace queue_closed_connection {

namespace fs = std::filesystem;

using ks::test::LoopGate;
using ks::test::ScriptedFtpPeer;

wxString Wx(const std::string& text)
{
    return wxString::FromUTF8(text);
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// How the server's close meets the item's command.
enum class CloseOrder
{
    // The "421" waits to be read when the command is submitted (the
    // connection still counts as up); the close follows before the command
    // starts, and the engine reads both ahead of it.
    goodbyeReadBeforeTheCommandStarts,
    // The command is submitted while the connection is up; the server
    // closes (without a word) before the command starts.
    closeBeforeTheCommandStarts,
};

// The item that meets the close.
enum class Work
{
    upload,
    emptyFolder,
};

// True once the engines' loop, held by a gate, has a readiness of `type`
// waiting for a socket.
bool SocketEventQueued(CEventLoop& loop, SocketEventType type)
{
    bool queued = false;
    loop.FilterEvents([&](std::pair<CEventHandler*, CEventBase*>& pending) {
        if (pending.second->derived_type() == CSocketEvent::type()) {
            queued = queued || std::get<1>(static_cast<const CSocketEvent&>(*pending.second).v_) == type;
        }
        return false;
    });
    return queued;
}

class QueueClosedConnection : public ::testing::Test
{
protected:
    QueueClosedConnection() { ks::test::StartHostGui(); }

    static CServer Server(const ScriptedFtpPeer& ftp)
    {
        CServer server;
        server.SetProtocol(INSECURE_FTP);
        server.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(ftp.Port()));
        server.SetLogonType(NORMAL);
        server.SetUser(Wx(ftp.User()), Wx(ftp.Password()));
        return server;
    }

    // Uploads `name` with `content` from the local folder to "/".
    void QueueUpload(ks::test::TestHost& host, const CServer& server, const std::string& name,
                     const std::string& content)
    {
        std::ofstream(local / name, std::ios::binary) << content;
        host.QueueView().QueueFile(true, false, Wx(name), wxString(), CLocalPath(Wx(local.string() + "/")),
                                   CServerPath(wxS("/")), server, static_cast<int64_t>(content.size()));
    }

    void QueueDownload(ks::test::TestHost& host, const CServer& server, const std::string& name)
    {
        host.QueueView().QueueFile(true, true, Wx(name), wxString(), CLocalPath(Wx(local.string() + "/")),
                                   CServerPath(wxS("/")), server, -1);
    }

    // The upload of an empty folder: "/empty" made on the server.
    void QueueEmptyFolder(ks::test::TestHost& host, const CServer& server)
    {
        host.QueueView().QueueFile(true, false, wxString(), wxS("empty"), CLocalPath(Wx(local.string() + "/")),
                                   CServerPath(wxS("/")), server, 0);
    }

    // Runs the queue until it stops; the one failed item, or null (the
    // failure reported) when the failed list holds anything else.
    static const CFileItem* RunToTheFailedItem(ks::test::TestHost& host)
    {
        CQueueView& view = host.QueueView();
        view.FinishQueueing(false);
        view.SetActive(true);
        if (!host.RunUntil([&] { return !view.IsActive() && view.GetActiveCount() == 0; })) {
            ADD_FAILURE() << "the queue did not stop";
            return nullptr;
        }
        const auto& failed = host.Queue().GetQueueView_Failed()->GetServers();
        if (failed.size() != 1u || failed.front()->ChildCount(false) != 1) {
            ADD_FAILURE() << "not one failed item: " << failed.size() << " servers";
            return nullptr;
        }
        return static_cast<CFileItem*>(failed.front()->ChildAt(0, false));
    }

    const fs::path local{ks::test::MakeTempDir("queue-closed-local")};
};

TEST_F(QueueClosedConnection, TheItemGoesOnAfterAReconnectUncounted)
{
    const struct
    {
        const char* name;
        CloseOrder order;
        Work work;
    } cases[] = {
        {"421 read before the upload starts", CloseOrder::goodbyeReadBeforeTheCommandStarts, Work::upload},
        {"421 read before the folder is made", CloseOrder::goodbyeReadBeforeTheCommandStarts, Work::emptyFolder},
        {"close before the upload starts", CloseOrder::closeBeforeTheCommandStarts, Work::upload},
        {"close before the folder is made", CloseOrder::closeBeforeTheCommandStarts, Work::emptyFolder},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A row that fails stops there; the next row runs all the same.
        [&] {
            ScriptedFtpPeer ftp;
            ftp.Start();
            const fs::path root(ftp.RootDir());
            ks::test::TestHost host;
            CQueueView& view = host.QueueView();
            COptions::Get()->SetIntOption(OPTION_RECONNECTCOUNT, 0);
            const CServer server = Server(ftp);

            // A first item leaves the queue's engine logged in and idle.
            QueueUpload(host, server, "first.txt", "first");
            view.FinishQueueing(false);
            view.SetActive(true);
            ASSERT_TRUE(host.RunUntil([&] { return !view.IsActive() && view.GetActiveCount() == 0; }));
            ASSERT_EQ(view.GetEngineRecords().size(), 1u);
            const t_EngineData& record = *view.GetEngineRecords().front();
            CKestrelonEngine& engine = *record.pEngine;
            ASSERT_TRUE(engine.IsConnected());

            CEventLoop& loop = host.Context().GetEventLoop();
            LoopGate gate(loop);
            gate.Close();
            ASSERT_FALSE(SocketEventQueued(loop, SocketEventType::read));
            if (c.order == CloseOrder::goodbyeReadBeforeTheCommandStarts) {
                // The bytes wait for the engine ahead of the command; the
                // connection still counts as up when the command is submitted.
                ftp.SayToSessions("421 Timeout: closing control connection.");
                ASSERT_TRUE(host.RunUntil([&] { return SocketEventQueued(loop, SocketEventType::read); }));
            }

            if (c.work == Work::upload) {
                QueueUpload(host, server, "second.txt", "second");
            }
            else {
                QueueEmptyFolder(host, server);
            }
            view.FinishQueueing(false);
            view.SetActive(true);
            const auto expected = c.work == Work::upload ? t_EngineData::transfer : t_EngineData::mkdir;
            ASSERT_TRUE(host.RunUntil([&] { return record.active && record.state == expected && engine.IsBusy(); }));

            ftp.HangUpSessions();
            ASSERT_TRUE(host.RunUntil([&] { return !engine.IsConnected(); }));
            if (c.order == CloseOrder::closeBeforeTheCommandStarts) {
                ASSERT_TRUE(host.RunUntil([&] { return SocketEventQueued(loop, SocketEventType::close); }));
            }
            gate.Open();

            ASSERT_TRUE(host.RunUntil([&] { return !view.IsActive() && view.GetActiveCount() == 0; }));
            EXPECT_TRUE(host.Queue().GetQueueView_Failed()->GetServers().empty());
            if (c.work == Work::upload) {
                EXPECT_EQ(ReadFile(root / "second.txt"), "second");
            }
            else {
                EXPECT_TRUE(fs::is_directory(root / "empty"));
            }
            // Logged in again for the item.
            const std::vector<std::string> commands = ftp.Commands();
            EXPECT_EQ(std::count(commands.begin(), commands.end(), "PASS " + ftp.Password()), 2);
            const auto& done = host.Queue().GetQueueView_Successful()->GetServers();
            ASSERT_EQ(done.size(), 1u);
            ASSERT_EQ(done.front()->ChildCount(false), 2);
            EXPECT_EQ(static_cast<CFileItem*>(done.front()->ChildAt(1, false))->m_errorCount, 0);
        }();
    }
}

// A server that ends every login right after it (its last logon reply,
// then the close): each time the item's step finds the connection gone.
// The connection was the one the queue logged in with for the item, so it
// counts as lost, and the item fails after the reconnect count instead of
// logging in for ever. So too over a tab's connection, which the queue
// borrows for a server that takes one connection only: the tab's own
// connection, closed before the item came, counts nothing, and each login
// of the queue's on the tab's engine counts before the engine goes back.
TEST_F(QueueClosedConnection, AServerThatEndsEveryLoginFailsTheItemAfterTheCount)
{
    const struct
    {
        const char* name;
        Work work;
        bool overATabsConnection;
    } cases[] = {
        {"upload", Work::upload, false},
        {"empty folder", Work::emptyFolder, false},
        {"upload over a tab's connection", Work::upload, true},
        {"empty folder over a tab's connection", Work::emptyFolder, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        [&] {
            ScriptedFtpPeer ftp;
            // Without MLST and MLSD the logon ends with "OPTS UTF8 ON".
            ftp.Disable("MLST");
            ftp.Disable("MLSD");
            if (!c.overATabsConnection) {
                ftp.CloseAfter("OPTS");
            }
            ftp.Start();
            ks::test::TestHost host;
            CQueueView& view = host.QueueView();
            COptions::Get()->SetIntOption(OPTION_RECONNECTCOUNT, 1);
            CServer server = Server(ftp);
            const std::string login = "PASS " + ftp.Password();
            const auto logins = [&] {
                const std::vector<std::string> commands = ftp.Commands();
                return std::count(commands.begin(), commands.end(), login);
            };

            CState* tab = nullptr;
            if (c.overATabsConnection) {
                server.SetMaximumMultipleConnections(1);
                tab = &host.NewTab();
                ASSERT_TRUE(host.Connect(*tab, server));
                // From now on the server ends every login, and the tab's
                // connection is gone before the item comes.
                ftp.CloseAfterFromNow("OPTS");
                ftp.HangUpSessions();
                ASSERT_TRUE(host.RunUntil([&] { return !tab->GetEngine()->IsConnected(); }));
            }
            const auto loginsBefore = logins();

            if (c.work == Work::upload) {
                QueueUpload(host, server, "file.txt", "file");
            }
            else {
                QueueEmptyFolder(host, server);
            }
            const CFileItem* item = RunToTheFailedItem(host);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->GetStatusMessage(), QueueStatus_disconnected);
            EXPECT_EQ(item->m_errorCount, 2);
            // Both logins for the item succeeded; no third was tried.
            EXPECT_EQ(logins() - loginsBefore, 2);
            if (tab) {
                // The queue gave the tab its engine back.
                const auto& records = view.GetEngineRecords();
                EXPECT_TRUE(std::none_of(records.begin(), records.end(),
                                         [](const t_EngineData* record) { return record->transient; }));
                EXPECT_TRUE(host.RunUntil([&] { return tab->IsRemoteIdle(); }));
            }
        }();
    }
}

// The server refuses the item's transfer with "421" and closes the
// connection: one event of the server's, one count. The next attempt finds
// the connection gone and logs in again uncounted, so the item gets the
// reconnect count's attempts after the first.
TEST_F(QueueClosedConnection, ARefusalThatClosesTheConnectionCountsOnce)
{
    const struct
    {
        const char* command;
        bool download;
    } cases[] = {{"STOR", false}, {"RETR", true}};
    constexpr int kReconnectCount = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        [&] {
            ScriptedFtpPeer ftp;
            ftp.Reply(c.command, "421 Service not available, closing control connection.");
            std::ofstream(fs::path(ftp.RootDir()) / "remote.txt", std::ios::binary) << "remote";
            ftp.Start();
            ks::test::TestHost host;
            host.QueueView();  // made before the options change, as in the other cases
            COptions::Get()->SetIntOption(OPTION_RECONNECTCOUNT, kReconnectCount);
            const CServer server = Server(ftp);
            if (c.download) {
                QueueDownload(host, server, "remote.txt");
            }
            else {
                QueueUpload(host, server, "local.txt", "local");
            }
            const CFileItem* item = RunToTheFailedItem(host);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->m_errorCount, kReconnectCount + 1);
            const std::vector<std::string> commands = ftp.Commands();
            const auto attempts = std::count_if(commands.begin(), commands.end(), [&](const std::string& line) {
                return line.rfind(std::string(c.command) + " ", 0) == 0;
            });
            EXPECT_EQ(attempts, kReconnectCount + 1);
            EXPECT_EQ(std::count(commands.begin(), commands.end(), "PASS " + ftp.Password()), kReconnectCount + 1);
        }();
    }
}

}  // namespace queue_closed_connection
