// The client's start and its listings, on the harness's Xvfb display
// against one proftpd 1.3.8 on 127.0.0.1 (plain FTP):
// - the program as the launcher starts it (`TessalineConsole` with the
//   account, in the harness's private environment): from starting the
//   process to its main window on the screen, against xmessage (an X
//   program that only opens a window) started the same way;
// - the main window made in this process as start-up makes it (the steps
//   between the start-up profile records "CMainFrame::CMainFrame" and the
//   end of OnInit): the constructor, the window drawn, and the first
//   listing shown in the remote list (the connect of the constructor's last
//   step), against lftp logging in and listing the same directory;
// - the latency from the tab engines' dispatch receiving the notification event
//   that carries a listing to the tab's views showing it and the list
//   drawn (entering directories of 1,000 and 10,000 files), against the
//   remote list alone showing the same listing.
// Best of five each.
//
// startup_bench [rounds]

#include "bench_gui.h"
#include "engine/ks_event.h"
#include "engine/listing/directory_listing.h"
#include "interface/app/theme_provider.h"
#include "interface/app/xrc_files.h"
#include "interface/frame/context_control.h"
#include "interface/frame/main_frame.h"
#include "interface/frame/toolbar_xml_handler.h"
#include "interface/tab/engine_notification_dispatch.h"
#include "interface/tab/state.h"
#include "interface/tab/state_event_handler.h"
#include "interface/views/remote/remote_list_view.h"
#include "support/peer_process.h"
#include "support/private_environment.h"
#include "support/proftpd_peer.h"

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using ks::bench::Clock;
using ks::bench::LoopGaps;
using ks::bench::Seconds;

// Polls the display without a pause until a visible window's title
// matches; the seconds since `start`.
double SecondsToWindow(const ks::test::XvfbDisplay& display, const std::string& title, Clock::time_point start)
{
    for (;;) {
        const ks::test::ProgramResult r =
            ks::test::RunProgram({"xdotool", "search", "--onlyvisible", "--name", title}, display.Env(), {},
                                 std::chrono::seconds(10));
        if (r.exit_code == 0 && !r.out.empty()) {
            return Seconds(start);
        }
        if (Seconds(start) > 120) {
            ks::bench::Fail("no window " + title);
        }
    }
}

// Notes when the frame's dispatch is handed an engine's notification event
// (this handler is bound last, so it runs first) and when
// the tab's state announces a new listing (after the views, which
// registered first).
class ListingClock final : public CStateEventHandler
{
public:
    ListingClock(CMainFrame& frame, CState& state)
        : CStateEventHandler(&state)
    {
        frame.GetDispatch().Bind(EVT_ENGINE_NOTIFICATION, [this](wxKsEvent& event) {
            lastEvent = Clock::now();
            event.Skip();
        });
        state.RegisterHandler(this, STATECHANGE_REMOTE_DIR);
    }
    void OnStateChange(CState*, t_statechange_notifications, const wxString&, const void*) override
    {
        eventOfListing = lastEvent;
        listed = Clock::now();
        ++listings;
    }
    Clock::time_point lastEvent;
    Clock::time_point eventOfListing;
    Clock::time_point listed;
    int listings{};
};

