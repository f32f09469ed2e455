// The local side over big directories, under Xvfb started through the test
// harness, at each size given (files and open tree directories; by default
// 25,000 / 2,500 and 100,000 / 10,000, to see how the figures grow):
// - showing a directory of that many files (read, filter and sort on the GUI
//   thread: how long the window is blocked), against reading the same
//   directory with readdir and fstatat and sorting the names;
// - filtering it again, and one new file reported alone, against showing
//   the directory anew;
// - comparing it with a remote listing of the same names, against a plain
//   merge of the two sorted name lists;
// - the tree brought in line with the disk over that many open
//   directories, against reading those directories with readdir.
// Best of three.
//
// local_views_bench [files tree-directories]...

#include "bench_gui.h"
#include "engine/listing/directory_listing.h"
#include "interface/tab/comparison_manager.h"
#include "interface/tab/state.h"
#include "interface/views/local/local_list_view.h"
#include "interface/views/local/local_tree_view.h"
#include "interface/views/remote/remote_list_view.h"
#include "platform/mount_table.h"

#include <wx/frame.h>
#include <wx/sizer.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using ks::bench::BestOfThree;

std::vector<std::string> Names(unsigned int files)
{
    std::mt19937 random(7);
    const char* const extensions[] = {"txt", "png", "pdf", "zip", "c", "h", "html", "xml"};
    std::vector<std::string> names;
    for (unsigned int i = 0; i < files; ++i) {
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

void Run(ks::bench::GuiBench& gui, CState* state, unsigned int files, unsigned int treeDirs)
{
    // The directory of the files and the tree of open directories (a
    // hundredth of them, each with 99 subdirectories).
    const std::string root = ks::test::MakeTempDir("local-bench");
    const std::string big = root + "/big";
    mkdir(big.c_str(), 0700);
    const std::vector<std::string> names = Names(files);
    for (const std::string& name : names) {
        const int fd = open((big + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600);
        close(fd);
    }
    const std::string tree = root + "/tree";
    mkdir(tree.c_str(), 0700);
    for (unsigned int i = 0; i < treeDirs / 100; ++i) {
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
    gui.Pump();
    state->GetComparisonManager()->SetListings(list, remote);

    const CLocalPath bigPath(wxString::FromUTF8(big + "/"));
    const CLocalPath rootPath(wxString::FromUTF8(root + "/"));
    const double plainRead = BestOfThree([&] { PlainRead(big); });
    const double show = BestOfThree([&] {
        list->DisplayDir(rootPath);
        list->DisplayDir(bigPath);
    });
    if (list->GetItemCount() != static_cast<int>(files) + 1) {
        ks::bench::Fail("the directory was not shown");
    }
    const double refilter = BestOfThree([&] { list->ApplyCurrentFilter(); });
    int round = 0;
    const double refreshFile = BestOfThree([&] {
        const std::string name = "report" + std::to_string(500000 + round++) + ".txt";
        close(open((big + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600));
        list->RefreshFile(wxString::FromUTF8(name));
    });
    if (list->GetItemCount() != static_cast<int>(files) + 4) {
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
    const double compare = BestOfThree([&] {
        if (!state->GetComparisonManager()->CompareListings()) {
            ks::bench::Fail("no comparison");
        }
    });
    std::vector<std::string> sortedLeft = names;
    std::vector<std::string> sortedRight = names;
    std::sort(sortedLeft.begin(), sortedLeft.end());
    std::sort(sortedRight.begin(), sortedRight.end());
    const double plainMerge = BestOfThree([&] {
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
    const double resync = BestOfThree([&] { treeView->Resync(); });
    const double plainTree = BestOfThree([&] {
        size_t count = 0;
        ReadTree(tree, count);
    });

    std::printf("local views: a directory of %u files, a tree of %u open directories\n", files, treeDirs);
    std::printf("%-40s %10s %10s %8s\n", "", "ours s", "ref s", "ratio");
    std::printf("%-40s %10.4f %10.4f %8.2f\n", "show the directory", show, plainRead, show / plainRead);
    std::printf("%-40s %10.4f %10.4f %8.2f\n", "filter again", refilter, show, refilter / show);
    std::printf("%-40s %10.6f %10.4f %8.4f\n", "one new file reported", refreshFile, show, refreshFile / show);
    std::printf("%-40s %10.4f %10.4f %8.2f\n", "compare with as many remote entries", compare, plainMerge,
                compare / plainMerge);
    std::printf("%-40s %10.4f %10.4f %8.2f\n", "resync of the tree", resync, plainTree, resync / plainTree);
    std::printf("(references: readdir+fstatat+sort; the directory shown anew; a merge of sorted names; readdir of "
                "the tree)\n");

    state->GetComparisonManager()->SetListings(nullptr, nullptr);
    frame->Destroy();
    gui.Pump();
    std::filesystem::remove_all(root);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::pair<unsigned int, unsigned int>> sizes;
    for (int i = 1; i + 1 < argc; i += 2) {
        sizes.emplace_back(static_cast<unsigned int>(std::stoul(argv[i])), static_cast<unsigned int>(std::stoul(argv[i + 1])));
    }
    if (sizes.empty()) {
        sizes = {{25000, 2500}, {100000, 10000}};
    }
    ks::bench::GuiBench gui(1024, 768);
    gui.ShowEveryEntry();
    CState* state = &gui.NewTab();
    for (const auto& [files, treeDirs] : sizes) {
        Run(gui, state, files, treeDirs);
    }
    return 0;
}
