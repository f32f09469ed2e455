// The message log under a flood: 100,000 lines appended one at a time,
// timed per block of 10,000 with the process's resident memory after each
// block. Once the log holds its 1000 lines every further line costs one
// append plus every tenth line a trim of ten, so the time per line must stay
// flat and the memory bounded. Beside it in the same run two floors: the
// same lines appended to a bare rich text control of the same kind that is
// cleared at 1000 lines (no prefixes, no colours, no trim by lines), and to
// another that drops its first ten lines whenever it holds 1000, as the
// log does, but without colours and without freezing the control.
// Needs Xvfb (started through the test harness).

#include "bench_gui.h"
#include "interface/app/option_table.h"
#include "interface/frame/status_view.h"

#include <wx/frame.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using ks::bench::Clock;

constexpr int kLines = 100000;
constexpr int kBlock = 10000;

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

wxString Text(int i)
{
    return wxString::Format(wxS("227 Entering Passive Mode (127,0,0,1,%d,%d) line %d"), i % 256, i / 256 % 256, i);
}

}  // namespace

int main()
{
    ks::bench::GuiBench gui(1280, 1024);
    COptions::Get()->SetIntOption(OPTION_MESSAGELOG_TIMESTAMP, 1);

    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("Message log"), wxDefaultPosition, wxSize(900, 600));
    auto* view = new CStatusView(frame, wxID_ANY);
    auto* floor = new wxTextCtrl(frame, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2);
    auto* trimmed = new wxTextCtrl(frame, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                   wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2);
    frame->Show();
    wxTheApp->ProcessPendingEvents();

    std::printf("| lines | log µs/line | cleared floor µs/line | ratio | trimmed floor µs/line | ratio | RSS after (MiB) "
                "|\n");
    std::printf("|------:|------:|------:|------:|------:|------:|------:|\n");
    int floorLines = 0;
    int trimmedLines = 0;
    for (int block = 0; block < kLines / kBlock; ++block) {
        const auto start = Clock::now();
        for (int i = block * kBlock; i < (block + 1) * kBlock; ++i) {
            view->AddLine(static_cast<LogMessageType>(i % 4), Text(i), wxDateTime::Now());
        }
        const double log = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kBlock;

        const auto floorStart = Clock::now();
        for (int i = block * kBlock; i < (block + 1) * kBlock; ++i) {
            if (floorLines == CStatusView::kMaxLines) {
                floor->Clear();
                floorLines = 0;
            }
            floor->AppendText(floorLines ? wxS("\n") + Text(i) : Text(i));
            ++floorLines;
        }
        const double bare = std::chrono::duration<double, std::micro>(Clock::now() - floorStart).count() / kBlock;

        const auto trimmedStart = Clock::now();
        for (int i = block * kBlock; i < (block + 1) * kBlock; ++i) {
            if (trimmedLines == CStatusView::kMaxLines) {
                trimmed->Remove(0, trimmed->XYToPosition(0, 10));
                trimmedLines -= 10;
            }
            trimmed->AppendText(trimmedLines ? wxS("\n") + Text(i) : Text(i));
            ++trimmedLines;
        }
        const double trim = std::chrono::duration<double, std::micro>(Clock::now() - trimmedStart).count() / kBlock;
        wxTheApp->ProcessPendingEvents();
        std::printf("| %d | %.1f | %.1f | %.2f | %.1f | %.2f | %.1f |\n", (block + 1) * kBlock, log, bare, log / bare,
                    trim, log / trim, ResidentKiB() / 1024.0);
        std::fflush(stdout);
    }
    if (view->GetLineCount() > CStatusView::kMaxLines) {
        ks::bench::Fail("the log holds more than its 1000 lines");
    }
    if (trimmed->GetNumberOfLines() > CStatusView::kMaxLines) {
        ks::bench::Fail("the trimmed floor holds more than 1000 lines");
    }
    return 0;
}
