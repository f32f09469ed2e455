// Local folders queued for upload through the folder scan, in the test
// host: the items a scan makes (empty directories, links left out, filters,
// breadth-first order), scans one at a time in the order queued, a scan
// removed while it runs or while it waits, a server's items removed in one
// batch, the close that waits for a scan, and a tree uploaded byte-exact to
// proftpd.

#include "host_session.h"
#include "interface_test_support.h"
#include "transfer_tree.h"

#include "engine/local/local_path.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/filters/filter_manager.h"
#include "interface/queue/file_item.h"
#include "interface/queue/folder_processing_thread.h"
#include "interface/queue/folder_scan_item.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_view.h"
#include "interface/queue/queue_view_failed.h"
#include "interface/queue/queue_view_successful.h"
#include "interface/queue/server_item.h"
#include "support/proftpd_peer.h"
#include "support/server_account.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

wxString Wx(const std::string& text)
{
    return wxString::FromUTF8(text);
}

// A local tree written from a compact description: "dir/" makes a
// directory, "name=size" a file of that many bytes, "name->target" a
// symbolic link.
void MakeTree(const fs::path& root, const std::vector<std::string>& entries)
{
    fs::create_directories(root);
    unsigned seed = 1;
    for (const std::string& entry : entries) {
        if (entry.back() == '/') {
            fs::create_directories(root / entry);
        }
        else if (const size_t arrow = entry.find("->"); arrow != std::string::npos) {
            fs::create_directories((root / entry.substr(0, arrow)).parent_path());
            fs::create_symlink(entry.substr(arrow + 2), root / entry.substr(0, arrow));
        }
        else {
            const size_t equals = entry.find('=');
            const fs::path file = root / entry.substr(0, equals);
            fs::create_directories(file.parent_path());
            ks::test::WriteFile(file.string(), ks::test::Pattern(std::stoul(entry.substr(equals + 1)), seed++));
        }
    }
}

// Every entry below `root` as "dir/" or "file", relative and sorted.
std::set<std::string> TreeEntries(const fs::path& root)
{
    std::set<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        entries.insert(it->is_symlink() ? relative + "@" : it->is_directory() ? relative + "/" : relative);
    }
    return entries;
}

class FolderScan : public ::testing::Test
{
protected:
    FolderScan()
    {
        // One filter, on for local entries: names holding "skipme".
        const std::string filters = ks::test::MakeTempDir("filters") + "/filters.xml";
        ks::test::WriteFile(
            filters,
            "<?xml version=\"1.0\"?>\n<Kestrelon3><Filters><Filter><Name>Skip</Name><ApplyToFiles>1</ApplyToFiles>"
            "<ApplyToDirs>1</ApplyToDirs><MatchType>Any</MatchType><MatchCase>0</MatchCase><Conditions>"
            "<Condition><Type>0</Type><Condition>0</Condition><Value>skipme</Value></Condition></Conditions>"
            "</Filter></Filters><Sets Current=\"0\"><Set><Item><Local>1</Local><Remote>0</Remote></Item></Set>"
            "</Sets></Kestrelon3>\n");
        CFilterManager::SetStoreFiles(Wx(filters), Wx(fs::path(filters).parent_path().string() + "/none.xml"));

        ks::test::StartHostGui();
        host = std::make_unique<ks::test::TestHost>();
        local = ks::test::MakeTempDir("scan-local");
    }

    ~FolderScan() override { CFilterManager::SetStoreFiles(wxString(), wxString()); }

    CQueueView& View() { return host->QueueView(); }

