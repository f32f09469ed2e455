// CSocket on an established connection: listen and accept, edge-triggered
// read and write events, the peer's close, and what becomes of queued events
// when the socket closes, goes away or changes its handler.

#include "engine/callback.h"
#include "engine/net/socket.h"
#include "support/socket_test_helpers.h"

#include <gtest/gtest.h>

namespace {

using namespace ks::test;

int CountOf(const std::vector<std::string>& events, const std::string& event)
{
    return static_cast<int>(std::count(events.begin(), events.end(), event));
}

class SocketStreamTest : public ::testing::Test
{
protected:
    void TearDown() override { CSocket::Cleanup(true); }

    // A CSocket connected to a plain peer; the connect's events are seen.
    struct connection
    {
        std::unique_ptr<CSocket> socket;
        PlainPeer peer;
    };

    connection Connect(EventRecorder& recorder)
    {
        connection c;
        c.socket = std::make_unique<CSocket>(&recorder);
        EXPECT_EQ(c.socket->Connect("127.0.0.1", listener_.Port()), EINPROGRESS);
        c.peer = listener_.Accept();
        EXPECT_TRUE(c.peer.IsOpen());
        recorder.WaitUntil([](const std::vector<std::string>& events) { return CountOf(events, "write 0") == 1; });
        return c;
    }

    // Reads until the socket would block or the stream ends.
    static std::string ReadAvailable(CSocket& socket, int& last_result, int& last_error)
    {
        std::string data;
        char buffer[4096];
        while ((last_result = socket.Read(buffer, sizeof(buffer), last_error)) > 0) {
            data.append(buffer, static_cast<size_t>(last_result));
        }
        return data;
    }

    CEventLoop loop_;
    EventRecorder recorder_{loop_};
    PlainListener listener_;
};

TEST_F(SocketStreamTest, ListeningSocketReportsOneConnectionAtATime)
{
    EventRecorder stream_recorder(loop_);
    CSocket server(&recorder_);
    ASSERT_EQ(server.Listen(CSocket::family_ipv4, 0), 0);
    EXPECT_EQ(server.GetState(), CSocket::listening);
    int error = -1;
    const int port = server.LocalPort(error);
    ASSERT_GT(port, 0);
    EXPECT_EQ(server.GetAddressFamily(), CSocket::family_ipv4);

    PlainPeer first = PlainPeer::ConnectTo("127.0.0.1", port);
    PlainPeer second = PlainPeer::ConnectTo("127.0.0.1", port);
    recorder_.WaitForCount(1);
    // The second waiting connection is reported only after an accept.
    EXPECT_EQ(recorder_.Settle(), std::vector<std::string>{"connection 0"});
    EXPECT_EQ(recorder_.Sources(), std::vector<CSocketEventSource*>{&server});

    auto accepted = server.Accept(error);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(accepted->GetState(), CSocket::connected);
    EXPECT_EQ(recorder_.WaitForCount(2), (std::vector<std::string>{"connection 0", "connection 0"}));
    auto accepted_too = server.Accept(error);
    ASSERT_TRUE(accepted_too);

    EXPECT_FALSE(server.Accept(error));
    EXPECT_EQ(error, EAGAIN);

    // An accepted socket has no handler until one is set; then it can read
    // and write at once.
    first.Send("ping");
    accepted->SetEventHandler(&stream_recorder);
    stream_recorder.WaitForCount(2);
    auto events = stream_recorder.Settle();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"read 0", "write 0"}));
    char buffer[8];
    ASSERT_EQ(accepted->Read(buffer, sizeof(buffer), error), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    ASSERT_EQ(accepted->Write("pong", 4, error), 4);
    EXPECT_EQ(first.Receive(), "pong");
    EXPECT_EQ(accepted->GetPeerIP(), "127.0.0.1");
    EXPECT_EQ(recorder_.Settle().size(), 2u);
}

TEST_F(SocketStreamTest, ListensOnIpv6)
{
    CSocket server(&recorder_);
    ASSERT_EQ(server.Listen(CSocket::family_ipv6, 0), 0);
    EXPECT_EQ(server.GetAddressFamily(), CSocket::family_ipv6);
    int error = -1;
    PlainPeer client = PlainPeer::ConnectTo("::1", server.LocalPort(error));
    EXPECT_EQ(recorder_.WaitForCount(1), std::vector<std::string>{"connection 0"});
    auto accepted = server.Accept(error);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->GetPeerIP(), "::1");
}

