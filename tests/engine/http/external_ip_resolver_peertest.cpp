/*
 * Runs the external IP lookup against local HTTP peers. A test handler creates each resolver on
 * the event loop's thread, starts it there and counts the completion events it receives, while the
 * tests check the returned address, the requests the peers recorded, how redirects are followed
 * and the result held between lookups. The held result is static, so every test clears it first.
 * The tests expect a lookup either to end inside the start call with no event, or to keep running
 * and end with exactly one event.
 */
#include "engine/event_handler.h"
#include "engine/event_loop.h"
#include "engine/http/external_ip_resolver.h"

#include "support/http_peer.h"
#include "support/peer_process.h"
#include "support/port_lease.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Tag type for the event that carries a function to run on the loop's thread.
struct run_event_type {};
using CRunEvent = CEvent<run_event_type, std::function<void()>>;

// Owns a resolver on the loop's thread and counts its completion events.
class ResolverOwner final : public CEventHandler
{
public:
    explicit ResolverOwner(CEventLoop& loop)
        : CEventHandler(loop)
    {
    }
    // The resolver is destroyed on the loop's thread, the thread it was made on, before the
    // handler is taken off the loop.
    ~ResolverOwner() override
    {
        RunOnLoop([this] { resolver_.reset(); });
        RemoveHandler();
    }

    // Starts a lookup with a new resolver; Done() right after the call.
    bool Start(const std::string& url, bool force = true, CSocket::FamilyChoice family = CSocket::family_ipv4)
    {
        // done is written on the loop's thread while this thread blocks, so true means the lookup
        // ended inside GetExternalIP itself.
        bool done = false;
        RunOnLoop([&] {
            resolver_ = std::make_unique<CExternalIPResolver>(*this);
            resolver_->GetExternalIP(wxString::FromUTF8(url), family, force);
            done = resolver_->Done();
        });
        return done;
    }

    // Waits for the first completion event; then lets any further one arrive.
    int WaitForEvents()
    {
        {
            // Waits at most 20 seconds, so a lookup that never completes leaves the count at 0 and
            // fails the check instead of hanging the test.
            std::unique_lock<std::mutex> lock(mutex_);
            cond_.wait_for(lock, 20s, [&] { return events_ > 0; });
        }
        // The pause leaves room for a second, unwanted event, and the empty task makes the count
        // be read only after the loop has handled it, so a duplicate shows up as 2.
        std::this_thread::sleep_for(200ms);
        RunOnLoop([] {});
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    // Reads the count after an empty round trip through the loop.
    int Events()
    {
        RunOnLoop([] {});
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    bool ResolverDone()
    {
        bool done = false;
        RunOnLoop([&] { done = resolver_ && resolver_->Done(); });
        return done;
    }

    void operator()(const CEventBase& ev) override
    {
        // Run events go to OnRun, resolver completion events to OnResolved.
        dispatch<CRunEvent, CExternalIPResolveEvent>(ev, this, &ResolverOwner::OnRun, &ResolverOwner::OnResolved);
    }

private:
    // Blocks the calling thread until fn has run on the loop. The lambda captures fn and the
    // promise by reference, and they stay alive because this frame waits for set_value.
    void RunOnLoop(std::function<void()> fn)
    {
        std::promise<void> ran;
        event_loop_.SendEvent(this, new CRunEvent([&] {
            fn();
            ran.set_value();
        }));
        ran.get_future().wait();
    }
    void OnRun(std::function<void()>& fn) { fn(); }
    // events_ is written here on the loop's thread and read on the test thread, so both sides take
    // mutex_.
    void OnResolved()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++events_;
        cond_.notify_all();
    }

    std::unique_ptr<CExternalIPResolver> resolver_;
    std::mutex mutex_;
    std::condition_variable cond_;
    int events_{0};
};

class ExternalIPResolverPeer : public ::testing::Test
{
protected:
    // GetIP and Successful read a result held across resolver instances, so it is cleared before
    // each test.
    void SetUp() override { CExternalIPResolver::ResetHeldResult(); }

