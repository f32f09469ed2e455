// Which queued items the queue starts, and how it asks for passwords: the
// scheduling rules (transfer count, priorities across servers, direction
// limits) as one table against three real servers, and a server whose
// password is asked at connect time, one dialog at a time, in the test host.

#include "host_session.h"
#include "transfer_tree.h"

#include "engine/kestrelon_engine.h"
#include "engine/local/local_path.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/app/login_manager.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/queue/file_item.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_engine_data.h"
#include "interface/queue/queue_storage.h"
#include "interface/queue/queue_view.h"
#include "interface/queue/queue_view_failed.h"
#include "interface/queue/server_item.h"
#include "support/proftpd_peer.h"
#include "support/scripted_ftp_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ks::test::AskGui;
using ks::test::ClickControl;
using ks::test::GuiSession;
using ks::test::Pattern;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const fs::path& path, const std::string& data)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

CLocalPath LocalDir(const fs::path& path)
{
    return CLocalPath(wxString::FromUTF8(path.string() + "/"));
}

class QueueScheduling : public ::testing::Test
{
protected:
    QueueScheduling()
    {
        ks::test::StartHostGui();
        host = std::make_unique<ks::test::TestHost>();
        local = ks::test::MakeTempDir("queue-local");
    }

    ~QueueScheduling() override { CQueueView::SetIdleDisconnectDelayForTesting(60000); }

    static CServer Server(int port, const std::string& user, const std::string& password,
                          LogonType logonType = NORMAL)
    {
        CServer server;
        server.SetProtocol(INSECURE_FTP);
        server.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(port));
        server.SetLogonType(logonType);
        server.SetUser(wxString::FromUTF8(user), wxString::FromUTF8(password));
        return server;
    }

    CQueueView& View() { return host->QueueView(); }
    CQueueViewFailed& Failed() { return *host->Queue().GetQueueView_Failed(); }

    bool Finished() { return !View().IsActive() && View().GetActiveCount() == 0; }

    // The queued files of every list, with their status.
    static std::vector<CFileItem*> Files(CQueueViewBase& list)
    {
        std::vector<CFileItem*> files;
        for (CServerItem* server : list.GetServers()) {
            for (int i = 0; i < server->ChildCount(false); ++i) {
                files.push_back(static_cast<CFileItem*>(server->ChildAt(i, false)));
            }
        }
        return files;
    }

    // Asks for the server's password at connect time and answers the prompt
    // with `password`, "remember" ticked. Empty when the prompt was answered;
    // `given` tells whether the login manager handed the password out.
    static std::string RememberPassword(const CServer& server, const std::string& password, bool& given)
    {
        CServer asked = server;
        return ks::test::WhileShown([&] { given = CLoginManager::Get().GetPassword(asked, false); }, [&] {
            const std::string window = GuiSession::Get().Display().FindWindow("^Enter password$");
            ks::test::TypeInto("ID_PASSWORD", password);
            ClickControl(window, "ID_REMEMBER");
            if (!ks::test::WaitChecked("ID_REMEMBER", true)) {
                throw std::runtime_error("remember stayed unticked");
            }
            ClickControl(window, "wxID_OK");
        });
    }

    std::unique_ptr<ks::test::TestHost> host;
    fs::path local;
};

