// The queue notebook on a real display: rows and tab texts of the three
// lists, the selection following inserted and removed rows, the keys that
// move between the pages and select all, a dragged column width shared by
// the pages, the totals in the status bar, the failed list sending items
// back, and the queue kept across a close, a crash and the older XML file.

#include "engine/local/local_path.h"
#include "engine/server_path.h"
#include "engine/option_change_event_handler.h"
#include "interface/queue/auto_ascii.h"
#include "interface/tab/context_manager.h"
#include "interface/app/file_chooser.h"
#include "interface/queue/file_item.h"
#include "interface/queue/manual_transfer_dialog.h"
#include "interface/queue/folder_scan_item.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_storage.h"
#include "interface/queue/queue_view.h"
#include "interface/queue/queue_view_failed.h"
#include "interface/queue/queue_view_successful.h"
#include "interface/queue/server_item.h"
#include "interface/app/settings_locations.h"
#include "interface/app/size_format.h"
#include "interface/frame/status_bar.h"
#include "interface/app/theme_provider.h"

#include "dialog_driver.h"
#include "gtk_focus.h"
#include "gui_session.h"
#include "interface_test_support.h"
#include "message_box_recorder.h"
#include "support/root_cases.h"
#include "support/small_tmpfs.h"

#include <gtest/gtest.h>

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>

#include <tinyxml.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using ks::test::AsUser;
using ks::test::AskGui;
using ks::test::GuiSession;
using ks::test::RunUntil;

// Builds an FTP server on port 21 with a normal logon and a fixed user and password. Two calls
// with the same host give equal servers, so the tests can pass Server(wxS("c.example")) to
// FindServerItem and find the row that QueueFiles created for that host.
CServer Server(const wxString& host)
{
    CServer server;
    server.SetProtocol(FTP);
    server.SetHost(host, 21);
    server.SetLogonType(NORMAL);
    server.SetUser(wxS("user"), wxS("secret"));
    return server;
}

// Top-level frame whose whole client area is a CQueue notebook, with a CStatusBar underneath. The
// frame shows itself when it is built, and MakeFrame waits until it is on screen. View, Failed and
// Successful return the notebook's pages 0, 1 and 2, which the tab texts name "Queued files",
// "Failed transfers" and "Successful transfers".
class QueueFrame final : public wxFrame
{
public:
    explicit QueueFrame(const wxString& title)
        : wxFrame(nullptr, wxID_ANY, title, wxPoint(0, 0), wxSize(900, 420))
    {
        statusBar = new CStatusBar(this);
        SetStatusBar(statusBar);
        queue = new CQueue(this, this, nullptr);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(queue, 1, wxEXPAND);
        SetSizer(sizer);
        Show();
    }

    CQueueView* View() const { return queue->GetQueueView(); }
    CQueueViewFailed* Failed() const { return queue->GetQueueView_Failed(); }
    CQueueViewSuccessful* Successful() const { return queue->GetQueueView_Successful(); }

    // The tests read field 1 of this bar for the queue totals, for example "Queue: empty".
    CStatusBar* statusBar;
    CQueue* queue;
};

