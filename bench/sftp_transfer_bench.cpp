// Uploads and downloads one big file (1 GiB unless a size in MiB is given)
// through zovozo and through OpenSSH's `sftp -b` and `scp`, once per cipher,
// each cipher on its own sshd on 127.0.0.1 that allows only that cipher.
// Rounds (3 unless given) are interleaved: each round runs every cipher,
// direction and client once, the clients' order turning from round to
// round; the figures are the medians. Whole sessions are timed (start,
// logon, transfer), and every copy is compared. Files live under
// KS_TEST_TMP (/dev/shm unless set). Needs root (the sshd peers).
//   build/bench/bench/sftp_transfer_bench [MiB [rounds [cipher...]]]
// Ciphers named after the rounds replace the usual four. With
// KS_BENCH_BASELINE_ZOVOZO naming another build of zovozo (say, of the
// previous commit), that program runs as a fourth client, "baseline".

#include "bench_common.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/child_process.h"
#include "support/sshd_peer.h"
#include "support/test_environment.h"

namespace {

using ks::bench::Clock;
using ks::bench::Cost;
using ks::bench::CpuSeconds;
using ks::bench::Fail;
using ks::bench::MakeFile;
using ks::bench::SameFiles;
using ks::bench::Seconds;
using ks::bench::TimeProgram;
using ks::test::SshdPeer;

const std::vector<std::string> kCiphers = {"aes128-gcm@openssh.com", "aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com",
                                "aes128-ctr"};
const char* const kDirections[] = {"upload", "download"};

// One sshd allowing one cipher, with the client key and known hosts file
// for it.
struct Server
{
    std::string cipher;
    std::unique_ptr<SshdPeer> peer;
    std::string key;
    std::string knownHosts;
};

double ChildrenCpuSeconds()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return CpuSeconds(r);
}

// One zovozo session: logon with the key, then the transfer line. Wall time
// from the start of the program to the end of the transfer; CPU time of the
// program (reaped at the end, so it counts among this process's children).
Cost ZovozoTransfer(const std::string& program, const Server& server, const std::string& command)
{
    setenv("ZOVOZO_KNOWN_HOSTS", server.knownHosts.c_str(), 1);
    const double cpuBefore = ChildrenCpuSeconds();
    const auto start = Clock::now();
    ks::platform::ChildProcess child;
    if (!child.Start({program, "-v"})) {
        Fail("cannot start zovozo");
    }
    const std::string input = "keyfile \"" + server.key + "\"\nopen \"" + SshdPeer::User() + "@127.0.0.1\" " +
                              std::to_string(server.peer->Port()) + "\n" + command + "\n";
    child.Write(input.data(), input.size());
    // Events: count the ends of commands (greeting, keyfile, open, transfer),
    // answer quota requests with "no limit".
    int ends = 0;
    std::string pending;
    char buf[65536];
    while (ends < 4) {
        const ssize_t n = child.Read(buf, sizeof buf);
        if (n <= 0) {
            Fail("zovozo ended early");
        }
        pending.append(buf, size_t(n));
        size_t i = 0;
        while (i < pending.size()) {
            const char kind = pending[i];
            if (kind == '=' || kind == '>' || kind == '5' || kind == '6') {
                if (kind == '=' || kind == '>') {
                    const std::string answer = kind == '=' ? "-0-\n" : "-1-\n";
                    child.Write(answer.data(), answer.size());
                }
                ++i;
                continue;
            }
            const size_t lf = pending.find('\n', i);
            if (lf == std::string::npos) {
                break;
            }
            const std::string line = pending.substr(i + 1, lf - i - 1);
            if (kind == '2') {
                std::fprintf(stderr, "zovozo: %s\n", line.c_str());
            }
            if (kind == '0' || kind == '1') {
                if (kind == '1' && line != "1") {
                    Fail("zovozo: command failed");
                }
                ++ends;
            }
            i = lf + 1;
        }
        pending.erase(0, i);
    }
    const double wall = Seconds(start);
    child.Kill();
    return {wall, ChildrenCpuSeconds() - cpuBefore};
}

std::vector<std::string> OpenSshOptions(const Server& server)
{
    return {"-F",
            "/dev/null",
            "-i",
            server.key,
            "-o",
            "IdentitiesOnly=yes",
            "-o",
            "UserKnownHostsFile=" + server.knownHosts,
            "-o",
            "StrictHostKeyChecking=yes",
            "-o",
            "GlobalKnownHostsFile=/dev/null",
            "-P",
            std::to_string(server.peer->Port())};
}

Cost SftpTransfer(const Server& server, const std::string& batchDir, const std::string& command)
{
    const std::string batch = batchDir + "/batch";
    std::ofstream(batch) << command << "\n";
    std::vector<std::string> args{"sftp", "-b", batch};
    for (auto& option : OpenSshOptions(server)) {
        args.push_back(option);
    }
    args.push_back(SshdPeer::User() + "@127.0.0.1");
    return TimeProgram(args, "/dev/null");
}

Cost ScpTransfer(const Server& server, const std::string& from, const std::string& to)
{
    std::vector<std::string> args{"scp", "-q"};
    for (auto& option : OpenSshOptions(server)) {
        args.push_back(option);
    }
    args.push_back(from);
    args.push_back(to);
    return TimeProgram(args, "/dev/null");
}

