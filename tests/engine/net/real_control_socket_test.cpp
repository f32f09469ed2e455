// The socket-backed control connection against the test's own loopback
// listeners and a resolver seam: where a connect goes (international names
// in ASCII form, the connect record's address), how connects fail (refused,
// unresolvable, closed, silent, a proxy handshake that cannot start), closes
// during a command, the order of queued bytes, events it does not know, and
// the order of its end (layers leave the loop before the socket closes).

#include "engine/net/name_resolution.h"
#include "engine/net/socket.h"
#include "engine/net/socket_backend.h"
#include "engine/net/socket_events.h"
#include "engine/option_index.h"
#include "engine/reply_codes.h"
#include "engine/support/line_protocol.h"
#include "engine/support/socket_test_helpers.h"
#include "engine/thread_logging_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ks::test::CEngineHarness;
using ks::test::CLineSocket;
using ks::test::PlainListener;
using ks::test::PlainPeer;

const char kIdnHost[] = "b\xC3\xBC" "cher.example";  // "bücher.example"
const char kAsciiHost[] = "xn--bcher-kva.example";

// The names the connection asked for; only numeric addresses and the ASCII
// form of kIdnHost (to 127.0.0.1) resolve. No query leaves the process.
std::mutex g_namesMutex;
std::vector<std::string> g_names;

int FakeResolve(const char* host, const char* service, const addrinfo& hints, std::vector<resolved_address>& out)
{
    {
        std::lock_guard<std::mutex> lock(g_namesMutex);
        g_names.push_back(host ? host : "");
    }
    addrinfo numeric = hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    if (host && std::strcmp(host, kAsciiHost) == 0) {
        return SystemResolveName("127.0.0.1", service, numeric, out);
    }
    // Numeric addresses as they are; every other name is unknown.
    return host ? SystemResolveName(host, service, numeric, out) : EAI_NONAME;
}

std::vector<std::string> ResolvedNames()
{
    std::lock_guard<std::mutex> lock(g_namesMutex);
    return g_names;
}

// A layer with a loop of its own over the connection's socket, as TLS is:
// the socket's events come to it and it passes them on as its own. When it
// has left the loop (its end), it notes whether the connection's socket was
// still open then.
class CPassThroughLayer final : public CEventHandler, public CBackend
{
public:
    CPassThroughLayer(CLineSocket& owner, bool& openWhenLeft)
        : CEventHandler(owner.event_loop_)
        , CBackend(owner)
        , m_socket(owner.Socket())
        , m_stream(std::make_unique<CSocketBackend>(*this, owner.Socket(), owner.Engine().GetRateLimiter()))
        , m_openWhenLeft(openWhenLeft)
    {
    }
    ~CPassThroughLayer() override
    {
        RemoveHandler();
        const CSocket::SocketState state = m_socket.GetState();
        m_openWhenLeft = (state == CSocket::connected || state == CSocket::closing) && !m_socket.GetPeerIP().empty();
        m_stream.reset();
    }

    int Read(void* buffer, unsigned int size, int& error) override { return m_stream->Read(buffer, size, error); }
    int Peek(void* buffer, unsigned int size, int& error) override { return m_stream->Peek(buffer, size, error); }
    int Write(const void* buffer, unsigned int size, int& error) override
    {
        return m_stream->Write(buffer, size, error);
    }
    void OnRateAvailable(RateDirection) override {}

private:
    void operator()(const CEventBase& ev) override
    {
        dispatch<CSocketEvent>(ev, this, &CPassThroughLayer::OnSocketEvent);
    }
    void OnSocketEvent(CSocketEventSource*, SocketEventType type, int error)
    {
        m_pEvtHandler.event_loop_.SendEvent(&m_pEvtHandler, new CSocketEvent(this, type, error));
    }

    CSocket& m_socket;
    std::unique_ptr<CSocketBackend> m_stream;
    bool& m_openWhenLeft;
};

class RealControlSocket : public ks::test::LineTest
{
protected:
    RealControlSocket()
    {
        SetNameResolutionFunction(&FakeResolve);
        std::lock_guard<std::mutex> lock(g_namesMutex);
        g_names.clear();
    }
    ~RealControlSocket() override { SetNameResolutionFunction(nullptr); }

    // Connects `h` to a listener of the test that greets.
    PlainPeer Greeted(CEngineHarness& h, PlainListener& listener, const wxString& host = "127.0.0.1")
    {
        EXPECT_EQ(h.engine.Execute(CConnectCommand(MakeServer(host, listener.Port()), false)), KS_REPLY_WOULDBLOCK);
        PlainPeer peer = listener.Accept();
        EXPECT_TRUE(peer.IsOpen());
        peer.Send("220 hello\r\n");
        EXPECT_EQ(h.WaitForReply(), KS_REPLY_OK);
        return peer;
    }

    // Debug lines from the loop thread from now on.
    void DebugLogging(CEngineHarness& h)
    {
        options.SetIntOption(OPTION_LOGGING_DEBUGLEVEL, 4);
        // The engine stops holding debug lines back.
        options.NotifyChanged();
        OnLoop(h, [this](CLineSocket&) { CThreadLoggingOptions::Update(options); });
    }
};

