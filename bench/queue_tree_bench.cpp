// Whole trees and queue commands, on the harness's Xvfb display:
// - a local folder of 100,000 empty files in 1,000 directories scanned and
//   queued for upload (`QueueLocalFolder`, queue only): the time until
//   everything is queued and the event loop's longest gap meanwhile,
//   against find(1) walking the same tree and against queueing the same
//   files in one batch (`QueueFile`);
// - the removal of every second of 100,000 queued files through the
//   list's "ID_REMOVE" (`OnRemoveSelected`), and of every second of 50,000
//   (the growth), against the list's own walk over its selected rows
//   (GetNextItem) and `RemoveAllItems` of the files left;
// - a queue-only walk (`CRecursiveOperation`, mode 2) of a remote tree of
//   10,000 files in 111 directories on the harness's proftpd (plain FTP)
//   through a tab of the test host: the time until everything is queued,
//   against lftp's `find` listing the same tree.
// Needs root (the proftpd peer).
//   build/bench/bench/queue_tree_bench [files]   (default 100000)

#include "bench_gui.h"
#include "queue_bench_frame.h"
#include "engine/server.h"
#include "interface/filters/filter.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_view.h"
#include "interface/tab/recursive_operation.h"
#include "interface/tab/state.h"
#include "interface/frame/status_bar.h"
#include "interface/app/theme_provider.h"
#include "support/host/test_host.h"
#include "support/proftpd_peer.h"

#include <wx/artprov.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using ks::bench::Clock;
using ks::bench::Close;
using ks::bench::Cost;
using ks::bench::Fail;
using ks::bench::LoopGaps;
using ks::bench::NewStore;
using ks::bench::QueueFrame;
using ks::bench::Seconds;
using ks::bench::SendMenu;
using ks::bench::ShownFrame;

CServer Server()
{
    CServer server;
    server.SetProtocol(FTP);
    server.SetHost(wxS("server.example.com"), 21);
    server.SetLogonType(NORMAL);
    server.SetUser(wxS("user"), wxS("password"));
    return server;
}

// `dirs` directories of `files / dirs` empty files each, ten to a parent.
void MakeTree(const std::string& root, int files, int dirs)
{
    // Directory d goes into parent p(d/10), so 1,000 directories sit in 100 parents. Each gets
    // files/dirs files by integer division: 100,000 files over 1,000 directories makes 100 per
    // directory.
    for (int d = 0; d < dirs; ++d) {
        const std::string dir = root + "/p" + std::to_string(d / 10) + "/d" + std::to_string(d);
        fs::create_directories(dir);
        for (int f = 0; f < files / dirs; ++f) {
            // O_CREAT without O_TRUNC leaves a file of zero bytes, and the descriptor is closed at
            // once, so each file costs one open and one close and no stream.
            const int fd = open((dir + "/file-" + std::to_string(f) + ".dat").c_str(),
                                O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0) {
                Fail("cannot create a file in " + dir);
            }
            close(fd);
        }
    }
}

// The time until the scan has queued everything, the longest event-loop gap meanwhile, and the
// time to queue the same files with QueueFile in one batch.
struct Scan
{
    double seconds{};
    double gap{};
    double oneBatch{};
};

Scan FolderScan(const std::string& tree, int files)
{
    Scan s;
    // Each half of the measurement gets its own store and its own shown frame, so the batch's file
    // count and time don't include the scan's items.
    NewStore("scan-store");
    auto* frame = ShownFrame();
    CQueueView& view = frame->View();
    LoopGaps gaps;
    gaps.Start();
    const auto start = Clock::now();
    view.QueueLocalFolder(true, false, CLocalPath(wxString::FromUTF8(tree + "/")), CServerPath(wxS("/up/tree/")),
                          Server());
    // The scan proceeds through the event loop, so the time stops only once no folder is left
    // waiting to be scanned.
    LoopGaps::RunUntil([&] { return view.GetQueuedFolderCount() == 0; });
    s.seconds = Seconds(start);
    s.gap = gaps.Stop();
    if (view.GetFileCount() != files) {
        Fail("the scan queued " + std::to_string(view.GetFileCount()) + " files");
    }
    Close(frame);

    // The same files in one batch, without a scan.
    NewStore("batch-store");
    frame = ShownFrame();
    CQueueView& batch = frame->View();
    const CServer server = Server();
    std::vector<CLocalPath> locals;
    std::vector<CServerPath> remotes;
    // Every directory of the tree is collected, the p parents as well as the d leaves, each with
    // its remote path mirrored under /up/tree/.
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        if (entry.is_directory()) {
            locals.emplace_back(wxString::FromUTF8(entry.path().string() + "/"));
            remotes.emplace_back(wxString::FromUTF8("/up/tree/" + fs::relative(entry.path(), tree).string() + "/"));
        }
    }
    // This matches the 1,000 directories that main passes to MakeTree: 100,000 files give 100
    // names, file-0.dat to file-99.dat, per leaf.
    const int perDir = files / 1000;
    const auto batchStart = Clock::now();
    for (size_t d = 0; d < locals.size(); ++d) {
        // Parent folders hold only directories, so only the d leaves get files.
        if (locals[d].GetLastSegment().StartsWith(wxS("p"))) {
            continue;
        }
        for (int f = 0; f < perDir; ++f) {
            batch.QueueFile(true, false, wxString::Format("file-%d.dat", f), wxString(), locals[d], remotes[d], server,
                            0);
        }
    }
    // FinishQueueing falls inside the timed span, so the batch figure includes closing the batch
    // as well as the QueueFile calls.
    batch.FinishQueueing(false);
    s.oneBatch = Seconds(batchStart);
    if (batch.GetFileCount() != files) {
        Fail("the batch queued " + std::to_string(batch.GetFileCount()) + " files");
    }
    Close(frame);
    return s;
}

