#pragma once

// A child program driven over its standard input and output: the SFTP
// program and the key-file program. It is started with an argument vector,
// so no argument is ever split or interpreted by a shell.

#include "platform/child_process.h"

#include <wx/string.h>

#include <string>
#include <vector>

class CProcess final
{
public:
    // Receives the child's standard error on a thread of its own.
    using ErrorSink = ks::platform::ChildProcess::ErrorSink;

    CProcess() = default;
    // Kills a child that still runs.
    ~CProcess() = default;

    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;

    // Runs `program` (an absolute path; it is not searched for) with `args`
    // after it. Without a sink the child's standard error is discarded.
    bool Execute(const wxString& program, const std::vector<wxString>& args, ErrorSink onError = {});

    // A variable for the child's environment, which is otherwise this
    // process's; call before Execute().
    void SetEnvironment(const std::string& name, const std::string& value) { m_child.SetEnvironment(name, value); }

    // Writes every byte to the child's standard input; false on failure.
    bool Write(const char* buffer, size_t len);

    // For the owner's reader thread: blocks until the child writes. The byte
    // count, 0 at the end of the output or once Kill() ran, -1 on an error.
    int Read(char* buffer, size_t len);

    // As Read(), but waits at most `timeoutMs`; kTimedOut when nothing came.
    static constexpr int kTimedOut = -2;
    int ReadWithin(char* buffer, size_t len, int timeoutMs);

    // Closes the child's input, waits up to 500 ms for it to end, then
    // terminates it, and reaps it. A blocked Read() returns.
    void Kill();

private:
    ks::platform::ChildProcess m_child;
};
