// CSocket as a client: name resolution (through a seam: the only real name
// resolved is "localhost"), trying every address, refusals, and the texts of
// the error codes.

#include "engine/net/name_resolution.h"
#include "engine/net/socket.h"
#include "engine/net/socket_address.h"
#include "support/socket_test_helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/resource.h>

namespace {

using namespace ks::test;

// Names the tests make up. Every other name except "localhost" fails as
// unknown, so no query ever leaves the machine.
struct fake_names
{
    // Guards every field of the table. FakeResolve holds it through its whole lookup, so a test
    // must lock it before changing any field while a socket may be resolving.
    std::mutex mutex;
    // Serves both directions: the resolver notifies it after setting `blocked`, and TearDown or a
    // test notifies it after setting `released`. Each side waits on its own flag.
    std::condition_variable cond;
    std::map<std::string, std::vector<std::string>> addresses;  // name -> numeric addresses
    std::map<std::string, int> failures;                        // name -> EAI_* code
    std::string blocking_name;  // resolving it waits until `released`
    // Set by the resolver thread just before it parks, so a test can tell that resolution is
    // really in progress before it acts.
    bool blocked{false};
    // SetUp resets it to false and TearDown forces it to true, so no resolver thread stays parked
    // once a test ends.
    bool released{false};
};

// A function-local static: one table for the whole test binary, shared with the resolver threads.
// That is why SetUp clears it instead of building a new one.
fake_names& Names()
{
    static fake_names names;
    return names;
}

int FakeResolve(const char* host, const char* service, const addrinfo& hints, std::vector<resolved_address>& out)
{
    out.clear();
    // Only a null host or "localhost" reaches the system resolver; every other name is answered
    // from the table below, so no query for a made-up name ever leaves the machine.
    if (!host || std::string(host) == "localhost") {
        return SystemResolveName(host, service, hints, out);
    }
    fake_names& names = Names();
    std::unique_lock<std::mutex> lock(names.mutex);
    if (host == names.blocking_name) {
        names.blocked = true;
        names.cond.notify_all();
        // The wait releases the mutex, so another thread can set `released` while this one is
        // parked.
        names.cond.wait(lock, [&] { return names.released; });
    }
    // Failures are checked only after the block, so a blocking name that also has a failure entry
    // fails once it is released.
    auto failure = names.failures.find(host);
    if (failure != names.failures.end()) {
        return failure->second;
    }
    std::vector<std::string> numeric{host};
    auto list = names.addresses.find(host);
    if (list != names.addresses.end()) {
        numeric = list->second;
    }
    addrinfo numeric_hints = hints;
    // AI_NUMERICHOST stops the system resolver from doing a lookup. A non-literal entry fails
    // instead of querying.
    numeric_hints.ai_flags |= AI_NUMERICHOST;
    for (const auto& address : numeric) {
        std::vector<resolved_address> one;
        const int rc = SystemResolveName(address.c_str(), service, numeric_hints, one);
        // An error is returned only when the list has a single address. In a longer list a failing
        // entry adds nothing and the loop goes on, so if every entry fails the result is 0 with
        // `out` empty.
        if (rc && numeric.size() == 1) {
            return rc;
        }
        out.insert(out.end(), one.begin(), one.end());
    }
    return 0;
}

class SocketConnectTest : public ::testing::Test
{
protected:
    // The table is cleared under its lock before the seam is installed, so no entry or flag from
    // an earlier test leaks into this one.
    void SetUp() override
    {
        {
            fake_names& names = Names();
            std::lock_guard<std::mutex> lock(names.mutex);
            names.addresses.clear();
            names.failures.clear();
            names.blocking_name.clear();
            names.blocked = false;
            names.released = false;
        }
        SetNameResolutionFunction(&FakeResolve);
    }
    void TearDown() override
    {
        {
            fake_names& names = Names();
            std::lock_guard<std::mutex> lock(names.mutex);
            // `released` is set before Cleanup runs, so a thread still parked in FakeResolve can
            // return.
            names.released = true;
            names.cond.notify_all();
        }
        CSocket::Cleanup(true);
        SetNameResolutionFunction(nullptr);
    }

    std::vector<std::string> ConnectEvents(int port)
    {
        return {"address 127.0.0.1:" + std::to_string(port), "connection 0", "write 0"};
    }