    // loop_ is declared before owner_, so owner_ is destroyed first, while the loop can still run
    // its destructor's task.
    CEventLoop loop_;
    ResolverOwner owner_{loop_};
};

// The whole lookup: a running one ends with exactly one event.
std::string Lookup(ResolverOwner& owner, const std::string& url)
{
    // false from Start means the lookup is still running; it must then end with exactly one event
    // and the resolver must report done.
    EXPECT_FALSE(owner.Start(url)) << url;
    EXPECT_EQ(owner.WaitForEvents(), 1) << url;
    EXPECT_TRUE(owner.ResolverDone());
    return CExternalIPResolver::GetIP().ToStdString();
}

TEST_F(ExternalIPResolverPeer, PlainAnswerAndTheHeldResult)
{
    ks::test::HttpPeer http;
    http.AddRoute({"/ip", 200, "203.0.113.9\r\n"});
    http.Start();

    EXPECT_EQ(Lookup(owner_, http.BaseUrl() + "/ip"), "203.0.113.9");
    EXPECT_TRUE(CExternalIPResolver::Successful());

    auto requests = http.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].line, "GET /ip HTTP/1.1");
    EXPECT_EQ(requests[0].Header("Host"), http.Address());
    EXPECT_EQ(requests[0].Header("User-Agent"), "Kestrelon 3");
    EXPECT_EQ(requests[0].Header("Connection"), "close");

    // Not forced: the held result at once, no event, no request.
    EXPECT_TRUE(owner_.Start(http.BaseUrl() + "/ip", false));
    EXPECT_EQ(CExternalIPResolver::GetIP(), "203.0.113.9");
    EXPECT_EQ(owner_.Events(), 1);
    EXPECT_EQ(http.Requests().size(), 1u);
}

struct BodyCase
{
    const char* name;
    int status;
    const char* body;
    bool chunked;
    bool drop;
    const char* address;  // empty: the lookup fails
};

TEST_F(ExternalIPResolverPeer, AnswersGoodAndBad)
{
    const BodyCase cases[] = {
        {"between-words", 200, "Current IP Address: 198.51.100.4 \r\n", false, false, "198.51.100.4"},
        {"no-line-end", 200, "192.0.2.1", false, false, "192.0.2.1"},
        {"chunked", 200, "198.51.100.23\nsecond line\n", true, false, "198.51.100.23"},
        {"zero-padded", 200, "010.001.002.003\n", true, false, "10.1.2.3"},
        {"octet-out-of-range", 200, "300.1.2.3\n", false, false, ""},
        {"five-numbers", 200, "1.2.3.4.5\n", false, false, ""},
        {"no-address", 200, "hello\n", false, false, ""},
        {"empty-body", 200, "", false, false, ""},
        {"not-found", 404, "192.0.2.1\n", false, false, ""},
        {"dropped", 200, "192.0.2.1\n", false, true, ""},
    };
    ks::test::HttpPeer http;
    for (const BodyCase& c : cases) {
        ks::test::HttpRoute route{std::string("/") + c.name, c.status, c.body};
        route.chunked = c.chunked;
        route.drop = c.drop;
        http.AddRoute(route);
    }
    http.Start();

    for (const BodyCase& c : cases) {
        // Each case gets its own owner, and so a new resolver, on the shared loop.
        ResolverOwner owner(loop_);
        EXPECT_EQ(Lookup(owner, http.BaseUrl() + "/" + c.name), c.address) << c.name;
        // A non-empty expected address means the lookup succeeded; the held success flag must
        // follow each forced lookup.
        EXPECT_EQ(CExternalIPResolver::Successful(), *c.address != 0) << c.name;
    }
}

TEST_F(ExternalIPResolverPeer, RedirectChainOverThreeServers)
{
    ks::test::HttpPeer last;
    last.AddRoute({"/end", 200, "192.0.2.77\r\n"});
    last.Start();
    ks::test::HttpPeer middle;
    middle.AddRoute({"/mid", 301, "", {{"Location", last.BaseUrl() + "/end"}}});
    middle.Start();
    ks::test::HttpPeer first;
    first.AddRoute({"/start", 302, "", {{"Location", middle.BaseUrl() + "/mid"}}});
    first.Start();

    // first answers 302 and middle answers 301, so both redirect codes are followed before last
    // gives the address.
    EXPECT_EQ(Lookup(owner_, first.BaseUrl() + "/start"), "192.0.2.77");
    ASSERT_EQ(middle.Requests().size(), 1u);
    // The Host header is rebuilt for each server the chain reaches, not carried over from the
    // first.
    EXPECT_EQ(middle.Requests()[0].Header("Host"), middle.Address());
    EXPECT_EQ(last.Requests().size(), 1u);
}

