/*
 * Tests a server item's tree of file, folder and folder-scan items, and the per-kind, per-priority
 * file lists it keeps beside that tree. An active file item gains one status child row, so
 * counting with the `true` flag includes these descendants, and `RowInTopLevel` is the row index
 * plus one. The file lists are indexed by kind, with 0 for queued entries and 1 for immediate
 * ones, and by priority; the tests check how adding, removing, activation and priority changes
 * move entries between them. The final test replays random operations against a plain model of the
 * rows and lists and compares after every step.
 */
#include "interface/queue/file_item.h"
#include "interface/queue/folder_scan_item.h"
#include "interface/queue/server_item.h"
#include "queue_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using ks::test::MakeFile;
using ks::test::MakeServer;

// Flattens every row under the item, descendants included, by asking for each index in turn, so
// the walk also exercises the row lookup.
std::vector<const CQueueItem*> Rows(const CQueueItem& item)
{
    std::vector<const CQueueItem*> rows;
    for (int r = 0; r < item.ChildCount(true); ++r) {
        rows.push_back(item.ChildAt(r, true));
    }
    return rows;
}

// Copies the server's list for one kind and priority into a vector, so whole lists can be compared
// with `EXPECT_EQ`.
std::vector<CFileItem*> List(const CServerItem& server, int kind, QueuePriority priority)
{
    const auto& list = server.GetFileList(kind, priority);
    return {list.begin(), list.end()};
}

class QueueItemTree : public ::testing::Test
{
protected:
    // Builds a file with fixed local and remote directories and attaches it to the fixture's
    // server; `queued` false makes it an immediate entry.
    CFileItem* Add(bool download, const wxString& name, int64_t size = 100, bool queued = true)
    {
        CFileItem* item = MakeFile(download, name, size, "/home/user/", "/pub/", queued);
        server_.AddChild(item);
        return item;
    }

    std::vector<CFileItem*> AddMany(int count, bool queued = true)
    {
        std::vector<CFileItem*> items;
        for (int i = 0; i < count; ++i) {
            items.push_back(Add(true, wxString::Format("f%d", i), 100, queued));
        }
        return items;
    }

    // Every test in the fixture works on this one server; items are handed to it by `AddChild`.
    CServerItem server_{MakeServer("example.com")};
};

TEST_F(QueueItemTree, RowsCountEveryDescendantAndLookupsFollowTheTree)
{
    // Two of the five files are made active, so each gains a status row and the flattened count is
    // 5 + 2 = 7.
    auto items = AddMany(5);
    items[1]->SetActive(true);
    items[3]->SetActive(true);
    ASSERT_EQ(server_.ChildCount(false), 5);
    ASSERT_EQ(server_.ChildCount(true), 7);

    const std::vector<const CQueueItem*> expected = {items[0], items[1], items[1]->ChildAt(0, false), items[2],
                                                     items[3], items[3]->ChildAt(0, false), items[4]};
    EXPECT_EQ(Rows(server_), expected);
    EXPECT_EQ(expected[2]->GetType(), QueueItemType_Status);
    // Cached lookups backwards and again.
    for (int r = 6; r >= 0; --r) {
        EXPECT_EQ(server_.ChildAt(r, true), expected[r]) << r;
    }
    // Row 7 is one past the last row, so it and a negative row both give null.
    EXPECT_EQ(server_.ChildAt(7, true), nullptr);
    EXPECT_EQ(server_.ChildAt(-1, true), nullptr);
    // The last file is at row index 6 and reports 7, because `RowInTopLevel` counts one more than
    // the row index.
    EXPECT_EQ(items[4]->RowInTopLevel(), 7);
    EXPECT_EQ(expected[5]->RowInTopLevel(), 6);
    EXPECT_EQ(expected[5]->TopLevelItem(), &server_);

    // Deactivating drops the status row, so file 2 moves up from row 3 to row 2.
    items[1]->SetActive(false);
    EXPECT_FALSE(items[1]->IsActive());
    EXPECT_EQ(server_.ChildCount(true), 6);
    EXPECT_EQ(server_.ChildAt(2, true), items[2]);
}

