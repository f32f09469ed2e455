// The transfer queue's notebook with big queues, on the harness's Xvfb
// display, each figure against a floor in the same run:
// - 100,000 files queued in one batch (QueueFile each, then
//   FinishQueueing) and in batches of 20, time and heap per item, against
//   the same items built and added to a server item without the list;
// - requeueing 10,000 failed items (all, and all rows selected), against
//   queueing the same files anew;
// - a stored queue of 1,000,000 files loaded as the notebook is made at
//   start, against the store's own load of the same rows;
// - the texts of every row of that queue (the cost of painting), against
//   the row lookups alone;
// - the incremental save after a batch of 20 into the queue of 1,000,000,
//   against the same batch into an empty queue.
// Meanwhile a repeating 10 ms timer records the longest gap of the event
// loop: while the big queue loads, while 100,000 files are queued (and
// while their save runs), and while the list is paged from the top to the
// bottom (1,000 pages spread over the million rows, each drawn).
//   build/bench/bench/queue_view_bench [stored files]   (default 1000000)

#include "bench_gui.h"
#include "queue_bench_frame.h"
#include "interface/queue/file_item.h"
#include "interface/app/option_table.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_storage.h"
#include "interface/queue/queue_view.h"
#include "interface/queue/queue_view_failed.h"
#include "interface/queue/server_item.h"
#include "interface/frame/status_bar.h"
#include "interface/app/theme_provider.h"

#include <wx/artprov.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using ks::bench::Clock;
using ks::bench::Close;
using ks::bench::Fail;
using ks::bench::LoopGaps;
using ks::bench::NewStore;
using ks::bench::QueueFrame;
using ks::bench::Seconds;
using ks::bench::SendMenu;
using ks::bench::ShownFrame;

constexpr int kQueued = 100000;
constexpr int kFailed = 10000;

CServer Server(int n)
{
    CServer server;
    server.SetProtocol(FTP);
    server.SetHost(wxString::Format("server%d.example.com", n), 21);
    server.SetLogonType(NORMAL);
    server.SetUser(wxS("user"), wxS("password"));
    return server;
}

// The files of a folder queued by a scan: 1,000 local and remote
// directories, a run of neighbouring files in each.
struct Files
{
    std::vector<CLocalPath> locals;
    std::vector<CServerPath> remotes;

    Files()
    {
        for (int d = 0; d < 1000; ++d) {
            locals.emplace_back(wxString::Format("/home/user/downloads/project/dir%d/", d));
            remotes.emplace_back(wxString::Format("/pub/mirror/project/dir%d/", d), UNIX);
        }
    }
    static wxString Name(int i) { return wxString::Format("file-%07d.tar.gz", i); }
    const CLocalPath& Local(int i) const { return locals[i / 100 % 1000]; }
    const CServerPath& Remote(int i) const { return remotes[i / 100 % 1000]; }
};

size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

struct Queueing
{
    double seconds{};
    double bytesPerItem{};
    double gap{};      // while queueing
    double saveGap{};  // the incremental save that follows
    double firstTenth{};  // the first and the last 10,000 files
    double lastTenth{};
};

// 100,000 files into an empty queue, `batch` per FinishQueueing.
Queueing QueueFiles(const Files& files, int batch)
{
    QueueFrame* frame = ShownFrame();
    CQueueView& view = frame->View();
    Queueing q;
    bool saved = false;
    CQueueView::SetIncrementalSaveHookForTesting([&](bool ok) {
        if (!ok) {
            Fail("the incremental save failed");
        }
        saved = true;
    });
    LoopGaps gaps;
    gaps.Start();
    const size_t heap = HeapInUse();
    const CServer server = Server(0);
    const auto start = Clock::now();
    auto tenth = start;
    for (int i = 0; i < kQueued; ++i) {
        if (i == kQueued / 10) {
            q.firstTenth = Seconds(start);
        }
        else if (i == kQueued - kQueued / 10) {
            tenth = Clock::now();
        }
        view.QueueFile(true, true, Files::Name(i), wxString(), files.Local(i), files.Remote(i), server, 1000 + i);
        if ((i + 1) % batch == 0) {
            view.FinishQueueing(false);
            if (batch < kQueued) {
                // Batches come from events of their own (a folder scan's
                // directories): what they left pending runs in between.
                LoopGaps::RunPending();
            }
        }
    }
    if (kQueued % batch != 0) {
        view.FinishQueueing(false);
    }
    q.seconds = Seconds(start);
    q.lastTenth = Seconds(tenth);
    q.bytesPerItem = double(HeapInUse() - heap) / kQueued;
    q.gap = gaps.Stop();
    if (view.GetFileCount() != kQueued) {
        Fail("not every file was queued");
    }
    gaps.Start();
    LoopGaps::RunUntil([&] { return saved; });
    q.saveGap = gaps.Stop();
    CQueueView::SetIncrementalSaveHookForTesting({});
    Close(frame);
    return q;
}

