// The virtual report list under every list of the client: a wxListCtrlEx of
// 1,000,000 rows whose texts are computed on demand, against a bare
// virtual wxListCtrl with the same rows and columns in the same run:
// setting the count, the first paint, and paging with every page drawn;
// a type-ahead search over 100,000 rows (the only match is the last row)
// against a plain loop over the same row texts; and the icon theme's
// lookups while 100,000 rows of 50 extensions are painted. Best of three
// each, paging once.
//
// GTK draws in its frame clock, at most one frame per refresh interval
// (16.7 ms), so a drawn page costs at least a frame whatever the list does:
// paging through all 33,000 pages of the million rows takes some ten minutes
// per list. The paging is therefore measured over a fixed number of pages,
// the first pages from the top and the last pages to the bottom (the cost
// of a page must not depend on where it lies), as wall and CPU time per
// page, with the time for every page extrapolated from them.
// Needs Xvfb (started through the test harness). Progress goes to stderr.
//   build/bench/bench/list_ctrl_bench [pages at each end]

#include "bench_gui.h"
#include "interface/views/list_ctrl_ex.h"

#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using ks::bench::Clock;
using ks::bench::Seconds;

// Row texts asked for so far: a paint has happened when this grows.
long g_textCalls = 0;

wxString RowText(long item, long column)
{
    ++g_textCalls;
    if (column == 0) {
        return wxString::Format("%c%07ld.txt", item == 99999 ? 'z' : 'a' + static_cast<char>(item % 25), item);
    }
    return wxString::Format("%ld", item * 17 + column);
}

class BenchList final : public wxListCtrlEx
{
public:
    explicit BenchList(wxWindow* parent)
        : wxListCtrlEx(parent)
    {
        for (int i = 0; i < 4; ++i) {
            AddColumn(wxString::Format("Column %d", i), wxLIST_FORMAT_LEFT, 150);
        }
        LoadColumnSettings(-1, -1, -1);
        m_prefixSearchEnabled = true;
    }
    wxString GetItemColumnText(long item, unsigned int column) const override { return RowText(item, column); }
};

class PlainList final : public wxListCtrl
{
public:
    explicit PlainList(wxWindow* parent)
        : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL)
    {
        for (int i = 0; i < 4; ++i) {
            InsertColumn(i, wxString::Format("Column %d", i), wxLIST_FORMAT_LEFT, 150);
        }
    }
    wxString OnGetItemText(long item, long column) const override { return RowText(item, column); }
};

// 50 extensions the shared MIME database knows.
const char* const kExtensions[50] = {
    "txt", "png", "jpg", "gif", "pdf", "zip", "tar", "gz",  "bz2", "xz",  "html", "css", "js",
    "c",   "h",   "cpp", "py",  "sh",  "pl",  "rb",  "java", "xml", "json", "csv", "odt", "ods",
    "odp", "doc", "xls", "ppt", "mp3", "ogg", "wav", "flac", "mp4", "mkv", "avi", "webm", "svg",
    "bmp", "tif", "ico", "iso", "deb", "rpm", "exe", "ttf", "md",  "tex", "sql",
};

class IconList final : public wxListCtrlEx
{
public:
    explicit IconList(wxWindow* parent)
        : wxListCtrlEx(parent)
    {
        AddColumn(wxS("Name"), wxLIST_FORMAT_LEFT, 200);
        LoadColumnSettings(-1, -1, -1);
        CreateSystemImageList(16);
        SetImageList(GetSystemImageList(), wxIMAGE_LIST_SMALL);
    }
    wxString GetItemColumnText(long item, unsigned int) const override
    {
        ++g_textCalls;
        return wxString::Format("file%06ld.%s", item, kExtensions[item % 50]);
    }
    int OnGetItemImage(long item) const override
    {
        return const_cast<IconList*>(this)->GetIconIndex(file, GetItemColumnText(item, 0), false);
    }
};

// Repaints the list and runs the GUI until it has drawn rows.
void Paint(wxWindow* list)
{
    const long before = g_textCalls;
    list->Refresh();
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (g_textCalls == before) {
        loop->DispatchTimeout(100);
    }
    while (loop->Pending()) {
        loop->Dispatch();
    }
}

struct Figures
{
    double count{1e9};
    double firstPaint{1e9};
    long page{0};        // rows per page
    long pagesDrawn{0};  // pages drawn while paging
    double pagingWall{0};
    double pagingCpu{0};

    double WallPerPage() const { return pagingWall / double(pagesDrawn); }
    double CpuPerPage() const { return pagingCpu / double(pagesDrawn); }
};

// Brings the page whose last row is `last` into view and draws it.
void ShowPage(wxListCtrl* list, long last)
{
    list->EnsureVisible(last);
    Paint(list);
}

