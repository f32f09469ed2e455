// The queued-files list's commands in the test host: its context menu (ticks
// and enabling), the Delete keys, removing the selection, priorities, the
// default file-exists actions of a mixed selection, and the action after
// completion: each action run once the queue has been processed, the command
// prompt, and the warning before restart, power-off and suspend with its
// Cancel, its skip button and its full countdown.

#include "file_manager_window.h"
#include "host_session.h"
#include "pointer_drag.h"

#include "engine/commands.h"
#include "engine/local/local_path.h"
#include "engine/notification.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/default_file_exists_dialog.h"
#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/queue/power_management.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_engine_data.h"
#include "interface/queue/queue_view.h"
#include "interface/queue/queue_view_failed.h"
#include "interface/queue/queue_view_successful.h"
#include "interface/queue/server_item.h"
#include "interface/queue/status_line_ctrl.h"
#include "interface/tab/state.h"
#include "platform/system_power.h"
#include "support/scripted_ftp_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dnd.h>
#include <wx/panel.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/progdlg.h>
#include <wx/xrc/xmlres.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ks::test::AskGui;
using ks::test::AsUser;
using ks::test::GuiSession;

// Converts UTF-8 test text (file names, users, passwords, paths) to wxString for the queue and
// server calls.
wxString Wx(const std::string& text)
{
    return wxString::FromUTF8(text);
}

// Records, by name, only the power actions the view asks for, into a vector the test owns.
// Requests to keep the system awake are accepted and dropped, and every power action reports
// success, so the view goes on as if the system had complied.
class RecordingPower final : public ks::platform::SystemPower
{
public:
    // Holds a reference only. The vector must stay alive for as long as the view can still run a
    // power action through this object.
    explicit RecordingPower(std::vector<std::string>& calls) : calls_(calls) {}
    bool PreventIdleSleep(const std::string&, const std::string&) override { return true; }
    void AllowIdleSleep() override {}
    bool RunPowerAction(ks::platform::PowerAction action, std::string&) override
    {
        // "reboot" and "power off" are matched exactly. Any other action is recorded as "suspend".
        calls_.push_back(action == ks::platform::PowerAction::reboot      ? "reboot"
                         : action == ks::platform::PowerAction::power_off ? "power off"
                                                                          : "suspend");
        // Success with no error text, so the tests can check that the warning closes and the
        // chosen action resets to 0 after acting.
        return true;
    }

private:
    std::vector<std::string>& calls_;
};

// The records of the recording programs in a folder: one per start, its
// NUL-terminated entries.
std::vector<std::vector<std::string>> Records(const fs::path& dir)
{
    // One record per file ending in ".args". Other files in the folder are ignored. Directory
    // order is unspecified, so callers rely only on the count, or on a folder that holds one
    // record.
    std::vector<std::vector<std::string>> records;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".args") {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<std::string> fields;
        std::string field;
        // Splits on NUL. A NUL after the last entry adds no empty field, because the read that
        // follows it extracts nothing and fails at end of file.
        while (std::getline(in, field, '\0')) {
            fields.push_back(field);
        }
        records.push_back(fields);
    }
    return records;
}

// Each test gets a fresh host GUI, a queue and a local folder for downloads. The "action after"
// countdown is driven by hand through the view's testing hooks.
class QueueCommands : public ::testing::Test
{
protected:
    // The data directory must hold resources/finished.wav before the GUI starts, because the
    // play-sound case later checks that path. The host is made only after StartHostGui.
    QueueCommands()
    {
        // A data directory with the client's chime.
        const fs::path data = ks::test::MakeTempDir("data");
        fs::create_directories(data / "resources");
        fs::copy_file(fs::path(ks::test::SourceDir()) / "resources" / "finished.wav",
                      data / "resources" / "finished.wav");
        ks::test::StartHostGui([&](ks::test::PrivateEnvironment& env) { env.SetDataDir(data.string()); });
        host = std::make_unique<ks::test::TestHost>();
        local = ks::test::MakeTempDir("queue-local");
        // Builds the queue before any test touches the view or its failed and successful lists.
        host->Queue();
        // From here on the warning's countdown moves only on TickActionAfterForTesting, so the
        // tick counts in the power tests are exact.
        CQueueView::SetManualActionAfterTimerForTesting(true);
    }
    // Undoes the process-wide settings in reverse. The message-box hook often captures a test's
    // locals by reference, and CPowerManagement may have been created by a test with its own
    // recorder.
    ~QueueCommands() override
    {
        SetMessageBoxHook({});
        CQueueView::SetManualActionAfterTimerForTesting(false);
        CPowerManagement::Destroy();
    }

    CQueueView& View() { return host->QueueView(); }
    GuiSession& Gui() { return GuiSession::Get(); }

