// Uploads and downloads one big file (1 GiB unless a size in MiB is given)
// between a local file and sshd on 127.0.0.1 through the engine and zovozo
// (connect command with a key, then one file-transfer command) and through
// OpenSSH's `sftp -b`, in the same run against the same sshd. Rounds (3
// unless given) alternate the clients' order; the figures are the medians.
// Both sides are timed as whole sessions (start, logon, transfer); the
// engine's transfer command alone is shown too. CPU: the engine's process
// and zovozo, sftp and its ssh. Then, with the speed limit at 10 MiB/s each
// way, an upload and a download of 30 seconds' worth on one connection, and
// the rate each achieved. Every copy is compared. Files live under
// KS_TEST_TMP (/dev/shm unless set). Needs root (the sshd peer).
//   build/bench/bench/sftp_engine_transfer_bench [MiB [rounds]]

#include "bench_common.h"

#include "engine/support/sftp_client_session.h"
#include "support/sshd_peer.h"
#include "support/test_environment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using ks::bench::Clock;
using ks::bench::Cost;
using ks::bench::CpuSeconds;
using ks::bench::Fail;
using ks::bench::Median;
using ks::bench::Seconds;
using ks::test::SshdPeer;

constexpr int kLimitKiB = 10 * 1024;
constexpr int kLimitedSeconds = 30;

double ChildrenCpuSeconds()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return CpuSeconds(r);
}

struct Peer
{
    SshdPeer sshd;
    std::string key;
    std::string knownHosts;
};

// One engine session with zovozo: the whole session, the transfer command
// alone, and zovozo's CPU time (reaped when the session ends).
struct EngineCost
{
    Cost session;
    double transfer{0};
    double programCpu{0};
};

std::unique_ptr<ks::test::CSftpClientSession> NewSession(const Peer& peer, int limitKiB)
{
    auto session = std::make_unique<ks::test::CSftpClientSession>(0, 3600 * 1000);
    session->options.SetIntOption(OPTION_LOGGING_RAWLISTING, 0);
    session->options.SetIntOption(OPTION_LOGGING_SHOW_DETAILED_LOGS, 0);
    session->options.SetStringOption(OPTION_SFTP_KEYFILES, wxString::FromUTF8(peer.key));
    session->options.SetIntOption(OPTION_SPEEDLIMIT_ENABLE, limitKiB ? 1 : 0);
    session->options.SetIntOption(OPTION_SPEEDLIMIT_INBOUND, limitKiB);
    session->options.SetIntOption(OPTION_SPEEDLIMIT_OUTBOUND, limitKiB);
    session->options.NotifyChanged();
    session->SetServer(peer.sshd.Port(), SshdPeer::User(), "unused");
    return session;
}

// `local` is read (upload) or written (download); the remote file is
// `remoteDir`/`remoteName`.
double EngineTransfer(ks::test::CSftpClientSession& session, const std::string& local, const std::string& remoteDir,
                      const std::string& remoteName, bool download)
{
    const auto start = Clock::now();
    const int code = session.Transfer(local, remoteDir, remoteName, download);
    const double wall = Seconds(start);
    if (code != KS_REPLY_OK) {
        Fail("the engine's transfer failed (" + std::to_string(code) + "):\n" + session.LogText());
    }
    return wall;
}

EngineCost Engine(const Peer& peer, const std::string& local, const std::string& remoteDir,
                  const std::string& remoteName, bool download)
{
    EngineCost cost;
    const double programCpu = ChildrenCpuSeconds();
    {
        auto session = NewSession(peer, 0);
        const double cpu = CpuSeconds();
        const auto start = Clock::now();
        if (session->Connect() != KS_REPLY_OK) {
            Fail("the engine's logon failed:\n" + session->LogText());
        }
        cost.transfer = EngineTransfer(*session, local, remoteDir, remoteName, download);
        cost.session = {Seconds(start), CpuSeconds() - cpu};
    }
    cost.programCpu = ChildrenCpuSeconds() - programCpu;
    return cost;
}

Cost Sftp(const Peer& peer, const std::string& batchDir, const std::string& command)
{
    const std::string batch = batchDir + "/batch";
    std::ofstream(batch, std::ios::trunc) << command << "\n";
    return ks::bench::TimeProgram({"sftp", "-F", "/dev/null", "-b", batch, "-P", std::to_string(peer.sshd.Port()),
                                   "-i", peer.key, "-o", "IdentitiesOnly=yes", "-o",
                                   "UserKnownHostsFile=" + peer.knownHosts, "-o", "GlobalKnownHostsFile=/dev/null",
                                   "-o", "StrictHostKeyChecking=yes", SshdPeer::User() + "@127.0.0.1"},
                                  "/dev/null");
}

struct Samples
{
    std::vector<double> engineWall, engineTransfer, engineCpu, programCpu, sftpWall, sftpCpu;
};