void LoadResources()
{
    wxInitAllImageHandlers();
    wxXmlResource::Get()->InitAllHandlers();
    wxXmlResource::Get()->InsertHandler(new wxToolBarXmlHandlerEx);
    CLocalPath resources;
    resources.SetPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/"));
    for (const wxString& file : XrcFilesToLoad(resources)) {
        wxXmlResource::Get()->Load(file);
    }
    CThemeProvider::SetResourceDirSource([resources] { return resources; });
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    ks::bench::GuiBench gui(1280, 1024);
    gui.UseOwnSettingsDir("startup-settings");
    gui.ShowEveryEntry();
    COptions::Get()->SetIntOption(OPTION_RECONNECTCOUNT, 0);

    ks::test::ProftpdPeer::Options options;
    options.tls = false;
    ks::test::ProftpdPeer ftp(options);
    const std::string ftpHome = ftp.HomeDir();
    for (int i = 0; i < 20; ++i) {
        ks::bench::MakeFile(ftpHome + "/file" + std::to_string(i) + ".txt", 100);
    }
    ks::bench::MakeDirectoryOfEmptyFiles(ftpHome + "/d1000", 1000);
    ks::bench::MakeDirectoryOfEmptyFiles(ftpHome + "/d10000", 10000);
    ftp.Start();
    const std::string account = " 127.0.0.1~" + std::to_string(ftp.Port()) + "~" + ftp.User() + "~" + ftp.Password();

    // ---- The program, to its main window.
    ks::test::PrivateEnvironment env;
    env.UseDisplay(gui.Display());
    const std::string home = ks::test::MakeTempDir("home");
    env.Set("HOME", home);
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                 "XDG_RUNTIME_DIR", "TMPDIR"}) {
        if (std::getenv(variable)) {
            env.Set(variable, home);
        }
    }
    const std::string data = ks::test::MakeTempDir("data");
    std::filesystem::copy(ks::test::SourceDir() + "/resources", data + "/resources",
                          std::filesystem::copy_options::recursive);
    env.SetDataDir(data);
    const std::string program = ks::test::ProgramDir() + "/TessalineConsole";
    const auto timeToWindow = [&](const std::vector<std::string>& argv, const std::string& title) {
        ks::test::PeerProcess process("started", ks::test::MakeTempDir("started"));
        const auto start = Clock::now();
        env.Start(process, argv);
        const double seconds = SecondsToWindow(gui.Display(), title, start);
        process.Stop();
        return seconds;
    };
    std::vector<double> clientWindow;
    std::vector<double> xmessageWindow;
    for (int i = 0; i < rounds; ++i) {
        clientWindow.push_back(timeToWindow({program, account}, "^(Kestrelon|\xe6\x99\xa8\xe5\xb8\x86\xe4\xba\x91\xe7\x9b\x98)$"));
        xmessageWindow.push_back(timeToWindow({"xmessage", "-title", "startbench", "started"}, "^startbench$"));
    }

    // ---- The main window in this process, to its first listing.
    LoadResources();
    const std::string ftpUrl = "ftp://127.0.0.1:" + std::to_string(ftp.Port());
    std::vector<double> constructed;
    std::vector<double> drawn;
    std::vector<double> firstListing;
    std::vector<double> lftp;
    std::vector<double> gaps;
    CMainFrame* frame = nullptr;
    for (int i = 0; i < rounds; ++i) {
        lftp.push_back(ks::bench::TimeProgram({"lftp", "-u", ftp.User() + "," + ftp.Password(), "-e",
                                               "set ftp:ssl-allow no; cls -1; exit", ftpUrl},
                                              "/dev/null")
                           .wall);
        delete frame;
        gui.Pump();
        const auto start = Clock::now();
        frame = new CMainFrame(wxString::FromUTF8(account));
        constructed.push_back(Seconds(start));
        ks::bench::PaintCounter paints(frame->GetContextControl()->GetCurrentControls()->remoteList);
        frame->Show();
        LoopGaps::RunUntil([&] { return paints.Paints() > 0; });
        drawn.push_back(Seconds(start));
        CRemoteListView* list = frame->GetContextControl()->GetCurrentControls()->remoteList;
        long painted = paints.Paints();
        LoopGaps::RunUntil([&] {
            if (list->GetItemCount() <= 1) {
                painted = paints.Paints();
                return false;
            }
            return paints.Paints() > painted;
        });
        firstListing.push_back(Seconds(start));
    }

    // ---- From the listing's notification to the views.
    CState& state = *CContextManager::Get()->GetCurrentContext();
    ListingClock clock(*frame, state);
    CRemoteListView* list = frame->GetContextControl()->GetCurrentControls()->remoteList;
    ks::bench::PaintCounter paints(list);
    struct Latency
    {
        std::vector<double> views, drawn, alone, loopGap;
    };
    Latency latencies[2];
    const char* const dirs[] = {"/d1000", "/d10000"};
    std::shared_ptr<const CDirectoryListing> listings[2];
    for (int i = 0; i < rounds; ++i) {
        for (int d = 0; d < 2; ++d) {
            LoopGaps loopGaps;
            loopGaps.Start();
            const int before = clock.listings;
            const long paintsBefore = paints.Paints();
            if (!state.ChangeRemoteDir(CServerPath(wxString::FromUTF8(dirs[d])))) {
                ks::bench::Fail("no directory change");
            }
            LoopGaps::RunUntil([&] { return clock.listings > before && state.IsRemoteIdle(); });
            const Clock::time_point listed = clock.listed;
            LoopGaps::RunUntil([&] { return paints.Paints() > paintsBefore; });
            const double toDrawn = std::chrono::duration<double>(Clock::now() - clock.eventOfListing).count();
            latencies[d].views.push_back(std::chrono::duration<double>(listed - clock.eventOfListing).count());
            latencies[d].drawn.push_back(toDrawn);
            latencies[d].loopGap.push_back(loopGaps.Stop());
            if (list->GetItemCount() != (d ? 10001 : 1001)) {
                ks::bench::Fail("the list does not show the directory");
            }
            listings[d] = state.GetRemoteDir();
            if (!state.ChangeRemoteDir(CServerPath(wxS("/")))) {
                ks::bench::Fail("no directory change");
            }
            LoopGaps::RunUntil([&] { return state.IsRemoteIdle() && list->GetItemCount() == 23; });
        }
    }
    state.UnregisterHandler(&clock, STATECHANGE_NONE);

    // The same listings shown by a remote list alone, of the same size.
    {
        const wxSize size = list->GetSize();
        auto* bare = new wxFrame(nullptr, wxID_ANY, wxS("Remote list alone"), wxPoint(0, 0), size);
        auto* alone = new CRemoteListView(bare, state);
        bare->SetSizer(new wxBoxSizer(wxVERTICAL));
        bare->GetSizer()->Add(alone, 1, wxEXPAND);
        bare->Show();
        gui.Pump();
        for (int i = 0; i < rounds; ++i) {
            for (int d = 0; d < 2; ++d) {
                alone->SetDirectoryListing(nullptr);
                const auto start = Clock::now();
                alone->SetDirectoryListing(listings[d]);
                latencies[d].alone.push_back(Seconds(start));
            }
        }
        delete bare;
    }

    const auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    const auto median = [](const std::vector<double>& v) { return ks::bench::Median(v); };
    std::printf("start-up: proftpd on 127.0.0.1, 20 files in the home directory; %d rounds\n", rounds);
    std::printf("%-58s %9s %9s %9s %9s %7s\n", "", "best s", "median s", "ref best", "ref med", "ratio");
    const auto row = [&](const char* what, const std::vector<double>& ours, const std::vector<double>& ref) {
        std::printf("%-58s %9.4f %9.4f %9.4f %9.4f %7.2f\n", what, best(ours), median(ours), best(ref), median(ref),
                    median(ours) / median(ref));
    };
    row("program start to main window (ref: xmessage)", clientWindow, xmessageWindow);
    row("frame: constructor (ref: lftp login + list)", constructed, lftp);
    row("frame: constructor to window drawn (ref: lftp)", drawn, lftp);
    row("frame: constructor to first listing drawn (ref: lftp)", firstListing, lftp);
    for (int d = 0; d < 2; ++d) {
        std::printf("listing of %s:\n", dirs[d]);
        row("  notification event to views updated (ref: list alone)", latencies[d].views, latencies[d].alone);
        row("  notification event to list drawn (ref: list alone)", latencies[d].drawn, latencies[d].alone);
        std::printf("  longest event-loop gap: median %.4f s\n", median(latencies[d].loopGap));
    }
    return 0;
}