// Each test gets a new settings folder under a fresh temporary root, new options, settings
// locations redirected into that folder, and a theme provider that reads the source tree's
// resources. TearDown undoes all of this, so no queue file or option carries over from one test to
// the next.
class QueueGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session_ = &GuiSession::Get();
        // The XRC files are loaded only on the first SetUp in the process. The flag is a
        // function-local static, so later tests skip the loading, and so do the subclasses that
        // call this SetUp.
        static bool loaded = false;
        if (!loaded) {
            GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/queue.xrc");
            GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/panes.xrc");
            loaded = true;
        }
        const std::string root = SettingsRoot();
        // Points the per-user configuration at the temporary root. settingsDir_ keeps its trailing
        // slash because the tests append file names such as "queue.xml" and "queue.sqlite3" to it
        // directly.
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        settingsDir_ = wxString::FromUTF8(root + "/config/kestrelon/");
        COptions::Create(CLocalPath());
        const wxString dir = settingsDir_;
        // Maps every settings kind to "<settingsDir_><kind>.xml". dir is copied into the lambda,
        // so the mapping holds its own value. The mapping that was in place before is kept so that
        // TearDown can put it back.
        previousLocations_ =
            SetSettingsLocations({[dir](const wxString& kind) { return dir + kind + wxS(".xml"); }, {}});
        CThemeProvider::SetResourceDirSource(
            [] { return CLocalPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/")); });
        provider_ = new CThemeProvider;
        // Fixes the separators that size formatting uses. The expected rows are built with
        // FormatSize under these same separators.
        CSizeFormatBase::SetSeparators(",", ".");
    }
    void TearDown() override
    {
        // The save hook is cleared before the windows close. Several tests set a hook that
        // captures their own local variables by reference, and a save run during CloseAll would
        // otherwise call into a stack frame that has already ended.
        CQueueView::SetIncrementalSaveHookForTesting({});
        // The windows go first, while the options, the settings locations and the art provider
        // they were built with still exist. Those are torn down after the windows, in the reverse
        // of their SetUp order.
        CloseAll();
        wxArtProvider::Delete(provider_);
        CThemeProvider::SetResourceDirSource({});
        SetSettingsLocations(std::move(previousLocations_));
        CContextManager::Get()->DestroyAllStates();
        COptions::Destroy();
    }

    // The folder that holds the settings folder.
    virtual std::string SettingsRoot() { return ks::test::MakeTempDir("queue-gui"); }

    ks::test::XvfbDisplay& Display() { return session_->Display(); }

    // Waits until both the frame and the queue list's row window are shown on screen. Tests that
    // compute screen points, click, or send keys need the windows mapped and laid out.
    QueueFrame* MakeFrame(const wxString& title = wxS("Queue"))
    {
        auto* frame = new QueueFrame(title);
        RunUntil([&] { return frame->IsShownOnScreen() && frame->View()->GetMainWindow()->IsShownOnScreen(); });
        return frame;
    }
    // Destroys every top-level window and then pumps events for at most 10 seconds, until none of
    // those windows is still listed. A window created after the copy is taken is not waited for.
    void CloseAll()
    {
        // Destroy only schedules the deletion, and the deletion changes wxTopLevelWindows. So the
        // loop runs over a copy, and that same copy is what the wait checks.
        std::vector<wxWindow*> windows(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
        for (wxWindow* w : windows) {
            w->Destroy();
        }
        RunUntil(
            [&] {
                for (wxWindow* w : windows) {
                    if (wxTopLevelWindows.Find(w)) {
                        return false;
                    }
                }
                return true;
            },
            std::chrono::seconds(10));
    }

    // Queues `count` downloads "<prefix><n>.bin" of `size` for the host.
    static void QueueFiles(CQueueView* view, const wxString& host, int count, const wxString& prefix = wxS("f"),
                           int64_t size = 100)
    {
        // Each file is named prefix plus its index. For example, count 3 with prefix "n" gives
        // n0.bin, n1.bin and n2.bin, all with the local folder /home/user/ and the remote folder
        // /pub/. The first two flags are both true, which the rows show as the plain download
        // arrow "<--".
        for (int i = 0; i < count; ++i) {
            view->QueueFile(true, true, wxString::Format("%s%d.bin", prefix, i), wxString(),
                            CLocalPath(wxS("/home/user/")), CServerPath(wxS("/pub/"), UNIX), Server(host), size);
        }
        // Called once after the whole batch. The tests expect the tab count and an incremental
        // save to follow this call.
        view->FinishQueueing(false);
    }

    static std::vector<long> Selected(wxListCtrl* list)
    {
        std::vector<long> rows;
        // Starts from -1 and asks for the next selected row each time, so the rows come back in
        // ascending order, and the vector is empty when nothing is selected.
        for (long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
             row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
            rows.push_back(row);
        }
        return rows;
    }
    // Adds rows to the selection and never clears it. Tests that need only the named rows deselect
    // everything first.
    static void Select(wxListCtrl* list, std::initializer_list<long> rows)
    {
        for (long row : rows) {
            list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
    }
    // Every row's texts, one line per row (the queued files have no time).
    static std::vector<std::string> Rows(wxListCtrl* list)
    {
        // Each cell is followed by a "|", so a server row of six columns whose only text is the
        // server name reads as that name followed by "||||||".
        std::vector<std::string> rows;
        for (long row = 0; row < list->GetItemCount(); ++row) {
            std::string line;
            for (int column = 0; column < list->GetColumnCount(); ++column) {
                line += list->GetItemText(row, column).utf8_string() + "|";
            }
            rows.push_back(line);
        }
        return rows;
    }
    // The menu event is processed at once on the list's handler, with the list as the event
    // object, so the test can check the result on the very next line without pumping events.
    static void SendMenu(wxWindow* list, const char* name)
    {
        wxCommandEvent event(wxEVT_MENU, XRCID(name));
        event.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(event);
    }
    // Moves an item into the failed list under its server.
    static CFileItem* AddFailed(CQueueViewFailed* failed, const CServer& server, bool download, const wxString& name,
                                const wxString& localDir)
    {
        // For a server that already has a row, this returns the existing item. Two files added for
        // b.example end up under a single server row, as
        // RemovingTheLastFileOfAServerTakesTheServerRowAlong shows.
        CServerItem* serverItem = failed->CreateServerItem(server);
        auto* item = new CFileItem(serverItem, true, download, name, wxString(), CLocalPath(localDir),
                                   CServerPath(wxS("/pub/"), UNIX), 10);
        // The status message is what the failed list's seventh column shows, "Could not start
        // transfer". UpdateTime fills in the item's time.
        item->SetStatusMessage(QueueStatus_could_not_start);
        item->UpdateTime();
        failed->InsertItem(serverItem, item);
        // The inserted row and the changed tab count appear only after this commit.
        failed->CommitChanges();
        return item;
    }

    GuiSession* session_{};
    wxString settingsDir_;
    SettingsLocations previousLocations_;
    CThemeProvider* provider_{};
};

TEST_F(QueueGui, RowsShowTheItemsAndTheTabsCountTheFiles)
{
    QueueFrame* frame = MakeFrame();
    CQueueView* view = frame->View();
    EXPECT_EQ(frame->queue->GetPageText(0), "Queued files");
    EXPECT_EQ(frame->queue->GetPageText(1), "Failed transfers");
    EXPECT_EQ(frame->queue->GetPageText(2), "Successful transfers");
    ASSERT_EQ(view->GetColumnCount(), 6);
    const char* headings[] = {"Server/Local file", "Direction", "Remote file", "Size", "Priority", "Status"};
    for (int column = 0; column < 6; ++column) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT);
        view->GetColumn(column, item);
        EXPECT_EQ(item.GetText(), headings[column]);
    }
    EXPECT_EQ(frame->Failed()->GetColumnCount(), 7);
    EXPECT_EQ(frame->Successful()->GetColumnCount(), 6);

    const CServer server = Server(wxS("a.example"));
    const CLocalPath local(wxS("/home/user/"));
    const CServerPath remote(wxS("/pub/"), UNIX);
    // Size 0 shows FormatSize(0). Size -1, on the next line, shows "?". A second name such as
    // "renamed.bin" becomes the local name, while the remote column keeps "unknown.bin".
    view->QueueFile(true, true, wxS("zero.txt"), wxString(), local, remote, server, 0);
    view->QueueFile(false, true, wxS("unknown.bin"), wxS("renamed.bin"), local, remote, server, -1,
                    CEditHandler::none, QueuePriority_highest);
    view->QueueFile(true, false, wxS("up.c"), wxString(), local, remote, server, 5, CEditHandler::none,
                    QueuePriority_lowest);
    // An empty file name with "sub" queues the local folder sub/. Its row has no remote file and
    // no size.
    view->QueueFile(true, true, wxString(), wxS("sub"), local, remote, server, -1);
    view->QueueFile(false, false, wxString(), wxS("newdir"), local, remote, server, -1);
    view->FinishQueueing(false);

    // Every file row is indented by two spaces under its server row. There are five files but six
    // rows, which is why the tab says "(5)" while GetItemCountTotal says 6.
    const std::vector<std::string> expected = {
        server.FormatServer().utf8_string() + "||||||",
        "  /home/user/zero.txt|<--|/pub/zero.txt|" + FormatSize(0).utf8_string() + "|Normal||",
        "  /home/user/renamed.bin|<<--|/pub/unknown.bin|?|Highest||",
        "  /home/user/up.c|-->|/pub/up.c|" + FormatSize(5).utf8_string() + "|Lowest||",
        "  /home/user/sub/|<--|||Normal||",
        "|-->>|/pub/newdir||Normal||",
    };
    EXPECT_EQ(Rows(view), expected);
    EXPECT_EQ(view->GetItemCountTotal(), 6);
    EXPECT_EQ(frame->queue->GetPageText(0), "Queued files (5)");
    EXPECT_EQ(view->GetProcessingMode(), 0) << "queued without start";

    // A running folder scan: "+" after the count; no files: "(0+)".
    CServerItem* serverItem = view->FindServerItem(server);
    // The folder scan is inserted after the five files, so it stays the last row while the loop
    // below removes row 1 again and again.
    auto* scan = new CFolderScanItem(serverItem, true, false, CLocalPath(wxS("/home/user/dir/")), remote);
    view->InsertItem(serverItem, scan);
    view->CommitChanges();
    // The tab text is refreshed on a timer (see TheTabTextChangesAtMostEvery200Milliseconds), so
    // these checks wait for it instead of reading it at once.
    EXPECT_TRUE(RunUntil([&] { return frame->queue->GetPageText(0) == "Queued files (5+)"; }));
    // The loop stops when only the server row and the scan are left. At that point no file is
    // counted, but the scan is still running, so the tab shows "(0+)".
    while (view->GetItemCountTotal() > 2) {
        view->RemoveItem(view->ItemAtRow(1), true);
    }
    EXPECT_TRUE(RunUntil([&] { return frame->queue->GetPageText(0) == "Queued files (0+)"; }));
    view->RemoveItem(view->ItemAtRow(1), true);
    EXPECT_EQ(view->GetItemCountTotal(), 0) << "the emptied server item went with its last row";
    EXPECT_TRUE(RunUntil([&] { return frame->queue->GetPageText(0) == "Queued files"; }));
}

TEST_F(QueueGui, RowTextsStayWholeWhereTheirCellsAreDrawnCut)
{
    QueueFrame* frame = MakeFrame();
    CQueueView* view = frame->View();
    const wxString folder = wxS("/home/user/a folder with a long name/and another one below it/");
    view->QueueFile(true, true, wxS("file with a long name.bin"), wxString(), CLocalPath(folder),
                    CServerPath(wxS("/pub/"), UNIX), Server(wxS("a.example")), 100);
    view->FinishQueueing(false);
    // The cell is only 90 pixels wide, and the row is painted at least once before the texts are
    // read. This shows that drawing the cell cut short does not shorten what GetItemText returns.
    view->SetColumnWidth(0, 90);
    int paints = 0;
    // The handler calls Skip so that normal painting still happens. It is unbound as soon as a
    // paint has been seen, because it captures the local paints counter.
    auto counter = [&paints](wxPaintEvent& event) {
        ++paints;
        event.Skip();
    };
    view->GetMainWindow()->Bind(wxEVT_PAINT, counter);
    view->GetMainWindow()->Refresh();
    EXPECT_TRUE(RunUntil([&] { return paints > 0; }));
    view->GetMainWindow()->Unbind(wxEVT_PAINT, counter);
    // Drawn cut to 90 pixels; asked for, the whole text (type-ahead, copies).
    EXPECT_EQ(view->GetItemText(1, 0), wxS("  ") + folder + wxS("file with a long name.bin"));
    EXPECT_EQ(view->GetItemText(1, 2), wxS("/pub/file with a long name.bin"));
}

