// Proxy handshakes against a hand-driven proxy on the loopback: the exact
// requests, replies that arrive in pieces or together with the target's
// first bytes, each refusal and its message, the argument checks, and the
// SOCKS 4 name lookup that must not hold up the event loop.

#include "engine/base64.h"
#include "engine/net/name_resolution.h"
#include "engine/net/proxy_socket.h"
#include "support/memory_options.h"
#include "support/socket_test_helpers.h"
#include "support/stream_owner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <future>

namespace {

using namespace ks::test;

// Builds a byte string from integers; values 128 to 255, such as 0xff, become the byte of that
// value, so protocol messages can be written as numbers and compared with received text.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values) {
        bytes += static_cast<char>(v);
    }
    return bytes;
}

class ProxySocketTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Restores the resolver, so a FakeResolve installed by one test cannot answer lookups in
        // later tests.
        SetNameResolutionFunction(nullptr);
        CSocket::Cleanup(true);
    }

    // Starts `owner` towards `host`:`port` through the hand-driven proxy and
    // returns the proxy's end of the connection.
    PlainPeer Start(StreamOwner& owner, CProxySocket::ProxyType type, const std::string& host, unsigned int port,
                    const std::string& user = {}, const std::string& password = {})
    {
        StreamOwner::Plan plan;
        plan.host = host;
        plan.port = port;
        plan.proxy = type;
        // The proxy is always this loopback listener; the target host and port appear only in the
        // handshake bytes the peer receives.
        plan.proxy_port = static_cast<unsigned int>(listener_.Port());
        plan.proxy_user = user;
        plan.proxy_password = password;
        owner.Start(plan);
        // owner.Start runs first so the client connects, and Accept then hands back the server
        // end, through which the test plays the proxy by hand.
        return listener_.Accept();
    }

    // What the client sent, once `size` bytes are there.
    static std::string ReceiveBytes(PlainPeer& peer, size_t size)
    {
        std::string got;
        // Makes at most 100 reads of 50 ms each, about 5 seconds. If fewer than size bytes arrive,
        // whatever came is returned, so the comparison fails and shows it; more than size can come
        // back if the client sent more.
        for (int i = 0; i < 100 && got.size() < size; ++i) {
            got += peer.Receive(50ms);
        }
        return got;
    }

    CMemoryOptions options_;
    CEventLoop loop_;
    CRateLimiter limiter_{loop_, options_};
    PlainListener listener_;
};

TEST_F(ProxySocketTest, HttpConnectRequests)
{
    const struct
    {
        const char* host;
        unsigned int port;
        const char* user;
        const char* password;
        std::string request;
    } cases[] = {
        {"ftp.example.org", 21, "", "",
         "CONNECT ftp.example.org:21 HTTP/1.1\r\nHost: ftp.example.org:21\r\nUser-Agent: Kestrelon\r\n\r\n"},
        {"10.0.0.5", 990, "alice", "s\xc3\xab" "cret",
         "CONNECT 10.0.0.5:990 HTTP/1.1\r\nHost: 10.0.0.5:990\r\nProxy-Authorization: Basic "
         "YWxpY2U6c8OrY3JldA==\r\nUser-Agent: Kestrelon\r\n\r\n"},
        // An IPv6 target is bracketed, or its port could not be told apart.
        {"2001:db8::1", 21, "", "",
         "CONNECT [2001:db8::1]:21 HTTP/1.1\r\nHost: [2001:db8::1]:21\r\nUser-Agent: Kestrelon\r\n\r\n"},
    };
    // Each case uses a fresh owner and connection. The request must match byte for byte, including
    // the Host header and the fixed User-Agent, and the second case's password contains a two-byte
    // UTF-8 sequence.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        StreamOwner owner(loop_, limiter_);
        PlainPeer proxy = Start(owner, CProxySocket::HTTP, c.host, c.port, c.user, c.password);
        EXPECT_EQ(ReceiveBytes(proxy, c.request.size()), c.request);
        proxy.Send("HTTP/1.1 200 Connection established\r\n\r\n");
        EXPECT_TRUE(owner.WaitConnected()) << owner.LogText();
        EXPECT_TRUE(owner.HasLog("Response: Proxy reply: HTTP/1.1 200 Connection established"));
        EXPECT_TRUE(owner.HasLog("Status: Connection with proxy established, performing handshake..."));
    }
}

