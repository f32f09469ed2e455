// Uploads and downloads one big file (1 GiB unless a size in MiB is given)
// through the engine and through curl (and lftp), against one proftpd on 127.0.0.1,
// plain and over explicit TLS, and prints wall times, their ratios and the
// CPU time per GiB of each side's own process. Uploads run twice: with the
// default socket send buffer size option (256 KiB) and with the size left
// to the system (-1), as curl leaves it. Then it moves a file with
// the speed limit at 10 MiB/s each way, on a fresh connection, and prints
// the rates achieved. Uploads are also timed through lftp (put). Each
// unlimited figure is the median and the best of three runs.
// Needs root (the proftpd peer).
//   build/bench/bench/ftp_transfer_bench [MiB]

#include "ftp_bench_session.h"

#include "support/proftpd_peer.h"
#include "support/test_environment.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using ks::bench::Clock;
using ks::bench::Cost;
using ks::bench::CpuSeconds;
using ks::bench::MakeFile;
using ks::bench::SameFiles;
using ks::bench::TimeProgram;
using ks::bench::Fail;
using ks::bench::Median;

class Engine : public ks::bench::CBenchFtpEngine
{
public:
    // With `server` given, the logon counts too, as it does for curl.
    Cost Transfer(const std::string& local, const wxString& remote, bool download, const CServer* server = nullptr)
    {
        const double cpuBefore = CpuSeconds();
        const auto start = Clock::now();
        if (server) {
            Connect(*server);
        }
        const int code = Run(CFileTransferCommand(wxString::FromUTF8(local), CServerPath("/"), remote, download,
                                                  t_transferSettings()));
        const Cost cost{ks::bench::Seconds(start), CpuSeconds() - cpuBefore};
        if (code != KS_REPLY_OK) {
            Fail("transfer failed: " + std::to_string(code));
        }
        return cost;
    }

