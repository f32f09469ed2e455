#include "support/case_processes.h"

#include "support/case_selection.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ks::test {

namespace {

// Waits for the child up to the deadline; false when it is still running.
bool WaitFor(pid_t child, std::chrono::seconds limit, int& status)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) {
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            if (pidfd >= 0) {
                close(pidfd);
            }
            return false;
        }
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
        } else {
            poll(nullptr, 0, 5);
        }
    }
    if (pidfd >= 0) {
        close(pidfd);
    }
    return true;
}

std::string HowItEnded(int status)
{
    if (WIFSIGNALED(status)) {
        return std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

namespace {

// The leak check at the end of every case matches what the libraries left
// against tests/lsan.supp, and its first symbolized address makes the
// sanitizer read the debug information of the program and of every library
// it has loaded. Read once here, before the cases are forked, every case
// finds it read already.
void ReadSymbolsOnce()
{
#if defined(__SANITIZE_ADDRESS__)
    char text[256];
    __sanitizer_symbolize_pc(reinterpret_cast<void*>(&ReadSymbolsOnce), "%F", text, sizeof text);
#endif
}

}  // namespace

int RunEachCaseInItsOwnProcess(std::chrono::seconds perCase, const std::function<int()>& runCase)
{
    const std::vector<std::string> cases =
        CasesSelectedBy(GTEST_FLAG_GET(filter), ProgramCases(), GTEST_FLAG_GET(also_run_disabled_tests));
    if (cases.empty()) {
        // A batch that runs nothing was listed wrong: never a pass.
        std::printf("[  FAILED  ] no case of this program matches the filter %s\n", GTEST_FLAG_GET(filter).c_str());
        std::fflush(stdout);
        return 1;
    }
    std::vector<std::string> failed;
    std::vector<std::string> skipped;
    const pid_t parent = getpid();
    if (cases.size() > 1) {
        ReadSymbolsOnce();
    }
    for (const std::string& name : cases) {
        std::fflush(nullptr);
        pid_t child = fork();
        if (child < 0) {
            std::fprintf(stderr, "cannot start a process for %s: %s\n", name.c_str(), std::strerror(errno));
            failed.push_back(name);
            continue;
        }
        if (child == 0) {
            // A batch that CTest stops (its time limit) takes its case along.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) {
                _exit(1);
            }
            GTEST_FLAG_SET(filter, name);
            // exit(), not _exit(): the leak check and every other end-of-program
            // step run as they would in a program of its own.
            std::exit(runCase());
        }
        int status = 0;
        if (!WaitFor(child, perCase, status)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            std::printf("[  FAILED  ] %s: still running after %lld s, killed\n", name.c_str(),
                        static_cast<long long>(perCase.count()));
            failed.push_back(name);
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == kSkippedExitCode) {
            skipped.push_back(name);
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("[  FAILED  ] %s: its process ended with %s\n", name.c_str(), HowItEnded(status).c_str());
            failed.push_back(name);
        }
    }
    std::printf("[==========] %zu cases, each in a process of its own: %zu passed, %zu skipped, %zu failed\n",
                cases.size(), cases.size() - skipped.size() - failed.size(), skipped.size(), failed.size());
    for (const std::string& name : skipped) {
        std::printf("[  SKIPPED ] %s: it skipped itself; why is in its output above\n", name.c_str());
    }
    for (const std::string& name : failed) {
        std::printf("[  FAILED  ] %s\n", name.c_str());
    }
    std::fflush(stdout);
    if (!failed.empty()) {
        return 1;
    }
    return skipped.empty() ? 0 : kSkippedExitCode;
}

}  // namespace ks::test