TEST_F(ProxySocketTest, HttpReplyAndTheTargetsFirstBytesInOnePacket)
{
    StreamOwner owner(loop_, limiter_);
    PlainPeer proxy = Start(owner, CProxySocket::HTTP, "ftp.example.org", 21);
    // Reading 10 bytes only makes sure the request is under way before the reply is sent; the
    // request's content is checked in HttpConnectRequests.
    ReceiveBytes(proxy, 10);
    proxy.Send("HTTP/1.0 200 OK\r\nVia: test\r\n\r\n220 Welcome\r\n");
    ASSERT_TRUE(owner.WaitConnected());
    // The bytes after the header block stayed in the socket for the plain
    // backend that took over.
    EXPECT_EQ(owner.WaitReceivedUntil("\r\n"), "220 Welcome\r\n");
}

TEST_F(ProxySocketTest, HttpReplyInPieces)
{
    StreamOwner owner(loop_, limiter_);
    PlainPeer proxy = Start(owner, CProxySocket::HTTP, "ftp.example.org", 21);
    ReceiveBytes(proxy, 10);
    // The status code is split across sends, and the blank line's CR and LF arrive separately, 50
    // ms apart, so the end of the header block must be found across reads.
    for (const char* piece : {"HTTP/1.1 2", "00 OK\r\n", "Server: x\r\n\r", "\n"}) {
        proxy.Send(piece);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(owner.WaitConnected()) << owner.LogText();
}

TEST_F(ProxySocketTest, HttpFailures)
{
    const struct
    {
        std::string reply;
        int error;
        const char* log;
    } cases[] = {
        {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n", ECONNRESET,
         "Response: Proxy reply: HTTP/1.1 407 Proxy Authentication Required"},
        {"HTTP/1.0 502 Bad Gateway\r\n\r\n", ECONNRESET, "Proxy reply: HTTP/1.0 502 Bad Gateway"},
        {"http/1.1 200 OK\r\n\r\n", ECONNRESET, "Proxy reply: http/1.1 200 OK"},
        // No end of the header block within 4 KiB.
        {"HTTP/1.1 200 OK\r\nX-Pad: " + std::string(5000, 'a'), ENOMEM, "Incoming header too large"},
    };
    // Each refusal, a lower-case "http/" status line included, closes with ECONNRESET, while a
    // header block with no end after 5000 bytes closes with ENOMEM.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        StreamOwner owner(loop_, limiter_);
        PlainPeer proxy = Start(owner, CProxySocket::HTTP, "ftp.example.org", 21);
        ReceiveBytes(proxy, 10);
        proxy.Send(c.reply);
        ASSERT_TRUE(owner.WaitClosed());
        EXPECT_FALSE(owner.Connected());
        EXPECT_EQ(owner.CloseError(), c.error);
        EXPECT_TRUE(owner.HasLog(c.log)) << owner.LogText();
    }
}

TEST_F(ProxySocketTest, ProxyHangsUpBeforeReplying)
{
    for (auto type : {CProxySocket::HTTP, CProxySocket::SOCKS5, CProxySocket::SOCKS4}) {
        SCOPED_TRACE(type);
        StreamOwner owner(loop_, limiter_);
        PlainPeer proxy = Start(owner, type, "10.0.0.1", 21);
        // Waiting for 3 bytes, the length of the shortest first message here (the SOCKS 5 greeting
        // without login), shows that the client has sent something before the proxy hangs up.
        ReceiveBytes(proxy, 3);
        proxy.Close();
        ASSERT_TRUE(owner.WaitClosed());
        EXPECT_EQ(owner.CloseError(), ECONNABORTED);
    }
}

