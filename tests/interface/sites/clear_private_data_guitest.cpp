// Clearing the private data from the client's main window, against the
// harness's proftpd: the dialog raised by its command and answered with
// real clicks, each choice and each answer to its questions, the wait for
// a tab whose engine the queue holds, and the Site Manager held open by
// another client.

#include "dialog_driver.h"
#include "main_frame_fixture.h"

#include "interface/app/ipc_mutex.h"
#include "interface/app/message_box.h"
#include "interface/queue/queue_view.h"
#include "interface/sites/clear_private_data_dialog.h"
#include "interface/sites/quickconnect_bar.h"
#include "interface/sites/recent_servers_file.h"

#include <wx/textctrl.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ks::test::GuiSession;

// The client's message boxes, recorded and answered in turn.
class AnsweredBoxes
{
public:
    // Installs a message-box hook for the life of the object. Each box is recorded as "caption:
    // message" along with its style, and is answered with the front of `answers`, or wxOK once
    // they run out. `onBox` runs after the box is recorded and before the answer returns, so it
    // already sees the current box in `shown`.
    AnsweredBoxes()
    {
        previous_ = SetMessageBoxHook([this](const wxString& message, const wxString& caption, long style) {
            shown.push_back(caption.utf8_string() + ": " + message.utf8_string());
            styles.push_back(style);
            int answer = wxOK;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            if (onBox) {
                onBox();
            }
            return answer;
        });
    }
    // Puts back the hook that was installed before, so instances created one after another unwind
    // cleanly.
    ~AnsweredBoxes() { SetMessageBoxHook(std::move(previous_)); }

    std::vector<std::string> shown;
    std::vector<long> styles;
    // One answer is used per box, in the order the boxes appear.
    std::deque<int> answers;
    // Runs inside the hook while the client is still waiting for the answer, so it can change the
    // world before the client acts on that answer.
    std::function<void()> onBox;

private:
    MessageBoxHook previous_;
};

// Expected questions, in the same "caption: message" form the hook records. kBoth is asked when
// both the sites and the queue are chosen; kQueueOnly and kSitesOnly are asked when only one is
// chosen.
const std::string kBoth = "Clear private data: Do you really want to delete all Site Manager entries and the "
                          "transfer queue?";
const std::string kQueueOnly = "Clear private data: Do you really want to delete the transfer queue?";
const std::string kSitesOnly = "Clear private data: Do you really want to delete all Site Manager entries?";
// Asked when reconnect information is chosen while the current tab is connected.
const std::string kReconnect = "Clear private data: Reconnect information cannot be cleared while connected to a "
                               "server.\nIf you continue, your connection will be disconnected.";
// Asked when the Site Manager's inter-process lock is held elsewhere; it is repeated for every
// retry.
const std::string kSiteManagerOpen = "Clear private data: The Site Manager is opened in another instance of "
                                     "Kestrelon 3.\nPlease close it or the data cannot be deleted.";

class ClearPrivateDataGui : public ks::test::MainFrameFixture
{
protected:
    // Sends a menu event synchronously through the frame's handler, as if the menu item had been
    // picked.
    void Command(const char* name)
    {
        wxCommandEvent event(wxEVT_MENU, XRCID(name));
        event.SetEventObject(frame_);
        frame_->GetEventHandler()->ProcessEvent(event);
    }

    // Raises the command; the user checks `boxes` and presses `button`.
    void Clear(const std::vector<std::string>& boxes, const std::string& button = "wxID_OK",
               const std::string& screenshot = {})
    {
        // The first lambda raises the modal dialog and blocks inside it, while the second drives
        // the shown window through the display. An empty returned text means the driving
        // succeeded.
        const std::string failure = ks::test::WhileShown([this] { Command("ID_MENU_EDIT_CLEARPRIVATEDATA"); },
                                                         [&] {
                                                             auto& display = GuiSession::Get().Display();
                                                             const std::string window =
                                                                 display.FindWindow("^Clear private data$");
                                                             // Each box is clicked and then awaited until it is
                                                             // checked, so that OK is never pressed before the
                                                             // click has taken effect. A box that stays unchecked
                                                             // ends the driving with an error.
                                                             for (const std::string& box : boxes) {
                                                                 ks::test::ClickControl(window, box);
                                                                 if (!ks::test::WaitChecked(box, true)) {
                                                                     throw std::runtime_error(box + " not checked");
                                                                 }
                                                             }
                                                             // A screenshot is taken only when a name is given.
                                                             if (!screenshot.empty()) {
                                                                 display.Screenshot(window, screenshot);
                                                             }
                                                             ks::test::ClickControl(window, button);
                                                         });
        EXPECT_EQ(failure, "");
    }

