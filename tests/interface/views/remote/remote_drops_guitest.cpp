// Real pointer drags between the local list and the remote list of one
// tab connected to proftpd: remote files dropped on the local list are
// downloaded there, local files dropped on the remote list are uploaded
// into the row's directory or the shown one, and remote entries dropped on
// the remote list's ".." row are moved on the server.

#include "host_session.h"
#include "message_box_recorder.h"
#include "pointer_drag.h"

#include "engine/local/local_path.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/filters/filter_manager.h"
#include "interface/queue/queue_view.h"
#include "interface/tab/state.h"
#include "interface/views/drag_drop_manager.h"
#include "interface/views/local/local_list_view.h"
#include "interface/views/local/local_tree_view.h"
#include "interface/views/remote/remote_list_view.h"
#include "interface/views/remote_data_object.h"
#include "support/peer_process.h"
#include "support/private_environment.h"
#include "support/proftpd_peer.h"
#include "support/server_account.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ks::test::GuiSession;

// The fixture serves files from a plain FTP proftpd peer and gives the peer a home tree of "sub",
// "sub/inner.txt", "sub/tree/leaf.txt" and "remote.txt". It also makes a local tree of "up.txt",
// "plain.txt", "updir/deeper/in.txt" and "into", and shows one tab's local tree, local list and
// remote list side by side in a frame, where the tests reach them by pointer, by events or by
// direct drop-target calls.
class RemoteDrops : public ::testing::Test
{
protected:
    // The filter store is pointed at files in a fresh temp directory before the views are built,
    // and the destructor sets it back to empty strings.
    RemoteDrops()
    {
        filters_ = ks::test::MakeTempDir("filters");
        CFilterManager::SetStoreFiles(wxString::FromUTF8(filters_ + "/filters.xml"),
                                      wxString::FromUTF8(filters_ + "/defaultfilters.xml"));
        ks::test::ProftpdPeer::Options o;
        // No TLS on the peer, to match the INSECURE_FTP protocol set on the server below.
        o.tls = false;
        ftp_ = std::make_unique<ks::test::ProftpdPeer>(o);
        home_ = ftp_->HomeDir();
        fs::create_directories(home_ + "/sub");
        std::ofstream(home_ + "/remote.txt") << "remote";
        std::ofstream(home_ + "/sub/inner.txt") << "inner";
        // What the server's sessions change must be theirs to change.
        ks::test::GiveToServers(home_);
        // The peer is started only after its home tree is written and handed over, so its first
        // listing already holds every file the tests look for.
        ftp_->Start();
        server_.SetProtocol(INSECURE_FTP);
        server_.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(ftp_->Port()));
        server_.SetLogonType(NORMAL);
        server_.SetUser(wxString::FromUTF8(ftp_->User()), wxString::FromUTF8(ftp_->Password()));

        // Canonical, so the directory the tab shows and the paths that fs::exists checks name the
        // same place even when the temp directory is reached through a symlink.
        local_ = fs::canonical(ks::test::MakeTempDir("local")).string();
        std::ofstream(local_ + "/up.txt") << "up";
        std::ofstream(local_ + "/plain.txt") << "plain";
        fs::create_directories(local_ + "/updir/deeper");
        std::ofstream(local_ + "/updir/deeper/in.txt") << "in";
        fs::create_directories(local_ + "/into");
        fs::create_directories(home_ + "/sub/tree");
        std::ofstream(home_ + "/sub/tree/leaf.txt") << "leaf";
        // A second hand-over, because "sub/tree" was made after the first GiveToServers call on
        // the home directory.
        ks::test::GiveToServers(home_ + "/sub/tree");

