/*
 * Listen() checks the directory, opens the stop event, binds a socket named after the process id,
 * limits it to 0600 and starts Run() on a thread. Run() waits on the socket and the stop event and
 * serves one connection at a time. Stop() signals, joins, closes and removes the socket.
 */
#include "platform/close_listener.h"

#include "platform/close_request.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ks::platform {

CloseListener::CloseListener(std::function<void()> on_request)
    : on_request_(std::move(on_request))
{
}

CloseListener::~CloseListener()
{
    Stop();
}

bool CloseListener::Listen(const std::string& dir_path)
{
    // Already listening: nothing changes.
    if (socket_ != -1) {
        return true;
    }
    auto dir = std::make_unique<CloseChannelDir>(dir_path);
    if (!dir->IsUsable() || stop_.Open() != 0) {
        return false;
    }
    const std::string name = std::to_string(getpid());
    const std::string path = dir->EntryPath(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating zero must fit into sun_path; memcpy copies the zero as well.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd == -1) {
        return false;
    }
    // A socket of this name can only be left from an earlier process with
    // the same id, which has ended.
    dir->Remove(name);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        fchmodat(dir->Fd(), name.c_str(), 0600, 0) != 0 || listen(fd, 8) != 0) {
        const int error = errno;
        close(fd);
        // On failure the bound entry is removed again, so no dead socket stays behind.
        dir->Remove(name);
        errno = error;
        return false;
    }
    dir_ = std::move(dir);
    name_ = name;
    socket_ = fd;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void CloseListener::Stop()
{
    if (socket_ == -1) {
        return;
    }
    // Signal and join come before the close, so Run() never polls a closed descriptor.
    stop_.Signal();
    thread_.join();
    close(socket_);
    socket_ = -1;
    dir_->Remove(name_);
    dir_.reset();
}

void CloseListener::Run()
{
    for (;;) {
        pollfd fds[2] = {{socket_, POLLIN, 0}, {stop_.Fd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents) {
            return;
        }
        const int connection = accept4(socket_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection != -1) {
            // Serving happens in this thread, one connection at a time: a silent peer holds it up
            // to kWaitMs for the read and again for the answer.
            Serve(connection);
            close(connection);
        }
    }
}

void CloseListener::Serve(int connection)
{
    // Only this user's processes may end the client.
    if (!close_request::PeerIsThisUser(connection)) {
        return;
    }
    // sizeof kRequest is 7, so at most "close\n" (6 bytes) plus one byte is read, and any other
    // line fails the match.
    if (close_request::ReadLine(connection, sizeof close_request::kRequest) != close_request::kRequest) {
        return;
    }
    close_request::WriteAll(connection, close_request::kAnswer);
    // on_request_ runs on the listener's thread, after the answer has been sent.
    on_request_();
}

}  // namespace ks::platform