    // Plain FTP to loopback with a normal logon. Tests that only build the list use ports 1 and 2
    // with the default user. Their queues are never made active, so nothing connects there.
    static CServer Server(int port, const std::string& user = "u", const std::string& password = "p")
    {
        CServer server;
        server.SetProtocol(INSECURE_FTP);
        server.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(port));
        server.SetLogonType(NORMAL);
        server.SetUser(Wx(user), Wx(password));
        return server;
    }

    // Queues a download of "/name" into the local folder. The second argument true marks a
    // download, as the drop test's Download() check reflects. The size defaults to 1.
    void QueueDownload(const CServer& server, const std::string& name, int64_t size = 1)
    {
        View().QueueFile(true, true, Wx(name), wxString(), CLocalPath(Wx(local.string() + "/")),
                         CServerPath(wxS("/")), server, size);
    }
    // The size is fixed at 1, and no local file is written. The tests that use this helper only
    // list and edit these items and never run them.
    void QueueUpload(const CServer& server, const std::string& name)
    {
        View().QueueFile(true, false, Wx(name), wxString(), CLocalPath(Wx(local.string() + "/")),
                         CServerPath(wxS("/")), server, 1);
    }

    // The rows' texts, from the item tree: the server's address, the
    // file's name, or "status".
    std::vector<std::string> Rows()
    {
        // Walks the item tree rather than the list control. ChildCount(true) and ChildAt(row,
        // true) include the status rows that the false form, used elsewhere, leaves out. Example:
        // one running item out of three gives "server …", "one.bin", "status", "two.bin",
        // "three.bin".
        std::vector<std::string> rows;
        for (CServerItem* server : View().GetServers()) {
            rows.push_back("server " + server->GetServer().GetHost().utf8_string() + ":" +
                           std::to_string(server->GetServer().GetPort()));
            for (int row = 0; row < server->ChildCount(true); ++row) {
                CQueueItem* item = server->ChildAt(row, true);
                rows.push_back(item->GetType() == QueueItemType_Status
                                   ? std::string("status")
                                   : static_cast<CFileItem*>(item)->GetSourceFile().utf8_string());
            }
        }
        return rows;
    }

    void Select(const std::vector<long>& rows)
    {
        // Clears every selection first, so that exactly the case's rows end up selected.
        for (long row = 0; row < View().GetItemCount(); ++row) {
            View().SetItemState(row, 0, wxLIST_STATE_SELECTED);
        }
        for (long row : rows) {
            View().SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
    }

    // A menu command as the menu sends it; `checked`: the item's tick
    // after the click.
    void SendMenu(const char* name, bool checked = true)
    {
        // Sent straight to the view's handler, bypassing the menu itself. That is why a command
        // works even while its menu item is shown disabled.
        wxCommandEvent event(wxEVT_MENU, XRCID(name));
        event.SetEventObject(&View());
        // The tick the handler reads for checkable items. Sending ID_PROCESSQUEUE with false is
        // how the tests untick processing.
        event.SetInt(checked ? 1 : 0);
        View().GetEventHandler()->ProcessEvent(event);
    }

    // Clicks a row of the list with the pointer (selects it, focuses the
    // list); from the user's thread.
    // A click on a row, `x` pixels into it: two clicks at one spot in quick
    // succession would be taken for a double-click, which selects nothing.
    void ClickRow(long row, int x)
    {
        // The row's rectangle is read on the GUI thread, since this runs on the user's thread. The
        // point lies x pixels in from the row's left edge, at half its height.
        const wxPoint at = AskGui<wxPoint>([&] {
            wxRect rect;
            View().GetItemRect(row, rect);
            return View().GetScreenPosition() + rect.GetPosition() + wxPoint(x, rect.height / 2);
        });
        // A real pointer move and click through xdotool, so focus and selection follow the normal
        // input path.
        Gui().Display().Xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y)});
        Gui().Display().Xdotool({"click", "1"});
    }

    // Processes the queue with one small download until it ends by itself.
    void FinishQueue(const CServer& server)
    {
        // A single download, so the queue empties by itself and runs its action-after.
        QueueDownload(server, "one.bin");
        View().FinishQueueing(false);
        View().SetActive(true);
        // Inside a void helper the ASSERT returns only from this helper. Callers check afterwards
        // whether the warning exists.
        ASSERT_TRUE(host->RunUntil([&] { return !View().IsActive() && View().GetActiveCount() == 0; }));
    }

    std::unique_ptr<ks::test::TestHost> host;
    fs::path local;
};

// One download hangs in its transfer while the others wait.
struct HangingPeer
{
    // One-byte files. RETR is delayed, so with one transfer slot the first download stays in its
    // transfer while the others wait.
    HangingPeer()
    {
        for (const char* name : {"one.bin", "two.bin", "three.bin"}) {
            std::ofstream(fs::path(ftp.RootDir()) / name) << "x";
        }
        ftp.Delay("RETR", 120);
        ftp.Start();
    }
    ks::test::ScriptedFtpPeer ftp;
};

TEST_F(QueueCommands, MenuTicksAndEnabling)
{
    HangingPeer peer;
    // With one transfer, exactly one item is active, which is the state the second menu check
    // expects.
    COptions::Get()->SetIntOption(OPTION_NUMTRANSFERS, 1);
    const CServer server = Server(peer.ftp.Port(), peer.ftp.User(), peer.ftp.Password());

    // What the menu showed when it opened: "name checked enabled" per item.
    std::map<std::string, std::string> shown;
    // Records the menu's items as the menu opens. The check for ID_PROCESSQUEUE ignores any other
    // menu, and a name not found is stored as "missing".
    View().Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        wxMenu* menu = event.GetMenu();
        if (!menu || !menu->FindItem(XRCID("ID_PROCESSQUEUE"))) {
            return;
        }
        for (const char* name : {"ID_PROCESSQUEUE", "ID_REMOVEALL", "ID_REMOVE", "ID_PRIORITY",
                                 "ID_DEFAULT_FILEEXISTSACTION", "ID_ACTIONAFTER", "ID_ACTIONAFTER_DISABLE",
                                 "ID_ACTIONAFTER_DISCONNECT", "ID_ACTIONAFTER_SLEEP"}) {
            wxMenuItem* item = menu->FindItem(XRCID(name));
            // A tick counts only on a checkable item, so plain commands read "-" whatever their
            // internal flag.
            shown[name] = item ? std::string(item->IsCheckable() && item->IsChecked() ? "ticked" : "-") +
                                     (item->IsEnabled() ? " enabled" : " disabled")
                               : "missing";
        }
    });
    // The first callback opens the context menu. The second waits up to 20 seconds for the record,
    // takes an optional screenshot and presses Escape to close the menu. Any thrown error comes
    // back as the failure text, and an empty string means success.
    const auto openMenu = [&](const std::string& shot) {
        shown.clear();
        const std::string failure = ks::test::WhileShown(
            [&] {
                wxContextMenuEvent event(wxEVT_CONTEXT_MENU, View().GetId(), wxDefaultPosition);
                event.SetEventObject(&View());
                View().GetEventHandler()->ProcessEvent(event);
            },
            [&] {
                if (!ks::test::PollUntil([&] { return AskGui<bool>([&] { return !shown.empty(); }); },
                                         std::chrono::seconds(20))) {
                    throw std::runtime_error("the menu did not open");
                }
                if (!shot.empty()) {
                    Gui().Display().Screenshot("root", shot);
                }
                Gui().Display().Key("Escape");
            });
        EXPECT_EQ(failure, "");
        return shown;
    };

    using Shown = std::map<std::string, std::string>;
    // Empty and idle: the commands that need a selection are disabled, and Disable is the ticked
    // action.
    EXPECT_EQ(openMenu(""), (Shown{{"ID_PROCESSQUEUE", "- enabled"},
                                   {"ID_REMOVEALL", "- enabled"},
                                   {"ID_REMOVE", "- disabled"},
                                   {"ID_PRIORITY", "- disabled"},
                                   {"ID_DEFAULT_FILEEXISTSACTION", "- disabled"},
                                   {"ID_ACTIONAFTER", "- enabled"},
                                   {"ID_ACTIONAFTER_DISABLE", "ticked enabled"},
                                   {"ID_ACTIONAFTER_DISCONNECT", "- enabled"},
                                   {"ID_ACTIONAFTER_SLEEP", "- enabled"}}));

    // Processing, a selection and an action chosen.
    for (const char* name : {"one.bin", "two.bin"}) {
        QueueDownload(server, name);
    }
    View().FinishQueueing(false);
    View().SetActive(true);
    // Waits until the first item runs while the second waits.
    ASSERT_TRUE(host->RunUntil([&] { return View().GetActiveCount() == 1; }));
    SendMenu("ID_ACTIONAFTER_DISCONNECT");
    // With one row selected, Remove, Priority and the default file-exists action become enabled.
    Select({2});
    EXPECT_EQ(openMenu("queue-menu"), (Shown{{"ID_PROCESSQUEUE", "ticked enabled"},
                                             {"ID_REMOVEALL", "- enabled"},
                                             {"ID_REMOVE", "- enabled"},
                                             {"ID_PRIORITY", "- enabled"},
                                             {"ID_DEFAULT_FILEEXISTSACTION", "- enabled"},
                                             {"ID_ACTIONAFTER", "- enabled"},
                                             {"ID_ACTIONAFTER_DISABLE", "- enabled"},
                                             {"ID_ACTIONAFTER_DISCONNECT", "ticked enabled"},
                                             {"ID_ACTIONAFTER_SLEEP", "- enabled"}}));

    // While the warning counts down, the action cannot be changed.
    std::vector<std::string> calls;
    // Uses the recorder, with a queue that is never processing, so the warning can be opened
    // without touching the real system.
    CPowerManagement::Create([] { return false; }, std::make_unique<RecordingPower>(calls));
    SendMenu("ID_ACTIONAFTER_SLEEP");
    // Opens the warning directly, with no queue run.
    View().RunActionAfter(false);
    ASSERT_NE(View().GetActionAfterDialog(), nullptr);
    // The action submenu is disabled while the warning counts down.
    EXPECT_EQ(openMenu("").at("ID_ACTIONAFTER"), "- disabled");
    // Works even though the menu shows the item disabled, because SendMenu goes straight to the
    // handler. It closes the warning and clears the action.
    SendMenu("ID_ACTIONAFTER_DISABLE");
    EXPECT_EQ(View().GetActionAfterDialog(), nullptr);
    EXPECT_EQ(View().GetActionAfter(), 0);

    // Unticking processing stops it.
    SendMenu("ID_PROCESSQUEUE", false);
    EXPECT_FALSE(View().IsActive());
    // Sleep had been chosen and its warning shown, but cancelling through Disable ran no power
    // action.
    EXPECT_TRUE(calls.empty());
}