        // The host's transfer queue runs the transfers.
        queue_ = &host_.QueueView();
        // The frame is a child of the host's frame and is placed at the origin at 900 by 320, and
        // the real pointer drags aim at its screen coordinates.
        frame_ = new wxFrame(&host_.Frame(), wxID_ANY, "Remote drops", wxPoint(0, 0), wxSize(900, 320));
        local_tree_ = new CLocalTreeView(frame_, wxID_ANY, tab_, queue_);
        local_list_ = new CLocalListView(frame_, tab_, queue_);
        remote_list_ = new CRemoteListView(frame_, tab_, queue_);
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        for (wxWindow* view : std::initializer_list<wxWindow*>{local_tree_, local_list_, remote_list_}) {
            // A third of the width each, however wide their contents.
            view->SetMinSize(wxSize(0, 0));
            sizer->Add(view, 1, wxEXPAND);
        }
        frame_->SetSizer(sizer);
        frame_->Show();
        frame_->Layout();
        // RowPoint and the pointer drags use screen coordinates, so they are only meaningful once
        // the remote list's rows window is really on screen.
        host_.RunUntil([this] { return remote_list_->GetMainWindow()->IsShownOnScreen(); });
        // This is set only after the views exist, so the local list fills from the tab's change of
        // directory; the path ends in a slash.
        tab_.SetLocalDir(CLocalPath(wxString::FromUTF8(local_ + "/")));
    }

    // Destroy defers deletion to idle time, so idle events are processed until the frame has left
    // wxTopLevelWindows, and no next test starts with this frame still alive.
    ~RemoteDrops() override
    {
        frame_->Destroy();
        host_.RunUntil([this] {
            wxTheApp->ProcessIdle();
            return !wxTopLevelWindows.Find(frame_);
        });
        CFilterManager::SetStoreFiles(wxString(), wxString());
    }

    // An ASSERT inside a void helper ends only the helper; the calling test goes on past a failed
    // connect.
    void Connect(const std::string& path = "/")
    {
        ASSERT_TRUE(tab_.Connect(server_, CServerPath(wxString::FromUTF8(path))));
        // The connect counts as done once the tab is idle and has a remote directory.
        ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && tab_.GetRemoteDir(); }));
    }
    // The path is compared exactly with the tab's rendering of it, so it must be written as
    // GetPath prints it, for example "/sub".
    void List(const std::string& path)
    {
        ASSERT_TRUE(tab_.ChangeRemoteDir(CServerPath(wxString::FromUTF8(path))));
        ASSERT_TRUE(host_.RunUntil([&] {
            return tab_.IsRemoteIdle() && tab_.GetRemotePath().GetPath().utf8_string() == path;
        }));
    }

    // Linear search on the text of column 0; it gives the first row with that name, or -1 when no
    // row has it.
    static long Row(const wxListCtrl* list, const std::string& name)
    {
        for (long row = 0; row < list->GetItemCount(); ++row) {
            if (list->GetItemText(row, 0).utf8_string() == name) {
                return row;
            }
        }
        return -1;
    }
    // Every row is deselected first, so the drag carries only the named row; the name must already
    // be listed.
    static void Select(wxListCtrl* list, const std::string& name)
    {
        for (long row = 0; row < list->GetItemCount(); ++row) {
            list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
        }
        list->SetItemState(Row(list, name), wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
    static wxPoint RowPoint(const wxListCtrl* list, const std::string& name)
    {
        wxRect rect;
        list->GetItemRect(Row(list, name), rect);
        // A point 30 pixels into the row and halfway down it, so it lies over the name column
        // rather than the row's edge, converted to screen coordinates.
        return list->ClientToScreen(rect.GetPosition() + wxPoint(30, rect.height / 2));
    }
    // A point below the last row.
    static wxPoint EmptyPoint(const wxListCtrl* list)
    {
        const wxSize size = list->GetClientSize();
        // Horizontally centred and 10 pixels above the client area's bottom; a 300 by 280 client
        // area gives (150, 270) before conversion, below the few rows the tests list.
        return list->ClientToScreen(wxPoint(size.x / 2, size.y - 10));
    }

    // Whether the row is drawn in the drop highlight's colours.
    template <typename List>
    static bool DrawnHighlighted(const List* list, long row)
    {
        // The item attribute of a virtual list; a null attribute means default colours, so only a
        // row whose background and text both use the system highlight colours counts.
        const wxItemAttr* attr = list->OnGetItemAttr(row);
        return attr && attr->GetBackgroundColour() == wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT) &&
               attr->GetTextColour() == wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    }
    // The rows drawn highlighted.
    template <typename List>
    static std::vector<long> HighlightedRows(const List* list)
    {
        // Rows are collected in ascending order, so the result can be compared with an expected
        // vector directly.
        std::vector<long> rows;
        for (long row = 0; row < list->GetItemCount(); ++row) {
            if (DrawnHighlighted(list, row)) {
                rows.push_back(row);
            }
        }
        return rows;
    }
    // A drag that the drop target of `list` hears over the row's name, as
    // the toolkit reports it (in the coordinates of the rows' window).
    template <typename List>
    static void DragOver(List* list, const std::string& name)
    {
        // The drop target hears positions relative to the rows' main window rather than the list
        // control, so the screen point is converted back into that window.
        const wxPoint at = list->GetMainWindow()->ScreenToClient(RowPoint(list, name));
        // No pointer moves here; the drop target's OnDragOver is called directly with a copy, and
        // its highlight stays until OnLeave is called.
        list->GetDropTarget()->OnDragOver(at.x, at.y, wxDragCopy);
    }

    static std::string Drag(wxPoint from, wxPoint to, const std::function<bool()>& done)
    {
        // An empty string means the drag ran and `done` became true; otherwise it holds the
        // failure, which is why callers expect "".
        return ks::test::PointerDrag(from, to, done);
    }
    bool Transferred(const std::string& path)
    {
        // The file's existence alone is not enough, because a transfer can create it before
        // finishing; the queue must also be empty.
        return fs::exists(path) && queue_->GetFileCount() == 0;
    }

    // Members initialise in declaration order, so this runs StartHostGui before host_ is built;
    // the comma operator yields true just to fill the field.
    bool gui_{(ks::test::StartHostGui(), true)};
    ks::test::TestHost host_;
    // The tab reference comes from host_, which is declared, and so built, before it.
    CState& tab_{host_.NewTab()};
    std::string filters_;
    std::unique_ptr<ks::test::ProftpdPeer> ftp_;
    std::string home_;
    std::string local_;
    CServer server_;
    // The views are owned by the frame's window hierarchy; only the frame is destroyed explicitly,
    // in the destructor.
    wxFrame* frame_{};
    CQueueView* queue_{};
    CLocalTreeView* local_tree_{};
    CLocalListView* local_list_{};
    CRemoteListView* remote_list_{};
};

