/*
 * Starts programs under the ks_peer_guard process, either as long-lived peers whose output goes to
 * log files or as short runs whose output is captured through pipes. SpawnSetup is shared by both
 * paths: it resets signal handling, puts the guard in a new process group, applies descriptor
 * actions and resolves the program. PeerProcess keeps the guard's pid, whether it has been reaped,
 * and its wait status. Running() polls without reaping, so the group id stays reserved until
 * Stop() sends SIGKILL to the group and then reaps the guard. Readiness is detected by polling the
 * kernel's TCP tables or by polling the stdout log for a READY line.
 */
#include "support/peer_process.h"

#include "support/confined_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's own environment array, a NULL-terminated list of "KEY=VALUE" strings, read by
// BuildEnvironment.
extern char** environ;

namespace ks::test {
namespace {

using Clock = std::chrono::steady_clock;

// The test's own environment plus `overrides`.
std::vector<std::string> BuildEnvironment(const EnvList& overrides)
{
    // A map removes duplicate keys and sorts them, so the result is in key order. An override
    // replaces an inherited value; for example, PATH from `overrides` wins over the test's PATH.
    std::map<std::string, std::string> vars;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos) {
            // Entries without '=' are dropped. Only the first '=' splits, so "A=b=c" gives key "A"
            // and value "b=c".
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    for (const auto& [key, value] : overrides) {
        vars[key] = value;
    }
    std::vector<std::string> out;
    for (const auto& [key, value] : vars) {
        out.push_back(key + "=" + value);
    }
    return out;
}

// Turns `vars` into "KEY=VALUE" strings in their given order, with nothing inherited and no
// deduplication.
std::vector<std::string> WholeEnvironment(const EnvList& vars)
{
    std::vector<std::string> out;
    for (const auto& [key, value] : vars) {
        out.push_back(key + "=" + value);
    }
    return out;
}

// The pointers point into `strings`, so that vector must outlive the result and must not change
// size. The trailing nullptr ends the array, as posix_spawn expects for argv and envp.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Spawns `argv` under ks_peer_guard, which leads a new process group, keeps
// every process the program starts below itself (a child subreaper) and
// ends them all when the program exits, when it is told to stop, or when
// this test process dies. Default signal handling, empty signal mask.
class SpawnSetup final
{
public:
    // The spawn attributes are fixed here. The file actions are added later by OpenFile and Dup
    // and run in the child in the order they were added.
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        // SIGKILL and SIGSTOP cannot have their handling changed, so they are removed from the set
        // that is reset to default.
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setsigdefault(&attr_, &all);
        // A process group of 0 makes the guard's pgid equal its own pid, which is what lets Stop()
        // signal the whole group as -pid.
        posix_spawnattr_setpgroup(&attr_, 0);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    void OpenFile(int target, const std::string& path, int flags)
    {
        // Mode 0644 applies only when O_CREAT creates the file.
        posix_spawn_file_actions_addopen(&actions_, target, path.c_str(), flags, 0644);
    }
    void Dup(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }

