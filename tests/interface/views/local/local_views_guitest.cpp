// The local side of a tab in the test host: the local file list and the
// local directory tree on real directories of the test's own (its home and
// XDG folders lie in the test's folder), the tree's mount points from a
// mount table and label links of the test's own, the label thread, and the
// directory comparison of the local list with the remote list of a tab
// connected to proftpd, with the question a header click asks meanwhile.

#include "host_session.h"
#include "message_box_recorder.h"
#include "tab_test_support.h"

#include "engine/listing/directory_listing.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/filters/filter_manager.h"
#include "interface/tab/comparable_listing.h"
#include "interface/tab/comparison_manager.h"
#include "interface/tab/state.h"
#include "interface/views/filelist_status_bar.h"
#include "interface/views/local/local_list_view.h"
#include "interface/views/local/local_tree_view.h"
#include "interface/views/local/volume_label_thread.h"
#include "interface/views/remote/remote_list_view.h"
#include "interface/views/view.h"
#include "platform/mount_table.h"
#include "platform/xdg_dirs.h"
#include "support/proftpd_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <sys/time.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// UTF-8 bytes of a non-ASCII file name, used to check that such names reach the list unchanged;
// the list sorts it after the ASCII files.
const char kChinese[] = "\xe6\x96\x87\xe4\xbb\xb6.txt";  // 文件.txt

// Creates or truncates the file and fills it with `bytes` copies of 'x', so its size is exactly
// `bytes`. The default of one keeps the file non-empty. Write(p, 2048) gives a 2048-byte file.
void Write(const std::string& path, size_t bytes = 1)
{
    std::ofstream(path) << std::string(bytes, 'x');
}