TEST_F(RemoteDrops, FilesTravelBetweenTheListsByDrags)
{
    Connect();
    // Both listings must be filled before any row point can be computed.
    ASSERT_TRUE(host_.RunUntil([this] { return Row(remote_list_, "remote.txt") != -1; }));
    ASSERT_TRUE(host_.RunUntil([this] { return Row(local_list_, "up.txt") != -1; }));

    // A remote file onto the local list: downloaded into the shown
    // directory.
    Select(remote_list_, "remote.txt");
    // From a remote row to the local list's empty area: finished once the download exists locally
    // and the queue has drained.
    EXPECT_EQ(Drag(RowPoint(remote_list_, "remote.txt"), EmptyPoint(local_list_),
                   [this] { return Transferred(local_ + "/remote.txt"); }),
              "");

    // A local file onto a remote directory row: uploaded into it.
    Select(local_list_, "up.txt");
    EXPECT_EQ(Drag(RowPoint(local_list_, "up.txt"), RowPoint(remote_list_, "sub"),
                   [this] { return Transferred(home_ + "/sub/up.txt"); }),
              "");
    // Onto the empty area: into the shown directory.
    Select(local_list_, "plain.txt");
    EXPECT_EQ(Drag(RowPoint(local_list_, "plain.txt"), EmptyPoint(remote_list_),
                   [this] { return Transferred(home_ + "/plain.txt"); }),
              "");
    // An upload leaves its source in place, unlike the server-side move in the later test.
    EXPECT_TRUE(fs::exists(local_ + "/up.txt"));

    // A directory onto the ".." row of "/sub": the whole folder into "/".
    ASSERT_TRUE(tab_.ChangeRemoteDir(CServerPath(wxS("/sub"))));
    ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && Row(remote_list_, "tree") != -1; }));
    Select(local_list_, "updir");
    // The ".." row of "/sub" stands for "/", so the folder and its nested file are expected under
    // the home directory itself.
    EXPECT_EQ(Drag(RowPoint(local_list_, "updir"), RowPoint(remote_list_, ".."),
                   [this] { return Transferred(home_ + "/updir/deeper/in.txt"); }),
              "");
}

