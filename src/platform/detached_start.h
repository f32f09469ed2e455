#pragma once

// Starts a program that the client hands something to and then leaves
// alone (a file's associated program, the file manager, a command after the
// queue, the client from the launcher): an argument vector, never a shell;
// standard input, output and error on /dev/null; a session of its own
// (setsid), so it is detached from the client's process group and terminal
// and may outlive the client. No pipes lead back. A thread of the caller's
// process reaps it when it ends, so no zombie stays and the caller never
// waits. (Children the client talks to and ends with itself are CProcess's.)

#include <string>
#include <vector>

namespace ks::platform {

// argv[0] is a path, or a bare name looked up in the absolute directories of
// PATH (never the working directory). `working_dir` empty: the caller's.
// False (errno set) when the program could not be started.
bool StartDetached(const std::vector<std::string>& argv, const std::string& working_dir = {});

// The first "<dir>/<name>" over the absolute directories of PATH that is a
// regular file this user may execute; empty when there is none.
std::string FindExecutableInPath(const std::string& name);

// Whether `path` is a regular file this user may execute (at least one
// execute bit set: a file without any is not executable for root either).
bool IsExecutableFile(const std::string& path);

}  // namespace ks::platform
