// The local side over big directories, under Xvfb started through the test
// harness:
// - showing a directory of 100,000 files (read, filter and sort on the GUI
//   thread: how long the window is blocked), against reading the same
//   directory with readdir and fstatat and sorting the names;
// - filtering it again, and one new file reported alone, against showing
//   the directory anew;
// - comparing it with a remote listing of the same 100,000 names, against a
//   plain merge of the two sorted name lists;
// - the tree brought in line with the disk over 10,000 open directories,
//   against reading those directories with readdir.
// Best of three.

#include "bench_common.h"
#include "engine/directory_listing.h"
#include "engine/local_path.h"
#include "interface/comparison_manager.h"
#include "interface/context_manager.h"
#include "interface/filter_manager.h"
#include "interface/local_list_view.h"
#include "interface/local_tree_view.h"
#include "interface/options.h"
#include "interface/remote_list_view.h"
#include "interface/state.h"
#include "platform/mount_table.h"
#include "support/test_environment.h"
#include "support/xvfb_display.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/sizer.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using ks::bench::Clock;

constexpr unsigned int kFiles = 100000;
constexpr unsigned int kTreeDirs = 10000;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename F>
double Best(F f, int rounds = 3)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        f();
        best = std::min(best, SecondsSince(start));
    }
    return best;
}

std::vector<std::string> Names()
{
    std::mt19937 random(7);
    const char* const extensions[] = {"txt", "png", "pdf", "zip", "c", "h", "html", "xml"};
    std::vector<std::string> names;
    for (unsigned int i = 0; i < kFiles; ++i) {
        names.push_back(std::string((random() & 1) ? "Report" : "report") + std::to_string(i) + "." +
                        extensions[random() % 8]);
    }
    return names;
}

// readdir, fstatat and a sort of the names: the least a listing costs.
size_t PlainRead(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
        struct stat st{};
        fstatat(dirfd(d), e->d_name, &st, 0);
        names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names.size();
}