Figures Measure(const char* name, wxFrame* frame, const std::function<wxListCtrl*()>& make, long rows,
                long pagesAtEachEnd)
{
    std::fprintf(stderr, "%s: count and first paint\n", name);
    Figures best;
    for (int round = 0; round < 3; ++round) {
        wxListCtrl* list = make();
        frame->GetSizer()->Add(list, 1, wxEXPAND);
        frame->Layout();
        wxTheApp->ProcessPendingEvents();

        auto start = Clock::now();
        list->SetItemCount(rows);
        best.count = std::min(best.count, Seconds(start));

        start = Clock::now();
        Paint(list);
        best.firstPaint = std::min(best.firstPaint, Seconds(start));

        if (round == 0) {
            // Once: the first pages from the top, then the last pages down
            // to the bottom, each drawn.
            const long page = std::max(1, list->GetCountPerPage());
            const long pages = (rows + page - 1) / page;
            const long atEachEnd = std::min(pagesAtEachEnd, pages / 2);
            std::fprintf(stderr, "%s: paging %ld pages of %ld rows at each end\n", name, atEachEnd, page);
            const double cpu = ks::bench::CpuSeconds();
            start = Clock::now();
            for (long i = 1; i < atEachEnd; ++i) {
                ShowPage(list, i * page + page - 1);
            }
            for (long i = pages - atEachEnd; i < pages; ++i) {
                ShowPage(list, std::min(rows - 1, i * page + page - 1));
            }
            best.pagingWall = Seconds(start);
            best.pagingCpu = ks::bench::CpuSeconds() - cpu;
            best.page = page;
            best.pagesDrawn = 2 * atEachEnd - 1;
            if (list->GetTopItem() + page < rows) {
                ks::bench::Fail("paging did not reach the end");
            }
        }
        list->Destroy();
        wxTheApp->ProcessPendingEvents();
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    ks::bench::GuiBench gui(1024, 768);

    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("List benchmark"), wxPoint(0, 0), wxSize(800, 700));
    frame->SetSizer(new wxBoxSizer(wxVERTICAL));
    frame->Show();
    gui.Pump();

    constexpr long kRows = 1000000;
    const long pagesAtEachEnd = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 1000;
    const Figures ours = Measure("ours", frame, [&] { return new BenchList(frame); }, kRows, pagesAtEachEnd);
    const Figures plain = Measure("bare", frame, [&] { return new PlainList(frame); }, kRows, pagesAtEachEnd);

    std::fprintf(stderr, "type-ahead\n");
    // Type-ahead over 100,000 rows: "z" is the last row's only.
    double search = 1e9;
    double loop = 1e9;
    {
        auto* list = new BenchList(frame);
        frame->GetSizer()->Add(list, 1, wxEXPAND);
        frame->Layout();
        list->SetItemCount(100000);
        for (int round = 0; round < 3; ++round) {
            list->ClearSearchPrefix();
            list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            auto start = Clock::now();
            list->HandlePrefixSearch('z');
            search = std::min(search, Seconds(start));
            if (list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) != 99999) {
                ks::bench::Fail("type-ahead missed the row");
            }
            list->SetItemState(99999, 0, wxLIST_STATE_SELECTED);

            start = Clock::now();
            long found = -1;
            for (long i = 0; i < 100000 && found == -1; ++i) {
                if (RowText(i, 0).Left(1).CmpNoCase(wxS("z")) == 0) {
                    found = i;
                }
            }
            loop = std::min(loop, Seconds(start));
            if (found != 99999) {
                ks::bench::Fail("the loop missed the row");
            }
        }
        list->Destroy();
        wxTheApp->ProcessPendingEvents();
    }

    std::fprintf(stderr, "icons\n");
    // Icons of 100,000 rows of 50 extensions, painted page by page.
    int lookups = 0;
    double iconPaging = 0;
    {
        auto* list = new IconList(frame);
        frame->GetSizer()->Add(list, 1, wxEXPAND);
        frame->Layout();
        list->SetItemCount(100000);
        const int before = CSystemImageList::ThemeLookupCount();
        const long page = std::max(1, list->GetCountPerPage());
        const auto start = Clock::now();
        for (long top = 0; top < 100000; top += page) {
            list->EnsureVisible(std::min(99999L, top + page - 1));
            Paint(list);
        }
        iconPaging = Seconds(start);
        lookups = CSystemImageList::ThemeLookupCount() - before;
        list->Destroy();
        wxTheApp->ProcessPendingEvents();
    }

    std::printf("virtual list, 1,000,000 rows of 4 computed columns, 800x700 window\n");
    std::printf("%-36s %10s %10s %7s\n", "", "ours s", "bare s", "ratio");
    std::printf("%-36s %10.6f %10.6f %7.2f\n", "setting the count", ours.count, plain.count, ours.count / plain.count);
    std::printf("%-36s %10.6f %10.6f %7.2f\n", "first paint", ours.firstPaint, plain.firstPaint,
                ours.firstPaint / plain.firstPaint);
    std::printf("%-36s %10.6f %10.6f %7.2f\n", "paging, wall per page", ours.WallPerPage(), plain.WallPerPage(),
                ours.WallPerPage() / plain.WallPerPage());
    std::printf("%-36s %10.6f %10.6f %7.2f\n", "paging, CPU per page", ours.CpuPerPage(), plain.CpuPerPage(),
                ours.CpuPerPage() / plain.CpuPerPage());
    const long pages = (kRows + ours.page - 1) / ours.page;
    std::printf("%-36s %10.1f %10.1f\n", "all pages, extrapolated wall", ours.WallPerPage() * double(pages),
                plain.WallPerPage() * double(pages));
    std::printf("paging: %ld pages of %ld rows drawn (the first and the last %ld of %ld)\n", ours.pagesDrawn,
                ours.page, pagesAtEachEnd, pages);
    std::printf("%-36s %10.6f %10.6f %7.2f\n", "type-ahead over 100,000 rows", search, loop, search / loop);
    std::printf("icons: 100,000 rows of 50 extensions painted in %.3f s with %d theme lookups\n", iconPaging,
                lookups);

    return 0;
}
