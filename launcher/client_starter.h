#pragma once

// Starts the client program "TessalineConsole" beside the launcher with the
// account in one argument: a blank, then host, port, user name and password
// joined by "~". The program is started detached (platform/detached_start.h):
// an argument vector (no shell), in the program directory, in a session of
// its own so that it outlives the launcher.

#include <string>

namespace ks::launcher {

class CClientStarter final
{
public:
    static constexpr char kClientName[] = "TessalineConsole";

    explicit CClientStarter(std::string programDir);

    std::string ClientPath() const;

    static std::string HandOffArgument(const std::string& host, const std::string& port, const std::string& user,
                                       const std::string& password);

    // 0 when the program was started, else the errno that says why not:
    // it is missing, not executable, or the system refused to run it.
    int Start(const std::string& argument) const;

    // What the status line says when Start failed with `error`: short
    // enough for it, the reason in the launcher's words.
    static std::string FailureStatus(int error);

    // The same for the log: the program's path and the system's text.
    std::string FailureDetail(int error) const;

private:
    std::string programDir_;
};

}  // namespace ks::launcher