struct Removal
{
    // Seconds to select every second row, to walk the selection with GetNextItem, to run
    // ID_REMOVE, and to run ID_REMOVEALL on the rest.
    double select{};
    double walkSelected{};  // the list's own walk over its selected rows
    double remove{};
    double removeAll{};
};

// `files` queued, every second file row selected and removed.
Removal RemoveEverySecond(int files)
{
    Removal r;
    NewStore("removal-store");
    auto* frame = ShownFrame();
    CQueueView& view = frame->View();
    const CServer server = Server();
    const CServerPath remote(wxS("/pub/"));
    // All files go under one server and one remote folder, with their local folders changing every
    // 100 files, so the list has the server row followed by one row per file.
    for (int i = 0; i < files; ++i) {
        view.QueueFile(true, true, wxString::Format("file-%07d.dat", i), wxString(),
                       CLocalPath(wxString::Format("/home/user/dir%d/", i / 100)), remote, server, 1000);
    }
    view.FinishQueueing(false);
    // Pending events run before any clock starts, so work left by the queueing doesn't land in the
    // selection time.
    LoopGaps::RunPending();
    auto start = Clock::now();
    // Row 0 is the server's.
    for (long row = 2; row < view.GetItemCount(); row += 2) {
        view.SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    r.select = Seconds(start);
    start = Clock::now();
    long selected = 0;
    // GetNextItem from -1 walks only the selected rows; this walk is the floor that the removal is
    // set against.
    for (long row = view.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = view.GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        ++selected;
    }
    r.walkSelected = Seconds(start);
    if (selected != files / 2) {
        Fail("the selection holds " + std::to_string(selected) + " rows");
    }
    start = Clock::now();
    // The time covers only what the menu handler does within this call.
    SendMenu(&view, "ID_REMOVE");
    r.remove = Seconds(start);
    if (view.GetFileCount() != files - files / 2) {
        Fail("the removal left " + std::to_string(view.GetFileCount()) + " files");
    }
    start = Clock::now();
    // ID_REMOVEALL takes the remaining half; the check after it expects an empty queue.
    SendMenu(&view, "ID_REMOVEALL");
    r.removeAll = Seconds(start);
    if (view.GetFileCount() != 0) {
        Fail("removing all left files");
    }
    Close(frame);
    return r;
}

struct Walk
{
    double ours{};
    double lftp{};
};

Walk RemoteWalk(ks::test::TestHost& host, int files)
{
    Walk w;
    // This run starts its own proftpd without TLS; the tree is written into its home before Start.
    ks::test::ProftpdPeer::Options o;
    o.tls = false;
    ks::test::ProftpdPeer proftpd(o);
    // 100 files per directory: 10,000 files make 100 directories in 10 parents, which with /tree
    // itself is the 111 directories that main prints.
    const int dirs = files / 100;
    MakeTree(proftpd.HomeDir() + "/tree", files, dirs);
    proftpd.Start();

    {
        NewStore("walk-store");
        CQueueView& view = host.QueueView();
        CState& tab = host.NewTab();
        CServer server;
        server.SetProtocol(INSECURE_FTP);
        server.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(proftpd.Port()));
        server.SetLogonType(NORMAL);
        server.SetUser(wxString::FromUTF8(proftpd.User()), wxString::FromUTF8(proftpd.Password()));
        if (!host.Connect(tab, server)) {
            Fail("no connection to proftpd");
        }
        const std::string local = ks::test::MakeTempDir("walk-local");
        // The walk's queued count must equal files, so the host's queue has to hold only this
        // walk's items.
        CRecursiveOperation& walk = *tab.GetRecursiveOperation();
        const auto start = Clock::now();
        // /tree becomes the walk's only root, mapped to a local tree folder. The queue_download
        // mode with an empty filter list lists the whole tree and queues its files without
        // transferring them.
        walk.AddDirectory(CServerPath(wxS("/")), wxS("tree"), CLocalPath(wxString::FromUTF8(local + "/tree/")));
        walk.StartRecursiveOperation(recursive_queue_download, CServerPath(wxS("/")), std::vector<CFilter>());
        // The walk is complete once its mode has gone back to none and the tab's remote side is
        // idle, since the last listing may still be in progress when the mode changes.
        LoopGaps::RunUntil([&] { return walk.GetOperationMode() == recursive_none && tab.IsRemoteIdle(); });
        w.ours = Seconds(start);
        if (view.GetFileCount() != files) {
            Fail("the walk queued " + std::to_string(view.GetFileCount()) + " files");
        }
    }

    const std::string scratch = ks::test::MakeTempDir("lftp");
    const std::string script = scratch + "/find.lftp";
    // The script holds the logon, so the password stays off lftp's command line; find prints one
    // entry per line into listed.
    std::ofstream(script) << "set ftp:ssl-allow false\nset net:max-retries 1\nopen -u " << proftpd.User() << ","
                          << proftpd.Password() << " ftp://127.0.0.1:" << proftpd.Port() << "\nfind /tree\n";
    const std::string listed = scratch + "/found.txt";
    w.lftp = ks::bench::TimeProgram({"lftp", "-f", script}, listed).wall;
    std::ifstream in(listed);
    int lines = 0;
    for (std::string line; std::getline(in, line);) {
        ++lines;
    }
    // find lists every file, every leaf directory, every parent and /tree itself: 10,000 + 100 +
    // 10 + 1 = 10,111 lines.
    if (lines != files + dirs + dirs / 10 + 1) {
        Fail("lftp found " + std::to_string(lines) + " entries");
    }
    return w;
}

}  // namespace