// The queue's scheduling rules as a table. Each case queues its items on
// three servers and switches processing on; the items started by that one
// pass are read from the engine records in their order (all records are
// idle and disconnected at the start of a case, so the first item started
// takes the first record). Then everything runs to its end.
TEST_F(QueueScheduling, StartOrderFollowsPrioritiesAndLimits)
{
    std::vector<std::unique_ptr<ks::test::ScriptedFtpPeer>> peers;
    std::vector<CServer> servers;
    for (int i = 0; i < 3; ++i) {
        auto peer = std::make_unique<ks::test::ScriptedFtpPeer>();
        for (const char* name : {"a", "b", "c"}) {
            WriteFile(fs::path(peer->RootDir()) / (name + std::to_string(i) + ".bin"), Pattern(2000, i));
        }
        peer->Start();
        servers.push_back(Server(peer->Port(), peer->User(), peer->Password()));
        peers.push_back(std::move(peer));
    }
    WriteFile(local / "up" / "u.bin", Pattern(3000, 9));
    CQueueView::SetIdleDisconnectDelayForTesting(20);

    struct Item
    {
        int server;
        const char* name;  // downloads "<name><server>.bin"; "u" uploads u.bin as "u<case><server>.bin"
        QueuePriority priority;
    };
    struct Case
    {
        const char* what;
        int transfers;
        int downloadLimit;
        int uploadLimit;
        std::vector<Item> items;
        std::vector<std::string> started;  // in start order
    };
    const QueuePriority normal = QueuePriority_normal;
    const QueuePriority high = QueuePriority_high;
    const std::vector<Case> cases = {
        {"one item on each server", 2, 0, 0, {{0, "a", normal}, {1, "a", normal}, {2, "a", normal}}, {"a0", "a1"}},
        {"the third server's item first",
         2,
         0,
         0,
         {{0, "a", normal}, {1, "a", normal}, {2, "a", high}},
         {"a2", "a0"}},
        {"a server's items of the best priority before a later server",
         2,
         0,
         0,
         {{0, "a", normal}, {1, "a", high}, {1, "b", high}, {2, "a", high}},
         {"a1", "b1"}},
        {"the download limit makes the next start an upload",
         3,
         1,
         0,
         {{0, "a", high}, {0, "b", high}, {1, "u", normal}, {2, "a", normal}},
         {"a0", "u"}},
        {"both limits reached: nothing more starts",
         3,
         1,
         1,
         {{0, "a", normal}, {1, "u", normal}, {1, "b", high}, {2, "u", normal}},
         {"b1", "u"}},
    };

    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++caseNumber;
        COptions::Get()->SetIntOption(OPTION_NUMTRANSFERS, c.transfers);
        COptions::Get()->SetIntOption(OPTION_CONCURRENTDOWNLOADLIMIT, c.downloadLimit);
        COptions::Get()->SetIntOption(OPTION_CONCURRENTUPLOADLIMIT, c.uploadLimit);
        const fs::path target = local / ("case" + std::to_string(caseNumber));
        fs::create_directories(target);
        for (size_t i = 0; i < c.items.size(); ++i) {
            const Item& item = c.items[i];
            // One batch per server.
            if (i > 0 && c.items[i - 1].server != item.server) {
                View().FinishQueueing(false);
            }
            const std::string suffix = std::to_string(item.server) + ".bin";
            if (std::string(item.name) == "u") {
                View().QueueFile(true, false, wxS("u.bin"),
                                 wxString::FromUTF8("u" + std::to_string(caseNumber) + suffix), LocalDir(local / "up"),
                                 CServerPath(wxS("/")), servers[item.server], 3000, CEditHandler::none, item.priority);
            }
            else {
                View().QueueFile(true, true, wxString::FromUTF8(item.name + suffix), wxString(), LocalDir(target),
                                 CServerPath(wxS("/")), servers[item.server], 2000, CEditHandler::none,
                                 item.priority);
            }
        }
        View().FinishQueueing(false);

        View().SetActive(true);
        std::vector<std::string> started;
        for (const t_EngineData* record : View().GetEngineRecords()) {
            if (!record->active || !record->pItem) {
                continue;
            }
            const auto* file = static_cast<const CFileItem*>(record->pItem);
            std::string name = (file->Download() ? file->GetRemoteFile() : file->GetLocalFile()).utf8_string();
            name = name.substr(0, name.find('.'));
            if (!file->Download()) {
                name = "u";
            }
            else {
                EXPECT_TRUE(static_cast<const CServerItem*>(file->TopLevelItem())->GetServer() ==
                            servers[static_cast<size_t>(name.back() - '0')])
                    << name;
            }
            started.push_back(name);
        }
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(View().GetActiveCount(), static_cast<int>(c.started.size()));

        ASSERT_TRUE(host->RunUntil([&] { return Finished(); }));
        EXPECT_TRUE(Failed().GetServers().empty());
        for (const Item& item : c.items) {
            if (std::string(item.name) != "u") {
                const std::string name = item.name + std::to_string(item.server) + ".bin";
                EXPECT_TRUE(ReadFile(target / name) == Pattern(2000, item.server)) << name;
            }
            else {
                const std::string name = "u" + std::to_string(caseNumber) + std::to_string(item.server) + ".bin";
                EXPECT_TRUE(ReadFile(fs::path(peers[item.server]->RootDir()) / name) == Pattern(3000, 9)) << name;
            }
        }
        // The next case starts with every record idle and disconnected.
        ASSERT_TRUE(host->RunUntil([&] {
            for (const t_EngineData* record : View().GetEngineRecords()) {
                if (record->state != t_EngineData::none || (record->pEngine && record->pEngine->IsConnected())) {
                    return false;
                }
            }
            return true;
        }));
    }
}