// Moves the file one way through one client; the copy is compared and
// removed. Remote paths are absolute (the server's folders are ours).
// "baseline" is the zovozo program named by `baseline`.
Cost Transfer(const Server& server, const std::string& client, const std::string& baseline, bool upload,
              const std::string& source, const std::string& remoteSource, const std::string& local, bool& exact)
{
    const std::string remoteTarget = server.peer->StartDir() + "/up-" + client + ".bin";
    const std::string localTarget = local + "/down-" + client + ".bin";
    const std::string from = upload ? source : remoteSource;
    const std::string to = upload ? remoteTarget : localTarget;
    const std::string remote = SshdPeer::User() + "@127.0.0.1:";
    Cost cost;
    if (client == "zovozo" || client == "baseline") {
        const std::string program = client == "zovozo" ? ks::test::ProgramDir() + "/zovozo" : baseline;
        cost = ZovozoTransfer(program, server, (upload ? "put \"" : "get \"") + from + "\" \"" + to + "\"");
    } else if (client == "sftp") {
        cost = SftpTransfer(server, local, (upload ? "put " : "get ") + from + " " + to);
    } else {
        cost = ScpTransfer(server, upload ? from : remote + from, upload ? remote + to : to);
    }
    if (!SameFiles(source, to)) {
        std::fprintf(stderr, "%s %s over %s: the copy differs\n", client.c_str(), upload ? "upload" : "download",
                     server.cipher.c_str());
        exact = false;
    }
    std::filesystem::remove(to);
    return cost;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (mib == 0 || rounds <= 0) {
        Fail("usage: sftp_transfer_bench [MiB [rounds [cipher...]]]");
    }
    const std::vector<std::string> ciphers = argc > 3 ? std::vector<std::string>(argv + 3, argv + argc) : kCiphers;
    setenv("KS_TEST_TMP", "/dev/shm", 0);
    const std::string root = ks::test::ProcessDir();
    setenv("HOME", root.c_str(), 1);

    const std::string local = ks::test::MakeTempDir("local");
    const std::string source = local + "/source.bin";
    MakeFile(source, mib << 20);

    std::vector<Server> servers;
    for (const std::string& cipher : ciphers) {
        SshdPeer::Options options;
        options.ciphers = cipher;
        Server server{cipher, std::make_unique<SshdPeer>(options), {}, {}};
        server.key = server.peer->AddClientKey("ed25519");
        server.peer->Start();
        server.knownHosts = server.peer->WriteKnownHosts();
        servers.push_back(std::move(server));
    }
    // Downloads read a link to the source in the server's folder.
    for (const Server& server : servers) {
        std::filesystem::create_hard_link(source, server.peer->StartDir() + "/source.bin");
    }
    std::vector<std::string> clients = {"zovozo", "sftp", "scp"};
    const char* baselineVariable = std::getenv("KS_BENCH_BASELINE_ZOVOZO");
    const std::string baseline = baselineVariable ? baselineVariable : "";
    if (!baseline.empty()) {
        clients.push_back("baseline");
    }
    std::printf("file size: %llu MiB, %d rounds, files in %s\n", (unsigned long long)mib, rounds, root.c_str());

    // samples[cipher][direction][client]: one cost per round.
    std::map<std::string, std::map<std::string, std::map<std::string, std::vector<Cost>>>> samples;
    bool exact = true;
    const size_t clientCount = clients.size();
    for (int round = 0; round < rounds; ++round) {
        for (const Server& server : servers) {
            for (const char* direction : kDirections) {
                const bool upload = std::string(direction) == "upload";
                for (size_t k = 0; k < clientCount; ++k) {
                    const std::string client = clients[(k + size_t(round)) % clientCount];
                    const Cost cost = Transfer(server, client, baseline, upload, source,
                                               server.peer->StartDir() + "/source.bin", local, exact);
                    samples[server.cipher][direction][client].push_back(cost);
                    std::fprintf(stderr, "round %d %-30s %-8s %-6s %6.2f s (CPU %5.2f s)\n", round + 1,
                                 server.cipher.c_str(), direction, client.c_str(), cost.wall, cost.cpu);
                }
            }
        }
    }

    const bool withBaseline = clientCount > 3;
    std::printf("\n| cipher | transfer | zovozo s (CPU) | sftp s (CPU) | scp s (CPU) | zovozo / fastest OpenSSH |%s\n",
                withBaseline ? " baseline s (CPU) | baseline / fastest OpenSSH |" : "");
    std::printf("|--------|----------|---------------:|-------------:|------------:|-------------------------:|%s\n",
                withBaseline ? "-----------------:|---------------------------:|" : "");
    for (const std::string& cipher : ciphers) {
        for (const char* direction : kDirections) {
            std::map<std::string, Cost> median;
            for (const std::string& client : clients) {
                std::vector<double> walls;
                std::vector<double> cpus;
                for (const Cost& c : samples[cipher][direction][client]) {
                    walls.push_back(c.wall);
                    cpus.push_back(c.cpu);
                }
                median[client] = {Median(walls), Median(cpus)};
            }
            const double fastest = std::min(median["sftp"].wall, median["scp"].wall);
            std::printf("| %s | %s | %.2f (%.2f) | %.2f (%.2f) | %.2f (%.2f) | %.2f |", cipher.c_str(), direction,
                        median["zovozo"].wall, median["zovozo"].cpu, median["sftp"].wall, median["sftp"].cpu,
                        median["scp"].wall, median["scp"].cpu, median["zovozo"].wall / fastest);
            if (withBaseline) {
                std::printf(" %.2f (%.2f) | %.2f |", median["baseline"].wall, median["baseline"].cpu,
                            median["baseline"].wall / fastest);
            }
            std::printf("\n");
        }
    }
    std::printf("\ncopies byte-exact: %s\n", exact ? "yes" : "NO");
    for (Server& server : servers) {
        server.peer->Stop();
    }
    std::filesystem::remove_all(root);
    return exact ? 0 : 1;
}
