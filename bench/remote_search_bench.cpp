// The remote search as the user runs it: the search dialog (CSearchDialog)
// of a connected tab of the test host, on the harness's Xvfb display,
// searching a tree on one proftpd 1.3.8 (plain FTP) for every file whose
// name ends in ".dat". The tree has `parents` x 100 directories of
// `files` empty files each (by default 50 x 100 directories of 40 files:
// 5,000 directories, 200,000 matching files), the file names repeating
// from one directory to the next. Measured:
// - the time from pressing "Search" until the tab is idle again with every
//   file listed in the results, and the event loop's longest gap meanwhile
//   (a repeating 10 ms timer);
// - the heap the result list holds (glibc's mallinfo2: the growth during
//   the search less the growth during the walk alone, which fills the
//   directory cache as the search does) per result, and the process's
//   resident memory before and after the search;
// - references in the same run: lftp's `find` over the same tree (its own
//   logon included), and the tab's walk of the tree alone (the same
//   recursive listing without the dialog, on an emptied directory cache).
// Needs root (the proftpd peer).
//   build/bench/bench/remote_search_bench [parents [files]]

#include "bench_gui.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/listing/directory_cache.h"
#include "engine/server.h"
#include "interface/app/theme_provider.h"
#include "interface/filters/filter.h"
#include "interface/queue/queue_view.h"
#include "interface/search/search_dialog.h"
#include "interface/search/search_dialog_file_list.h"
#include "interface/tab/recursive_operation.h"
#include "interface/tab/state.h"
#include "support/host/test_host.h"
#include "support/proftpd_peer.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/xrc/xmlres.h>

#include <malloc.h>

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
using ks::bench::Fail;
using ks::bench::LoopGaps;
using ks::bench::Seconds;

size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // Big blocks (the result vectors among them) are mapped of their own.
    return info.uordblks + info.hblkhd;
}

size_t ResidentKiB()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtoul(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

// tree/p<i>/d<j>/file-<k>.dat
void MakeTree(const std::string& root, int parents, int files)
{
    char name[64];
    for (int p = 0; p < parents; ++p) {
        for (int d = 0; d < 100; ++d) {
            const std::string dir = root + "/p" + std::to_string(p) + "/d" + std::to_string(d);
            fs::create_directories(dir);
            for (int f = 0; f < files; ++f) {
                std::snprintf(name, sizeof name, "/file-%02d.dat", f);
                const int fd = open((dir + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd < 0) {
                    Fail("cannot create a file in " + dir);
                }
                close(fd);
            }
        }
    }
}

double LftpFind(const ks::test::ProftpdPeer& proftpd, size_t expectedLines)
{
    const std::string scratch = ks::test::MakeTempDir("lftp");
    const std::string script = scratch + "/find.lftp";
    std::ofstream(script) << "set ftp:ssl-allow false\nset net:max-retries 1\nopen -u " << proftpd.User() << ","
                          << proftpd.Password() << " ftp://127.0.0.1:" << proftpd.Port() << "\nfind /tree\n";
    const std::string listed = scratch + "/found.txt";
    const double seconds = ks::bench::TimeProgram({"lftp", "-f", script}, listed).wall;
    std::ifstream in(listed);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) {
        ++lines;
    }
    if (lines != expectedLines) {
        Fail("lftp found " + std::to_string(lines) + " entries");
    }
    return seconds;
}

struct Walk
{
    double seconds{};
    size_t heapGrowth{};  // the directory cache's, mostly
};

// The tab lists the tree as the search has it listed, without the dialog.
Walk WalkAlone(ks::test::TestHost& host, CState& tab, const CServer& server)
{
    Walk w;
    host.Context().GetDirectoryCache().InvalidateServer(server);
    LoopGaps::RunPending();
    const size_t heapBefore = HeapInUse();
    const CServerPath root(wxS("/tree"));
    CRecursiveOperation& walk = *tab.GetRecursiveOperation();
    const auto start = Clock::now();
    walk.AddRestrictedDirectory(root, wxString(), true);
    walk.StartRecursiveOperation(recursive_list, root, std::vector<CFilter>(), true, CServerPath());
    LoopGaps::RunUntil([&] { return walk.GetOperationMode() == recursive_none && tab.IsRemoteIdle(); });
    w.seconds = Seconds(start);
    w.heapGrowth = HeapInUse() - heapBefore;
    return w;
}

struct Search
{
    double seconds{};
    double gap{};
    size_t results{};
    size_t heapBefore{};  // the dialog open, before the search
    size_t heapAtEnd{};
    size_t rssBefore{};
    size_t rssAtEnd{};
};

void Press(wxWindow& dialog, const char* name)
{
    wxWindow* button = dialog.FindWindow(XRCID(name));
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

Search SearchWithTheDialog(ks::test::TestHost& host, CState& tab, const CServer& server, ks::test::XvfbDisplay& display)
{
    Search s;
    host.Context().GetDirectoryCache().InvalidateServer(server);
    LoopGaps::RunPending();
    {
        CSearchDialog dialog(&host.Frame(), tab, &host.QueueView());
        if (!dialog.Load()) {
            Fail("the search dialog did not load");
        }
        LoopGaps gaps;
        gaps.Start();
        Clock::time_point start;
        bool started = false;
        // Starts the search once the dialog is on screen, ends the dialog
        // once the search has ended.
        wxTimer poll;
        poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!started) {
                if (!dialog.IsShownOnScreen()) {
                    return;
                }
                started = true;
                XRCCTRL(dialog, "ID_PATH", wxTextCtrl)->ChangeValue(wxS("/tree"));
                s.heapBefore = HeapInUse();
                s.rssBefore = ResidentKiB();
                gaps.Restart();
                start = Clock::now();
                Press(dialog, "ID_START");
                return;
            }
            if (dialog.IsSearching() || !tab.IsRemoteIdle()) {
                return;
            }
            s.seconds = Seconds(start);
            s.gap = gaps.Longest();
            poll.Stop();
            s.results = dialog.GetResults()->ResultCount();
            s.heapAtEnd = HeapInUse();
            s.rssAtEnd = ResidentKiB();
            dialog.GetResults()->RefreshList(false);
            LoopGaps::RunFor(0.3);
            display.Screenshot(display.FindWindow("^Remote file search$"), "remote-search-bench");
            dialog.EndModal(wxID_CANCEL);
        });
        poll.Start(10);
        dialog.Run();
        poll.Stop();
        gaps.Stop();
    }
    // Closing lists the directory the tab had before.
    LoopGaps::RunUntil([&] { return tab.IsRemoteIdle(); });
    return s;
}