TEST_F(QueueItemTree, RemovalsAtTheFrontAndAddingAfterThem)
{
    // Thirty files give enough children in front of later ones for removals near the front to be
    // checked.
    auto items = AddMany(30);
    // The first child, then one with eleven live children in front of it.
    EXPECT_TRUE(server_.RemoveChild(items[0]));
    EXPECT_TRUE(server_.RemoveChild(items[12]));
    EXPECT_TRUE(server_.RemoveChild(items[20]));
    std::vector<const CQueueItem*> expected;
    for (int i = 1; i < 30; ++i) {
        if (i != 12 && i != 20) {
            expected.push_back(items[i]);
        }
    }
    EXPECT_EQ(Rows(server_), expected);
    EXPECT_EQ(server_.ChildAt(0, false), items[1]);

    // 30 - 3 = 27 children remain, so the new child takes row index 27 and reports row 28.
    CFileItem* added = Add(true, "new");
    EXPECT_EQ(added->RowInTopLevel(), 28);
    EXPECT_EQ(server_.ChildAt(27, true), added);
    // The 27 remaining files plus the new one are all queued at normal priority, so the list holds
    // 28.
    EXPECT_EQ(List(server_, 0, QueuePriority_normal).size(), 28u);

    // This item was never added, so removal reports false and the row count stays 28.
    CFileItem stranger(nullptr, true, true, "x", "", CLocalPath("/"), CServerPath("/", UNIX), 1);
    EXPECT_FALSE(server_.RemoveChild(&stranger, false));
    EXPECT_EQ(server_.ChildCount(true), 28);
}

TEST_F(QueueItemTree, RemovingTheLastRowOfAnIntermediateItemRemovesItToo)
{
    CFileItem* item = Add(true, "a");
    Add(true, "b");
    item->SetActive(true);
    // The only child of an active file is its status row.
    CQueueItem* status = item->ChildAt(0, false);
    // Through the server: the file item, left without its row, goes as well.
    EXPECT_TRUE(server_.RemoveChild(status));
    // Only "b" is left in both the tree and the normal queued list.
    EXPECT_EQ(server_.ChildCount(false), 1);
    EXPECT_EQ(server_.ChildCount(true), 1);
    EXPECT_EQ(List(server_, 0, QueuePriority_normal).size(), 1u);
}

TEST_F(QueueItemTree, BatchRemovalKeepsTheOthersInOrderWithTheirRows)
{
    auto items = AddMany(40);
    items[7]->SetActive(true);
    items[8]->SetActive(true);
    // Every third index from 0 to 39 gives 14 items to remove in one call.
    std::vector<CQueueItem*> batch;
    for (int i = 0; i < 40; i += 3) {
        batch.push_back(items[i]);
    }
    // With the file behind this status row also removed, 40 - 14 - 1 = 25 files remain.
    batch.push_back(items[8]->ChildAt(0, false));  // its file item goes with it
    CQueueItem::RemoveItems(batch);

    std::vector<const CQueueItem*> expected;
    for (int i = 0; i < 40; ++i) {
        if (i % 3 == 0 || i == 8) {
            continue;
        }
        expected.push_back(items[i]);
        // File 7 stays active, so its status row must still follow it.
        if (i == 7) {
            expected.push_back(items[7]->ChildAt(0, false));
        }
    }
    EXPECT_EQ(Rows(server_), expected);
    EXPECT_EQ(List(server_, 0, QueuePriority_normal).size(), 25u);
}

TEST_F(QueueItemTree, TryRemoveAllKeepsActiveItemsAndRunningScans)
{
    auto items = AddMany(6);
    items[2]->SetActive(true);
    auto* scan = new CFolderScanItem(&server_, true, false, CLocalPath("/src/"), CServerPath("/dst/", UNIX));
    server_.AddChild(scan);
    // Marks this scan as running; `idleScan` stays inactive and is the one that gets removed.
    scan->m_active = true;
    auto* idleScan = new CFolderScanItem(&server_, true, false, CLocalPath("/src2/"), CServerPath("/dst/", UNIX));
    server_.AddChild(idleScan);

    // False means not everything could go: the active file and the running scan stay and are only
    // flagged.
    EXPECT_FALSE(server_.TryRemoveAll());
    EXPECT_TRUE(items[2]->PendingRemoval());
    EXPECT_TRUE(scan->m_removeRequested);
    const std::vector<const CQueueItem*> expected = {items[2], items[2]->ChildAt(0, false), scan};
    EXPECT_EQ(Rows(server_), expected);
    // Only the active file is left in the list, since the idle files went with their rows.
    EXPECT_EQ(List(server_, 0, QueuePriority_normal), std::vector<CFileItem*>{items[2]});

    int unknown = 0;
    int files = 0;
    int scans = 0;
    // The sum of sizes is the remaining 100-byte file, and the one running scan is counted apart.
    EXPECT_EQ(server_.CountFiles(unknown, files, scans), 100);
    EXPECT_EQ(files, 1);
    EXPECT_EQ(scans, 1);
}

