// ks_peer_guard PROGRAM ARGS...: runs one test server (or tool) and keeps
// its whole process tree in hand. The guard is a child subreaper, so every
// process the server starts stays below it even when it leaves the process
// group or its parent dies first (sshd's per-connection processes do both);
// the guard reaps them all. It ends everything below it and exits when
//  - the program exits (a server that died must not leave helpers behind),
//  - it gets SIGTERM/SIGINT/SIGHUP (the harness stops the peer), or
//  - the test process that started it dies, even by a crash.
// Exit status: the program's (128 + signal when it was killed), 127 when it
// could not be started.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

pid_t ParentOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return 0;
    }
    auto close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    return ppid;
}

// Every process below the guard: all of them, as orphans come back to it.
std::vector<pid_t> Descendants()
{
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            char* end = nullptr;
            long pid = std::strtol(entry->d_name, &end, 10);
            if (pid > 0 && *end == '\0') {
                children.emplace(ParentOf(static_cast<pid_t>(pid)), static_cast<pid_t>(pid));
            }
        }
        closedir(proc);
    }
    std::vector<pid_t> out;
    std::vector<pid_t> todo{getpid()};
    while (!todo.empty()) {
        pid_t p = todo.back();
        todo.pop_back();
        auto [begin, end] = children.equal_range(p);
        for (auto it = begin; it != end; ++it) {
            out.push_back(it->second);
            todo.push_back(it->second);
        }
    }
    return out;
}

void SignalAll(int sig)
{
    for (pid_t p : Descendants()) {
        kill(p, sig);
    }
}

// Reaps what has ended; records the program's status. True while any child
// is left.
bool Reap(pid_t program, int& program_status, bool& program_done)
{
    for (;;) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            if (pid == program) {
                program_status = status;
                program_done = true;
            }
            continue;
        }
        return !(pid < 0 && errno == ECHILD);
    }
}

void WaitForAll(pid_t program, int& program_status, bool& program_done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Reap(program, program_status, program_done) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int ExitCode(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: ks_peer_guard PROGRAM ARGS...\n");
        return 2;
    }
    const pid_t starter = getppid();
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
    sigset_t handled;
    sigemptyset(&handled);
    for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&handled, sig);
    }
    sigset_t original;
    sigprocmask(SIG_BLOCK, &handled, &original);
    if (getppid() != starter) {
        return 1;  // the test process died before the death signal was armed
    }

    pid_t program = fork();
    if (program < 0) {
        std::perror("ks_peer_guard: fork");
        return 127;
    }
    if (program == 0) {
        prctl(PR_SET_PDEATHSIG, 0, 0, 0, 0);
        sigprocmask(SIG_SETMASK, &original, nullptr);
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "ks_peer_guard: cannot run %s: %s\n", argv[1], std::strerror(errno));
        _exit(127);
    }

    int program_status = 0;
    bool program_done = false;
    for (;;) {
        siginfo_t info{};
        timespec tick{0, 200 * 1000 * 1000};
        int sig = sigtimedwait(&handled, &info, &tick);
        if (sig == SIGCHLD || sig < 0) {
            Reap(program, program_status, program_done);
            if (program_done) {
                break;
            }
            continue;
        }
        // Asked to stop, or the test process is gone.
        SignalAll(SIGTERM);
        WaitForAll(program, program_status, program_done, std::chrono::seconds(3));
        break;
    }
    // Orphans come to the guard, so no child left means nothing below it.
    if (Reap(program, program_status, program_done)) {
        SignalAll(SIGTERM);
        WaitForAll(program, program_status, program_done, std::chrono::seconds(2));
        SignalAll(SIGKILL);
        WaitForAll(program, program_status, program_done, std::chrono::seconds(2));
    }
    return program_done ? ExitCode(program_status) : 1;
}