// The same items without the list: built and added to their server item.
Queueing BareItems(const Files& files)
{
    Queueing q;
    const size_t heap = HeapInUse();
    const auto start = Clock::now();
    auto serverItem = std::make_unique<CServerItem>(Server(0));
    for (int i = 0; i < kQueued; ++i) {
        serverItem->AddChild(new CFileItem(serverItem.get(), true, true, Files::Name(i), wxString(), files.Local(i),
                                           files.Remote(i), 1000 + i));
    }
    q.seconds = Seconds(start);
    q.bytesPerItem = double(HeapInUse() - heap) / kQueued;
    return q;
}

void AddFailed(CQueueViewFailed& failed, const Files& files)
{
    CServerItem* serverItem = failed.CreateServerItem(Server(1));
    for (int i = 0; i < kFailed; ++i) {
        auto* item = new CFileItem(serverItem, true, true, Files::Name(i), wxString(), files.Local(i),
                                   files.Remote(i), 1000 + i);
        item->SetStatusMessage(QueueStatus_could_not_start);
        item->UpdateTime();
        failed.InsertItem(serverItem, item);
    }
    failed.CommitChanges();
}

struct Requeueing
{
    double all{};
    double selected{};
    double anew{};
};

Requeueing Requeue(const Files& files)
{
    Requeueing r;
    QueueFrame* frame = ShownFrame();
    CQueueViewFailed& failed = frame->Failed();
    CQueueView& view = frame->View();
    AddFailed(failed, files);
    auto start = Clock::now();
    SendMenu(&failed, "ID_REQUEUEALL");
    r.all = Seconds(start);
    if (failed.GetItemCountTotal() != 0 || view.GetFileCount() != kFailed) {
        Fail("requeueing all left items behind");
    }

    AddFailed(failed, files);
    for (long row = 0; row < failed.GetItemCount(); ++row) {
        failed.SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    start = Clock::now();
    SendMenu(&failed, "ID_REQUEUE");
    r.selected = Seconds(start);
    if (failed.GetItemCountTotal() != 0 || view.GetFileCount() != 2 * kFailed) {
        Fail("requeueing the selection left items behind");
    }

    const CServer server = Server(1);
    start = Clock::now();
    for (int i = 0; i < kFailed; ++i) {
        view.QueueFile(true, true, Files::Name(i), wxString(), files.Local(i), files.Remote(i), server, 1000 + i);
    }
    view.FinishQueueing(false);
    r.anew = Seconds(start);
    Close(frame);
    return r;
}

// The stored queue of `count` files under three servers, written through
// the store itself.
void StoreQueue(const Files& files, int count)
{
    std::vector<std::unique_ptr<CServerItem>> owned;
    std::vector<CServerItem*> servers;
    for (int s = 0; s < 3; ++s) {
        owned.push_back(std::make_unique<CServerItem>(Server(s)));
        servers.push_back(owned.back().get());
    }
    for (int i = 0; i < count; ++i) {
        servers[i % 3]->AddChild(new CFileItem(servers[i % 3], true, i % 4 != 0, Files::Name(i), wxString(),
                                               files.Local(i), files.Remote(i), 1000 + i));
    }
    CQueueStorage storage;
    if (!storage.SaveQueue(servers)) {
        Fail("cannot store the queue");
    }
}

int StoreLoad()
{
    CQueueStorage storage;
    int count = 0;
    storage.BeginLoading();
    CServer server;
    for (int64_t id = storage.NextServer(server, true); id > 0; id = storage.NextServer(server, false)) {
        std::unique_ptr<CFileItem> item;
        for (int64_t file = storage.NextFile(item, id); file > 0; file = storage.NextFile(item, 0)) {
            ++count;
        }
    }
    storage.EndLoading();
    return count;
}

// A batch of 20 queued and its incremental save; the longest gap until the
// save has run.
double SaveBatch(CQueueView& view, const Files& files, int first)
{
    bool saved = false;
    CQueueView::SetIncrementalSaveHookForTesting([&](bool ok) {
        if (!ok) {
            Fail("the incremental save failed");
        }
        saved = true;
    });
    const CServer server = Server(0);
    for (int i = first; i < first + 20; ++i) {
        view.QueueFile(true, true, Files::Name(i), wxString(), files.Local(i), files.Remote(i), server, 1000 + i);
    }
    view.FinishQueueing(false);
    // The save runs 2 s after the batch settled.
    LoopGaps::RunFor(1.8);
    LoopGaps gaps;
    gaps.Start();
    LoopGaps::RunUntil([&] { return saved; });
    const double gap = gaps.Stop();
    CQueueView::SetIncrementalSaveHookForTesting({});
    return gap;
}

}  // namespace