class CountingCallback final : public CCallback
{
public:
    void operator()() override { ++calls; }
    std::atomic<int> calls{0};
};

TEST_F(SocketStreamTest, ReadEventComesOncePerReadinessUntilReadWouldBlock)
{
    connection c = Connect(recorder_);
    CountingCallback callback;
    c.socket->SetSynchronousReadCallback(&callback);

    c.peer.Send("one");
    recorder_.WaitForCount(4);
    c.peer.Send("two");
    EXPECT_EQ(CountOf(recorder_.Settle(), "read 0"), 1) << "a read event without a would-block in between";

    int result = 0;
    int error = 0;
    EXPECT_EQ(ReadAvailable(*c.socket, result, error), "onetwo");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, EAGAIN);

    // The would-block re-armed the event: the next data brings exactly one.
    c.peer.Send("three");
    recorder_.WaitForCount(5);
    const auto events = recorder_.Settle();
    EXPECT_EQ(CountOf(events, "read 0"), 2);
    EXPECT_EQ(callback.calls, 2);
    EXPECT_EQ(ReadAvailable(*c.socket, result, error), "three");

    // A peek neither consumes nor re-arms.
    c.socket->SetSynchronousReadCallback(nullptr);
    c.peer.Send("x");
    recorder_.WaitForCount(6);
    char byte;
    EXPECT_EQ(c.socket->Peek(&byte, 1, error), 1);
    EXPECT_EQ(c.socket->Peek(&byte, 1, error), 1);
    c.peer.Send("y");
    EXPECT_EQ(CountOf(recorder_.Settle(), "read 0"), 3);
    EXPECT_EQ(ReadAvailable(*c.socket, result, error), "xy");
}

TEST_F(SocketStreamTest, WriteEventComesOnlyAfterWriteWouldBlock)
{
    connection c = Connect(recorder_);
    int error = 0;

    // Writing without a would-block does not re-arm the event.
    ASSERT_EQ(c.socket->Write("small", 5, error), 5);
    EXPECT_EQ(CountOf(recorder_.Settle(), "write 0"), 1);

    // Fill the connection while the peer reads nothing.
    const std::string block(65536, 'x');
    size_t written = 5;
    int result;
    while ((result = c.socket->Write(block.data(), static_cast<unsigned int>(block.size()), error)) > 0) {
        written += static_cast<size_t>(result);
    }
    ASSERT_EQ(error, EAGAIN);

    // The peer drains everything: as room comes back, one event only.
    size_t received = 0;
    ASSERT_TRUE(Eventually([&] {
        received += c.peer.Receive(10ms).size();
        return received == written;
    }));
    ASSERT_TRUE(Eventually([&] { return CountOf(recorder_.Events(), "write 0") == 2; }));
    EXPECT_EQ(CountOf(recorder_.Settle(), "write 0"), 2);
}

TEST_F(SocketStreamTest, OrderlyCloseOfThePeerWithoutData)
{
    connection c = Connect(recorder_);
    c.peer.Close();
    recorder_.WaitForCount(4);
    auto events = recorder_.Settle();
    EXPECT_EQ(std::vector<std::string>(events.begin() + 3, events.end()), std::vector<std::string>{"close 0"});
    EXPECT_EQ(c.socket->GetState(), CSocket::closing);
    char buffer[8];
    int error = -1;
    EXPECT_EQ(c.socket->Read(buffer, sizeof(buffer), error), 0);
    EXPECT_EQ(error, 0);
}

TEST_F(SocketStreamTest, CloseIsHeldBackWhileDataRemains)
{
    EventRecorder next(loop_);
    connection c = Connect(recorder_);
    c.peer.Send("last words");
    c.peer.Close();
    ASSERT_TRUE(Eventually([&] { return c.socket->GetState() == CSocket::closing; }));
    auto events = recorder_.Settle();
    EXPECT_EQ(std::vector<std::string>(events.begin() + 3, events.end()), std::vector<std::string>{"read 0"});

    int result = 0;
    int error = 0;
    EXPECT_EQ(ReadAvailable(*c.socket, result, error), "last words");
    EXPECT_EQ(result, 0) << "the end of the stream follows the data";

    // A new handler of a socket whose data is gone learns of the close.
    c.socket->SetEventHandler(&next);
    next.WaitForCount(1);
    EXPECT_EQ(next.Settle(), std::vector<std::string>{"close 0"});
}

