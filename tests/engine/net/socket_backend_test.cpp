// CSocketBackend: reads and writes capped by the rate limiter's budget,
// waiting on a spent budget, wake-ups with the backend as source, and peeks
// that cost nothing.

#include "engine/net/socket_backend.h"
#include "engine/option_index.h"
#include "support/memory_options.h"
#include "support/socket_test_helpers.h"
#include "support/stream_owner.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace ks::test;

class SocketBackendTest : public ::testing::Test
{
protected:
    void TearDown() override { CSocket::Cleanup(true); }

    // The limiter's next tick: its timer reads the loop's clock, which moves
    // only here, so no share is added between two steps of a slow run.
    void Tick(StreamOwner& owner)
    {
        now_ += CRateLimiter::kTickInterval;
        owner.Call([] {});  // the loop runs due timers before an event
    }

    // Speed limits in KiB/s; 0 switches limiting off.
    void SetLimits(int inbound, int outbound)
    {
        options_.SetIntOption(OPTION_SPEEDLIMIT_ENABLE, inbound || outbound ? 1 : 0);
        options_.SetIntOption(OPTION_SPEEDLIMIT_INBOUND, inbound);
        options_.SetIntOption(OPTION_SPEEDLIMIT_OUTBOUND, outbound);
    }

    // A plain connection of `owner` to the listener; the test reads itself.
    PlainPeer Connect(StreamOwner& owner)
    {
        StreamOwner::Plan plan;
        plan.port = static_cast<unsigned int>(listener_.Port());
        plan.auto_read = false;
        owner.Start(plan);
        PlainPeer peer = listener_.Accept();
        EXPECT_TRUE(owner.WaitConnected());
        return peer;
    }

    struct read_result
    {
        int count;
        int error;
        int64_t budget;
        bool waiting;
    };

    read_result ReadOnLoop(StreamOwner& owner, unsigned int size, bool peek = false)
    {
        read_result r{};
        owner.Call([&] {
            std::vector<char> buffer(size);
            CBackend* backend = owner.Backend();
            r.count = peek ? backend->Peek(buffer.data(), size, r.error) : backend->Read(buffer.data(), size, r.error);
            r.budget = backend->GetAvailableBytes(RateDirection::inbound);
            r.waiting = backend->IsWaiting(RateDirection::inbound);
        });
        return r;
    }

    CMemoryOptions options_;
    std::atomic<int64_t> now_{5000000};
    CEventLoop loop_{[this] { return now_.load(); }};
    std::unique_ptr<CRateLimiter> limiter_{std::make_unique<CRateLimiter>(loop_, options_)};
    PlainListener listener_;
};

TEST_F(SocketBackendTest, ReadTakesNoMoreThanTheBudgetAndWaitsForTheNextTick)
{
    // 1 KiB/s: a single object's first share is 1024 / 4 = 256 bytes, and
    // every tick adds 256.
    SetLimits(1, 0);
    StreamOwner owner(loop_, *limiter_);
    PlainPeer peer = Connect(owner);
    peer.Send(std::string(4096, 'x'));
    ASSERT_TRUE(owner.WaitForEvent("socket read 0"));

    read_result first = ReadOnLoop(owner, 4096);
    EXPECT_EQ(first.count, 256);
    EXPECT_EQ(first.budget, 0);

    // A spent budget refuses without touching the socket and waits.
    read_result refused = ReadOnLoop(owner, 4096);
    EXPECT_EQ(refused.count, -1);
    EXPECT_EQ(refused.error, EAGAIN);
    EXPECT_TRUE(refused.waiting);

    // The wake-up comes from the backend, not from the socket.
    Tick(owner);
    ASSERT_TRUE(owner.WaitForEvent("backend read 0")) << ::testing::PrintToString(owner.Events());
    read_result next = ReadOnLoop(owner, 4096);
    EXPECT_EQ(next.count, 256);
    EXPECT_FALSE(next.waiting);
}

TEST_F(SocketBackendTest, WriteTakesNoMoreThanTheBudget)
{
    SetLimits(0, 1);
    StreamOwner owner(loop_, *limiter_);
    PlainPeer peer = Connect(owner);

    int first = 0;
    int refused = 0;
    int refusedError = 0;
    const std::string data(4096, 'y');
    owner.Call([&] {
        int error = 0;
        first = owner.Backend()->Write(data.data(), 4096, error);
        refused = owner.Backend()->Write(data.data(), 4096, refusedError);
    });
    EXPECT_EQ(first, 256);
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(refusedError, EAGAIN);
    EXPECT_EQ(peer.Receive().size(), 256u);
    Tick(owner);
    EXPECT_TRUE(owner.WaitForEvent("backend write 0"));
}

TEST_F(SocketBackendTest, WithoutLimitsNothingIsCappedOrDebited)
{
    SetLimits(0, 0);
    StreamOwner owner(loop_, *limiter_);
    PlainPeer peer = Connect(owner);
    peer.Send(std::string(4096, 'z'));
    ASSERT_TRUE(owner.WaitForEvent("socket read 0"));

    read_result r = ReadOnLoop(owner, 8192);
    EXPECT_EQ(r.count, 4096);
    EXPECT_EQ(r.budget, -1);
}

TEST_F(SocketBackendTest, PeekNeedsNoBudget)
{
    SetLimits(1, 0);
    StreamOwner owner(loop_, *limiter_);
    PlainPeer peer = Connect(owner);
    peer.Send(std::string(1000, 'p'));
    ASSERT_TRUE(owner.WaitForEvent("socket read 0"));
    ASSERT_EQ(ReadOnLoop(owner, 256).count, 256);

    read_result peeked = ReadOnLoop(owner, 4096, true);
    EXPECT_EQ(peeked.count, 1000 - 256);
    EXPECT_EQ(peeked.budget, 0);
    EXPECT_FALSE(peeked.waiting);
}

TEST_F(SocketBackendTest, AQueuedWakeUpDiesWithItsBackend)
{
    EventRecorder recorder(loop_);
    CSocket socket(&recorder);
    ASSERT_EQ(socket.Connect("127.0.0.1", static_cast<unsigned int>(listener_.Port())), EINPROGRESS);
    PlainPeer peer = listener_.Accept();
    recorder.WaitForCount(2);

    auto backend = std::make_unique<CSocketBackend>(recorder, socket, *limiter_);
    const CSocketEventSource* source = backend.get();
    recorder.Settle();
    {
        LoopGate gate(loop_);
        gate.Close();
        backend->OnRateAvailable(RateDirection::inbound);
        backend->OnRateAvailable(RateDirection::outbound);
        EXPECT_EQ(QueuedEvents(loop_, &recorder), 2u);
        backend.reset();
        EXPECT_EQ(QueuedEvents(loop_, &recorder), 0u);
    }
    recorder.Settle();
    const auto sources = recorder.Sources();
    EXPECT_EQ(std::count(sources.begin(), sources.end(), source), 0);
}

}  // namespace
