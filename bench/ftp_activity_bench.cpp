// Activity notifications during a big download: one file (1 GiB unless a
// size in MiB is given) downloaded from proftpd on 127.0.0.1 through the
// engine, while the benchmark polls the activity flags as the receive and
// send lamps of the main window do (after a notification every 100 ms until
// a poll finds no activity). Counts the activity notifications per
// direction, per second, the polls and all notifications, for the transfer
// command alone (after the logon); beside it curl downloads the same file
// in the same run, for the time. Then the same with the speed limit at
// 10 MiB/s over a smaller file, where data arrives in the limiter's ticks.
// Best time of three runs, counts of that run. Needs root (the proftpd
// peer).
//   build/bench/bench/ftp_activity_bench [MiB]

#include "ftp_bench_session.h"

#include "support/proftpd_peer.h"
#include "support/test_environment.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using ks::bench::Clock;
using ks::bench::Cost;
using ks::bench::Fail;

// The lamps of both directions as the main window runs them.
class Lamps
{
public:
    void Notified(int direction)
    {
        Lamp& lamp = m_lamps[direction ? 1 : 0];
        ++lamp.notifications;
        if (!lamp.polling) {
            lamp.polling = true;
            lamp.nextPoll = Clock::now() + kInterval;
        }
    }

    // Runs the polls that are due; the wait until the next one.
    int Poll()
    {
        const auto now = Clock::now();
        auto wait = std::chrono::milliseconds(50);
        for (int direction = 0; direction < 2; ++direction) {
            Lamp& lamp = m_lamps[direction];
            if (!lamp.polling) {
                continue;
            }
            if (now >= lamp.nextPoll) {
                ++lamp.polls;
                if (CKestrelonEngine::PollActivity(direction)) {
                    lamp.nextPoll += kInterval;
                }
                else {
                    lamp.polling = false;
                    continue;
                }
            }
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(lamp.nextPoll - now));
        }
        return std::max(0, static_cast<int>(wait.count()));
    }

    int Notifications(int direction) const { return m_lamps[direction].notifications; }
    int Polls(int direction) const { return m_lamps[direction].polls; }

    // Flags left from earlier work are polled away, counts start at zero.
    static Lamps Quiet()
    {
        for (int direction = 0; direction < 2; ++direction) {
            while (CKestrelonEngine::PollActivity(direction)) {
            }
        }
        return Lamps();
    }

private:
    static constexpr std::chrono::milliseconds kInterval{100};

    struct Lamp
    {
        bool polling{false};
        Clock::time_point nextPoll;
        int notifications{0};
        int polls{0};
    };
    Lamp m_lamps[2];
};

struct Run
{
    double seconds{1e9};
    Lamps lamps;
    long notifications{0};  // of every kind
};

Run Download(const CServer& server, const std::string& local, const wxString& remote, int limitKiB)
{
    ks::bench::CBenchFtpEngine engine;
    if (limitKiB) {
        engine.options.SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
        engine.options.SetIntOption(OPTION_SPEEDLIMIT_INBOUND, limitKiB);
        engine.options.NotifyChanged();
    }
    engine.Connect(server);

    Run run;
    run.lamps = Lamps::Quiet();
    engine.observer = [&](const CNotification& notification) {
        ++run.notifications;
        if (notification.GetID() == NotificationId::active) {
            run.lamps.Notified(static_cast<const CActiveNotification&>(notification).GetDirection());
        }
    };
    engine.idle = [&] { return run.lamps.Poll(); };
    const auto start = Clock::now();
    const int code =
        engine.Run(CFileTransferCommand(wxString::FromUTF8(local), CServerPath("/"), remote, true, t_transferSettings()));
    run.seconds = ks::bench::Seconds(start);
    if (code != KS_REPLY_OK) {
        Fail("download failed: " + std::to_string(code));
    }
    return run;
}

void Print(const char* what, uint64_t mib, const Run& run)
{
    std::printf("%-28s %8.2f s %8.1f MiB/s | receive: %4d notifications (%6.2f/s), %5d polls | send: %4d "
                "notifications (%6.2f/s), %5d polls | all notifications %ld (%.1f/s)\n",
                what, run.seconds, double(mib) / run.seconds, run.lamps.Notifications(1),
                run.lamps.Notifications(1) / run.seconds, run.lamps.Polls(1), run.lamps.Notifications(0),
                run.lamps.Notifications(0) / run.seconds, run.lamps.Polls(0), run.notifications,
                double(run.notifications) / run.seconds);
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string root = ks::test::ProcessDir();
    setenv("HOME", root.c_str(), 1);

    ks::test::ProftpdPeer proftpd;
    proftpd.Start();
    const std::string home = proftpd.HomeDir();
    const std::string local = ks::test::MakeTempDir("local");
    ks::bench::MakeFile(home + "/big.bin", mib << 20);
    constexpr uint64_t kLimitedMib = 100;
    ks::bench::MakeFile(home + "/limited.bin", kLimitedMib << 20);

    CServer server;
    server.SetProtocol(INSECURE_FTP);
    server.SetHost("127.0.0.1", static_cast<unsigned>(proftpd.Port()));
    server.SetLogonType(NORMAL);
    server.SetUser(wxString::FromUTF8(proftpd.User()), wxString::FromUTF8(proftpd.Password()));

    const std::string config = local + "/curl.config";
    std::ofstream(config) << "user = \"" << proftpd.User() << ":" << proftpd.Password() << "\"\n";
    const std::string url = "ftp://127.0.0.1:" + std::to_string(proftpd.Port()) + "/big.bin";

    std::printf("download of %llu MiB from proftpd on 127.0.0.1:%d, lamps polled every 100 ms\n",
                (unsigned long long)mib, proftpd.Port());
    bool ok = true;
    Run best;
    Cost curl{1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        Run run = Download(server, local + "/down-k.bin", wxS("big.bin"), 0);
        ok = ok && ks::bench::SameFiles(home + "/big.bin", local + "/down-k.bin");
        if (run.seconds < best.seconds) {
            best = run;
        }
        Print(("engine, run " + std::to_string(round + 1)).c_str(), mib, run);
        const Cost c = ks::bench::TimeProgram(
            {"curl", "-sS", "--fail", "-K", config, "-o", local + "/down-c.bin", url});
        curl.wall = std::min(curl.wall, c.wall);
        ok = ok && ks::bench::SameFiles(home + "/big.bin", local + "/down-c.bin");
        std::filesystem::remove(local + "/down-k.bin");
        std::filesystem::remove(local + "/down-c.bin");
    }
    Print("engine, best", mib, best);
    std::printf("curl, best                   %8.2f s %8.1f MiB/s   time ratio engine/curl %.2f\n", curl.wall,
                double(mib) / curl.wall, best.seconds / curl.wall);

    const Run limited = Download(server, local + "/limited.bin", wxS("limited.bin"), 10 * 1024);
    ok = ok && ks::bench::SameFiles(home + "/limited.bin", local + "/limited.bin");
    Print("engine, limited to 10 MiB/s", kLimitedMib, limited);

    std::printf("copies byte-exact: %s\n", ok ? "yes" : "NO");
    proftpd.Stop();
    std::filesystem::remove_all(root);
    return ok ? 0 : 1;
}