// 2026-03-02 in UTC, plus the time of day.
void SetTime(const std::string& path, int hour, int minute, int second)
{
    // The offset is seconds into the day: 10:01:00 adds (10 * 60 + 1) * 60 + 0 = 36060 to the
    // base.
    const time_t t = 1772409600 + (hour * 60 + minute) * 60 + second;
    // The first timeval is the access time and the second the modification time; both get the same
    // second with zero microseconds.
    const timeval times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

// fs::canonical resolves symlinks and relative parts and throws if the path does not exist, so the
// directories are created before this is called. The views report resolved paths, and the tests
// compare against them.
std::string Canonical(const std::string& path)
{
    return fs::canonical(path).string();
}

class LocalViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // TZ is set to UTC in the private environment so that local-time conversions agree with
        // the UTC times SetTime writes.
        ks::test::StartHostGui([](ks::test::PrivateEnvironment& env) { env.Set("TZ", "UTC"); });
        host_ = std::make_unique<ks::test::TestHost>();
        const std::string filters = ks::test::MakeTempDir("filters");
        filtersFile_ = filters + "/filters.xml";
        // The filter store points into a fresh temporary folder, so a test that writes
        // filtersFile_ affects only itself; TearDown resets both paths to empty.
        CFilterManager::SetStoreFiles(wxString::FromUTF8(filtersFile_),
                                      wxString::FromUTF8(filters + "/defaultfilters.xml"));
        root_ = Canonical(ks::test::MakeTempDir("local"));
        mounts_ = Canonical(ks::test::MakeTempDir("mounts"));
        // Non-owning pointer to a tab held by host_; it stays valid until host_ is reset in
        // TearDown.
        tab_ = &host_->NewTab();
    }

    void TearDown() override
    {
        // Destroy only schedules deletion, so events are pumped until the frame leaves
        // wxTopLevelWindows. The views were built on *tab_, so they go before the host that holds
        // the tab.
        if (frame_) {
            frame_->Destroy();
            Until([this] { return !wxTopLevelWindows.Find(frame_); });
        }
        host_.reset();
        // Empty mount sources, so a later test does not read this test's mount table and label
        // folder.
        ks::platform::SetMountSources({}, {});
        CFilterManager::SetStoreFiles(wxString(), wxString());
    }

    // The frame with the local tree, the local list and (for comparisons)
    // the remote list, each in its panel as the main window places them.
    void Build(bool remote = false)
    {
        // The frame is wider when the remote list is added as a third pane.
        frame_ = new wxFrame(nullptr, wxID_ANY, "Local views", wxPoint(0, 0), wxSize(remote ? 1000 : 760, 460));
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        auto* treeView = new CView(frame_);
        tree_ = new CLocalTreeView(treeView, wxID_ANY, *tab_);
        treeView->SetWindow(tree_);
        sizer->Add(treeView, 2, wxEXPAND);
        auto* listView = new CView(frame_);
        list_ = new CLocalListView(listView, *tab_);
        // The status bar is handed to both the panel and the list; the tests read the list's
        // counts from it.
        statusBar_ = new CFilelistStatusBar(listView);
        listView->SetWindow(list_);
        listView->SetStatusBar(statusBar_);
        list_->SetFilelistStatusBar(statusBar_);
        sizer->Add(listView, 3, wxEXPAND);
        if (remote) {
            auto* remoteView = new CView(frame_);
            remote_ = new CRemoteListView(remoteView, *tab_);
            remoteView->SetWindow(remote_);
            sizer->Add(remoteView, 3, wxEXPAND);
            // Comparison needs both lists registered, so only frames built with `remote` can
            // compare.
            tab_->GetComparisonManager()->SetListings(list_, remote_);
        }
        frame_->SetSizer(sizer);
        frame_->Show();
        frame_->Layout();
        // Inside a void function, ASSERT only returns from Build; the calling test then fails on
        // its next use of the views.
        ASSERT_TRUE(Until([this] { return list_->GetMainWindow()->IsShownOnScreen(); }));
    }

    // Each round runs pending events and idle handlers before checking `done`, so state set by
    // queued events or idle time is visible. It returns whatever RunUntil returns, which the tests
    // assert where waiting must succeed.
    bool Until(const std::function<bool()>& done)
    {
        return host_->RunUntil([&] {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
            return done();
        });
    }
    ks::test::XvfbDisplay& Display() { return ks::test::GuiSession::Get().Display(); }
    // A callable that runs the host's pending work, passed to display calls so the GUI keeps
    // processing while they wait on the X server.
    ks::test::Pump Pump()
    {
        return [this] { host_->RunPending(); };
    }
    void Screenshot(const std::string& name)
    {
        Display().Screenshot(Display().FindWindow("^Local views$", std::chrono::seconds(30), Pump()), name, Pump());
    }

    void ChangeDir(const std::string& path)
    {
        // A trailing "/" is appended because directory paths in the tab and views end with one,
        // and the tests compare against that form.
        ASSERT_TRUE(tab_->SetLocalDir(CLocalPath(wxString::FromUTF8(path + "/")))) << path;
    }

    // Column 0 text of every row in display order; it works for both the local and the remote
    // list. Placeholder rows in a comparison show up as "".
    template <typename List>
    static Names Rows(const List* list)
    {
        Names rows;
        for (long row = 0; row < list->GetItemCount(); ++row) {
            rows.push_back(list->GetItemText(row, 0).utf8_string());
        }
        return rows;
    }
    Names Rows() const { return Rows(list_); }
    // Index of the first row named `name`, or -1 when no row has that name.
    long Row(const std::string& name) const
    {
        const Names rows = Rows();
        const auto it = std::find(rows.begin(), rows.end(), name);
        return it == rows.end() ? -1 : static_cast<long>(it - rows.begin());
    }
    // First row in the focused state, or -1 when no row has focus.
    long Focused() const { return list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED); }
    // Walks the selected rows with GetNextItem, starting after -1, until it returns -1.
    Names Selected() const
    {
        Names names;
        for (long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
             row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
            names.push_back(list_->GetItemText(row, 0).utf8_string());
        }
        return names;
    }
    // Adds to any existing selection rather than replacing it, then moves the focus to `focus`.
    void Select(const Names& names, const std::string& focus)
    {
        for (const std::string& name : names) {
            list_->SetItemState(Row(name), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
        list_->SetItemState(Row(focus), wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    }

    // The texts of an item's children.
    Names Children(const wxTreeItemId& item) const
    {
        Names names;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree_->GetFirstChild(item, cookie); c.IsOk(); c = tree_->GetNextChild(item, cookie)) {
            names.push_back(tree_->GetItemText(c).utf8_string());
        }
        return names;
    }
    // GetPathOfItem returns the directory an item stands for, with a trailing "/".
    std::string PathOf(const wxTreeItemId& item) const { return tree_->GetPathOfItem(item).utf8_string(); }
    std::string SelectedPath() const { return PathOf(tree_->GetSelection()); }
    wxTreeItemId ChildNamed(const wxTreeItemId& parent, const std::string& name) const
    {
        return tree_->FindChildByName(parent, wxString::FromUTF8(name));
    }

    // The desktop value is written as given, so "$HOME/..." stays unexpanded in the file; the tree
    // test expects it resolved against the home directory.
    void WriteUserDirs(const std::string& desktop, const std::string& documents)
    {
        const std::string config = ks::platform::ConfigHome();
        fs::create_directories(config);
        std::ofstream(config + "/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"" << desktop << "\"\n"
                                                  << "XDG_DOCUMENTS_DIR=\"" << documents << "\"\n";
    }

    // A mount table of the test's own: "/" and the given lines
    // ("<path> <type> <source>").
    void WriteMounts(const Names& mounts)
    {
        // Each line follows the mountinfo layout: ids, device, root, mount point, options, "-",
        // then type and source.
        std::ofstream out(mounts_ + "/mountinfo");
        // "/" gets id 20 and each further line gets the next id (21, 22, ...) with parent 20.
        // "/x/mnt ext4 /dev/sdz9" becomes "21 20 8:2 / /x/mnt rw - ext4 /dev/sdz9 rw".
        out << "20 1 8:1 / / rw - ext4 /dev/root rw\n";
        int id = 21;
        for (const std::string& m : mounts) {
            const auto blank = m.find(' ');
            out << id++ << " 20 8:2 / " << m.substr(0, blank) << " rw - " << m.substr(blank + 1) << " rw\n";
        }
        // Closed before SetMountSources so the table is fully written when the platform code reads
        // it.
        out.close();
        // The label folder exists even when empty, so label lookups find a folder in every test.
        fs::create_directories(mounts_ + "/labels");
        ks::platform::SetMountSources(mounts_ + "/mountinfo", mounts_ + "/labels");
    }

    // Owns the tab and the GUI session; reset in TearDown only after the frame is gone.
    std::unique_ptr<ks::test::TestHost> host_;
    std::string filtersFile_;
    std::string root_;
    // The mount table and the label links.
    std::string mounts_;
    // The views below are owned by frame_ and are destroyed with it; these are plain pointers for
    // the tests' use.
    CState* tab_{};
    wxFrame* frame_{};
    CLocalTreeView* tree_{};
    CLocalListView* list_{};
    CRemoteListView* remote_{};
    CFilelistStatusBar* statusBar_{};
};

// ---- The list

TEST_F(LocalViews, ListBrowsesDownAndUpFocusingTheDirectoryLeft)
{
    fs::create_directories(root_ + "/alpha");
    fs::create_directories(root_ + "/beta/inner");
    Write(root_ + "/c.txt", 3);
    Write(root_ + "/d.txt", 2048);
    Write(root_ + "/" + kChinese, 5);
    WriteMounts({});
    Build();

    ChangeDir(root_);
    // ".." first, then directories, then files, each group in name order.
    EXPECT_EQ(Rows(), (Names{"..", "alpha", "beta", "c.txt", "d.txt", kChinese}));
    EXPECT_EQ(Focused(), 0);
    // Directories have no size text in column 1, while files have text in columns 1 to 3.
    EXPECT_EQ(list_->GetItemText(Row("alpha"), 1), "");
    EXPECT_NE(list_->GetItemText(Row("c.txt"), 1), "");
    EXPECT_NE(list_->GetItemText(Row("c.txt"), 2), "");
    EXPECT_NE(list_->GetItemText(Row("c.txt"), 3), "");
    // The ".." row has no text in column 2.
    EXPECT_EQ(list_->GetItemText(0, 2), "");

    ChangeDir(root_ + "/beta");
    EXPECT_EQ(Rows(), (Names{"..", "inner"}));
    EXPECT_EQ(Focused(), 0);

    // Backspace goes up; the directory just left has the focus.
    list_->SetFocus();
    // The key goes through the X server to the focused window, as a real keystroke would.
    Display().Key("BackSpace", Pump());
    ASSERT_TRUE(Until([this] { return tab_->GetLocalDir().GetPath() == wxString::FromUTF8(root_ + "/"); }));
    EXPECT_EQ(Focused(), Row("beta"));
    list_->SetItemState(Row("d.txt"), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // One pump round, so the selection is painted before the screenshot.
    Until([] { return true; });
    Screenshot("local-list");

    // "/" has no parent: no ".." row, and no way up.
    ChangeDir("/");
    // The real root of the host is listed; "proc" is expected there.
    ASSERT_FALSE(Rows().empty());
    EXPECT_NE(Rows()[0], "..");
    EXPECT_NE(Row("proc"), -1);
    list_->SetFocus();
    Display().Key("BackSpace", Pump());
    // One round so the key is handled; the directory must still be "/".
    Until([] { return true; });
    EXPECT_EQ(tab_->GetLocalDir().GetPath(), "/");
}

TEST_F(LocalViews, ListRefreshKeepsSelectionAndFocus)
{
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        Write(root_ + "/" + name);
    }
    WriteMounts({});
    Build();
    ChangeDir(root_);
    Select({"b", "d"}, "e");

    // Adds "bb" between b and d and removes "c", so rows move under the selection. The selection
    // and focus must follow names, not row numbers.
    Write(root_ + "/bb");
    fs::remove(root_ + "/c");
    tab_->RefreshLocal();
    EXPECT_EQ(Rows(), (Names{"..", "a", "b", "bb", "d", "e"}));
    EXPECT_EQ(Selected(), (Names{"b", "d"}));
    EXPECT_EQ(Focused(), Row("e"));
    // Waited for, because the status text may change only after events run.
    ASSERT_TRUE(Until([this] { return statusBar_->GetStatusText().StartsWith("Selected 2 files."); }))
        << statusBar_->GetStatusText();
}

TEST_F(LocalViews, ListOfADirectoryThatCannotBeReadShowsOnlyTheParentRow)
{
    fs::create_directories(root_ + "/gone");
    Write(root_ + "/gone/x");
    Write(root_ + "/gone/y");
    // A symlink to itself, so following it never resolves to a directory; DisplayDir refuses it.
    fs::create_directory_symlink(root_ + "/loop", root_ + "/loop");
    WriteMounts({});
    Build();

    ChangeDir(root_ + "/gone");
    EXPECT_EQ(Rows(), (Names{"..", "x", "y"}));
    fs::remove_all(root_ + "/gone");
    tab_->RefreshLocal();
    // The directory is gone but the list keeps a ".." row so the user can go up.
    EXPECT_EQ(Rows(), (Names{".."}));
    EXPECT_FALSE(list_->DisplayDir(CLocalPath(wxString::FromUTF8(root_ + "/gone/"))));

    EXPECT_FALSE(list_->DisplayDir(CLocalPath(wxString::FromUTF8(root_ + "/loop/"))));
    EXPECT_EQ(Rows(), (Names{".."}));
}

TEST_F(LocalViews, ListRefreshesOneFileInPlace)
{
    fs::create_directories(root_ + "/a_dir");
    fs::create_directories(root_ + "/b_dir");
    for (const char* name : {"c.txt", "e.txt", "z"}) {
        Write(root_ + "/" + name);
    }
    WriteMounts({});
    Build();
    ChangeDir(root_);
    Select({"b_dir", "e.txt"}, "e.txt");

    // A new file at its sorted place; the rows below keep their state.
    Write(root_ + "/d.txt", 4);
    // Only this one path is looked at; the new row is inserted at its sorted place between c.txt
    // and e.txt.
    tab_->RefreshLocalFile(wxString::FromUTF8(root_ + "/d.txt"));
    EXPECT_EQ(Rows(), (Names{"..", "a_dir", "b_dir", "c.txt", "d.txt", "e.txt", "z"}));
    EXPECT_EQ(Selected(), (Names{"b_dir", "e.txt"}));
    EXPECT_EQ(Focused(), Row("e.txt"));

    // A file replaced by a directory of the same name moves to the
    // directories.
    fs::remove(root_ + "/z");
    fs::create_directory(root_ + "/z");
    tab_->RefreshLocalFile(wxString::FromUTF8(root_ + "/z"));
    // "z" is now a directory, so it moves up after the other directories and loses its size text.
    EXPECT_EQ(Rows(), (Names{"..", "a_dir", "b_dir", "z", "c.txt", "d.txt", "e.txt"}));
    EXPECT_EQ(list_->GetItemText(Row("z"), 1), "");

    // A file that vanished stays until the directory is read again.
    fs::remove(root_ + "/c.txt");
    // A path that no longer exists does not remove its row here; only a full RefreshLocal drops
    // it.
    tab_->RefreshLocalFile(wxString::FromUTF8(root_ + "/c.txt"));
    EXPECT_NE(Row("c.txt"), -1);
    tab_->RefreshLocal();
    EXPECT_EQ(Row("c.txt"), -1);
}

TEST_F(LocalViews, FiltersHideEntriesWithoutReadingAgainAndStopAComparison)
{
    // One filter, on the local side only: names that contain ".txt".
    std::ofstream(filtersFile_)
        << "<?xml version=\"1.0\"?>\n<Kestrelon3><Filters><Filter><Name>txt</Name><ApplyToFiles>1</ApplyToFiles>"
           "<ApplyToDirs>1</ApplyToDirs><MatchType>Any</MatchType><MatchCase>0</MatchCase><Conditions><Condition>"
           "<Type>0</Type><Condition>0</Condition><Value>.txt</Value></Condition></Conditions></Filter></Filters>"
           "<Sets Current=\"0\"><Set><Item><Local>1</Local><Remote>0</Remote></Item></Set></Sets></Kestrelon3>\n";
    // dir.txt is a directory whose name matches the filter, since the filter applies to
    // directories as well as files.
    fs::create_directories(root_ + "/dir.txt");
    fs::create_directories(root_ + "/plain");
    Write(root_ + "/a.txt");
    Write(root_ + "/b");
    WriteMounts({});
    Build(true);

    ChangeDir(root_);
    // dir.txt and a.txt are hidden, which is two objects, as the status bar reports.
    EXPECT_EQ(Rows(), (Names{"..", "plain", "b"}));
    ASSERT_TRUE(Until([this] { return statusBar_->GetStatusText().EndsWith("(2 objects filtered)"); }))
        << statusBar_->GetStatusText();
    // The tree shows only the unfiltered directories too.
    const wxTreeItemId here = tree_->GetSelection();
    tree_->Expand(here);
    EXPECT_EQ(Children(here), (Names{"plain"}));

    // Switched off: back without a new reading.
    fs::remove(root_ + "/a.txt");
    CFilterManager::ToggleFilters();
    // The views learn of the filter change from the tab's STATECHANGE_APPLYFILTER notification.
    tab_->NotifyHandlers(STATECHANGE_APPLYFILTER);
    EXPECT_EQ(Rows(), (Names{"..", "dir.txt", "plain", "a.txt", "b"}));
    EXPECT_EQ(Children(here), (Names{"dir.txt", "plain"}));

    // On again: the two sides differ, so no comparison.
    CFilterManager::ToggleFilters();
    tab_->NotifyHandlers(STATECHANGE_APPLYFILTER);
    // Collects the message boxes shown while it lives, so the test can check their caption and
    // text.
    ks::test::MessageBoxRecorder boxes;
    EXPECT_FALSE(tab_->GetComparisonManager()->CompareListings());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Directory comparison failed");
    EXPECT_EQ(boxes.boxes[0].text,
              "Cannot compare directories, different filters for local and remote directories are enabled");

    // A filtered directory is still shown on the way to the tab's directory.
    fs::create_directories(root_ + "/dir.txt/below");
    // dir.txt is filtered, yet it stays as an item because it lies on the path to the tab's
    // directory; the children of `here` stay at two.
    ChangeDir(root_ + "/dir.txt/below");
    EXPECT_EQ(SelectedPath(), root_ + "/dir.txt/below/");
    EXPECT_EQ(Children(here), (Names{"dir.txt", "plain"}));
}

// ---- The tree

TEST_F(LocalViews, TreeTopItemsAndTheirPaths)
{
    const std::string home = ks::platform::HomeDir();
    struct Case
    {
        const char* what;
        bool desktopExists;
    };
    for (const Case& c : {Case{"the desktop folder", true}, Case{"a desktop that does not exist", false}}) {
        SCOPED_TRACE(c.what);
        const std::string desktop = home + "/Schreibtisch";
        // Removed first so the second case has no desktop even though the first case created one.
        fs::remove_all(desktop);
        if (c.desktopExists) {
            fs::create_directories(desktop);
        }
        fs::create_directories(home + "/Docs");
        // The desktop entry uses $HOME and the documents entry an absolute path, so both forms are
        // read.
        WriteUserDirs("$HOME/Schreibtisch", home + "/Docs");
        WriteMounts({});
        Build();

        const wxTreeItemId root = tree_->GetRootItem();
        EXPECT_EQ(tree_->GetItemText(root), "Desktop");
        // Without an existing desktop folder, the top item falls back to the home directory.
        EXPECT_EQ(PathOf(root), (c.desktopExists ? desktop : home) + "/");
        EXPECT_EQ(Children(root), (Names{"Home", "Documents", "Computer"}));
        EXPECT_EQ(PathOf(tree_->GetHomeItem()), home + "/");
        EXPECT_EQ(PathOf(tree_->GetDocumentsItem()), home + "/Docs/");
        EXPECT_EQ(PathOf(tree_->GetComputerItem()), "/");
        EXPECT_EQ(Children(tree_->GetComputerItem()), (Names{"/"}));
        EXPECT_TRUE(tree_->IsExpanded(tree_->GetComputerItem()));
        // frame_ is cleared before destroying so TearDown does not destroy the same frame again;
        // the next round builds a fresh one.
        wxFrame* frame = frame_;
        frame_ = nullptr;
        frame->Destroy();
        ASSERT_TRUE(Until([frame] { return !wxTopLevelWindows.Find(frame); }));
    }
}

TEST_F(LocalViews, TreeShowsADeepPathBelowTheLongestMountPoint)
{
    fs::create_directories(root_ + "/mnt/deep/er");
    fs::create_directories(root_ + "/other/x");
    WriteMounts({root_ + "/mnt ext4 /dev/sdz9"});
    Build();
    const wxTreeItemId computer = tree_->GetComputerItem();
    // Mount items are named by their full path, after "/".
    ASSERT_EQ(Children(computer), (Names{"/", root_ + "/mnt"}));

    ChangeDir(root_ + "/mnt/deep/er");
    EXPECT_EQ(SelectedPath(), root_ + "/mnt/deep/er/");
    wxTreeItemId item = tree_->GetSelection();
    Names chain;
    // Collects item texts from the selection up to, but not including, Computer, putting each
    // parent in front.
    for (; item.IsOk() && item != computer; item = tree_->GetItemParent(item)) {
        chain.insert(chain.begin(), tree_->GetItemText(item).utf8_string());
    }
    // The path lies under the longest matching mount point, so its item is the mount and only the
    // remaining components follow.
    EXPECT_EQ(chain, (Names{root_ + "/mnt", "deep", "er"}));

    // Below "/" otherwise; every directory on the way is an item.
    ChangeDir(root_ + "/other/x");
    EXPECT_EQ(SelectedPath(), root_ + "/other/x/");
    const wxTreeItemId slash = ChildNamed(computer, "/");
    wxTreeItemId top = tree_->GetSelection();
    while (tree_->GetItemParent(top) != slash) {
        top = tree_->GetItemParent(top);
    }
    // The item directly under "/" is the first component of root_. For "/tmp/x/local", find('/',
    // 1) gives 4, so substr(1, 3) is "tmp".
    EXPECT_EQ(tree_->GetItemText(top).utf8_string(), root_.substr(1, root_.find('/', 1) - 1));

    // "/" selects the mount "/"; so does selecting "Computer", which shows
    // the root directory.
    ChangeDir("/");
    EXPECT_EQ(tree_->GetSelection(), slash);
    ChangeDir(root_ + "/other/x");
    // Selecting Computer changes the tab to "/", and the selection moves to the "/" mount item.
    tree_->SelectItem(computer);
    ASSERT_TRUE(Until([this] { return tab_->GetLocalDir().GetPath() == "/"; }));
    EXPECT_EQ(tree_->GetSelection(), slash);
    EXPECT_EQ(list_->GetDir().GetPath(), "/");
    ChangeDir(root_ + "/mnt/deep");
    Screenshot("local-tree-deep");
}

TEST_F(LocalViews, TreeFollowsTheDiskOnRefreshKeepingOpenBranches)
{
    fs::create_directories(root_ + "/tree/one");
    fs::create_directories(root_ + "/tree/two/sub/leaf");
    fs::create_directories(root_ + "/tree/old");
    WriteMounts({});
    Build();

    ChangeDir(root_ + "/tree/two/sub");
    const wxTreeItemId sub = tree_->GetSelection();
    const wxTreeItemId two = tree_->GetItemParent(sub);
    const wxTreeItemId treeItem = tree_->GetItemParent(two);
    EXPECT_EQ(Children(treeItem), (Names{"old", "one", "two"}));
    // Expanded so the refresh below must keep an open branch open.
    tree_->Expand(sub);
    EXPECT_EQ(Children(sub), (Names{"leaf"}));

    fs::create_directories(root_ + "/tree/three");
    fs::remove_all(root_ + "/tree/old");
    fs::create_directories(root_ + "/tree/two/sub/leaf2");
    fs::create_directories(root_ + "/tree/one/inside");
    tab_->RefreshLocal();
    // The new, removed and added directories show after one refresh, sorted, with the branches
    // still open and the selection unchanged.
    EXPECT_EQ(Children(treeItem), (Names{"one", "three", "two"}));
    EXPECT_EQ(Children(sub), (Names{"leaf", "leaf2"}));
    EXPECT_TRUE(tree_->IsExpanded(treeItem));
    EXPECT_TRUE(tree_->IsExpanded(two));
    EXPECT_TRUE(tree_->IsExpanded(sub));
    EXPECT_EQ(tree_->GetSelection(), sub);
    // A collapsed directory that gained a subdirectory can be opened now.
    EXPECT_TRUE(tree_->ItemHasChildren(ChildNamed(treeItem, "one")));

    // Name order by option: natural order puts d2 before d10.
    fs::create_directories(root_ + "/tree/two/sub/d10");
    fs::create_directories(root_ + "/tree/two/sub/d2");
    tab_->RefreshLocal();
    // Default order compares character by character, so "d10" comes before "d2" because '1' < '2'.
    EXPECT_EQ(Children(sub), (Names{"d10", "d2", "leaf", "leaf2"}));
    COptions::Get()->SetIntOption(OPTION_FILELIST_NAMESORT, 2);
    // Waited for, because the tree applies the option change through events.
    ASSERT_TRUE(Until([&] { return Children(sub) == Names{"d2", "d10", "leaf", "leaf2"}; }));
    EXPECT_TRUE(tree_->IsExpanded(sub));
}

TEST_F(LocalViews, TreeSelectionChangesTheTabsDirectory)
{
    fs::create_directories(root_ + "/tree/one");
    fs::create_directories(root_ + "/tree/two");
    WriteMounts({});
    Build();
    ChangeDir(root_ + "/tree");
    const wxTreeItemId treeItem = tree_->GetSelection();
    tree_->Expand(treeItem);

    // Clicks the middle of an item's text rectangle (textOnly true), converted to screen
    // coordinates, with mouse button 1 via xdotool.
    auto click = [&](const wxTreeItemId& item) {
        wxRect rect;
        ASSERT_TRUE(tree_->GetBoundingRect(item, rect, true));
        const wxPoint p = tree_->ClientToScreen(rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
        Display().Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)}, Pump());
        Display().Xdotool({"click", "1"}, Pump());
    };
    const wxTreeItemId one = ChildNamed(treeItem, "one");
    // Scrolls so both "one" and "two" are on screen before either is clicked.
    tree_->EnsureVisible(ChildNamed(treeItem, "two"));
    Until([] { return true; });
    click(one);
    ASSERT_TRUE(Until([&] { return tab_->GetLocalDir().GetPath() == wxString::FromUTF8(root_ + "/tree/one/"); }));
    EXPECT_EQ(list_->GetDir().GetPath(), wxString::FromUTF8(root_ + "/tree/one/"));
    EXPECT_EQ(tree_->GetSelection(), one);

    // A directory gone from the disk: the state's reason, and the old item.
    ks::test::MessageBoxRecorder boxes;
    fs::remove_all(root_ + "/tree/two");
    click(ChildNamed(treeItem, "two"));
    // The directory no longer exists, so the tab refuses the change and a box reports why.
    ASSERT_TRUE(Until([&] { return !boxes.boxes.empty(); }));
    EXPECT_EQ(boxes.boxes[0].caption, "Failed to change directory");
    EXPECT_NE(boxes.boxes[0].text, "");
    // The selection goes back to the item of the tab's directory, not to the clicked one.
    EXPECT_EQ(tree_->GetSelection(), one);
    EXPECT_EQ(tab_->GetLocalDir().GetPath(), wxString::FromUTF8(root_ + "/tree/one/"));
}

