// The remote file list in its panel with the remote path header and the
// status bar, on a tab whose engine lists proftpd's directories: the rows a
// user sees, header clicks, double-clicks and typing into directories and
// back, the selection figures, the in-place update of a large listing that
// the engine's cache changed, and the overlay texts.

#include "double_click.h"
#include "gui_session.h"
#include "tab_test_support.h"

#include "engine/commands.h"
#include "engine/listing/directory_listing.h"
#include "engine/notification.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/filters/filter_manager.h"
#include "interface/tab/state.h"
#include "interface/views/filelist_status_bar.h"
#include "interface/views/remote/info_text.h"
#include "interface/views/remote/remote_list_view.h"
#include "interface/views/remote/remote_view_header.h"
#include "interface/views/view.h"
#include "support/proftpd_peer.h"
#include "support/server_account.h"
#include "support/scripted_ftp_peer.h"

#include <gtest/gtest.h>

#include <wx/combobox.h>
#include <wx/frame.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using ks::test::GuiSession;

// Six bytes are written under this name; the first test expects it as the last row of the default
// name order, after the ASCII file names.
const char kChinese[] = "\xe6\x96\x87\xe4\xbb\xb6.txt";  // 文件.txt

// The temporary stream is flushed and closed at the end of the statement, so the file already has
// its full size on disk when the server lists it. The root's files get 3, 6, 10 and 100 bytes,
// which gives the totals of 119 that the status bar checks.
void Write(const std::string& path, size_t bytes)
{
    std::ofstream(path) << std::string(bytes, 'x');
}

