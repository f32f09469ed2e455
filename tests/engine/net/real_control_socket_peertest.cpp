// The socket-backed control connection against a real FTP server, directly
// and through real proxies as the options configure them: tinyproxy (HTTP
// CONNECT, with Basic auth too), microsocks (SOCKS 5 with a login) and dante
// (SOCKS 4); a wrong proxy password; servers that bypass the proxy; and the
// ASCII form of an international name as the proxy receives it.

#include "engine/net/proxy_socket.h"
#include "engine/option_index.h"
#include "engine/reply_codes.h"
#include "engine/support/line_protocol.h"
#include "engine/support/socket_test_helpers.h"
#include "support/dante_peer.h"
#include "support/microsocks_peer.h"
#include "support/scripted_ftp_peer.h"
#include "support/scripted_proxy_peer.h"
#include "support/tinyproxy_peer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ks::test::CEngineHarness;
using ks::test::PlainListener;

class RealControlSocketPeer : public ks::test::LineTest
{
protected:
    void SetUp() override { ftp.Start(); }

    void UseProxy(CProxySocket::ProxyType type, int port, const std::string& user = {},
                  const std::string& password = {})
    {
        options.SetIntOption(OPTION_PROXY_TYPE, type);
        options.SetStringOption(OPTION_PROXY_HOST, "127.0.0.1");
        options.SetIntOption(OPTION_PROXY_PORT, port);
        options.SetStringOption(OPTION_PROXY_USER, wxString::FromUTF8(user));
        options.SetStringOption(OPTION_PROXY_PASS, wxString::FromUTF8(password));
    }

    // The server greets, and a command gets its answer over the same
    // stream.
    void ExpectSession(CEngineHarness& h, const CServer& server)
    {
        ASSERT_EQ(Connect(h, server), KS_REPLY_OK);
        EXPECT_TRUE(h.engine.IsConnected());
        EXPECT_EQ(Raw(h, "NOOP"), KS_REPLY_OK);
        const auto entries = sockets.Entries();
        ASSERT_GE(entries.size(), 3u);
        EXPECT_EQ(entries[entries.size() - 3], "connected");
        EXPECT_EQ(entries[entries.size() - 2].substr(0, 6), "< 220 ");
        EXPECT_EQ(entries.back().substr(0, 6), "< 200 ");
    }

    ks::test::ScriptedFtpPeer ftp;
};

TEST_F(RealControlSocketPeer, DirectlyAndThroughEachKindOfProxy)
{
    ks::test::TinyproxyPeer http;
    ks::test::TinyproxyPeer httpAuth("tester", "pw-1");
    ks::test::MicrosocksPeer socks5("tester", "pw-1");
    ks::test::DantePeer socks4;
    http.Start();
    httpAuth.Start();
    socks5.Start();
    socks4.Start();

    const struct
    {
        const char* name;
        CProxySocket::ProxyType type;
        int port;
        const char* user;
        const char* password;
    } cases[] = {
        {"direct", CProxySocket::unknown, 0, "", ""},
        {"HTTP", CProxySocket::HTTP, http.Port(), "", ""},
        {"HTTP with Basic auth", CProxySocket::HTTP, httpAuth.Port(), "tester", "pw-1"},
        {"SOCKS 5 with a login", CProxySocket::SOCKS5, socks5.Port(), "tester", "pw-1"},
        {"SOCKS 4", CProxySocket::SOCKS4, socks4.Port(), "", ""},
    };
    const CServer server = MakeServer("127.0.0.1", ftp.Port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseProxy(c.type, c.port, c.user, c.password);
        CEngineHarness h(context);
        ExpectSession(h, server);
        EXPECT_EQ(h.Logged(wxString::Format("Connecting to 127.0.0.1:%d through proxy", ftp.Port())),
                  c.type != CProxySocket::unknown);
    }
}

TEST_F(RealControlSocketPeer, AWrongProxyPasswordEndsTheConnect)
{
    ks::test::TinyproxyPeer proxy("tester", "pw-1");
    proxy.Start();
    UseProxy(CProxySocket::HTTP, proxy.Port(), "tester", "wrong");
    CEngineHarness h(context);
    EXPECT_EQ(Connect(h, MakeServer("127.0.0.1", ftp.Port())), KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
    // The proxy's answer shows with the failure.
    EXPECT_TRUE(LogHas(h, "Proxy reply: HTTP/1.0 401"));
    EXPECT_TRUE(h.Logged("Could not connect to server"));
    EXPECT_FALSE(h.engine.IsConnected());
}

TEST_F(RealControlSocketPeer, AServerThatBypassesProxiesIsReachedDirectly)
{
    // Nobody listens where the proxy should be.
    PlainListener nowhere("127.0.0.1", false);
    UseProxy(CProxySocket::SOCKS5, nowhere.Port());
    CServer server = MakeServer("127.0.0.1", ftp.Port());
    server.SetBypassProxy(true);
    CEngineHarness h(context);
    ExpectSession(h, server);
    EXPECT_FALSE(LogHas(h, "through proxy"));
}

TEST_F(RealControlSocketPeer, TheProxyReceivesTheAsciiFormOfAnInternationalName)
{
    // The scriptable proxy records the request and refuses it: the name is
    // never looked up anywhere.
    ks::test::ScriptedProxyPeer proxy(ks::test::ScriptedProxyPeer::Kind::socks);
    proxy.Refuse(4);
    proxy.Start();
    UseProxy(CProxySocket::SOCKS5, proxy.Port());
    CEngineHarness h(context);
    EXPECT_EQ(Connect(h, MakeServer(wxString::FromUTF8("b\xC3\xBC" "cher.example"), 2121)),
              KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
    EXPECT_EQ(proxy.Requests(), std::vector<std::string>{"SOCKS5 CONNECT xn--bcher-kva.example:2121"});
    EXPECT_TRUE(h.Logged("Connecting to xn--bcher-kva.example:2121 through proxy"));
}

}  // namespace
