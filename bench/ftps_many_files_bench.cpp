// Many small files uploaded over FTPS (explicit TLS, TLS 1.3 where the
// server offers it) on one connection: 2,000 files of 4 KiB unless other
// counts are given, through the engine and through lftp's mput, against one
// proftpd on 127.0.0.1 that requires TLS session reuse on data connections.
// Each side includes its logon; wall and CPU time of each side's own
// process, median and best of three, and their ratios. Every stored copy is compared.
// Needs root (the proftpd peer).
//   build/bench/bench/ftps_many_files_bench [files [KiB]]

#include "ftp_bench_session.h"

#include "support/proftpd_peer.h"
#include "support/test_environment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using ks::bench::Clock;
using ks::bench::Cost;
using ks::bench::CpuSeconds;
using ks::bench::Fail;

// Every file in `dir` has its twin of the same name and bytes in `copies`.
bool SameFolders(const std::string& dir, const std::string& copies, int files)
{
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!ks::bench::SameFiles(entry.path().string(), copies + "/" + name)) {
            return false;
        }
        ++seen;
    }
    return seen == files;
}

}  // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int kib = argc > 2 ? std::atoi(argv[2]) : 4;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string root = ks::test::ProcessDir();
    setenv("HOME", root.c_str(), 1);

    ks::test::ProftpdPeer proftpd;
    proftpd.Start();
    const std::string home = proftpd.HomeDir();
    const std::string local = ks::test::MakeTempDir("local");
    const std::string sources = local + "/files";
    std::filesystem::create_directory(sources);
    for (int i = 0; i < files; ++i) {
        ks::bench::MakeFile(sources + "/f" + std::to_string(i) + ".bin", uint64_t(kib) << 10);
    }
    std::printf("%d files of %d KiB over FTPS, proftpd on 127.0.0.1:%d\n", files, kib, proftpd.Port());

    // The trusted authorities: the system's, as a user has them, and the
    // test's CA that signed the server's certificate.
    const std::string bundle = local + "/authorities.pem";
    {
        std::ofstream out(bundle);
        for (const std::string& part : {std::string("/etc/ssl/certs/ca-certificates.crt"), proftpd.CaFile()}) {
            std::ifstream in(part);
            out << in.rdbuf() << "\n";
        }
    }
    setenv("SSL_CERT_FILE", bundle.c_str(), 1);

    CServer server;
    server.SetProtocol(FTPES);
    server.SetHost("127.0.0.1", static_cast<unsigned>(proftpd.Port()));
    server.SetLogonType(NORMAL);
    server.SetUser(wxString::FromUTF8(proftpd.User()), wxString::FromUTF8(proftpd.Password()));

    // lftp reads its settings from a script file: the password stays off
    // the command line.
    const std::string script = local + "/lftp.script";
    std::ofstream(script) << "set ftp:ssl-force true\nset ftp:ssl-protect-data true\n"
                          << "set ssl:verify-certificate yes\nset ssl:ca-file " << proftpd.CaFile() << "\n"
                          << "set net:max-retries 1\nset xfer:clobber on\n"
                          << "open -u " << proftpd.User() << "," << proftpd.Password() << " ftp://127.0.0.1:"
                          << proftpd.Port() << "\nmkdir -f lftp\nlcd " << sources << "\nmput -O lftp *.bin\n";

    // Each round's figures, for the medians and the bests.
    struct Runs
    {
        std::vector<double> wall;
        std::vector<double> cpu;
    };
    Runs ours, lftp;
    auto add = [](Runs& runs, const Cost& run) {
        runs.wall.push_back(run.wall);
        runs.cpu.push_back(run.cpu);
    };
    bool ok = true;
    for (int round = 0; round < 3; ++round) {
        // The engine: one connection, one command per file.
        std::filesystem::create_directory(home + "/ours");
        chmod((home + "/ours").c_str(), 0777);
        {
            ks::bench::CBenchFtpEngine engine;
            const double cpuBefore = CpuSeconds();
            const auto start = Clock::now();
            engine.Connect(server);
            for (int i = 0; i < files; ++i) {
                const std::string name = "f" + std::to_string(i) + ".bin";
                const int code = engine.Run(CFileTransferCommand(wxString::FromUTF8(sources + "/" + name),
                                                                 CServerPath("/ours"), wxString::FromUTF8(name),
                                                                 false, t_transferSettings()));
                if (code != KS_REPLY_OK) {
                    Fail("upload failed: " + std::to_string(code));
                }
            }
            add(ours, {ks::bench::Seconds(start), CpuSeconds() - cpuBefore});
        }
        ok = ok && SameFolders(sources, home + "/ours", files);
        std::filesystem::remove_all(home + "/ours");

        add(lftp, ks::bench::TimeProgram({"lftp", "-f", script}));
        ok = ok && SameFolders(sources, home + "/lftp", files);
        std::filesystem::remove_all(home + "/lftp");
    }

    using ks::bench::Median;
    auto least = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    std::printf("median: engine %.2f s (CPU %.2f s)   lftp %.2f s (CPU %.2f s)   time ratio %.2f   CPU ratio %.2f\n",
                Median(ours.wall), Median(ours.cpu), Median(lftp.wall), Median(lftp.cpu),
                Median(ours.wall) / Median(lftp.wall), Median(ours.cpu) / Median(lftp.cpu));
    std::printf("best:   engine %.2f s (CPU %.2f s)   lftp %.2f s (CPU %.2f s)   time ratio %.2f   CPU ratio %.2f\n",
                least(ours.wall), least(ours.cpu), least(lftp.wall), least(lftp.cpu),
                least(ours.wall) / least(lftp.wall), least(ours.cpu) / least(lftp.cpu));
    std::printf("copies byte-exact: %s\n", ok ? "yes" : "NO");
    proftpd.Stop();
    std::filesystem::remove_all(root);
    return ok ? 0 : 1;
}
