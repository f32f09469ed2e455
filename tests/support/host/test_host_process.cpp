/*
 * Runs the test host program as a child process, sending it commands through a pipe on its
 * standard input and reading its captured standard output line by line. Each Start makes a fresh
 * pipe and a fresh PeerProcess with its own log name, resets the read offset and blocks until
 * "ready". WaitFor moves `read_` past every line it looks at, so lines passed over while waiting
 * for one prefix are not seen by a later wait. After Quit or Kill the same object can be started
 * again.
 */
#include "support/host/test_host_process.h"

#include "support/test_environment.h"
#include "support/xvfb_display.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ks::test {

TestHostProcess::TestHostProcess(const PrivateEnvironment& env, std::string name)
    : env_(env)
    , name_(std::move(name))
    , dir_(MakeTempDir(name_))
{
    // A write to a host that has gone reports EPIPE instead of ending the test.
    std::signal(SIGPIPE, SIG_IGN);
}

TestHostProcess::~TestHostProcess()
{
    // Closing the write end gives the host end of input, which its reader thread turns into a
    // "quit".
    if (input_ >= 0) {
        close(input_);
    }
}

void TestHostProcess::Start(std::chrono::milliseconds timeout)
{
    if (process_ && process_->Running()) {
        throw PeerError(name_ + " runs already");
    }
    // The previous run's write end is dropped before a new pipe is made.
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
    int fds[2];
    // O_CLOEXEC keeps the write end out of the child, which would otherwise hold its own input
    // open and never see end of input.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw PeerError(std::string("pipe: ") + std::strerror(errno));
    }
    // Each run logs to files of its own: "<name>-<run>.out".
    process_ = std::make_unique<PeerProcess>(name_ + "-" + std::to_string(++runs_), dir_);
    // The new run's output starts empty, so scanning restarts at offset 0.
    read_ = 0;
    try {
        // The read end is handed to the program as its standard input.
        env_.Start(*process_, {KS_TEST_HOST_PROGRAM}, {{fds[0], 0}});
    }
    catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // With the parent's read end closed, a write to a host that has ended fails with EPIPE instead
    // of filling the pipe.
    close(fds[0]);
    input_ = fds[1];
    WaitFor("ready", timeout);
}

void TestHostProcess::Send(const std::string& command)
{
    const std::string line = command + "\n";
    size_t done = 0;
    while (done < line.size()) {
        // Short writes are retried from the first unsent byte until the whole line is out.
        const ssize_t n = write(input_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw PeerError(name_ + " takes no more commands: " + std::strerror(errno) + "\n" + process_->LogTail());
        }
        done += static_cast<size_t>(n);
    }
}

std::string TestHostProcess::WaitFor(const std::string& prefix, std::chrono::milliseconds timeout, const Pump& pump)
{
    std::string found;
    const bool ok = PollUntil(
        [&] {
            const std::string out = process_->Stdout();
            for (;;) {
                // A last line without its newline stays unread until the newline arrives.
                const size_t end = out.find('\n', read_);
                if (end == std::string::npos) {
                    return false;
                }
                std::string line = out.substr(read_, end - read_);
                read_ = end + 1;
                // Prefix test: "pending" matches "pending 3".
                if (line.rfind(prefix, 0) == 0) {
                    found = std::move(line);
                    return true;
                }
            }
        },
        timeout, pump);
    if (!ok) {
        throw PeerError(name_ + ": no answer \"" + prefix + "\"\n" + process_->LogTail());
    }
    return found;
}

std::string TestHostProcess::Ask(const std::string& command, std::chrono::milliseconds timeout)
{
    Send(command);
    // "control ID_ALWAYS" waits for a line starting "control"; a one-word command such as "rows"
    // waits for the whole word.
    return WaitFor(command.substr(0, command.find(' ')), timeout);
}

int TestHostProcess::Quit(std::chrono::milliseconds timeout)
{
    Send("quit");
    if (!PollUntil([this] { return !process_->Running(); }, timeout)) {
        throw PeerError(name_ + " did not end after quit\n" + process_->LogTail());
    }
    return process_->Stop();
}

void TestHostProcess::Kill()
{
    if (process_ && process_->Running()) {
        // The guard leads the program's process group: both end at once.
        kill(-process_->Pid(), SIGKILL);
        process_->Stop();
    }
}

bool TestHostProcess::Running()
{
    return process_ && process_->Running();
}

}  // namespace ks::test
