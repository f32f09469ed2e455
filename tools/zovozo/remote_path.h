#pragma once

// Remote paths and the texts around them.

#include <string>

namespace ks::zovozo {

// `name` when it is absolute, else `dir` and `name` joined by one "/".
std::string JoinRemotePath(const std::string& dir, const std::string& name);

// The path in double quotes with inner quotes doubled, as the client reads
// the current directory from a reply.
std::string QuotePath(const std::string& path);

// A text for an SFTP status code, with the server's own message when
// libssh has one.
std::string SftpErrorText(int code, const std::string& sessionError);

}  // namespace ks::zovozo