    static CServer Server(int port = 21, const std::string& user = "user", const std::string& password = "secret")
    {
        CServer server;
        server.SetProtocol(INSECURE_FTP);
        server.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(port));
        server.SetLogonType(NORMAL);
        server.SetUser(Wx(user), Wx(password));
        return server;
    }

    void Queue(const fs::path& folder, const std::string& remote, const CServer& server, bool queueOnly = true)
    {
        View().QueueLocalFolder(queueOnly, false, CLocalPath(Wx(folder.string() + "/")), CServerPath(Wx(remote)),
                                server);
    }

    bool ScansEnded() { return host->RunUntil([&] { return View().GetQueuedFolderCount() == 0; }); }

    // The rows of the queue below each server: "F /remote/dir/name" for a
    // file, "D /remote/dir" for a folder item, "S <status>" for a scan.
    std::vector<std::string> Items()
    {
        std::vector<std::string> items;
        for (CServerItem* server : View().GetServers()) {
            for (int i = 0; i < server->ChildCount(false); ++i) {
                CQueueItem* child = server->ChildAt(i, false);
                switch (child->GetType()) {
                case QueueItemType_File: {
                    auto* file = static_cast<CFileItem*>(child);
                    items.push_back("F " + file->GetRemotePath().FormatFilename(file->GetRemoteFile()).utf8_string());
                    break;
                }
                case QueueItemType_Folder:
                    items.push_back("D " + static_cast<CFileItem*>(child)->GetRemotePath().GetPath().utf8_string());
                    break;
                case QueueItemType_FolderScan:
                    items.push_back("S " + static_cast<CFolderScanItem*>(child)->m_statusText.utf8_string());
                    break;
                default:
                    break;
                }
            }
        }
        return items;
    }

    std::vector<std::string> SortedItems()
    {
        std::vector<std::string> items = Items();
        std::sort(items.begin(), items.end());
        return items;
    }

    CFolderScanItem* Scan(size_t index)
    {
        size_t seen = 0;
        for (CServerItem* server : View().GetServers()) {
            for (int i = 0; i < server->ChildCount(false); ++i) {
                if (server->ChildAt(i, false)->GetType() == QueueItemType_FolderScan && seen++ == index) {
                    return static_cast<CFolderScanItem*>(server->ChildAt(i, false));
                }
            }
        }
        return nullptr;
    }

    // Runs `action` once in front of the view's own handling of the scan's
    // next event of that type for which `when` holds: the user's command
    // between two steps of the scan.
    void BeforeEvent(const wxEventTypeTag<wxCommandEvent>& type, std::function<bool()> when,
                     std::function<void()> action)
    {
        auto done = std::make_shared<bool>(false);
        View().Bind(type, [when, action, done](wxCommandEvent& event) {
            event.Skip();
            if (!*done && when()) {
                *done = true;
                action();
            }
        });
    }

    std::unique_ptr<ks::test::TestHost> host;
    fs::path local;
};