// Each test gets one tab and a frame whose CView holds the list, the remote header and the status
// bar, laid out as in a panel. The engine's log lines are captured so that TearDown can print them
// when the test fails.
class RemoteListGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session_ = &GuiSession::Get();
        host_ = std::make_unique<ks::test::TabHost>();
        // Filters are stored in a per-test temporary directory. The filter test writes filters.xml
        // there before it connects, so the first listing is already filtered.
        filters_ = ks::test::MakeTempDir("filters");
        CFilterManager::SetStoreFiles(wxString::FromUTF8(filters_ + "/filters.xml"),
                                      wxString::FromUTF8(filters_ + "/defaultfilters.xml"));
        // The list and the header are both built on this state. host_ owns it, so they must be
        // gone before host_ is reset.
        state_ = &host_->NewTab();
        // This only collects the log lines. They are printed only when the test has failed.
        host_->Dispatch().SetLogHandoff(
            [this](std::unique_ptr<CLogmsgNotification> line) { log_.push_back(line->msg.utf8_string()); });

        // The title "Remote list" is what Screenshot looks the window up by, with an anchored
        // pattern.
        frame_ = new wxFrame(nullptr, wxID_ANY, "Remote list", wxPoint(0, 0), wxSize(640, 420));
        view_ = new CView(frame_);
        list_ = new CRemoteListView(view_, *state_);
        header_ = new CRemoteViewHeader(view_, *state_);
        statusBar_ = new CFilelistStatusBar(view_);
        view_->SetWindow(list_);
        view_->SetHeader(header_);
        view_->SetStatusBar(statusBar_);
        // Status() reads the figures that the list hands to this bar. Without this link the
        // selection and size counts would stay at their defaults.
        list_->SetFilelistStatusBar(statusBar_);
        frame_->Show();
        // xdotool clicks at screen coordinates, so the list must really be mapped on screen before
        // any point is computed.
        ASSERT_TRUE(Until([this] { return list_->GetMainWindow()->IsShownOnScreen(); }));
        // The view is sized only after the frame is shown, so that it takes the frame's final
        // client area.
        view_->SetSize(frame_->GetClientSize());
    }

    void TearDown() override
    {
        if (HasFailure()) {
            for (const std::string& line : log_) {
                std::cerr << "log: " << line << "\n";
            }
        }
        // frame_ is null here only if SetUp stopped before creating the frame.
        if (frame_) {
            // Destroy is deferred. The loop waits until the frame has left the top-level list, so
            // the list and header no longer refer to the tab when host_ is reset below.
            frame_->Destroy();
            Until([this] { return !wxTopLevelWindows.Find(frame_); });
        }
        host_.reset();
        // This undoes the store paths set in SetUp, so that later tests do not use this test's
        // temporary directory.
        CFilterManager::SetStoreFiles(wxString(), wxString());
    }

    ks::test::XvfbDisplay& Display() { return session_->Display(); }
    // The display helpers run this while they wait for xdotool, so the host's pending work goes on
    // while keys and clicks are delivered.
    ks::test::Pump Pump()
    {
        return [this] { host_->RunPending(); };
    }
    // Each poll first runs wx's idle processing and only then tests the condition. Updates that
    // are made at idle time, such as the status bar's figures, can therefore satisfy the wait. The
    // result is what RunUntil reports.
    bool Until(const std::function<bool()>& done) { return host_->RunUntil([&] {
        wxTheApp->ProcessIdle();
        return done();
    }); }

    // proftpd with a small tree: two directories, four files (one with a
    // Chinese name), and "many" with `many` files.
    void StartServer(int many = 0)
    {
        ks::test::ProftpdPeer::Options o;
        // Plain FTP, so the tab connects with INSECURE_FTP below.
        o.tls = false;
        proftpd_ = std::make_unique<ks::test::ProftpdPeer>(o);
        const std::string home = proftpd_->HomeDir();
        // This call makes both sub and sub/deeper. The root then holds Apps and sub and four
        // files, while sub holds deeper and inner.txt.
        std::filesystem::create_directories(home + "/sub/deeper");
        std::filesystem::create_directories(home + "/Apps");
        Write(home + "/sub/inner.txt", 1);
        Write(home + "/b.txt", 3);
        Write(home + "/" + kChinese, 6);
        Write(home + "/zed.txt", 10);
        Write(home + "/a.bin", 100);
        if (many) {
            std::filesystem::create_directories(home + "/many");
            // The server's user (not the test's) deletes in it.
            ks::test::GiveToServers(home + "/many");
            for (int i = 0; i < many; ++i) {
                // The names are "/f000" and up, with three zero-padded digits. With 202 they run
                // from f000 to f201, each file 2 bytes, so they also sort numerically by name.
                char name[16];
                snprintf(name, sizeof name, "/f%03d", i);
                Write(home + "/many" + name, 2);
            }
        }
        // The tree is complete before the server starts, so the first listing sees all of it.
        proftpd_->Start();
        server_ = ks::test::FtpServer("127.0.0.1", static_cast<unsigned int>(proftpd_->Port()),
                                      wxString::FromUTF8(proftpd_->User()),
                                      wxString::FromUTF8(proftpd_->Password()), INSECURE_FTP);
    }

    void Connect(const std::string& path = "/")
    {
        ASSERT_TRUE(state_->Connect(server_, CServerPath(wxString::FromUTF8(path))));
        // A non-null remote directory means that a listing has arrived, not only that the
        // connection is idle.
        ASSERT_TRUE(Until([this] { return state_->IsRemoteIdle() && state_->GetRemoteDir(); }));
    }

    void ChangeDir(const std::string& path)
    {
        ASSERT_TRUE(state_->ChangeRemoteDir(CServerPath(wxString::FromUTF8(path))));
        // The path is compared as a string, so callers must pass it in the form the server path
        // reports, such as "/sub/deeper".
        ASSERT_TRUE(Until([&] { return state_->IsRemoteIdle() && state_->GetRemotePath().GetPath() == path; }));
    }

    // These are the name column's texts in row order. The fill rows of a comparison appear as "".
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (long row = 0; row < list_->GetItemCount(); ++row) {
            rows.push_back(list_->GetItemText(row, 0).utf8_string());
        }
        return rows;
    }
    std::string Text(long row, int column) const { return list_->GetItemText(row, column).utf8_string(); }
    long Row(const std::string& name) const
    {
        const std::vector<std::string> rows = Rows();
        const auto it = std::find(rows.begin(), rows.end(), name);
        // The first matching row, or -1 when no row has the name.
        return it == rows.end() ? -1 : static_cast<long>(it - rows.begin());
    }
    // The focused row, or -1 when no row has the focus.
    long Focused() const { return list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED); }
    // The names of the selected rows, in row order, found by walking GetNextItem from -1.
    std::vector<std::string> Selected() const
    {
        std::vector<std::string> names;
        for (long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
             row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
            names.push_back(Text(row, 0));
        }
        return names;
    }

    // Screen point in the middle of a row's name.
    wxPoint RowPoint(long row) const
    {
        // The point is 30 pixels into the row from its left edge, halfway down, and converted to
        // screen coordinates because xdotool works on the whole display.
        wxRect rect;
        list_->GetItemRect(row, rect);
        return list_->ClientToScreen(wxPoint(rect.x + 30, rect.y + rect.height / 2));
    }
    wxPoint HeaderPoint(int position) const
    {
        // Summing the widths of the columns to the left gives the column's left edge. The 20-pixel
        // offset keeps the click off the border between columns.
        int x = 0;
        for (int i = 0; i < position; ++i) {
            x += list_->GetColumnWidth(i);
        }
        // The main window's top offset inside the list is the height of the column header, so half
        // of it is the header row's middle.
        return list_->ClientToScreen(wxPoint(x + 20, list_->GetMainWindow()->GetPosition().y / 2));
    }
    void MoveTo(wxPoint p)
    {
        Display().Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)}, Pump());
    }
    void Click(wxPoint p, const std::string& modifier = std::string())
    {
        MoveTo(p);
        // The modifier key is held only around the click, which gives shift-clicks and
        // ctrl-clicks. The key is released again so that later keys are not affected.
        if (!modifier.empty()) {
            Display().Xdotool({"keydown", modifier}, Pump());
        }
        Display().Xdotool({"click", "1"}, Pump());
        if (!modifier.empty()) {
            Display().Xdotool({"keyup", modifier}, Pump());
        }
    }
    // A double-click on a row, which the list took as one.
    void DoubleClick(long row)
    {
        // The point is recomputed on each try, and the helper retries until the list has emitted
        // an activation. A double-click that the list took as two single clicks is therefore not
        // counted.
        ks::test::DoubleClickUntil(Display(), [this, row] { return RowPoint(row); }, wxEVT_LIST_ITEM_ACTIVATED);
    }
    std::string Screenshot(const std::string& name)
    {
        // Pending host work runs first, so the image shows the latest rows and figures.
        host_->RunPending();
        return Display().Screenshot(Display().FindWindow("^Remote list$", std::chrono::seconds(30), Pump()), name,
                                    Pump());
    }

    const CFilelistStatus& Status() const { return statusBar_->GetStatus(); }

    GuiSession* session_{};
    std::unique_ptr<ks::test::TabHost> host_;
    std::string filters_;
    std::vector<std::string> log_;
    CState* state_{};
    wxFrame* frame_{};
    CView* view_{};
    CRemoteListView* list_{};
    CRemoteViewHeader* header_{};
    CFilelistStatusBar* statusBar_{};
    std::unique_ptr<ks::test::ProftpdPeer> proftpd_;
    CServer server_;
};

