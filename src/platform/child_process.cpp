/*
 * Runs a program through posix_spawn with its standard input and output on pipes, and its standard
 * error either on a third pipe drained by a thread into a sink or on /dev/null. A fourth pipe, the
 * wake pipe, lets Kill() break every poll in WaitReadable, which Read, ReadWithin and the drain
 * thread all wait in; killed_ then keeps them from waiting again. Kill() closes the child's input,
 * waits, escalates to SIGTERM and then SIGKILL, reaps, then writes the wake byte and joins the
 * drain thread. Start() calls Kill() and CloseAll() first, so one object can run children one
 * after another.
 */
#include "platform/child_process.h"

#include "platform/monotonic_clock.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ks::platform {
namespace {

void CloseFd(int& fd)
{
    if (fd != -1) {
        close(fd);
        fd = -1;
    }
}

// A close-on-exec descriptor numbered 3 or higher, so that setting up the
// child's 0, 1 and 2 can never overwrite another of its pipe ends even when
// this process runs with a standard descriptor closed.
bool MoveAboveStandardFds(int& fd)
{
    // Only 0, 1 and 2 need moving; F_DUPFD_CLOEXEC takes the lowest free number from 3 up, and
    // errno of fcntl survives the close.
    if (fd > 2) {
        return true;
    }
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    close(fd);
    fd = moved;
    errno = saved;
    return moved != -1;
}

bool MakePipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) == -1) {
        fds[0] = fds[1] = -1;
        return false;
    }
    if (!MoveAboveStandardFds(fds[0]) || !MoveAboveStandardFds(fds[1])) {
        int saved = errno;
        CloseFd(fds[0]);
        CloseFd(fds[1]);
        errno = saved;
        return false;
    }
    return true;
}

// Runs `write` with SIGPIPE blocked in this thread and swallows the SIGPIPE
// that a write to a vanished reader raises, so the caller gets EPIPE instead
// of the process being ended.
class SigpipeGuard final
{
public:
    SigpipeGuard()
    {
        // A SIGPIPE already pending before the guard is left for the old mask to deliver; only one
        // raised by this write is taken away.
        sigemptyset(&pipe_set_);
        sigaddset(&pipe_set_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
    }
    ~SigpipeGuard()
    {
        if (raised_ && !was_pending_) {
            const timespec no_wait{0, 0};
            // A zero timeout takes the pending SIGPIPE without waiting, so restoring the mask
            // below does not deliver it.
            while (sigtimedwait(&pipe_set_, nullptr, &no_wait) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

    void Raised() { raised_ = true; }

private:
    sigset_t pipe_set_;
    sigset_t old_mask_;
    bool was_pending_{false};
    bool raised_{false};
};

}  // namespace

ChildProcess::~ChildProcess()
{
    Kill();
    CloseAll();
}

void ChildProcess::CloseAll()
{
    CloseFd(stdin_fd_);
    CloseFd(stdout_fd_);
    CloseFd(stderr_fd_);
    CloseFd(wake_read_fd_);
    CloseFd(wake_write_fd_);
}

void ChildProcess::SetEnvironment(const std::string& name, const std::string& value)
{
    for (auto& variable : environment_) {
        if (variable.first == name) {
            variable.second = value;
            return;
        }
    }
    environment_.emplace_back(name, value);
}

std::vector<std::string> ChildProcess::ChildEnvironment() const
{
    std::vector<std::string> variables;
    // Each inherited entry whose name was set is dropped and the set ones are appended, so each
    // set name appears once. An entry without "=" is taken whole as its name.
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        const std::string name = variable.substr(0, variable.find('='));
        bool replaced = false;
        for (const auto& own : environment_) {
            replaced = replaced || own.first == name;
        }
        if (!replaced) {
            variables.push_back(variable);
        }
    }
    for (const auto& own : environment_) {
        variables.push_back(own.first + "=" + own.second);
    }
    return variables;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, ErrorSink error_sink)
{
    Kill();
    CloseAll();
    // posix_spawn does no PATH search, so "/bin/ls" is accepted and "ls" fails with EINVAL.
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        errno = EINVAL;
        return false;
    }

    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    int wake[2] = {-1, -1};
    // Closes every end made so far (still -1 ones are skipped) and keeps errno of the call that
    // failed.
    auto fail = [&] {
        int saved = errno;
        for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1], &wake[0], &wake[1]}) {
            CloseFd(*fd);
        }
        errno = saved;
        return false;
    };
    // Without a sink err stays {-1, -1}, so closing err[1] below does nothing and stderr_fd_ stays
    // -1.
    if (!MakePipe(in) || !MakePipe(out) || !MakePipe(wake) || (error_sink && !MakePipe(err))) {
        return fail();
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (error_sink) {
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    }
    else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }

    // The child starts with no blocked signals and every signal at its
    // default action, whatever this process ignores (SIGPIPE, for example).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attr, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attr, &signals);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    const std::vector<std::string> environment = ChildEnvironment();
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (const auto& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    // With no variables set the inherited environment is passed as it is and envp goes unused.
    int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environment_.empty() ? environ : envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return fail();
    }

    pid_ = pid;
    killed_ = false;
    // The child's ends are closed here, so that a read sees the end of output once the child side
    // closes, and a write gets EPIPE once no reader is left.
    CloseFd(in[0]);
    CloseFd(out[1]);
    CloseFd(err[1]);
    stdin_fd_ = in[1];
    stdout_fd_ = out[0];
    stderr_fd_ = err[0];
    wake_read_fd_ = wake[0];
    wake_write_fd_ = wake[1];
    if (error_sink) {
        // The thread uses this object; Kill() joins it before the destructor closes its
        // descriptors.
        drain_thread_ = std::thread([this, sink = std::move(error_sink)] { DrainErrors(sink); });
    }
    return true;
}