// What one queue-only scan leaves in the queue.
TEST_F(FolderScan, ItemsOfOneScan)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> tree;
        std::vector<std::string> items;
    };
    const std::vector<Case> cases = {
        {"an empty folder is created as it is", {}, {"D /up"}},
        {"only an empty subfolder: that one alone", {"sub/"}, {"D /up/sub"}},
        {"a folder holding only links counts as empty", {"l->/etc/hostname", "d->/tmp"}, {"D /up"}},
        {"files; links and filtered entries left out; a link to a folder is not entered",
         {"a.txt=10", "sub/b.bin=3", "skipme.log=5", "skipme-dir/x=1", "ln->a.txt", "lsub->sub", "sub/only/l->../b.bin"},
         {"D /up/sub/only", "F /up/a.txt", "F /up/sub/b.bin"}},
        {"a folder whose only file is filtered is created empty", {"d/skipme.txt=1", "e.txt=1"},
         {"D /up/d", "F /up/e.txt"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = local / ("case" + std::to_string(index++));
        MakeTree(root, c.tree);
        Queue(root, "/up", Server());
        ASSERT_TRUE(ScansEnded());
        EXPECT_EQ(SortedItems(), c.items);
        for (CServerItem* server : std::vector<CServerItem*>(View().GetServers())) {
            View().StopItem(server);
        }
        ASSERT_TRUE(View().GetServers().empty());
    }
}

// Two folders: the second waits until the first has ended; each directory's
// files follow the files of the directories found before it, level by
// level.
TEST_F(FolderScan, ScansRunOneAtATimeBreadthFirst)
{
    MakeTree(local / "one", {"x/y/z/deep.txt=1", "x/mid.txt=1", "top.txt=1", "w/mid2.txt=1"});
    MakeTree(local / "two", {"t.txt=1"});
    // The view takes the first batch; the scan's next one is held back
    // until the test lets it through.
    enum
    {
        first,
        holding,
        released
    } stage = first;
    int held = 0;
    View().Bind(EVT_FOLDERTHREAD_FILES, [&](wxCommandEvent& event) {
        if (stage == holding) {
            ++held;
            return;
        }
        if (stage == first) {
            stage = holding;
        }
        event.Skip();
    });

    Queue(local / "one", "/a", Server());
    Queue(local / "two", "/b", Server());
    ASSERT_EQ(Items(), (std::vector<std::string>{"S Scanning for files to add to queue", "S Waiting"}));
    EXPECT_TRUE(Scan(0)->m_active);
    EXPECT_FALSE(Scan(1)->m_active);

    // The first batch held the top directory's one file.
    ASSERT_TRUE(host->RunUntil([&] { return Scan(0)->m_statusText == wxS("1 files added to queue"); }));
    EXPECT_EQ(Items(), (std::vector<std::string>{"S 1 files added to queue", "S Waiting", "F /a/top.txt"}));
    ks::test::XvfbDisplay& display = ks::test::GuiSession::Get().Display();
    const auto pump = [&] { host->RunPending(); };
    display.Screenshot(display.FindWindow("^Kestrelon test host$", std::chrono::seconds(30), pump), "folder-scans",
                       pump);

    stage = released;
    for (; held > 0; --held) {
        static_cast<wxEvtHandler&>(View()).QueueEvent(new wxCommandEvent(EVT_FOLDERTHREAD_FILES));
    }
    ASSERT_TRUE(ScansEnded());
    const std::vector<std::string> items = Items();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0], "F /a/top.txt");
    EXPECT_EQ(std::set<std::string>(items.begin() + 1, items.begin() + 3),
              (std::set<std::string>{"F /a/x/mid.txt", "F /a/w/mid2.txt"}));
    EXPECT_EQ(items[3], "F /a/x/y/z/deep.txt");
    EXPECT_EQ(items[4], "F /b/t.txt");
    EXPECT_EQ(View().GetFolderScanCount(), 0);
    EXPECT_EQ(View().GetFileCount(), 5);
}