TEST_F(RealControlSocket, WhereTheConnectGoes)
{
    PlainListener listener;
    {
        // An international name goes out in its ASCII form and stays so.
        CEngineHarness h(context);
        PlainPeer peer = Greeted(h, listener, wxString::FromUTF8(kIdnHost));
        EXPECT_TRUE(h.Logged(wxString("Resolving address of ") + kAsciiHost));
        EXPECT_EQ(ResolvedNames(), std::vector<std::string>{kAsciiHost});
        OnLoop(h, [](CLineSocket& s) { EXPECT_EQ(s.GetCurrentServer()->GetHost(), kAsciiHost); });
        EXPECT_TRUE(h.Logged(wxString::Format("Connecting to 127.0.0.1:%d...", listener.Port())));
    }
    {
        // A numeric address needs no resolving.
        CEngineHarness h(context);
        PlainPeer peer = Greeted(h, listener);
        EXPECT_FALSE(std::any_of(h.log.begin(), h.log.end(),
                                 [](const wxString& l) { return l.StartsWith("Resolving address"); }));
    }
    {
        // The connect record's address wins over the server's.
        sockets.SetConnectTarget("127.0.0.1", listener.Port());
        CEngineHarness h(context);
        PlainPeer peer = Greeted(h, listener, "server.invalid");
        sockets.SetConnectTarget(wxString(), 0);
        OnLoop(h, [](CLineSocket& s) { EXPECT_EQ(s.GetCurrentServer()->GetHost(), "server.invalid"); });
    }
    // The server's own name was never asked for.
    EXPECT_EQ(ResolvedNames(), (std::vector<std::string>{kAsciiHost, "127.0.0.1", "127.0.0.1"}));
}