TEST_F(ProxySocketTest, Socks5ToAHostNameWithoutLogin)
{
    StreamOwner owner(loop_, limiter_);
    PlainPeer proxy = Start(owner, CProxySocket::SOCKS5, "ftp.example.org", 21);
    EXPECT_EQ(ReceiveBytes(proxy, 3), Bytes({5, 1, 0}));
    proxy.Send(Bytes({5, 0}));
    // The name follows its length, 15 for "ftp.example.org", and port 21 follows as the two bytes
    // 0 and 21: 5 + 15 + 2 = 22 bytes.
    EXPECT_EQ(ReceiveBytes(proxy, 22), Bytes({5, 1, 0, 3, 15}) + "ftp.example.org" + Bytes({0, 21}));

    // A bound address given as a 10-byte name: 3 + 12 more bytes, sent in
    // two pieces, followed by the target's first bytes.
    proxy.Send(Bytes({5, 0, 0, 3, 10}) + "abc");
    // The pause makes the reply arrive in two reads, so the client must wait for the rest of the
    // name before it treats the reply as complete.
    std::this_thread::sleep_for(50ms);
    proxy.Send("defghij" + Bytes({0, 21}) + "220 hi\r\n");
    ASSERT_TRUE(owner.WaitConnected()) << owner.LogText();
    EXPECT_EQ(owner.WaitReceivedUntil("\r\n"), "220 hi\r\n");
}

TEST_F(ProxySocketTest, Socks5WithLogin)
{
    StreamOwner owner(loop_, limiter_);
    PlainPeer proxy = Start(owner, CProxySocket::SOCKS5, "192.0.2.7", 2121, "alice", "secret");
    EXPECT_EQ(ReceiveBytes(proxy, 4), Bytes({5, 2, 0, 2}));
    proxy.Send(Bytes({5, 2}));
    // The login goes out as length-prefixed fields: 1, then 5 and "alice", then 6 and "secret", 14
    // bytes in all.
    EXPECT_EQ(ReceiveBytes(proxy, 14), Bytes({1, 5}) + "alice" + Bytes({6}) + "secret");
    proxy.Send(Bytes({1, 0}));
    // An IPv4 target goes out as its four bytes, followed by the port in big-endian order: 2121 =
    // 8 * 256 + 73.
    EXPECT_EQ(ReceiveBytes(proxy, 10), Bytes({5, 1, 0, 1, 192, 0, 2, 7, 8, 73}));
    proxy.Send(Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 21}));
    EXPECT_TRUE(owner.WaitConnected()) << owner.LogText();
}

TEST_F(ProxySocketTest, Socks5ProxyThatWantsNoLoginSkipsIt)
{
    StreamOwner owner(loop_, limiter_);
    PlainPeer proxy = Start(owner, CProxySocket::SOCKS5, "2001:db8::1", 21, "alice", "secret");
    EXPECT_EQ(ReceiveBytes(proxy, 4), Bytes({5, 2, 0, 2}));
    // Credentials were given, so both methods are offered, but the proxy picks the one without
    // login, and the next message must be the request.
    proxy.Send(Bytes({5, 0}));
    // The IPv6 target goes out as the 16 bytes of 2001:db8::1 expanded, followed by port 21: 4 +
    // 16 + 2 = 22 bytes.
    EXPECT_EQ(ReceiveBytes(proxy, 22),
              Bytes({5, 1, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 21}));
    // Sixteen zero bytes give the reply its full length for an IPv6 bound address.
    proxy.Send(Bytes({5, 0, 0, 4}) + std::string(16, '\0') + Bytes({0, 21}));
    EXPECT_TRUE(owner.WaitConnected()) << owner.LogText();
}