TEST_F(RemoteListGui, ShowsTheListingAndSortsByHeaderClicks)
{
    // Before any connection, the overlay text shows and the header is disabled.
    EXPECT_EQ(list_->GetInfoText(), "Not connected to any server");
    EXPECT_FALSE(header_->IsEnabled());
    StartServer();
    Connect();

    // The default order is ".." first, then the directories by name, then the files by name.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"..", "Apps", "sub", "a.bin", "b.txt", "zed.txt", kChinese}));
    EXPECT_EQ(list_->GetInfoText(), "");
    // The ".." row and the directories have no size text. Only files show their byte counts.
    EXPECT_EQ(Text(0, 1), "");
    EXPECT_EQ(Text(Row("zed.txt"), 1), "10");
    EXPECT_EQ(Text(Row("sub"), 1), "");
    EXPECT_NE(Text(Row("b.txt"), 3), "");
    EXPECT_TRUE(header_->IsEnabled());
    EXPECT_EQ(header_->GetComboBox()->GetValue(), "/");
    // The status figures come after the rows, so the test waits for them. The root has 4 files and
    // 2 directories, and 3+6+10+100 gives 119 bytes.
    ASSERT_TRUE(Until([this] { return Status().fileCount == 4; }));
    EXPECT_EQ(Status().directoryCount, 2);
    EXPECT_EQ(Status().totalSize, 119);
    Screenshot("remote-list");

    // Filesize: ascending, directories first.
    Click(HeaderPoint(1));
    // Column 1 is the size, and direction 0 is ascending. Rows 3 onward are the files in the order
    // 3, 6, 10 and 100 bytes.
    ASSERT_TRUE(Until([this] { return list_->GetSortColumn() == 1; }));
    EXPECT_EQ(list_->GetSortDirection(), 0);
    std::vector<std::string> rows = Rows();
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 3, rows.end()),
              (std::vector<std::string>{"b.txt", kChinese, "zed.txt", "a.bin"}));
    // Again (further right, so that it is no double-click): the direction
    // flips, ".." stays on top, directories go last.
    Click(HeaderPoint(1) + wxPoint(12, 0));
    ASSERT_TRUE(Until([this] { return list_->GetSortDirection() == 1; }));
    rows = Rows();
    EXPECT_EQ(rows[0], "..");
    // In the descending order the sizes run 100, 10, 6 and 3. Only ".." stays ahead of the files.
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.begin() + 5),
              (std::vector<std::string>{"a.bin", "zed.txt", kChinese, "b.txt"}));
    // Another column keeps the direction.
    Click(HeaderPoint(0));
    ASSERT_TRUE(Until([this] { return list_->GetSortColumn() == 0; }));
    // Sorting by name while still descending reverses the name order within each kind. The
    // directories come last, "sub" before "Apps", and ".." stays first.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"..", kChinese, "zed.txt", "b.txt", "a.bin", "sub", "Apps"}));

    // The order is stored when the list goes, and the next list starts
    // with it.
    Click(HeaderPoint(3));
    ASSERT_TRUE(Until([this] { return list_->GetSortColumn() == 3; }));
    // Destroying the list is what stores its sort order in the options. Going by the reads below,
    // "1 3" holds the direction 1 and then the column 3.
    frame_->Destroy();
    ASSERT_TRUE(Until([this] { return !wxTopLevelWindows.Find(frame_); }));
    frame_ = nullptr;
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_REMOTEFILELIST_SORTORDER), "1 3");
    // The new list has no view and no status bar. It reads the stored order when it is
    // constructed, and TearDown destroys this frame instead of the first one.
    frame_ = new wxFrame(nullptr, wxID_ANY, "Remote list");
    list_ = new CRemoteListView(frame_, *state_);
    EXPECT_EQ(list_->GetSortColumn(), 3);
    EXPECT_EQ(list_->GetSortDirection(), 1);
}

