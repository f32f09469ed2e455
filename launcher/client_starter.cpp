/*
 * Builds the client's path and its single hand-off argument, starts it detached, and turns a
 * failed start into text. Start returns the errno of a failed launch, and FailureStatus (for the
 * status line) and FailureDetail (for the log) each turn that number into a message.
 */
#include "client_starter.h"

#include "launcher_texts.h"

#include "platform/detached_start.h"

#include <cerrno>
#include <system_error>

namespace ks::launcher {

CClientStarter::CClientStarter(std::string programDir)
    : programDir_(std::move(programDir))
{
}

std::string CClientStarter::ClientPath() const
{
    return programDir_ + "/" + kClientName;
}

std::string CClientStarter::HandOffArgument(const std::string& host, const std::string& port, const std::string& user,
                                            const std::string& password)
{
    return " " + host + "~" + port + "~" + user + "~" + password;
}

int CClientStarter::Start(const std::string& argument) const
{
    // The program is run by the time this returns: a failed exec is
    // reported here, not by a child that ends at once.
    return platform::StartDetached({ClientPath(), argument}, programDir_) ? 0 : errno;
}

std::string CClientStarter::FailureStatus(int error)
{
    std::string reason;
    // Only the three errors named in the header get the launcher's own words. Any other code, such
    // as EPERM, falls back to the system's message for it.
    switch (error) {
    case ENOENT:
        reason = texts::kClientMissing;
        break;
    case EACCES:
        reason = texts::kClientNotExecutable;
        break;
    case ENOEXEC:
        reason = texts::kClientNotAProgram;
        break;
    default:
        reason = std::generic_category().message(error);
    }
    return texts::kClientNotStarted + std::string(texts::kReasonSeparator) + reason;
}

std::string CClientStarter::FailureDetail(int error) const
{
    // Unlike FailureStatus, this always uses the system's text, and puts the program's full path
    // between the prefix and the separator.
    return texts::kClientNotStarted + (" " + ClientPath()) + texts::kReasonSeparator +
           std::generic_category().message(error);
}

}  // namespace ks::launcher