    CEventLoop loop_;
    EventRecorder recorder_{loop_};
};

// `listen_ip` is where the listener binds and is also the expected peer and local IP.
// `address_text` is how the address event renders the address: IPv6 inside brackets.
struct family_case
{
    const char* host;
    CSocket::FamilyChoice family;
    const char* listen_ip;
    const char* address_text;
};

TEST_F(SocketConnectTest, ConnectsOverIpv4AndIpv6Loopback)
{
    const family_case cases[] = {
        {"127.0.0.1", CSocket::family_ipv4, "127.0.0.1", "127.0.0.1"},
        {"127.0.0.1", CSocket::family_any, "127.0.0.1", "127.0.0.1"},
        {"::1", CSocket::family_ipv6, "::1", "[::1]"},
        {"::1", CSocket::family_any, "::1", "[::1]"},
    };
    for (const auto& c : cases) {
        // Labels any failure with the host and the numeric family choice of the case.
        SCOPED_TRACE(std::string(c.host) + " family " + std::to_string(c.family));
        PlainListener listener(c.listen_ip);
        EventRecorder recorder(loop_);
        CSocket socket(&recorder);

        ASSERT_EQ(socket.Connect(c.host, listener.Port(), c.family), EINPROGRESS);
        const std::string port = std::to_string(listener.Port());
        EXPECT_EQ(recorder.WaitForCount(3),
                  (std::vector<std::string>{"address " + std::string(c.address_text) + ":" + port, "connection 0",
                                            "write 0"}));
        // All three events name this socket as their source.
        EXPECT_EQ(recorder.Sources(), std::vector<CSocketEventSource*>(3, &socket));
        EXPECT_EQ(socket.GetState(), CSocket::connected);

        int error = -1;
        EXPECT_EQ(socket.PeerPort(error), listener.Port());
        EXPECT_EQ(error, 0);
        EXPECT_GT(socket.LocalPort(error), 0);
        EXPECT_EQ(socket.GetPeerIP(), c.listen_ip);
        EXPECT_EQ(socket.GetLocalIP(), c.listen_ip);
        EXPECT_EQ(socket.GetAddressFamily(),
                  std::string(c.listen_ip) == "::1" ? CSocket::family_ipv6 : CSocket::family_ipv4);
        EXPECT_EQ(socket.GetConnectHost(), c.host);

        // Bytes cross both ways.
        PlainPeer server = listener.Accept();
        ASSERT_TRUE(server.IsOpen());
        ASSERT_EQ(socket.Write("hello", 5, error), 5);
        EXPECT_EQ(server.Receive(), "hello");
        server.Send("world");
        // The fourth event is the read event for "world". Waiting for it ensures the data has
        // arrived before Read.
        recorder.WaitForCount(4);
        char buffer[16];
        ASSERT_EQ(socket.Read(buffer, sizeof(buffer), error), 5);
        EXPECT_EQ(std::string(buffer, 5), "world");
    }
}

TEST_F(SocketConnectTest, RefusedConnectEndsInStateClosedUntilClose)
{
    PlainListener refusing("127.0.0.1", false);
    PlainListener listener;
    CSocket socket(&recorder_);

    // The refusing listener's port rejects the connect, which yields ECONNREFUSED.
    ASSERT_EQ(socket.Connect("127.0.0.1", refusing.Port()), EINPROGRESS);
    recorder_.WaitForCount(2);
    EXPECT_EQ(recorder_.Settle(),
              (std::vector<std::string>{"address 127.0.0.1:" + std::to_string(refusing.Port()),
                                        "connection ECONNREFUSED"}));
    EXPECT_EQ(socket.GetState(), CSocket::closed);

    // After a failed connect the socket is closed, not none, and still refuses a new Connect with
    // EISCONN until Close() resets it.
    EXPECT_EQ(socket.Connect("127.0.0.1", listener.Port()), EISCONN);
    socket.Close();
    EXPECT_EQ(socket.GetState(), CSocket::none);

    // Close() forgot the handler: a reused socket needs it again.
    socket.SetEventHandler(&recorder_);
    ASSERT_EQ(socket.Connect("127.0.0.1", listener.Port()), EINPROGRESS);
    // Five events in all: two from the refused attempt and three from this connect, which the
    // slice compares.
    auto events = recorder_.WaitForCount(5);
    EXPECT_EQ(std::vector<std::string>(events.begin() + 2, events.end()), ConnectEvents(listener.Port()));
}

TEST_F(SocketConnectTest, TriesEveryAddressInTurn)
{
    PlainListener listener;
    const std::string port = std::to_string(listener.Port());
    {
        std::lock_guard<std::mutex> lock(Names().mutex);
        Names().addresses["several.test"] = {"::1", "127.0.0.2", "127.0.0.1"};
    }
    CSocket socket(&recorder_);

    ASSERT_EQ(socket.Connect("several.test", listener.Port()), EINPROGRESS);
    // Seven events: two for each refused address plus the three of the successful one.
    recorder_.WaitForCount(7);
    EXPECT_EQ(recorder_.Settle(), (std::vector<std::string>{
                                      "address [::1]:" + port,
                                      "connection_next ECONNREFUSED",
                                      "address 127.0.0.2:" + port,
                                      "connection_next ECONNREFUSED",
                                      "address 127.0.0.1:" + port,
                                      "connection 0",
                                      "write 0",
                                  }));
    EXPECT_EQ(socket.GetState(), CSocket::connected);
    EXPECT_EQ(socket.GetConnectHost(), "several.test");
}

TEST_F(SocketConnectTest, LastFailedAddressGivesOneFinalEventWithItsOwnError)
{
    PlainListener refusing("127.0.0.1", false);
    const std::string port = std::to_string(refusing.Port());
    {
        std::lock_guard<std::mutex> lock(Names().mutex);
        Names().addresses["nobody.test"] = {"127.0.0.2", "127.0.0.1"};
    }
    CSocket socket(&recorder_);

    ASSERT_EQ(socket.Connect("nobody.test", refusing.Port()), EINPROGRESS);
    recorder_.WaitForCount(4);
    // Non-final failures show as "connection_next". The last address's failure is the only
    // "connection" event and carries that address's own error.
    EXPECT_EQ(recorder_.Settle(), (std::vector<std::string>{
                                      "address 127.0.0.2:" + port,
                                      "connection_next ECONNREFUSED",
                                      "address 127.0.0.1:" + port,
                                      "connection ECONNREFUSED",
                                  }));
    EXPECT_EQ(socket.GetState(), CSocket::closed);
}

TEST_F(SocketConnectTest, ResolvesLocalhost)
{
    PlainListener listener;
    CSocket socket(&recorder_);

    ASSERT_EQ(socket.Connect("localhost", listener.Port(), CSocket::family_any), EINPROGRESS);
    // How many addresses "localhost" has varies by machine, so the wait ends on the final event,
    // whether it is a success or an error.
    recorder_.WaitUntil([](const std::vector<std::string>& seen) {
        return !seen.empty() && (seen.back() == "write 0" || seen.back().rfind("connection E", 0) == 0);
    });
    const auto events = recorder_.Settle();
    // Whatever else "localhost" names on this machine is tried and refused
    // first; the IPv4 loopback accepts.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()), ConnectEvents(listener.Port()));
    // Every event before the final three must come in pairs: an address, then its
    // "connection_next" refusal.
    for (size_t i = 0; i + 3 < events.size(); i += 2) {
        EXPECT_EQ(events[i].rfind("address ", 0), 0u) << events[i];
        EXPECT_EQ(events[i + 1].rfind("connection_next ", 0), 0u) << events[i + 1];
    }
}

TEST_F(SocketConnectTest, ResolutionFailureIsOneConnectionEventWithItsCode)
{
    const int codes[] = {EAI_NONAME, EAI_AGAIN, EAI_FAIL, EAI_NODATA};
    for (int code : codes) {
        SCOPED_TRACE(code);
        {
            std::lock_guard<std::mutex> lock(Names().mutex);
            // Overwritten on each round, so every code gets a fresh recorder and socket.
            Names().failures["unknown.test"] = code;
        }
        EventRecorder recorder(loop_);
        CSocket socket(&recorder);
        ASSERT_EQ(socket.Connect("unknown.test", 21), EINPROGRESS);
        recorder.WaitForCount(1);
        // A single event with no "address" event before it, since nothing was resolved.
        EXPECT_EQ(recorder.Settle(), std::vector<std::string>{"connection " + ErrorName(code)});
        EXPECT_EQ(socket.GetState(), CSocket::closed);
    }
}

TEST_F(SocketConnectTest, RefusesBadArgumentsAtOnce)
{
    PlainListener listener;
    {
        CSocket socket(&recorder_);
        // Ports outside 1..65535, a family outside the enum and a name with an embedded NUL
        // (length 8) are refused synchronously. None of them changes the state.
        EXPECT_EQ(socket.Connect("127.0.0.1", 0), EINVAL);
        EXPECT_EQ(socket.Connect("127.0.0.1", 65536), EINVAL);
        EXPECT_EQ(socket.Connect("127.0.0.1", 21, static_cast<CSocket::FamilyChoice>(3)), EINVAL);
        EXPECT_EQ(socket.Connect(wxString("bad\0name", 8), 21), EINVAL);
        EXPECT_EQ(socket.GetState(), CSocket::none);
        // Listen accepts port 0, as the EALREADY below shows, but refuses 65536 and -1 outright.
        EXPECT_EQ(socket.Listen(CSocket::family_ipv4, 65536), EINVAL);
        EXPECT_EQ(socket.Listen(CSocket::family_ipv4, -1), EINVAL);
        EXPECT_EQ(socket.Listen(static_cast<CSocket::FamilyChoice>(5), 0), EINVAL);

        ASSERT_EQ(socket.Connect("127.0.0.1", listener.Port()), EINPROGRESS);
        // While connecting, Connect gives EISCONN and Listen gives EALREADY. Once connected,
        // Connect still gives EISCONN.
        EXPECT_EQ(socket.Connect("127.0.0.1", listener.Port()), EISCONN);
        EXPECT_EQ(socket.Listen(CSocket::family_ipv4, 0), EALREADY);
        recorder_.WaitForCount(3);
        EXPECT_EQ(socket.Connect("127.0.0.1", listener.Port()), EISCONN);
    }
    // The refused calls produced no events: only the one connect's three.
    EXPECT_EQ(recorder_.Settle(), ConnectEvents(listener.Port()));
}

TEST_F(SocketConnectTest, CloseWhileResolvingAbandonsTheOldAttempt)
{
    PlainListener listener;
    {
        std::lock_guard<std::mutex> lock(Names().mutex);
        Names().blocking_name = "slow.test";
        Names().addresses["slow.test"] = {"127.0.0.1"};
    }
    CSocket socket(&recorder_);
    ASSERT_EQ(socket.Connect("slow.test", listener.Port()), EINPROGRESS);
    {
        std::unique_lock<std::mutex> lock(Names().mutex);
        // Waits up to 10s for the resolver thread to park inside FakeResolve, so Close() lands
        // mid-resolution.
        ASSERT_TRUE(Names().cond.wait_for(lock, 10s, [] { return Names().blocked; }));
    }

    socket.Close();
    socket.SetEventHandler(&recorder_);
    // The old thread is stuck in resolution: a new one takes over.
    ASSERT_EQ(socket.Connect("127.0.0.1", listener.Port()), EINPROGRESS);
    recorder_.WaitForCount(3);

    {
        std::lock_guard<std::mutex> lock(Names().mutex);
        // Frees the abandoned thread. Its late result must not reach the new connection or open a
        // second one.
        Names().released = true;
        Names().cond.notify_all();
    }
    CSocket::Cleanup(true);  // the old thread has ended now

    EXPECT_EQ(recorder_.Settle(), ConnectEvents(listener.Port()));
    EXPECT_EQ(socket.GetState(), CSocket::connected);
    EXPECT_TRUE(listener.Accept().IsOpen());
    // The listener sees exactly one connection; a 200 ms accept finds no second one.
    EXPECT_FALSE(listener.Accept(200ms).IsOpen()) << "the abandoned attempt connected";
}

TEST_F(SocketConnectTest, ClosedSocketConnectsAgainOnItsIdleThread)
{
    PlainListener listener;
    CSocket socket(&recorder_);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Close() drops the handler, so each round sets it again. Events accumulate three per
        // round.
        socket.SetEventHandler(&recorder_);
        ASSERT_EQ(socket.Connect("127.0.0.1", listener.Port()), EINPROGRESS);
        auto events = recorder_.WaitForCount(3 * (round + 1));
        EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()), ConnectEvents(listener.Port()));
        PlainPeer server = listener.Accept();
        ASSERT_TRUE(server.IsOpen());
        socket.Close();
        // An empty receive within 2s means end of stream.
        EXPECT_EQ(server.Receive(2s), "");  // end of stream: the close reached the peer
    }
}

