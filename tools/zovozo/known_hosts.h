#pragma once

// The program's own known-hosts file (OpenSSH's format), kept in the
// client's settings folder with mode 0600. ZOVOZO_KNOWN_HOSTS names another
// file (tests, or a client whose settings live elsewhere).

#include <string>

namespace ks::zovozo {

// $ZOVOZO_KNOWN_HOSTS, else <settings folder>/sftp_known_hosts.
std::string KnownHostsPath();

// Makes `entry` (one known-hosts line) the only key of its host: drops
// every line for the same host (first field) and appends the entry. The
// file is replaced through a temporary file and keeps mode 0600.
bool RememberHostKey(const std::string& path, const std::string& entry, std::string& error);

}  // namespace ks::zovozo
