// The remote directory tree's merge of a new listing into an item with
// 10,000 subdirectories (one added, one removed), against filling the item
// anew from the same listing, under Xvfb started through the test harness.
// Best of five.

#include "bench_common.h"
#include "engine/directory_listing.h"
#include "interface/context_manager.h"
#include "interface/filter_manager.h"
#include "interface/options.h"
#include "interface/remote_tree_view.h"
#include "support/test_environment.h"
#include "support/xvfb_display.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>

namespace {

using ks::bench::Clock;
using ks::bench::Seconds;

constexpr unsigned int kDirectories = 10000;

// Directories d00000 ... with `skip` left out and `extra` added.
CDirectoryListing MakeListing(unsigned int skip, const wxString& extra)
{
    std::deque<CDirectoryListing::entry_holder> entries;
    for (unsigned int i = 0; i < kDirectories; ++i) {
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

    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("Remote tree benchmark"), wxPoint(0, 0), wxSize(400, 700));
    frame->SetSizer(new wxBoxSizer(wxVERTICAL));
    auto* tree = new CRemoteTreeView(frame, wxID_ANY, *state, nullptr);
    frame->GetSizer()->Add(tree, 1, wxEXPAND);
    frame->Show();
    frame->Layout();
    wxTheApp->ProcessPendingEvents();

    const CDirectoryListing before = MakeListing(kDirectories, wxString());
    const CDirectoryListing after = MakeListing(kDirectories / 2, wxS("d50000x"));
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
        if (tree->GetChildrenCount(item, false) != kDirectories) {
            ks::bench::Fail("the merge lost or kept a directory");
        }
    }
    std::printf("%-50s %10.4f s\n", "FillItem, 10,000 subdirectories", fill);
    std::printf("%-50s %10.4f s  (%.2f of FillItem)\n", "UpdateChildren, one added and one removed", update,
                update / fill);
    frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    CContextManager::Get()->DestroyAllStates();
    COptions::Destroy();
    wxEntryCleanup();
    return 0;
}
