// The remote directory tree's merge of a new listing into an item with
// 10,000 subdirectories (or as many as the argument says; one added, one
// removed), against filling the item anew from the same listing, under Xvfb
// started through the test harness. Best of five.
//   build/bench/bench/remote_tree_bench [subdirectories]

#include "bench_gui.h"
#include "engine/listing/directory_listing.h"
#include "interface/views/remote/remote_tree_view.h"

#include <wx/frame.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

namespace {

using ks::bench::Clock;
using ks::bench::Seconds;

// Directories d00000 ... with `skip` left out and `extra` added.
CDirectoryListing MakeListing(unsigned int count, unsigned int skip, const wxString& extra)
{
    std::deque<CDirectoryListing::entry_holder> entries;
    for (unsigned int i = 0; i < count; ++i) {
        if (i == skip) {
            continue;
        }
        CDirentry e;
        e.name = wxString::Format("d%05u", i);
        e.flags = DIRENTRY_DIR;
        e.size = -1;
        entries.emplace_back(e);
    }
    if (!extra.empty()) {
        CDirentry e;
        e.name = extra;
        e.flags = DIRENTRY_DIR;
        e.size = -1;
        entries.emplace_back(e);
    }
    CDirectoryListing listing;
    listing.Assign(entries);
    listing.m_path = CServerPath("/big");
    listing.m_flags |= LISTING_HAS_DIRS;
    return listing;
}

}  // namespace

int main(int argc, char** argv)
{
    const unsigned int directories = argc > 1 ? static_cast<unsigned int>(std::max(10, std::atoi(argv[1]))) : 10000;
    ks::bench::GuiBench gui(1024, 768);
    gui.ShowEveryEntry();
    CState& state = gui.NewTab();

    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("Remote tree benchmark"), wxPoint(0, 0), wxSize(400, 700));
    frame->SetSizer(new wxBoxSizer(wxVERTICAL));
    auto* tree = new CRemoteTreeView(frame, wxID_ANY, state, nullptr);
    frame->GetSizer()->Add(tree, 1, wxEXPAND);
    frame->Show();
    frame->Layout();
    gui.Pump();

    const CDirectoryListing before = MakeListing(directories, directories, wxString());
    const CDirectoryListing after = MakeListing(directories, directories / 2, wxS("d50000x"));
    const wxTreeItemId item = tree->MakeParent(CServerPath("/big"), false);

    double fill = 1e9;
    double update = 1e9;
    for (int round = 0; round < 5; ++round) {
        tree->FillItem(item, before);
        auto start = Clock::now();
        tree->FillItem(item, after);
        fill = std::min(fill, Seconds(start));

        tree->FillItem(item, before);
        start = Clock::now();
        tree->UpdateChildren(item, after, true);
        update = std::min(update, Seconds(start));
        if (tree->GetChildrenCount(item, false) != directories) {
            ks::bench::Fail("the merge lost or kept a directory");
        }
    }
    std::printf("FillItem, %u subdirectories %24.4f s\n", directories, fill);
    std::printf("%-50s %10.4f s  (%.2f of FillItem)\n", "UpdateChildren, one added and one removed", update,
                update / fill);
    return 0;
}
