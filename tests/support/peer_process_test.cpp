/*
 * Exercises PeerProcess and RunProgram with small shell and python programs. The cases check that
 * stopping ends processes that left the group or session, that a program exiting takes its helpers
 * with it, that port and READY waits work, and that early exits throw PeerExited with the logs
 * attached. RunProgram is checked for captured output, fed input, passed environment, timeouts and
 * pump calls.
 */
#include "support/peer_process.h"
#include "support/port_lease.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

namespace {

using ks::test::PeerProcess;

bool ProcessExists(pid_t pid)
{
    // A zombie still has its /proc entry, so false here means the process has also been reaped,
    // not just ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    return stat.good();
}

// A server's per-connection child that started its own session (as sshd's
// do) is out of the process group; stopping must still end it.
TEST(PeerProcess, StopEndsTheGroupAndDescendantsThatLeftIt)
{
    PeerProcess peer("forker", ks::test::MakeTempDir("peer"));
    // The first sleep stays in the group. The setsid sleep starts its own session, which takes it
    // out of the group. Both pids are printed before the READY line, so the first two numbers read
    // from stdout are those pids.
    peer.Start({"sh", "-c", "sleep 300 & echo $!; setsid sleep 300 & echo $!; echo READY 1; wait"});
    peer.WaitForReadyLine();
    std::istringstream out(peer.Stdout());
    pid_t in_group = 0, own_session = 0;
    out >> in_group >> own_session;
    ASSERT_GT(in_group, 0);
    ASSERT_GT(own_session, 0);
    ASSERT_TRUE(ProcessExists(own_session));

    peer.Stop();
    EXPECT_FALSE(peer.Running());
    EXPECT_FALSE(ProcessExists(in_group));
    EXPECT_FALSE(ProcessExists(own_session));
    // The second call sees `exited_` and only returns the saved status.
    peer.Stop();  // twice is harmless
}

// A server that dies must not leave its helpers running.
TEST(PeerProcess, ProgramThatEndsTakesItsHelpersAlong)
{
    PeerProcess peer("short", ks::test::MakeTempDir("peer"));
    // The shell exits after 0.2 s and leaves a sleep in its own session, which the guard must end
    // on its own.
    peer.Start({"sh", "-c", "setsid sleep 300 & echo $!; sleep 0.2"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (peer.Running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(peer.Running());
    // stoi reads the leading number, the helper's pid, and ignores the trailing newline.
    const pid_t helper = std::stoi(peer.Stdout());
    EXPECT_FALSE(ProcessExists(helper));
    // Stop() still reaps the guard, which Running's WNOWAIT left as a zombie. The test expects the
    // shell's exit 0 to come back as the wait status.
    const int status = peer.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(PeerProcess, WaitsUntilThePortListens)
{
    ks::test::PortLease lease;
    PeerProcess peer("listener", ks::test::MakeTempDir("peer"));
    // The sleep before bind makes WaitForPort poll at least once before the port appears.
    const std::string script = "import socket, time\n"
                               "time.sleep(0.3)\n"
                               "s = socket.socket(); s.bind(('127.0.0.1', " + std::to_string(lease.Port()) + "))\n"
                               "s.listen(1); time.sleep(300)\n";
    peer.Start({"/usr/bin/python3", "-c", script});
    peer.WaitForPort(lease.Port());
    EXPECT_TRUE(peer.Running());
}

// A server that dies before it is ready (bad config, port taken) must fail
// the wait at once, as PeerExited (so callers retry), with its output.
TEST(PeerProcess, EarlyExitFailsTheWaitWithTheLogs)
{
    ks::test::PortLease lease;
    PeerProcess peer("broken", ks::test::MakeTempDir("peer"));
    peer.Start({"sh", "-c", "echo 'bad directive on line 3' >&2; exit 3"});
    try {
        // Nothing listens on the leased port, so the wait ends only by seeing the exit. The
        // message must carry the stderr line from LogTail.
        peer.WaitForPort(lease.Port(), std::chrono::seconds(20));
        FAIL() << "no exception";
    } catch (const ks::test::PeerExited& e) {
        EXPECT_NE(std::string(e.what()).find("bad directive on line 3"), std::string::npos) << e.what();
    }
    // Fail() has already reaped the peer, so Running() is false and this wait also ends as
    // PeerExited.
    EXPECT_THROW(peer.WaitForReadyLine(), ks::test::PeerExited);
}

TEST(PeerProcess, MissingProgramCannotStart)
{
    PeerProcess peer("missing", ks::test::MakeTempDir("peer"));
    // The path exists nowhere, so Spawn's access check fails and StartWith throws.
    EXPECT_THROW(peer.Start({"/nonexistent/server"}), ks::test::PeerError);
}

TEST(RunProgram, CapturesOutputFeedsInputAndEndsRunaways)
{
    // cat copies the fed input and ends at the EOF that follows the last write. The test expects
    // exit 7 to appear as exit_code.
    auto r = ks::test::RunProgram({"sh", "-c", "cat; echo to-err >&2; exit 7"}, {}, "fed\n");
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.out, "fed\n");
    EXPECT_EQ(r.err, "to-err\n");

    r = ks::test::RunProgram({"sh", "-c", "echo \"$KS_PROBE\""}, {{"KS_PROBE", "set by the test"}});
    EXPECT_EQ(r.out, "set by the test\n");

    // The 200 ms timeout ends the run early, so timed_out is set and exit_code stays -1.
    r = ks::test::RunProgram({"sleep", "30"}, {}, {}, std::chrono::milliseconds(200));
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.exit_code, -1);

    int pumped = 0;
    // The pump runs after every poll of at most 10 ms, so 0.2 s of sleep leaves room for many more
    // than three calls.
    r = ks::test::RunProgram({"sleep", "0.2"}, {}, {}, std::chrono::seconds(5), [&pumped] { ++pumped; });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_GT(pumped, 3);
}

}  // namespace