TEST_F(SocketStreamTest, ANewHandlerHearsOfDataLeftAheadOfTheClose)
{
    EventRecorder next(loop_);
    connection c = Connect(recorder_);
    c.peer.Send("reply\r\nrest");
    c.peer.Close();
    ASSERT_TRUE(Eventually([&] { return c.socket->GetState() == CSocket::closing; }));
    recorder_.Settle();

    // The first handler takes only its own part, as a proxy layer does with
    // its reply, and hands the socket over.
    char reply[7];
    int error = 0;
    ASSERT_EQ(c.socket->Read(reply, sizeof(reply), error), 7);
    c.socket->SetEventHandler(nullptr);
    c.socket->SetEventHandler(&next);
    next.WaitForCount(1);
    EXPECT_EQ(next.Settle(), std::vector<std::string>{"read 0"});
    int result = 0;
    EXPECT_EQ(ReadAvailable(*c.socket, result, error), "rest");
    EXPECT_EQ(result, 0);
}

TEST_F(SocketStreamTest, ResetByThePeerCarriesItsError)
{
    connection c = Connect(recorder_);
    c.peer.Reset();
    recorder_.WaitForCount(4);
    auto events = recorder_.Settle();
    EXPECT_EQ(std::vector<std::string>(events.begin() + 3, events.end()),
              std::vector<std::string>{"close ECONNRESET"});
    EXPECT_EQ(c.socket->GetState(), CSocket::closing);
}

TEST_F(SocketStreamTest, QueuedEventsOfAClosedOrDestroyedSocketAreDropped)
{
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "closed");
        EventRecorder recorder(loop_);
        LoopGate gate(loop_);
        gate.Close();

        auto socket = std::make_unique<CSocket>(&recorder);
        ASSERT_EQ(socket->Connect("127.0.0.1", listener_.Port()), EINPROGRESS);
        PlainPeer peer = listener_.Accept();
        peer.Send("data");
        // address, connection, write, read: all waiting behind the gate.
        ASSERT_TRUE(Eventually([&] { return QueuedEvents(loop_, &recorder) == 4; }));

        if (destroy) {
            socket.reset();
        }
        else {
            socket->Close();
        }
        EXPECT_EQ(QueuedEvents(loop_, &recorder), 0u);
        gate.Open();
        EXPECT_EQ(recorder.Settle(), std::vector<std::string>{});
    }
}

TEST_F(SocketStreamTest, NewHandlerGetsTheQueuedEventsInOrder)
{
    EventRecorder old_handler(loop_);
    EventRecorder new_handler(loop_);
    LoopGate gate(loop_);
    gate.Close();

    CSocket socket(&old_handler);
    ASSERT_EQ(socket.Connect("127.0.0.1", listener_.Port()), EINPROGRESS);
    ASSERT_TRUE(Eventually([&] { return QueuedEvents(loop_, &old_handler) == 3; }));

    socket.SetEventHandler(&new_handler);
    gate.Open();
    new_handler.WaitForCount(5);
    const std::string port = std::to_string(listener_.Port());
    // The queued events keep their order; a connected socket then tells the
    // new handler that it may write and read.
    EXPECT_EQ(new_handler.Settle(), (std::vector<std::string>{"address 127.0.0.1:" + port, "connection 0", "write 0",
                                                               "write 0", "read 0"}));
    EXPECT_EQ(old_handler.Settle(), std::vector<std::string>{});

    // Later events go to the new handler only.
    PlainPeer peer = listener_.Accept();
    int result = 0;
    int error = 0;
    ReadAvailable(socket, result, error);
    peer.Send("hello");
    new_handler.WaitForCount(6);
    EXPECT_EQ(new_handler.Settle().back(), "read 0");
    EXPECT_EQ(old_handler.Events(), std::vector<std::string>{});

    // Without a handler nothing arrives, although the read is re-armed.
    EXPECT_EQ(ReadAvailable(socket, result, error), "hello");
    socket.SetEventHandler(nullptr);
    peer.Send("unheard");
    EXPECT_EQ(new_handler.Settle().size(), 6u);
    EXPECT_EQ(old_handler.Events(), std::vector<std::string>{});
}

}  // namespace