TEST_F(ExternalIPResolverPeer, RedirectsOnlyToHttpUrls)
{
    ks::test::HttpPeer http;
    http.AddRoute({"/tls", 302, "", {{"Location", "https://127.0.0.1:1/ip"}}});
    http.AddRoute({"/relative", 302, "", {{"Location", "/ip"}}});
    http.AddRoute({"/missing", 302, ""});
    http.AddRoute({"/ftp", 302, "", {{"Location", "ftp://127.0.0.1/ip"}}});
    http.AddRoute({"/ip", 200, "192.0.2.1\n"});
    http.Start();

    // A TLS target, a relative path, a missing Location and an FTP target each end the lookup with
    // no address.
    for (const char* path : {"/tls", "/relative", "/missing", "/ftp"}) {
        ResolverOwner owner(loop_);
        EXPECT_EQ(Lookup(owner, http.BaseUrl() + path), "") << path;
    }
    // No request ever asked for /ip, so the relative Location was not resolved against this
    // server.
    for (const auto& request : http.Requests()) {
        EXPECT_NE(request.target, "/ip");
    }
}

// Counts the requests in a record file of peer_httpd.py.
size_t RecordedRequests(const std::string& file)
{
    std::ifstream in(file);
    size_t count = 0;
    for (std::string line; std::getline(in, line);) {
        // rfind from position 0 can only match at the start, so this adds 1 for each line that
        // begins with the prefix.
        count += line.rfind("LINE ", 0) == 0;
    }
    return count;
}

TEST_F(ExternalIPResolverPeer, RedirectLoopEndsAfterTheCap)
{
    const std::string dir = ks::test::MakeTempDir("loop");
    std::unique_ptr<ks::test::PeerProcess> peer;
    std::unique_ptr<ks::test::PortLease> lease;
    std::string self;
    // Lease, URL and peer are all rebuilt inside the lambda, so each run starts on a fresh port.
    ks::test::RetryOnPortClash([&] {
        lease = std::make_unique<ks::test::PortLease>();
        self = "http://127.0.0.1:" + std::to_string(lease->Port()) + "/loop";
        peer = std::make_unique<ks::test::PeerProcess>("httpd", dir);
        peer->Start({ks::test::PeerPython(), ks::test::PeerScript("peer_httpd.py"), "--port",
                     std::to_string(lease->Port()), "--record", dir + "/requests.log", "--respond", "/loop", "302",
                     "", "--header", "/loop", "Location", self});
        peer->WaitForReadyLine();
    });

    // The peer redirects /loop to itself, so only the redirect cap ends the lookup.
    EXPECT_EQ(Lookup(owner_, self), "");
    // The first request plus one per followed redirect: a cap of 5 would give 6 recorded requests.
    EXPECT_EQ(RecordedRequests(dir + "/requests.log"), size_t(CExternalIPResolver::kMaxRedirects + 1));
}

TEST_F(ExternalIPResolverPeer, UnreachableServerFailsWithOneEvent)
{
    // A leased port with no server started on it, so the connection attempt fails.
    ks::test::PortLease nobody;
    EXPECT_EQ(Lookup(owner_, "http://127.0.0.1:" + std::to_string(nobody.Port()) + "/ip"), "");
    EXPECT_FALSE(CExternalIPResolver::Successful());

    // A failed result is held too: the next plain lookup ends at once.
    EXPECT_TRUE(owner_.Start("http://127.0.0.1:" + std::to_string(nobody.Port()) + "/ip", false));
    EXPECT_FALSE(CExternalIPResolver::Successful());
}

TEST_F(ExternalIPResolverPeer, UnusableUrlsEndAtOnceWithoutEvent)
{
    // An empty URL, one without a host, an https one, one with a space and one with CR LF inside
    // are each refused inside Start.
    for (const char* url : {"", "http://", "https://127.0.0.1/ip", "http://127.0.0.1/a b", "http://127.0.0.1/\r\nX: y"}) {
        EXPECT_TRUE(owner_.Start(url)) << url;
        EXPECT_FALSE(CExternalIPResolver::Successful()) << url;
    }
    // The pause gives a late event time to arrive before the count is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(owner_.Events(), 0);
}

}  // namespace