bool CheckCopy(const std::string& source, const std::string& copy, const char* what)
{
    const bool same = ks::bench::SameFiles(source, copy);
    if (!same) {
        std::fprintf(stderr, "%s: the copy differs\n", what);
    }
    std::filesystem::remove(copy);
    return same;
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (mib == 0 || rounds <= 0) {
        Fail("usage: sftp_engine_transfer_bench [MiB [rounds]]");
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("KS_TEST_TMP", "/dev/shm", 0);
    // Settings and zovozo's known hosts of this run only.
    const std::string root = ks::test::ProcessDir();
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);

    Peer peer;
    peer.key = peer.sshd.AddClientKey("ed25519");
    peer.sshd.Start();
    peer.knownHosts = peer.sshd.WriteKnownHosts();
    setenv("ZOVOZO_KNOWN_HOSTS", peer.knownHosts.c_str(), 1);

    const std::string local = ks::test::MakeTempDir("local");
    const std::string source = local + "/source.bin";
    ks::bench::MakeFile(source, mib << 20);
    const std::string remoteDir = peer.sshd.StartDir();
    // Downloads read a link to the source in the server's folder.
    std::filesystem::create_hard_link(source, remoteDir + "/source.bin");
    std::printf("file size: %llu MiB, %d rounds, sshd on 127.0.0.1:%d, files in %s\n", (unsigned long long)mib,
                rounds, peer.sshd.Port(), root.c_str());

    bool exact = true;
    Samples samples[2];  // upload, download
    for (int round = 0; round < rounds; ++round) {
        for (int direction = 0; direction < 2; ++direction) {
            const bool download = direction == 1;
            const char* name = download ? "download" : "upload";
            for (int k = 0; k < 2; ++k) {
                const bool engineTurn = (k + round) % 2 == 0;
                Samples& s = samples[direction];
                if (engineTurn) {
                    const std::string target = download ? local + "/down-engine.bin" : remoteDir + "/up-engine.bin";
                    const EngineCost cost = download ? Engine(peer, target, remoteDir, "source.bin", true)
                                                     : Engine(peer, source, remoteDir, "up-engine.bin", false);
                    s.engineWall.push_back(cost.session.wall);
                    s.engineTransfer.push_back(cost.transfer);
                    s.engineCpu.push_back(cost.session.cpu);
                    s.programCpu.push_back(cost.programCpu);
                    exact = CheckCopy(source, target, "engine") && exact;
                    std::fprintf(stderr, "round %d %-8s engine %7.2f s (transfer %7.2f s, CPU %5.2f s + zovozo %5.2f s)\n",
                                 round + 1, name, cost.session.wall, cost.transfer, cost.session.cpu,
                                 cost.programCpu);
                }
                else {
                    const std::string target = download ? local + "/down-sftp.bin" : remoteDir + "/up-sftp.bin";
                    const Cost cost = Sftp(peer, local,
                                           (download ? "get " + remoteDir + "/source.bin " : "put " + source + " ") +
                                               target);
                    s.sftpWall.push_back(cost.wall);
                    s.sftpCpu.push_back(cost.cpu);
                    exact = CheckCopy(source, target, "sftp") && exact;
                    std::fprintf(stderr, "round %d %-8s sftp   %7.2f s (CPU %5.2f s)\n", round + 1, name, cost.wall,
                                 cost.cpu);
                }
            }
        }
    }

    std::printf("\n| transfer | engine+zovozo s | of which the transfer command s | engine CPU s | zovozo CPU s | "
                "sftp s | sftp+ssh CPU s | wall ratio | CPU ratio |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (int direction = 0; direction < 2; ++direction) {
        const Samples& s = samples[direction];
        const double engineCpu = Median(s.engineCpu);
        const double programCpu = Median(s.programCpu);
        const double sftpWall = Median(s.sftpWall);
        const double sftpCpu = Median(s.sftpCpu);
        std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n",
                    direction ? "download" : "upload", Median(s.engineWall), Median(s.engineTransfer), engineCpu,
                    programCpu, sftpWall, sftpCpu, Median(s.engineWall) / sftpWall,
                    (engineCpu + programCpu) / sftpCpu);
    }

    // The speed limit: an upload and then a download of what the limit
    // moves in kLimitedSeconds, on one connection.
    {
        const uint64_t limitedBytes = uint64_t(kLimitKiB) * 1024 * kLimitedSeconds;
        const std::string limited = local + "/limited.bin";
        ks::bench::MakeFile(limited, limitedBytes);
        auto session = NewSession(peer, kLimitKiB);
        if (session->Connect() != KS_REPLY_OK) {
            Fail("the engine's logon failed:\n" + session->LogText());
        }
        const double up = EngineTransfer(*session, limited, remoteDir, "limited.bin", false);
        const std::string down = local + "/limited-down.bin";
        const double downWall = EngineTransfer(*session, down, remoteDir, "limited.bin", true);
        exact = CheckCopy(limited, down, "limited download") && exact;
        exact = CheckCopy(limited, remoteDir + "/limited.bin", "limited upload") && exact;
        const double limitMib = double(kLimitKiB) / 1024;
        const double sizeMib = double(limitedBytes) / (1 << 20);
        std::printf("\nlimit %.0f MiB/s each way, %.0f MiB each: upload %.2f s, %.2f MiB/s (%.1f %% of the limit); "
                    "download %.2f s, %.2f MiB/s (%.1f %%)\n",
                    limitMib, sizeMib, up, sizeMib / up, 100 * sizeMib / up / limitMib, downWall,
                    sizeMib / downWall, 100 * sizeMib / downWall / limitMib);
    }

    std::printf("copies byte-exact: %s\n", exact ? "yes" : "NO");
    peer.sshd.Stop();
    std::filesystem::remove_all(root);
    return exact ? 0 : 1;
}