TEST_F(RemoteDrops, TheDirectoryRowUnderADragIsDrawnHighlighted)
{
    Connect();
    ASSERT_TRUE(host_.RunUntil([this] { return Row(remote_list_, "sub") != -1; }));
    ASSERT_TRUE(host_.RunUntil([this] { return Row(local_list_, "into") != -1; }));
    Select(local_list_, "up.txt");
    Select(remote_list_, "remote.txt");
    // Row indices are taken before any drag and stay valid only while the listings are not
    // refreshed or re-sorted.
    const long sub = Row(remote_list_, "sub");
    const long into = Row(local_list_, "into");
    const std::vector<long> none;

    // The pointer rests over a directory row of the other list: that row
    // alone is drawn highlighted. The drop then goes back into the empty
    // area of the list the drag came from, which takes nothing.
    struct Case
    {
        const char* what;
        wxPoint from;
        wxPoint over;
        wxPoint back;
        std::function<std::vector<long>()> highlighted;
        std::vector<long> expected;
        const char* shot;
    };
    // Every point is computed here, once, before any drag moves the pointer.
    const Case cases[] = {
        {"a local file over a remote directory", RowPoint(local_list_, "up.txt"), RowPoint(remote_list_, "sub"),
         EmptyPoint(local_list_), [this] { return HighlightedRows(remote_list_); }, {sub}, "remote-row-highlighted"},
        {"a remote file over a local directory", RowPoint(remote_list_, "remote.txt"), RowPoint(local_list_, "into"),
         EmptyPoint(remote_list_), [this] { return HighlightedRows(local_list_); }, {into}, "local-row-highlighted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<long> during;
        std::vector<long> after;
        // The body drives the real pointer, reads GUI state only through AskGui, and throws on
        // failure; the caught text becomes `failure`.
        const std::string failure = ks::test::AsUser([&] {
            ks::test::XvfbDisplay& display = GuiSession::Get().Display();
            const std::string window = display.FindWindow("^Remote drops$");
            auto ask = [](const std::function<bool()>& f) { return [f] { return ks::test::AskGui<bool>(f); }; };
            // The drag counts as started once the drag-and-drop manager exists.
            ks::test::StartPointerDrag(c.from, [] { return CDragDropManager::Get() != nullptr; });
            for (int i = 1; i <= 8; ++i) {
                // Eight steps, each multiplied before dividing so step 8 lands exactly on `over`;
                // from (100, 50) to (700, 50), step 1 is (175, 50).
                ks::test::MovePointerTo(c.from + (c.over - c.from) * i / 8);
            }
            // The poll's result is ignored here; a timeout shows up in the `during` check after
            // the case.
            ks::test::PollUntil(ask([&] { return c.highlighted() == c.expected; }), std::chrono::seconds(10));
            during = ks::test::AskGui<std::vector<long>>([&] {
                // Update flushes pending repaints, so the screenshot shows the highlight that was
                // just read.
                frame_->Update();
                return c.highlighted();
            });
            display.Screenshot(window, c.shot);
            for (int i = 1; i <= 8; ++i) {
                ks::test::MovePointerTo(c.over + (c.back - c.over) * i / 8);
            }
            // The button is released over the source list's empty area, which takes nothing, so
            // the drag ends without a transfer.
            display.Xdotool({"mouseup", "1"});
            // Up to 30 seconds for the manager to go away, which marks the drag's end.
            if (!ks::test::PollUntil(ask([] { return CDragDropManager::Get() == nullptr; }), std::chrono::seconds(30))) {
                throw std::runtime_error("the drag did not end");
            }
            after = ks::test::AskGui<std::vector<long>>([&] { return c.highlighted(); });
        });
        EXPECT_EQ(failure, "");
        EXPECT_EQ(during, c.expected);
        EXPECT_EQ(after, none) << "the highlight leaves with the drag";
    }
    // Both drags were dropped back where nothing is taken, so neither file may have moved.
    EXPECT_FALSE(fs::exists(home_ + "/up.txt"));
    EXPECT_FALSE(fs::exists(local_ + "/remote.txt"));
}

TEST_F(RemoteDrops, ANewListingKeepsTheHighlightOnlyOnARowThatStillTakesTheDrop)
{
    Connect();
    ASSERT_TRUE(host_.RunUntil([this] { return Row(remote_list_, "sub") != -1; }));
    ASSERT_TRUE(host_.RunUntil([this] { return Row(local_list_, "into") != -1; }));

    // Remote rows: "..", "sub", "remote.txt"; in "/sub": "..", "tree",
    // "inner.txt"; in "/sub/tree": "..", "leaf.txt".
    DragOver(remote_list_, "sub");
    // Row 1 of "/" is "sub", after "..".
    EXPECT_EQ(HighlightedRows(remote_list_), std::vector<long>{1});
    List("/sub");
    EXPECT_EQ(HighlightedRows(remote_list_), std::vector<long>{1}) << "row 1 is the directory tree";
    List("/sub/tree");
    // After the listing changes, the highlight stays on the row index only while that row is still
    // a directory.
    EXPECT_EQ(HighlightedRows(remote_list_), std::vector<long>{}) << "row 1 is the file leaf.txt";

    // Local rows: "..", "into", "updir", ...; in "updir": "..", "deeper";
    // in "updir/deeper": "..", "in.txt".
    DragOver(local_list_, "into");
    EXPECT_EQ(HighlightedRows(local_list_), std::vector<long>{1});
    tab_.SetLocalDir(CLocalPath(wxString::FromUTF8(local_ + "/updir/")));
    ASSERT_TRUE(host_.RunUntil([this] { return Row(local_list_, "deeper") != -1; }));
    EXPECT_EQ(HighlightedRows(local_list_), std::vector<long>{1}) << "row 1 is the directory deeper";
    tab_.SetLocalDir(CLocalPath(wxString::FromUTF8(local_ + "/updir/deeper/")));
    ASSERT_TRUE(host_.RunUntil([this] { return Row(local_list_, "in.txt") != -1; }));
    EXPECT_EQ(HighlightedRows(local_list_), std::vector<long>{}) << "row 1 is the file in.txt";
    // Both simulated drags are ended here; otherwise their highlight state would outlive the test.
    remote_list_->GetDropTarget()->OnLeave();
    local_list_->GetDropTarget()->OnLeave();
}

TEST_F(RemoteDrops, ListCommandsQueueAndUploadFiles)
{
    Connect();
    ASSERT_TRUE(host_.RunUntil([this] { return Row(local_list_, "up.txt") != -1; }));
    // Sends a menu command with the XRC id to the local list's handler and processes it
    // synchronously, as a menu pick would.
    auto command = [this](const char* id) {
        wxCommandEvent event(wxEVT_MENU, XRCID(id));
        event.SetEventObject(local_list_);
        local_list_->GetEventHandler()->ProcessEvent(event);
    };

    // Only queued.
    Select(local_list_, "up.txt");
    command("ID_ADDTOQUEUE");
    // Adding to the queue counts the one file at once.
    EXPECT_EQ(queue_->GetFileCount(), 1);
    // Pending events run but the file does not reach the server, so the command only queued it.
    host_.RunPending();
    EXPECT_FALSE(fs::exists(home_ + "/up.txt"));

    // A directory goes to the folder scan.
    Select(local_list_, "updir");
    command("ID_UPLOAD");
    EXPECT_TRUE(host_.RunUntil([this] { return fs::exists(home_ + "/updir/deeper/in.txt"); }));

    // A double-click uploads at once.
    Select(local_list_, "plain.txt");
    wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, local_list_->GetId());
    // The activation names the row by index, as a double-click on "plain.txt" would.
    activated.m_itemIndex = Row(local_list_, "plain.txt");
    activated.SetEventObject(local_list_);
    local_list_->GetEventHandler()->ProcessEvent(activated);
    EXPECT_TRUE(host_.RunUntil([this] { return fs::exists(home_ + "/plain.txt"); }));
}