int main(int argc, char** argv)
{
    const int stored = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 1000000;
    setenv("XDG_CONFIG_HOME", (ks::test::MakeTempDir("queue-bench-config")).c_str(), 1);
    ks::bench::GuiBench gui(1280, 1024);
    gui.UseOwnSettingsDir("queue-bench-settings");
    wxXmlResource::Get()->InitAllHandlers();
    for (const char* name : {"queue.xrc", "panes.xrc"}) {
        if (!wxXmlResource::Get()->Load(wxString::FromUTF8(ks::test::SourceDir() + "/resources/xrc/" + name))) {
            Fail(std::string("cannot load ") + name);
        }
    }
    CThemeProvider::SetResourceDirSource(
        [] { return CLocalPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/")); });
    auto* theme = new CThemeProvider;
    const Files files;

    std::fprintf(stderr, "queueing\n");
    NewStore("queue-one-batch");
    const Queueing oneBatch = QueueFiles(files, kQueued);
    NewStore("queue-batches");
    const Queueing batches = QueueFiles(files, 20);
    Queueing bare = BareItems(files);

    std::fprintf(stderr, "requeueing\n");
    NewStore("queue-requeue");
    const Requeueing requeue = Requeue(files);

    std::fprintf(stderr, "storing %d files\n", stored);
    NewStore("queue-stored");
    StoreQueue(files, stored);
    const double storeLoad = ks::bench::BestOfThree([&] {
        if (StoreLoad() != stored) {
            Fail("the store lost rows");
        }
    });

    std::fprintf(stderr, "loading\n");
    LoopGaps gaps;
    gaps.Start();
    const size_t heap = HeapInUse();
    auto start = Clock::now();
    auto* frame = new QueueFrame;
    const double load = Seconds(start);
    const double loadHeap = double(HeapInUse() - heap) / stored;
    LoopGaps::RunUntil([&] { return frame->View().GetMainWindow()->IsShownOnScreen(); });
    const double loadGap = gaps.Stop();
    CQueueView& view = frame->View();
    const long rows = view.GetItemCount();
    if (view.GetFileCount() != stored || rows != stored + 3) {
        Fail("the stored queue did not load whole");
    }

    std::fprintf(stderr, "row texts\n");
    const std::vector<int> columns = {colLocalName, colDirection, colRemoteName, colSize, colPriority};
    size_t length = 0;
    const double texts = ks::bench::BestOfThree([&] {
        for (long row = 0; row < rows; ++row) {
            const CQueueItem* item = view.ItemAtRow(static_cast<int>(row));
            for (int column : columns) {
                length += view.ColumnText(item, column).length();
            }
        }
    });
    // The floor: the same rows' paths, name and size put together by hand.
    const double plainTexts = ks::bench::BestOfThree([&] {
        for (long row = 0; row < rows; ++row) {
            const CQueueItem* item = view.ItemAtRow(static_cast<int>(row));
            if (item->GetType() != QueueItemType_File) {
                continue;
            }
            const auto* file = static_cast<const CFileItem*>(item);
            length += (file->GetLocalPath().GetPath() + file->GetLocalFile()).length() +
                      (file->GetRemotePath().GetPath() + wxS("/") + file->GetRemoteFile()).length() +
                      wxString::Format("%lld", static_cast<long long>(file->GetSize())).length() +
                      (file->Download() ? 3 : 4);
        }
    });

    std::fprintf(stderr, "paging\n");
    wxListCtrl* list = &view;
    ks::bench::PaintCounter paints(list);
    paints.Draw(list);
    const long page = std::max(1, list->GetCountPerPage());
    constexpr long kPages = 1000;
    gaps.Start();
    start = Clock::now();
    const double pagingCpu = ks::bench::CpuSeconds();
    for (long i = 1; i <= kPages; ++i) {
        list->EnsureVisible(std::min(rows - 1, i * (rows - 1) / kPages));
        paints.Draw(list);
    }
    const double paging = Seconds(start);
    const double pagingCpuPerPage = (ks::bench::CpuSeconds() - pagingCpu) / kPages;
    const double pagingGap = gaps.Stop();
    if (list->GetTopItem() + page < rows) {
        Fail("paging did not reach the end");
    }

    std::fprintf(stderr, "incremental saves\n");
    const double bigSave = SaveBatch(view, files, stored);
    Close(frame);
    NewStore("queue-small");
    QueueFrame* small = ShownFrame();
    const double smallSave = SaveBatch(small->View(), files, 0);
    Close(small);

    std::printf("| what | ours | floor | ratio |\n|---|---:|---:|---:|\n");
    std::printf("| 100,000 files queued, one batch | %.3f s, %.0f B/item | %.3f s, %.0f B/item | %.2f |\n",
                oneBatch.seconds, oneBatch.bytesPerItem, bare.seconds, bare.bytesPerItem,
                oneBatch.seconds / bare.seconds);
    std::printf("| 100,000 files queued, batches of 20 | %.3f s, %.0f B/item | %.3f s | %.2f |\n", batches.seconds,
                batches.bytesPerItem, bare.seconds, batches.seconds / bare.seconds);
    std::printf("| the first and the last 10,000 files, one batch | %.3f s, %.3f s | | %.2f |\n", oneBatch.firstTenth,
                oneBatch.lastTenth, oneBatch.lastTenth / oneBatch.firstTenth);
    std::printf("| the first and the last 10,000 files, batches of 20 | %.3f s, %.3f s | | %.2f |\n",
                batches.firstTenth, batches.lastTenth, batches.lastTenth / batches.firstTenth);
    std::printf("| 10,000 failed requeued, all | %.1f ms | %.1f ms | %.2f |\n", requeue.all * 1e3, requeue.anew * 1e3,
                requeue.all / requeue.anew);
    std::printf("| 10,000 failed requeued, every row selected | %.1f ms | %.1f ms | %.2f |\n",
                requeue.selected * 1e3, requeue.anew * 1e3, requeue.selected / requeue.anew);
    std::printf("| %d stored files loaded at start | %.2f s, %.0f B/item | %.2f s | %.2f |\n", stored, load,
                loadHeap, storeLoad, load / storeLoad);
    std::printf("| texts of every row (%ld rows, 5 columns) | %.3f s | %.3f s | %.2f |\n", rows, texts, plainTexts,
                texts / plainTexts);
    std::printf("| incremental save of 20 into %d | gap %.1f ms | gap %.1f ms into an empty queue | %.2f |\n",
                stored, bigSave * 1e3, smallSave * 1e3, bigSave / smallSave);
    std::printf("\n| longest event-loop gap (10 ms timer) | ms |\n|---|---:|\n");
    std::printf("| loading %d stored files at start | %.0f |\n", stored, loadGap * 1e3);
    std::printf("| queueing 100,000 files, one batch | %.0f |\n", oneBatch.gap * 1e3);
    std::printf("| its incremental save (100,000 rows) | %.0f |\n", oneBatch.saveGap * 1e3);
    std::printf("| queueing 100,000 files, batches of 20 | %.0f |\n", batches.gap * 1e3);
    std::printf("| their incremental save | %.0f |\n", batches.saveGap * 1e3);
    std::printf("| paging %ld pages of %ld rows top to bottom (%.1f ms, CPU %.1f ms per page) | %.0f |\n", kPages,
                page, paging / kPages * 1e3, pagingCpuPerPage * 1e3, pagingGap * 1e3);
    std::fprintf(stderr, "(%zu)\n", length);

    wxArtProvider::Delete(theme);
    CThemeProvider::SetResourceDirSource({});
    return 0;
}