bool ChildProcess::Write(const void* data, size_t size)
{
    if (stdin_fd_ == -1) {
        return false;
    }
    SigpipeGuard guard;
    auto p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(stdin_fd_, p, size);
        if (n == -1) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EPIPE) {
                guard.Raised();
            }
            return false;
        }
        if (n == 0) {
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ChildProcess::WaitReadable(int fd, int timeout_ms, bool* timed_out)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
    // With a timeout of 100 ms and a poll interrupted after 30 ms, the next poll waits the
    // remaining 70.
    const int64_t deadline = MonotonicMilliseconds() + timeout_ms;
    while (!killed_) {
        int wait = -1;
        if (timeout_ms >= 0) {
            wait = static_cast<int>(std::max<int64_t>(0, deadline - MonotonicMilliseconds()));
        }
        int rc = poll(fds, 2, wait);
        if (rc == 0) {
            if (timed_out) {
                *timed_out = true;
            }
            return false;
        }
        if (rc == -1) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // The wake byte is never read, so after Kill() every later wait returns false at once;
        // killed_ covers a Kill() that ran between the loop check and the poll.
        if (fds[1].revents || killed_) {
            return false;
        }
        if (fds[0].revents) {
            return true;
        }
    }
    return false;
}

ssize_t ChildProcess::Read(void* data, size_t size)
{
    if (stdout_fd_ == -1) {
        return 0;
    }
    // A false wait returns 0, so a Kill() looks like the end of the output; a read error other
    // than EINTR is returned as -1.
    while (WaitReadable(stdout_fd_)) {
        ssize_t n = read(stdout_fd_, data, size);
        if (n == -1 && errno == EINTR) {
            continue;
        }
        return n;
    }
    return 0;
}

ssize_t ChildProcess::ReadWithin(void* data, size_t size, int timeout_ms)
{
    if (stdout_fd_ == -1) {
        return 0;
    }
    bool timed_out = false;
    while (WaitReadable(stdout_fd_, timeout_ms, &timed_out)) {
        ssize_t n = read(stdout_fd_, data, size);
        if (n == -1 && errno == EINTR) {
            continue;
        }
        return n;
    }
    // kTimedOut (-2) tells a timeout apart from an end or a Kill(), both of which give 0.
    return timed_out ? kTimedOut : 0;
}

void ChildProcess::DrainErrors(const ErrorSink& sink)
{
    char buffer[4096];
    while (WaitReadable(stderr_fd_)) {
        ssize_t n = read(stderr_fd_, buffer, sizeof(buffer));
        if (n > 0) {
            sink(buffer, static_cast<size_t>(n));
        }
        else if (n == 0 || errno != EINTR) {
            return;
        }
    }
    // Woken by Kill(): the child has been reaped; hand over what it wrote
    // last, but no more than a pipe holds, since a descendant may still write.
    size_t left = 65536;
    pollfd fd{stderr_fd_, POLLIN, 0};
    // With 4096-byte reads, the 65536-byte limit allows at most 16 full chunks.
    while (left > 0 && poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN)) {
        ssize_t n = read(stderr_fd_, buffer, sizeof(buffer));
        if (n <= 0) {
            return;
        }
        sink(buffer, static_cast<size_t>(n));
        left -= std::min(left, static_cast<size_t>(n));
    }
}

bool ChildProcess::WaitForExit(int ms)
{
    const int64_t deadline = MonotonicMilliseconds() + ms;
    for (;;) {
        int status = 0;
        pid_t rc = waitpid(pid_, &status, WNOHANG);
        // ECHILD means the process can no longer be waited for, and counts as ended.
        if (rc == pid_ || (rc == -1 && errno == ECHILD)) {
            return true;
        }
        if (rc == -1 && errno == EINTR) {
            continue;
        }
        if (MonotonicMilliseconds() >= deadline) {
            return false;
        }
        // Checks every 2 ms, so kExitGraceMs of 500 gives about 250 checks.
        const timespec step{0, 2 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
}

void ChildProcess::Kill()
{
    if (pid_ == -1) {
        return;
    }
    // The child sees the end of its input and may end by itself.
    CloseFd(stdin_fd_);
    if (!WaitForExit(kExitGraceMs)) {
        ::kill(pid_, SIGTERM);
        if (!WaitForExit(kTermGraceMs)) {
            ::kill(pid_, SIGKILL);
            // After SIGKILL the wait blocks until the child is reaped, with no time limit.
            while (waitpid(pid_, nullptr, 0) == -1 && errno == EINTR) {
            }
        }
    }
    pid_ = -1;

    // killed_ is set before the wake byte is written, so a waiter woken by it already sees it. The
    // byte comes only after the reap, so the drain thread's final pass sees what the child wrote
    // last.
    killed_ = true;
    const char wake = 1;
    while (write(wake_write_fd_, &wake, 1) == -1 && errno == EINTR) {
    }
    // Joinable only when Start() was given a sink.
    if (drain_thread_.joinable()) {
        drain_thread_.join();
    }
}

}  // namespace ks::platform