TEST_F(LocalViews, TreeMountPointsWithLabelsFollowTheMountTable)
{
    for (const char* dir : {"/mnt/data", "/mnt/share", "/mnt/usb", "/dev"}) {
        fs::create_directories(root_ + dir);
    }
    Write(root_ + "/dev/sdb1");
    Write(root_ + "/dev/sdc1");
    // The data mount has a device source with a label link; the share's source is a server path
    // with no link.
    WriteMounts({root_ + "/mnt/data ext4 " + root_ + "/dev/sdb1", root_ + "/mnt/share nfs4 server:/export"});
    // The link name carries the escaped space, and the tree shows the label with a plain space. A
    // link points at the device named as a mount's source.
    fs::create_symlink(root_ + "/dev/sdb1", mounts_ + "/labels/Data\\x20Disk");
    fs::create_symlink(root_ + "/dev/sdc1", mounts_ + "/labels/USB");
    Build();

    const wxTreeItemId computer = tree_->GetComputerItem();
    // Labels are read on the label thread, so the test waits until none are pending.
    ASSERT_TRUE(Until([this] { return !tree_->LabelsPending(); }));
    EXPECT_EQ(Children(computer),
              (Names{"/", root_ + "/mnt/data (Data Disk)", root_ + "/mnt/share (server:/export)"}));
    EXPECT_EQ(PathOf(ChildNamed(computer, root_ + "/mnt/data (Data Disk)")), root_ + "/mnt/data/");
    Screenshot("local-tree-mounts");

    // The share goes, a stick comes.
    WriteMounts({root_ + "/mnt/data ext4 " + root_ + "/dev/sdb1", root_ + "/mnt/usb vfat " + root_ + "/dev/sdc1"});
    // Re-reads the mount table: the share item goes and the USB mount appears with the label of
    // its device link.
    tree_->RescanMounts();
    EXPECT_EQ(Children(computer), (Names{"/", root_ + "/mnt/data (Data Disk)", root_ + "/mnt/usb (USB)"}));
}