TEST_F(QueueItemTree, NextIdleFileTakesPriorityThenImmediateThenOrder)
{
    CFileItem* queuedHigh = Add(true, "qh");
    queuedHigh->SetPriority(QueuePriority_high);
    // "il" is an upload of one byte that is added as immediate (not queued) at low priority.
    CFileItem* immediateLow = Add(false, "il", 1, false);
    immediateLow->SetPriority(QueuePriority_low);
    CFileItem* immediateNormal = Add(true, "in", 1, false);

    // The immediate normal entry comes before the queued high one, so immediate entries win over
    // higher-priority queued ones.
    EXPECT_EQ(server_.NextIdleFile(false), immediateNormal);
    // With 2 as the second argument the normal-priority download is passed over and the
    // low-priority upload comes back.
    EXPECT_EQ(server_.NextIdleFile(false, 2), immediateLow);
    immediateNormal->SetActive(true);
    immediateLow->SetActive(true);
    EXPECT_EQ(server_.NextIdleFile(true), nullptr) << "never a queued entry";
    // Once both immediate entries are active, the queued high entry is the next idle one.
    EXPECT_EQ(server_.NextIdleFile(false), queuedHigh);
    EXPECT_EQ(server_.NextIdleFile(false, 2), nullptr);
}

TEST_F(QueueItemTree, ImmediateEntriesMoveAheadOfQueuedOnes)
{
    CFileItem* c = Add(true, "c");
    CFileItem* a = Add(true, "a", 1, false);
    CFileItem* active = Add(true, "active", 1, false);
    CFileItem* b = Add(true, "b", 1, false);
    // The active immediate entry must stay where it is when the others are queued.
    active->SetActive(true);
    server_.QueueImmediateFiles();
    // Idle immediate entries go to the front of the queued list in their own order, ahead of the
    // already queued "c".
    EXPECT_EQ(List(server_, 0, QueuePriority_normal), (std::vector<CFileItem*>{a, b, c}));
    EXPECT_EQ(List(server_, 1, QueuePriority_normal), std::vector<CFileItem*>{active});
    EXPECT_TRUE(a->queued());
    EXPECT_FALSE(active->queued());

    active->SetActive(false);
    // A single entry queued this way is placed at the very front of the queued list.
    server_.QueueImmediateFile(active);
    EXPECT_EQ(List(server_, 0, QueuePriority_normal), (std::vector<CFileItem*>{active, a, b, c}));
}

TEST_F(QueueItemTree, ServerPriorityMergesTheListsInAscendingOrder)
{
    std::map<QueuePriority, CFileItem*> byPriority;
    // Adding from 4 down to 0 puts exactly one file in each priority list.
    for (int p = 4; p >= 0; --p) {
        CFileItem* item = Add(true, wxString::Format("p%d", p));
        item->SetPriority(static_cast<QueuePriority>(p));
        byPriority[static_cast<QueuePriority>(p)] = item;
    }
    CFileItem* secondHigh = Add(true, "p3b");
    secondHigh->SetPriority(QueuePriority_high);
    CFileItem* immediate = Add(true, "imm", 1, false);
    immediate->SetPriority(QueuePriority_lowest);

    server_.SetPriority(QueuePriority_high);
    // The list of the server's priority keeps its own two entries first, then takes each other
    // priority's entries in ascending priority order: lowest, low, normal, highest.
    EXPECT_EQ(List(server_, 0, QueuePriority_high),
              (std::vector<CFileItem*>{byPriority[QueuePriority_high], secondHigh, byPriority[QueuePriority_lowest],
                                       byPriority[QueuePriority_low], byPriority[QueuePriority_normal],
                                       byPriority[QueuePriority_highest]}));
    EXPECT_EQ(List(server_, 1, QueuePriority_high), std::vector<CFileItem*>{immediate});
    // After the merge every other priority's queued list is empty.
    for (int p = 0; p < QueuePriority_count; ++p) {
        if (p != QueuePriority_high) {
            EXPECT_TRUE(List(server_, 0, static_cast<QueuePriority>(p)).empty());
        }
    }
    // The entries still move by their priority afterwards.
    immediate->SetPriority(QueuePriority_low);
    EXPECT_EQ(List(server_, 1, QueuePriority_low), std::vector<CFileItem*>{immediate});
}