TEST_F(QueueGui, TheTabTextChangesAtMostEvery200Milliseconds)
{
    QueueFrame* frame = MakeFrame();
    CQueueView* view = frame->View();
    QueueFiles(view, wxS("a.example"), 1);
    // The first change after a quiet period shows at once. The second, queued right after it,
    // waits for the timer.
    EXPECT_EQ(frame->queue->GetPageText(0), "Queued files (1)");
    QueueFiles(view, wxS("a.example"), 1, wxS("g"));
    EXPECT_EQ(frame->queue->GetPageText(0), "Queued files (1)") << "the second change waits for the timer";
    EXPECT_TRUE(RunUntil([&] { return frame->queue->GetPageText(0) == "Queued files (2)"; }));
}

TEST_F(QueueGui, TheSelectionStaysOnItsItemsWhenRowsComeAndGo)
{
    QueueFrame* frame = MakeFrame();
    CQueueView* view = frame->View();
    // a.example: rows 0 to 4; b.example: rows 5 to 8.
    QueueFiles(view, wxS("a.example"), 4);
    QueueFiles(view, wxS("b.example"), 3);
    // bServer and bFirst keep the items themselves, so after rows shift the test can check that
    // the selection followed these items rather than the row numbers.
    CQueueItem* bServer = view->ItemAtRow(5);
    CQueueItem* bFirst = view->ItemAtRow(6);
    EXPECT_EQ(view->RowOfItem(bFirst), 6);

    // Three rows inserted at row 5.
    Select(view, {5, 6});
    // The three new a.example files go in after row 4, at rows 5 to 7. This pushes the selected
    // rows 5 and 6, which are b's server and first file, down to 8 and 9.
    QueueFiles(view, wxS("a.example"), 3, wxS("n"));
    EXPECT_EQ(Selected(view), (std::vector<long>{8, 9}));
    EXPECT_EQ(view->ItemAtRow(8), bServer);
    EXPECT_EQ(view->ItemAtRow(9), bFirst);

    // Rows 5, 6 and 9 selected, the row 5 removed.
    for (long row : Selected(view)) {
        view->SetItemState(row, 0, wxLIST_STATE_SELECTED);
    }
    // Rows 5 and 6 are n0 and n1, and row 9 is bFirst. Removing row 5 moves n1 up to row 5 and
    // bFirst up to row 8, so the selection becomes {5, 8}.
    Select(view, {5, 6, 9});
    view->RemoveItem(view->ItemAtRow(5), true);
    EXPECT_EQ(Selected(view), (std::vector<long>{5, 8}));

    // The last file of a server takes the server row along: the rows below
    // move up by two.
    for (long row : Selected(view)) {
        view->SetItemState(row, 0, wxLIST_STATE_SELECTED);
    }
    // a.example: rows 0 to 6; b.example: rows 7 to 10; c.example: 11, 12.
    QueueFiles(view, wxS("c.example"), 1);
    ASSERT_EQ(view->GetItemCountTotal(), 13);
    // Removing row 9 twice takes away two of b's three files. That leaves b's server at row 7, b's
    // last file at row 8, c's server at row 9 and c's file at row 10.
    view->RemoveItem(view->ItemAtRow(9), true);
    view->RemoveItem(view->ItemAtRow(9), true);
    ASSERT_EQ(view->RowOfItem(view->FindServerItem(Server(wxS("c.example")))), 9);
    Select(view, {9, 10});
    // Removing b's last file also removes b's server row, so c's selected rows 9 and 10 move up by
    // two, to 7 and 8.
    view->RemoveItem(view->ItemAtRow(8), true);
    EXPECT_EQ(Selected(view), (std::vector<long>{7, 8}));
    EXPECT_EQ(view->FindServerItem(Server(wxS("b.example"))), nullptr);
}

TEST_F(QueueGui, ArrowKeysMoveBetweenPagesAndControlASelectsEveryRow)
{
    QueueFrame* frame = MakeFrame(wxS("Queue keys"));
    CQueueView* view = frame->View();
    QueueFiles(view, wxS("a.example"), 5);
    const std::string window = Display().FindWindow("^Queue keys$", std::chrono::seconds(30));

    // The click point is computed in screen coordinates and then made relative to the frame,
    // because Display().Click takes coordinates within the found window.
    auto clickRow = [&](wxListCtrl* list) {
        const wxPoint at = AskGui<wxPoint>([&] {
            wxRect rect;
            list->GetItemRect(0, rect);
            return list->GetScreenPosition() + rect.GetPosition() + wxPoint(30, rect.height / 2) -
                   frame->GetScreenPosition();
        });
        Display().Click(window, at.x, at.y);
    };
    auto page = [&] { return AskGui<int>([&] { return frame->queue->GetSelection(); }); };
    auto waitPage = [&](int expected) {
        if (!ks::test::PollUntil([&] { return page() == expected; }, std::chrono::seconds(20))) {
            throw std::runtime_error("page " + std::to_string(page()) + ", not " + std::to_string(expected));
        }
    };

    // Inside AsUser, widget state is read through AskGui and changed through OnGuiThread. The
    // lambda never touches widgets directly.
    const std::string failure = AsUser([&] {
        clickRow(view);
        Display().Key("ctrl+shift+a");
        Display().Key("ctrl+a");
        // Six rows are expected: the server row and its five files.
        if (!ks::test::PollUntil([&] { return AskGui<size_t>([&] { return Selected(view).size(); }) == 6; },
                                 std::chrono::seconds(20))) {
            throw std::runtime_error("ctrl+a selected " +
                                     std::to_string(AskGui<size_t>([&] { return Selected(view).size(); })) + " rows");
        }
        // Left on the first page must not move it. Only then does the following Right land on page
        // 1 and not somewhere else.
        Display().Key("Left");
        Display().Key("Right");
        waitPage(1);
        // The key presses go to the focused window, so each page's list is given the focus before
        // Right is sent to it.
        ks::test::OnGuiThread([&] { frame->Failed()->GetMainWindow()->SetFocus(); });
        Display().Key("Right");
        waitPage(2);
        ks::test::OnGuiThread([&] { frame->Successful()->GetMainWindow()->SetFocus(); });
        // Right on the last page must not move it. Only then does the Left that follows end on
        // page 1.
        Display().Key("Right");
        Display().Key("Left");
        waitPage(1);
    });
    EXPECT_EQ(failure, "");
}

TEST_F(QueueGui, AColumnDraggedWiderIsAsWideOnTheOtherPages)
{
    QueueFrame* frame = MakeFrame(wxS("Queue drag"));
    CQueueView* view = frame->View();
    const int width = view->GetColumnWidth(0);
    // The header lies above the rows' window, aligned with it.
    const wxPoint rows = view->GetMainWindow()->GetScreenPosition();
    // The rows' window sits below the header, and its y position inside the list is the header's
    // height. Half of that height above the rows lands in the middle of the header, on the divider
    // after column 0.
    const wxPoint divider(rows.x + width, rows.y - view->GetMainWindow()->GetPosition().y / 2);
    auto moveTo = [&](wxPoint p) { Display().Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)}); };
    const std::string failure = AsUser([&] {
        int shown = width;
        // Moves to dx pixels past the divider, then to one pixel further each time, up to five
        // tries. The first four tries wait 3 seconds each and the last waits 20. shown is then
        // raised to the new width, so each step must widen the column further than the step
        // before.
        auto moveRight = [&](int dx) {
            bool followed = false;
            for (int nudge = 0; nudge < 5 && !followed; ++nudge) {
                moveTo(divider + wxPoint(dx + nudge, 0));
                followed = ks::test::PollUntil(
                    [&] { return AskGui<int>([&] { return view->GetColumnWidth(0); }) > shown; },
                    std::chrono::seconds(nudge < 4 ? 3 : 20));
            }
            if (!followed) {
                throw std::runtime_error("the column did not follow a move right by " + std::to_string(dx));
            }
            shown = AskGui<int>([&] { return view->GetColumnWidth(0); });
        };
        moveTo(divider);
        Display().Xdotool({"mousedown", "1"});
        for (int dx : {10, 30, 50}) {
            moveRight(dx);
        }
        Display().Xdotool({"mouseup", "1"});
    });
    EXPECT_EQ(failure, "");
    // The other pages may take the new width only after the drag ends, so the test waits until all
    // three pages match before comparing them directly below.
    EXPECT_TRUE(RunUntil([&] {
        const int dragged = view->GetColumnWidth(0);
        return dragged > width && frame->Failed()->GetColumnWidth(0) == dragged &&
               frame->Successful()->GetColumnWidth(0) == dragged;
    }));
    EXPECT_GT(view->GetColumnWidth(0), width);
    EXPECT_EQ(frame->Failed()->GetColumnWidth(0), view->GetColumnWidth(0));
    EXPECT_EQ(frame->Successful()->GetColumnWidth(0), view->GetColumnWidth(0));
}