// ---- The label thread

// Records the thread's events and takes the labels as a view does.
class LabelTarget final : public wxEvtHandler
{
public:
    LabelTarget()
    {
        Bind(EVT_VOLUME_LABEL_READY, &LabelTarget::OnEvent, this);
        Bind(EVT_VOLUME_SCAN_FINISHED, &LabelTarget::OnEvent, this);
    }
    void OnEvent(wxCommandEvent& event)
    {
        // Each event is recorded by type, then every label the thread holds is taken.
        events.push_back(event.GetEventType() == EVT_VOLUME_SCAN_FINISHED ? "finished" : "ready");
        // Events run only while the test pumps, which it does after setting `thread`, so no label
        // is missed.
        if (thread) {
            for (const t_volumeLabel& label : thread->TakeLabels()) {
                labels.push_back(label.driveName.utf8_string() + "=" + label.labelText.utf8_string());
            }
        }
    }
    // Set after construction; not owned.
    CVolumeDescriptionEnumeratorThread* thread{};
    Names events;
    Names labels;
};

TEST_F(LocalViews, LabelThreadAnnouncesEachLabelThenTheEnd)
{
    LabelTarget target;
    // The probe below returns an empty label for "/b", so only "/a" and "/c" produce a ready
    // event.
    std::vector<ks::platform::MountPoint> mounts = {{"/a", "ext4", "x"}, {"/b", "ext4", "y"}, {"/c", "nfs", "s:/c"}};
    CVolumeDescriptionEnumeratorThread thread(&target, mounts, [](const ks::platform::MountPoint& m) {
        // The label is "L" followed by the path without its leading slash: "/c" gives "Lc".
        return m.path == "/b" ? std::string() : "L" + m.path.substr(1);
    });
    // Checks that the thread started before the test waits for its events.
    ASSERT_FALSE(thread.Failed());
    target.thread = &thread;
    ASSERT_TRUE(Until([&] { return !target.events.empty() && target.events.back() == "finished"; }));
    EXPECT_EQ(target.events, (Names{"ready", "ready", "finished"}));
    EXPECT_EQ(target.labels, (Names{"/a=La", "/c=Lc"}));
}