TEST_F(RemoteListGui, DoubleClicksAndTypingEnterDirectoriesAndDotDotGoesUp)
{
    StartServer();
    Connect();

    // The activation is waited for by the helper, and the listing of /sub is then waited for by
    // its file.
    DoubleClick(Row("sub"));
    ASSERT_TRUE(Until([this] { return Row("inner.txt") != -1; }));
    EXPECT_EQ(state_->GetRemotePath().GetPath(), "/sub");
    EXPECT_EQ(header_->GetComboBox()->GetValue(), "/sub");
    // In /sub the one directory, deeper, comes before the file.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"..", "deeper", "inner.txt"}));

    // Up again: the directory just left has the focus.
    DoubleClick(0);
    ASSERT_TRUE(Until([this] { return state_->GetRemotePath().GetPath() == "/" && Row("Apps") != -1; }));
    EXPECT_EQ(Focused(), Row("sub"));

    // Typing selects by name; Enter enters.
    Click(RowPoint(Row("Apps")));
    ASSERT_TRUE(Until([this] { return Selected() == std::vector<std::string>{"Apps"}; }));
    // Typing "su" moves the selection from Apps to the first name that starts with those letters.
    Display().Type("su", Pump());
    ASSERT_TRUE(Until([this] { return Selected() == std::vector<std::string>{"sub"}; }));
    // Return enters the selected directory, as a double-click does.
    Display().Key("Return", Pump());
    ASSERT_TRUE(Until([this] { return Row("inner.txt") != -1; }));

    // Backspace goes up; at the root ".." is still there.
    Display().Key("BackSpace", Pump());
    ASSERT_TRUE(Until([this] { return state_->GetRemotePath().GetPath() == "/" && Row("Apps") != -1; }));
    EXPECT_EQ(Rows().front(), "..");

    // Alt+Up and the mouse's back button go up too; its forward button
    // does nothing.
    ChangeDir("/sub/deeper");
    // This click gives the list the focus for the key press that follows.
    Click(RowPoint(0));
    Display().Key("alt+Up", Pump());
    ASSERT_TRUE(Until([this] { return state_->GetRemotePath().GetPath() == "/sub" && Row("inner.txt") != -1; }));
    MoveTo(RowPoint(1));
    // Under X, buttons 8 and 9 are the mouse's back and forward buttons. One pass of pending work
    // is run, then the path must still be /sub and the tab idle.
    Display().Xdotool({"click", "9"}, Pump());
    host_->RunPending();
    EXPECT_TRUE(state_->IsRemoteIdle());
    EXPECT_EQ(state_->GetRemotePath().GetPath(), "/sub");
    Display().Xdotool({"click", "8"}, Pump());
    ASSERT_TRUE(Until([this] { return state_->GetRemotePath().GetPath() == "/" && Row("Apps") != -1; }));
}

TEST_F(RemoteListGui, SelectionFiguresFollowShiftClickAndSelectAll)
{
    StartServer();
    Connect();
    // Rows: .., Apps, sub, a.bin, b.txt, zed.txt, 文件.txt.
    Click(RowPoint(1));
    Click(RowPoint(4), "shift");
    ASSERT_TRUE(Until([this] { return Selected().size() == 4; }));
    ASSERT_TRUE(Until([this] { return Status().selectedFiles == 2; }));
    EXPECT_EQ(Status().selectedDirectories, 2);
    EXPECT_EQ(Status().selectedSize, 103);

    // Ctrl+A selects all 4 files (119 bytes) and both directories, but not ".." in row 0.
    Display().Key("ctrl+a", Pump());
    ASSERT_TRUE(Until([this] { return Status().selectedFiles == 4; }));
    EXPECT_EQ(Status().selectedDirectories, 2);
    EXPECT_EQ(Status().selectedSize, 119);
    // ".." is never selected by it.
    EXPECT_EQ(Selected().size(), 6u);
    EXPECT_EQ(Selected().front(), "Apps");
    Screenshot("remote-list-all-selected");

    // A click on one row leaves one selected.
    Click(RowPoint(5));
    ASSERT_TRUE(Until([this] { return Status().selectedFiles == 1 && Status().selectedDirectories == 0; }));
    EXPECT_EQ(Status().selectedSize, 10);
}

