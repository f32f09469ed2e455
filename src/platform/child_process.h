#pragma once

// A child program on three pipes. It is started with an argument vector
// (never through a shell); every descriptor this side keeps is close-on-exec,
// so later children never inherit another child's pipes. Standard error is
// never left to fill up: it is either drained by a thread of its own into a
// sink, or sent to /dev/null.

#include <atomic>
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace ks::platform {

class ChildProcess final
{
public:
    // Receives what the child writes to its standard error, in chunks, on the
    // drain thread.
    using ErrorSink = std::function<void(const char* data, size_t size)>;

    // How long Kill() gives the child to end by itself once its input is
    // closed, and then after SIGTERM, before SIGKILL.
    static constexpr int kExitGraceMs = 500;
    static constexpr int kTermGraceMs = 200;

    ChildProcess() = default;
    // Kill(), then closes what is still open.
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is the program's absolute path, run as given: no search of
    // PATH, and never the working folder (a relative path is refused). The
    // environment and working folder are this process's. Without a sink the
    // child's standard error goes to /dev/null. False (errno set) when the
    // pipes cannot be made or the program cannot be started; nothing is left
    // open then. A child that still runs is killed first.
    bool Start(const std::vector<std::string>& argv, ErrorSink error_sink = {});

    // Sets a variable in the environment of the children started after it;
    // everything else comes from this process's environment.
    void SetEnvironment(const std::string& name, const std::string& value);

    // Writes all bytes to the child's standard input, blocking while the pipe
    // is full. False when no child runs, its input is closed, or the child
    // has gone (no SIGPIPE reaches this process).
    bool Write(const void* data, size_t size);

    // Blocks until the child writes to its standard output. The byte count,
    // 0 at the end of the output or once Kill() ran, -1 (errno set) on an
    // error. May run on another thread than Kill(), which wakes it; that
    // thread must have left Read() before the object is destroyed.
    ssize_t Read(void* data, size_t size);

    // As Read(), but waits at most `timeout_ms` for the child to write;
    // kTimedOut when nothing came in that time.
    static constexpr ssize_t kTimedOut = -2;
    ssize_t ReadWithin(void* data, size_t size, int timeout_ms);

    // Closes the child's input and gives it kExitGraceMs to end, then sends
    // SIGTERM, then SIGKILL, and reaps it. Wakes a blocked Read(). Nothing
    // when no child runs.
    void Kill();

    bool Running() const { return pid_ != -1; }

private:
    void CloseAll();
    bool WaitForExit(int ms);
    void DrainErrors(const ErrorSink& sink);
    // Polls `fd` together with the wake-up pipe, without end or for
    // `timeout_ms`; false once Kill() ran or the time is up (`timed_out` set).
    bool WaitReadable(int fd, int timeout_ms = -1, bool* timed_out = nullptr);

    // This process's environment with the variables of SetEnvironment().
    std::vector<std::string> ChildEnvironment() const;

    std::vector<std::pair<std::string, std::string>> environment_;
    pid_t pid_{-1};
    int stdin_fd_{-1};
    int stdout_fd_{-1};
    int stderr_fd_{-1};
    // Kill() writes to it so blocked readers return.
    int wake_read_fd_{-1};
    int wake_write_fd_{-1};
    std::atomic<bool> killed_{false};
    std::thread drain_thread_;
};

}  // namespace ks::platform