TEST_F(LocalViews, LabelThreadStoppedDuringASlowProbeSendsNothingMore)
{
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    std::atomic<int> probes{0};
    LabelTarget target;
    std::vector<ks::platform::MountPoint> mounts = {{"/slow", "nfs", "dead:/x"}, {"/next", "nfs", "n:/y"}};
    auto thread = std::make_unique<CVolumeDescriptionEnumeratorThread>(
        &target, mounts, [&](const ks::platform::MountPoint& m) {
            ++probes;
            std::unique_lock<std::mutex> guard(lock);
            entered = true;
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
            return m.source;
        });
    {
        std::unique_lock<std::mutex> guard(lock);
        // Waits until the first probe is running, so the stop below lands during a probe.
        changed.wait(guard, [&] { return entered; });
    }
    // The view goes while the probe hangs: the stop is asked first, the
    // probe then returns, and the destruction waits for it alone.
    thread->RequestStop();
    // Destruction blocks until the probe returns, and the probe returns only after this thread
    // sets `release`. Destroying on this thread would therefore never finish.
    std::thread destroyer([&] { thread.reset(); });
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
        changed.notify_all();
    }
    destroyer.join();
    // Any event the thread might still have posted is delivered here; none is expected.
    host_->RunPending();
    wxTheApp->ProcessPendingEvents();
    // The stop is seen before the second mount, so "/next" is never probed.
    EXPECT_EQ(probes.load(), 1);
    EXPECT_TRUE(target.events.empty());
}