// A scan removed while it runs queues nothing more: removed before any of
// its batches was handled, nothing at all; removed just before its end, it
// keeps the files it queued but creates no folder for the last directory,
// which looked empty when it stopped.
TEST_F(FolderScan, RemovedScanQueuesNothingMore)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> tree;
        bool atOnce;
        std::vector<std::string> items;
    };
    const std::vector<Case> cases = {
        {"empty, removed at once", {}, true, {}},
        {"files, removed at once", {"a.txt=1", "s/b.txt=1"}, true, {}},
        {"empty, removed before its end", {}, false, {}},
        {"files, removed before its end", {"a.txt=1", "s/b.txt=1", "s/e/"}, false, {"F /up/a.txt", "F /up/s/b.txt"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = local / std::to_string(index++);
        MakeTree(root, c.tree);
        Queue(root, "/up", Server());
        ASSERT_NE(Scan(0), nullptr);
        if (c.atOnce) {
            Scan(0)->m_removeRequested = true;
        }
        else {
            BeforeEvent(EVT_FOLDERTHREAD_COMPLETE, [] { return true; }, [&] { Scan(0)->m_removeRequested = true; });
        }
        ASSERT_TRUE(ScansEnded());
        EXPECT_EQ(SortedItems(), c.items);
        for (CServerItem* server : std::vector<CServerItem*>(View().GetServers())) {
            View().StopItem(server);
        }
    }
}

// Stopping a server: its idle items and a waiting scan go in one batch, the
// running scan only stops, keeps what it queued and goes when it has ended;
// another server's selected row keeps its selection.
TEST_F(FolderScan, StoppingAServerRemovesIdleItemsAndStopsItsScan)
{
    std::vector<std::string> tree;
    for (int d = 0; d < 4; ++d) {
        for (int f = 0; f < 30; ++f) {
            tree.push_back("d" + std::to_string(d) + "/f" + std::to_string(f) + "=1");
        }
    }
    MakeTree(local / "big", tree);
    MakeTree(local / "waiting", {"w.txt=1"});

    const CServer server = Server();
    const CServer other = Server(2121);
    View().QueueFile(true, false, wxS("idle.txt"), wxString(), CLocalPath(Wx(local.string() + "/")),
                     CServerPath(wxS("/up")), server, 10);
    View().FinishQueueing(false);
    Queue(local / "big", "/up/big", server);
    Queue(local / "waiting", "/up/w", server);
    View().QueueFile(true, false, wxS("kept.txt"), wxString(), CLocalPath(Wx(local.string() + "/")),
                     CServerPath(wxS("/else")), other, 10);
    View().FinishQueueing(false);
    // The other server's file is the last row.
    const long keptRow = View().GetItemCount() - 1;
    View().SetItemState(keptRow, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);

    int queuedBeforeStop = -1;
    BeforeEvent(EVT_FOLDERTHREAD_FILES, [&] { return Scan(0) && Scan(0)->m_count > 0; },
                [&] {
                    queuedBeforeStop = Scan(0)->m_count;
                    EXPECT_FALSE(View().StopItem(View().GetServers().front()));
                    // Only the running scan is left of that server, and the
                    // files it queued.
                    EXPECT_EQ(View().GetFolderScanCount(), 1);
                    EXPECT_EQ(View().GetQueuedFolderCount(), 1u);
                    EXPECT_TRUE(Scan(0)->m_removeRequested);
                });
    ASSERT_TRUE(ScansEnded());
    ASSERT_GT(queuedBeforeStop, 0);

    // The stop came while the queued files were idle, so they went with it.
    const std::vector<std::string> items = Items();
    EXPECT_EQ(items, std::vector<std::string>{"F /else/kept.txt"});
    ASSERT_EQ(View().GetServers().size(), 1u);
    EXPECT_EQ(View().GetItemCount(), 2);
    EXPECT_EQ(View().GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 1);
    EXPECT_EQ(View().GetNextItem(1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), -1);
    EXPECT_EQ(View().GetFileCount(), 1);
}

// The close is refused while a scan runs and comes by itself once the
// scan has ended; a waiting scan is dropped at the close.
TEST_F(FolderScan, CloseWaitsForTheRunningScan)
{
    MakeTree(local / "a", {"x/1.txt=1", "x/y/2.txt=1", "3.txt=1"});
    MakeTree(local / "b", {"4.txt=1"});
    Queue(local / "a", "/a", Server());
    Queue(local / "b", "/b", Server());

    host->Frame().Close();
    EXPECT_FALSE(host->Closed());
    EXPECT_EQ(View().GetQueuedFolderCount(), 1u);
    EXPECT_TRUE(Scan(0)->m_removeRequested);

    EXPECT_TRUE(host->RunUntil([&] { return host->Closed(); }));
    EXPECT_EQ(View().GetQueuedFolderCount(), 0u);
    EXPECT_EQ(View().GetFolderScanCount(), 0);
}

// A local tree uploaded through the scan ends byte-exact on the server,
// with its empty directories, without its links and filtered entries.
TEST_F(FolderScan, TreeUploadedByteExact)
{
    ks::test::ProftpdPeer ftp;
    fs::create_directories(fs::path(ftp.HomeDir()) / "up");
    ks::test::GiveToServers(ftp.HomeDir() + "/up");
    ftp.Start();

    const fs::path root = local / "tree";
    MakeTree(root, {"a.txt=1000", "sub/b.bin=70000", "sub/c.bin=0", "sub/deeper/d.bin=4096", "sub/deeper/empty/",
                    "empty/", "only-links/l->../a.txt", "link-to-a->a.txt", "link-to-sub->sub", "skipme.log=5",
                    "skipme-dir/x.bin=3", "sp ace/ü.txt=17"});
    Queue(root, "/up/tree", Server(ftp.Port(), ftp.User(), ftp.Password()), false);
    ASSERT_TRUE(host->RunUntil([&] {
        return View().GetQueuedFolderCount() == 0 && !View().IsActive() && View().GetActiveCount() == 0;
    }));

    EXPECT_TRUE(host->Queue().GetQueueView_Failed()->GetServers().empty());
    const fs::path uploaded = fs::path(ftp.HomeDir()) / "up" / "tree";
    EXPECT_EQ(TreeEntries(uploaded),
              (std::set<std::string>{"a.txt", "empty/", "only-links/", "sp ace/", "sp ace/ü.txt", "sub/",
                                     "sub/b.bin", "sub/c.bin", "sub/deeper/", "sub/deeper/d.bin",
                                     "sub/deeper/empty/"}));
    for (const char* file : {"a.txt", "sub/b.bin", "sub/c.bin", "sub/deeper/d.bin", "sp ace/ü.txt"}) {
        EXPECT_EQ(ks::test::ReadFile((uploaded / file).string()), ks::test::ReadFile((root / file).string())) << file;
    }
}

// Removing a running scan between its batches keeps the files it queued
// (they upload), a waiting scan removed at the same time queues nothing.
TEST_F(FolderScan, RemovingRunningAndWaitingScansWhileUploading)
{
    ks::test::ProftpdPeer ftp;
    fs::create_directories(fs::path(ftp.HomeDir()) / "up");
    ks::test::GiveToServers(ftp.HomeDir() + "/up");
    ftp.Start();
    const CServer server = Server(ftp.Port(), ftp.User(), ftp.Password());

    std::vector<std::string> tree{"top.txt=100"};
    for (int d = 0; d < 3; ++d) {
        for (int f = 0; f < 25; ++f) {
            tree.push_back("d" + std::to_string(d) + "/f" + std::to_string(f) + "=" + std::to_string(100 + f));
        }
    }
    MakeTree(local / "running", tree);
    MakeTree(local / "waiting", {"w.txt=10", "wd/"});
    Queue(local / "running", "/up/running", server, false);
    Queue(local / "waiting", "/up/waiting", server, false);

    int queuedBeforeRemoval = -1;
    BeforeEvent(EVT_FOLDERTHREAD_FILES, [&] { return Scan(0) && Scan(0)->m_count > 0; },
                [&] {
                    // As the list's removal does it for the two rows.
                    CFolderScanItem* waiting = Scan(1);
                    ASSERT_NE(waiting, nullptr);
                    ASSERT_FALSE(waiting->m_active);
                    View().ForgetFolderScan(waiting);
                    View().RemoveItem(waiting, true);
                    Scan(0)->m_removeRequested = true;
                    queuedBeforeRemoval = Scan(0)->m_count;
                });
    ASSERT_TRUE(host->RunUntil([&] {
        return View().GetQueuedFolderCount() == 0 && !View().IsActive() && View().GetActiveCount() == 0;
    }));

    // Exactly what the scan had queued is on the server, byte-exact.
    std::set<std::string> uploadedFiles;
    for (const std::string& entry : TreeEntries(fs::path(ftp.HomeDir()) / "up" / "running")) {
        if (entry.back() != '/') {
            uploadedFiles.insert(entry);
        }
    }
    ASSERT_GT(queuedBeforeRemoval, 0);
    EXPECT_EQ(static_cast<int>(uploadedFiles.size()), queuedBeforeRemoval);
    EXPECT_EQ(host->Queue().GetQueueView_Successful()->GetFileCount(), queuedBeforeRemoval);
    EXPECT_LT(uploadedFiles.size(), tree.size());
    for (const std::string& file : uploadedFiles) {
        EXPECT_EQ(ks::test::ReadFile((fs::path(ftp.HomeDir()) / "up" / "running" / file).string()),
                  ks::test::ReadFile((local / "running" / file).string()))
            << file;
    }
    EXPECT_FALSE(fs::exists(fs::path(ftp.HomeDir()) / "up" / "waiting"));
    EXPECT_TRUE(host->Queue().GetQueueView_Failed()->GetServers().empty());
    EXPECT_TRUE(View().GetServers().empty());
}

}  // namespace
