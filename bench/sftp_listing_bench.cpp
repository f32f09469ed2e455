// Lists one directory of 50,000 empty files (another count may be given) on
// sshd on 127.0.0.1 through the engine and zovozo (logon with a key and a
// refreshed listing, parsed and put in the directory cache, up to the
// listing notification) and through OpenSSH's sftp in batch mode ("ls -l",
// logon included) in the same run, and prints the wall times, the client's
// CPU time and their ratio; then lists once more from the cache, which
// writes nothing to the program. Each figure is the best of three runs.
// Needs root (the sshd peer).
//   build/bench/bench/sftp_listing_bench [entries]

#include "bench_common.h"

#include "engine/support/sftp_client_session.h"
#include "support/sshd_peer.h"
#include "support/test_environment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using ks::bench::Clock;
using ks::bench::Cost;
using ks::bench::CpuSeconds;
using ks::bench::Fail;
using ks::bench::Seconds;
using ks::test::SshdPeer;

// OpenSSH's sftp, its listing written to `out`.
Cost Sftp(const SshdPeer& peer, const std::string& key, const std::string& knownHosts, const std::string& batch,
          const std::string& out)
{
    return ks::bench::TimeProgram({"sftp", "-F", "/dev/null", "-b", batch, "-P", std::to_string(peer.Port()), "-i",
                                   key, "-o", "IdentitiesOnly=yes", "-o", "UserKnownHostsFile=" + knownHosts, "-o",
                                   "GlobalKnownHostsFile=/dev/null", "-o", "StrictHostKeyChecking=yes",
                                   SshdPeer::User() + "@127.0.0.1"},
                                  out);
}

struct EngineRun
{
    Cost listing;        // logon and listing
    double cached{0};    // the listing again, from the cache
    size_t entries{0};
    size_t linesForCached{0};
};

EngineRun Engine(const SshdPeer& peer, const std::string& key, const std::string& dir)
{
    EngineRun run;
    ks::test::CSftpClientSession session(0, 600000);
    session.options.SetIntOption(OPTION_LOGGING_RAWLISTING, 0);
    session.options.SetStringOption(OPTION_SFTP_KEYFILES, wxString::FromUTF8(key));
    session.SetServer(peer.Port(), SshdPeer::User(), "unused");

    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    if (session.Connect() != KS_REPLY_OK ||
        session.List(wxString::FromUTF8(dir), wxString(), LIST_FLAG_REFRESH) != KS_REPLY_OK) {
        Fail("the engine's listing failed:\n" + session.LogText());
    }
    run.listing = {Seconds(start), CpuSeconds() - cpu};
    CDirectoryListing listing;
    if (!session.Cached(wxString::FromUTF8(dir), listing)) {
        Fail("nothing cached");
    }
    run.entries = listing.GetCount();

    const size_t before = session.Commands().size();
    const auto again = Clock::now();
    if (session.List(wxString::FromUTF8(dir)) != KS_REPLY_OK) {
        Fail("the cached listing failed");
    }
    run.cached = Seconds(again);
    run.linesForCached = session.Commands().size() - before;
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    const int entries = argc > 1 ? std::atoi(argv[1]) : 50000;
    // Settings and zovozo's known hosts of this run only.
    const std::string root = ks::test::ProcessDir();
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);

    SshdPeer peer;
    const std::string key = peer.AddClientKey();
    peer.Start();
    const std::string knownHosts = peer.WriteKnownHosts();
    setenv("ZOVOZO_KNOWN_HOSTS", knownHosts.c_str(), 1);
    const std::string dir = peer.StartDir() + "/big";
    ks::bench::MakeDirectoryOfEmptyFiles(dir, entries);

    const std::string work = ks::test::MakeTempDir("sftp-listing-bench");
    const std::string batch = work + "/batch";
    std::ofstream(batch) << "ls -l " << dir << "\n";

    EngineRun best;
    Cost sftpBest{1e9, 1e9};
    best.listing = {1e9, 1e9};
    for (int i = 0; i < 3; ++i) {
        const EngineRun run = Engine(peer, key, dir);
        if (run.entries != static_cast<size_t>(entries)) {
            Fail("the engine listed " + std::to_string(run.entries) + " entries");
        }
        if (run.linesForCached != 0) {
            Fail("the cached listing wrote to the program");
        }
        best.listing.wall = std::min(best.listing.wall, run.listing.wall);
        best.listing.cpu = std::min(best.listing.cpu, run.listing.cpu);
        best.cached = i ? std::min(best.cached, run.cached) : run.cached;

        const Cost sftp = Sftp(peer, key, knownHosts, batch, work + "/sftp.out");
        sftpBest.wall = std::min(sftpBest.wall, sftp.wall);
        sftpBest.cpu = std::min(sftpBest.cpu, sftp.cpu);
    }

    std::printf("%d entries, best of three\n", entries);
    std::printf("engine+zovozo  logon and listing %6.3f s, client CPU %6.3f s\n", best.listing.wall, best.listing.cpu);
    std::printf("sftp -b ls -l  logon and listing %6.3f s, CPU %6.3f s\n", sftpBest.wall, sftpBest.cpu);
    std::printf("wall-time ratio engine/sftp %.2f, CPU ratio %.2f\n", best.listing.wall / sftpBest.wall,
                best.listing.cpu / sftpBest.cpu);
    std::printf("second listing from the cache %.4f s, no line written to zovozo\n", best.cached);
    return 0;
}