    // Uses the settings-directory option as a plain prefix. For example, "queue" yields that
    // directory string followed by "queue.xml".
    std::string File(const std::string& kind) const
    {
        return COptions::Get()->GetStringOption(OPTION_DEFAULT_SETTINGSDIR).utf8_string() + kind + ".xml";
    }

    CServer Remembered() const
    {
        CServer server = Server();
        server.SetHost(wxS("127.0.0.1"), 2121);
        return server;
    }

    // Every kind of private data in place again.
    void Prepare()
    {
        // Restores each of the eight kinds that Remaining reports: history, the quickconnect host
        // field, the stored last server and path, the tab's last server, the Site Manager and
        // queue files with their "~" backups, and a queued file.
        RecentServersFile::Add(Remembered());
        // ChangeValue sets the host without emitting a text event.
        frame_->GetQuickconnectBar()->ClearFields();
        XRCCTRL(*frame_->GetQuickconnectBar(), "ID_QUICKCONNECT_HOST", wxTextCtrl)->ChangeValue(wxS("127.0.0.1"));
        COptions::Get()->SetLastServer(Remembered());
        COptions::Get()->SetStringOption(OPTION_LASTSERVERPATH, wxS("1 0 4 home"));
        Current()->SetLastServer(Remembered(), CServerPath(wxS("/home")));
        for (const char* kind : {"sitemanager", "queue"}) {
            ks::test::WriteFile(File(kind), "<Kestrelon3/>");
            ks::test::WriteFile(File(kind) + "~", "<Kestrelon3/>");
        }
        CQueueView& queue = *frame_->GetQueueView();
        // A file is queued only when the queue is empty, so repeated calls keep exactly one item.
        if (queue.GetFileCount() == 0) {
            queue.QueueFile(true, true, wxS("kept.bin"), wxString(), CLocalPath(wxS("/tmp/")), CServerPath(wxS("/")),
                            Remembered(), 5);
            queue.FinishQueueing(false);
        }
    }

    // What of the private data is still there.
    std::set<std::string> Remaining()
    {
        // Returns the same labels as the `all` set in the test, so a case's expectation is just
        // `all` minus what was cleared.
        std::set<std::string> left;
        if (!RecentServersFile::Load().empty()) {
            left.insert("history");
        }
        if (!XRCCTRL(*frame_->GetQuickconnectBar(), "ID_QUICKCONNECT_HOST", wxTextCtrl)->GetValue().empty()) {
            left.insert("fields");
        }
        CServer last;
        // The last server counts only if it is stored and its host is not empty.
        if (COptions::Get()->GetLastServer(last) && !last.GetHost().empty()) {
            left.insert("last server");
        }
        if (!COptions::Get()->GetStringOption(OPTION_LASTSERVERPATH).empty()) {
            left.insert("last path");
        }
        if (!Current()->GetLastServer().GetHost().empty()) {
            left.insert("tab");
        }
        // Either the file or its backup is enough to count the data as remaining.
        if (fs::exists(File("sitemanager")) || fs::exists(File("sitemanager") + "~")) {
            left.insert("sites");
        }
        if (frame_->GetQueueView()->GetFileCount() > 0) {
            left.insert("queue");
        }
        if (fs::exists(File("queue")) || fs::exists(File("queue") + "~")) {
            left.insert("queue file");
        }
        return left;
    }

    // Top-level clear dialogs that are not already pending deletion. A dialog that has closed but
    // not yet been destroyed is skipped.
    static std::vector<CClearPrivateDataDialog*> LingeringDialogs()
    {
        std::vector<CClearPrivateDataDialog*> dialogs;
        for (wxWindow* window : wxTopLevelWindows) {
            if (auto* dialog = dynamic_cast<CClearPrivateDataDialog*>(window); dialog && !dialog->IsBeingDeleted()) {
                dialogs.push_back(dialog);
            }
        }
        return dialogs;
    }
};