TEST_F(QueueGui, TheStatusBarShowsTheTotalsExactly)
{
    QueueFrame* frame = MakeFrame();
    CQueueView* view = frame->View();
    EXPECT_EQ(frame->statusBar->GetStatusText(1), "Queue: empty");

    // Two files of 1000 bytes make an exact total of 2000. While every size is known, the text has
    // no '>'.
    QueueFiles(view, wxS("a.example"), 2, wxS("f"), 1000);
    EXPECT_EQ(view->GetTotalQueueSize(), 2000);
    const wxString known = frame->statusBar->GetStatusText(1);
    EXPECT_TRUE(known.StartsWith(wxS("Queue: "))) << known;
    EXPECT_EQ(known.Find('>'), wxNOT_FOUND);

    // A file of unknown size (-1) makes the shown total a lower bound, marked with '>'.
    QueueFiles(view, wxS("a.example"), 1, wxS("u"), -1);
    EXPECT_EQ(view->GetFilesWithUnknownSize(), 1);
    EXPECT_NE(frame->statusBar->GetStatusText(1).Find('>'), wxNOT_FOUND) << "the total is a lower bound";

    // Sizes learnt while transferring: the total moves by the difference,
    // exactly, also for several GiB.
    auto* unknown = static_cast<CFileItem*>(view->ItemAtRow(3));
    // 5 GiB plus 7 is 5368709127 bytes, which does not fit in 32 bits. The total must come to 2000
    // + 5368709127 exactly.
    const int64_t big = (int64_t{5} << 30) + 7;
    view->UpdateItemSize(unknown, big);
    EXPECT_EQ(view->GetFilesWithUnknownSize(), 0);
    EXPECT_EQ(view->GetTotalQueueSize(), 2000 + big);
    EXPECT_EQ(frame->statusBar->GetStatusText(1).Find('>'), wxNOT_FOUND);
    // Changing the size from big to big + 3 moves the total by exactly 3. Removing the item
    // afterwards takes its whole size back out, leaving 2000.
    view->UpdateItemSize(unknown, big + 3);
    EXPECT_EQ(view->GetTotalQueueSize(), 2003 + big);
    view->RemoveItem(unknown, true);
    EXPECT_EQ(view->GetTotalQueueSize(), 2000);

    // A full recount agrees with the totals that were kept up to date step by step.
    view->CalculateQueueSize();
    EXPECT_EQ(view->GetTotalQueueSize(), 2000);
    EXPECT_EQ(view->GetFileCount(), 2);
}

TEST_F(QueueGui, FailedItemsGoBackToTheQueueExceptAnUploadWithoutItsFile)
{
    QueueFrame* frame = MakeFrame();
    CQueueView* view = frame->View();
    CQueueViewFailed* failed = frame->Failed();
    const std::string dir = ks::test::MakeTempDir("queue-requeue");
    std::ofstream(dir + "/kept.txt") << "data";
    const wxString localDir = wxString::FromUTF8(dir + "/");

    const CServer server = Server(wxS("a.example"));
    // Rows 0 to 3 are the server, a download, an upload whose local file exists, and an upload of
    // deleted.txt, which was never created in the folder.
    AddFailed(failed, server, true, wxS("down.bin"), localDir);
    AddFailed(failed, server, false, wxS("kept.txt"), localDir);
    AddFailed(failed, server, false, wxS("deleted.txt"), localDir);
    EXPECT_TRUE(RunUntil([&] { return frame->queue->GetPageText(1) == "Failed transfers (3)"; }));
    EXPECT_EQ(failed->GetItemText(1, 6), "Could not start transfer") << "the reason column";
    frame->queue->SetSelection(1);

    ks::test::MessageBoxRecorder boxes;
    // All three files are requeued except the upload without its file, which brings exactly one
    // box. The failed list still ends up empty, and the two requeued files have their status
    // reset.
    Select(failed, {1, 2, 3});
    SendMenu(failed, "ID_REQUEUE");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Not all items could be requeued for transfer.");
    EXPECT_EQ(failed->GetItemCountTotal(), 0);
    EXPECT_EQ(failed->GetItemCount(), 0);
    EXPECT_EQ(view->GetFileCount(), 2);
    EXPECT_EQ(frame->queue->GetSelection(), 0) << "the emptied list shows the queued files";
    const std::vector<std::string> rows = Rows(view);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].substr(0, rows[1].find('|')), "  " + dir + "/down.bin");
    EXPECT_EQ(rows[2].substr(0, rows[2].find('|')), "  " + dir + "/kept.txt");
    EXPECT_EQ(static_cast<CFileItem*>(view->ItemAtRow(1))->GetStatusMessage(), QueueStatus_none);

    // A server row selected with one of its files requeues each file once;
    // Remove all empties the list.
    AddFailed(failed, server, true, wxS("x.bin"), localDir);
    AddFailed(failed, server, true, wxS("y.bin"), localDir);
    Select(failed, {0, 2});
    SendMenu(failed, "ID_REQUEUE");
    EXPECT_EQ(view->GetFileCount(), 4);
    EXPECT_EQ(boxes.boxes.size(), 1u);

    // The file for another server shows that Remove all clears every server, not just one.
    AddFailed(failed, Server(wxS("b.example")), true, wxS("z.bin"), localDir);
    SendMenu(failed, "ID_REMOVEALL");
    EXPECT_EQ(failed->GetItemCountTotal(), 0);
    EXPECT_TRUE(RunUntil([&] { return frame->queue->GetPageText(1) == "Failed transfers"; }));
}

TEST_F(QueueGui, RemovingTheLastFileOfAServerTakesTheServerRowAlong)
{
    QueueFrame* frame = MakeFrame();
    CQueueViewFailed* failed = frame->Failed();
    const CServer server = Server(wxS("a.example"));
    AddFailed(failed, server, true, wxS("a.bin"), wxS("/tmp/"));
    AddFailed(failed, Server(wxS("b.example")), true, wxS("b.bin"), wxS("/tmp/"));
    AddFailed(failed, Server(wxS("b.example")), true, wxS("c.bin"), wxS("/tmp/"));

    // Rows are a's server 0, a.bin 1, b's server 2, b.bin 3 and c.bin 4. Removing rows 0, 1 and 3
    // leaves b's server with only c.bin.
    Select(failed, {0, 1, 3});
    SendMenu(failed, "ID_REMOVE");
    EXPECT_EQ(failed->GetItemCountTotal(), 2);
    EXPECT_EQ(failed->FindServerItem(server), nullptr);
    ASSERT_EQ(failed->GetServers().size(), 1u);
    EXPECT_EQ(failed->GetServers()[0]->ChildCount(false), 1);

    // The Delete key removes the selection as well.
    Select(failed, {1});
    // A raw wxEVT_CHAR for the Delete key, sent straight to the rows' window. It removes c.bin,
    // and with it the now-empty server row.
    wxKeyEvent key(wxEVT_CHAR);
    key.m_keyCode = WXK_DELETE;
    failed->GetMainWindow()->GetEventHandler()->ProcessEvent(key);
    EXPECT_EQ(failed->GetItemCountTotal(), 0);
}

