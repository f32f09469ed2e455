// Downloads and uploads one big file (1 GiB unless a size in MiB is given)
// through zovozo and through OpenSSH's sftp, against one sshd on 127.0.0.1,
// and prints the wall times and their ratios. Needs root (the sshd peer).
//   build/bench/bench/sftp_transfer_bench [MiB]

#include "bench_common.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "support/peer_process.h"
#include "support/sshd_peer.h"
#include "support/test_environment.h"

namespace {

using ks::bench::Clock;
using ks::bench::MakeFile;
using ks::bench::SameFiles;
using ks::bench::Seconds;
using ks::test::SshdPeer;

// One zovozo run: logon with the key, then the transfer line; the wall time
// from the start of the program to the end of the transfer.
double ZovozoTransfer(const SshdPeer& peer, const std::string& key, const std::string& knownHosts,
                      const std::string& command)
{
    setenv("ZOVOZO_KNOWN_HOSTS", knownHosts.c_str(), 1);
    auto start = Clock::now();
    ks::platform::ChildProcess child;
    if (!child.Start({ks::test::ProgramDir() + "/zovozo", "-v"})) {
        std::fprintf(stderr, "cannot start zovozo\n");
        std::exit(1);
    }
    std::string input = "keyfile \"" + key + "\"\nopen \"" + SshdPeer::User() + "@127.0.0.1\" " +
                        std::to_string(peer.Port()) + "\n" + command + "\n";
    child.Write(input.data(), input.size());
    // Events: count the ends of commands (greeting, keyfile, open, transfer),
    // answer quota requests with "no limit".
    int ends = 0;
    std::string pending;
    char buf[65536];
    while (ends < 4) {
        ssize_t n = child.Read(buf, sizeof buf);
        if (n <= 0) {
            std::fprintf(stderr, "zovozo ended early\n");
            std::exit(1);
        }
        pending.append(buf, size_t(n));
        size_t i = 0;
        while (i < pending.size()) {
            char kind = pending[i];
            if (kind == '=' || kind == '>' || kind == '5' || kind == '6') {
                if (kind == '=' || kind == '>') {
                    std::string answer = kind == '=' ? "-0-\n" : "-1-\n";
                    child.Write(answer.data(), answer.size());
                }
                ++i;
                continue;
            }
            size_t lf = pending.find('\n', i);
            if (lf == std::string::npos) {
                break;
            }
            std::string line = pending.substr(i + 1, lf - i - 1);
            if (kind == '2') {
                std::fprintf(stderr, "zovozo: %s\n", line.c_str());
            }
            if (kind == '0' || kind == '1') {
                if (kind == '1' && line != "1") {
                    std::fprintf(stderr, "zovozo: command failed\n");
                    std::exit(1);
                }
                ++ends;
            }
            i = lf + 1;
        }
        pending.erase(0, i);
    }
    double seconds = Seconds(start);
    child.Kill();
    return seconds;
}

double SftpTransfer(const SshdPeer& peer, const std::string& key, const std::string& knownHosts,
                    const std::string& command)
{
    const std::string batch = ks::test::MakeTempDir("batch") + "/batch";
    std::ofstream(batch) << command << "\n";
    auto start = Clock::now();
    auto r = ks::test::RunProgram({"sftp", "-F", "/dev/null", "-b", batch, "-P", std::to_string(peer.Port()), "-i", key,
                                   "-o", "IdentitiesOnly=yes", "-o", "UserKnownHostsFile=" + knownHosts, "-o",
                                   "StrictHostKeyChecking=yes", "-o", "GlobalKnownHostsFile=/dev/null",
                                   SshdPeer::User() + "@127.0.0.1"},
                                  {}, {}, std::chrono::minutes(10));
    double seconds = Seconds(start);
    if (r.exit_code != 0) {
        std::fprintf(stderr, "sftp failed: %s\n", r.err.c_str());
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const uint64_t size = mib << 20;
    const std::string root = ks::test::ProcessDir();
    setenv("HOME", root.c_str(), 1);

    SshdPeer peer;
    const std::string key = peer.AddClientKey("ed25519");
    peer.Start();
    const std::string knownHosts = peer.WriteKnownHosts();
    const std::string local = ks::test::MakeTempDir("local");
    const std::string remote = peer.StartDir();

    std::printf("file size: %llu MiB, sshd on 127.0.0.1:%d\n", (unsigned long long)mib, peer.Port());
    MakeFile(local + "/source.bin", size);

    struct Result
    {
        const char* what;
        double zovozo;
        double sftp;
    };
    std::vector<Result> results;

    double zUp = ZovozoTransfer(peer, key, knownHosts, "put \"" + local + "/source.bin\" \"up-z.bin\"");
    double sUp = SftpTransfer(peer, key, knownHosts, "put " + local + "/source.bin up-s.bin");
    results.push_back({"upload", zUp, sUp});
    bool ok = SameFiles(local + "/source.bin", remote + "/up-z.bin") && SameFiles(local + "/source.bin", remote + "/up-s.bin");
    std::filesystem::remove(remote + "/up-s.bin");

    double zDown = ZovozoTransfer(peer, key, knownHosts, "get \"up-z.bin\" \"" + local + "/down-z.bin\"");
    double sDown = SftpTransfer(peer, key, knownHosts, "get up-z.bin " + local + "/down-s.bin");
    results.push_back({"download", zDown, sDown});
    ok = ok && SameFiles(local + "/source.bin", local + "/down-z.bin") &&
         SameFiles(local + "/source.bin", local + "/down-s.bin");

    for (const auto& r : results) {
        std::printf("%-8s zovozo %6.2f s (%6.1f MiB/s)   sftp %6.2f s (%6.1f MiB/s)   zovozo/sftp time ratio %.2f\n",
                    r.what, r.zovozo, double(mib) / r.zovozo, r.sftp, double(mib) / r.sftp, r.zovozo / r.sftp);
    }
    std::printf("copies byte-exact: %s\n", ok ? "yes" : "NO");
    peer.Stop();
    std::filesystem::remove_all(root);
    return ok ? 0 : 1;
}