TEST_F(RemoteDrops, ARemoteDirectoryDraggedOntoALocalTreeItemIsDownloadedThere)
{
    Connect("/sub");
    ASSERT_TRUE(host_.RunUntil([this] { return Row(remote_list_, "tree") != -1; }));
    local_tree_->ShowDir(wxString::FromUTF8(local_ + "/into/"));
    // ShowDir is expected to leave "into" selected, and its item is taken from the selection.
    const wxTreeItemId into = local_tree_->GetSelection();
    ASSERT_TRUE(into.IsOk());
    // The item in the tree's middle, away from the zones where a drag
    // scrolls it.
    wxRect rect;
    local_tree_->GetBoundingRect(into, rect, true);
    int unitX = 0;
    int unitY = 0;
    local_tree_->GetScrollPixelsPerUnit(&unitX, &unitY);
    // Scrolls by the item's distance from the middle in scroll units, clamped at 0; with the item
    // at y 500, a 200-pixel client and 10-pixel units from start 0, that is (500 - 100) / 10 = 40
    // units. With 0 pixels per unit the tree does not scroll, and the division is skipped.
    if (unitY > 0) {
        local_tree_->Scroll(
            -1, std::max(0, local_tree_->GetViewStart().y + (rect.y - local_tree_->GetClientSize().y / 2) / unitY));
    }
    host_.RunPending();
    // The rectangle is read again because scrolling moved the item.
    local_tree_->GetBoundingRect(into, rect, true);
    const wxPoint target = local_tree_->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));

    Select(remote_list_, "tree");
    // Done only when the nested file has arrived and the tab is idle again.
    EXPECT_EQ(Drag(RowPoint(remote_list_, "tree"), target,
                   [this] { return Transferred(local_ + "/into/tree/leaf.txt") && tab_.IsRemoteIdle(); }),
              "");
    // A download leaves the remote source where it was.
    EXPECT_TRUE(fs::exists(home_ + "/sub/tree/leaf.txt"));
}

