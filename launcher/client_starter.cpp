#include "client_starter.h"

#include "platform/detached_start.h"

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

bool CClientStarter::Start(const std::string& argument) const
{
    return platform::StartDetached({ClientPath(), argument}, programDir_);
}

}  // namespace ks::launcher
