#pragma once

// Opens the TCP connection to the SSH server, directly or through an HTTP
// CONNECT, SOCKS 5 or SOCKS 4 proxy, and hands back the connected socket
// (libssh then runs over it). TCP no-delay is set on every socket.

#include <string>

namespace ks::zovozo {

struct ProxySettings
{
    enum Type { None = 0, Http = 1, Socks5 = 2, Socks4 = 3 };

    int type = None;
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
};

// The connected socket, or -1 with the reason in `error`. Host names are
// already in their ASCII form.
int ConnectToServer(const ProxySettings& proxy, const std::string& host, int port, std::string& error);

}  // namespace ks::zovozo