TEST_F(QueueItemTree, CountsDetachAndDefaultActions)
{
    // With one 100-byte download, a folder, a 5-byte upload and a scan, the sizes add up to 105
    // and the folder adds no size.
    Add(true, "file", 100);
    auto* folder = new CFolderItem(&server_, true, CLocalPath("/home/user/dir/"));
    server_.AddChild(folder);
    CFileItem* upload = Add(false, "up", 5);
    auto* scan = new CFolderScanItem(&server_, true, false, CLocalPath("/src/"), CServerPath("/dst/", UNIX));
    server_.AddChild(scan);

    int unknown = 0;
    int files = 0;
    int scans = 0;
    EXPECT_EQ(server_.CountFiles(unknown, files, scans), 105);
    EXPECT_EQ(unknown, 1);
    EXPECT_EQ(files, 3);
    EXPECT_EQ(scans, 1);

    // With 1 as the second argument, the upload and the scan keep the default of -1.
    server_.SetDefaultFileExistsAction(1, 1);
    EXPECT_EQ(upload->m_defaultExistsAction, -1);
    EXPECT_EQ(scan->m_defaultExistsAction, -1);
    EXPECT_EQ(folder->m_defaultExistsAction, -1) << "folders take no action";
    // With 2 as the second argument, the upload and the scan both take action 7.
    server_.SetDefaultFileExistsAction(7, 2);
    EXPECT_EQ(upload->m_defaultExistsAction, 7);
    EXPECT_EQ(scan->m_defaultExistsAction, 7);

    // The children are collected first because the server no longer lists them once they are
    // detached.
    std::vector<CQueueItem*> children;
    for (int i = 0; i < server_.ChildCount(false); ++i) {
        children.push_back(server_.ChildAt(i, false));
    }
    // Detaching empties the server's rows and lists without ending the children, which can then be
    // added to another server.
    server_.DetachChildren();
    EXPECT_EQ(server_.ChildCount(true), 0);
    EXPECT_EQ(server_.NextIdleFile(false), nullptr);
    CServerItem other(MakeServer("other.example.com"));
    for (CQueueItem* child : children) {
        other.AddChild(child);
    }
    EXPECT_EQ(other.ChildCount(true), 4);
    // The queued download "file" was the first child and is again the first idle entry on the new
    // server.
    EXPECT_EQ(other.NextIdleFile(false), children[0]);
}

TEST(QueueFileItem, TargetNamesAndLocalAndRemoteNames)
{
    // Local and remote names are equal here, and the target name is still reported until
    // `SetTargetFile` is called.
    CFileItem download(nullptr, true, true, "remote.txt", "remote.txt", CLocalPath("/tmp/"), CServerPath("/", UNIX), 1);
    ASSERT_TRUE(download.GetTargetFile());
    EXPECT_EQ(*download.GetTargetFile(), "remote.txt") << "kept until SetTargetFile";
    // Setting the target to the remote name clears it, as does the empty name below.
    download.SetTargetFile("remote.txt");
    EXPECT_FALSE(download.GetTargetFile());
    download.SetTargetFile("local.txt");
    EXPECT_EQ(download.GetLocalFile(), "local.txt");
    EXPECT_EQ(download.GetRemoteFile(), "remote.txt");
    download.SetTargetFile("");
    EXPECT_FALSE(download.GetTargetFile());

    CFileItem upload(nullptr, false, false, "local.txt", "remote.txt", CLocalPath("/tmp/"), CServerPath("/", UNIX), 1);
    EXPECT_EQ(upload.GetLocalFile(), "local.txt");
    EXPECT_EQ(upload.GetRemoteFile(), "remote.txt");
    EXPECT_FALSE(upload.queued());
    EXPECT_EQ(upload.GetPriority(), QueuePriority_normal);
    EXPECT_EQ(upload.m_editKind, CEditHandler::none);
    EXPECT_EQ(upload.m_defaultExistsAction, -1);
    EXPECT_EQ(upload.m_oneTimeAction, -1);
    EXPECT_EQ(upload.GetFlags(), 0);

    // A folder built with a server path and a name reports that name as its remote file.
    CFolderItem folder(nullptr, true, CServerPath("/pub/", UNIX), "new");
    folder.SetActive(true);
    EXPECT_TRUE(folder.IsActive());
    EXPECT_EQ(folder.ChildCount(true), 0) << "a folder has no status row";
    EXPECT_EQ(folder.GetRemoteFile(), "new");
}