TEST_F(ProxySocketTest, Socks5Failures)
{
    const struct
    {
        const char* what;
        std::string method_reply;
        std::string auth_reply;
        std::string request_reply;
        const char* log;
    } cases[] = {
        {"no method", Bytes({5, 0xff}), "", "", "DebugWarning: No supported SOCKS5 auth method"},
        {"not SOCKS 5", Bytes({4, 0}), "", "", "DebugWarning: Unknown SOCKS protocol version: 4"},
        {"bad password", Bytes({5, 2}), Bytes({1, 1}), "", "DebugWarning: Proxy authentication failed"},
        {"bad subnegotiation", Bytes({5, 2}), Bytes({5, 0}), "",
         "Unknown protocol version of SOCKS Username/Password Authentication subnegotiation: 5"},
        {"refused", Bytes({5, 0}), "", Bytes({5, 5, 0, 1}), "DebugWarning: Proxy request failed: Connection refused"},
        {"ruleset", Bytes({5, 0}), "", Bytes({5, 2, 0, 1}), "Proxy request failed: Connection not allowed by ruleset"},
        {"unassigned", Bytes({5, 0}), "", Bytes({5, 42, 0, 1}), "Proxy request failed: Unassigned error code 42"},
        {"address type", Bytes({5, 0}), "", Bytes({5, 0, 0, 7, 0}),
         "Proxy request failed: Unknown address type in CONNECT reply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StreamOwner owner(loop_, limiter_);
        // User "u" and password "p" make the greeting 4 bytes and the login 1 + 1 + 1 + 1 + 1 = 5
        // bytes; the IPv4 request is 4 + 4 + 2 = 10 bytes. The reads below wait for exactly those
        // counts.
        PlainPeer proxy = Start(owner, CProxySocket::SOCKS5, "10.0.0.1", 21, "u", "p");
        ReceiveBytes(proxy, 4);
        proxy.Send(c.method_reply);
        // An empty reply marks a step the case never reaches; the client has already closed after
        // the earlier reply.
        if (!c.auth_reply.empty()) {
            ReceiveBytes(proxy, 5);
            proxy.Send(c.auth_reply);
        }
        if (!c.request_reply.empty()) {
            ReceiveBytes(proxy, 10);
            proxy.Send(c.request_reply);
        }
        ASSERT_TRUE(owner.WaitClosed());
        EXPECT_EQ(owner.CloseError(), ECONNABORTED);
        EXPECT_TRUE(owner.HasLog(c.log)) << owner.LogText();
    }
}

TEST_F(ProxySocketTest, Socks4ToAnAddress)
{
    StreamOwner owner(loop_, limiter_);
    PlainPeer proxy = Start(owner, CProxySocket::SOCKS4, "192.0.2.7", 2121);
    // Nine bytes: the port 2121 as 8 and 73, the four address bytes, and one 0 byte that ends an
    // empty user id.
    EXPECT_EQ(ReceiveBytes(proxy, 9), Bytes({4, 1, 8, 73, 192, 0, 2, 7, 0}));
    // The 8-byte reply is split after 7 bytes, and its last byte arrives together with the
    // target's first line, which must pass through to the owner unchanged.
    proxy.Send(Bytes({0, 90, 8, 73, 192, 0, 2}));
    std::this_thread::sleep_for(50ms);
    proxy.Send(Bytes({7}) + "220 ok\r\n");
    ASSERT_TRUE(owner.WaitConnected()) << owner.LogText();
    EXPECT_EQ(owner.WaitReceivedUntil("\r\n"), "220 ok\r\n");
}

TEST_F(ProxySocketTest, Socks4Refusals)
{
    const struct
    {
        int code;
        const char* text;
    } cases[] = {
        {91, "Request rejected or failed"},
        {92, "Request failed - client is not running identd (or not reachable from server)"},
        {93, "Request failed - client's identd could not confirm the user ID string"},
        {17, "Unassigned error code 17"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        StreamOwner owner(loop_, limiter_);
        PlainPeer proxy = Start(owner, CProxySocket::SOCKS4, "192.0.2.7", 21);
        ReceiveBytes(proxy, 9);
        // Each case sends an 8-byte reply with the code in second place. Unlike the 90 sent in the
        // successful SOCKS 4 tests, each of these codes closes with ECONNABORTED, and an unlisted
        // code is shown by its number.
        proxy.Send(Bytes({0, c.code, 0, 0, 0, 0, 0, 0}));
        ASSERT_TRUE(owner.WaitClosed());
        EXPECT_EQ(owner.CloseError(), ECONNABORTED);
        EXPECT_TRUE(owner.HasLog(std::string("Error: Proxy request failed: ") + c.text)) << owner.LogText();
    }
}

// The SOCKS 4 lookup of a target name: the test's resolver knows
// "files.example" and waits until the test lets it answer.
std::promise<void>* g_release_lookup = nullptr;

// Resolver installed by the SOCKS 4 lookup tests. "nowhere.example" fails with EAI_NONAME, and
// names other than "files.example" go to the system resolver. "files.example" waits on the promise
// when one is set, then yields one IPv4 stream address, 198.51.100.9. A null host is treated as an
// empty name.
int FakeResolve(const char* host, const char* service, const addrinfo& hints, std::vector<resolved_address>& out)
{
    const std::string name = host ? host : "";
    if (name == "nowhere.example") {
        return EAI_NONAME;
    }
    if (name != "files.example") {
        return SystemResolveName(host, service, hints, out);
    }
    if (g_release_lookup) {
        // This wait holds the lookup until the test calls set_value.
        g_release_lookup->get_future().wait();
    }
    resolved_address address;
    auto* in = reinterpret_cast<sockaddr_in*>(&address.address);
    in->sin_family = AF_INET;
    inet_pton(AF_INET, "198.51.100.9", &in->sin_addr);
    address.family = AF_INET;
    address.socktype = SOCK_STREAM;
    address.length = sizeof(sockaddr_in);
    out.push_back(address);
    return 0;
}

TEST_F(ProxySocketTest, Socks4LooksUpANameWithoutHoldingUpTheLoop)
{
    std::promise<void> release;
    g_release_lookup = &release;
    SetNameResolutionFunction(FakeResolve);

    StreamOwner owner(loop_, limiter_);
    PlainPeer proxy = Start(owner, CProxySocket::SOCKS4, "files.example", 21);
    // The lookup waits; the loop still serves calls and nothing is sent.
    owner.Call([] {});
    EXPECT_EQ(proxy.Receive(100ms), "");
    release.set_value();

    // Releasing the lookup lets the request go out: port 21 as 0 and 21, then the resolved
    // 198.51.100.9.
    EXPECT_EQ(ReceiveBytes(proxy, 9), Bytes({4, 1, 0, 21, 198, 51, 100, 9, 0}));
    EXPECT_TRUE(owner.HasLog("Status: SOCKS4 proxy will connect to: 198.51.100.9"));
    proxy.Send(Bytes({0, 90, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(owner.WaitConnected()) << owner.LogText();
    // Reset so that a later lookup of "files.example" does not wait on a promise that has gone out
    // of scope.
    g_release_lookup = nullptr;
}

TEST_F(ProxySocketTest, Socks4NameThatDoesNotResolve)
{
    SetNameResolutionFunction(FakeResolve);
    StreamOwner owner(loop_, limiter_);
    // The connection to the proxy is made and accepted first, but the failed lookup closes it with
    // EAI_NONAME before any byte is sent, as the empty read below checks.
    PlainPeer proxy = Start(owner, CProxySocket::SOCKS4, "nowhere.example", 21);
    ASSERT_TRUE(owner.WaitClosed());
    EXPECT_EQ(owner.CloseError(), EAI_NONAME);
    EXPECT_TRUE(owner.HasLog("Error: Cannot resolve hostname to IPv4 address for use with SOCKS4 proxy."));
    EXPECT_EQ(proxy.Receive(100ms), "");
}

TEST_F(ProxySocketTest, StartHandshakeRefusesBadArguments)
{
    // 256 bytes is one past the 255-byte limit on SOCKS 5 fields. The last two rows show that HTTP
    // takes a 256-byte user, and that 255-byte SOCKS 5 fields with port 65535 still start.
    const std::string long_text(256, 'a');
    const struct
    {
        const char* what;
        CProxySocket::ProxyType type;
        std::string host;
        unsigned int port;
        std::string user;
        std::string password;
        int result;
        const char* log;
    } cases[] = {
        {"no proxy", CProxySocket::unknown, "h", 21, "", "", EINVAL, nullptr},
        {"no host", CProxySocket::HTTP, "", 21, "", "", EINVAL, nullptr},
        {"port 0", CProxySocket::HTTP, "h", 0, "", "", EINVAL, nullptr},
        {"port 65536", CProxySocket::SOCKS5, "h", 65536, "", "", EINVAL, nullptr},
        {"unknown type", static_cast<CProxySocket::ProxyType>(4), "h", 21, "", "", EPROTONOSUPPORT, nullptr},
        {"blank in host", CProxySocket::HTTP, "ftp example.org", 21, "", "", EINVAL, "blanks or control"},
        {"line break in host", CProxySocket::HTTP, "h:21 HTTP/1.1\r\nX-Injected: 1\r\n", 21, "", "", EINVAL,
         "blanks or control"},
        {"line break in user", CProxySocket::HTTP, "h", 21, "a\nb", "", EINVAL, "line breaks or NUL"},
        {"NUL in password", CProxySocket::SOCKS5, "h", 21, "u", std::string("p\0q", 3), EINVAL,
         "line breaks or NUL"},
        {"long SOCKS 5 user", CProxySocket::SOCKS5, "h", 21, long_text, "", EINVAL, "255 bytes"},
        {"long SOCKS 5 host", CProxySocket::SOCKS5, long_text, 21, "", "", EINVAL, "255 bytes"},
        {"SOCKS 4 to IPv6", CProxySocket::SOCKS4, "::1", 21, "", "", EINVAL,
         "IPv6 addresses are not supported with SOCKS4 proxy"},
        {"long HTTP user", CProxySocket::HTTP, "h", 21, long_text, "p", EINPROGRESS, nullptr},
        {"SOCKS 5 at the limit", CProxySocket::SOCKS5, std::string(255, 'h'), 65535, std::string(255, 'u'),
         std::string(255, 'p'), EINPROGRESS, nullptr},
    };
    // One owner serves only as the logger for every case, so each case counts the log lines before
    // its call and, when a message is given, expects exactly one more line.
    StreamOwner logger(loop_, limiter_);
    EventRecorder recorder(loop_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh socket and proxy for each case keep an earlier started handshake from turning
        // the next call into EALREADY.
        CSocket socket(nullptr);
        CProxySocket proxy(recorder, socket, logger);
        const size_t lines = logger.Log().size();
        // FromUTF8 with an explicit length keeps the NUL inside "p\0q". Note that "unknown" gives
        // EINVAL, while a cast value that names no listed type gives EPROTONOSUPPORT.
        EXPECT_EQ(proxy.StartHandshake(c.type, wxString::FromUTF8(c.host.data(), c.host.size()), c.port,
                                       wxString::FromUTF8(c.user.data(), c.user.size()),
                                       wxString::FromUTF8(c.password.data(), c.password.size())),
                  c.result);
        if (c.log) {
            ASSERT_EQ(logger.Log().size(), lines + 1);
            EXPECT_NE(logger.Log().back().find(c.log), std::string::npos) << logger.Log().back();
        }
        if (c.result == EINPROGRESS) {
            // A second start on the same object returns EALREADY.
            EXPECT_EQ(proxy.StartHandshake(c.type, "h", 21, "", ""), EALREADY);
        }
    }
}

TEST(Base64, EncodesTheUtf8BytesOfAText)
{
    // An empty text encodes to an empty string. The second input contains a two-byte UTF-8
    // sequence, so the expected output checks that the text's UTF-8 bytes are what gets encoded.
    EXPECT_EQ(EncodeBase64(wxString()), "");
    EXPECT_EQ(EncodeBase64(wxString::FromUTF8("user:p\xc3\xa4ss")), "dXNlcjpww6Rzcw==");
}

}  // namespace
