#pragma once

// The words of the `close` channel and the small socket steps its listener
// and its sender share.

#include <string>

namespace ks::platform::close_request {

// What the sender writes, and what the listener answers when it took it.
constexpr char kRequest[] = "close\n";
constexpr char kAnswer[] = "ok\n";

// How long either side waits for the other's line.
constexpr int kWaitMs = 5000;

// Whether the process at the other end of the Unix-domain socket runs as
// this process's user (SO_PEERCRED).
bool PeerIsThisUser(int fd);

// Reads up to and including the first line feed, at most `max` bytes,
// waiting up to kWaitMs in all; what arrived (possibly cut short).
std::string ReadLine(int fd, size_t max);

// Writes all of `text`, waiting up to kWaitMs.
bool WriteAll(int fd, const std::string& text);

}  // namespace ks::platform::close_request