TEST_F(RemoteListGui, ALargeListingChangedByTheCacheIsPatchedInPlaceAndASmallOneRebuilt)
{
    StartServer(202);
    Connect();
    ChangeDir("/many");
    // The 202 files plus ".." give 203 rows.
    ASSERT_EQ(list_->GetItemCount(), 203);
    ASSERT_TRUE(Until([this] { return Status().fileCount == 202; }));

    // f001 and f003 selected.
    Click(RowPoint(2));
    Click(RowPoint(4), "ctrl");
    ASSERT_TRUE(Until([this] { return Status().selectedFiles == 2; }));
    EXPECT_EQ(Selected(), (std::vector<std::string>{"f001", "f003"}));
    // Later rebuilds are counted from this baseline. An unchanged count means that the rows were
    // patched.
    const int rebuilds = list_->RebuildCount();

    // This client deletes the selected f001: 202 entries shown, patched.
    CServerPath path("/many");
    // The delete runs through the tab's own command queue. The engine then changes its cached
    // listing of /many, and the list receives that listing.
    state_->GetCommandQueue()->ProcessCommand(
        std::make_unique<CDeleteCommand>(path, std::vector<wxString>{"f001"}));
    ASSERT_TRUE(Until([this] { return state_->IsRemoteIdle() && Row("f001") == -1; }));
    EXPECT_EQ(list_->RebuildCount(), rebuilds);
    // 201 files plus ".." give 202 rows.
    EXPECT_EQ(list_->GetItemCount(), 202);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"f003"}));
    // The figures of the selection are counted again just before the
    // status bar's text: wait for that count, not only for the patch.
    ASSERT_TRUE(Until([this] { return Status().fileCount == 201 && Status().selectedFiles == 1; }));
    // Only f003 is still selected, and it holds 2 bytes.
    EXPECT_EQ(Status().selectedSize, 2);

    // Another: the 201 entries shown are still patched, leaving 200.
    state_->GetCommandQueue()->ProcessCommand(
        std::make_unique<CDeleteCommand>(path, std::vector<wxString>{"f100"}));
    ASSERT_TRUE(Until([this] { return state_->IsRemoteIdle() && Row("f100") == -1; }));
    EXPECT_EQ(list_->RebuildCount(), rebuilds);

    // 200 entries shown: rebuilt, the selection kept by name.
    state_->GetCommandQueue()->ProcessCommand(
        std::make_unique<CDeleteCommand>(path, std::vector<wxString>{"f000"}));
    ASSERT_TRUE(Until([this] { return state_->IsRemoteIdle() && Row("f000") == -1; }));
    // The rebuild is counted once. The selection is restored by name, so f003 stays selected
    // although its row moved.
    EXPECT_EQ(list_->RebuildCount(), rebuilds + 1);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"f003"}));
    // 202 files minus the three deleted leave 199.
    ASSERT_TRUE(Until([this] { return Status().fileCount == 199 && Status().selectedFiles == 1; }));
    EXPECT_EQ(Status().selectedSize, 2);
}

TEST_F(RemoteListGui, OverlayTextsAndTheRemoteHeader)
{
    StartServer();
    Connect();
    // A relative text typed into the header is applied to the current path.
    wxComboBox* box = header_->GetComboBox();
    // The click point is 40 pixels into the combo box, halfway down its height.
    const wxPoint boxPoint = box->ClientToScreen(wxPoint(40, box->GetSize().y / 2));
    Click(boxPoint);
    // Ctrl+A selects the "/" already shown, so the typing replaces it instead of appending to it.
    Display().Key("ctrl+a", Pump());
    Display().Type("sub", Pump());
    Display().Key("Return", Pump());
    ASSERT_TRUE(Until([this] { return state_->GetRemotePath().GetPath() == "/sub"; }));
    ASSERT_TRUE(Until([this] { return Row("inner.txt") != -1; }));
    ChangeDir("/sub/deeper");
    // An empty directory still shows its ".." row, with this overlay text over the list.
    EXPECT_EQ(list_->GetInfoText(), "Empty directory listing");
    EXPECT_EQ(Rows(), (std::vector<std::string>{".."}));
    Screenshot("remote-list-empty");
    // The history keeps the directories in the order they were visited, one combo box item for
    // each.
    EXPECT_EQ(header_->GetRecentDirectories(), (std::deque<wxString>{"/", "/sub", "/sub/deeper"}));
    EXPECT_EQ(box->GetCount(), 3u);

    ASSERT_TRUE(state_->Disconnect());
    ASSERT_TRUE(Until([this] { return list_->GetInfoText() == "Not connected to any server"; }));
    EXPECT_EQ(list_->GetItemCount(), 0);
    EXPECT_FALSE(header_->IsEnabled());
    // After the disconnect the header is disabled and its text cleared, while its history is kept
    // for the same server.
    EXPECT_EQ(box->GetValue(), "");

    // The same server again keeps the history; another server empties it.
    Connect("/sub");
    EXPECT_EQ(header_->GetRecentDirectories().size(), 3u);
    // This peer refuses both MLSD and LIST with 550, so the listing of "/" fails and the list
    // shows its failure text.
    ks::test::ScriptedFtpPeer refusing;
    refusing.Reply("MLSD", "550 Permission denied");
    refusing.Reply("LIST", "550 Permission denied");
    refusing.Start();
    server_ = ks::test::FtpServer("127.0.0.1", static_cast<unsigned int>(refusing.Port()),
                                  wxString::FromUTF8(refusing.User()), wxString::FromUTF8(refusing.Password()),
                                  INSECURE_FTP);
    ASSERT_TRUE(state_->Connect(server_, CServerPath("/")));
    ASSERT_TRUE(Until([this] { return state_->IsRemoteIdle() && list_->GetInfoText() == "Directory listing failed"; }));
    // A different server replaces the whole history with the one directory just tried.
    EXPECT_EQ(header_->GetRecentDirectories(), (std::deque<wxString>{"/"}));
    EXPECT_EQ(box->GetCount(), 1u);
    Screenshot("remote-list-failed");
}

