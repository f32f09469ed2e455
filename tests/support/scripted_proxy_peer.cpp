/*
 * Wraps a scripted proxy helper run as a child process, with a temporary folder where the helper
 * logs each request it receives. Call Refuse before Start; Start launches it and records the port
 * it reports, and Requests reads the log back.
 */
#include "support/scripted_proxy_peer.h"

#include "support/http_peer.h"
#include "support/test_environment.h"

#include <fstream>

namespace ks::test {

ScriptedProxyPeer::ScriptedProxyPeer(Kind kind, std::string user, std::string password)
    : dir_(MakeTempDir("peer_proxy")), kind_(kind), user_(std::move(user)), password_(std::move(password)),
      process_(std::make_unique<PeerProcess>("peer_proxy", dir_))
{
}

ScriptedProxyPeer::~ScriptedProxyPeer() = default;

void ScriptedProxyPeer::Refuse(int code)
{
    refuse_ = code;
}

void ScriptedProxyPeer::Start()
{
    std::vector<std::string> argv{PeerPython(), PeerScript("peer_proxy.py"), "--kind",
                                  kind_ == Kind::socks ? "socks" : "http", "--record", dir_ + "/requests.log"};
    if (!user_.empty()) {
        argv.insert(argv.end(), {"--user", user_, "--password", password_});
    }
    // refuse_ starts at -1, so no --refuse flag is passed unless Refuse was called.
    if (refuse_ >= 0) {
        argv.insert(argv.end(), {"--refuse", std::to_string(refuse_)});
    }
    process_->Start(argv);
    // The port comes from the helper's ready line, so Port() stays 0 until Start returns.
    port_ = process_->WaitForReadyLine();
}

void ScriptedProxyPeer::Stop()
{
    process_->Stop();
}

std::vector<std::string> ScriptedProxyPeer::Requests() const
{
    std::vector<std::string> out;
    // A missing log yields an empty list, since getline fails at once.
    std::ifstream in(dir_ + "/requests.log");
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

}  // namespace ks::test