// An item queued while the only record disconnects after its idle time:
// the item waits for the record instead of going to an engine that is
// busy disconnecting (the engine refused it, or its answer to the
// disconnect was taken for the item's). The record's idle timer is run out
// by hand, and the item queued in the same turn of the event loop.
TEST_F(QueueScheduling, ItemWaitsForARecordThatDisconnects)
{
    ks::test::ScriptedFtpPeer ftp;
    WriteFile(fs::path(ftp.RootDir()) / "first.bin", Pattern(1000, 1));
    WriteFile(fs::path(ftp.RootDir()) / "second.bin", Pattern(1000, 2));
    ftp.Start();
    COptions::Get()->SetIntOption(OPTION_NUMTRANSFERS, 1);
    const CServer server = Server(ftp.Port(), ftp.User(), ftp.Password());
    View().QueueFile(true, true, wxS("first.bin"), wxString(), LocalDir(local), CServerPath(wxS("/")), server, 1000);
    View().FinishQueueing(false);
    View().SetActive(true);
    ASSERT_TRUE(host->RunUntil([&] { return Finished(); }));
    ASSERT_EQ(View().GetEngineRecords().size(), 1u);
    t_EngineData& record = *View().GetEngineRecords().front();
    ASSERT_TRUE(record.idleDisconnectTimer);
    ASSERT_TRUE(record.pEngine->IsConnected());

    record.idleDisconnectTimer->Stop();
    wxTimerEvent expired(*record.idleDisconnectTimer);
    View().GetEventHandler()->ProcessEvent(expired);
    View().QueueFile(true, true, wxS("second.bin"), wxString(), LocalDir(local), CServerPath(wxS("/")), server,
                     1000);
    View().FinishQueueing(false);
    View().SetActive(true);
    ASSERT_TRUE(host->RunUntil([&] { return Finished() && View().GetServers().empty(); }));
    EXPECT_TRUE(Failed().GetServers().empty());
    EXPECT_TRUE(ReadFile(local / "second.bin") == Pattern(1000, 2));
    EXPECT_EQ(View().GetEngineRecords().size(), 1u);
}

// A server that leaves the password to connect time, as proftpd's user:
// every engine for it asks, one dialog after the other (the dialog's
// "remember" stays unticked, so nothing answers the second engine).
class QueuePasswords : public QueueScheduling
{
protected:
    QueuePasswords()
    {
        ks::test::ProftpdPeer::Options o;
        o.tls = false;
        ftp = std::make_unique<ks::test::ProftpdPeer>(o);
        for (int i = 0; i < 2; ++i) {
            WriteFile(fs::path(ftp->HomeDir()) / ("f" + std::to_string(i) + ".bin"), Pattern(5000, i));
        }
        ftp->Start();
        COptions::Get()->SetIntOption(OPTION_NUMTRANSFERS, 2);
        const CServer server = Server(ftp->Port(), ftp->User(), "", ASK);
        for (int i = 0; i < 2; ++i) {
            View().QueueFile(true, true, wxString::FromUTF8("f" + std::to_string(i) + ".bin"), wxString(),
                             LocalDir(local), CServerPath(wxS("/")), server, 5000);
        }
        View().FinishQueueing(false);
    }

    static ks::test::XvfbDisplay& Display() { return GuiSession::Get().Display(); }

    // Called on the user thread: the open modal dialogs and how many queued
    // files wait for a password.
    static int ModalDialogs()
    {
        return AskGui<int>([] {
            int count = 0;
            for (wxWindow* w : wxTopLevelWindows) {
                auto* dialog = dynamic_cast<wxDialog*>(w);
                count += dialog && dialog->IsModal() ? 1 : 0;
            }
            return count;
        });
    }
    int WaitingForPassword()
    {
        return AskGui<int>([this] {
            int waiting = 0;
            for (CFileItem* file : Files(View())) {
                waiting += file->GetStatusMessage() == QueueStatus_wait_password ? 1 : 0;
            }
            return waiting;
        });
    }