TEST_F(RemoteListGui, ActiveFiltersHideEntriesUntilFilteringIsSwitchedOff)
{
    // One filter, enabled for the remote side: names ending in ".bin".
    std::ofstream(filters_ + "/filters.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<Kestrelon3>
  <Filters>
    <Filter>
      <Name>Binaries</Name>
      <ApplyToFiles>1</ApplyToFiles>
      <ApplyToDirs>0</ApplyToDirs>
      <MatchType>Any</MatchType>
      <MatchCase>0</MatchCase>
      <Conditions>
        <Condition><Type>0</Type><Condition>3</Condition><Value>.bin</Value></Condition>
      </Conditions>
    </Filter>
  </Filters>
  <Sets Current="0">
    <Set><Item><Local>0</Local><Remote>1</Remote></Item></Set>
  </Sets>
</Kestrelon3>
)";
    // The filter file is already written, so the first listing of the root is filtered.
    StartServer();
    Connect();
    EXPECT_EQ(Row("a.bin"), -1);
    // Only a.bin is hidden. The 3 files that remain hold 3+6+10 = 19 bytes.
    EXPECT_EQ(Status().hidden, 1);
    EXPECT_EQ(Status().fileCount, 3);
    EXPECT_EQ(Status().totalSize, 19);

    // Selection survives the change of filters.
    Click(RowPoint(Row("b.txt")));
    ASSERT_TRUE(Until([this] { return Selected() == std::vector<std::string>{"b.txt"}; }));
    // This switches filtering off for the whole program. The list only applies the change when the
    // tab sends STATECHANGE_APPLYFILTER on the next line.
    CFilterManager::ToggleFilters();
    state_->NotifyHandlers(STATECHANGE_APPLYFILTER);
    ASSERT_NE(Row("a.bin"), -1);
    EXPECT_EQ(Status().hidden, 0);
    EXPECT_EQ(Status().fileCount, 4);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"b.txt"}));
}