    void SpeedLimit(int kibPerSecond)
    {
        options.SetIntOption(OPTION_SPEEDLIMIT_ENABLE, kibPerSecond ? 1 : 0);
        options.SetIntOption(OPTION_SPEEDLIMIT_INBOUND, kibPerSecond);
        options.SetIntOption(OPTION_SPEEDLIMIT_OUTBOUND, kibPerSecond);
        options.NotifyChanged();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string root = ks::test::ProcessDir();
    setenv("HOME", root.c_str(), 1);

    ks::test::ProftpdPeer proftpd;
    proftpd.Start();
    setenv("SSL_CERT_FILE", proftpd.CaFile().c_str(), 1);
    const std::string home = proftpd.HomeDir();
    const std::string local = ks::test::MakeTempDir("local");
    const std::string source = local + "/source.bin";
    MakeFile(source, mib << 20);
    std::printf("file size: %llu MiB, proftpd on 127.0.0.1:%d\n", (unsigned long long)mib, proftpd.Port());

    const std::string config = local + "/curl.config";
    std::ofstream(config) << "user = \"" << proftpd.User() << ":" << proftpd.Password() << "\"\n";
    const std::string url = "ftp://127.0.0.1:" + std::to_string(proftpd.Port()) + "/";

    auto makeServer = [&](ServerProtocol protocol) {
        CServer server;
        server.SetProtocol(protocol);
        server.SetHost("127.0.0.1", static_cast<unsigned>(proftpd.Port()));
        server.SetLogonType(NORMAL);
        server.SetUser(wxString::FromUTF8(proftpd.User()), wxString::FromUTF8(proftpd.Password()));
        return server;
    };

    bool ok = true;
    for (const bool tls : {false, true}) {
        const CServer server = makeServer(tls ? FTPES : INSECURE_FTP);
        std::vector<std::string> curl = {"curl", "-sS", "--fail", "-K", config};
        if (tls) {
            curl.insert(curl.end(), {"--ssl-reqd", "--cacert", proftpd.CaFile()});
        }
        auto withArgs = [&](std::vector<std::string> more) {
            std::vector<std::string> args = curl;
            args.insert(args.end(), more.begin(), more.end());
            return args;
        };

        // lftp for the uploads too (its password in a script file, off the
        // command line): the faster of the two reference clients counts.
        const std::string lftpScript = local + (tls ? "/lftp-tls.script" : "/lftp.script");
        std::ofstream(lftpScript) << (tls ? "set ftp:ssl-force true\nset ftp:ssl-protect-data true\n"
                                            "set ssl:verify-certificate yes\nset ssl:ca-file " +
                                                proftpd.CaFile() + "\n"
                                          : std::string("set ftp:ssl-allow false\n"))
                                  << "set net:max-retries 1\nset xfer:clobber on\n"
                                  << "open -u " << proftpd.User() << "," << proftpd.Password() << " ftp://127.0.0.1:"
                                  << proftpd.Port() << "\nput " << source << " -o up-l.bin\n";

        // Each side's runs (three rounds): the machine may be busy with other
        // work now and then; medians and bests are printed.
        struct Runs
        {
            std::vector<double> wall;
            std::vector<double> cpu;
            void Add(const Cost& run)
            {
                wall.push_back(run.wall);
                cpu.push_back(run.cpu);
            }
        };
        Runs ourUp, curlUp, lftpUp, ourDown, curlDown, ourUpSystemBuffer;
        for (int round = 0; round < 3; ++round) {
            ourUp.Add(Engine().Transfer(source, "up-k.bin", false, &server));
            curlUp.Add(TimeProgram(withArgs({"-T", source, url + "up-c.bin"})));
            lftpUp.Add(TimeProgram({"lftp", "-f", lftpScript}));
            ok = ok && SameFiles(source, home + "/up-k.bin") && SameFiles(source, home + "/up-c.bin") &&
                 SameFiles(source, home + "/up-l.bin");
            std::filesystem::remove(home + "/up-c.bin");
            std::filesystem::remove(home + "/up-l.bin");

            // The send buffer size left to the system, as curl has it.
            Engine unbounded;
            unbounded.options.SetIntOption(OPTION_SOCKET_BUFFERSIZE_SEND, -1);
            ourUpSystemBuffer.Add(unbounded.Transfer(source, "up-s.bin", false, &server));
            ok = ok && SameFiles(source, home + "/up-s.bin");
            std::filesystem::remove(home + "/up-s.bin");

            ourDown.Add(Engine().Transfer(local + "/down-k.bin", "up-k.bin", true, &server));
            curlDown.Add(TimeProgram(withArgs({"-o", local + "/down-c.bin", url + "up-k.bin"})));
            ok = ok && SameFiles(source, local + "/down-k.bin") && SameFiles(source, local + "/down-c.bin");
            for (const char* f : {"/down-k.bin", "/down-c.bin"}) {
                std::filesystem::remove(local + f);
            }
            std::filesystem::remove(home + "/up-k.bin");
        }

        const double gib = double(mib) / 1024;
        auto least = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
        for (const auto& [what, ours, theirs, peer] :
             {std::tuple{"upload", &ourUp, &curlUp, "curl"},
              {"upload", &ourUp, &lftpUp, "lftp"},
              {"upload, send buffer size -1", &ourUpSystemBuffer, &curlUp, "curl"},
              {"upload, send buffer size -1", &ourUpSystemBuffer, &lftpUp, "lftp"},
              {"download", &ourDown, &curlDown, "curl"}}) {
            for (const bool median : {true, false}) {
                const auto pick = [&](const std::vector<double>& v) { return median ? Median(v) : least(v); };
                const double ourWall = pick(ours->wall), ourCpu = pick(ours->cpu);
                const double theirWall = pick(theirs->wall), theirCpu = pick(theirs->cpu);
                std::printf("%-5s %-27s %-6s ours %6.2f s (%7.1f MiB/s, CPU %5.2f s/GiB)   %s %6.2f s (%7.1f MiB/s, "
                            "CPU %5.2f s/GiB)   time ratio %.2f   CPU ratio %.2f\n",
                            tls ? "TLS" : "plain", what, median ? "median" : "best", ourWall, double(mib) / ourWall,
                            ourCpu / gib, peer, theirWall, double(mib) / theirWall, theirCpu / gib,
                            ourWall / theirWall, ourCpu / theirCpu);
            }
        }
    }

    // The speed limit: 10 MiB/s each way, over a file of some seconds. The
    // first transfer after the logon shares the limit with the control
    // connection until that one's budget is full; the next ones show the
    // steady rate.
    {
        const uint64_t limitedMib = std::min<uint64_t>(mib, 60);
        const std::string limited = local + "/limited.bin";
        MakeFile(limited, limitedMib << 20);
        Engine engine;
        engine.SpeedLimit(10 * 1024);
        engine.Connect(makeServer(INSECURE_FTP));
        const Cost firstUp = engine.Transfer(limited, "limited.bin", false);
        const Cost up = engine.Transfer(limited, "limited-2.bin", false);
        const Cost down = engine.Transfer(local + "/limited-down.bin", "limited-2.bin", true);
        ok = ok && SameFiles(limited, local + "/limited-down.bin");
        std::printf("limited to 10 MiB/s (%llu MiB each): upload first after logon %.2f MiB/s, then upload %.2f "
                    "MiB/s, download %.2f MiB/s\n",
                    (unsigned long long)limitedMib, double(limitedMib) / firstUp.wall, double(limitedMib) / up.wall,
                    double(limitedMib) / down.wall);
    }

    std::printf("copies byte-exact: %s\n", ok ? "yes" : "NO");
    proftpd.Stop();
    std::filesystem::remove_all(root);
    return ok ? 0 : 1;
}
