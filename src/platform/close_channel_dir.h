#pragma once

// The directory of the `close` channel: every running client listens on a
// Unix-domain socket of its own there, and a start with --close asks each of
// them to end. It is the user's "kestrelon" directory under RuntimeDir(),
// else under CacheHome() (not the settings directory: --close ends the
// program before any settings are read). The channel is used only when the
// directory is a real directory (not a link) owned by this user with mode
// 0700, so no other user can reach a socket in it or plant one.

#include <string>
#include <vector>

namespace ks::platform {

class CloseChannelDir final
{
public:
    // "<RuntimeDir() or CacheHome()>/kestrelon".
    static std::string UserPath();

    // Creates the directory (mode 0700, parents as needed) when it is
    // missing, then opens it when it passes the checks above.
    explicit CloseChannelDir(const std::string& path = UserPath());
    ~CloseChannelDir();

    CloseChannelDir(const CloseChannelDir&) = delete;
    CloseChannelDir& operator=(const CloseChannelDir&) = delete;

    // False when the directory is missing, a link, someone else's, or open
    // to others: the channel then neither listens nor sends.
    bool IsUsable() const { return fd_ != -1; }
    int Fd() const { return fd_; }

    // A path to the entry that fits a socket address (108 bytes) whatever
    // the length of the directory's own path: through the open descriptor.
    std::string EntryPath(const std::string& name) const;

    // The names of the sockets in the directory.
    std::vector<std::string> SocketNames() const;

    // Removes an entry; false (errno set) when that fails.
    bool Remove(const std::string& name) const;

private:
    int fd_{-1};
};

}  // namespace ks::platform