TEST_F(SocketConnectTest, ThreadThatCannotStartFailsTheConnectAtOnce)
{
    PlainListener listener;
    {
        // Once through the same code, so that the sanitizer's type checks
        // need no descriptor of their own while the limit is tight.
        EventRecorder recorder(loop_);
        CSocket warm_up(&recorder);
        ASSERT_EQ(warm_up.Connect("127.0.0.1", listener.Port()), EINPROGRESS);
        recorder.WaitForCount(3);
    }
    CSocket::Cleanup(true);  // no other socket thread runs while the limit is tight
    CSocket socket(&recorder_);

    // With every descriptor number below the limit taken, the socket's
    // wake-up descriptor cannot be made.
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
    // dup returns the lowest free descriptor number. Setting the soft limit to that number leaves
    // no free number below it, so the next descriptor creation fails with EMFILE.
    const int lowest_free = dup(0);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    rlimit tight = old_limit;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int result = socket.Connect("127.0.0.1", listener.Port());
    // The limit is restored right after Connect and before any assertion, so a failing check never
    // runs with the tight limit.
    setrlimit(RLIMIT_NOFILE, &old_limit);

    EXPECT_EQ(result, EMFILE);
    // The failure is reported synchronously: the state stays none and no event is queued. The next
    // Connect then succeeds normally.
    EXPECT_EQ(socket.GetState(), CSocket::none);
    EXPECT_EQ(recorder_.Settle(), std::vector<std::string>{});

    ASSERT_EQ(socket.Connect("127.0.0.1", listener.Port()), EINPROGRESS);
    EXPECT_EQ(recorder_.WaitForCount(3), ConnectEvents(listener.Port()));
}