// ---- Comparison with the remote list

class Comparison : public LocalViews
{
protected:
    // Local files and remote files ("name:size", a trailing "/" for a
    // directory), then both lists showing them.
    void Start(const Names& local, const Names& remote)
    {
        // Entries without ":" get a one-byte file; "x/" makes a directory.
        local_ = root_ + "/cmp";
        fs::create_directories(local_);
        ks::test::ProftpdPeer::Options o;
        // Plain FTP, matching INSECURE_FTP in Connect.
        o.tls = false;
        proftpd_ = std::make_unique<ks::test::ProftpdPeer>(o);
        auto make = [](const std::string& dir, const Names& entries) {
            for (const std::string& e : entries) {
                if (e.back() == '/') {
                    fs::create_directories(dir + "/" + e);
                    continue;
                }
                const auto colon = e.find(':');
                Write(dir + "/" + e.substr(0, colon), colon == std::string::npos ? 1 : std::stoul(e.substr(colon + 1)));
            }
        };
        make(local_, local);
        // Remote entries are written straight into the server's home directory before the server
        // starts.
        make(proftpd_->HomeDir(), remote);
        // Mode 0 compares by size, as the first comparison test expects.
        COptions::Get()->SetIntOption(OPTION_COMPARISONMODE, 0);
        WriteMounts({});
    }
    void Connect()
    {
        proftpd_->Start();
        const CServer server = ks::test::FtpServer("127.0.0.1", static_cast<unsigned int>(proftpd_->Port()),
                                                   wxString::FromUTF8(proftpd_->User()),
                                                   wxString::FromUTF8(proftpd_->Password()), INSECURE_FTP);
        // The frame with the remote list is built before connecting, so the listing has a list to
        // go to.
        Build(true);
        ASSERT_TRUE(host_->Connect(*tab_, server));
        // Waits until the tab holds a remote listing; Compare needs both sides.
        ASSERT_TRUE(Until([this] { return tab_->GetRemoteDir() != nullptr; }));
        ChangeDir(local_);
    }
    bool Compare() { return tab_->GetComparisonManager()->CompareListings(); }
    Names RemoteRows() const { return Rows(remote_); }

    // The highlight of each row: "-" none, "d" different, "l" lonely, "n"
    // newer.
    template <typename List>
    std::string Colours(List* list) const
    {
        wxColour different, lonely, newer;
        CComparableListing::HighlightColours(list->GetBackgroundColour(), different, lonely, newer);
        std::string colours;
        for (long row = 0; row < list->GetItemCount(); ++row) {
            // Rows without an attribute have no highlight and are marked '-'.
            const wxItemAttr* attr = list->OnGetItemAttr(row);
            if (!attr) {
                colours += '-';
            }
            else {
                const wxColour c = attr->GetBackgroundColour();
                colours += c == different ? 'd' : c == lonely ? 'l' : c == newer ? 'n' : '?';
            }
        }
        return colours;
    }

    std::string local_;
    std::unique_ptr<ks::test::ProftpdPeer> proftpd_;
};