TEST(QueueFileItem, StatusTexts)
{
    // Sets up wxWidgets before any status text is built.
    ks::test::EnsureWx();
    CFileItem item(nullptr, true, true, "a", "", CLocalPath("/"), CServerPath("/", UNIX), 1);
    // No status message is set yet, so the text is empty.
    EXPECT_EQ(item.StatusMessageText(), "");
    item.SetStatusMessage(QueueStatus_incorrect_password);
    EXPECT_EQ(item.StatusMessageText(), "Incorrect password");
    item.SetStatusMessage(QueueStatus_creating_dir);
    EXPECT_EQ(item.StatusMessageText(), "Creating directory");
    item.SetStatusMessage(QueueStatus_local_file_unwriteable);
    EXPECT_EQ(item.StatusMessageText(), "Could not write to local file");
}

// Random sequences of every operation against a plain model of a server's
// rows and lists.
class QueueTreeModel
{
public:
    // One child of the server in insertion order; `scan` marks folder-scan items, which never
    // enter the file lists.
    struct Entry
    {
        CQueueItem* item;
        bool scan{};
    };

    explicit QueueTreeModel(CServerItem& server) : server_(server) {}

    // New children are appended both as rows and at the back of the list for their kind and
    // priority.
    void Add(CQueueItem* item, bool scan)
    {
        server_.AddChild(item);
        children_.push_back({item, scan});
        if (!scan) {
            auto* file = static_cast<CFileItem*>(item);
            ListOf(file->queued(), file->GetPriority()).push_back(file);
        }
    }

    // Drops the item from the rows and from whichever list holds it; the item must be among the
    // children.
    void Forget(CQueueItem* item)
    {
        children_.erase(std::find_if(children_.begin(), children_.end(), [&](const Entry& e) { return e.item == item; }));
        for (auto& kind : lists_) {
            for (auto& list : kind) {
                list.erase(std::remove(list.begin(), list.end(), item), list.end());
            }
        }
    }

    // A changed priority moves the file to the back of its new list; an unchanged one leaves the
    // lists alone.
    void SetFilePriority(CFileItem* file, QueuePriority priority)
    {
        if (file->GetPriority() != priority) {
            auto& from = ListOf(file->queued(), file->GetPriority());
            from.erase(std::find(from.begin(), from.end(), file));
            ListOf(file->queued(), priority).push_back(file);
        }
        file->SetPriority(priority);
    }

    // Models a server priority change: folder items are moved to the back of the target list
    // first, then every other priority's entries are appended to it in ascending priority order,
    // for both kinds.
    void SetServerPriority(QueuePriority priority)
    {
        for (const Entry& e : children_) {
            if (!e.scan && e.item->GetType() == QueueItemType_Folder) {
                auto* folder = static_cast<CFileItem*>(e.item);
                if (folder->GetPriority() != priority) {
                    auto& from = ListOf(folder->queued(), folder->GetPriority());
                    from.erase(std::find(from.begin(), from.end(), folder));
                    ListOf(folder->queued(), priority).push_back(folder);
                }
            }
        }
        for (auto& kind : lists_) {
            for (int p = 0; p < QueuePriority_count; ++p) {
                if (p != priority) {
                    kind[priority].insert(kind[priority].end(), kind[p].begin(), kind[p].end());
                    kind[p].clear();
                }
            }
        }
        server_.SetPriority(priority);
    }

