// The transfer queue processing many small files against one proftpd on
// 127.0.0.1, through the test host's queue (real engines, the request
// queue, the queue's notebook on the harness's Xvfb display), against lftp
// doing the same in the same run, uploads and downloads:
// - 2,000 files of 4 KiB over explicit TLS with "Number of Transfers" 1
//   and 4, against lftp's mput / mget, serial and with 4 in parallel
//   ("-P 4");
// - 10,000 empty files over plain FTP with 10 transfers, against lftp's
//   mput / mget -P 10.
// Each side includes its logons. Files per second, milliseconds per file,
// CPU of our whole process and of lftp; the longest gap of the event loop
// (a repeating 10 ms timer) while the queue works, and how often the queue
// list painted meanwhile. Then the CPU time of
// the GUI thread for ten transfer status lines repainting at once, against
// ten bare windows drawing the same texts and bars. Median of three rounds
// (the clients take turns in going first). Needs root (the proftpd peer).
// A divisor of the file counts makes shorter rounds while trying things out,
// and a text keeps only the rows whose name holds it ("upload, 10000").
//   build/bench/bench/queue_transfer_bench [rounds] [divisor] [rows]

#include "bench_gui.h"
#include "engine/server.h"
#include "engine/transfer_status.h"
#include "interface/app/option_table.h"
#include "interface/queue/queue_view.h"
#include "interface/queue/queue_view_failed.h"
#include "interface/queue/queue.h"
#include "interface/queue/status_line_ctrl.h"
#include "interface/queue/status_line_slot.h"
#include "support/host/test_host.h"
#include "support/proftpd_peer.h"

#include <wx/dcbuffer.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ks::bench::Clock;
using ks::bench::Cost;
using ks::bench::Fail;
using ks::bench::LoopGaps;
using ks::bench::Median;
using ks::bench::Seconds;

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Case
{
    std::string what;
    std::string sources;  // folder of the files: local for uploads, on the server's home for downloads
    int files;
    int transfers;
    bool tls;
    bool download;
};

struct Figures
{
    std::vector<double> ours, oursCpu, gap, lftp, lftpCpu, paints;
};

int CountFiles(const fs::path& dir)
{
    int n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        n += entry.is_regular_file();
    }
    return n;
}

// A remote folder that the server's user (nobody) may write to.
void MakeRemoteDir(const std::string& home, const std::string& name)
{
    fs::remove_all(home + "/" + name);
    fs::create_directory(home + "/" + name);
    fs::permissions(home + "/" + name, fs::perms::all);
}

// Every file of the case queued, an upload into the server's folder `dir`
// or a download into the local folder `dir`, then processed until the queue
// is idle again.
Cost RunQueue(ks::test::TestHost& host, const Case& c, const ks::test::ProftpdPeer& proftpd, const std::string& dir,
              double& gap, long& paints)
{
    CServer server;
    server.SetProtocol(c.tls ? FTPES : INSECURE_FTP);
    server.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(proftpd.Port()));
    server.SetLogonType(NORMAL);
    server.SetUser(wxString::FromUTF8(proftpd.User()), wxString::FromUTF8(proftpd.Password()));
    COptions::Get()->SetIntOption(OPTION_NUMTRANSFERS, c.transfers);

    CQueueView& view = host.QueueView();
    const CLocalPath local(wxString::FromUTF8((c.download ? dir : c.sources) + "/"));
    const CServerPath remote(wxString::FromUTF8("/" + (c.download ? c.sources : dir)));
    const int64_t size = c.tls ? 4096 : 0;

    LoopGaps gaps;
    ks::bench::PaintCounter listPaints(&view);
    gaps.Start();
    const double cpu = ks::bench::CpuSeconds();
    const auto start = Clock::now();
    for (int i = 0; i < c.files; ++i) {
        view.QueueFile(true, c.download, wxString::Format("f%d.bin", i), wxString(), local, remote, server, size);
    }
    view.FinishQueueing(false);
    view.SetActive(true);
    LoopGaps::RunUntil([&] { return !view.IsActive() && view.GetActiveCount() == 0; });
    const Cost cost{Seconds(start), ks::bench::CpuSeconds() - cpu};
    gap = gaps.Stop();
    paints = listPaints.Paints();
    if (!host.Queue().GetQueueView_Failed()->GetServers().empty()) {
        Fail(c.what + ": transfers failed");
    }
    if (CountFiles(c.download ? dir : proftpd.HomeDir() + "/" + dir) != c.files) {
        Fail(c.what + ": files missing");
    }
    return cost;
}

