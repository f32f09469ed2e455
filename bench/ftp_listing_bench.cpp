// Lists one directory of 100,000 empty files (another count may be given)
// on proftpd on 127.0.0.1, plain FTP, through the engine (logon and a
// refreshed listing, parsed and put in the directory cache, as the client
// asks for it) and through curl in the same run. Two servers: one without
// MLST in its features, where the engine lists with LIST as curl does, timed
// against curl's raw LIST and curl --list-only (NLST); and one with it,
// where the engine lists with MLSD, timed against curl sending MLSD. Each
// figure is the best of three runs (or as many rounds as given), each run a
// fresh logon as curl's is; the clients take turns in going first. Every run
// is shown on the standard error. Needs root (the proftpd peer).
//   build/bench/bench/ftp_listing_bench [entries [rounds]]

#include "ftp_bench_session.h"

#include "engine/commands.h"
#include "engine/directory_listing.h"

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

struct Figures
{
    double wall{1e9};
    double cpu{0};  // the engine's own, for its fastest run
};

// One server's listing through the engine and through curl with the same
// listing command, and, for LIST, the names alone. Best of `rounds` each:
// the machine may be busy with other work now and then. Runs alternate.
bool Compare(ks::test::ProftpdPeer& proftpd, const std::string& local, int entries, int rounds, bool mlsd)
{
    CServer server;
    server.SetProtocol(INSECURE_FTP);
    server.SetHost("127.0.0.1", static_cast<unsigned>(proftpd.Port()));
    server.SetLogonType(NORMAL);
    server.SetUser(wxString::FromUTF8(proftpd.User()), wxString::FromUTF8(proftpd.Password()));

    const std::string config = local + "/curl.config";
    std::ofstream(config) << "user = \"" << proftpd.User() << ":" << proftpd.Password() << "\"\n";
    const std::string url = "ftp://127.0.0.1:" + std::to_string(proftpd.Port()) + "/big/";
    auto curl = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {"curl", "-sS", "--fail", "-K", config};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // MLSD lists "." and ".." too.
    const size_t rawLines = size_t(entries) + (mlsd ? 2 : 0);

    // The engine learns once per server what it supports ("LIST -a" and
    // the like); a small listing settles that before the timed runs.
    Engine().List(server, "/");

    Figures ours, raw, names;
    bool ok = true;
    const char* command = mlsd ? "MLSD" : "LIST";
    auto runEngine = [&] {
        Engine engine;
        const double cpuBefore = CpuSeconds();
        const double wall = engine.List(server, "/big");
        const double cpu = CpuSeconds() - cpuBefore;
        if (wall < ours.wall) {
            ours = {wall, cpu};
        }
        ok = ok && engine.CachedEntries("/big") == size_t(entries);
        std::fprintf(stderr, "%s engine %7.3f s (CPU %.3f s)\n", command, wall, cpu);
    };
    auto runCurl = [&] {
        const double wall = Curl(curl(mlsd ? std::vector<std::string>{"-X", "MLSD", url}
                                           : std::vector<std::string>{url}),
                                 local + "/list.txt");
        raw.wall = std::min(raw.wall, wall);
        ok = ok && CountLines(local + "/list.txt") == rawLines;
        std::fprintf(stderr, "%s curl   %7.3f s\n", command, wall);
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
            names.wall = std::min(names.wall, Curl(curl({"--list-only", url}), local + "/names.txt"));
            ok = ok && CountLines(local + "/names.txt") == size_t(entries);
        }
    }

    std::printf("%s: engine (logon, listing, parse, cache) %7.3f s, CPU %.3f s\n", command, ours.wall, ours.cpu);
    std::printf("%s: curl, raw %s                        %7.3f s   engine/curl ratio %.2f\n", command, command,
                raw.wall, ours.wall / raw.wall);
    if (!mlsd) {
        std::printf("%s: curl --list-only (NLST)               %7.3f s   engine/curl ratio %.2f\n", command,
                    names.wall, ours.wall / names.wall);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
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
        proftpd->Start();
        ks::bench::MakeDirectoryOfEmptyFiles(proftpd->HomeDir() + "/big", entries);
        std::printf("%d entries, proftpd on 127.0.0.1:%d%s\n", entries, proftpd->Port(),
                    proftpd == &listServer ? ", MLST not advertised" : "");
        ok = Compare(*proftpd, ks::test::MakeTempDir("local"), entries, rounds, proftpd == &mlsdServer) && ok;
        proftpd->Stop();
    }
    std::printf("all entries seen: %s\n", ok ? "yes" : "NO");
    std::filesystem::remove_all(root);
    return ok ? 0 : 1;
}