// Delete (and the keypad's Delete) on a server row: its waiting items go at
// once, the running one when its cancelled transfer has ended; nothing
// fails and nothing else is transferred.
TEST_F(QueueCommands, DeleteOnAServerRowStopsItsTransfers)
{
    HangingPeer peer;
    COptions::Get()->SetIntOption(OPTION_NUMTRANSFERS, 1);
    const CServer server = Server(peer.ftp.Port(), peer.ftp.User(), peer.ftp.Password());

    // Each round clicks 40 pixels further along, so the second round's click is not taken for a
    // double-click with the first.
    int clickX = 30;
    for (const char* key : {"Delete", "KP_Delete"}) {
        SCOPED_TRACE(key);
        for (const char* name : {"one.bin", "two.bin", "three.bin"}) {
            QueueDownload(server, name);
        }
        View().FinishQueueing(false);
        View().SetActive(true);
        // Waits until one download hangs in its transfer, so Delete meets both a running item and
        // waiting ones.
        ASSERT_TRUE(host->RunUntil([&] { return View().GetActiveCount() == 1; }));
        ASSERT_EQ(Rows(), (std::vector<std::string>{"server 127.0.0.1:" + std::to_string(peer.ftp.Port()),
                                                    "one.bin", "status", "two.bin", "three.bin"}));

        // Runs as the user. The click must have selected the server row before the key is pressed,
        // or Delete would act on nothing.
        const std::string failure = AsUser([&] {
            ClickRow(0, clickX);
            clickX += 40;
            if (!ks::test::PollUntil([&] { return AskGui<bool>([&] { return View().GetItemState(0, wxLIST_STATE_SELECTED) != 0; }); },
                                     std::chrono::seconds(20))) {
                throw std::runtime_error("the click selected nothing");
            }
            Gui().Display().Key(key);
        });
        ASSERT_EQ(failure, "");
        // Waiting items go at once, but the running one leaves only after its cancelled transfer
        // has ended. That is why the test waits for both an empty tree and no active item.
        ASSERT_TRUE(host->RunUntil([&] { return View().GetServers().empty() && View().GetActiveCount() == 0; }));
        EXPECT_EQ(View().GetItemCount(), 0);
        EXPECT_TRUE(host->Queue().GetQueueView_Failed()->GetServers().empty());
        // The waiting item never started its transfer.
        EXPECT_FALSE(fs::exists(local / "two.bin"));
    }
}