// Listings handed to the list directly, as the tab's state would after
// this client changed a directory: entries of a path, the first-list time
// and the cache's flags chosen by the test.
class RemoteListListings : public RemoteListGui
{
protected:
    // Directories get DIRENTRY_DIR and a size of -1, and files get 7 bytes each. The default path
    // is "/x".
    static std::shared_ptr<CDirectoryListing> Listing(const std::vector<std::pair<std::string, bool>>& entries,
                                                      const char* path = "/x")
    {
        std::deque<CDirectoryListing::entry_holder> holders;
        for (const auto& [name, dir] : entries) {
            CDirentry e;
            e.name = wxString::FromUTF8(name);
            e.flags = dir ? DIRENTRY_DIR : 0;
            e.size = dir ? -1 : 7;
            holders.emplace_back(e);
        }
        auto listing = std::make_shared<CDirectoryListing>();
        listing->Assign(holders);
        listing->m_path = CServerPath(path);
        // Each call stamps a fresh first-list time. The patch test shows that a listing of the
        // same path with a new time is rebuilt.
        listing->m_firstListTime = CUniqueTimestamp::Now();
        return listing;
    }
    // The selection is set directly, without any click. Each name must be a row of the current
    // listing.
    void Select(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            list_->SetItemState(Row(name), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
    }
};

TEST_F(RemoteListListings, ANewListingOfThePathKeepsTheSelectionByName)
{
    // Before the change the rows are "..", alpha, delta, beta, gamma, with directories first.
    // After it they are "..", beta, delta, alpha, gamma. In these cases alpha, which turned into a
    // file, is dropped, while beta is kept.
    struct Case
    {
        std::vector<std::string> selected;
        std::vector<std::string> expected;
        // The focused entry is found only on the rows the walk passes;
        // otherwise the first row it selected takes the focus.
        const char* focus;
    };
    // alpha turns from a directory into a file, beta the other way.
    const Case cases[] = {
        {{"alpha"}, {}, "gamma"},
        {{"beta"}, {"beta"}, "beta"},
        {{"beta", "gamma"}, {"beta", "gamma"}, "gamma"},
        {{"..", "gamma"}, {"..", "gamma"}, "gamma"},
        {{"delta", "gamma"}, {"delta", "gamma"}, "gamma"},
        // A key that finds nothing ends the walk.
        {{"alpha", "gamma"}, {}, "gamma"},
    };
    for (const Case& c : cases) {
        // Clearing the list first means that each case's first listing is not taken as a new
        // listing of the path already shown. That would otherwise carry over the previous case's
        // selection.
        list_->SetDirectoryListing(nullptr);
        list_->SetDirectoryListing(Listing({{"alpha", true}, {"beta", false}, {"gamma", false}, {"delta", true}}));
        Select(c.selected);
        // gamma has the focus before each relisting. Only the walk decides whether it keeps it.
        list_->SetItemState(Row("gamma"), wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
        list_->SetDirectoryListing(Listing({{"alpha", false}, {"beta", true}, {"gamma", false}, {"delta", true}}));
        // The size and the first name identify the failing case. Every case selects at least one
        // name.
        EXPECT_EQ(Selected(), c.expected) << c.selected.size() << " " << c.selected.front();
        EXPECT_EQ(Focused(), Row(c.focus)) << c.selected.size() << " " << c.selected.front();
    }
    // Another path starts afresh.
    list_->SetDirectoryListing(Listing({{"alpha", true}, {"beta", false}}));
    Select({"beta"});
    // The same entries under /y count as another path. Nothing is selected, and row 0 gets the
    // focus.
    list_->SetDirectoryListing(Listing({{"alpha", true}, {"beta", false}}, "/y"));
    EXPECT_EQ(Selected(), std::vector<std::string>{});
    EXPECT_EQ(Focused(), 0);
}

TEST_F(RemoteListListings, OnlyAdditionsOrOnlyRemovalsOfALargeListingArePatched)
{
    std::vector<std::pair<std::string, bool>> names;
    // The files f000 to f200 make 201 files, shown as 202 rows together with "..".
    for (int i = 0; i < 201; ++i) {
        char name[16];
        snprintf(name, sizeof name, "f%03d", i);
        names.emplace_back(name, false);
    }
    const auto shown = Listing(names);
    list_->SetDirectoryListing(shown);
    Select({"f010", "f020"});
    ASSERT_TRUE(Until([this] { return Status().selectedFiles == 2; }));
    const int rebuilds = list_->RebuildCount();

    // The cache appended an upload: one bisection puts it in its place.
    auto added = std::make_shared<CDirectoryListing>(*shown);
    added->SetCount(202);
    (*added)[201].name = "f0055";
    (*added)[201].size = 4;
    added->m_flags |= LISTING_FILE_ADDED;
    list_->SetDirectoryListing(added);
    EXPECT_EQ(list_->RebuildCount(), rebuilds);
    // "f0055" sorts directly after its prefix "f005", so that is where the bisection puts it.
    EXPECT_EQ(Row("f0055"), Row("f005") + 1);
    EXPECT_EQ(list_->GetItemCount(), 203);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"f010", "f020"}));
    EXPECT_EQ(Status().fileCount, 202);
    // The total is 201 files of 7 bytes plus the 4 bytes of the new file.
    EXPECT_EQ(Status().totalSize, 201 * 7 + 4);

    // Changed entries under a name sort: only the listing is taken.
    auto changed = std::make_shared<CDirectoryListing>(*added);
    (*changed)[3].size = 999;
    // Only CHANGED is set, so the same rows take the new listing. f003, at index 3 of the unsorted
    // entries, shows its new size without a rebuild.
    changed->m_flags = LISTING_FILE_CHANGED;
    list_->SetDirectoryListing(changed);
    EXPECT_EQ(list_->RebuildCount(), rebuilds);
    EXPECT_EQ(Text(Row("f003"), 1), "999");

    // Additions and removals together, or kept names that do not match:
    // rebuilt, the selection kept by name.
    auto both = std::make_shared<CDirectoryListing>(*changed);
    // Removing f000 leaves 201 entries, and f0055, now last at index 200, is renamed "g". One name
    // is therefore removed and another added, with both flags set.
    both->RemoveEntry(0);
    both->SetCount(201);
    (*both)[200].name = "g";
    both->m_flags = LISTING_FILE_ADDED | LISTING_FILE_REMOVED;
    list_->SetDirectoryListing(both);
    EXPECT_EQ(list_->RebuildCount(), rebuilds + 1);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"f010", "f020"}));
    auto renamed = std::make_shared<CDirectoryListing>(*both);
    // "h" is appended, which the ADDED flag covers, but index 5 is also renamed. A kept name that
    // no longer matches forces a rebuild despite the flag.
    renamed->SetCount(202);
    (*renamed)[201].name = "h";
    (*renamed)[5].name = "f005x";
    renamed->DropNameIndexes();
    renamed->m_flags = LISTING_FILE_ADDED;
    list_->SetDirectoryListing(renamed);
    EXPECT_EQ(list_->RebuildCount(), rebuilds + 2);
    EXPECT_NE(Row("f005x"), -1);

    // A listing of the same path obtained anew is rebuilt whatever it holds.
    auto fresh = std::make_shared<CDirectoryListing>(*renamed);
    // The new first-list time marks a listing obtained anew. Removing a single entry is still
    // rebuilt.
    fresh->m_firstListTime = CUniqueTimestamp::Now();
    fresh->RemoveEntry(10);
    fresh->m_flags = LISTING_FILE_REMOVED;
    list_->SetDirectoryListing(fresh);
    EXPECT_EQ(list_->RebuildCount(), rebuilds + 3);
}

