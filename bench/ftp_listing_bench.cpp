// Lists one directory of 100,000 empty files (another count may be given)
// on proftpd on 127.0.0.1, plain FTP, through the engine (logon and a
// refreshed listing, parsed and put in the directory cache, as the client
// asks for it) and through curl in the same run. Two proftpd servers: one
// without MLST in its features, where the engine lists with LIST as curl
// does, timed against curl's raw LIST and curl --list-only (NLST); and one
// with it, where the engine lists with MLSD, timed against curl sending
// MLSD. Then vsftpd, when KS_VSFTPD names its program (see
// vsftpd_bench_peer.h), with LIST. Each figure is the median (and the best)
// of three runs (or as many rounds as given), each run a fresh logon as
// curl's is; the clients take turns in going first. Every run is shown on
// the standard error. Needs root (the servers).
//   KS_VSFTPD=<dir>/usr/sbin/vsftpd build/bench/bench/ftp_listing_bench [entries [rounds [proftpd|vsftpd]]]

#include "ftp_bench_session.h"
#include "vsftpd_bench_peer.h"

#include "engine/commands.h"
#include "engine/listing/directory_listing.h"

#include "support/proftpd_peer.h"
#include "support/test_environment.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ks::bench::Clock;
using ks::bench::CpuSeconds;
using ks::bench::Fail;
using ks::bench::Median;
using ks::bench::Seconds;

size_t CountLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// One curl run writing to `out`; its wall time.
double Curl(std::vector<std::string> args, const std::string& out)
{
    args.insert(args.end(), {"-o", out});
    return ks::bench::TimeProgram(args).wall;
}

class Engine : public ks::bench::CBenchFtpEngine
{
public:
    // Logon and the listing of `dir`; the wall time.
    double List(const CServer& server, const wxString& dir)
    {
        const auto start = Clock::now();
        Connect(server);
        if (Run(CListCommand(CServerPath(dir), wxString(), LIST_FLAG_REFRESH)) != KS_REPLY_OK) {
            Fail("listing failed");
        }
        return Seconds(start);
    }

    size_t CachedEntries(const wxString& dir)
    {
        CDirectoryListing listing;
        if (harness.engine.CacheLookup(CServerPath(dir), listing) != KS_REPLY_OK) {
            return 0;
        }
        return listing.GetCount();
    }
};

// One server to list: its name in the output, where it listens, the logon
// (no user: anonymous) and whether the engine lists with MLSD there.
struct Target
{
    std::string name;
    int port{0};
    std::string user;
    std::string password;
    bool mlsd{false};
};