void ReadTree(const std::string& dir, size_t& count)
{
    DIR* d = opendir(dir.c_str());
    if (!d) {
        return;
    }
    std::vector<std::string> subdirs;
    while (const dirent* e = readdir(d)) {
        if (e->d_type == DT_DIR && e->d_name[0] != '.') {
            subdirs.emplace_back(e->d_name);
        }
    }
    closedir(d);
    std::sort(subdirs.begin(), subdirs.end());
    count += subdirs.size();
    for (const std::string& s : subdirs) {
        ReadTree(dir + "/" + s, count);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ks::test::XvfbDisplay display(1024, 768);
    display.Start();
    display.UseInThisProcess();
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        ks::bench::Fail("GTK did not start");
    }
    COptions::Create(CLocalPath());
    const std::string filters = ks::test::MakeTempDir("filters");
    CFilterManager::SetStoreFiles(wxString::FromUTF8(filters + "/filters.xml"),
                                  wxString::FromUTF8(filters + "/defaultfilters.xml"));
    wxGUIEventLoop guiLoop;
    wxEventLoopActivator activator(&guiLoop);
    CState* state = CContextManager::Get()->CreateState();

    // The directory of 100,000 files and the tree of 10,000 directories
    // (100 of 100).
    const std::string root = ks::test::MakeTempDir("local-bench");
    const std::string big = root + "/big";
    mkdir(big.c_str(), 0700);
    const std::vector<std::string> names = Names();
    for (const std::string& name : names) {
        const int fd = open((big + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600);
        close(fd);
    }
    const std::string tree = root + "/tree";
    mkdir(tree.c_str(), 0700);
    for (unsigned int i = 0; i < kTreeDirs / 100; ++i) {
        const std::string d = tree + "/d" + std::to_string(i);
        mkdir(d.c_str(), 0700);
        for (unsigned int j = 0; j < 99; ++j) {
            mkdir((d + "/s" + std::to_string(j)).c_str(), 0700);
        }
    }
    {
        std::ofstream(root + "/mountinfo") << "20 1 8:1 / / rw - ext4 /dev/root rw\n";
        ks::platform::SetMountSources(root + "/mountinfo", root);
    }

    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("Local views benchmark"), wxPoint(0, 0), wxSize(1000, 700));
    frame->SetSizer(new wxBoxSizer(wxHORIZONTAL));
    auto* treeView = new CLocalTreeView(frame, wxID_ANY, *state);
    auto* list = new CLocalListView(frame, *state);
    auto* remote = new CRemoteListView(frame, *state);
    frame->GetSizer()->Add(treeView, 1, wxEXPAND);
    frame->GetSizer()->Add(list, 1, wxEXPAND);
    frame->GetSizer()->Add(remote, 1, wxEXPAND);
    frame->Show();
    frame->Layout();
    wxTheApp->ProcessPendingEvents();
    state->GetComparisonManager()->SetListings(list, remote);

    const CLocalPath bigPath(wxString::FromUTF8(big + "/"));
    const CLocalPath rootPath(wxString::FromUTF8(root + "/"));
    const double plainRead = Best([&] { PlainRead(big); });
    const double show = Best([&] {
        list->DisplayDir(rootPath);
        list->DisplayDir(bigPath);
    });
    if (list->GetItemCount() != static_cast<int>(kFiles) + 1) {
        ks::bench::Fail("the directory was not shown");
    }
    const double refilter = Best([&] { list->ApplyCurrentFilter(); });
    int round = 0;
    const double refreshFile = Best([&] {
        const std::string name = "report" + std::to_string(500000 + round++) + ".txt";
        close(open((big + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600));
        list->RefreshFile(wxString::FromUTF8(name));
    });
    if (list->GetItemCount() != static_cast<int>(kFiles) + 4) {
        ks::bench::Fail("a new file was not inserted");
    }

    // The remote side: the same names.
    std::deque<CDirectoryListing::entry_holder> entries;
    for (const std::string& name : names) {
        CDirentry e;
        e.name = wxString::FromUTF8(name);
        e.size = 0;
        entries.emplace_back(e);
    }
    auto listing = std::make_shared<CDirectoryListing>();
    listing->Assign(entries);
    listing->m_path = CServerPath("/big");
    listing->m_firstListTime = CUniqueTimestamp::Now();
    remote->SetDirectoryListing(listing);
    const double compare = Best([&] {
        if (!state->GetComparisonManager()->CompareListings()) {
            ks::bench::Fail("no comparison");
        }
    });
    std::vector<std::string> sortedLeft = names;
    std::vector<std::string> sortedRight = names;
    std::sort(sortedLeft.begin(), sortedLeft.end());
    std::sort(sortedRight.begin(), sortedRight.end());
    const double plainMerge = Best([&] {
        std::vector<int> left;
        std::vector<int> right;
        size_t i = 0;
        size_t j = 0;
        while (i < sortedLeft.size() || j < sortedRight.size()) {
            const int c = i == sortedLeft.size() ? 1 : j == sortedRight.size() ? -1 : sortedLeft[i].compare(sortedRight[j]);
            left.push_back(c <= 0 ? 0 : 1);
            right.push_back(c >= 0 ? 0 : 1);
            i += c <= 0;
            j += c >= 0;
        }
    });
    state->GetComparisonManager()->ExitComparisonMode();

    // The tree: every directory of the tree open.
    state->SetLocalDir(CLocalPath(wxString::FromUTF8(tree + "/d0/s0/")));
    wxTreeItemId treeItem = treeView->GetItemParent(treeView->GetItemParent(treeView->GetSelection()));
    wxTreeItemIdValue cookie;
    for (wxTreeItemId d = treeView->GetFirstChild(treeItem, cookie); d.IsOk(); d = treeView->GetNextChild(treeItem, cookie)) {
        treeView->Expand(d);
    }
    const double resync = Best([&] { treeView->Resync(); });
    const double plainTree = Best([&] {
        size_t count = 0;
        ReadTree(tree, count);
    });

    std::printf("local views: a directory of 100,000 files, a tree of 10,000 open directories\n");
    std::printf("%-40s %10s %10s %8s\n", "", "ours s", "ref s", "ratio");
    std::printf("%-40s %10.4f %10.4f %8.2f\n", "show the directory", show, plainRead, show / plainRead);
    std::printf("%-40s %10.4f %10.4f %8.2f\n", "filter again", refilter, show, refilter / show);
    std::printf("%-40s %10.6f %10.4f %8.4f\n", "one new file reported", refreshFile, show, refreshFile / show);
    std::printf("%-40s %10.4f %10.4f %8.2f\n", "compare with 100,000 remote entries", compare, plainMerge,
                compare / plainMerge);
    std::printf("%-40s %10.4f %10.4f %8.2f\n", "resync of the tree", resync, plainTree, resync / plainTree);
    std::printf("(references: readdir+fstatat+sort; the directory shown anew; a merge of sorted names; readdir of "
                "the tree)\n");

    frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    CContextManager::Get()->DestroyAllStates();
    COptions::Destroy();
    wxEntryCleanup();
    return 0;
}
