// The remote file list over a listing of 100,000 entries (a tenth of them
// directories, names of mixed case with digit runs, sizes and times
// scattered), under Xvfb started through the test harness:
// - showing the listing (records, mapping, first sort by name), against
//   std::sort of the same names as plain wide strings;
// - sorting by name in each name mode, by size, by time and by type (the
//   first type sort fills every type text; the second finds them), and
//   flipping the direction, each against that plain sort;
// - the in-place update for one added and for one removed entry, against
//   showing the same listing anew;
// - paging from the top to the bottom, which produces only the visible
//   rows, against a bare virtual wxListCtrl of as many rows (a page counts
//   when the rows' window has painted).
// Best of three, paging once.

#include "bench_gui.h"
#include "engine/listing/directory_listing.h"
#include "interface/app/option_table.h"
#include "interface/views/remote/remote_list_view.h"

#include <wx/frame.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using ks::bench::Clock;
using ks::bench::Seconds;

constexpr unsigned int kEntries = 100000;

const char* const kExtensions[] = {"txt", "png", "jpg", "pdf", "zip", "tar", "c", "h", "py", "html", "xml", "doc"};

std::shared_ptr<CDirectoryListing> MakeListing()
{
    std::mt19937 random(7);
    std::deque<CDirectoryListing::entry_holder> entries;
    for (unsigned int i = 0; i < kEntries; ++i) {
        CDirentry e;
        const bool dir = i % 10 == 0;
        e.name = wxString::Format("%s%u%s", (random() & 1) ? "Report" : "report", static_cast<unsigned int>(random() % 1000000),
                                  dir ? wxString() : wxString(".") + kExtensions[random() % 12]);
        e.flags = dir ? DIRENTRY_DIR : 0;
        e.size = dir ? -1 : static_cast<int64_t>(random() % 10000000);
        e.time = CTimestamp(1600000000000LL + static_cast<int64_t>(random() % 100000000) * 1000, CTimestamp::seconds);
        entries.emplace_back(e);
    }
    auto listing = std::make_shared<CDirectoryListing>();
    listing->Assign(entries);
    listing->m_path = CServerPath("/big");
    listing->m_firstListTime = CUniqueTimestamp::Now();
    return listing;
}

using ks::bench::PaintCounter;

template <typename F>
double Best(F f, int rounds = 3)
{
    return ks::bench::BestOf(rounds, [] {}, f);
}

class PlainList final : public wxListCtrl
{
public:
    explicit PlainList(wxWindow* parent)
        : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL)
    {
        InsertColumn(0, "Filename", wxLIST_FORMAT_LEFT, 200);
        InsertColumn(1, "Filesize", wxLIST_FORMAT_RIGHT, 75);
        InsertColumn(2, "Filetype", wxLIST_FORMAT_LEFT, 80);
        InsertColumn(3, "Last modified", wxLIST_FORMAT_LEFT, 100);
    }
    wxString OnGetItemText(long item, long column) const override
    {
        return wxString::Format("%ld %ld", item, column);
    }
};

double Paging(wxListCtrl* list, PaintCounter& paints, long rows)
{
    const long page = std::max(1, list->GetCountPerPage());
    const auto start = Clock::now();
    for (long top = 0; top < rows; top += page) {
        list->EnsureVisible(std::min(rows - 1, top + page - 1));
        paints.Draw(list);
    }
    return Seconds(start);
}

}  // namespace