// One server's listing through the engine and through curl with the same
// listing command, and, for LIST, the names alone. Median and best of
// `rounds` each: the machine may be busy with other work now and then.
// Runs alternate.
bool Compare(const Target& target, const std::string& local, int entries, int rounds)
{
    CServer server;
    server.SetProtocol(INSECURE_FTP);
    server.SetHost("127.0.0.1", static_cast<unsigned>(target.port));
    if (target.user.empty()) {
        server.SetLogonType(ANONYMOUS);
    }
    else {
        server.SetLogonType(NORMAL);
        server.SetUser(wxString::FromUTF8(target.user), wxString::FromUTF8(target.password));
    }

    const std::string config = local + "/curl.config";
    std::ofstream(config) << (target.user.empty() ? std::string()
                                                  : "user = \"" + target.user + ":" + target.password + "\"\n");
    const std::string url = "ftp://127.0.0.1:" + std::to_string(target.port) + "/big/";
    auto curl = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {"curl", "-sS", "--fail", "-K", config};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const bool mlsd = target.mlsd;
    // MLSD lists "." and ".." too.
    const size_t rawLines = size_t(entries) + (mlsd ? 2 : 0);

    // The engine learns once per server what it supports ("LIST -a" and
    // the like); a small listing settles that before the timed runs.
    Engine().List(server, "/");

    std::vector<double> ours, oursCpu, raw, names;
    bool ok = true;
    const char* command = mlsd ? "MLSD" : "LIST";
    auto runEngine = [&] {
        Engine engine;
        const double cpuBefore = CpuSeconds();
        const double wall = engine.List(server, "/big");
        const double cpu = CpuSeconds() - cpuBefore;
        ours.push_back(wall);
        oursCpu.push_back(cpu);
        ok = ok && engine.CachedEntries("/big") == size_t(entries);
        std::fprintf(stderr, "%s %s engine %7.3f s (CPU %.3f s)\n", target.name.c_str(), command, wall, cpu);
    };
    auto runCurl = [&] {
        const double wall = Curl(curl(mlsd ? std::vector<std::string>{"-X", "MLSD", url}
                                           : std::vector<std::string>{url}),
                                 local + "/list.txt");
        raw.push_back(wall);
        ok = ok && CountLines(local + "/list.txt") == rawLines;
        std::fprintf(stderr, "%s %s curl   %7.3f s\n", target.name.c_str(), command, wall);
    };
    for (int round = 0; round < rounds; ++round) {
        if (round % 2) {
            runCurl();
            runEngine();
        }
        else {
            runEngine();
            runCurl();
        }
        if (!mlsd) {
            names.push_back(Curl(curl({"--list-only", url}), local + "/names.txt"));
            ok = ok && CountLines(local + "/names.txt") == size_t(entries);
        }
    }

    const char* name = target.name.c_str();
    std::printf("%s %s: engine (logon, listing, parse, cache) median %7.3f s, best %7.3f s, CPU median %.3f s\n",
                name, command, Median(ours), *std::min_element(ours.begin(), ours.end()), Median(oursCpu));
    std::printf("%s %s: curl, raw %s                      median %7.3f s, best %7.3f s   engine/curl ratio of "
                "medians %.2f, of bests %.2f\n",
                name, command, command, Median(raw), *std::min_element(raw.begin(), raw.end()),
                Median(ours) / Median(raw),
                *std::min_element(ours.begin(), ours.end()) / *std::min_element(raw.begin(), raw.end()));
    if (!mlsd) {
        std::printf("%s %s: curl --list-only (NLST)             median %7.3f s   engine/curl ratio of medians %.2f\n",
                    name, command, Median(names), Median(ours) / Median(names));
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // "proftpd" or "vsftpd": that server alone.
    const std::string only = argc > 3 ? argv[3] : "";
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string root = ks::test::ProcessDir();
    setenv("HOME", root.c_str(), 1);

    // Without MLST in its features the engine lists with LIST, as curl
    // does; with it, with MLSD.
    ks::test::ProftpdPeer::Options listOnly;
    listOnly.advertise_mlst = false;
    ks::test::ProftpdPeer listServer(listOnly);
    ks::test::ProftpdPeer mlsdServer;
    bool ok = true;
    for (auto* proftpd : {&listServer, &mlsdServer}) {
        if (only == "vsftpd") {
            break;
        }
        proftpd->Start();
        ks::bench::MakeDirectoryOfEmptyFiles(proftpd->HomeDir() + "/big", entries);
        const bool mlsd = proftpd == &mlsdServer;
        std::printf("%d entries, proftpd on 127.0.0.1:%d%s\n", entries, proftpd->Port(),
                    mlsd ? "" : ", MLST not advertised");
        ok = Compare({"proftpd", proftpd->Port(), proftpd->User(), proftpd->Password(), mlsd},
                     ks::test::MakeTempDir("local"), entries, rounds) &&
             ok;
        proftpd->Stop();
    }

    // vsftpd knows no MLSD: LIST only. It sends the listing once it has
    // read and sorted the whole directory.
    if (only == "proftpd") {
    }
    else if (ks::bench::CVsftpdBenchPeer::Program().empty()) {
        std::printf("vsftpd: skipped (KS_VSFTPD names no program)\n");
    }
    else {
        ks::bench::CVsftpdBenchPeer vsftpd;
        vsftpd.Start();
        ks::bench::MakeDirectoryOfEmptyFiles(vsftpd.RootDir() + "/big", entries);
        std::printf("%d entries, vsftpd on 127.0.0.1:%d\n", entries, vsftpd.Port());
        ok = Compare({"vsftpd", vsftpd.Port(), "", "", false}, ks::test::MakeTempDir("local"), entries, rounds) && ok;
        vsftpd.Stop();
    }
    std::printf("all entries seen: %s\n", ok ? "yes" : "NO");
    std::filesystem::remove_all(root);
    return ok ? 0 : 1;
}