Cost RunLftp(const ks::test::ProftpdPeer& proftpd, const Case& c, const std::string& dir, const std::string& scratch)
{
    // The settings and the logon in a script: the password stays off the
    // command line.
    const std::string script = scratch + "/lftp.script";
    std::ofstream out(script);
    if (c.tls) {
        out << "set ftp:ssl-force true\nset ftp:ssl-protect-data true\n"
            << "set ssl:verify-certificate yes\nset ssl:ca-file " << proftpd.CaFile() << "\n";
    }
    else {
        out << "set ftp:ssl-allow false\n";
    }
    const std::string parallel = c.transfers > 1 ? "-P " + std::to_string(c.transfers) + " " : "";
    out << "set net:max-retries 1\nset xfer:clobber on\n"
        << "open -u " << proftpd.User() << "," << proftpd.Password() << " ftp://127.0.0.1:" << proftpd.Port() << "\n";
    if (c.download) {
        out << "lcd " << dir << "\ncd /" << c.sources << "\nmget " << parallel << "*.bin\n";
    }
    else {
        out << "lcd " << c.sources << "\nmput " << parallel << "-O " << dir << " *.bin\n";
    }
    out.close();
    const Cost cost = ks::bench::TimeProgram({"lftp", "-f", script});
    if (CountFiles(c.download ? dir : proftpd.HomeDir() + "/" + dir) != c.files) {
        Fail(c.what + ": lftp left files out");
    }
    return cost;
}

// The queue's slot as a status line sees it: transferring, no engine.
class Slot final : public CStatusLineSlot
{
public:
    CKestrelonEngine* GetEngine() const override { return nullptr; }
    Phase GetPhase() const override { return Phase::transferring; }
    const CServer& GetServer() const override { return server_; }
    void OnTransferMadeProgress() override {}
    void OnTotalSizeKnown(int64_t) override {}

private:
    CServer server_;
};

// The floor: a window that draws the three texts and the bar of a status
// line, double-buffered as the line is, without caching anything.
class BareLine final : public wxWindow
{
public:
    BareLine(wxWindow* parent, const wxRect& rect)
        : wxWindow(parent, wxID_ANY, rect.GetPosition(), rect.GetSize())
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(this);
            const wxSize size = GetClientSize();
            dc.SetBackground(GetBackgroundColour());
            dc.Clear();
            dc.DrawText(wxString::Format("%02d:%02d:%02d elapsed", 0, 0, value % 60), 5, 2);
            dc.DrawText(wxString::Format("%02d:%02d:%02d left", 0, 1, 59 - value % 60), 150, 2);
            dc.SetPen(*wxBLACK_PEN);
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.DrawRectangle(300, 2, 102, size.y - 4);
            dc.SetBrush(*wxBLUE_BRUSH);
            dc.DrawRectangle(301, 3, value % 100, size.y - 6);
            dc.DrawText(wxString::Format("%d.%d%%", value % 100, value % 10), 335, 2);
            dc.DrawText(wxString::Format("%d bytes (%d.0 KiB/s)", value * 4096, value), 420, 2);
            ++paints;
        });
    }
    int value{};
    int paints{};
};

struct Repaint
{
    double ours{};
    double bare{};
};