// A server that admits one connection, held by a tab that is busy: the
// queued download waits for the tab's connection. Ctrl+A and Delete remove
// everything: the waiting item ends at once, and its server row with it,
// before that row's turn comes; the tab goes on with its own command.
TEST_F(QueueCommands, DeleteEverythingWhileAnItemWaitsForTheTabsConnection)
{
    ks::test::ScriptedFtpPeer ftp;
    std::ofstream(fs::path(ftp.RootDir()) / "lent.bin") << "x";
    // The delayed NOOP keeps the tab busy on the server's only connection for the whole test.
    ftp.Delay("NOOP", 20);
    ftp.Start();
    CServer server = Server(ftp.Port(), ftp.User(), ftp.Password());
    // With a single connection allowed, the queue has to wait for the tab's connection rather than
    // open its own.
    server.SetMaximumMultipleConnections(1);
    CState& tab = host->NewTab();
    ASSERT_TRUE(host->Connect(tab, server));
    tab.GetCommandQueue()->ProcessCommand(std::make_unique<CRawCommand>(wxS("NOOP")));
    ASSERT_FALSE(tab.IsRemoteIdle());

    QueueDownload(server, "lent.bin");
    View().FinishQueueing(false);
    View().SetActive(true);
    ASSERT_EQ(Rows(), (std::vector<std::string>{"server 127.0.0.1:" + std::to_string(ftp.Port()), "lent.bin",
                                                "status"}));
    // Read on the GUI thread. ChildAt(0, false) is the file item, and wait_browsing is the status
    // that shows it waits for the tab.
    const auto waiting = [&] {
        return AskGui<bool>([&] {
            const std::vector<CServerItem*>& servers = View().GetServers();
            return servers.size() == 1 && static_cast<CFileItem*>(servers[0]->ChildAt(0, false))->GetStatusMessage() ==
                                              QueueStatus_wait_browsing;
        });
    };

    const std::string failure = AsUser([&] {
        ClickRow(0, 30);
        if (!ks::test::PollUntil(
                [&] { return AskGui<bool>([&] { return View().GetItemState(0, wxLIST_STATE_SELECTED) != 0; }); },
                std::chrono::seconds(20))) {
            throw std::runtime_error("the click selected nothing");
        }
        Gui().Display().Key("ctrl+a");
        // Three rows: the server, the file and its status line.
        if (!ks::test::PollUntil([&] { return AskGui<int>([&] { return View().GetSelectedItemCount(); }) == 3; },
                                 std::chrono::seconds(20))) {
            throw std::runtime_error("ctrl+a did not select the three rows");
        }
        // Checked just before Delete, so the removal really happens while the item still waits for
        // the tab.
        if (!waiting()) {
            throw std::runtime_error("the item no longer waits for the tab");
        }
        Gui().Display().Key("Delete");
    });
    ASSERT_EQ(failure, "");
    // The whole server row disappears without the item ever getting the tab's connection.
    ASSERT_TRUE(host->RunUntil([&] { return View().GetServers().empty(); }));
    EXPECT_EQ(View().GetItemCount(), 0);
    EXPECT_EQ(View().GetActiveCount(), 0);
    EXPECT_FALSE(View().IsActive());
    EXPECT_TRUE(host->Queue().GetQueueView_Failed()->GetServers().empty());
    EXPECT_TRUE(host->Queue().GetQueueView_Successful()->GetServers().empty());

    // The tab finishes its command with its own engine and stays connected.
    ASSERT_TRUE(host->RunUntil([&] { return tab.IsRemoteIdle(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(tab.IsRemoteConnected());
    EXPECT_FALSE(fs::exists(local / "lent.bin"));
}

// Removing the selection: rows of idle items go, a server with them once its
// last row went; a server row whose items were all selected goes once.
TEST_F(QueueCommands, RemovingTheSelection)
{
    struct Case
    {
        const char* name;
        std::vector<long> selected;
        std::vector<std::string> left;
    };
    // Rows: 0 server a, 1 a1, 2 a2, 3 server b, 4 b1, 5 b2, 6 b3.
    const Case cases[] = {
        {"files of two servers", {1, 5}, {"server 127.0.0.1:1", "a2", "server 127.0.0.1:2", "b1", "b3"}},
        {"every row of a server", {0, 1, 2}, {"server 127.0.0.1:2", "b1", "b2", "b3"}},
        {"the files of a server, not its row", {4, 5, 6}, {"server 127.0.0.1:1", "a1", "a2"}},
        {"a server row alone", {3}, {"server 127.0.0.1:1", "a1", "a2"}},
        {"everything", {0, 1, 2, 3, 4, 5, 6}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"a1", "a2"}) {
            QueueDownload(Server(1), name);
        }
        // One server per batch.
        View().FinishQueueing(false);
        for (const char* name : {"b1", "b2", "b3"}) {
            QueueUpload(Server(2), name);
        }
        View().FinishQueueing(false);
        ASSERT_EQ(Rows(), (std::vector<std::string>{"server 127.0.0.1:1", "a1", "a2", "server 127.0.0.1:2", "b1",
                                                    "b2", "b3"}));
        Select(c.selected);
        SendMenu("ID_REMOVE");
        EXPECT_EQ(Rows(), c.left);
        EXPECT_EQ(View().GetItemCount(), static_cast<long>(c.left.size()));
        // Removal leaves nothing selected, so the next Select starts clean.
        EXPECT_FALSE(View().HasSelection());
        // Empties the list so each case begins from the same seven rows.
        SendMenu("ID_REMOVEALL");
        EXPECT_EQ(View().GetItemCount(), 0);
        EXPECT_EQ(View().GetFileCount(), 0);
    }
}

// Removed items leave the store with the next incremental save.
TEST_F(QueueCommands, RemovedItemsLeaveTheStore)
{
    int saves = 0;
    // Counts incremental saves, each of which must succeed. The count lets the test wait for a
    // save that follows each batch.
    CQueueView::SetIncrementalSaveHookForTesting([&](bool ok) {
        EXPECT_TRUE(ok);
        ++saves;
    });
    for (const char* name : {"a1", "a2", "a3"}) {
        QueueDownload(Server(1), name);
    }
    View().FinishQueueing(false);
    ASSERT_TRUE(host->RunUntil([&] { return saves == 1; }));
    // Rows 1 and 3 are a1 and a3, so a2 is the only file of this batch left to store.
    Select({1, 3});
    SendMenu("ID_REMOVE");
    QueueDownload(Server(1), "a4");
    View().FinishQueueing(false);
    ASSERT_TRUE(host->RunUntil([&] { return saves == 2; }));
    // Cleared while `saves` still exists, since the hook holds a reference to it.
    CQueueView::SetIncrementalSaveHookForTesting({});

    // The store as a later run reads it.
    sqlite3* db = nullptr;
    // Opened read-only and separately from the view's own handle, as another run would see the
    // file.
    ASSERT_EQ(sqlite3_open_v2(View().GetStorage().GetDatabasePath().utf8_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    std::vector<std::string> stored;
    sqlite3_stmt* statement = nullptr;
    // Ordered by id, so the stored files appear in the order they were added: a2 from the first
    // batch, then a4.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT source_file FROM files ORDER BY id", -1, &statement, nullptr), SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        stored.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    EXPECT_EQ(stored, (std::vector<std::string>{"a2", "a4"}));
}

TEST_F(QueueCommands, Priorities)
{
    struct Case
    {
        const char* menu;
        std::vector<long> selected;
        // Priorities of a1, a2, b1 afterwards.
        std::vector<int> priorities;
    };
    // Rows: 0 server a, 1 a1, 2 a2, 3 server b, 4 b1.
    const Case cases[] = {
        {"ID_PRIORITY_HIGHEST", {0}, {4, 4, 2}},
        {"ID_PRIORITY_LOWEST", {0, 2, 4}, {0, 0, 0}},
        {"ID_PRIORITY_HIGH", {2}, {2, 3, 2}},
        {"ID_PRIORITY_LOW", {1, 4}, {1, 2, 1}},
        {"ID_PRIORITY_NORMAL", {0, 3}, {2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        QueueDownload(Server(1), "a1");
        QueueDownload(Server(1), "a2");
        View().FinishQueueing(false);
        QueueDownload(Server(2), "b1");
        View().FinishQueueing(false);
        for (CServerItem* server : View().GetServers()) {
            // The servers start at highest only in the NORMAL case, so selecting both server rows
            // there has something to lower.
            server->SetPriority(c.menu == std::string("ID_PRIORITY_NORMAL") ? QueuePriority_highest
                                                                            : QueuePriority_normal);
        }
        Select(c.selected);
        SendMenu(c.menu);
        std::vector<int> priorities;
        for (long row : {1, 2, 4}) {
            priorities.push_back(static_cast<CFileItem*>(View().ItemAtRow(static_cast<int>(row)))->GetPriority());
        }
        EXPECT_EQ(priorities, c.priorities);
        // Clears the list, so row numbers are the same for each case.
        View().RemoveAllItems();
    }
}

// The dialog shows a direction only when the selection holds it, "mixed"
// (no action) where the selected items differ, and gives each item the
// choice of its direction.
TEST_F(QueueCommands, DefaultFileExistsActionsOfAMixedSelection)
{
    QueueDownload(Server(1), "d1");
    QueueDownload(Server(1), "d2");
    QueueUpload(Server(1), "u1");
    QueueUpload(Server(1), "u2");
    View().FinishQueueing(false);
    const auto item = [&](long row) { return static_cast<CFileItem*>(View().ItemAtRow(static_cast<int>(row))); };
    // Rows 1 to 4 are d1, d2, u1 and u2 under one server row. The downloads start different from
    // each other, while the two uploads start alike.
    item(1)->m_defaultExistsAction = CFileExistsNotification::action_overwrite;
    item(2)->m_defaultExistsAction = CFileExistsNotification::action_skip;
    item(3)->m_defaultExistsAction = CFileExistsNotification::action_resume;
    item(4)->m_defaultExistsAction = CFileExistsNotification::action_resume;

    struct Case
    {
        const char* name;
        std::vector<long> selected;
        // What the dialog showed: "-" hidden, else the choice's selection.
        std::string download;
        std::string upload;
        // The choices made: selections of the two choices.
        int downloadChoice;
        int uploadChoice;
        std::vector<int> after;  // d1 d2 u1 u2
    };
    // A choice's selection is the action + 1 (0: none).
    const Case cases[] = {
        {"two downloads that differ", {1, 2}, "0", "-", 3, 0, {2, 2, 5, 5}},
        {"two uploads alike and a download", {1, 3, 4}, "3", "6", 8, 2, {7, 2, 1, 1}},
        {"the server row", {0}, "0", "0", 4, 5, {3, 3, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select(c.selected);
        std::string download;
        std::string upload;
        const std::string window = "^Default file exists action$";
        const std::string failure = ks::test::WhileShown([&] { SendMenu("ID_DEFAULT_FILEEXISTSACTION"); },
                                                         [&] {
                                                             const std::string id = Gui().Display().FindWindow(window);
                                                             // "-" when the choice is missing or hidden, which is
                                                             // how a direction absent from the selection reads.
                                                             // Otherwise its selection as text, read on the GUI
                                                             // thread.
                                                             const auto shown = [](const char* name) {
                                                                 return AskGui<std::string>([name] {
                                                                     auto* choice = dynamic_cast<wxChoice*>(
                                                                         ks::test::TopControl(name));
                                                                     if (!choice || !choice->IsShown()) {
                                                                         return std::string("-");
                                                                     }
                                                                     return std::to_string(choice->GetSelection());
                                                                 });
                                                             };
                                                             download = shown("ID_DOWNLOAD_ACTION");
                                                             upload = shown("ID_UPLOAD_ACTION");
                                                             // Choices are set on the GUI thread before OK is
                                                             // clicked. A choice that is not present is left
                                                             // alone.
                                                             ks::test::OnGuiThread([&] {
                                                                 for (const auto& [name, value] :
                                                                      {std::pair{"ID_DOWNLOAD_ACTION", c.downloadChoice},
                                                                       std::pair{"ID_UPLOAD_ACTION", c.uploadChoice}}) {
                                                                     if (auto* choice = dynamic_cast<wxChoice*>(
                                                                             ks::test::TopControl(name))) {
                                                                         choice->SetSelection(value);
                                                                     }
                                                                 }
                                                             });
                                                             ks::test::ClickControl(id, "wxID_OK");
                                                         });
        ASSERT_EQ(failure, "");
        EXPECT_EQ(download, c.download);
        EXPECT_EQ(upload, c.upload);
        std::vector<int> after;
        for (long row = 1; row <= 4; ++row) {
            after.push_back(item(row)->m_defaultExistsAction);
        }
        EXPECT_EQ(after, c.after);
    }
}

// Choosing "Run command..." asks for the command; an empty one is refused.
TEST_F(QueueCommands, CommandPrompt)
{
    std::vector<std::string> boxes;
    // Returns OK without showing anything, so no real box blocks the test. The error icon is
    // recorded so the empty-command refusal can be told apart.
    SetMessageBoxHook([&](const wxString& message, const wxString& caption, long style) {
        boxes.push_back(caption.utf8_string() + ": " + message.utf8_string() +
                        ((style & wxICON_ERROR) ? " (error)" : ""));
        return wxOK;
    });
    struct Case
    {
        const char* name;
        std::string typed;  // empty: nothing typed
        const char* button;
        int action;
        std::string command;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"cancelled", "ignored", "wxID_CANCEL", 0, "", {}},
        {"empty", "", "wxID_OK", 0, "", {"Empty command: No command given, aborting. (error)"}},
        {"given", "/bin/true \"a b\"", "wxID_OK", 3, "/bin/true \"a b\"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // Resets to no action, so one case's result never carries into the next.
        SendMenu("ID_ACTIONAFTER_DISABLE");
        std::string prompt;
        const std::string failure = ks::test::WhileShown([&] { SendMenu("ID_ACTIONAFTER_RUNCOMMAND"); },
                                                         [&] {
                                                             const std::string id =
                                                                 Gui().Display().FindWindow("^Enter command$");
                                                             prompt = AskGui<std::string>([] {
                                                                 return ks::test::TopModalDialog()
                                                                     ->GetTitle()
                                                                     .utf8_string();
                                                             });
                                                             // The empty case types nothing, so OK submits an
                                                             // empty field.
                                                             if (!c.typed.empty()) {
                                                                 ks::test::TypeInto("", c.typed);
                                                             }
                                                             ks::test::ClickControl(id, c.button);
                                                         });
        ASSERT_EQ(failure, "");
        EXPECT_EQ(prompt, "Enter command");
        EXPECT_EQ(View().GetActionAfter(), c.action);
        EXPECT_EQ(View().GetActionAfterCommand().utf8_string(), c.command);
        EXPECT_EQ(boxes, c.boxes);
    }
}

// Each action runs once the queue has been processed by itself, and once
// only.
TEST_F(QueueCommands, ActionsAfterCompletion)
{
    ks::test::ScriptedFtpPeer ftp;
    // More files than the six rounds need, so each round downloads a file of its own.
    for (int i = 0; i < 12; ++i) {
        std::ofstream(fs::path(ftp.RootDir()) / ("f" + std::to_string(i) + ".bin")) << i;
    }
    ftp.Start();
    const CServer server = Server(ftp.Port(), ftp.User(), ftp.Password());
    int round = 0;
    // Queues the next file, processes the queue and waits until it stops by itself. The
    // action-after runs only on that path.
    const auto finish = [&] {
        QueueDownload(server, "f" + std::to_string(round++) + ".bin");
        View().FinishQueueing(false);
        View().SetActive(true);
        return host->RunUntil([&] { return !View().IsActive() && View().GetActiveCount() == 0; });
    };

    std::vector<std::string> boxes;
    SetMessageBoxHook([&](const wxString& message, const wxString& caption, long style) {
        boxes.push_back(caption.utf8_string() + ": " + message.utf8_string() +
                        ((style & wxICON_INFORMATION) ? " (information)" : ""));
        return wxOK;
    });

    // The message.
    SendMenu("ID_ACTIONAFTER_SHOWMESSAGE");
    ASSERT_TRUE(finish());
    EXPECT_EQ(boxes, (std::vector<std::string>{"Queue completion: No more files in the queue! (information)"}));
    // A one-time action: after running, the action is back to 0, so the second round shows no
    // further box.
    EXPECT_EQ(View().GetActionAfter(), 0);
    ASSERT_TRUE(finish());
    EXPECT_EQ(boxes.size(), 1u);

    // The sound: the first player on PATH gets the chime of the resources.
    const fs::path players = ks::test::MakeTempDir("players");
    const fs::path played = ks::test::MakeTempDir("played");
    // The recorder, named pw-play and put first on PATH, is what the sound action starts. It
    // writes one record per start into KS_RECORDER_DIR.
    fs::create_symlink(KS_RECORDING_EDITOR, players / "pw-play");
    setenv("PATH", (players.string() + ":" + std::getenv("PATH")).c_str(), 1);
    setenv("KS_RECORDER_DIR", played.c_str(), 1);
    SendMenu("ID_ACTIONAFTER_PLAYSOUND");
    ASSERT_TRUE(finish());
    ASSERT_TRUE(host->RunUntil([&] { return Records(played).size() == 1; }));
    const std::vector<std::string> sound = Records(played).front();
    // A single argument: the chime's full path, under the resources folder of the data directory
    // set up in the constructor.
    ASSERT_EQ(sound.size(), 1u);
    EXPECT_EQ(fs::path(sound[0]).filename(), "finished.wav");
    EXPECT_EQ(fs::path(sound[0]).parent_path().filename(), "resources");
    EXPECT_TRUE(fs::is_regular_file(sound[0]));

    // The command: its own arguments, quotes honoured, no shell, detached.
    const fs::path ran = ks::test::MakeTempDir("ran");
    // A fresh folder, so that the command's record is not mixed with the sound's.
    setenv("KS_RECORDER_DIR", ran.c_str(), 1);
    const std::string failure = ks::test::WhileShown([&] { SendMenu("ID_ACTIONAFTER_RUNCOMMAND"); },
                                                     [&] {
                                                         const std::string id =
                                                             Gui().Display().FindWindow("^Enter command$");
                                                         // No shell runs: "two words" stays one argument,
                                                         // 'it''s' becomes it's with the doubled quote read
                                                         // as one quote, and $HOME;x is neither expanded nor
                                                         // split.
                                                         ks::test::TypeInto(
                                                             "", std::string(KS_RECORDING_COMMAND) +
                                                                     " \"two words\" 'it''s' $HOME;x");
                                                         ks::test::ClickControl(id, "wxID_OK");
                                                     });
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(finish());
    ASSERT_TRUE(host->RunUntil([&] { return Records(ran).size() == 1; }));
    // The two entries after the three arguments are what the recorder reports about how it was
    // started. They back the "detached" in the comment above.
    EXPECT_EQ(Records(ran).front(),
              (std::vector<std::string>{"two words", "it's", "$HOME;x", "session leader", "/dev/null"}));

    // Disconnecting the tabs that are connected and idle.
    CState& tab = host->NewTab();
    ASSERT_TRUE(host->Connect(tab, server));
    SendMenu("ID_ACTIONAFTER_DISCONNECT");
    ASSERT_TRUE(finish());
    // The tab is connected and idle when the queue ends, so the action disconnects it.
    EXPECT_TRUE(host->RunUntil([&] { return !tab.IsRemoteConnected(); }));

    // Closing the window.
    SendMenu("ID_ACTIONAFTER_CLOSE");
    ASSERT_TRUE(finish());
    EXPECT_TRUE(host->RunUntil([&] { return host->Closed(); }));
    // Still the one box from the message case: none of the later actions opened a box.
    EXPECT_EQ(boxes.size(), 1u);
}

// The end of the queue's last transfer opens the action's box at once:
// the line that showed that transfer is hidden before, so that no empty
// progress bar stands over the list while the box is open.
TEST_F(QueueCommands, NoTransferLineStaysOverTheListUnderTheActionsBox)
{
    struct Case
    {
        const char* name;
        const char* menu;
        std::string command;
        std::string box;
    };
    const Case cases[] = {
        {"message", "ID_ACTIONAFTER_SHOWMESSAGE", "", "No more files in the queue!"},
        {"command that cannot start", "ID_ACTIONAFTER_RUNCOMMAND", "no-such-program-here",
         "The command \"no-such-program-here\" could not be started."},
    };
    // A file of its own for each case.
    ks::test::ScriptedFtpPeer ftp;
    for (const Case& c : cases) {
        // Each case downloads a file named after its menu id, so a second case never meets a file
        // that is already there.
        std::ofstream(fs::path(ftp.RootDir()) / (std::string(c.menu) + ".bin")) << "1";
    }
    ftp.Start();
    const CServer server = Server(ftp.Port(), ftp.User(), ftp.Password());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> boxes;
        std::vector<int> linesShown;
        // Counts the transfer lines visible at the moment the box opens, and returns OK so the box
        // does not block.
        SetMessageBoxHook([&](const wxString& message, const wxString&, long) {
            boxes.push_back(message.utf8_string());
            int shown = 0;
            for (const t_EngineData* record : View().GetEngineRecords()) {
                if (record->pStatusLineCtrl && record->pStatusLineCtrl->IsShown()) {
                    ++shown;
                }
            }
            linesShown.push_back(shown);
            return wxOK;
        });
        // The message needs no input. The command case types a program that cannot be started,
        // which produces a box of its own.
        if (c.command.empty()) {
            SendMenu(c.menu);
        }
        else {
            const std::string failure =
                ks::test::WhileShown([&] { SendMenu(c.menu); },
                                     [&] {
                                         const std::string id = Gui().Display().FindWindow("^Enter command$");
                                         ks::test::TypeInto("", c.command);
                                         ks::test::ClickControl(id, "wxID_OK");
                                     });
            ASSERT_EQ(failure, "");
        }
        QueueDownload(server, std::string(c.menu) + ".bin");
        View().FinishQueueing(false);
        View().SetActive(true);
        ASSERT_TRUE(host->RunUntil([&] { return !View().IsActive() && View().GetActiveCount() == 0; }));
        // Cleared before the asserts, so that an early return cannot leave a hook referring to
        // this case's locals.
        SetMessageBoxHook({});
        ASSERT_EQ(boxes, std::vector<std::string>{c.box});
        // One box, and no status line still shown over the list when it opened.
        EXPECT_EQ(linesShown, std::vector<int>{0});
    }
}

// The warning before restart, power-off and suspend: its texts, Cancel
// switching the action off, the skip button acting at once, and the full
// countdown (its ticks driven by the test) acting on tick 152.
class PowerActions : public QueueCommands
{
protected:
    // Every test of this class gets the recorder, with a queue that never counts as processing.
    PowerActions() { CPowerManagement::Create([] { return false; }, std::make_unique<RecordingPower>(calls)); }

    struct Warning
    {
        std::string title;
        std::string message;
        std::string skipLabel;
    };
    // Reads the open warning: its title, message and the label of its one button that is not
    // Cancel, which is the skip button.
    Warning Shown()
    {
        wxProgressDialog* dialog = View().GetActionAfterDialog();
        Warning warning;
        warning.title = dialog->GetTitle().utf8_string();
        warning.message = dialog->GetMessage().utf8_string();
        for (wxWindow* child : dialog->GetChildren()) {
            if (dynamic_cast<wxButton*>(child) && child->GetId() != wxID_CANCEL) {
                warning.skipLabel = child->GetLabel().utf8_string();
            }
        }
        // Wrapped to the dialog's ratio.
        std::replace(warning.message.begin(), warning.message.end(), '\n', ' ');
        return warning;
    }

    // Clicks a button of the warning: Cancel, or the other one.
    void ClickWarningButton(bool cancel)
    {
        const std::string failure = AsUser([&] {
            // Finds the centre of the wanted button on the GUI thread. If no button matches, (-1,
            // -1) is returned.
            const wxPoint at = AskGui<wxPoint>([&] {
                for (wxWindow* child : View().GetActionAfterDialog()->GetChildren()) {
                    if (dynamic_cast<wxButton*>(child) && (child->GetId() == wxID_CANCEL) == cancel) {
                        return child->GetScreenPosition() + wxPoint(child->GetSize().x / 2, child->GetSize().y / 2);
                    }
                }
                return wxPoint(-1, -1);
            });
            Gui().Display().Xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y)});
            Gui().Display().Xdotool({"click", "1"});
        });
        ASSERT_EQ(failure, "");
        // Waits only for the dialog's flag. The warning still exists here, since it is acted on at
        // the next tick.
        ASSERT_TRUE(host->RunUntil([&] {
            wxProgressDialog* dialog = View().GetActionAfterDialog();
            return cancel ? dialog->WasCancelled() : dialog->WasSkipped();
        }));
    }

    std::vector<std::string> calls;
};

TEST_F(PowerActions, CancelSwitchesTheActionOff)
{
    struct Case
    {
        const char* menu;
        Warning warning;
    };
    const Case cases[] = {
        {"ID_ACTIONAFTER_REBOOT",
         {"Queue has been fully processed", "The system will soon reboot unless you click Cancel.", "Reboot now"}},
        {"ID_ACTIONAFTER_SHUTDOWN",
         {"Queue has been fully processed", "The system will soon shut down unless you click Cancel.",
          "Shutdown now"}},
        {"ID_ACTIONAFTER_SLEEP",
         {"Queue has been fully processed", "Your computer will suspend unless you click Cancel.", "Suspend now"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        SendMenu(c.menu);
        View().RunActionAfter(false);
        ASSERT_NE(View().GetActionAfterDialog(), nullptr);
        const Warning shown = Shown();
        EXPECT_EQ(shown.title, c.warning.title);
        EXPECT_EQ(shown.message, c.warning.message);
        EXPECT_EQ(shown.skipLabel, c.warning.skipLabel);
        // A screenshot of one warning only, found by its title.
        if (c.menu == std::string("ID_ACTIONAFTER_SHUTDOWN")) {
            const std::string failure = AsUser([&] {
                const std::string id = Gui().Display().FindWindow("^Queue has been fully processed$");
                Gui().Display().Screenshot(id, "power-warning");
            });
            EXPECT_EQ(failure, "");
        }
        ClickWarningButton(true);
        // Cancel takes effect on the next tick: the warning goes and the action is switched off.
        View().TickActionAfterForTesting();
        EXPECT_EQ(View().GetActionAfterDialog(), nullptr);
        EXPECT_EQ(View().GetActionAfter(), 0);
    }
    // None of the three warnings ran a power action.
    EXPECT_TRUE(calls.empty());
}

TEST_F(PowerActions, SkipActsAtOnce)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ID_ACTIONAFTER_REBOOT", "reboot"}, {"ID_ACTIONAFTER_SHUTDOWN", "power off"}, {"ID_ACTIONAFTER_SLEEP", "suspend"}};
    for (const auto& [menu, call] : cases) {
        SCOPED_TRACE(menu);
        calls.clear();
        SendMenu(menu);
        View().RunActionAfter(false);
        ASSERT_NE(View().GetActionAfterDialog(), nullptr);
        // One tick passes before the skip, to show the countdown being under way does not block
        // skipping.
        View().TickActionAfterForTesting();
        ClickWarningButton(false);
        // Skipping alone does nothing yet; the action runs on the following tick.
        EXPECT_TRUE(calls.empty());
        View().TickActionAfterForTesting();
        EXPECT_EQ(calls, std::vector<std::string>{call});
        EXPECT_EQ(View().GetActionAfterDialog(), nullptr);
        EXPECT_EQ(View().GetActionAfter(), 0);
    }
}

// Untouched, the warning shows the values 0 to 150 on ticks 1 to 151 and
// acts on tick 152; a later warning counts from the start again.
TEST_F(PowerActions, FullCountdownActsOnTick152)
{
    ks::test::ScriptedFtpPeer ftp;
    std::ofstream(fs::path(ftp.RootDir()) / "one.bin") << "1";
    ftp.Start();
    SendMenu("ID_ACTIONAFTER_SLEEP");
    // The warning opens because the queue ended by itself with the sleep action chosen.
    FinishQueue(Server(ftp.Port(), ftp.User(), ftp.Password()));
    ASSERT_NE(View().GetActionAfterDialog(), nullptr);
    // The view keeps the chosen action until it runs.
    EXPECT_EQ(View().GetActionAfter(), 8);

    std::vector<int> values;
    // Tick n shows value n − 1, so ticks 1 to 151 show 0 to 150 with the dialog still open.
    for (int tick = 1; tick <= 151; ++tick) {
        View().TickActionAfterForTesting();
        ASSERT_NE(View().GetActionAfterDialog(), nullptr) << "tick " << tick;
        values.push_back(View().GetActionAfterDialog()->GetValue());
    }
    std::vector<int> expected;
    for (int value = 0; value <= 150; ++value) {
        expected.push_back(value);
    }
    EXPECT_EQ(values, expected);
    EXPECT_TRUE(calls.empty());
    // Tick 152 is past the last value and runs the action.
    View().TickActionAfterForTesting();
    EXPECT_EQ(calls, std::vector<std::string>{"suspend"});
    EXPECT_EQ(View().GetActionAfterDialog(), nullptr);
    EXPECT_EQ(View().GetActionAfter(), 0);

    SendMenu("ID_ACTIONAFTER_SLEEP");
    View().RunActionAfter(false);
    // The new warning starts from 0 ticks rather than continuing from 152.
    EXPECT_EQ(View().GetActionAfterTicks(), 0);
    View().TickActionAfterForTesting();
    EXPECT_EQ(View().GetActionAfterTicks(), 1);
    // One tick of the new warning runs nothing more.
    EXPECT_EQ(calls.size(), 1u);
}

// Local files dragged onto the list are queued for upload into the current
// tab's remote directory, not started, and stay where they were.
TEST_F(QueueCommands, LocalFilesDroppedOnTheListAreQueued)
{
    ks::test::ScriptedFtpPeer ftp;
    fs::create_directories(fs::path(ftp.RootDir()) / "in");
    ftp.Start();
    CState& tab = host->NewTab();
    // Makes this tab the current one, whose remote directory the drop uses.
    CContextManager::Get()->SetCurrentContext(&tab);
    ASSERT_TRUE(host->Connect(tab, Server(ftp.Port(), ftp.User(), ftp.Password())));
    ASSERT_TRUE(tab.ChangeRemoteDir(CServerPath(wxS("/in/"))));
    // Waits for the directory change to complete before the drop.
    ASSERT_TRUE(host->RunUntil([&] { return tab.GetRemotePath() == CServerPath(wxS("/in/")) && tab.IsRemoteIdle(); }));

    const std::vector<std::string> files{(local / "one.txt").string(), (local / "two.txt").string()};
    for (const std::string& file : files) {
        std::ofstream(file) << "data";
    }
    // A drag source window offering the two files, placed at 820, 0. Being a wx window, it is
    // ended with Destroy, not delete.
    auto* source = new ks::test::FileManagerWindow(files, wxPoint(820, 0));
    ASSERT_TRUE(host->RunUntil([source] { return source->IsShownOnScreen(); }));
    const wxPoint from = source->GetScreenPosition() + wxPoint(100, 100);
    const wxPoint to = View().GetScreenPosition() + wxPoint(200, 150);
    // A real pointer drag from the source onto the list. The predicates tell when the drag has
    // begun and when the source has finished.
    const std::string failure = AsUser([&] {
        ks::test::PointerDragSteps(
            from, to, [source] { return source->finished; }, "", [source] { return source->dragging; });
    });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"server 127.0.0.1:" + std::to_string(ftp.Port()),
                                                "one.txt", "two.txt"}));
    for (CServerItem* server : View().GetServers()) {
        for (int i = 0; i < server->ChildCount(false); ++i) {
            auto* item = static_cast<CFileItem*>(server->ChildAt(i, false));
            // Each dropped file becomes an upload into "/in/".
            EXPECT_FALSE(item->Download());
            EXPECT_EQ(item->GetRemotePath(), CServerPath(wxS("/in/")));
        }
    }
    // Queued only; the queue was not started.
    EXPECT_FALSE(View().IsActive());
    // A result of move would let the source drop the files. The check that follows confirms that
    // both files are still in place.
    EXPECT_NE(source->result, wxDragMove);
    for (const std::string& file : files) {
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    source->Destroy();
}

}  // namespace