TEST_F(QueueGui, AutoclearIsStoredAtOnce)
{
    QueueFrame* frame = MakeFrame();
    EXPECT_FALSE(frame->Successful()->AutoClear());
    // Each toggle is written to the option right away, with no close or save, first as 1 and then
    // as 0.
    SendMenu(frame->Successful(), "ID_AUTOCLEAR");
    EXPECT_TRUE(frame->Successful()->AutoClear());
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_QUEUE_SUCCESSFUL_AUTOCLEAR), 1);
    SendMenu(frame->Successful(), "ID_AUTOCLEAR");
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_QUEUE_SUCCESSFUL_AUTOCLEAR), 0);
}

TEST_F(QueueGui, TheQueueIsTheSameAfterACloseAndANewStart)
{
    QueueFrame* frame = MakeFrame();
    QueueFiles(frame->View(), wxS("a.example"), 3);
    QueueFiles(frame->View(), wxS("b.example"), 2, wxS("b"), -1);
    // An empty name with "made" queues a remote folder for upload under b.example. Together with
    // the 3 and 2 files this makes the "(6)" checked after the restart.
    frame->View()->QueueFile(true, false, wxString(), wxS("made"), CLocalPath(), CServerPath(wxS("/up/"), UNIX),
                             Server(wxS("b.example")), -1);
    frame->View()->FinishQueueing(false);
    const std::vector<std::string> before = Rows(frame->View());
    // The queue is saved by ShutDown. The next frame reads the same rows back, including the
    // unknown sizes.
    EXPECT_TRUE(frame->View()->ShutDown());
    CloseAll();

    frame = MakeFrame();
    EXPECT_EQ(Rows(frame->View()), before);
    EXPECT_EQ(frame->queue->GetPageText(0), "Queued files (6)");
}

TEST_F(QueueGui, ItemsSavedAfterABatchSurviveWithoutAClose)
{
    std::atomic<int> saves{0};
    // Counts only successful saves. The hook is set before the frame exists, so any save made
    // during loading would count too, and the counts below would then be off.
    CQueueView::SetIncrementalSaveHookForTesting([&](bool ok) {
        if (ok) {
            ++saves;
        }
    });
    QueueFrame* frame = MakeFrame();
    QueueFiles(frame->View(), wxS("a.example"), 2);
    ASSERT_TRUE(RunUntil([&] { return saves.load() == 1; }));
    QueueFiles(frame->View(), wxS("a.example"), 2, wxS("g"));
    // The second batch and a removal each change the queue, and exactly one more successful save
    // must follow them.
    frame->View()->RemoveItem(frame->View()->ItemAtRow(1), true);
    ASSERT_TRUE(RunUntil([&] { return saves.load() == 2; }));
    const std::vector<std::string> before = Rows(frame->View());

    // No close: the windows go without the queue being saved again.
    CloseAll();
    frame = MakeFrame();
    EXPECT_EQ(Rows(frame->View()), before);
}

TEST_F(QueueGui, TheOlderQueueFileIsImportedOnce)
{
    {
        TiXmlDocument document;
        auto* root = document.LinkEndChild(new TiXmlElement("Kestrelon3"))->ToElement();
        auto* other = root->LinkEndChild(new TiXmlElement("Other"))->ToElement();
        other->LinkEndChild(new TiXmlText("kept"));
        QueueFrame* frame = MakeFrame();
        QueueFiles(frame->View(), wxS("legacy.example"), 2, wxS("old"));
        // The second WriteToFile finds the Queue element the first one made and adds the two files
        // to it again. So there is a single Queue element holding four files.
        frame->View()->WriteToFile(root);
        frame->View()->WriteToFile(root);
        int queues = 0;
        for (TiXmlElement* q = root->FirstChildElement("Queue"); q; q = q->NextSiblingElement("Queue")) {
            ++queues;
        }
        EXPECT_EQ(queues, 1) << "the Queue element is found again, not appended twice";
        CloseAll();
        // The store starts empty: the batch's incremental save may have run
        // while a slow machine was still writing the file above.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            // The store, together with its possible side files, is removed so that the next start
            // finds only the XML file to import.
            std::remove((settingsDir_.utf8_string() + "queue.sqlite3" + suffix).c_str());
        }
        ASSERT_TRUE(document.SaveFile((settingsDir_ + wxS("queue.xml")).utf8_string()));
    }

    QueueFrame* frame = MakeFrame();
    // The four files come from the single Queue element. After the import the XML file keeps its
    // Other element but has lost its Queue element.
    EXPECT_EQ(frame->View()->GetFileCount(), 4) << "two files written twice";
    TiXmlDocument reread;
    ASSERT_TRUE(reread.LoadFile((settingsDir_ + wxS("queue.xml")).utf8_string()));
    EXPECT_EQ(reread.RootElement()->FirstChildElement("Queue"), nullptr);
    EXPECT_NE(reread.RootElement()->FirstChildElement("Other"), nullptr);
    EXPECT_TRUE(frame->View()->ShutDown());
    CloseAll();

    frame = MakeFrame();
    // The third start reads the four files from the store. The XML file no longer has a Queue
    // element, so nothing is imported twice.
    EXPECT_EQ(frame->View()->GetFileCount(), 4) << "from the store, not imported again";
}

// The older queue file forgets its items only once the store holds them:
// the store is written while the file still has them, and a crash right
// after the import (no close, no later save) loses nothing.
TEST_F(QueueGui, TheOlderQueueFileKeepsItsItemsUntilTheStoreHasThem)
{
    const wxString legacyFile = settingsDir_ + wxS("queue.xml");
    // Returns false when the file is missing, cannot be parsed, has no root element, or has no
    // Queue element.
    const auto fileHoldsQueue = [&] {
        TiXmlDocument document;
        return document.LoadFile(legacyFile.utf8_string()) && document.RootElement() &&
               document.RootElement()->FirstChildElement("Queue") != nullptr;
    };
    {
        TiXmlDocument document;
        auto* root = document.LinkEndChild(new TiXmlElement("Kestrelon3"))->ToElement();
        QueueFrame* frame = MakeFrame();
        QueueFiles(frame->View(), wxS("legacy.example"), 3, wxS("old"));
        frame->View()->WriteToFile(root);
        CloseAll();  // not saved to the store
        ASSERT_TRUE(document.SaveFile(legacyFile.utf8_string()));
    }

    std::vector<bool> fileHeldQueueAtSave;
    // Records, at each incremental save, whether the XML file still held the Queue at that moment.
    // The first entry must be true: the store took the items before the file dropped them.
    CQueueView::SetIncrementalSaveHookForTesting([&](bool ok) {
        EXPECT_TRUE(ok);
        fileHeldQueueAtSave.push_back(fileHoldsQueue());
    });
    QueueFrame* frame = MakeFrame();
    EXPECT_EQ(frame->View()->GetFileCount(), 3);
    EXPECT_FALSE(fileHoldsQueue());
    ASSERT_FALSE(fileHeldQueueAtSave.empty()) << "the file was rewritten before the store had the items";
    EXPECT_TRUE(fileHeldQueueAtSave.front());

    // No close: the window goes without the queue being saved again.
    CloseAll();
    frame = MakeFrame();
    EXPECT_EQ(frame->View()->GetFileCount(), 3);
}

