// A TLS server reached through real proxies: tinyproxy (HTTP CONNECT, with
// and without Basic auth), microsocks (SOCKS 5, with and without login),
// dante (SOCKS 4 and 5) and the scriptable proxy (names given to the proxy,
// refusals). Each failure ends with its own message.

#include "engine/net/proxy_socket.h"
#include "support/dante_peer.h"
#include "support/memory_options.h"
#include "support/microsocks_peer.h"
#include "support/scripted_proxy_peer.h"
#include "support/socket_test_helpers.h"
#include "support/stream_owner.h"
#include "support/test_certificates.h"
#include "support/tinyproxy_peer.h"
#include "support/tls_echo_peer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace ks::test;

class ProxyPeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Points SSL_CERT_FILE at the test CA before any connection is made, so a TLS client that
        // reads that variable can verify the echo server; the 1 overwrites any value from the
        // environment.
        setenv("SSL_CERT_FILE", certs_.CaFile().c_str(), 1);
        server_ = std::make_unique<TlsEchoPeer>(certs_.Valid());
    }
    void TearDown() override { CSocket::Cleanup(true); }

    // TLS to the echo server through a proxy, as a control connection does
    // it: the server's host names the certificate, not the proxy.
    void Through(StreamOwner& owner, CProxySocket::ProxyType type, int proxyPort, const std::string& user = {},
                 const std::string& password = {}, const std::string& host = "127.0.0.1")
    {
        StreamOwner::Plan plan;
        plan.host = host;
        plan.port = server_->Port();
        plan.tls = true;
        plan.tls_host = host;
        plan.proxy = type;
        plan.proxy_port = static_cast<unsigned int>(proxyPort);
        plan.proxy_user = user;
        plan.proxy_password = password;
        owner.Start(plan);
    }

    // The tunnel carries a verified TLS session.
    static void ExpectTunnel(StreamOwner& owner)
    {
        // An ASSERT inside this helper returns only from the helper, so a failed connect skips the
        // echo checks below; the log text shows why it failed.
        ASSERT_TRUE(owner.WaitConnected()) << owner.LogText();
        // Exactly one entry must be recorded, and index 0 is read only after this size check has
        // passed.
        ASSERT_EQ(owner.Requests().size(), 1u);
        EXPECT_TRUE(owner.Requests()[0].IsVerified());
        owner.Send("through the proxy");
        // Waits until the echoed data contains "proxy", the end of the sent text, so the whole
        // string has come back through the tunnel.
        EXPECT_EQ(owner.WaitReceivedUntil("proxy"), "through the proxy");
        EXPECT_TRUE(owner.HasLog("Status: Connection with proxy established, performing handshake..."));
    }

    static void ExpectFailure(StreamOwner& owner, int error, const std::string& message)
    {
        // WaitClosed must succeed before the close error is read. The last check requires that the
        // owner recorded no entry at all.
        ASSERT_TRUE(owner.WaitClosed());
        EXPECT_FALSE(owner.Connected());
        EXPECT_EQ(owner.CloseError(), error);
        EXPECT_TRUE(owner.HasLog(message)) << owner.LogText();
        EXPECT_TRUE(owner.Requests().empty());
    }

    TestCertificates certs_;
    std::unique_ptr<TlsEchoPeer> server_;
    CMemoryOptions options_;
    CEventLoop loop_;
    // Members are built in declaration order, so loop_ and options_ must stay above limiter_,
    // which takes both.
    CRateLimiter limiter_{loop_, options_};
};

TEST_F(ProxyPeerTest, HttpConnectThroughTinyproxy)
{
    TinyproxyPeer proxy;
    proxy.Start();
    StreamOwner owner(loop_, limiter_);
    Through(owner, CProxySocket::HTTP, proxy.Port());
    ExpectTunnel(owner);
    EXPECT_TRUE(owner.HasLog("Response: Proxy reply: HTTP/1.0 200 Connection established")) << owner.LogText();
}

TEST_F(ProxyPeerTest, HttpConnectWithBasicAuth)
{
    TinyproxyPeer proxy("alice", "s3cret");
    proxy.Start();
    {
        StreamOwner owner(loop_, limiter_);
        Through(owner, CProxySocket::HTTP, proxy.Port(), "alice", "s3cret");
        ExpectTunnel(owner);
    }
    {
        StreamOwner owner(loop_, limiter_);
        Through(owner, CProxySocket::HTTP, proxy.Port(), "alice", "wrong");
        // tinyproxy's own answer to a wrong password.
        ExpectFailure(owner, ECONNRESET, "Response: Proxy reply: HTTP/1.0 401");
    }
    {
        StreamOwner owner(loop_, limiter_);
        Through(owner, CProxySocket::HTTP, proxy.Port());
        // Without credentials tinyproxy asks for them with 407, while a wrong password got 401;
        // the client closes with ECONNRESET in both cases.
        ExpectFailure(owner, ECONNRESET, "Response: Proxy reply: HTTP/1.0 407");
    }
}

TEST_F(ProxyPeerTest, Socks5ThroughMicrosocks)
{
    MicrosocksPeer proxy;
    proxy.Start();
    StreamOwner owner(loop_, limiter_);
    Through(owner, CProxySocket::SOCKS5, proxy.Port());
    ExpectTunnel(owner);
}