// CPU of this thread per repaint of all ten lines, over `rounds` rounds.
Repaint TenStatusLines(int rounds)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("Status lines"), wxPoint(0, 0), wxSize(900, 560));
    auto* panel = new wxPanel(frame);
    frame->Show();
    constexpr int kLines = 10;
    constexpr int kHeight = 22;
    std::vector<Slot> slots(kLines);
    std::vector<CStatusLineCtrl*> lines;
    std::vector<BareLine*> bare;
    const wxDateTime started = wxDateTime::UNow() - wxTimeSpan::Seconds(30);
    for (int i = 0; i < kLines; ++i) {
        lines.push_back(new CStatusLineCtrl(panel, slots[i], wxRect(0, 2 * i * kHeight, 880, kHeight),
                                            [] { return wxDateTime::UNow(); }));
        bare.push_back(new BareLine(panel, wxRect(0, (2 * i + 1) * kHeight, 880, kHeight)));
    }
    LoopGaps::RunUntil([&] { return frame->IsShownOnScreen() && lines.back()->GetDrawn().paints > 0; });
    LoopGaps::RunFor(0.2);

    Repaint r;
    CTransferStatus status(int64_t(1) << 30, 0, false);
    status.started = started;
    status.madeProgress = true;
    double cpu = ThreadCpuSeconds();
    for (int round = 1; round <= rounds; ++round) {
        std::vector<int> before;
        for (int i = 0; i < kLines; ++i) {
            before.push_back(lines[i]->GetDrawn().paints);
            status.currentOffset = int64_t(round) * 7919 * 4096 + i;
            lines[i]->SetTransferStatus(status);
        }
        LoopGaps::RunUntil([&] {
            for (int i = 0; i < kLines; ++i) {
                if (lines[i]->GetDrawn().paints == before[i]) {
                    return false;
                }
            }
            return true;
        });
    }
    r.ours = (ThreadCpuSeconds() - cpu) / rounds;

    cpu = ThreadCpuSeconds();
    for (int round = 1; round <= rounds; ++round) {
        std::vector<int> before;
        for (BareLine* line : bare) {
            before.push_back(line->paints);
            line->value = round;
            line->Refresh(false);
        }
        LoopGaps::RunUntil([&] {
            for (int i = 0; i < kLines; ++i) {
                if (bare[i]->paints == before[i]) {
                    return false;
                }
            }
            return true;
        });
    }
    r.bare = (ThreadCpuSeconds() - cpu) / rounds;
    frame->Destroy();
    LoopGaps::RunFor(0.1);
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int divisor = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    // Only the rows whose name holds this text (for a profile of one row).
    const std::string only = argc > 3 ? argv[3] : "";
    const std::string root = ks::test::MakeTempDir("queue-transfer-bench");
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);

    // The kernel picks the passive ports: ten parallel downloads of many
    // empty files would use up a fixed range of ten while its ports wait
    // out TIME_WAIT.
    ks::test::ProftpdPeer::Options options;
    options.passive_ports = 0;
    ks::test::ProftpdPeer proftpd(options);
    proftpd.Start();
    const std::string home = proftpd.HomeDir();

    // The trusted authorities: the system's, as a user has them, and the
    // test's CA that signed the server's certificate.
    const std::string bundle = root + "/authorities.pem";
    {
        std::ofstream out(bundle);
        for (const std::string& part : {std::string("/etc/ssl/certs/ca-certificates.crt"), proftpd.CaFile()}) {
            std::ifstream in(part);
            out << in.rdbuf() << "\n";
        }
    }
    setenv("SSL_CERT_FILE", bundle.c_str(), 1);

    // Uploads read their files from local folders; downloads take the same
    // files from folders of the server's home that its user (nobody) may read.
    const int small = 2000 / divisor;
    const int empty = 10000 / divisor;
    std::vector<Case> cases;
    for (bool download : {false, true}) {
        const std::string direction = download ? "download, " : "upload, ";
        const std::string smallDir = download ? "small" : root + "/small";
        const std::string emptyDir = download ? "empty" : root + "/empty";
        cases.push_back({direction + std::to_string(small) + " x 4 KiB, TLS, 1 transfer", smallDir, small, 1, true, download});
        cases.push_back({direction + std::to_string(small) + " x 4 KiB, TLS, 4 transfers", smallDir, small, 4, true, download});
        cases.push_back(
            {direction + std::to_string(empty) + " empty, plain, 10 transfers", emptyDir, empty, 10, false, download});
    }
    cases.erase(std::remove_if(cases.begin(), cases.end(),
                               [&](const Case& c) { return c.what.find(only) == std::string::npos; }),
                cases.end());
    for (const std::string& folder : {root, home}) {
        fs::create_directory(folder + "/small");
        fs::create_directory(folder + "/empty");
        for (int i = 0; i < small; ++i) {
            ks::bench::MakeFile(folder + "/small/f" + std::to_string(i) + ".bin", 4096);
        }
        for (int i = 0; i < empty; ++i) {
            std::ofstream(folder + "/empty/f" + std::to_string(i) + ".bin");
        }
        for (const char* sub : {"/small", "/empty"}) {
            fs::permissions(folder + sub, fs::perms::all);
            for (const auto& entry : fs::directory_iterator(folder + sub)) {
                fs::permissions(entry.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
            }
        }
    }

    ks::bench::GuiBench gui(1280, 1024);
    std::fprintf(stderr, "status lines\n");
    std::vector<double> linesOurs, linesBare;
    for (int round = 0; round < rounds; ++round) {
        const Repaint r = TenStatusLines(200);
        linesOurs.push_back(r.ours);
        linesBare.push_back(r.bare);
    }

    std::vector<Figures> figures(cases.size());
    {
        ks::test::TestHost host;
        host.Frame().SetSize(wxSize(1000, 700));
        int run = 0;
        for (int round = 0; round < rounds; ++round) {
            for (size_t i = 0; i < cases.size(); ++i) {
                const Case& c = cases[i];
                for (int side = 0; side < 2; ++side) {
                    const std::string name = "run" + std::to_string(run++);
                    // Uploads go into a folder of the server, downloads into a local one.
                    const std::string dir = c.download ? root + "/" + name : name;
                    if (c.download) {
                        fs::create_directory(dir);
                    }
                    else {
                        MakeRemoteDir(home, dir);
                    }
                    std::fprintf(stderr, "round %d: %s, %s\n", round + 1, c.what.c_str(),
                                 (side + round) % 2 ? "lftp" : "queue");
                    if ((side + round) % 2 == 0) {
                        double gap = 0;
                        long paints = 0;
                        const Cost cost = RunQueue(host, c, proftpd, dir, gap, paints);
                        figures[i].paints.push_back(static_cast<double>(paints) / cost.wall);
                        figures[i].ours.push_back(cost.wall);
                        figures[i].oursCpu.push_back(cost.cpu);
                        figures[i].gap.push_back(gap);
                    }
                    else {
                        const Cost cost = RunLftp(proftpd, c, dir, root);
                        figures[i].lftp.push_back(cost.wall);
                        figures[i].lftpCpu.push_back(cost.cpu);
                    }
                    fs::remove_all(c.download ? dir : home + "/" + dir);
                }
            }
        }
    }

    std::printf("| files | queue s | files/s | ms/file | CPU s | lftp s | lftp ms/file | lftp CPU s | time ratio | "
                "CPU ratio | longest loop gap ms | queue list paints/s |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (size_t i = 0; i < cases.size(); ++i) {
        const Figures& f = figures[i];
        const double ours = Median(f.ours);
        const double lftp = Median(f.lftp);
        const double files = cases[i].files;
        std::printf("| %s | %.2f | %.0f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f | %.0f |\n",
                    cases[i].what.c_str(), ours, files / ours, ours / files * 1e3, Median(f.oursCpu), lftp,
                    lftp / files * 1e3, Median(f.lftpCpu), ours / lftp, Median(f.oursCpu) / Median(f.lftpCpu),
                    Median(f.gap) * 1e3, Median(f.paints));
        std::string runs;
        for (size_t r = 0; r < f.ours.size(); ++r) {
            runs += (r ? ", " : "") + std::to_string(f.ours[r]).substr(0, 5) + "/" + std::to_string(f.lftp[r]).substr(0, 5);
        }
        std::printf("  runs (queue/lftp s): %s; longest gaps ms:", runs.c_str());
        for (double g : f.gap) {
            std::printf(" %.0f", g * 1e3);
        }
        std::printf("\n");
    }
    std::printf("ten status lines repainting at once, GUI thread CPU: %.3f ms; ten bare windows drawing the same: "
                "%.3f ms; ratio %.2f\n",
                Median(linesOurs) * 1e3, Median(linesBare) * 1e3, Median(linesOurs) / Median(linesBare));
    proftpd.Stop();
    return 0;
}