void WriteSearchConditions(const std::string& file)
{
    // File names ending in ".dat"; files only.
    std::ofstream(file) << "<?xml version=\"1.0\"?>\n<Kestrelon3><Filter><Name></Name><ApplyToFiles>1</ApplyToFiles>"
                           "<ApplyToDirs>0</ApplyToDirs><MatchType>All</MatchType><MatchCase>0</MatchCase>"
                           "<Conditions><Condition><Type>0</Type><Condition>3</Condition><Value>.dat</Value>"
                           "</Condition></Conditions></Filter></Kestrelon3>\n";
}

}  // namespace

int main(int argc, char** argv)
{
    const int parents = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int files = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    const int directories = parents * 100;
    const size_t matching = size_t(directories) * size_t(files);

    const std::string root = ks::test::MakeTempDir("remote-search-bench");
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);

    ks::bench::GuiBench gui(1280, 1024);
    gui.ShowEveryEntry();
    ks::test::TestHost host;
    CThemeProvider::SetResourceDirSource(
        [] { return CLocalPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/")); });
    auto* theme = new CThemeProvider;
    WriteSearchConditions(host.SettingsFile("search"));

    ks::test::ProftpdPeer::Options o;
    o.tls = false;
    ks::test::ProftpdPeer proftpd(o);
    std::fprintf(stderr, "making the tree\n");
    MakeTree(proftpd.HomeDir() + "/tree", parents, files);
    proftpd.Start();

    std::fprintf(stderr, "lftp find\n");
    const double lftp = LftpFind(proftpd, matching + size_t(directories) + size_t(parents) + 1);

    CState& tab = host.NewTab();
    CServer server;
    server.SetProtocol(INSECURE_FTP);
    server.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(proftpd.Port()));
    server.SetLogonType(NORMAL);
    server.SetUser(wxString::FromUTF8(proftpd.User()), wxString::FromUTF8(proftpd.Password()));
    if (!host.Connect(tab, server)) {
        Fail("no connection to proftpd");
    }
    std::fprintf(stderr, "the walk alone\n");
    const Walk walk = WalkAlone(host, tab, server);

    std::fprintf(stderr, "the search\n");
    const Search search = SearchWithTheDialog(host, tab, server, gui.Display());
    if (search.results != matching) {
        Fail("the search found " + std::to_string(search.results) + " entries");
    }
    const double searchGrowth = double(search.heapAtEnd) - double(search.heapBefore);
    const double resultBytes = searchGrowth - double(walk.heapGrowth);
    std::printf("search of %d directories, %zu matching files: %.2f s until idle with every result listed, longest "
                "loop gap %.0f ms; lftp find %.2f s (ratio %.2f); the walk alone %.2f s (ratio %.2f)\n",
                directories + parents + 1, matching, search.seconds, search.gap * 1e3, lftp, search.seconds / lftp,
                walk.seconds, search.seconds / walk.seconds);
    std::printf("heap: the search %.1f MiB, the walk alone %.1f MiB; the result list %.1f MiB, %.0f B per result "
                "(a record %zu B); resident %zu KiB before the search, %zu KiB at its end\n",
                searchGrowth / 1048576.0, double(walk.heapGrowth) / 1048576.0, resultBytes / 1048576.0,
                resultBytes / double(matching), sizeof(CSearchFileData), search.rssBefore, search.rssAtEnd);
    wxArtProvider::Delete(theme);
    return 0;
}
