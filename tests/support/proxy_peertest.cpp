#include "support/dante_peer.h"
#include "support/http_peer.h"
#include "support/microsocks_peer.h"
#include "support/scripted_proxy_peer.h"
#include "support/tinyproxy_peer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ks::test::HttpPeer;
using ks::test::RunProgram;

struct ProxyCase
{
    std::string proxy;     // curl's -x
    std::string host;      // target host name
    int curl_exit;         // 0: "hello" came through
};

// Fetches /hello from a small HTTP peer through each proxy (CONNECT for
// HTTP proxies, so every proxy tunnels a raw TCP stream as FTP needs).
void Through(const std::vector<ProxyCase>& cases)
{
    HttpPeer target;
    target.AddRoute({"/hello", 200, "hello"});
    target.Start();
    for (const auto& c : cases) {
        auto r = RunProgram({"curl", "-sS", "--max-time", "10", "-p", "-x", c.proxy,
                             "http://" + c.host + ":" + std::to_string(target.Port()) + "/hello"});
        EXPECT_EQ(r.exit_code, c.curl_exit) << c.proxy << " " << c.host << ": " << r.err;
        if (c.curl_exit == 0) {
            EXPECT_EQ(r.out, "hello") << c.proxy;
        }
    }
}

std::string At(int port)
{
    return "127.0.0.1:" + std::to_string(port);
}

TEST(TinyproxyPeer, ConnectWithAndWithoutBasicAuth)
{
    ks::test::TinyproxyPeer open_proxy;
    ks::test::TinyproxyPeer auth_proxy("tester", "pw-1");
    open_proxy.Start();
    auth_proxy.Start();
    Through({
        {"http://" + At(open_proxy.Port()), "127.0.0.1", 0},
        {"http://tester:pw-1@" + At(auth_proxy.Port()), "127.0.0.1", 0},
        {"http://" + At(auth_proxy.Port()), "127.0.0.1", 56},               // 407
        {"http://tester:wrong@" + At(auth_proxy.Port()), "127.0.0.1", 56},  // 401 (tinyproxy's quirk)
    });
}

TEST(MicrosocksPeer, Socks5WithAndWithoutPassword)
{
    ks::test::MicrosocksPeer open_proxy;
    ks::test::MicrosocksPeer auth_proxy("tester", "pw-1");
    open_proxy.Start();
    auth_proxy.Start();
    Through({
        {"socks5h://" + At(open_proxy.Port()), "localhost", 0},
        {"socks5://tester:pw-1@" + At(auth_proxy.Port()), "127.0.0.1", 0},
        {"socks5://tester:wrong@" + At(auth_proxy.Port()), "127.0.0.1", 97},
        {"socks4://" + At(open_proxy.Port()), "127.0.0.1", 97},  // SOCKS 5 only
    });
}

TEST(DantePeer, Socks4AndSocks5)
{
    ks::test::DantePeer dante;
    dante.Start();
    Through({
        {"socks4://" + At(dante.Port()), "127.0.0.1", 0},
        {"socks5://" + At(dante.Port()), "127.0.0.1", 0},
        {"socks5h://" + At(dante.Port()), "localhost", 0},
        {"socks4a://" + At(dante.Port()), "localhost", 97},  // dante refuses 4a
    });
}

TEST(ScriptedProxyPeer, RecordsWhatTheClientAskedAndRefusesOnDemand)
{
    using Kind = ks::test::ScriptedProxyPeer::Kind;
    ks::test::ScriptedProxyPeer socks(Kind::socks);
    ks::test::ScriptedProxyPeer socks_auth(Kind::socks, "tester", "pw-1");
    ks::test::ScriptedProxyPeer http(Kind::http, "tester", "pw-1");
    ks::test::ScriptedProxyPeer refusing(Kind::socks);
    refusing.Refuse(5);
    for (auto* peer : {&socks, &socks_auth, &http, &refusing}) {
        peer->Start();
    }
    Through({
        {"socks4://" + At(socks.Port()), "127.0.0.1", 0},
        {"socks4a://" + At(socks.Port()), "localhost", 0},
        {"socks5h://" + At(socks.Port()), "localhost", 0},
        {"socks5h://tester:pw-1@" + At(socks_auth.Port()), "localhost", 0},
        {"socks5h://tester:bad@" + At(socks_auth.Port()), "localhost", 97},
        {"http://tester:pw-1@" + At(http.Port()), "127.0.0.1", 0},
        {"http://" + At(http.Port()), "127.0.0.1", 56},
        {"socks5h://" + At(refusing.Port()), "localhost", 97},
    });
    const auto asked = socks.Requests();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].rfind("SOCKS4 CONNECT 127.0.0.1:", 0), 0u) << asked[0];
    EXPECT_EQ(asked[1].rfind("SOCKS4a CONNECT localhost:", 0), 0u) << asked[1];
    EXPECT_EQ(asked[2].rfind("SOCKS5 CONNECT localhost:", 0), 0u) << asked[2];
    const auto auth = socks_auth.Requests();
    ASSERT_EQ(auth.size(), 3u);
    EXPECT_EQ(auth[0], "SOCKS5 AUTH user='tester' ok");
    EXPECT_EQ(auth[2], "SOCKS5 AUTH user='tester' failed");
    const auto http_asked = http.Requests();
    ASSERT_EQ(http_asked.size(), 2u);
    EXPECT_NE(http_asked[0].find("auth=ok"), std::string::npos) << http_asked[0];
    EXPECT_NE(http_asked[1].find("auth=none"), std::string::npos) << http_asked[1];
}

}  // namespace
