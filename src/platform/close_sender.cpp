/*
 * Sends the close request to every socket in the directory and counts the answers. A socket that
 * no process listens on is removed. The result is -1 when the directory fails its checks.
 */
#include "platform/close_sender.h"

#include "platform/close_request.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ks::platform {
namespace {

// taken: answered "ok\n"; stale: the connection was refused; no_answer: anything else, and the
// socket is left in place.
enum class Outcome { taken, stale, no_answer };

Outcome Ask(const CloseChannelDir& dir, const std::string& name)
{
    const std::string path = dir.EntryPath(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return Outcome::no_answer;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd == -1) {
        return Outcome::no_answer;
    }
    Outcome outcome = Outcome::no_answer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Nobody listens: the client that made it has ended.
        if (errno == ECONNREFUSED) {
            outcome = Outcome::stale;
        }
    } else if (close_request::PeerIsThisUser(fd) && close_request::WriteAll(fd, close_request::kRequest) &&
               close_request::ReadLine(fd, sizeof close_request::kAnswer) == close_request::kAnswer) {
        outcome = Outcome::taken;
    }
    close(fd);
    return outcome;
}

}  // namespace

int SendCloseRequests(const std::string& dir_path)
{
    const CloseChannelDir dir(dir_path);
    if (!dir.IsUsable()) {
        return -1;
    }
    int taken = 0;
    for (const std::string& name : dir.SocketNames()) {
        switch (Ask(dir, name)) {
        case Outcome::taken:
            ++taken;
            break;
        case Outcome::stale:
            // A failed removal is ignored, and the entry counts as neither taken nor an error.
            dir.Remove(name);
            break;
        case Outcome::no_answer:
            break;
        }
    }
    return taken;
}

}  // namespace ks::platform
