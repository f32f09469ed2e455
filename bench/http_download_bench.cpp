// Downloads one big file (1 GiB unless a size in MiB is given) from nginx on
// 127.0.0.1 through the engine and through curl, over HTTP and HTTPS, and
// prints wall times, their ratio and each side's CPU time per GiB (best of
// three runs each). Then a 10 MiB body sent in one-byte chunks by the
// scriptable server, into a file and into memory, and the process's resident
// memory before the first and after the last download, which stays flat.
// Needs root (the nginx peer).
//   build/bench/bench/http_download_bench [MiB]

#include "bench_common.h"

#include "engine/http/http_control_socket.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/notification.h"
#include "engine/option_index.h"
#include "engine/reply_codes.h"

#include "engine/support/engine_harness.h"
#include "engine/support/memory_options.h"
#include "support/http_peer.h"
#include "support/nginx_peer.h"
#include "support/test_environment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using ks::bench::Clock;
using ks::bench::Cost;
using ks::bench::CpuSeconds;
using ks::bench::Fail;

// Resident memory of this process in KiB.
long ResidentKiB()
{
    // Reads the kernel's per-process status file line by line; VmRSS there is already given in kB.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // `rfind` with position 0 only matches at the start, so this is a prefix test; strtol
        // skips the spaces after the six characters of "VmRSS:".
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    // -1 when no VmRSS line is found, for example when the file cannot be opened.
    return -1;
}

class Engine
{
public:
    Engine()
    {
        options.SetIntOption(OPTION_RECONNECTCOUNT, 0);
    }

    // One download from connect to the end; data notifications are taken
    // and dropped as the updater would consume them. `bytes` counts them.
    Cost Download(ServerProtocol protocol, int port, const std::string& local, const wxString& file)
    {
        // Both clocks start before the server is set up, so the connect is part of every measured
        // download.
        const double cpuBefore = CpuSeconds();
        const auto start = Clock::now();
        CServer server;
        server.SetProtocol(protocol);
        server.SetHost("127.0.0.1", static_cast<unsigned>(port));
        if (Run(CConnectCommand(server, false)) != KS_REPLY_OK) {
            Fail("cannot connect");
        }
        // An empty `local` makes this a download into memory, whose data then arrives as data
        // notifications counted in `bytes`.
        const int code = Run(CFileTransferCommand(wxString::FromUTF8(local.c_str()), CServerPath("/"), file, true,
                                                  t_transferSettings()));
        if (code != KS_REPLY_OK) {
            Fail("download failed: " + std::to_string(code));
        }
        // Wall seconds first, then CPU seconds, the order `best` in main reads them by.
        return {ks::bench::Seconds(start), CpuSeconds() - cpuBefore};
    }

    uint64_t bytes{0};

private:
    int Run(const CCommand& command)
    {
        // A command must be accepted as pending; any other immediate reply gives -1, which callers
        // reject because it differs from KS_REPLY_OK.
        if (harness.engine.Execute(command) != KS_REPLY_WOULDBLOCK) {
            return -1;
        }
        for (;;) {
            // The event count is taken before draining, so an event that arrives after the queue
            // empties still ends the wait below instead of being lost.
            const int seen = harness.events.Count();
            while (auto notification = harness.engine.GetNextNotification()) {
                switch (notification->GetID()) {
                case NotificationId::operation:
                    // The first operation notification ends the command, and its reply code is the
                    // result.
                    return static_cast<COperationNotification&>(*notification).nReplyCode;
                case NotificationId::data: {
                    int length = 0;
                    // Only the length of the detached data is used, adding to the running byte
                    // count.
                    static_cast<CDataNotification&>(*notification).Detach(length);
                    bytes += static_cast<uint64_t>(length);
                    break;
                }
                case NotificationId::asyncrequest: {
                    // Ownership moves into a request pointer because the reply is handed back to
                    // the engine through it.
                    std::unique_ptr<CAsyncRequestNotification> request(
                        static_cast<CAsyncRequestNotification*>(notification.release()));
                    if (request->GetRequestID() == RequestId::certificate) {
                        auto& certificate = static_cast<CCertificateNotification&>(*request);
                        // A certificate is trusted only when it verified, which works against
                        // nginx because main points SSL_CERT_FILE at its CA.
                        certificate.SetTrusted(certificate.IsVerified());
                    }
                    harness.engine.SetAsyncRequestReply(request);
                    break;
                }
                default:
                    break;
                }
            }
            // Waits at most 50 ms for an event beyond `seen`, then drains again.
            harness.events.WaitBeyond(seen, 50);
        }
    }

    // Declaration order is construction order: the context needs the options and the harness needs
    // the context.
    ks::test::CMemoryOptions options;
    CKestrelonEngineContext context{options};
    ks::test::CEngineHarness harness{context};
};

}  // namespace

