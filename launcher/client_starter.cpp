#include "client_starter.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace ks::launcher {
namespace {

class CSpawnActions final
{
public:
    CSpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~CSpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    CSpawnActions(const CSpawnActions&) = delete;
    CSpawnActions& operator=(const CSpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class CSpawnAttributes final
{
public:
    CSpawnAttributes() { posix_spawnattr_init(&attr_); }
    ~CSpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    CSpawnAttributes(const CSpawnAttributes&) = delete;
    CSpawnAttributes& operator=(const CSpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

}  // namespace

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
    const std::string path = ClientPath();
    CSpawnActions actions;
    CSpawnAttributes attributes;
    if (posix_spawn_file_actions_addchdir_np(actions.get(), programDir_.c_str()) != 0 ||
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID) != 0) {
        return false;
    }
    std::string arg0 = path;
    std::string arg1 = argument;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    return posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv, environ) == 0;
}

}  // namespace ks::launcher