    // An idle immediate file goes to the front of the queued list at its priority; an already
    // queued file stays where it is.
    void QueueImmediate(CFileItem* file)
    {
        if (!file->queued()) {
            auto& from = ListOf(false, file->GetPriority());
            from.erase(std::find(from.begin(), from.end(), file));
            auto& to = ListOf(true, file->GetPriority());
            to.insert(to.begin(), file);
        }
        server_.QueueImmediateFile(file);
    }

    // For each priority, idle immediate entries move to the front of the queued list keeping their
    // order, and active ones stay in the immediate list.
    void QueueAllImmediate()
    {
        for (int p = 0; p < QueuePriority_count; ++p) {
            std::vector<CFileItem*> moved;
            std::vector<CFileItem*> stay;
            for (CFileItem* f : lists_[1][p]) {
                (f->IsActive() ? stay : moved).push_back(f);
            }
            lists_[1][p] = stay;
            lists_[0][p].insert(lists_[0][p].begin(), moved.begin(), moved.end());
        }
        server_.QueueImmediateFiles();
    }

    // What goes is computed before the real call, because active files and running scans stay and
    // must keep their model entries.
    void TryRemoveAll()
    {
        std::vector<CQueueItem*> gone;
        for (const Entry& e : children_) {
            const bool stays = e.scan ? static_cast<CFolderScanItem*>(e.item)->m_active
                                      : static_cast<CFileItem*>(e.item)->IsActive();
            if (!stays) {
                gone.push_back(e.item);
            }
        }
        server_.TryRemoveAll();
        for (CQueueItem* item : gone) {
            Forget(item);
        }
    }

    // Rebuilds the expected rows, with a status row after each active file item but none after a
    // folder, and compares counts, lookups, row numbers and every list.
    void Check(std::mt19937& random) const
    {
        std::vector<const CQueueItem*> rows;
        for (const Entry& e : children_) {
            rows.push_back(e.item);
            if (!e.scan && e.item->GetType() == QueueItemType_File && static_cast<CFileItem*>(e.item)->IsActive()) {
                rows.push_back(e.item->ChildAt(0, false));
            }
        }
        ASSERT_EQ(server_.ChildCount(false), static_cast<int>(children_.size()));
        ASSERT_EQ(server_.ChildCount(true), static_cast<int>(rows.size()));
        // Lookups in random order use and refill the row caches.
        for (size_t n = 0; n < rows.size(); ++n) {
            const int r = std::uniform_int_distribution<int>(0, static_cast<int>(rows.size()) - 1)(random);
            ASSERT_EQ(server_.ChildAt(r, true), rows[r]) << "row " << r;
        }
        for (size_t r = 0; r < rows.size(); ++r) {
            ASSERT_EQ(server_.ChildAt(static_cast<int>(r), true), rows[r]) << "row " << r;
            ASSERT_EQ(rows[r]->RowInTopLevel(), static_cast<int>(r) + 1);
        }
        ASSERT_EQ(server_.ChildAt(static_cast<int>(rows.size()), true), nullptr);
        for (int kind = 0; kind < 2; ++kind) {
            for (int p = 0; p < QueuePriority_count; ++p) {
                ASSERT_EQ(List(server_, kind, static_cast<QueuePriority>(p)), lists_[kind][p])
                    << "list " << kind << "/" << p;
            }
        }
    }

    const std::vector<Entry>& Children() const { return children_; }

private:
    // Index 0 holds queued entries and 1 holds immediate ones, matching the kind argument of
    // `GetFileList`.
    std::vector<CFileItem*>& ListOf(bool queued, QueuePriority priority) { return lists_[queued ? 0 : 1][priority]; }

    CServerItem& server_;
    std::vector<Entry> children_;
    std::vector<CFileItem*> lists_[2][QueuePriority_count];
};