TEST_F(RemoteListListings, AComparisonWalkAddsFillRowsAndKeepsTheSelection)
{
    list_->SetDirectoryListing(Listing({{"d", false}, {"b", false}, {"a", true}, {"c", false}}));
    // By size and descending, the order differs from the name order, so the switch that
    // StartComparison makes is visible.
    list_->SortList(1, 1, false);  // left for the name order by the comparison
    Select({"b", "d"});
    list_->SetItemState(Row("c"), wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    wxString error;
    // A listing is enough for a comparison here. The error check at the end shows that it is
    // refused without one.
    ASSERT_TRUE(list_->ComparisonAllowed(error));

    // The walk: the other side lacks what follows "b" here.
    list_->StartComparison();
    // The comparison resets the sort to the name column, ascending.
    EXPECT_EQ(list_->GetSortColumn(), 0);
    EXPECT_EQ(list_->GetSortDirection(), 0);
    std::vector<std::string> walked;
    wxString name;
    bool dir = false;
    int64_t size = 0;
    CTimestamp date;
    // The walk yields ".." and the directory marked with "/", then the files by name. The extra
    // AddComparisonEntry call after "b" produces the empty fill row that follows it.
    while (list_->NextCompareEntry(name, dir, size, date)) {
        walked.push_back(name.utf8_string() + (dir ? "/" : ""));
        list_->AddComparisonEntry(name == "c" ? 3 : 0);
        if (name == "b") {
            list_->AddComparisonEntry(1);
        }
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"../", "a/", "b", "c", "d"}));
    list_->EndComparisonPass();
    // The fill row sits between b and c, and the selection and focus still follow the names.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"..", "a", "b", "", "c", "d"}));
    EXPECT_EQ(Selected(), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(Focused(), Row("c"));
    EXPECT_EQ(list_->GetInfoText(), "");

    // Select all passes over the fill row and "..".
    list_->SetFocus();
    Click(RowPoint(1));
    Display().Key("ctrl+a", Pump());
    // Selecting all takes b, c, d and the directory a, but neither the fill row at row 3 nor ".."
    // at row 0.
    ASSERT_TRUE(Until([this] { return Status().selectedFiles == 3; }));
    EXPECT_EQ(Status().selectedDirectories, 1);
    EXPECT_FALSE(list_->GetItemState(3, wxLIST_STATE_SELECTED));
    EXPECT_FALSE(list_->GetItemState(0, wxLIST_STATE_SELECTED));

    // Leaving: the normal rows with the same entries selected.
    list_->SetItemState(Row("c"), 0, wxLIST_STATE_SELECTED);
    // c is deselected first, so the rows rebuilt without the fill show a, b and d selected, of
    // which 2 are files.
    list_->OnExitComparisonMode();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"..", "a", "b", "c", "d"}));
    EXPECT_EQ(Selected(), (std::vector<std::string>{"a", "b", "d"}));
    ASSERT_TRUE(Until([this] { return Status().selectedFiles == 2; }));

    // Without a listing a comparison is refused, and the error text says why.
    list_->SetDirectoryListing(nullptr);
    EXPECT_FALSE(list_->ComparisonAllowed(error));
    EXPECT_EQ(error, "Cannot compare directories, not connected to a server.");
}

}  // namespace