// A box about the queue's files opens only once the first client let go of
// the queue's lock: a second client started while the user reads it loads
// its queue meanwhile, for each of the three boxes loading can show.
TEST_F(QueueGui, ASecondClientLoadsWhileTheFirstShowsAQueueError)
{
    const std::string dir = settingsDir_.utf8_string();
    const std::string queueXml = "<Kestrelon3><Queue><Server><Host>legacy.example</Host><Port>21</Port>"
                                 "<Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype><File>"
                                 "<LocalFile>/home/user/a.bin</LocalFile><RemoteFile>a.bin</RemoteFile>"
                                 "<RemotePath>1 0 3 pub</RemotePath><Download>1</Download></File></Server>"
                                 "</Queue></Kestrelon3>";
    // Each case damages the settings folder in one way and names the caption of the single box
    // that loading must show because of it.
    struct Case
    {
        const char* name;
        std::function<void()> damage;
        std::string caption;
    };
    const Case cases[] = {
        {"a store that is no database",
         [&] { std::ofstream(dir + "queue.sqlite3") << std::string(4096, 'x'); },
         "Error loading queue"},
        {"an older queue file that does not parse",
         [&] { std::ofstream(dir + "queue.xml") << "<Kestrelon3><Queue>"; },
         "Error loading xml file"},
        {"an older queue file that cannot be written back",
         [&] {
             std::ofstream(dir + "queue.xml") << queueXml;
             // Where its backup goes.
             std::filesystem::create_directory(dir + "queue.xml~");
         },
         "Error writing xml file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a settings folder without the store, its claim file, the XML file
        // or the XML backup, whatever the previous case left there.
        for (const char* name : {"queue.sqlite3", "queue.sqlite3.claim", "queue.xml", "queue.xml~"}) {
            std::filesystem::remove_all(dir + name);
        }
        std::filesystem::create_directories(dir);
        c.damage();

        std::vector<std::string> captions;
        std::vector<bool> loadedWhileShown;
        std::vector<std::thread> clients;
        // While the box is "shown", meaning inside this hook, a second client opens the store and
        // loads one server on a thread of its own. The hook waits up to 30 seconds for that load
        // to finish and then answers OK.
        const MessageBoxHook previous = SetMessageBoxHook([&](const wxString&, const wxString& caption, long) {
            captions.push_back(caption.utf8_string());
            auto loaded = std::make_shared<std::promise<void>>();
            std::future<void> done = loaded->get_future();
            // The thread captures dir and the promise by value, so it does not depend on the
            // hook's stack frame once the hook returns. The threads are joined only after the hook
            // has been restored.
            clients.emplace_back([dir, loaded] {
                CQueueStorage storage(wxString::FromUTF8(dir));
                storage.BeginLoading();
                CServer server;
                storage.NextServer(server, true);
                storage.EndLoading();
                loaded->set_value();
            });
            // The bound only ends a wait that would otherwise last until
            // the box is closed.
            loadedWhileShown.push_back(done.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
            return wxOK;
        });
        MakeFrame();
        SetMessageBoxHook(previous);
        for (std::thread& client : clients) {
            client.join();
        }
        EXPECT_EQ(captions, std::vector<std::string>{c.caption});
        // Every box shown must have seen the second client finish while it was open. If the load
        // were still blocked on the first client's lock, the wait would time out and record false.
        EXPECT_EQ(loadedWhileShown, std::vector<bool>(captions.size(), true));
        CloseAll();
    }
}

TEST_F(QueueGui, ScreenshotOfTheNotebook)
{
    QueueFrame* frame = MakeFrame(wxS("Queue notebook"));
    QueueFiles(frame->View(), wxS("a.example"), 3);
    frame->View()->QueueFile(true, true, wxString(), wxS("目录"), CLocalPath(wxS("/home/user/")),
                             CServerPath(wxS("/pub/"), UNIX), Server(wxS("a.example")), -1);
    frame->View()->FinishQueueing(false);
    RunUntil([&] { return frame->queue->GetPageText(0) == "Queued files (4)"; });
    const std::string window = Display().FindWindow("^Queue notebook$", std::chrono::seconds(30));
    std::string shot;
    const std::string failure = AsUser([&] { shot = Display().Screenshot(window, "queue-notebook"); });
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(shot.empty());
}

TEST_F(QueueGui, ManualTransferWithoutAConnectionOffersACustomServer)
{
    QueueFrame* frame = MakeFrame(wxS("Queue"));
    CManualTransfer dialog(frame->View());
    // Prepared with a null second argument, meaning no tab, the current-server choice is disabled
    // and the custom server is selected.
    ASSERT_TRUE(dialog.Prepare(frame, nullptr));
    dialog.SetTitle(wxS("Manual transfer"));
    auto* current = XRCCTRL(dialog, "ID_SERVER_CURRENT", wxRadioButton);
    auto* custom = XRCCTRL(dialog, "ID_SERVER_CUSTOM", wxRadioButton);
    ASSERT_TRUE(current && custom);
    EXPECT_FALSE(current->IsEnabled());
    EXPECT_TRUE(custom->GetValue());
    // An anonymous logon needs no user, password or account.
    for (const char* name : {"ID_USER", "ID_PASS", "ID_ACCOUNT"}) {
        EXPECT_FALSE(dialog.FindWindow(XRCID(name))->IsEnabled()) << name;
    }
    EXPECT_TRUE(dialog.FindWindow(XRCID("ID_HOST"))->IsEnabled());
    std::string shot;
    // ShowModal blocks the GUI thread, so the second lambda finds the window, takes the screenshot
    // and then ends the dialog through OnGuiThread.
    const std::string failure = ks::test::WhileShown([&] { dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^Manual transfer$", std::chrono::seconds(30));
        shot = Display().Screenshot(window, "manual-transfer");
        ks::test::OnGuiThread([&] { dialog.EndModal(wxID_CANCEL); });
    });
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(shot.empty());
}

// The manual transfer dialog shown beside the queue, driven through its
// widgets: fields set as typed (with their change events), OK pressed by
// its command.
class ManualTransferGui : public QueueGui
{
protected:
    void SetUp() override
    {
        QueueGui::SetUp();
        // As the main window does at start.
        ReloadAsciiExtensionList();
        // Each test gets a queue frame and a temporary folder holding local.txt, which is the file
        // the dialog's local field points at by default.
        frame_ = MakeFrame(wxS("Queue"));
        const std::string dir = ks::test::MakeTempDir("manual");
        dir_ = wxString::FromUTF8(dir);
        file_ = dir_ + wxS("/local.txt");
        std::ofstream(file_.utf8_string()) << "local";
    }

    // A dialog without a tab: a custom anonymous FTP server, every field
    // filled so that OK queues a download; `fields` change some of them.
    std::unique_ptr<CManualTransfer> Open(const std::map<std::string, wxString>& fields)
    {
        // The dialog is shown without a modal loop, so the test can keep setting fields and
        // pressing OK, and it can check afterwards that the dialog is still shown.
        auto dialog = std::make_unique<CManualTransfer>(frame_->View());
        EXPECT_TRUE(dialog->Prepare(frame_, nullptr));
        dialog->Show();
        RunUntil([&] { return dialog->IsShownOnScreen(); });
        // These defaults make OK queue a download to an anonymous custom server. An entry in
        // fields with an empty value clears that default.
        std::map<std::string, wxString> all = {
            {"ID_HOST", wxS("ftp.example")}, {"ID_LOCALFILE", file_}, {"ID_REMOTEPATH", wxS("/pub/")},
            {"ID_REMOTEFILE", wxS("remote.txt")}};
        for (const auto& [name, value] : fields) {
            all[name] = value;
        }
        // Choices and buttons first: they enable the fields typed after.
        for (const auto& [name, value] : all) {
            wxWindow* control = dialog->FindWindow(XRCID(name.c_str()));
            if (!control) {
                throw std::runtime_error("no control " + name);
            }
            if (auto* choice = dynamic_cast<wxChoice*>(control)) {
                if (!choice->SetStringSelection(value)) {
                    throw std::runtime_error("no choice " + value.utf8_string() + " in " + name);
                }
                wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
                event.SetEventObject(choice);
                event.SetInt(choice->GetSelection());
                choice->GetEventHandler()->ProcessEvent(event);
            }
            else if (auto* radio = dynamic_cast<wxRadioButton*>(control)) {
                radio->SetValue(true);
                wxCommandEvent event(wxEVT_RADIOBUTTON, radio->GetId());
                event.SetEventObject(radio);
                event.SetInt(1);
                radio->GetEventHandler()->ProcessEvent(event);
            }
            else if (auto* box = dynamic_cast<wxCheckBox*>(control)) {
                // A check box is set without an event, unlike the choices and radio buttons, which
                // send theirs.
                box->SetValue(value == wxS("1"));
            }
        }
        // A field the choices disabled keeps its text unless the case sets it.
        for (const auto& [name, value] : all) {
            auto* text = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(XRCID(name.c_str())));
            // A field the case names must be enabled by the time it is typed into. A disabled
            // field the case does not name keeps its text.
            if (text && (text->IsEnabled() || fields.count(name))) {
                EXPECT_TRUE(text->IsEnabled()) << name;
                text->SetValue(value);
            }
        }
        return dialog;
    }

    static void PressOk(CManualTransfer& dialog)
    {
        auto* ok = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK));
        ASSERT_NE(ok, nullptr);
        // OK is pressed through its command event, not by a click. PumpOnce then lets anything
        // that the handler queued run before the test checks.
        wxCommandEvent event(wxEVT_BUTTON, wxID_OK);
        event.SetEventObject(ok);
        ok->GetEventHandler()->ProcessEvent(event);
        ks::test::PumpOnce();
    }

    static wxString Field(const CManualTransfer& dialog, const char* name)
    {
        // Reads a choice's selected string, and any other named control as a text field.
        if (auto* choice = dynamic_cast<wxChoice*>(dialog.FindWindow(XRCID(name)))) {
            return choice->GetStringSelection();
        }
        return dynamic_cast<wxTextCtrl*>(dialog.FindWindow(XRCID(name)))->GetValue();
    }

    // The only queued file and its server.
    std::pair<const CServer*, const CFileItem*> Queued() const
    {
        // Only a queue holding exactly one file counts. Its server is row 0 and the file is row 1,
        // and otherwise both pointers are null.
        if (frame_->View()->GetFileCount() != 1) {
            return {nullptr, nullptr};
        }
        auto* server = dynamic_cast<CServerItem*>(frame_->View()->ItemAtRow(0));
        auto* file = dynamic_cast<CFileItem*>(frame_->View()->ItemAtRow(1));
        return {server ? &server->GetServer() : nullptr, file};
    }

    QueueFrame* frame_{};
    wxString dir_;
    wxString file_;
};