TEST_F(Comparison, MarksTheDifferencesBySizeAndByDate)
{
    // a.txt is local only, b.txt remote only, big.txt differs in size (10 against 11), and c.txt
    // has the same size.
    Start({"a.txt:3", "big.txt:10", "c.txt:5"}, {"b.txt:4", "big.txt:11", "c.txt:5"});
    SetTime(local_ + "/c.txt", 10, 0, 0);
    SetTime(proftpd_->HomeDir() + "/c.txt", 10, 0, 40);
    SetTime(local_ + "/big.txt", 10, 0, 0);
    SetTime(proftpd_->HomeDir() + "/big.txt", 10, 1, 0);
    Connect();
    ks::test::RecordingHandler heard(tab_);
    tab_->RegisterHandler(&heard, STATECHANGE_COMPARISON);

    ASSERT_TRUE(Compare());
    EXPECT_EQ(heard.Count(STATECHANGE_COMPARISON), 1);
    // A row missing on one side is shown there as "", so both lists have the same row count and
    // paired names share a row.
    EXPECT_EQ(Rows(), (Names{"..", "a.txt", "", "big.txt", "c.txt"}));
    EXPECT_EQ(RemoteRows(), (Names{"..", "", "b.txt", "big.txt", "c.txt"}));
    // Local: ".." none, a.txt lonely, placeholder none, big.txt different, c.txt none. The remote
    // side marks b.txt lonely and big.txt different.
    EXPECT_EQ(Colours(list_), "-l-d-");
    EXPECT_EQ(Colours(remote_), "--ld-");
    Until([] { return true; });
    Screenshot("comparison-by-size");

    // By date with a threshold of one minute: 40 seconds are within it, a
    // whole minute is not.
    COptions::Get()->SetIntOption(OPTION_COMPARISONMODE, 1);
    COptions::Get()->SetIntOption(OPTION_COMPARISON_THRESHOLD, 1);
    ASSERT_TRUE(Compare());
    // c.txt is 40 s apart, within the minute, so it is equal; big.txt is 60 s apart and the remote
    // copy is newer, so it is marked 'n' on the remote side only.
    EXPECT_EQ(Colours(list_), "-l---");
    EXPECT_EQ(Colours(remote_), "--ln-");

    // Hiding identical pairs; ".." stays.
    COptions::Get()->SetIntOption(OPTION_COMPARISONMODE, 0);
    COptions::Get()->SetIntOption(OPTION_COMPARE_HIDEIDENTICAL, 1);
    ASSERT_TRUE(Compare());
    // c.txt was the only identical pair, so its row goes; the placeholders stay.
    EXPECT_EQ(Rows(), (Names{"..", "a.txt", "", "big.txt"}));
    EXPECT_EQ(RemoteRows(), (Names{"..", "", "b.txt", "big.txt"}));

    tab_->GetComparisonManager()->ExitComparisonMode();
    // Three comparisons and the exit each notified once: 1 + 2 + 1 = 4.
    EXPECT_EQ(heard.Count(STATECHANGE_COMPARISON), 4);
    // After leaving comparison mode, each list shows only its own entries again.
    EXPECT_EQ(Rows(), (Names{"..", "a.txt", "big.txt", "c.txt"}));
    EXPECT_EQ(RemoteRows(), (Names{"..", "b.txt", "big.txt", "c.txt"}));
    EXPECT_EQ(Colours(list_), "----");
    tab_->UnregisterHandler(&heard, STATECHANGE_NONE);
}

TEST_F(Comparison, NamesPairAcrossCaseAndInTheNaturalOrder)
{
    Start({"Readme:2", "a2:1", "a10:1"}, {"README:2", "a2:1", "a10:1"});
    Connect();
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        // Both lists in the new order, as after a change of the option.
        tab_->GetComparisonManager()->ExitComparisonMode();
        COptions::Get()->SetIntOption(OPTION_FILELIST_NAMESORT, mode);
        list_->SortList(0, 0, false);
        remote_->SortList(0, 0, false);
        ASSERT_TRUE(Compare());
        const Names expected =
            mode == 2 ? Names{"..", "a2", "a10", "Readme"} : Names{"..", "a10", "a2", "Readme"};
        EXPECT_EQ(Rows(), expected);
        Names remote = expected;
        remote.back() = "README";
        EXPECT_EQ(RemoteRows(), remote);
        EXPECT_EQ(Colours(list_), "----");
        EXPECT_EQ(Colours(remote_), "----");
    }
}

TEST_F(Comparison, AFileFacingADirectoryDiffersOnBothSides)
{
    Start({"x:5", "y/"}, {"x/", "y:5"});
    // Directories among the files: the names pair.
    COptions::Get()->SetIntOption(OPTION_FILELIST_DIRSORT, 2);
    Connect();
    ASSERT_TRUE(Compare());
    EXPECT_EQ(Rows(), (Names{"..", "x", "y"}));
    // A file against a directory counts as different on both sides, and so does y.
    EXPECT_EQ(Colours(list_), "-dd");
    EXPECT_EQ(Colours(remote_), "-dd");

    // Directories on top: they never meet a file.
    tab_->GetComparisonManager()->ExitComparisonMode();
    COptions::Get()->SetIntOption(OPTION_FILELIST_DIRSORT, 0);
    list_->SortList(0, 0, false);
    remote_->SortList(0, 0, false);
    ASSERT_TRUE(Compare());
    // Directories first: local has directory y and then file x, remote has directory x and then
    // file y. No name meets its counterpart, so each side gets placeholders.
    EXPECT_EQ(Rows(), (Names{"..", "", "y", "x", ""}));
    EXPECT_EQ(RemoteRows(), (Names{"..", "x", "", "", "y"}));
    // Local: y and x are lonely; remote: x and y are lonely; the placeholders carry no colour.
    EXPECT_EQ(Colours(list_), "--ll-");
    EXPECT_EQ(Colours(remote_), "-l--l");
}

TEST_F(Comparison, DirectoriesKeptOnTopComeFirstAndEqualFilesFaceEachOther)
{
    Start({"d1/", "d2/", "f.txt:4"}, {"d1/", "f.txt:4"});
    // "Keep directories on top": ascending, the lists put them first.
    COptions::Get()->SetIntOption(OPTION_FILELIST_DIRSORT, 1);
    Connect();
    ASSERT_TRUE(Compare());
    EXPECT_EQ(Rows(), (Names{"..", "d1", "d2", "f.txt"}));
    // d2 exists only locally, so the remote side gets a placeholder, which is not coloured.
    EXPECT_EQ(RemoteRows(), (Names{"..", "d1", "", "f.txt"}));
    EXPECT_EQ(Colours(list_), "--l-");
    EXPECT_EQ(Colours(remote_), "----");
}

TEST_F(Comparison, ListsScrollTogetherAndFollowARefresh)
{
    Names names;
    for (int i = 0; i < 80; ++i) {
        char name[16];
        // Names f000 to f079; with "..", each list has 81 rows.
        snprintf(name, sizeof name, "f%03d", i);
        names.push_back(name);
    }
    Start(names, names);
    Connect();
    ASSERT_TRUE(Compare());
    ASSERT_EQ(list_->GetItemCount(), 81);

    wxRect rect = list_->GetMainWindow()->GetScreenRect();
    Display().Xdotool({"mousemove", std::to_string(rect.x + rect.width / 2), std::to_string(rect.y + rect.height / 2)},
                      Pump());
    for (int i = 0; i < 3; ++i) {
        // Button 5 is a wheel-down step; the other list must follow the scroll.
        Display().Xdotool({"click", "5"}, Pump());
    }
    ASSERT_TRUE(Until([this] { return list_->GetTopItem() > 0 && remote_->GetTopItem() == list_->GetTopItem(); }))
        << list_->GetTopItem() << " " << remote_->GetTopItem();

    // The other way round.
    rect = remote_->GetMainWindow()->GetScreenRect();
    Display().Xdotool({"mousemove", std::to_string(rect.x + rect.width / 2), std::to_string(rect.y + rect.height / 2)},
                      Pump());
    const long top = remote_->GetTopItem();
    Display().Xdotool({"click", "5"}, Pump());
    ASSERT_TRUE(Until([&] { return remote_->GetTopItem() > top && list_->GetTopItem() == remote_->GetTopItem(); }));

    // A new local file, reported alone and by a refresh: the comparison
    // follows.
    Write(local_ + "/f0405");
    // "f0405" sorts after "f040" because it starts with "f040", and before "f041". ".." is row 0
    // and f040 is row 41, so the new name lands at row 42 with a placeholder opposite.
    tab_->RefreshLocalFile(wxString::FromUTF8(local_ + "/f0405"));
    EXPECT_EQ(list_->GetItemText(42, 0), "f0405");
    EXPECT_EQ(remote_->GetItemText(42, 0), "");
    Write(local_ + "/g");
    tab_->RefreshLocal();
    // "g" sorts after every "f" name, so it is the last row, with a placeholder on the remote
    // side.
    EXPECT_EQ(Rows().back(), "g");
    EXPECT_EQ(RemoteRows().back(), "");
    EXPECT_EQ(list_->GetItemCount(), remote_->GetItemCount());
    EXPECT_TRUE(list_->IsComparing());
}