TEST(SocketErrorDescription, NamesTheCodeAndDescribesIt)
{
    // Unknown, negative and zero codes render as the bare number. ENOBUFS and ENOMEM share one
    // text, and EAI_* codes use gai_strerror's text.
    const std::pair<int, std::string> cases[] = {
        {ECONNREFUSED, "ECONNREFUSED - Connection refused by server"},
        {EAGAIN, "EAGAIN - Resource temporarily unavailable"},
        {ECONNRESET, "ECONNRESET - Connection reset by peer"},
        {ETIMEDOUT, "ETIMEDOUT - Connection attempt timed out"},
        {ENOBUFS, "ENOBUFS - Out of memory"},
        {ENOMEM, "ENOMEM - Out of memory"},
        {EADDRNOTAVAIL, "EADDRNOTAVAIL - Cannot assign requested address"},
        {EAI_NONAME, std::string("EAI_NONAME - ") + gai_strerror(EAI_NONAME)},
        {EAI_NODATA, std::string("EAI_NODATA - ") + gai_strerror(EAI_NODATA)},
        {EAI_AGAIN, std::string("EAI_AGAIN - ") + gai_strerror(EAI_AGAIN)},
        {99999, "99999"},
        {-99, "-99"},
        {0, "0"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(CSocket::GetErrorDescription(code).ToStdString(), text) << code;
    }
}

TEST(SocketAddressText, RendersHostsPortsAndZones)
{
    sockaddr_in6 link_local{};
    link_local.sin6_family = AF_INET6;
    link_local.sin6_port = htons(21);
    inet_pton(AF_INET6, "fe80::1", &link_local.sin6_addr);
    link_local.sin6_scope_id = 1;  // the loopback interface
    auto* sa = reinterpret_cast<const sockaddr*>(&link_local);

    // With the third flag set, the address gets brackets and a port; without it, neither. The
    // fourth flag drops the "%zone" suffix.
    EXPECT_EQ(FormatSocketAddress(sa, sizeof(link_local), true, false), "[fe80::1%lo]:21");
    EXPECT_EQ(FormatSocketAddress(sa, sizeof(link_local), true, true), "[fe80::1]:21");
    EXPECT_EQ(FormatSocketAddress(sa, sizeof(link_local), false, false), "fe80::1%lo");
    EXPECT_EQ(FormatSocketAddress(sa, sizeof(link_local), false, true), "fe80::1");

    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(990);
    inet_pton(AF_INET, "192.0.2.7", &v4.sin_addr);
    // IPv4 takes a port without brackets.
    EXPECT_EQ(FormatSocketAddress(reinterpret_cast<const sockaddr*>(&v4), sizeof(v4), true, true), "192.0.2.7:990");

    const unsigned char raw4[] = {10, 0, 0, 1};
    const unsigned char raw6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // For raw bytes the family follows the length: 4 bytes for IPv4, 16 for IPv6. Any other
    // length, such as 3, gives an empty string.
    EXPECT_EQ(FormatSocketAddress(raw4, sizeof(raw4)), "10.0.0.1");
    EXPECT_EQ(FormatSocketAddress(raw6, sizeof(raw6)), "2001:db8::1");
    EXPECT_EQ(FormatSocketAddress(raw4, 3), "");
}

}  // namespace
