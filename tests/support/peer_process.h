#pragma once

// A server (or tool) started by a test: its own process group, its output in
// log files inside the test's folder, a readiness wait, and a stop that ends
// the whole group (and any descendant that left it) and reaps it.

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace ks::test {

using EnvList = std::vector<std::pair<std::string, std::string>>;

// Called while a helper waits for a child, e.g. to keep an in-process GUI
// painting while xdotool works on its window.
using Pump = std::function<void()>;

// A peer did not come up. Its message carries the tail of the peer's logs.
class PeerError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The peer exited before it was ready (port taken meanwhile, bad config):
// callers that leased ports retry with new ones.
class PeerExited : public PeerError
{
public:
    using PeerError::PeerError;
};

// Every program runs below a small guard process (ks_peer_guard) that leads
// its process group and is a child subreaper: whatever the program starts
// stays below the guard even when it leaves the group or its parent dies
// first (sshd's per-connection processes do both), and the guard ends and
// reaps all of it when the program exits, when Stop() asks, or when the test
// process dies, even by a crash. That last signal comes when the *thread*
// that started the peer ends: start peers from the test's main thread (or
// one that outlives them).
class PeerProcess final
{
public:
    // Logs go to <log_dir>/<name>.out and <name>.err. As root, `log_dir` is
    // a folder only root can write, not the folder of the account the server
    // drops to: the test opens the files there.
    PeerProcess(std::string name, std::string log_dir);
    // Stops the process; prints its logs when the running test has failed.
    ~PeerProcess();

    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts argv[0] (a path, or a name looked up in PATH) with the test's
    // environment plus `env`. `pass_fds` hands descriptors on: {fd, number
    // in the child}. Throws PeerError when it cannot be started.
    void Start(const std::vector<std::string>& argv, const EnvList& env = {},
               const std::vector<std::pair<int, int>>& pass_fds = {});
    // The same with exactly `env` as the whole environment, nothing of the
    // test's own: for the private environment (private_environment.h),
    // which decides every variable itself.
    void StartInWholeEnv(const std::vector<std::string>& argv, const EnvList& env,
                         const std::vector<std::pair<int, int>>& pass_fds = {});

    // Waits until 127.0.0.1:port (or [::1]:port) accepts a connection. The
    // time-outs only bound a failure: under a loaded `ctest -j` a start can
    // take seconds.
    void WaitForPort(int port, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits for a line "READY <port>" on the process's standard output and
    // returns the port.
    int WaitForReadyLine(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    bool Running();
    pid_t Pid() const { return pid_; }

    // Ends the program and everything it started (SIGTERM, SIGKILL to what is
    // left after a few seconds) and reaps it. Returns the wait status (-1 when
    // not started). Safe to call twice.
    int Stop(std::chrono::milliseconds grace = std::chrono::seconds(3));

    const std::string& Name() const { return name_; }
    std::string StdoutPath() const { return log_dir_ + "/" + name_ + ".out"; }
    std::string StderrPath() const { return log_dir_ + "/" + name_ + ".err"; }
    std::string Stdout() const;
    std::string Stderr() const;

    // A log file of the server's own (e.g. a TLS log) to print on failure.
    // It may be in the folder of the account the server drops to: every log
    // is read without following a link or waiting (ReadRegularFile).
    void AddLogFile(std::string path);
    // The tail of every log, for failure messages.
    std::string LogTail(size_t max_lines = 60) const;

private:
    void StartWith(const std::vector<std::string>& argv, std::vector<std::string> env,
                   const std::vector<std::pair<int, int>>& pass_fds);
    [[noreturn]] void Fail(const std::string& why);

    std::string name_;
    std::string log_dir_;
    std::vector<std::string> extra_logs_;
    pid_t pid_{-1};
    int status_{-1};
    bool exited_{false};
};

// Result of a short-lived program run to completion.
struct ProgramResult
{
    int exit_code{-1};  // 128 + N when signal N ended it; -1 when it timed out or could not start
    bool timed_out{false};
    std::string out;
    std::string err;
};

// Runs a program to its end (in its own process group, killed after
// `timeout`), feeding `input` on its standard input.
ProgramResult RunProgram(const std::vector<std::string>& argv, const EnvList& env = {},
                         const std::string& input = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(20),
                         const Pump& pump = {});
// The same with exactly `env` as the whole environment (see StartInWholeEnv).
ProgramResult RunProgramInWholeEnv(const std::vector<std::string>& argv, const EnvList& env,
                                   const std::string& input = {},
                                   std::chrono::milliseconds timeout = std::chrono::seconds(20),
                                   const Pump& pump = {});

// Finds a program in PATH (empty when missing).
std::string FindProgram(const std::string& name);

// Whether this test process runs as root (the servers that drop privileges
// need it).
bool RunningAsRoot();

// Runs `attempt` up to three times while it throws PeerExited: a server
// whose leased port was taken between the lease and its bind gets new ports.
void RetryOnPortClash(const std::function<void()>& attempt);

}  // namespace ks::test