    // Waits for a password dialog whose field is still empty (not the one
    // just answered), on the user thread.
    static std::string NextPasswordDialog()
    {
        const std::string window = Display().FindWindow("^Enter password$");
        if (!ks::test::PollUntil(
                [] {
                    return AskGui<bool>([] {
                        wxTextCtrl* field = ks::test::TopTextField("ID_PASSWORD");
                        return field && field->GetValue().empty();
                    });
                },
                std::chrono::seconds(30))) {
            throw std::runtime_error("no second password dialog");
        }
        return Display().FindWindow("^Enter password$");
    }

    std::unique_ptr<ks::test::ProftpdPeer> ftp;
};

TEST_F(QueuePasswords, EachEngineAsksInTurnAndBothFilesArrive)
{
    const std::string failure = ks::test::WhileShown(
        [&] {
            View().SetActive(true);
            host->RunUntil([&] { return Finished(); });
        },
        [&] {
            const std::string first = NextPasswordDialog();
            Display().Screenshot(first, "password-first");
            // The second engine waits behind the one dialog.
            EXPECT_EQ(ModalDialogs(), 1);
            EXPECT_EQ(WaitingForPassword(), 2);
            EXPECT_FALSE(ks::test::Checked("ID_REMEMBER"));
            ks::test::TypeInto("ID_PASSWORD", ftp->Password());
            ClickControl(first, "wxID_OK");

            const std::string second = NextPasswordDialog();
            EXPECT_EQ(ModalDialogs(), 1);
            EXPECT_EQ(WaitingForPassword(), 1);
            ks::test::TypeInto("ID_PASSWORD", ftp->Password());
            ClickControl(second, "wxID_OK");
        });
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(host->RunUntil([&] { return Finished(); }));
    EXPECT_TRUE(Failed().GetServers().empty());
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(ReadFile(local / ("f" + std::to_string(i) + ".bin")) == Pattern(5000, i)) << i;
    }
}

// Cancel moves the item to the failed list as interrupted by the user, and
// the engine waiting for the same server follows it without another dialog
// (one would stay open and fail the test).
TEST_F(QueuePasswords, CancelFailsTheItemAndTheOtherWaiterFollows)
{
    const std::string failure = ks::test::WhileShown(
        [&] {
            View().SetActive(true);
            host->RunUntil([&] { return Finished(); });
        },
        [&] {
            const std::string window = NextPasswordDialog();
            EXPECT_EQ(WaitingForPassword(), 2);
            ClickControl(window, "wxID_CANCEL");
        });
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(host->RunUntil([&] { return Finished(); }));

    EXPECT_TRUE(View().GetServers().empty());
    const std::vector<CFileItem*> failed = Files(Failed());
    ASSERT_EQ(failed.size(), 2u);
    for (CFileItem* file : failed) {
        EXPECT_EQ(file->GetStatusMessage(), QueueStatus_interrupted) << file->GetRemoteFile();
        EXPECT_EQ(file->m_errorCount, 0u) << file->GetRemoteFile();
    }
    EXPECT_FALSE(fs::exists(local / "f0.bin"));
    EXPECT_FALSE(fs::exists(local / "f1.bin"));
}