TEST_F(ProxyPeerTest, Socks5WithLoginThroughMicrosocks)
{
    MicrosocksPeer proxy("alice", "s3cret");
    proxy.Start();
    {
        StreamOwner owner(loop_, limiter_);
        Through(owner, CProxySocket::SOCKS5, proxy.Port(), "alice", "s3cret");
        ExpectTunnel(owner);
    }
    {
        StreamOwner owner(loop_, limiter_);
        Through(owner, CProxySocket::SOCKS5, proxy.Port(), "alice", "wrong");
        ExpectFailure(owner, ECONNABORTED, "DebugWarning: Proxy authentication failed");
    }
    {
        // With no login offered, the proxy accepts none of the offered methods, which the client
        // reports as no supported method, again with ECONNABORTED.
        StreamOwner owner(loop_, limiter_);
        Through(owner, CProxySocket::SOCKS5, proxy.Port());
        ExpectFailure(owner, ECONNABORTED, "DebugWarning: No supported SOCKS5 auth method");
    }
}

TEST_F(ProxyPeerTest, Socks4AndSocks5ThroughDante)
{
    DantePeer proxy;
    proxy.Start();
    for (auto type : {CProxySocket::SOCKS4, CProxySocket::SOCKS5}) {
        SCOPED_TRACE(type);
        StreamOwner owner(loop_, limiter_);
        Through(owner, type, proxy.Port());
        ExpectTunnel(owner);
    }
}

TEST_F(ProxyPeerTest, TargetNamesThroughTheScriptableProxy)
{
    ScriptedProxyPeer proxy(ScriptedProxyPeer::Kind::socks);
    proxy.Start();
    {
        // SOCKS 4 carries an address: the name is looked up here.
        StreamOwner owner(loop_, limiter_);
        // The empty braces leave user and password empty; "localhost" is both the target and the
        // TLS name.
        Through(owner, CProxySocket::SOCKS4, proxy.Port(), {}, {}, "localhost");
        ExpectTunnel(owner);
        EXPECT_TRUE(owner.HasLog("Status: SOCKS4 proxy will connect to: 127.0.0.1"));
    }
    {
        // SOCKS 5 hands the name to the proxy.
        StreamOwner owner(loop_, limiter_);
        Through(owner, CProxySocket::SOCKS5, proxy.Port(), {}, {}, "localhost");
        ExpectTunnel(owner);
    }
    // The proxy records requests in arrival order: the SOCKS 4 entry shows the locally resolved
    // address with an empty user id, and the SOCKS 5 entry shows the name itself.
    const std::string port = std::to_string(server_->Port());
    EXPECT_EQ(proxy.Requests(), (std::vector<std::string>{"SOCKS4 CONNECT 127.0.0.1:" + port + " user=''",
                                                          "SOCKS5 CONNECT localhost:" + port}));
}

TEST_F(ProxyPeerTest, RefusalsOfTheScriptableProxy)
{
    {
        ScriptedProxyPeer proxy(ScriptedProxyPeer::Kind::socks);
        // Refuse is set before Start, and the same setting serves both clients below. Each client
        // reports it in its own protocol's words and at its own level: SOCKS 5 as a DebugWarning,
        // SOCKS 4 as an Error.
        proxy.Refuse(5);
        proxy.Start();
        StreamOwner socks5(loop_, limiter_);
        Through(socks5, CProxySocket::SOCKS5, proxy.Port());
        ExpectFailure(socks5, ECONNABORTED, "DebugWarning: Proxy request failed: Connection refused");
        StreamOwner socks4(loop_, limiter_);
        Through(socks4, CProxySocket::SOCKS4, proxy.Port());
        ExpectFailure(socks4, ECONNABORTED, "Error: Proxy request failed: Request rejected or failed");
    }
    {
        ScriptedProxyPeer proxy(ScriptedProxyPeer::Kind::http);
        // An HTTP refusal closes with ECONNRESET, like tinyproxy's 401 and 407, and not with the
        // ECONNABORTED of the SOCKS refusals.
        proxy.Refuse(403);
        proxy.Start();
        StreamOwner owner(loop_, limiter_);
        Through(owner, CProxySocket::HTTP, proxy.Port());
        ExpectFailure(owner, ECONNRESET, "Response: Proxy reply: HTTP/1.1 403");
    }
}

TEST_F(ProxyPeerTest, ProxyThatCannotBeReached)
{
    // Going by the ECONNREFUSED expected below, nothing accepts on this port, so the connection to
    // the proxy itself fails.
    PlainListener closed("127.0.0.1", false);
    StreamOwner owner(loop_, limiter_);
    Through(owner, CProxySocket::HTTP, closed.Port());
    ASSERT_TRUE(owner.WaitClosed());
    EXPECT_EQ(owner.CloseError(), ECONNREFUSED);
    // Besides the close error, the refusal must appear as an event naming the proxy connection and
    // the errno; the recorded events are printed if it never appears.
    EXPECT_TRUE(owner.WaitForEvent("proxy connection " + std::to_string(ECONNREFUSED)))
        << ::testing::PrintToString(owner.Events());
}

}  // namespace
