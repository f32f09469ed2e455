#pragma once

// Scriptable proxy (peers/peer_proxy.py) on 127.0.0.1: SOCKS 4/4a/5 or HTTP
// CONNECT; records what the client asked for and can refuse on demand.

#include "support/peer_process.h"

#include <memory>
#include <string>
#include <vector>

namespace ks::test {

class ScriptedProxyPeer final
{
public:
    enum class Kind { socks, http };

    // socks: SOCKS 4, 4a and 5 on one port; http: HTTP CONNECT. With a user,
    // SOCKS 5 demands user/password, SOCKS 4 the user as its user id, HTTP
    // Basic auth (407 otherwise).
    explicit ScriptedProxyPeer(Kind kind, std::string user = {}, std::string password = {});
    ~ScriptedProxyPeer();
    // Fail every request: the SOCKS 5 reply code (SOCKS 4 gets 91) or the
    // HTTP status. Before Start().
    void Refuse(int code);
    void Start();
    void Stop();
    int Port() const { return port_; }
    // One line per request, e.g. "SOCKS5 CONNECT localhost:21",
    // "SOCKS4a CONNECT host:21 user='u'", "HTTP CONNECT 127.0.0.1:21 auth=ok".
    std::vector<std::string> Requests() const;
    PeerProcess& Process() { return *process_; }

private:
    std::string dir_;
    Kind kind_;
    std::string user_;
    std::string password_;
    int refuse_{-1};
    int port_{0};
    std::unique_ptr<PeerProcess> process_;
};

}  // namespace ks::test