// A stored queue for a server that leaves the password to connect time:
// restored records carry no password. The user let the password be
// remembered once, when a tab logged in; every engine of the queue then
// logs in with it, no dialog asks again, and the server refuses no login.
TEST_F(QueueScheduling, ARememberedPasswordLogsEveryEngineIn)
{
    ks::test::ProftpdPeer::Options o;
    o.tls = false;
    ks::test::ProftpdPeer ftp(o);
    constexpr int files = 4;
    for (int i = 0; i < files; ++i) {
        WriteFile(fs::path(ftp.HomeDir()) / ("f" + std::to_string(i) + ".bin"), Pattern(5000, i));
    }
    ftp.Start();
    COptions::Get()->SetIntOption(OPTION_NUMTRANSFERS, 2);
    const CServer server = Server(ftp.Port(), ftp.User(), "", ASK);
    {
        CQueueStorage storage(wxString::FromUTF8(host->SettingsDir()));
        CServerItem serverItem(server);
        for (int i = 0; i < files; ++i) {
            serverItem.AddChild(new CFileItem(&serverItem, true, true,
                                              wxString::FromUTF8("f" + std::to_string(i) + ".bin"), wxString(),
                                              LocalDir(local), CServerPath(wxS("/")), 5000));
        }
        ASSERT_TRUE(storage.SaveQueue({&serverItem}));
    }

    bool given = false;
    ASSERT_EQ(RememberPassword(server, ftp.Password(), given), "");
    ASSERT_TRUE(given);

    ASSERT_EQ(View().GetFileCount(), files);
    const std::string dialog = ks::test::WithoutDialog([&] {
        View().SetActive(true);
        host->RunUntil([&] { return Finished(); });
    });
    EXPECT_EQ(dialog, "");
    ASSERT_TRUE(Finished());
    EXPECT_TRUE(Failed().GetServers().empty());
    EXPECT_TRUE(View().GetServers().empty());
    for (int i = 0; i < files; ++i) {
        EXPECT_TRUE(ReadFile(local / ("f" + std::to_string(i) + ".bin")) == Pattern(5000, i)) << i;
    }
    const std::string log = ftp.Process().Stderr();
    EXPECT_EQ(log.find("Login failed"), std::string::npos) << log;
    EXPECT_NE(log.find("Login successful"), std::string::npos) << log;
}

// A server that leaves the password to connect time, whose password the
// user let be remembered. One engine downloads both files, the second over
// the connection kept from the first; the server answers that transfer with
// "421" and closes the connection, as a server whose idle limit ran out
// does. The engine reconnects, each time with the password it logged in
// with: no dialog asks, no login goes without the password, and the
// password stays remembered. (The server refuses the second file every
// time: it ends in the failed list.)
TEST_F(QueueScheduling, AReusedConnectionThatTheServerClosedLogsInAgain)
{
    ks::test::ScriptedFtpPeer ftp;
    WriteFile(fs::path(ftp.RootDir()) / "first.bin", Pattern(4000, 1));
    WriteFile(fs::path(ftp.RootDir()) / "second.bin", Pattern(4000, 2));
    ftp.Reply("RETR second.bin", "421 Service not available, closing control connection.");
    ftp.Start();
    COptions::Get()->SetIntOption(OPTION_NUMTRANSFERS, 1);
    COptions::Get()->SetIntOption(OPTION_RECONNECTCOUNT, 2);
    const CServer server = Server(ftp.Port(), ftp.User(), "", ASK);

    bool given = false;
    ASSERT_EQ(RememberPassword(server, ftp.Password(), given), "");
    ASSERT_TRUE(given);

    for (const char* name : {"first.bin", "second.bin"}) {
        View().QueueFile(true, true, wxString::FromUTF8(name), wxString(), LocalDir(local), CServerPath(wxS("/")),
                         server, 4000);
    }
    View().FinishQueueing(false);
    const std::string dialog = ks::test::WithoutDialog([&] {
        View().SetActive(true);
        host->RunUntil([&] { return Finished(); });
    });
    EXPECT_EQ(dialog, "");
    ASSERT_TRUE(Finished());
    EXPECT_TRUE(ReadFile(local / "first.bin") == Pattern(4000, 1));
    const std::vector<CFileItem*> failed = Files(Failed());
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]->GetRemoteFile(), wxS("second.bin"));
    ASSERT_EQ(View().GetEngineRecords().size(), 1u);

    // The first login and at least one after a "421" (how many depends on
    // whether the client reads the reply or the close first), each with the
    // password.
    std::vector<std::string> logins;
    for (const std::string& command : ftp.Commands()) {
        if (command.rfind("PASS", 0) == 0) {
            logins.push_back(command);
        }
    }
    EXPECT_GE(logins.size(), 2u);
    EXPECT_EQ(logins, std::vector<std::string>(logins.size(), "PASS " + ftp.Password()));
    CServer remembered = server;
    EXPECT_TRUE(CLoginManager::Get().GetPassword(remembered, true)) << "the password was forgotten";
}

}  // namespace
