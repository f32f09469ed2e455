#pragma once

// The receiving end of the `close` channel in a running client: a
// Unix-domain socket named after the process id in the channel's directory
// (CloseChannelDir) and a thread that accepts requests on it. A request
// counts only when the connecting process runs as the same user
// (SO_PEERCRED); it then calls `on_request` on the listener's thread and
// answers, so the sender knows it arrived. The socket is removed again when
// the listener ends.

#include "platform/close_channel_dir.h"
#include "platform/event_fd.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace ks::platform {

class CloseListener final
{
public:
    explicit CloseListener(std::function<void()> on_request);
    ~CloseListener();

    CloseListener(const CloseListener&) = delete;
    CloseListener& operator=(const CloseListener&) = delete;

    // Listens in the directory (the user's by default). False when the
    // directory fails its checks or the socket cannot be made.
    bool Listen(const std::string& dir_path = CloseChannelDir::UserPath());
    bool IsListening() const { return socket_ != -1; }

    // The socket's name in the directory.
    const std::string& SocketName() const { return name_; }

    void Stop();

private:
    void Run();
    void Serve(int connection);

    std::function<void()> on_request_;
    std::unique_ptr<CloseChannelDir> dir_;
    std::string name_;
    int socket_{-1};
    EventFd stop_;
    std::thread thread_;
};

}  // namespace ks::platform