int main(int argc, char** argv)
{
    // Without an argument 1024 MiB; text that is not a number gives 0.
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    // Line buffering shows each result as soon as its line is printed.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string root = ks::test::ProcessDir();
    // HOME points into the process folder, which is removed at the end.
    setenv("HOME", root.c_str(), 1);

    ks::test::NginxPeer nginx;
    // The size in bytes is MiB shifted by 20, so 1024 gives 1,073,741,824.
    ks::bench::MakeFile(nginx.Root() + "/big.bin", mib << 20);
    nginx.Start();
    setenv("SSL_CERT_FILE", nginx.CaFile().c_str(), 1);
    const std::string local = ks::test::MakeTempDir("local");
    const std::string source = nginx.Root() + "/big.bin";
    std::printf("file size: %llu MiB, nginx on 127.0.0.1:%d (HTTP) and :%d (HTTPS)\n", (unsigned long long)mib,
                nginx.HttpPort(), nginx.HttpsPort());

    const long rssBefore = ResidentKiB();
    bool ok = true;
    for (const bool tls : {false, true}) {
        // Starting at 1e9 lets the first round's figures replace both values.
        Cost ours{1e9, 1e9}, curl{1e9, 1e9};
        auto best = [](Cost& kept, const Cost& run) {
            kept.wall = std::min(kept.wall, run.wall);
            kept.cpu = std::min(kept.cpu, run.cpu);
        };
        for (int round = 0; round < 3; ++round) {
            // A new Engine each round, so no connection carries over between rounds.
            best(ours, Engine().Download(tls ? HTTPS : HTTP, tls ? nginx.HttpsPort() : nginx.HttpPort(),
                                         local + "/ours.bin", "big.bin"));
            best(curl, ks::bench::TimeProgram({"curl", "-q", "-sS", "--fail", "--cacert", nginx.CaFile(), "-o",
                                               local + "/curl.bin",
                                               tls ? nginx.HttpsUrl("/big.bin") : nginx.HttpUrl("/big.bin")}));
            // Once a comparison fails `ok` stays false, and the later comparisons are skipped.
            ok = ok && ks::bench::SameFiles(source, local + "/ours.bin") &&
                 ks::bench::SameFiles(source, local + "/curl.bin");
            // Both copies are removed, so each round writes its files from nothing.
            std::filesystem::remove(local + "/ours.bin");
            std::filesystem::remove(local + "/curl.bin");
        }
        // CPU per GiB divides by this, so at 512 MiB a 1.0 s CPU time prints as 2.00 s/GiB.
        const double gib = double(mib) / 1024;
        std::printf("%-5s download   ours %6.2f s (%7.1f MiB/s, CPU %5.2f s/GiB)   curl %6.2f s (%7.1f MiB/s, CPU "
                    "%5.2f s/GiB)   time ratio %.2f   CPU ratio %.2f\n",
                    tls ? "HTTPS" : "HTTP", ours.wall, double(mib) / ours.wall, ours.cpu / gib, curl.wall,
                    double(mib) / curl.wall, curl.cpu / gib, ours.wall / curl.wall, ours.cpu / curl.cpu);
    }

    // 10 MiB of payload in one-byte chunks: six bytes on the wire for each.
    {
        const size_t payload = 10u << 20;
        std::string body = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        // Reserving the final length up front avoids regrowing a string of some 60 MiB.
        body.reserve(body.size() + payload * 6 + 5);
        for (size_t i = 0; i < payload; ++i) {
            body += "1\r\n";
            // Payload bytes cycle through a to z.
            body += static_cast<char>('a' + i % 26);
            body += "\r\n";
        }
        body += "0\r\n\r\n";
        ks::test::HttpPeer http;
        ks::test::HttpRoute route("/chunks", 200, "");
        // The whole response, status line and chunk framing included, is handed to the peer as one
        // raw piece.
        route.raw_pieces = {body};
        http.AddRoute(route);
        http.Start();
        const Cost toFile = Engine().Download(HTTP, http.Port(), local + "/chunks.bin", "chunks");
        // The file must hold exactly the payload, with none of the chunk framing left in it.
        ok = ok && std::filesystem::file_size(local + "/chunks.bin") == payload;
        // Kept by name so its `bytes` count can be checked after the download.
        Engine memory;
        const Cost toMemory = memory.Download(HTTP, http.Port(), "", "chunks");
        ok = ok && memory.bytes == payload;
        std::printf("10 MiB in one-byte chunks: into a file %.2f s (CPU %.2f s), into memory %.2f s (CPU %.2f s)\n",
                    toFile.wall, toFile.cpu, toMemory.wall, toMemory.cpu);
    }

    // The second reading comes after every download has finished.
    std::printf("resident memory: %ld KiB before the first download, %ld KiB after the last\n", rssBefore,
                ResidentKiB());
    std::printf("copies byte-exact: %s\n", ok ? "yes" : "NO");
    nginx.Stop();
    // Removes the folder that HOME pointed to.
    std::filesystem::remove_all(root);
    // Exits with 1 when any copy differed from its source.
    return ok ? 0 : 1;
}