TEST_F(Comparison, NoComparisonWithoutAServer)
{
    Start({"a"}, {});
    // No server is started or connected; Start only prepares the folders.
    Build(true);
    ChangeDir(local_);
    ks::test::RecordingHandler heard(tab_);
    tab_->RegisterHandler(&heard, STATECHANGE_COMPARISON);
    ks::test::MessageBoxRecorder boxes;
    EXPECT_FALSE(Compare());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Directory comparison failed");
    EXPECT_EQ(boxes.boxes[0].text, "Cannot compare directories, not connected to a server.");
    // A failed comparison still notifies once, and the list is left out of comparison mode.
    EXPECT_EQ(heard.Count(STATECHANGE_COMPARISON), 1);
    EXPECT_FALSE(list_->IsComparing());
    EXPECT_EQ(Rows(), (Names{"..", "a"}));
    tab_->UnregisterHandler(&heard, STATECHANGE_NONE);
}

// A header click while comparing asks first (question 7): No keeps the
// comparison and the order, Yes ends it and sorts; switched off for good,
// the click ends the comparison without asking.
TEST_F(Comparison, AHeaderClickAsksWhetherToEndTheComparison)
{
    Start({"a.txt:3", "b.txt:1"}, {"a.txt:4", "c.txt:1"});
    Connect();
    // Rows while comparing: a.txt pairs (sizes 3 and 4 differ), b.txt is local only and c.txt
    // remote only.
    const Names comparedLocal{"..", "a.txt", "b.txt", ""};
    const Names comparedRemote{"..", "a.txt", "", "c.txt"};

    // Clicks the Filename header of a list; the question, when one opens,
    // is photographed and answered (its box ticked first when asked).
    const auto clickHeader = [this](wxListCtrlEx* list, const std::string& answer, bool tick) {
        const wxRect whole = list->GetScreenRect();
        const wxRect rows = list->GetMainWindow()->GetScreenRect();
        // x is 20 px into the rows, within the first column. y lies halfway between the top of the
        // whole control and the top of its rows, which is the header strip.
        const int x = rows.x + 20;
        const int y = (whole.y + rows.y) / 2;
        const auto click = [&] { Display().ClickAt(x, y, "1", {}, Pump()); };
        if (answer.empty()) {
            click();
            return std::string();
        }
        return ks::test::WhileShown(click, [&] {
            const std::string window = Display().FindWindow("^Directory comparison$");
            if (tick) {
                // The check box's position relative to the dialog, plus 8 px across and half its
                // height down, is where the click lands.
                const wxPoint at = ks::test::AskGui<wxPoint>([] {
                    wxWindow* box = ks::test::TopModalDialog()->FindWindow(6000);
                    return box->GetScreenPosition() - ks::test::TopModalDialog()->GetScreenPosition() +
                           wxPoint(8, box->GetSize().y / 2);
                });
                Display().Click(window, at.x, at.y);
                const auto ticked = [] {
                    return ks::test::AskGui<bool>([] {
                        auto* box = dynamic_cast<wxCheckBox*>(ks::test::TopModalDialog()->FindWindow(6000));
                        return box && box->GetValue();
                    });
                };
                // Polled because the click goes through the X server and the box changes only
                // after the event is handled.
                if (!ks::test::PollUntil(ticked, std::chrono::seconds(10))) {
                    throw std::runtime_error("the box did not take the click");
                }
            }
            Display().Screenshot(window, "sort-question-" + answer + (tick ? "-ticked" : ""));
            // The answer is given as the control's name, such as "wxID_NO".
            ks::test::ClickControl(window, answer);
        });
    };

    struct Case
    {
        // Whether the click goes to the remote list's header instead of the local one.
        bool remote;
        std::string answer;  // empty: no question expected
        bool tick;
        // Whether the click is expected to end the comparison.
        bool ends;
    };
    // The ticked No comes just before the last case, so the last click finds the question switched
    // off and expects no dialog.
    const Case cases[] = {
        {false, "wxID_NO", false, false}, {true, "wxID_NO", false, false}, {false, "wxID_YES", false, true},
        {true, "wxID_YES", false, true},  {true, "wxID_NO", true, false},  {false, "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.remote ? "remote " : "local ") + c.answer + (c.tick ? " ticked" : ""));
        // A case that ended the comparison leaves it off, so both lists are re-sorted and compared
        // again before the next click.
        if (!list_->IsComparing()) {
            list_->SortList(0, 0, false);
            remote_->SortList(0, 0, false);
            ASSERT_TRUE(Compare());
        }
        wxListCtrlEx* clicked = c.remote ? static_cast<wxListCtrlEx*>(remote_) : static_cast<wxListCtrlEx*>(list_);
        EXPECT_EQ(clickHeader(clicked, c.answer, c.tick), "");
        Until([] { return true; });
        EXPECT_EQ(list_->IsComparing(), !c.ends);
        EXPECT_EQ(remote_->IsComparing(), !c.ends);
        if (!c.ends) {
            EXPECT_EQ(Rows(), comparedLocal);
            EXPECT_EQ(RemoteRows(), comparedRemote);
            // Answering No also keeps the lists' sort direction unchanged.
            EXPECT_EQ(list_->GetSortDirection(), 0);
            EXPECT_EQ(remote_->GetSortDirection(), 0);
            continue;
        }
        // The clicked list flipped its order; the other one is back to its
        // own rows.
        const Names local = c.remote ? Names{"..", "a.txt", "b.txt"} : Names{"..", "b.txt", "a.txt"};
        const Names remote = c.remote ? Names{"..", "c.txt", "a.txt"} : Names{"..", "a.txt", "c.txt"};
        EXPECT_EQ(Rows(), local);
        EXPECT_EQ(RemoteRows(), remote);
    }
    // Ticked and answered No: switched off all the same.
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_ONETIME_DIALOGS), wxS("00000001"));
}

}  // namespace