TEST_F(ClearPrivateDataGui, EachChoiceAndEachAnswer)
{
    StartFrame();
    // Shows the quickconnect bar so that its host control exists for Prepare and Remaining.
    Command("ID_VIEW_QUICKCONNECT");
    ASSERT_NE(frame_->GetQuickconnectBar(), nullptr);
    const std::set<std::string> all{"history", "fields", "last server", "last path", "tab",
                                    "sites", "queue", "queue file"};
    // The three kinds that ID_CLEARRECONNECT removes.
    const std::set<std::string> reconnect{"last server", "last path", "tab"};
    // Takes the set by value and returns a copy with `gone` removed.
    const auto without = [&](std::set<std::string> set, const std::set<std::string>& gone) {
        for (const std::string& g : gone) {
            set.erase(g);
        }
        return set;
    };

    // One scenario: the boxes to check, the button to press, the queued answers, the questions
    // expected in order, the labels left afterwards, and whether the tab is still connected.
    struct Case
    {
        const char* what;
        std::vector<std::string> boxes;
        std::string button;
        std::deque<int> answers;
        std::vector<std::string> questions;
        std::set<std::string> remaining;
        bool connected;
    };
    // The cases run in order on one frame, with Prepare before each. Answering No to kBoth clears
    // nothing, not even the history. Cancelling the reconnect question clears the history but
    // keeps the queue, even though its question was answered Yes. The disconnecting case comes
    // last, and it alone takes a screenshot.
    const Case cases[] = {
        {"Cancel", {"ID_CLEARQUICKCONNECT", "ID_CLEARQUEUE"}, "wxID_CANCEL", {}, {}, all, true},
        {"history only, no question", {"ID_CLEARQUICKCONNECT"}, "wxID_OK", {}, {}, without(all, {"history", "fields"}),
         true},
        {"sites and queue, No: nothing at all",
         {"ID_CLEARQUICKCONNECT", "ID_CLEARSITEMANAGER", "ID_CLEARQUEUE"},
         "wxID_OK",
         {wxNO},
         {kBoth},
         all,
         true},
        {"queue, Yes", {"ID_CLEARQUEUE"}, "wxID_OK", {wxYES}, {kQueueOnly}, without(all, {"queue", "queue file"}), true},
        {"sites, Yes", {"ID_CLEARSITEMANAGER"}, "wxID_OK", {wxYES}, {kSitesOnly}, without(all, {"sites"}), true},
        {"reconnect while connected, Cancel: the history is cleared all the same",
         {"ID_CLEARQUICKCONNECT", "ID_CLEARRECONNECT", "ID_CLEARQUEUE"},
         "wxID_OK",
         {wxYES, wxCANCEL},
         {kQueueOnly, kReconnect},
         without(all, {"history", "fields"}),
         true},
        {"reconnect while connected, OK: disconnected",
         {"ID_CLEARRECONNECT"},
         "wxID_OK",
         {wxOK},
         {kReconnect},
         without(all, reconnect),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare();
        // A fresh recorder for each case, so `shown` holds only that case's questions.
        AnsweredBoxes boxes;
        boxes.answers = c.answers;
        Clear(c.boxes, c.button, c.connected ? "" : "clear-private-data");
        EXPECT_EQ(boxes.shown, c.questions);
        // Waits for the tab to go idle before reading its connection state, because a disconnect
        // does not finish synchronously.
        ASSERT_TRUE(ks::test::RunUntil([&] { return Current()->IsRemoteIdle(); }));
        EXPECT_EQ(Current()->IsRemoteConnected(), c.connected);
        EXPECT_EQ(Remaining(), c.remaining);
        // Whatever the answers, no dialog may stay behind.
        EXPECT_TRUE(LingeringDialogs().empty());
    }
}

// The queue holds the tab's engine (a server of one connection, a slow
// download): the tab refuses the cancel, so the dialog stays hidden until
// the queue gives the engine back, then disconnects the tab, clears the
// reconnect information once more and goes.
TEST_F(ClearPrivateDataGui, ReconnectWaitsForTheTabWhoseEngineTheQueueHolds)
{
    StartFrame();
    // A file of 3 << 20 = 3145728 bytes which, under the inbound speed limit set below, keeps the
    // download running long enough for the test.
    ks::test::WriteFile(ftp_.HomeDir() + "/big.bin", std::string(3 << 20, 'x'));
    COptions::Get()->SetIntOption(OPTION_ALREADYCONNECTED_CHOICE, 3);
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_INBOUND, 1024);
    CServer limited = Server();
    // With only one connection allowed, the queue has to take the tab's engine for the download.
    limited.SetMaximumMultipleConnections(1);
    ASSERT_TRUE(frame_->ConnectToServer(limited, CServerPath(wxS("/"))));
    ASSERT_TRUE(ks::test::RunUntil([&] { return Listed(*Current()); })) << LogText();

    const std::string local = ks::test::MakeTempDir("lent") + "/";
    CQueueView& queue = *frame_->GetQueueView();
    queue.QueueFile(false, true, wxS("big.bin"), wxString(), CLocalPath(wxString::FromUTF8(local)),
                    Current()->GetRemotePath(), limited, 3 << 20);
    queue.FinishQueueing(true);
    // The engine is busy once the queue has one active transfer and the tab is no longer idle.
    ASSERT_TRUE(ks::test::RunUntil([&] { return queue.GetActiveCount() == 1 && !Current()->IsRemoteIdle(); }));

    // Sets a stored last server so that clearing it can be observed.
    COptions::Get()->SetLastServer(limited);
    AnsweredBoxes boxes;
    Clear({"ID_CLEARRECONNECT"});
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{kReconnect}));
    // Cleared at once, and the dialog waits.
    CServer last;
    EXPECT_TRUE(!COptions::Get()->GetLastServer(last) || last.GetHost().empty());
    // Exactly one dialog remains, hidden and waiting for the tab.
    ASSERT_EQ(LingeringDialogs().size(), 1u);
    EXPECT_TRUE(LingeringDialogs().front()->IsWaitingForTabs());

    // Allows up to 120 s for the download to end and the dialog to finish its work.
    ASSERT_TRUE(ks::test::RunUntil([&] { return LingeringDialogs().empty(); }, std::chrono::seconds(120)))
        << LogText();
    EXPECT_FALSE(Current()->IsRemoteConnected());
    EXPECT_TRUE(Current()->IsRemoteIdle());
    // Once the dialog has gone, the stored server, the tab's last server and the last path are all
    // empty.
    EXPECT_TRUE(!COptions::Get()->GetLastServer(last) || last.GetHost().empty());
    EXPECT_TRUE(Current()->GetLastServer().GetHost().empty());
    EXPECT_TRUE(COptions::Get()->GetStringOption(OPTION_LASTSERVERPATH).empty());
}

