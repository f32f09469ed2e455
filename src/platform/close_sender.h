#pragma once

// The sending end of the `close` channel: what a start with --close does.

#include "platform/close_channel_dir.h"

#include <string>

namespace ks::platform {

// Asks every client listening in the channel's directory (the user's by
// default) to close, and removes the sockets nobody listens on any more.
// Returns how many clients took the request, or -1 when the directory fails
// its checks (then nothing is sent).
int SendCloseRequests(const std::string& dir_path = CloseChannelDir::UserPath());

}  // namespace ks::platform