TEST_F(ManualTransferGui, EveryRefusalKeepsTheDialogOpenAndQueuesNothing)
{
    const wxString normal = CServer::GetNameFromLogonType(NORMAL);
    const wxString account = CServer::GetNameFromLogonType(ACCOUNT);
    const wxString ask = CServer::GetNameFromLogonType(ASK);
    const struct
    {
        const char* what;
        std::map<std::string, wxString> fields;
        const char* message;
        const char* caption;
        // When set, the refused field must get the GTK focus within 10 seconds. A port out of
        // range, for example, moves the focus to ID_HOST.
        const char* focus;  // empty: not moved
    } refusals[] = {
        {"no host", {{"ID_HOST", wxString()}}, "You have to enter a hostname.", "Message", "ID_HOST"},
        {"an account over SFTP",
         {{"ID_PROTOCOL", CServer::GetProtocolName(SFTP)},
          {"ID_LOGONTYPE", account},
          {"ID_USER", wxS("u")},
          {"ID_ACCOUNT", wxS("a")}},
         "'Account' logontype not supported by selected protocol", "Message", "ID_LOGONTYPE"},
        {"a port out of range", {{"ID_PORT", wxS("65536")}},
         "Invalid port given. The port has to be a value from 1 to 65535.\nYou can leave the port field empty to "
         "use the default port.",
         "Message", "ID_HOST"},
        {"a host of a port alone", {{"ID_HOST", wxS(":21")}}, "No host given, please enter a host.", "Message",
         "ID_HOST"},
        {"normal without a user", {{"ID_LOGONTYPE", normal}}, "You have to specify a user name", "Message", "ID_USER"},
        {"a user of blanks", {{"ID_LOGONTYPE", ask}, {"ID_USER", wxS("   ")}}, "Username cannot be a series of spaces",
         "Message", "ID_USER"},
        {"an account logon without its account",
         {{"ID_LOGONTYPE", account}, {"ID_USER", wxS("u")}, {"ID_PASS", wxS("p")}},
         "You have to enter an account name", "Message", "ID_ACCOUNT"},
        {"a site never chosen", {{"ID_SERVER_SITE", wxS("1")}}, "You need to specify a server.", "Manual transfer",
         ""},
        {"no local file", {{"ID_LOCALFILE", wxString()}}, "You need to specify a local file.", "Manual transfer", ""},
        {"a local directory", {{"ID_LOCALFILE", dir_}}, "Local file is a directory instead of a regular file.",
         "Manual transfer", ""},
        {"an upload started at once of a missing file",
         {{"ID_UPLOAD", wxS("1")}, {"ID_START", wxS("1")}, {"ID_LOCALFILE", dir_ + wxS("/missing.txt")}},
         "Local file does not exist.", "Manual transfer", ""},
        {"no remote file", {{"ID_REMOTEFILE", wxString()}}, "You need to specify a remote file.", "Manual transfer",
         ""},
        {"no remote path", {{"ID_REMOTEPATH", wxString()}}, "You need to specify a remote path.", "Manual transfer",
         ""},
        {"a relative remote path", {{"ID_REMOTEPATH", wxS("pub")}}, "Remote path could not be parsed.",
         "Manual transfer", ""},
        {"a local name ending in a slash", {{"ID_LOCALFILE", dir_ + wxS("/sub/")}},
         "Local file is not a valid filename.", "Manual transfer", ""},
    };
    // Every refusal gets a fresh dialog and a fresh recorder. The unique_ptr destroys the dialog
    // at the end of each iteration, so no field carries over to the next case.
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        ks::test::MessageBoxRecorder recorder;
        std::unique_ptr<CManualTransfer> dialog = Open(r.fields);
        PressOk(*dialog);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].text, r.message);
        EXPECT_EQ(recorder.boxes[0].caption, r.caption);
        if (*r.focus) {
            wxWindow* control = dialog->FindWindow(XRCID(r.focus));
            EXPECT_TRUE(RunUntil([&] { return ks::test::HasGtkFocus(control); }, std::chrono::seconds(10)));
        }
        EXPECT_TRUE(dialog->IsShown());
        EXPECT_EQ(frame_->View()->GetFileCount(), 0);
    }
}

// A URL typed into the host field sets host, port and protocol.
TEST_F(ManualTransferGui, AUrlInTheHostFieldIsRewritten)
{
    ks::test::MessageBoxRecorder recorder;
    // The URL is split on OK: the host field becomes files.example, the port 2222 and the protocol
    // SFTP, and the queued server has the same values.
    std::unique_ptr<CManualTransfer> dialog = Open({{"ID_HOST", wxS("sftp://files.example:2222")}});
    PressOk(*dialog);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(Field(*dialog, "ID_HOST"), wxS("files.example"));
    EXPECT_EQ(Field(*dialog, "ID_PORT"), wxS("2222"));
    EXPECT_EQ(Field(*dialog, "ID_PROTOCOL"), CServer::GetProtocolName(SFTP));
    const auto [server, file] = Queued();
    ASSERT_TRUE(server && file);
    EXPECT_EQ(server->GetHost(), wxS("files.example"));
    EXPECT_EQ(server->GetPort(), 2222u);
    EXPECT_EQ(server->GetProtocol(), SFTP);
    EXPECT_EQ(file->GetRemoteFile(), wxS("remote.txt"));
    EXPECT_EQ(file->GetLocalFile(), wxS("local.txt"));
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
}