TEST(QueueItemProperty, RandomOperationsAgreeWithAPlainModel)
{
    // Twelve fixed seeds make every run repeat the same twelve sequences.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        CServerItem server(MakeServer("example.com"));
        QueueTreeModel model(server);

        for (int step = 0; step < 400; ++step) {
            const auto& children = model.Children();
            // An empty server only allows operation 0, which adds a child; otherwise one of eleven
            // operations is picked.
            const int op = pick(children.empty() ? 1 : 11);
            CQueueItem* chosen = children.empty() ? nullptr : children[pick(static_cast<int>(children.size()))].item;
            // Scans have no file interface, so `file` is null for them and operations that need a
            // file skip them.
            CFileItem* file = (chosen && chosen->GetType() != QueueItemType_FolderScan) ? static_cast<CFileItem*>(chosen)
                                                                                         : nullptr;
            switch (op) {
            case 0: {
                // One pick in ten adds a scan, one adds a folder and the rest add a file of size
                // -1, 0 or 1.
                const int kind = pick(10);
                const bool queued = pick(2);
                if (kind == 0) {
                    model.Add(new CFolderScanItem(&server, queued, false, CLocalPath("/s/"), CServerPath("/d/", UNIX)),
                              true);
                }
                else {
                    CFileItem* item = kind == 1 ? new CFolderItem(nullptr, queued, CLocalPath("/d/"))
                                                : MakeFile(pick(2), "f", pick(3) - 1, "/l/", "/r/", queued);
                    // The priority is set before the item is added, so the model files it under
                    // that priority.
                    item->SetPriorityRaw(static_cast<QueuePriority>(pick(QueuePriority_count)));
                    model.Add(item, false);
                }
                break;
            }
            case 1:
                // Active files are never removed this way, while scans and inactive files are.
                if (!(file && file->IsActive())) {
                    model.Forget(chosen);
                    ASSERT_TRUE(server.RemoveChild(chosen));
                }
                break;
            case 2: {
                std::vector<CQueueItem*> batch;
                for (const auto& e : children) {
                    // Each child joins the batch with a chance of one in three, and the model
                    // forgets the batch before the real removal.
                    if (pick(3) == 0) {
                        batch.push_back(e.item);
                    }
                }
                for (CQueueItem* item : batch) {
                    model.Forget(item);
                }
                CQueueItem::RemoveItems(batch);
                break;
            }
            case 3:
                if (file) {
                    model.SetFilePriority(file, static_cast<QueuePriority>(pick(QueuePriority_count)));
                }
                break;
            case 4:
                // Server priority changes run on only one pick in four, so the lists do not stay
                // merged all the time.
                if (pick(4) == 0) {
                    model.SetServerPriority(static_cast<QueuePriority>(pick(QueuePriority_count)));
                }
                break;
            case 5:
                if (file && !file->IsActive()) {
                    model.QueueImmediate(file);
                }
                break;
            case 6:
                model.QueueAllImmediate();
                break;
            case 7:
            case 8:
                if (file) {
                    // Toggling a file adds or drops its status row, while toggling a scan only
                    // changes whether it survives `TryRemoveAll`.
                    file->SetActive(!file->IsActive());
                }
                else if (chosen) {
                    static_cast<CFolderScanItem*>(chosen)->m_active = !static_cast<CFolderScanItem*>(chosen)->m_active;
                }
                break;
            case 9:
                // Only one pick in five runs `TryRemoveAll`, so the tree keeps growing over the
                // 400 steps.
                if (pick(5) == 0) {
                    model.TryRemoveAll();
                }
                break;
            default: {
                // Removing from the front, where the gap takes the removal.
                if (!children.empty() && !(file && file->IsActive())) {
                    // Picks one of the first twelve children and removes it unless it is an active
                    // file.
                    CQueueItem* first = children[pick(std::min<int>(12, children.size()))].item;
                    if (!(first->GetType() != QueueItemType_FolderScan && static_cast<CFileItem*>(first)->IsActive())) {
                        model.Forget(first);
                        ASSERT_TRUE(server.RemoveChild(first));
                    }
                }
                break;
            }
            }
            model.Check(random);
            // An `ASSERT` inside `Check` only leaves that helper, so the fatal failure is checked
            // here to stop the run and report the step and operation.
            if (::testing::Test::HasFatalFailure()) {
                FAIL() << "after step " << step << " (operation " << op << ")";
            }
        }
    }
}

}  // namespace