TEST_F(RemoteDrops, RemoteEntriesDroppedOnTheParentRowMoveUp)
{
    Connect("/sub");
    ASSERT_TRUE(host_.RunUntil([this] { return Row(remote_list_, "inner.txt") != -1; }));
    Select(remote_list_, "inner.txt");
    // A drop on ".." is a move on the server, so the test waits for the file in the parent and an
    // idle tab.
    EXPECT_EQ(Drag(RowPoint(remote_list_, "inner.txt"), RowPoint(remote_list_, ".."),
                   [this] { return fs::exists(home_ + "/inner.txt") && tab_.IsRemoteIdle(); }),
              "");
    EXPECT_FALSE(fs::exists(home_ + "/sub/inner.txt"));
    // The refreshed listing of "/sub" must no longer show the moved file.
    EXPECT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && Row(remote_list_, "inner.txt") == -1; }));

    // At the root the parent is the same directory.
    List("/");
    // Records message boxes instead of showing them; the drag below ends once one has been
    // recorded.
    ks::test::MessageBoxRecorder boxes;
    Select(remote_list_, "remote.txt");
    EXPECT_EQ(Drag(RowPoint(remote_list_, "remote.txt"), RowPoint(remote_list_, ".."),
                   [&boxes] { return !boxes.boxes.empty(); }),
              "");
    // Exactly one box: the refused drop at the root must not also start a move.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Source and target of the drop operation are identical");
    EXPECT_TRUE(fs::exists(home_ + "/remote.txt"));
}

TEST_F(RemoteDrops, ADragFromAnotherInstanceIsRefused)
{
    Connect();
    // The document this process would send for the tab's own server: from
    // another process it is still another instance's.
    CRemoteDataObject forged(server_, CServerPath(wxS("/")));
    forged.AddFile(wxS("remote.txt"), false, 6, false);
    // Finalize is called before the document is taken from the object.
    forged.Finalize();
    ks::test::PrivateEnvironment env;
    ks::test::PeerProcess other("other-instance", ks::test::MakeTempDir("other"));
    // The other process is started holding the forged document, so its drag carries that document
    // and not one from this process.
    ks::test::StartOtherInstance(env, other, forged.GetDocument());
    ks::test::MessageBoxRecorder boxes;
    const wxPoint into = EmptyPoint(local_list_);
    const std::string failure = ks::test::AsUser([&] {
        ks::test::DragFromOtherInstance(other, into, [&] { return !boxes.boxes.empty(); });
    });
    // On failure the other process's stderr is printed with the assertion.
    ASSERT_EQ(failure, "") << other.Stderr();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Drag&drop between different instances of Kestrelon has not been implemented yet.");
    // The refusal must also leave nothing downloaded.
    EXPECT_FALSE(fs::exists(local_ + "/remote.txt"));
}

}  // namespace