// In kiosk mode a normal logon becomes "ask for password" with the
// password dropped, and the transfer is queued so.
TEST_F(ManualTransferGui, KioskModeAsksForThePasswordInstead)
{
    // With kiosk mode on, OK shows one box, changes the logon choice to ask for password, empties
    // the password field, and queues the server with that logon, the user kept and no password.
    COptions::Get()->SetIntOption(OPTION_DEFAULT_KIOSKMODE, 1);
    ks::test::MessageBoxRecorder recorder;
    std::unique_ptr<CManualTransfer> dialog = Open(
        {{"ID_LOGONTYPE", CServer::GetNameFromLogonType(NORMAL)}, {"ID_USER", wxS("u")}, {"ID_PASS", wxS("secret")}});
    PressOk(*dialog);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, "Cannot remember password");
    EXPECT_EQ(recorder.boxes[0].text, "Saving of passwords has been disabled by you.\n'Normal' and 'Account' "
                                      "logontypes are not available, using 'Ask for password' instead.");
    EXPECT_EQ(Field(*dialog, "ID_LOGONTYPE"), CServer::GetNameFromLogonType(ASK));
    EXPECT_EQ(Field(*dialog, "ID_PASS"), wxString());
    const auto [server, file] = Queued();
    ASSERT_TRUE(server && file);
    EXPECT_EQ(server->GetLogonType(), ASK);
    EXPECT_EQ(server->GetUser(), wxS("u"));
    EXPECT_EQ(server->GetPass(), wxString());
}

// Counts OnOptionsChanged calls for the single option it registers.
class OptionWatch final : public COptionChangeEventHandler
{
public:
    explicit OptionWatch(int option) { RegisterOption(option); }
    void OnOptionsChanged(const changed_options_t&) override { ++heard; }
    int heard{};
};

// The type chosen in the dialog goes with the item; the option of the
// transfer type is neither changed nor announced.
TEST_F(ManualTransferGui, TheChosenTypeGoesWithTheItemAndTheOptionStays)
{
    // Option values 0, 1 and 2 set OPTION_ASCIIBINARY before each case. With "auto" the result
    // follows the option's value: 2 with notes.txt gives ASCII, while 1 with image.bin gives
    // binary.
    const struct
    {
        const char* type;
        int option;
        const char* remoteName;
        bool ascii;
    } cases[] = {
        {"ID_TYPE_BINARY", 0, "notes.txt", false},
        {"ID_TYPE_ASCII", 2, "image.bin", true},
        {"ID_TYPE_AUTO", 2, "notes.txt", true},  // by name while the option says binary
        {"ID_TYPE_AUTO", 1, "image.bin", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.option));
        COptions::Get()->SetIntOption(OPTION_ASCIIBINARY, c.option);
        // The option change is pumped before the watch is registered, so the watch only hears
        // notices that come after it.
        ks::test::PumpOnce();
        OptionWatch watch(OPTION_ASCIIBINARY);
        std::unique_ptr<CManualTransfer> dialog =
            Open({{c.type, wxS("1")}, {"ID_REMOTEFILE", wxString::FromUTF8(c.remoteName)}});
        PressOk(*dialog);
        const auto [server, file] = Queued();
        ASSERT_TRUE(server && file);
        EXPECT_EQ(file->Ascii(), c.ascii);
        // Lets any notice that the dialog might have queued arrive before heard is checked.
        ks::test::PumpOnce();
        EXPECT_EQ(watch.heard, 0);
        EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_ASCIIBINARY), c.option);
        // Removes the queued file (row 1), so the next case's Queued() again finds exactly one
        // file.
        frame_->View()->RemoveItem(frame_->View()->ItemAtRow(1), true);
    }
}

// Browse offers every file, those without a dot in their names too, and
// the chosen one goes into the local field.
TEST_F(ManualTransferGui, BrowseOffersEveryFileAndTakesTheChosenOne)
{
    const wxString readme = dir_ + wxS("/README");
    std::ofstream(readme.utf8_string()) << "read me";
    for (const char* direction : {"ID_DOWNLOAD", "ID_UPLOAD"}) {
        SCOPED_TRACE(direction);
        std::vector<FileChoice> choices;
        // The hook records what the chooser was asked for and always answers README.
        const FileChooserHook previous = SetFileChooserHook([&](wxWindow*, const FileChoice& choice) {
            choices.push_back(choice);
            return readme;
        });
        std::unique_ptr<CManualTransfer> dialog = Open({{direction, wxS("1")}});
        wxWindow* browse = dialog->FindWindow(XRCID("ID_BROWSE"));
        wxCommandEvent click(wxEVT_BUTTON, browse->GetId());
        click.SetEventObject(browse);
        browse->GetEventHandler()->ProcessEvent(click);
        // The previous hook is restored before any ASSERT can return early from the loop, so a
        // failed case does not leave the hook in place for later tests.
        SetFileChooserHook(previous);
        ASSERT_EQ(choices.size(), 1u);
        // The toolkit takes the pattern literally: "*.*" would hide README.
        EXPECT_EQ(choices[0].filter, wxS("*"));
        EXPECT_EQ(Field(*dialog, "ID_LOCALFILE"), readme);
    }
}

// Marks every QueueFullDisk case as needing root, with the small tmpfs's reason.
KS_CASES_NEED_ROOT("QueueFullDisk.*", ks::test::kSmallTmpfsNeedsRoot);

// The settings folder on a small disk that the test fills.
class QueueFullDisk : public QueueGui
{
protected:
    // The disk is mounted before the base SetUp, so that SettingsRoot can return its folder. If
    // the mount fails the test is skipped and the base SetUp never runs.
    void SetUp() override
    {
        if (!disk_.Mount()) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << disk_.Error();
        }
        QueueGui::SetUp();
    }
    void TearDown() override
    {
        // TearDown still runs after a skip in SetUp. The guard calls the base TearDown only when
        // the disk was mounted, so it never undoes a setup that did not happen.
        if (!disk_.Dir().empty() && disk_.Error().empty()) {
            QueueGui::TearDown();
        }
    }
    // Puts the settings folder, and with it the queue store, on the small disk.
    std::string SettingsRoot() override { return disk_.Dir(); }

    ks::test::SmallTmpfs disk_;
};

TEST_F(QueueFullDisk, ASaveThatFailsIsReportedAndTheNextStartHasTheSavedQueue)
{
    QueueFrame* frame = MakeFrame();
    QueueFiles(frame->View(), wxS("a.example"), 3);
    ASSERT_TRUE(frame->View()->ShutDown());
    const std::vector<std::string> saved = Rows(frame->View());
    CloseAll();

    // Fills the disk until no space is left. The "filler" file that is unlinked later is what
    // takes up the space.
    ASSERT_TRUE(disk_.FillLeaving(0));
    {
        ks::test::MessageBoxRecorder recorder;
        frame = MakeFrame();
        EXPECT_EQ(Rows(frame->View()), saved);
        // Fifty more files cannot be saved on the full disk. ShutDown still returns true but shows
        // a single "Error saving queue" box, and its text begins with the settings folder.
        QueueFiles(frame->View(), wxS("b.example"), 50, wxS("later"));
        ASSERT_TRUE(frame->View()->ShutDown());
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].caption, "Error saving queue");
        const std::string text = "An error occurred saving the transfer queue to \"" + settingsDir_.utf8_string();
        EXPECT_EQ(recorder.boxes[0].text.substr(0, text.size()), text) << recorder.boxes[0].text;
        EXPECT_NE(recorder.boxes[0].text.find("\".\nSome queue items might not have been saved."), std::string::npos);
        CloseAll();
    }

    // With the space freed, the next start shows no box and has exactly the three rows saved
    // before the disk filled. None of the fifty later files are there.
    ASSERT_EQ(unlink((disk_.Dir() + "/filler").c_str()), 0);
    ks::test::MessageBoxRecorder recorder;
    frame = MakeFrame();
    EXPECT_EQ(Rows(frame->View()), saved);
    EXPECT_TRUE(recorder.boxes.empty());
}

}  // namespace