TEST_F(RealControlSocket, ANameThatCannotBeConvertedIsTriedAsGiven)
{
    // A snowman is no letter of any domain name.
    const wxString snowman = wxString::FromUTF8("\xE2\x98\x83.example");
    CEngineHarness h(context);
    EXPECT_EQ(Connect(h, MakeServer(snowman, 21)), KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
    EXPECT_TRUE(h.Logged("Resolving address of " + snowman));
    EXPECT_EQ(ResolvedNames(), std::vector<std::string>{"\xE2\x98\x83.example"});

    DebugLogging(h);
    h.log.clear();
    OnLoop(h, [&snowman](CLineSocket& s) { EXPECT_EQ(s.ConvertDomainName(snowman), snowman); });
    h.Drain();
    EXPECT_EQ(h.log, std::vector<wxString>{"Could not convert domain name"});
}

TEST_F(RealControlSocket, FailedConnectsEndWithDisconnectedAndTheirReason)
{
    enum Peer
    {
        refusing,
        unresolvable,
        closing,
        silent
    };
    const struct
    {
        const char* name;
        Peer peer;
        int code;
        const char* line;
    } cases[] = {
        {"refused", refusing, KS_REPLY_DISCONNECTED | KS_REPLY_ERROR, "Connection attempt failed with \"ECONNREFUSED"},
        {"unresolvable", unresolvable, KS_REPLY_DISCONNECTED | KS_REPLY_ERROR, "Could not connect to server"},
        {"closed at once", closing, KS_REPLY_DISCONNECTED | KS_REPLY_ERROR, "Could not connect to server"},
        {"silent", silent, KS_REPLY_TIMEOUT | KS_REPLY_DISCONNECTED | KS_REPLY_ERROR,
         "Connection timed out after 1 second of inactivity"},
    };
    options.SetIntOption(OPTION_TIMEOUT, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CEngineHarness h(context);
        PlainListener listener("127.0.0.1", c.peer != refusing);
        const CServer server =
            MakeServer(c.peer == unresolvable ? wxString("nowhere.invalid") : wxString("127.0.0.1"), listener.Port());
        ASSERT_EQ(h.engine.Execute(CConnectCommand(server, false)), KS_REPLY_WOULDBLOCK);
        PlainPeer peer;
        if (c.peer == closing || c.peer == silent) {
            peer = listener.Accept();
            ASSERT_TRUE(peer.IsOpen());
        }
        if (c.peer == closing) {
            peer.Close();
        }
        EXPECT_EQ(h.WaitForReply(nullptr, 10000), c.code);
        EXPECT_TRUE(LogHas(h, c.line));
        // The connect's own end line, not the close of a session.
        EXPECT_TRUE(h.Logged("Could not connect to server"));
        EXPECT_FALSE(h.Logged("Connection closed by server"));
        EXPECT_FALSE(h.engine.IsConnected());
    }
}

TEST_F(RealControlSocket, AProxyHandshakeThatCannotStartEndsTheConnect)
{
    PlainListener proxy;
    options.SetIntOption(OPTION_PROXY_TYPE, 1);
    options.SetStringOption(OPTION_PROXY_HOST, "127.0.0.1");
    options.SetIntOption(OPTION_PROXY_PORT, proxy.Port());
    options.SetStringOption(OPTION_PROXY_USER, "user");
    // A line break would smuggle a header of its own into the request.
    options.SetStringOption(OPTION_PROXY_PASS, "pw\r\nX-Injected: 1");
    CEngineHarness h(context);
    EXPECT_EQ(Connect(h, MakeServer("127.0.0.1", 2121)), KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
    EXPECT_TRUE(h.Logged("Connecting to 127.0.0.1:2121 through proxy"));
    EXPECT_TRUE(LogHas(h, "Could not start proxy handshake: EINVAL"));
    EXPECT_FALSE(proxy.Accept(100ms).IsOpen());
}

TEST_F(RealControlSocket, AServerThatClosesDuringACommand)
{
    const struct
    {
        const char* name;
        bool reset;
        const char* line;
    } cases[] = {
        {"orderly close", false, "Connection closed by server"},
        {"reset", true, "Disconnected from server: ECONNRESET"},
    };
    PlainListener listener;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CEngineHarness h(context);
        PlainPeer peer = Greeted(h, listener);
        ASSERT_EQ(h.engine.Execute(CRawCommand("NOOP")), KS_REPLY_WOULDBLOCK);
        EXPECT_EQ(peer.Receive(2s), "NOOP\r\n");
        if (c.reset) {
            peer.Reset();
        }
        else {
            peer.Close();
        }
        EXPECT_EQ(h.WaitForReply(), KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
        EXPECT_TRUE(LogHas(h, c.line));
        EXPECT_FALSE(h.engine.IsConnected());
    }
}

TEST_F(RealControlSocket, QueuedBytesKeepTheirOrder)
{
    // A tight outbound limit makes the socket take a part and then nothing:
    // the second block queues behind the rest of the first, and the limiter's
    // refills (events from the backend, not the socket) flush both.
    options.SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    options.SetIntOption(OPTION_SPEEDLIMIT_OUTBOUND, 64);
    options.NotifyChanged();
    PlainListener listener;
    CEngineHarness h(context);
    PlainPeer peer = Greeted(h, listener);

    constexpr size_t kBlock = 24 * 1024;
    EXPECT_EQ(Raw(h, wxString::Format("bulk %zu", kBlock)), KS_REPLY_OK);
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (received.size() < 2 * kBlock && std::chrono::steady_clock::now() < deadline) {
        received += peer.Receive(500ms);
    }
    ASSERT_EQ(received.size(), 2 * kBlock);
    for (size_t i = 0; i < received.size(); ++i) {
        ASSERT_EQ(static_cast<unsigned char>(received[i]), (i / 4096) & 0xff) << "at byte " << i;
    }
    EXPECT_TRUE(h.engine.IsConnected());
}

// A layer may be reading the socket on the loop thread while another thread
// ends the connection (the engine's owner deletes it). Its end waits for
// that read; the descriptor is closed only after it, or the layer could read
// the number after the close, when another connection or file of the
// process may have been given it already.
TEST_F(RealControlSocket, ALayerLeavesTheLoopBeforeTheSocketIsClosed)
{
    PlainListener listener;
    bool openWhenLeft = false;
    {
        CEngineHarness h(context);
        PlainPeer peer = Greeted(h, listener);
        OnLoop(h, [&openWhenLeft](CLineSocket& s) {
            s.PutLayer([&openWhenLeft](CLineSocket& owner) {
                return std::make_unique<CPassThroughLayer>(owner, openWhenLeft);
            });
        });
        // The connection speaks through the layer.
        ASSERT_EQ(h.engine.Execute(CRawCommand("NOOP")), KS_REPLY_WOULDBLOCK);
        EXPECT_EQ(peer.Receive(2s), "NOOP\r\n");
        peer.Send("200 fine\r\n");
        EXPECT_EQ(h.WaitForReply(), KS_REPLY_OK);
    }
    EXPECT_TRUE(openWhenLeft);
}

TEST_F(RealControlSocket, UnknownSocketEventsAreLoggedAndIgnored)
{
    PlainListener listener;
    CEngineHarness h(context);
    PlainPeer peer = Greeted(h, listener);
    DebugLogging(h);
    h.log.clear();
    OnLoop(h, [](CLineSocket& s) {
        s.event_loop_.SendEvent(&s, new CSocketEvent(&s.Socket(), static_cast<SocketEventType>(9), 0));
    });
    // Handled by the time a later event ran.
    OnLoop(h, [](CLineSocket&) {});
    h.Drain();
    EXPECT_TRUE(h.Logged("Unhandled socket event 9"));
    EXPECT_TRUE(h.engine.IsConnected());

    // The connection still works.
    ASSERT_EQ(h.engine.Execute(CRawCommand("NOOP")), KS_REPLY_WOULDBLOCK);
    EXPECT_EQ(peer.Receive(2s), "NOOP\r\n");
    peer.Send("200 fine\r\n");
    EXPECT_EQ(h.WaitForReply(), KS_REPLY_OK);
}

}  // namespace