int main(int argc, char** argv)
{
    // At least 1,000 files, so each of the 1,000 local directories and the remote walk's files /
    // 10 get at least one file each.
    const int files = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    const std::string root = ks::test::MakeTempDir("queue-tree-bench");
    // HOME and XDG_CONFIG_HOME point into the run's temporary folder, so the settings and stores
    // the run writes stay there.
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);

    ks::bench::GuiBench gui(1280, 1024);
    gui.UseOwnSettingsDir("settings");
    gui.ShowEveryEntry();
    // The client's resources and options, engines for the remote walk.
    ks::test::TestHost host;
    // The theme reads its resources from the source tree; it is created after the test host, and
    // the art provider deletes it at the end.
    CThemeProvider::SetResourceDirSource(
        [] { return CLocalPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/")); });
    auto* theme = new CThemeProvider;

    std::fprintf(stderr, "making the local tree\n");
    const std::string tree = root + "/tree";
    MakeTree(tree, files, 1000);
    std::fprintf(stderr, "find\n");
    // find's listing goes to /dev/null, so its figure is the walk of the tree without storing its
    // output.
    const Cost find = ks::bench::TimeProgram({"find", tree, "-type", "f"}, "/dev/null");
    std::fprintf(stderr, "folder scan\n");
    const Scan scan = FolderScan(tree, files);
    std::printf("folder scan of %d files in 1,000 directories: %.3f s until queued, longest loop gap %.0f ms; "
                "find %.3f s (ratio %.1f); the same files queued in one batch %.3f s (ratio %.2f)\n",
                files, scan.seconds, scan.gap * 1e3, find.wall, scan.seconds / find.wall, scan.oneBatch,
                scan.seconds / scan.oneBatch);

    std::fprintf(stderr, "removal\n");
    // Half the files and then all of them, each in a fresh store, give the growth ratio printed
    // below for twice the items.
    const Removal half = RemoveEverySecond(files / 2);
    const Removal full = RemoveEverySecond(files);
    std::printf("every second of %d queued files removed: select %.3f s, the list's walk over the selection %.3f s, "
                "ID_REMOVE %.3f s; of %d: select %.3f s, walk %.3f s, ID_REMOVE %.3f s (growth %.2f for twice the "
                "items, the walk alone %.2f); ID_REMOVEALL of the %d left %.3f s (ratio %.2f)\n",
                files / 2, half.select, half.walkSelected, half.remove, files, full.select, full.walkSelected,
                full.remove, full.remove / half.remove, full.walkSelected / half.walkSelected, files / 2,
                full.removeAll, full.remove / full.removeAll);

    std::fprintf(stderr, "remote walk\n");
    const Walk walk = RemoteWalk(host, files / 10);
    std::printf("queue-only walk of %d remote files in %d directories: %.3f s until queued; lftp find %.3f s "
                "(ratio %.2f)\n",
                files / 10, files / 1000 + files / 10000 + 1, walk.ours, walk.lftp, walk.ours / walk.lftp);
    wxArtProvider::Delete(theme);
    return 0;
}
