#pragma once

// The test host as a program of its own (ks_test_host, see
// test_host_main.cpp for its commands), started through a private
// environment, for tests that restart or kill it. It reads the commands
// on its standard input and answers each with a line on its standard
// output.
//
//   ks::test::PrivateEnvironment env;
//   env.UseDisplay(display);
//   env.Trust(certs);
//   ks::test::TestHostProcess host(env);
//   host.Start();                                  // waits for "ready"
//   host.Send("connect 0 4 127.0.0.1 2121 tester pw");
//   host.WaitFor("connected 0");                   // or "failed 0"
//   host.Ask("control ID_ALWAYS");                 // "control ID_ALWAYS 10 200 ..."
//   host.Quit();  host.Start();                    // a later run, same settings
//   host.Kill();                                   // SIGKILL, as a crash

#include "support/peer_process.h"
#include "support/private_environment.h"

#include <chrono>
#include <memory>
#include <string>

namespace ks::test {

class TestHostProcess final
{
public:
    TestHostProcess(const PrivateEnvironment& env, std::string name = "test-host");
    ~TestHostProcess();

    TestHostProcess(const TestHostProcess&) = delete;
    TestHostProcess& operator=(const TestHostProcess&) = delete;

    // Starts the program (again) and waits for its "ready".
    void Start(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    void Send(const std::string& command);
    // The next answer line that starts with `prefix` (lines before it are
    // passed over); throws PeerError when none comes in time.
    std::string WaitFor(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(60),
                        const Pump& pump = {});
    // Send, then WaitFor the first word of the command.
    std::string Ask(const std::string& command, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // "quit", then waits until the program ended; its wait status.
    int Quit(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Ends it with SIGKILL at once.
    void Kill();

    bool Running();
    PeerProcess& Process() { return *process_; }

private:
    const PrivateEnvironment& env_;
    std::string name_;
    std::string dir_;
    int runs_{};
    std::unique_ptr<PeerProcess> process_;
    int input_{-1};
    size_t read_{};
};

}  // namespace ks::test