int main()
{
    ks::bench::GuiBench gui(1024, 768);
    gui.ShowEveryEntry();
    CState* state = &gui.NewTab();

    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("Remote list benchmark"), wxPoint(0, 0), wxSize(800, 700));
    frame->SetSizer(new wxBoxSizer(wxVERTICAL));
    auto* list = new CRemoteListView(frame, *state);
    frame->GetSizer()->Add(list, 1, wxEXPAND);
    frame->Show();
    frame->Layout();
    PaintCounter paints(list);
    gui.Pump();

    const std::shared_ptr<CDirectoryListing> listing = MakeListing();
    std::vector<std::wstring> names;
    for (unsigned int i = 0; i < kEntries; ++i) {
        names.push_back((*listing)[i].name.ToStdWstring());
    }
    const double plainSort = Best([&] {
        std::vector<std::wstring> copy = names;
        std::sort(copy.begin(), copy.end());
    });

    const double show = Best([&] {
        list->SetDirectoryListing(nullptr);
        list->SetDirectoryListing(listing);
    });
    if (list->GetItemCount() != static_cast<int>(kEntries) + 1) {
        ks::bench::Fail("the listing was not shown");
    }

    struct Row
    {
        const char* what;
        double seconds;
    };
    std::vector<Row> rows;
    // The same column and direction again sorts anew.
    for (int mode = 0; mode < 3; ++mode) {
        COptions::Get()->SetIntOption(OPTION_FILELIST_NAMESORT, mode);
        const char* what = mode == 0 ? "sort by name, case folded" : mode == 1 ? "sort by name, exact" : "sort by name, natural";
        rows.push_back({what, Best([&] { list->SortList(0, 0, false); })});
    }
    COptions::Get()->SetIntOption(OPTION_FILELIST_NAMESORT, 0);
    rows.push_back({"sort by size", Best([&] { list->SortList(1, 0, false); })});
    rows.push_back({"sort by time", Best([&] { list->SortList(3, 0, false); })});
    rows.push_back({"first sort by type (fills texts)", Best([&] { list->SortList(2, 0, false); }, 1)});
    rows.push_back({"sort by type, texts known", Best([&] { list->SortList(2, 0, false); })});
    rows.push_back({"flip the direction", Best([&] { list->SortList(2, 1 - list->GetSortDirection(), false); })});
    list->SortList(0, 0, false);

    // In place, against the same listing shown anew.
    auto added = std::make_shared<CDirectoryListing>(*listing);
    added->SetCount(kEntries + 1);
    (*added)[kEntries].name = "report500000.txt";
    (*added)[kEntries].size = 5;
    added->m_flags |= LISTING_FILE_ADDED;
    auto removed = std::make_shared<CDirectoryListing>(*listing);
    removed->RemoveEntry(kEntries / 2);
    removed->m_flags |= LISTING_FILE_REMOVED;
    double inPlaceAdded = 1e9;
    double inPlaceRemoved = 1e9;
    double rebuild = 1e9;
    for (int round = 0; round < 3; ++round) {
        list->SetDirectoryListing(listing);
        int before = list->RebuildCount();
        auto start = Clock::now();
        list->SetDirectoryListing(added);
        inPlaceAdded = std::min(inPlaceAdded, Seconds(start));
        list->SetDirectoryListing(listing);
        start = Clock::now();
        list->SetDirectoryListing(removed);
        inPlaceRemoved = std::min(inPlaceRemoved, Seconds(start));
        if (list->RebuildCount() != before + 1) {  // the one back to `listing`
            ks::bench::Fail("an update was not made in place");
        }
        auto fresh = std::make_shared<CDirectoryListing>(*added);
        fresh->m_firstListTime = CUniqueTimestamp::Now();
        before = list->RebuildCount();
        start = Clock::now();
        list->SetDirectoryListing(fresh);
        rebuild = std::min(rebuild, Seconds(start));
        if (list->RebuildCount() != before + 1) {
            ks::bench::Fail("the fresh listing was not rebuilt");
        }
    }

    list->SetDirectoryListing(listing);
    paints.Draw(list);
    const double paging = Paging(list, paints, kEntries + 1);
    if (list->GetTopItem() + list->GetCountPerPage() < static_cast<long>(kEntries)) {
        ks::bench::Fail("paging did not reach the end");
    }
    list->Destroy();
    auto* plain = new PlainList(frame);
    frame->GetSizer()->Add(plain, 1, wxEXPAND);
    frame->Layout();
    PaintCounter plainPaints(plain);
    plain->SetItemCount(kEntries + 1);
    plainPaints.Draw(plain);
    const double plainPaging = Paging(plain, plainPaints, kEntries + 1);

    std::printf("remote file list, 100,000 entries, 800x700 window\n");
    std::printf("%-36s %10s %10s %7s\n", "", "ours s", "ref s", "ratio");
    std::printf("%-36s %10.4f %10.4f %7.2f\n", "show the listing", show, plainSort, show / plainSort);
    for (const Row& row : rows) {
        std::printf("%-36s %10.4f %10.4f %7.2f\n", row.what, row.seconds, plainSort, row.seconds / plainSort);
    }
    std::printf("%-36s %10.6f %10.4f %7.4f\n", "in place: one entry added", inPlaceAdded, rebuild,
                inPlaceAdded / rebuild);
    std::printf("%-36s %10.6f %10.4f %7.4f\n", "in place: one entry removed", inPlaceRemoved, rebuild,
                inPlaceRemoved / rebuild);
    std::printf("%-36s %10.3f %10.3f %7.2f\n", "paging top to bottom", paging, plainPaging, paging / plainPaging);
    std::printf("(reference: std::sort of the names as wide strings; a rebuild of the listing; a bare list)\n");
    return 0;
}
