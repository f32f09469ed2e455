// Verifies one big file (500 MiB unless a size in MiB is given) through the
// update check's checksum and through sha512sum, and prints wall times,
// throughput and their ratio (best of three runs each). The settings, cache
// and download folders point into a temporary folder.
//   build/bench/bench/update_checksum_bench [MiB]

#include "bench_common.h"

#include "engine/kestrelon_engine_context.h"
#include "interface/app/options.h"
#include "interface/update/updater.h"
#include "support/peer_process.h"

#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using ks::bench::Clock;
using ks::bench::Fail;

}  // namespace

// The size argument is in MiB and mib << 20 turns it into bytes, so the default 500 gives
// 524288000 bytes; a missing argument means 500.
int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500;
    char pattern[] = "/tmp/ks-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        Fail("mkdtemp failed");
    }
    const std::string dir = pattern;
    // Point every home and XDG folder at the temporary folder before wxWidgets and COptions start,
    // so the settings, cache and download folders the updater uses land there.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        setenv(name, dir.c_str(), 1);
    }

    wxInitializer wx;
    if (!wx.IsOk()) {
        Fail("wxWidgets did not start");
    }
    COptions::Create(CLocalPath());
    auto context = std::make_unique<CKestrelonEngineContext>(*COptions::Get());
    auto updater = std::make_unique<CUpdater>(*context);

    const std::string file = dir + "/installer.bin";
    ks::bench::MakeFile(file, mib << 20);
    const ks::test::ProgramResult reference = ks::test::RunProgram({"sha512sum", file});
    if (reference.exit_code != 0) {
        Fail("sha512sum failed: " + reference.err);
    }
    // sha512sum prints the 128 hex digits of the digest before the file name, so only those digits
    // are kept as the expected hash.
    const wxString hash = wxString::FromUTF8(reference.out.substr(0, 128));

    // Both start far above any real time so the first std::min takes the measured value; each side
    // keeps its best of three runs.
    double ours = 1e9;
    double theirs = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        // The file is checked against its byte size and the reference digest, and a mismatch ends
        // the benchmark.
        if (!updater->VerifyChecksum(wxString::FromUTF8(file), mib << 20, hash)) {
            Fail("the checksum did not match");
        }
        ours = std::min(ours, ks::bench::Seconds(start));
        // The sha512sum run is timed right after ours in the same round, with its output sent to
        // sum.txt.
        theirs = std::min(theirs, ks::bench::TimeProgram({"sha512sum", file}, dir + "/sum.txt").wall);
    }
    std::printf("VerifyChecksum %llu MiB: %.3f s, %.0f MB/s\n", static_cast<unsigned long long>(mib), ours,
                (mib << 20) / ours / 1e6);
    std::printf("sha512sum      %llu MiB: %.3f s, %.0f MB/s\n", static_cast<unsigned long long>(mib), theirs,
                (mib << 20) / theirs / 1e6);
    std::printf("ratio (ours / sha512sum): %.2f\n", ours / theirs);

    // Teardown runs in reverse order of creation, before COptions is destroyed and the folder
    // removed.
    updater.reset();
    context.reset();
    COptions::Destroy();
    std::filesystem::remove_all(dir);
    return 0;
}