// Another client's open Site Manager holds its lock (here a thread, which
// the lock treats like another process): OK asks again while it is held
// and deletes once it was let go; Cancel keeps the entries and the queue.
TEST_F(ClearPrivateDataGui, SiteManagerOpenElsewhereAsksToRetry)
{
    StartFrame();
    Command("ID_VIEW_QUICKCONNECT");
    // Handshake with the thread: `held` reports that it owns the lock, and `release` lets it go.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    std::thread other([&] {
        // The thread takes the Site Manager lock first, then signals `held`, then keeps the lock
        // until `release` is set.
        CInterProcessMutex lock(MUTEX_SITEMANAGERGLOBAL);
        std::unique_lock<std::mutex> guard(mutex);
        held = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> guard(mutex);
        // The main thread waits here so that every clear below starts with the lock already held.
        changed.wait(guard, [&] { return held; });
    }

    Prepare();
    {
        AnsweredBoxes boxes;
        // Yes to kBoth, then Cancel to the first retry question.
        boxes.answers = {wxYES, wxCANCEL};
        Clear({"ID_CLEARSITEMANAGER", "ID_CLEARQUEUE"});
        EXPECT_EQ(boxes.shown, (std::vector<std::string>{kBoth, kSiteManagerOpen}));
        // The retry box offers both OK and Cancel.
        EXPECT_EQ(boxes.styles.back() & (wxOK | wxCANCEL), wxOK | wxCANCEL);
    }
    EXPECT_TRUE(Remaining().count("sites"));
    EXPECT_TRUE(Remaining().count("queue"));

    {
        AnsweredBoxes boxes;
        // Yes to kBoth, OK to a retry while the lock is still held, then OK to a second retry
        // after it is freed.
        boxes.answers = {wxYES, wxOK, wxOK};
        // The second retry question: the other client has closed its
        // Site Manager meanwhile.
        boxes.onBox = [&] {
            // The count includes the box now shown, so size 3 means the second retry. The thread
            // is released and joined before the answer returns, so the lock is free when the
            // client tries again.
            if (boxes.shown.size() == 3) {
                {
                    std::lock_guard<std::mutex> guard(mutex);
                    release = true;
                }
                changed.notify_all();
                other.join();
            }
        };
        Clear({"ID_CLEARSITEMANAGER", "ID_CLEARQUEUE"});
        EXPECT_EQ(boxes.shown, (std::vector<std::string>{kBoth, kSiteManagerOpen, kSiteManagerOpen}));
    }
    EXPECT_FALSE(Remaining().count("sites"));
    EXPECT_FALSE(Remaining().count("queue"));
    // If the third box never appeared, the thread is still running. It is released and joined
    // here, because destroying a joinable std::thread calls std::terminate.
    if (other.joinable()) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            release = true;
        }
        changed.notify_all();
        other.join();
    }
}

}  // namespace
