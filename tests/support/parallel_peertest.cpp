// The peer tests of this program at once, as `ctest -j16` runs them: none
// may fail (a port handed out twice would make one fail), and no process
// started by any of them may outlive it. The SSH test server's own tests
// need root and run at once in a case of their own.

#include "support/root_cases.h"
#include "support/sshd_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Processes whose environment says they belong to a test run below `base`
// (test_main points every test's TMPDIR there, and children inherit it).
std::vector<std::string> ProcessesOf(const std::string& base)
{
    std::vector<std::string> found;
    const std::string marker = "TMPDIR=" + base + "/";
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos || std::stoi(pid) == getpid()) {
            continue;
        }
        std::ifstream env(entry.path() / "environ", std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
        if (data.find(marker) == std::string::npos) {
            continue;
        }
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        std::string command((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        std::replace(command.begin(), command.end(), '\0', ' ');
        found.push_back(pid + " " + command);
        kill(std::stoi(pid), SIGKILL);  // do not leave it to the next test either
    }
    return found;
}

// Runs the tests of this program at once, each in a program of its own,
// and checks that each passed and that no process of theirs is left.
void RunAtOnceLeavingNothingBehind(const std::vector<std::string>& tests)
{
    const std::string base = ks::test::MakeTempDir("parallel");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "KS_TEST_TMP=", 12) != 0 && std::strncmp(*e, "KS_KEEP_TEST_DIRS=", 18) != 0) {
            env.push_back(*e);
        }
    }
    env.push_back("KS_TEST_TMP=" + base);
    env.push_back("KS_KEEP_TEST_DIRS=1");  // their folders stay for a look when one fails
    std::vector<char*> env_ptrs;
    for (auto& e : env) {
        env_ptrs.push_back(e.data());
    }
    env_ptrs.push_back(nullptr);

    std::vector<pid_t> runs;
    for (size_t i = 0; i < tests.size(); ++i) {
        // Straight children, no guard: the guard would clean up after them
        // and hide what this test looks for.
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        const std::string log = base + "/run-" + std::to_string(i) + ".log";
        posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        std::string filter = "--gtest_filter=" + tests[i];
        char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, self.c_str(), &files, nullptr, argv, env_ptrs.data()), 0);
        posix_spawn_file_actions_destroy(&files);
        runs.push_back(pid);
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        int status = 0;
        waitpid(runs[i], &status, 0);
        std::ifstream log(base + "/run-" + std::to_string(i) + ".log");
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tests[i] << ":\n" << text;
        EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << tests[i] << ":\n" << text;
    }
    const auto left = ProcessesOf(base);
    EXPECT_TRUE(left.empty()) << left.size() << " processes outlived their tests, e.g. " << left.front();
}

TEST(Harness, ParallelPeerTestsLeaveNothingBehind)
{
    RunAtOnceLeavingNothingBehind({
        "ProftpdPeer.PlainExplicitAndImplicitTlsWithSessionReuseRequired",
        "ProftpdPeer.SessionReuseOffMlstHiddenTlsRequired",
        "ScriptedFtpPeer.RawListingScriptedRepliesAndRemovedCommands",
        "ScriptedFtpPeer.TransfersCutShortOnDemand",
        "ScriptedFtpPeer.ExplicitAndImplicitTlsWithOrWithoutSessionReuse",
        "NginxPeer.RangesRedirectsChunkedBodiesBasicAuthAndHttps",
        "TinyproxyPeer.ConnectWithAndWithoutBasicAuth",
        "MicrosocksPeer.Socks5WithAndWithoutPassword",
        "DantePeer.Socks4AndSocks5",
        "ScriptedProxyPeer.RecordsWhatTheClientAskedAndRefusesOnDemand",
        "HttpPeer.LoginEndpointChecksCredentialsAndRecordsTheRawTarget",
        "HttpPeer.RoutesGiveExactAnswers",
        "HttpPeer.StaticFilesHonourRanges",
    });
}

KS_CASES_NEED_ROOT("Harness.ParallelSshdPeerTestsLeaveNothingBehind", ks::test::kSshdPeerNeedsRoot);

TEST(Harness, ParallelSshdPeerTestsLeaveNothingBehind)
{
    RunAtOnceLeavingNothingBehind({
        "SshdPeer.PasswordAndKeyLoginsStartInTheGivenFolder",
        "SshdPeer.PamVariantTakesKeyboardInteractiveLogins",
        "SshdPeer.PresentsAChangedHostKeyOnTheSamePort",
    });
}

}  // namespace