    // Returns the guard's pid, or -1 with errno set.
    pid_t Spawn(const std::vector<std::string>& argv, std::vector<std::string> envs)
    {
        // A bare name is looked up with FindProgram. A name that contains '/' is used as given,
        // relative to the current directory.
        const std::string program = argv[0].find('/') == std::string::npos ? FindProgram(argv[0]) : argv[0];
        // Both a failed lookup and a file that is not executable are reported as ENOENT. Callers
        // then build their message from strerror(errno).
        if (program.empty() || access(program.c_str(), X_OK) != 0) {
            errno = ENOENT;
            return -1;
        }
        // The guard is the program that actually gets executed. The resolved path becomes its
        // first argument, followed by the rest of `argv`.
        std::vector<std::string> args{KS_PEER_GUARD, program};
        args.insert(args.end(), argv.begin() + 1, argv.end());
        auto arg_ptrs = Pointers(args);
        // `envs` is taken by value, so the strings behind env_ptrs stay alive until posix_spawn
        // returns.
        auto env_ptrs = Pointers(envs);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, args[0].c_str(), &actions_, &attr_, arg_ptrs.data(), env_ptrs.data());
        if (rc != 0) {
            // posix_spawn returns its error code instead of setting errno, so it is copied into
            // errno to match the -1/errno contract.
            errno = rc;
            return -1;
        }
        return pid;
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

// Keeps the last `max_lines` lines. A trailing '\n' ends the last line rather than starting an
// empty one. For example, "a\nb\nc\n" with 2 gives "b\nc\n". Text with fewer lines is returned
// whole.
std::string Tail(const std::string& text, size_t max_lines)
{
    size_t pos = text.size();
    size_t lines = 0;
    // The loop finds one newline more than `max_lines`, and the cut falls just after that newline.
    while (pos > 0 && lines <= max_lines) {
        pos = text.rfind('\n', pos - 1);
        if (pos == std::string::npos) {
            return text;
        }
        ++lines;
    }
    return text.substr(pos + 1);
}

// Whether the kernel's table (/proc/net/tcp or tcp6) has a listener on
// either local address. Reading it instead of connecting spares the server
// a stray session in its logs.
bool ListeningIn(const char* table, const std::string& loop, const std::string& any)
{
    // A missing table, such as /proc/net/tcp6 without IPv6, reads as empty and gives false.
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // Rows list the local address as hex address:port. Only rows in state 0A count, and only
        // when their local address matches one of the two forms.
        if (state == "0A" && (local == loop || local == any)) {
            return true;
        }
    }
    return false;
}

// On 127.0.0.1 or ::1 (or every address of the family).
bool Listening(int port)
{
    char suffix[8];
    // The port is printed as four uppercase hex digits, so 8080 becomes ":1F90", the form used in
    // the tables.
    std::snprintf(suffix, sizeof suffix, ":%04X", port);
    // The addresses are written as the tables print them, byte by byte as stored in memory. The
    // all-zero form matches a socket bound to every address.
    return ListeningIn("/proc/net/tcp", std::string("0100007F") + suffix, std::string("00000000") + suffix) ||
           ListeningIn("/proc/net/tcp6", std::string("00000000000000000000000001000000") + suffix,
                       std::string(32, '0') + suffix);
}

}  // namespace

PeerProcess::PeerProcess(std::string name, std::string log_dir)
    : name_(std::move(name)), log_dir_(std::move(log_dir))
{
}

PeerProcess::~PeerProcess()
{
    // Stop() comes first, so the logs printed below are complete. A file that is still being
    // written could be caught short.
    Stop();
    if (::testing::Test::HasFailure()) {
        std::fprintf(stderr, "---- logs of %s ----\n%s\n", name_.c_str(), LogTail().c_str());
    }
}

void PeerProcess::Start(const std::vector<std::string>& argv, const EnvList& env,
                        const std::vector<std::pair<int, int>>& pass_fds)
{
    StartWith(argv, BuildEnvironment(env), pass_fds);
}

void PeerProcess::StartInWholeEnv(const std::vector<std::string>& argv, const EnvList& env,
                                  const std::vector<std::pair<int, int>>& pass_fds)
{
    StartWith(argv, WholeEnvironment(env), pass_fds);
}

void PeerProcess::StartWith(const std::vector<std::string>& argv, std::vector<std::string> env,
                            const std::vector<std::pair<int, int>>& pass_fds)
{
    // A peer that has exited but has not been reaped yet is not counted as running, so it can be
    // started again. The old pid is then overwritten without being reaped.
    if (pid_ > 0 && !exited_) {
        throw PeerError(name_ + ": already running");
    }
    // Each start opens its logs with O_TRUNC, so a restart replaces the previous run's output.
    std::filesystem::create_directories(log_dir_);
    SpawnSetup setup;
    setup.OpenFile(0, "/dev/null", O_RDONLY);
    // Never through a link, never waiting on a FIFO (the folder should be
    // root's own, see confined_files.h).
    setup.OpenFile(1, StdoutPath(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK);
    // pass_fds are applied after the standard descriptors, so a pair that targets 0, 1 or 2
    // replaces the log file there.
    setup.OpenFile(2, StderrPath(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK);
    for (const auto& [fd, target] : pass_fds) {
        setup.Dup(fd, target);
    }
    // pid_ is -1 on failure, so Running() then returns false and Stop() returns -1.
    pid_ = setup.Spawn(argv, std::move(env));
    exited_ = false;
    status_ = -1;
    if (pid_ < 0) {
        throw PeerError(name_ + ": cannot start " + argv[0] + ": " + std::strerror(errno));
    }
}

bool PeerProcess::Running()
{
    // Once Stop() has reaped the guard, pid_ may belong to an unrelated process, so `exited_` is
    // checked before any wait.
    if (pid_ <= 0 || exited_) {
        return false;
    }
    siginfo_t info{};
    // WNOWAIT: the leader stays a zombie, so its group id cannot be reused
    // before Stop() has dealt with the rest of the group.
    if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
        return false;
    }
    return true;
}

void PeerProcess::Fail(const std::string& why)
{
    // `died` is computed before Stop(), because after Stop() Running() reports false even for a
    // peer that was killed rather than one that exited.
    const bool died = !Running();
    Stop();
    // The logs are read after Stop(), so the tail includes whatever the peer wrote while it was
    // being ended.
    std::string message = name_ + ": " + why + (died ? " (it exited)" : "") + "\n" + LogTail();
    if (died) {
        throw PeerExited(message);
    }
    throw PeerError(message);
}

void PeerProcess::WaitForPort(int port, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // The order is listening, then running, then the deadline. A peer that bound its port and then
    // died still passes, because the port is checked first.
    while (!Listening(port)) {
        if (!Running()) {
            Fail("exited before listening on port " + std::to_string(port));
        }
        if (Clock::now() > deadline) {
            Fail("not listening on port " + std::to_string(port) + " in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int PeerProcess::WaitForReadyLine(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Whether it still runs is asked before its output is read: a
        // program that writes its line and exits at once is then not taken
        // for one that ended without it.
        const bool running = Running();
        // Only whole lines: the line may be caught half written.
        const std::string out = Stdout();
        size_t start = 0;
        for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = out.substr(start, end - start);
            if (line.rfind("READY ", 0) == 0 && line.size() > 6) {
                // The number is parsed with atoi, so "READY 8080 tls" gives 8080 and "READY x"
                // gives 0. The first matching complete line wins.
                return std::atoi(line.c_str() + 6);
            }
        }
        // `running` is the value taken before the output was read, which is what lets a line
        // written just before exit still count.
        if (!running) {
            Fail("exited before it was ready");
        }
        if (Clock::now() > deadline) {
            Fail("did not report READY in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int PeerProcess::Stop(std::chrono::milliseconds grace)
{
    if (pid_ <= 0 || exited_) {
        return status_;
    }
    // The guard ends the program and everything below it: SIGTERM first,
    // SIGKILL to what is left after its own grace time.
    kill(pid_, SIGTERM);
    // The deadline is `grace` plus five seconds of slack; with the default of 3 s that is up to 8
    // s. The loop returns as soon as the guard has exited.
    const auto deadline = Clock::now() + grace + std::chrono::seconds(5);
    while (Running() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The guard is unreaped, a zombie or still running, so its pid is still the group id and the
    // group signal cannot reach an unrelated group.
    kill(-pid_, SIGKILL);  // only when the guard itself hung
    // This reap releases the pid. Without it, the zombie left by Running's WNOWAIT would remain
    // until the test process exits.
    waitpid(pid_, &status_, 0);
    exited_ = true;
    return status_;
}

std::string PeerProcess::Stdout() const
{
    return ReadRegularFile(StdoutPath());
}

std::string PeerProcess::Stderr() const
{
    return ReadRegularFile(StderrPath());
}

void PeerProcess::AddLogFile(std::string path)
{
    extra_logs_.push_back(std::move(path));
}

std::string PeerProcess::LogTail(size_t max_lines) const
{
    std::string out;
    std::vector<std::string> files{StdoutPath(), StderrPath()};
    files.insert(files.end(), extra_logs_.begin(), extra_logs_.end());
    for (const auto& file : files) {
        std::string text = ReadRegularFile(file);
        if (!text.empty()) {
            // Each file that has content gets a "== path" header. Empty or unreadable logs are
            // skipped entirely.
            out += "== " + file + "\n" + Tail(text, max_lines);
            if (out.back() != '\n') {
                out += '\n';
            }
        }
    }
    return out;
}

namespace {

ProgramResult RunProgramWith(const std::vector<std::string>& argv, std::vector<std::string> env,
                             const std::string& input, std::chrono::milliseconds timeout, const Pump& pump)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child. dup2 clears the flag on descriptors
    // 0 to 2, so only those stay open there.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    }
    SpawnSetup setup;
    setup.Dup(in_pipe[0], 0);
    setup.Dup(out_pipe[1], 1);
    setup.Dup(err_pipe[1], 2);
    pid_t pid = setup.Spawn(argv, std::move(env));
    // errno is saved before the close() calls below can overwrite it.
    const int spawn_errno = errno;
    close(in_pipe[0]);
    close(out_pipe[1]);
    // The parent closes the child's ends, so reads on out and err reach EOF once the child side
    // has closed them.
    close(err_pipe[1]);
    ProgramResult result;
    if (pid < 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(err_pipe[0]);
        result.err = "cannot start " + argv[0] + ": " + std::strerror(spawn_errno);
        return result;
    }
    // A non-blocking stdin means a full pipe cannot stall the loop while the child is itself
    // blocked writing output that the loop has not yet drained.
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    size_t written = 0;
    int in_fd = in_pipe[1];
    if (input.empty()) {
        // With no input, stdin is closed at once, so the child reads EOF immediately.
        close(in_fd);
        in_fd = -1;
    }
    int out_fd = out_pipe[0];
    int err_fd = err_pipe[0];
    const auto deadline = Clock::now() + timeout;
    while (out_fd >= 0 || err_fd >= 0) {
        if (Clock::now() > deadline) {
            result.timed_out = true;
            kill(pid, SIGTERM);  // the guard ends the program's whole tree
            break;
        }
        // poll ignores entries with a negative fd, so descriptors that are already closed stay in
        // the array harmlessly.
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
        // With a pump, the shorter 10 ms wait means the pump is called at least about every 10 ms,
        // even when the child is silent.
        int n = poll(fds, 3, pump ? 10 : 100);
        if (pump) {
            pump();
        }
        if (n <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && fds[i].revents) {
                char buf[8192];
                ssize_t got = read(fds[i].fd, buf, sizeof buf);
                if (got > 0) {
                    (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    close(fds[i].fd);
                    (i == 0 ? out_fd : err_fd) = -1;
                }
            }
        }
        if (in_fd >= 0 && fds[2].revents) {
            ssize_t put = write(in_fd, input.data() + written, input.size() - written);
            if (put > 0) {
                written += static_cast<size_t>(put);
            }
            // A failed write also stops feeding input, and closing stdin then sends the child EOF.
            if (put < 0 || written == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    for (int fd : {in_fd, out_fd, err_fd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    int status = 0;
    // Without a pump, waitpid blocks and returns the pid, never 0, so the body runs only with
    // WNOHANG, and therefore only with a non-empty pump.
    while (waitpid(pid, &status, pump ? WNOHANG : 0) == 0) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After a timeout, the status of the guard that was killed is not reported, and exit_code
    // stays -1.
    if (!result.timed_out && WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, const EnvList& env, const std::string& input,
                         std::chrono::milliseconds timeout, const Pump& pump)
{
    return RunProgramWith(argv, BuildEnvironment(env), input, timeout, pump);
}

ProgramResult RunProgramInWholeEnv(const std::vector<std::string>& argv, const EnvList& env,
                                   const std::string& input, std::chrono::milliseconds timeout, const Pump& pump)
{
    return RunProgramWith(argv, WholeEnvironment(env), input, timeout, pump);
}

std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    // When PATH is unset, a default list is searched.
    std::istringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) {
            continue;  // never the current directory
        }
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    // The sbin folders are searched after PATH, so servers kept there are found even when PATH
    // leaves them out.
    for (const char* dir : {"/usr/sbin", "/sbin"}) {
        std::string candidate = std::string(dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

bool RunningAsRoot()
{
    return geteuid() == 0;
}

void RetryOnPortClash(const std::function<void()>& attempt)
{
    // Success returns at once. Any exception other than PeerExited propagates on the first try,
    // and the third PeerExited is rethrown.
    for (int i = 1;; ++i) {
        try {
            attempt();
            return;
        } catch (const PeerExited&) {
            if (i == 3) {
                throw;
            }
        }
    }
}

}  // namespace ks::test
