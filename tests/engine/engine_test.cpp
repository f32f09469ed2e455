// The engine front driven by a fake protocol: submission answers, connect
// retries and delays shared by all engines, listings from the caches,
// cancel, busy and connected states, the routing of answers to questions,
// and listings changed by one engine reaching the others.

#include "engine/control_socket_factory.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/listing/directory_cache.h"
#include "engine/listing/directory_listing.h"
#include "engine/listing/path_cache.h"
#include "engine/option_index.h"
#include "engine/reply_codes.h"
#include "engine/support/engine_harness.h"
#include "engine/support/fake_protocol.h"
#include "engine/support/memory_options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using ks::test::CEngineHarness;
using ks::test::CFakeControlSocket;
using ks::test::CFakeServer;
using ks::test::CMemoryOptions;

// Servers built here differ by host, user or port. Tests that need a server of their own, or one
// that only shares host and port, vary those arguments.
CServer MakeServer(const wxString& host, const wxString& user = "alice", unsigned int port = 21)
{
    CServer server;
    server.SetProtocol(FTP);
    server.SetHost(host, port);
    server.SetLogonType(NORMAL);
    server.SetUser(user, "secret");
    return server;
}

// Shorthand for building a server path from a string.
CServerPath Path(const wxString& path)
{
    return CServerPath(path);
}

class Engine : public ::testing::Test
{
protected:
    // With the delay at 0, retries in most tests do not wait. Tests that measure delays set it
    // again.
    Engine()
    {
        // Failed attempts are remembered process-wide; each test that fails
        // a connect uses hosts of its own.
        options.SetIntOption(OPTION_RECONNECTDELAY, 0);
    }

    // Connects `h` to `server` and checks that it worked.
    void Connect(CEngineHarness& h, const CServer& server)
    {
        ASSERT_EQ(h.engine.Execute(CConnectCommand(server)), KS_REPLY_WOULDBLOCK);
        ASSERT_EQ(h.WaitForReply(), KS_REPLY_OK);
        ASSERT_TRUE(h.engine.IsConnected());
    }

    // A listing of `path` stored in the cache as obtained just now.
    void CacheListing(const CServer& server, const wxString& path, unsigned int flags = 0, bool fresh = true)
    {
        CDirectoryListing listing;
        listing.m_path = Path(path);
        if (fresh) {
            listing.m_firstListTime = CUniqueTimestamp::Now();
        }
        listing.m_flags = flags;
        context.GetDirectoryCache().Store(listing, server);
    }

    CMemoryOptions options;
    CKestrelonEngineContext context{options};
    CFakeServer fake;
};

// Commands that cannot start are answered by Execute itself, with an error code. They neither make
// the engine busy nor reach the connection.
TEST_F(Engine, SubmissionsThatCannotRunAreAnsweredAtOnceAndQueueNothing)
{
    CEngineHarness h(context);
    fake.SetHoldOperations(true);

    EXPECT_EQ(h.engine.Execute(CListCommand(Path("/a"))), KS_REPLY_NOTCONNECTED | KS_REPLY_ERROR);
    EXPECT_EQ(h.engine.Execute(CRawCommand("")), KS_REPLY_SYNTAXERROR | KS_REPLY_ERROR);
    EXPECT_FALSE(h.engine.IsBusy());

    Connect(h, MakeServer("submit.example"));
    // The list is held open, so the engine stays busy for the raw and connect commands below,
    // which both get BUSY.
    ASSERT_EQ(h.engine.Execute(CListCommand(Path("/a"))), KS_REPLY_WOULDBLOCK);
    EXPECT_TRUE(h.engine.IsBusy());
    EXPECT_EQ(h.engine.Execute(CRawCommand("NOOP")), KS_REPLY_BUSY | KS_REPLY_ERROR);
    EXPECT_EQ(h.engine.Execute(CConnectCommand(MakeServer("submit.example"))), KS_REPLY_BUSY | KS_REPLY_ERROR);

    fake.Finish(KS_REPLY_OK);
    Command id{};
    // WaitForReply fills in which command ended.
    EXPECT_EQ(h.WaitForReply(&id), KS_REPLY_OK);
    EXPECT_EQ(id, Command::list);
    EXPECT_FALSE(h.engine.IsBusy());
    // Only the list ran; nothing else reached the connection or the owner.
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"List /a  0"}));
    // -1 means no further reply within 100 ms: the refused commands left nothing behind.
    EXPECT_EQ(h.WaitForReply(nullptr, 100), -1);
}

TEST_F(Engine, ConnectWhileConnectedAndDisconnect)
{
    CEngineHarness h(context);
    const CServer server = MakeServer("twice.example");
    Connect(h, server);

    // A connect while connected is still accepted as WOULDBLOCK. Its failure comes back as a
    // reply, and the connection stays up.
    ASSERT_EQ(h.engine.Execute(CConnectCommand(server)), KS_REPLY_WOULDBLOCK);
    EXPECT_EQ(h.WaitForReply(), KS_REPLY_ALREADYCONNECTED | KS_REPLY_ERROR);
    EXPECT_TRUE(h.engine.IsConnected());

    // The connection reports its close as "disconnected"; for a disconnect
    // command that is success.
    ASSERT_EQ(h.engine.Execute(CDisconnectCommand()), KS_REPLY_WOULDBLOCK);
    Command id{};
    EXPECT_EQ(h.WaitForReply(&id), KS_REPLY_OK);
    EXPECT_EQ(id, Command::disconnect);
    EXPECT_FALSE(h.engine.IsConnected());
    EXPECT_TRUE(h.Logged("Disconnected from server"));

    // Disconnecting while disconnected succeeds too.
    ASSERT_EQ(h.engine.Execute(CDisconnectCommand()), KS_REPLY_WOULDBLOCK);
    EXPECT_EQ(h.WaitForReply(), KS_REPLY_OK);
}

// The number of attempts comes from the reconnect count, but never falls below one: counts 0 and 1
// both give one attempt, 2 gives two, 3 gives three. With retrying off there is only one attempt,
// whatever the count.
TEST_F(Engine, FailedConnectsAreRetriedUpToTheReconnectCount)
{
    const struct
    {
        int reconnectCount;
        bool retryConnecting;
        int attempts;
    } cases[] = {
        {0, true, 1}, {1, true, 1}, {2, true, 2}, {3, true, 3}, {3, false, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "reconnect count " << c.reconnectCount << ", retry "
                                        << c.retryConnecting);
        // Four failures are queued, more than any case uses, so no case can run out of failures.
        CFakeServer server;
        options.SetIntOption(OPTION_RECONNECTCOUNT, c.reconnectCount);
        server.SetConnectResults({KS_REPLY_ERROR, KS_REPLY_ERROR, KS_REPLY_ERROR, KS_REPLY_ERROR});
        CEngineHarness h(context);

        // Each case gets a host of its own, so a failure remembered from an earlier case cannot
        // delay this one.
        const CServer target = MakeServer(wxString::Format("retry%d.example", n++));
        ASSERT_EQ(h.engine.Execute(CConnectCommand(target, c.retryConnecting)), KS_REPLY_WOULDBLOCK);
        Command id{};
        // Closing a failed connection adds "disconnected" to the error.
        EXPECT_EQ(h.WaitForReply(&id), KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
        EXPECT_EQ(id, Command::connect);
        EXPECT_EQ(server.ConnectAttempts(), c.attempts);
        int waits = 0;
        for (const auto& line : h.log) {
            waits += line == "Waiting to retry..." ? 1 : 0;
        }
        // One "Waiting to retry..." line comes before each attempt after the first, e.g. 3
        // attempts give 2 lines.
        EXPECT_EQ(waits, c.attempts - 1);
        EXPECT_FALSE(h.engine.IsBusy());
    }
}

// With a 1 second delay, the retry is observable while it waits: only one attempt has been made,
// and the engine is still busy.
TEST_F(Engine, ARetryWaitsForTheReconnectDelay)
{
    options.SetIntOption(OPTION_RECONNECTDELAY, 1);
    fake.SetConnectResults({KS_REPLY_ERROR, KS_REPLY_ERROR});
    CEngineHarness h(context);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(h.engine.Execute(CConnectCommand(MakeServer("patient.example"))), KS_REPLY_WOULDBLOCK);
    ASSERT_TRUE(h.WaitForLogLines(3));  // connecting, the error, waiting
    EXPECT_EQ(h.log[2], "Waiting to retry...");
    EXPECT_EQ(fake.ConnectAttempts(), 1);
    EXPECT_TRUE(h.engine.IsBusy());

    EXPECT_EQ(h.WaitForReply(), KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
    // The 900 ms bound leaves room for timer slack below the configured second.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(fake.ConnectAttempts(), 2);
}

// The failure here comes back without DISCONNECTED. Unlike the other failed connects in this file,
// this connection never closed itself.
TEST_F(Engine, ConnectionsThatFailAtOnceAreRetriedAndReplacedCleanly)
{
    fake.SetFailConnectsAtOnce(true);
    fake.SetConnectResults({KS_REPLY_ERROR, KS_REPLY_ERROR});
    CEngineHarness h(context);
    ASSERT_EQ(h.engine.Execute(CConnectCommand(MakeServer("atonce.example"))), KS_REPLY_WOULDBLOCK);
    // The first connection never closed itself; replacing it for the retry
    // does not end the command early.
    EXPECT_EQ(h.WaitForReply(), KS_REPLY_ERROR);
    EXPECT_EQ(fake.ConnectAttempts(), 2);
    // Replacing the first connection raises no second reply: none arrives within 200 ms.
    EXPECT_EQ(h.WaitForReply(nullptr, 200), -1);
    EXPECT_FALSE(h.engine.IsBusy());
}

// A timeout counts as a connection failure. The second attempt, with no failure left in the list,
// succeeds, and the command ends with OK.
TEST_F(Engine, ARetryThatSucceedsEndsTheConnectWithSuccess)
{
    fake.SetConnectResults({KS_REPLY_ERROR | KS_REPLY_TIMEOUT});
    CEngineHarness h(context);
    ASSERT_EQ(h.engine.Execute(CConnectCommand(MakeServer("flaky.example"))), KS_REPLY_WOULDBLOCK);
    EXPECT_EQ(h.WaitForReply(), KS_REPLY_OK);
    EXPECT_EQ(fake.ConnectAttempts(), 2);
    EXPECT_TRUE(h.engine.IsConnected());
}

// Cancel and syntax errors end the connect after one attempt. The reply keeps the code and adds
// DISCONNECTED.
TEST_F(Engine, CodesOutsideTheRetryMaskAreNotRetried)
{
    // Cancel and syntax errors are no connection failures.
    for (int code : {KS_REPLY_CANCELED | KS_REPLY_ERROR, KS_REPLY_SYNTAXERROR | KS_REPLY_ERROR}) {
        CFakeServer server;
        server.SetConnectResults({code});
        CEngineHarness h(context);
        // The code is put into the host name so that the two cases use different hosts.
        ASSERT_EQ(h.engine.Execute(CConnectCommand(MakeServer(wxString::Format("mask%d.example", code)))),
                  KS_REPLY_WOULDBLOCK);
        EXPECT_EQ(h.WaitForReply(), code | KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
        EXPECT_EQ(server.ConnectAttempts(), 1);
    }
}

// After a failed connect, another engine going to the same host and port waits out the reconnect
// delay, even with other credentials, and can be cancelled while it waits.
TEST_F(Engine, AnotherEngineWaitsForTheDelayAndCanBeCancelledMeanwhile)
{
    options.SetIntOption(OPTION_RECONNECTDELAY, 5);
    options.SetIntOption(OPTION_RECONNECTCOUNT, 1);
    fake.SetConnectResults({KS_REPLY_ERROR});
    CEngineHarness first(context);
    ASSERT_EQ(first.engine.Execute(CConnectCommand(MakeServer("delay.example"))), KS_REPLY_WOULDBLOCK);
    ASSERT_EQ(first.WaitForReply(), KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);

    // Other credentials, same host and port: the failure was not critical.
    CEngineHarness second(context);
    ASSERT_EQ(second.engine.Execute(CConnectCommand(MakeServer("delay.example", "bob"))), KS_REPLY_WOULDBLOCK);
    auto line = second.WaitFor<CLogmsgNotification>(NotificationId::logmsg);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->msg, "Delaying connection for 5 seconds due to previously failed connection attempt...");
    EXPECT_TRUE(second.engine.IsBusy());
    EXPECT_FALSE(second.engine.IsConnected());

    // Cancel returns true while the delayed connect is pending. No new connect attempt is made, so
    // the count stays at 1.
    EXPECT_TRUE(second.engine.Cancel());
    Command id{};
    EXPECT_EQ(second.WaitForReply(&id), KS_REPLY_DISCONNECTED | KS_REPLY_CANCELED | KS_REPLY_ERROR);
    EXPECT_EQ(id, Command::connect);
    EXPECT_TRUE(second.Logged("Connection attempt interrupted by user"));
    EXPECT_EQ(fake.ConnectAttempts(), 1);
    // Nothing runs any more, so a second Cancel has nothing to end.
    EXPECT_FALSE(second.engine.Cancel());

    // Another port of the same host is not delayed.
    CEngineHarness third(context);
    Connect(third, MakeServer("delay.example", "alice", 2121));
}

// A 1 second delay is logged in the singular. Once it has passed, the second engine's attempt, the
// second in all, succeeds.
TEST_F(Engine, TheLastSecondOfADelayIsNamedInTheSingularAndThenTheConnectGoesAhead)
{
    options.SetIntOption(OPTION_RECONNECTDELAY, 1);
    options.SetIntOption(OPTION_RECONNECTCOUNT, 1);
    fake.SetConnectResults({KS_REPLY_ERROR});
    CEngineHarness first(context);
    ASSERT_EQ(first.engine.Execute(CConnectCommand(MakeServer("singular.example"))), KS_REPLY_WOULDBLOCK);
    ASSERT_EQ(first.WaitForReply(), KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);

    CEngineHarness second(context);
    ASSERT_EQ(second.engine.Execute(CConnectCommand(MakeServer("singular.example"))), KS_REPLY_WOULDBLOCK);
    EXPECT_EQ(second.WaitForReply(), KS_REPLY_OK);
    EXPECT_TRUE(second.Logged("Delaying connection for 1 second due to previously failed connection attempt..."));
    EXPECT_EQ(fake.ConnectAttempts(), 2);
}

// A critical failure is not retried. The later delay applies only to the same host, port and user;
// another user on that host connects at once.
TEST_F(Engine, ACriticalFailureDelaysOnlyTheSameServer)
{
    options.SetIntOption(OPTION_RECONNECTDELAY, 5);
    fake.SetConnectResults({KS_REPLY_CRITICALERROR | KS_REPLY_ERROR});
    CEngineHarness first(context);
    ASSERT_EQ(first.engine.Execute(CConnectCommand(MakeServer("critical.example"))), KS_REPLY_WOULDBLOCK);
    // Critical: no second attempt, whatever the reconnect count says.
    EXPECT_EQ(first.WaitForReply(), KS_REPLY_DISCONNECTED | KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);
    EXPECT_EQ(fake.ConnectAttempts(), 1);

    CEngineHarness other(context);
    Connect(other, MakeServer("critical.example", "bob"));
    EXPECT_EQ(fake.ConnectAttempts(), 2);

    CEngineHarness same(context);
    ASSERT_EQ(same.engine.Execute(CConnectCommand(MakeServer("critical.example"))), KS_REPLY_WOULDBLOCK);
    auto line = same.WaitFor<CLogmsgNotification>(NotificationId::logmsg);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->msg, "Delaying connection for 5 seconds due to previously failed connection attempt...");
    EXPECT_TRUE(same.engine.Cancel());
    EXPECT_EQ(same.WaitForReply(), KS_REPLY_DISCONNECTED | KS_REPLY_CANCELED | KS_REPLY_ERROR);
}

TEST_F(Engine, ProtocolsWithoutAConnectionAndUnusualPorts)
{
    CEngineHarness h(context);
    // Every protocol has a built-in connection; one that cannot be made is
    // refused like a protocol without any.
    CControlSocketFactory::Register(SFTP, [](CKestrelonEnginePrivate&) { return nullptr; });
    CServer sftp = MakeServer("nosftp.example");
    sftp.SetProtocol(SFTP);
    ASSERT_EQ(h.engine.Execute(CConnectCommand(sftp)), KS_REPLY_WOULDBLOCK);
    EXPECT_EQ(h.WaitForReply(), KS_REPLY_DISCONNECTED | KS_REPLY_SYNTAXERROR | KS_REPLY_ERROR);
    EXPECT_FALSE(h.engine.IsConnected());
    // Registers an empty function for SFTP, replacing the null factory registered above.
    CControlSocketFactory::Register(SFTP, {});

    // Port 22 with FTP still connects, with a warning in the log.
    Connect(h, MakeServer("ports.example", "alice", 22));
    EXPECT_TRUE(h.Logged("Selected port usually in use by a different protocol."));
}

// Each of these commands ends with NOTSUPPORTED on the fake connection, and the engine stays
// connected.
TEST_F(Engine, CommandsTheProtocolLacksEndAsNotSupported)
{
    CEngineHarness h(context);
    Connect(h, MakeServer("lacking.example"));
    const struct
    {
        std::unique_ptr<CCommand> command;
        const char* status;  // the engine's own line before the connection is asked
    } cases[] = {
        {std::make_unique<CDeleteCommand>(Path("/a"), std::vector<wxString>{"x"}), "Deleting \"/a/x\""},
        {std::make_unique<CDeleteCommand>(Path("/a"), std::vector<wxString>{"x", "y"}),
         "Deleting 2 files from \"/a\""},
        {std::make_unique<CRemoveDirCommand>(Path("/a"), "b"), nullptr},
        {std::make_unique<CRenameCommand>(Path("/a"), "x", Path("/b"), "y"), nullptr},
        {std::make_unique<CChmodCommand>(Path("/a"), "x", "644"), nullptr},
    };
    for (const auto& c : cases) {
        h.log.clear();
        ASSERT_EQ(h.engine.Execute(*c.command), KS_REPLY_WOULDBLOCK);
        Command id{};
        EXPECT_EQ(h.WaitForReply(&id), KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR);
        EXPECT_EQ(id, c.command->GetId());
        std::vector<wxString> expected;
        if (c.status) {
            expected.push_back(c.status);
        }
        expected.push_back("Command not supported by this protocol");
        EXPECT_EQ(h.log, expected);
    }
    EXPECT_TRUE(h.engine.IsConnected());
}

// Each case checks whether the list reached the connection and whether a listing was announced
// from the cache. The number at the end of each recorded call is 1 for the three cases that have a
// cached listing of the path, and 0 otherwise.
TEST_F(Engine, ListsAreAnsweredFromTheCachesWhenTheyCan)
{
    const CServer server = MakeServer("cache.example");
    CacheListing(server, "/fresh");
    CacheListing(server, "/unsure", LISTING_FILE_ADDED);
    CacheListing(server, "/old", 0, false);
    CacheListing(server, "/target");
    // Maps /home plus the subdirectory "link" to /target, which lets the "known subdirectory" case
    // be answered from the directory cache.
    context.GetPathCache().Store(server, Path("/target"), Path("/home"), "link");

    const struct
    {
        const char* name;
        CListCommand command;
        const char* call;       // what reached the connection, "" for none
        const char* announced;  // the listing notification's path, "" for none
    } cases[] = {
        {"fresh", CListCommand(Path("/fresh")), "", "/fresh"},
        {"avoid", CListCommand(Path("/fresh"), "", LIST_FLAG_AVOID), "", ""},
        {"refresh asked", CListCommand(Path("/fresh"), "", LIST_FLAG_REFRESH), "List /fresh  1", ""},
        {"unsure", CListCommand(Path("/unsure")), "List /unsure  1", ""},
        {"outdated", CListCommand(Path("/old")), "List /old  1", ""},
        {"not cached", CListCommand(Path("/none")), "List /none  0", ""},
        {"known subdirectory", CListCommand(Path("/home"), "link"), "", "/target"},
        {"unknown subdirectory", CListCommand(Path("/fresh"), "sub"), "List /fresh sub 0", ""},
        {"current directory", CListCommand(), "List   0", ""},
    };

    CEngineHarness h(context);
    Connect(h, server);
    size_t calls = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.log.clear();
        ASSERT_EQ(h.engine.Execute(c.command), KS_REPLY_WOULDBLOCK);
        EXPECT_EQ(h.WaitForReply(), KS_REPLY_OK);
        const auto made = fake.Calls();
        // An empty `call` means the connection must not have been asked. Otherwise exactly one new
        // call must have been recorded.
        if (*c.call) {
            ASSERT_EQ(made.size(), calls + 1);
            EXPECT_EQ(made.back(), c.call);
            calls = made.size();
        }
        else {
            EXPECT_EQ(made.size(), calls);
        }
        h.Drain();
        std::vector<wxString> announced;
        for (const auto& n : h.backlog) {
            if (n->GetID() == NotificationId::listing) {
                announced.push_back(static_cast<const CDirectoryListingNotification&>(*n).GetPath().GetPath());
            }
        }
        h.backlog.clear();
        // Only a fresh cached listing, or one reached through the path cache, is announced from
        // the cache. With AVOID, the fresh listing is neither fetched nor announced.
        EXPECT_EQ(announced, *c.announced ? std::vector<wxString>{c.announced} : std::vector<wxString>{});
    }
}

// Cached listings are stored per server, so a lookup before connecting fails even though /a is
// cached. After the connect it succeeds, and /b, never stored, still fails.
TEST_F(Engine, CacheLookupNeedsAConnection)
{
    const CServer server = MakeServer("lookup.example");
    CacheListing(server, "/a");
    CEngineHarness h(context);
    CDirectoryListing listing;
    EXPECT_EQ(h.engine.CacheLookup(Path("/a"), listing), KS_REPLY_ERROR);

    Connect(h, server);
    EXPECT_EQ(h.engine.CacheLookup(Path("/a"), listing), KS_REPLY_OK);
    EXPECT_EQ(listing.m_path, Path("/a"));
    EXPECT_EQ(h.engine.CacheLookup(Path("/b"), listing), KS_REPLY_ERROR);
}

TEST_F(Engine, CancelEndsTheRunningCommand)
{
    CEngineHarness h(context);
    // Nothing runs yet, so Cancel reports false.
    EXPECT_FALSE(h.engine.Cancel());
    Connect(h, MakeServer("cancel.example"));

    fake.SetHoldOperations(true);
    // The held listing stays open until Cancel ends it. The connection survives the cancel.
    ASSERT_EQ(h.engine.Execute(CListCommand(Path("/slow"))), KS_REPLY_WOULDBLOCK);
    EXPECT_TRUE(h.engine.Cancel());
    Command id{};
    EXPECT_EQ(h.WaitForReply(&id), KS_REPLY_CANCELED | KS_REPLY_ERROR);
    EXPECT_EQ(id, Command::list);
    EXPECT_FALSE(h.engine.IsBusy());
    EXPECT_TRUE(h.engine.IsConnected());
}

// Whichever of the cancel and the connect comes first, exactly one reply must arrive. None follows
// within 200 ms.
TEST_F(Engine, CancelDuringAConnectClosesTheConnection)
{
    fake.SetHoldOperations(true);
    CEngineHarness h(context);
    // The fake connects one event after Connect(); cancel right away, and
    // whichever comes first, the command ends once and nothing hangs.
    ASSERT_EQ(h.engine.Execute(CConnectCommand(MakeServer("cancelconnect.example"))), KS_REPLY_WOULDBLOCK);
    h.engine.Cancel();
    const int code = h.WaitForReply();
    EXPECT_TRUE(code == KS_REPLY_OK || code == (KS_REPLY_DISCONNECTED | KS_REPLY_CANCELED | KS_REPLY_ERROR))
        << code;
    EXPECT_EQ(h.WaitForReply(nullptr, 200), -1);
}

TEST_F(Engine, AnswersReachTheConnectionOnlyWhileTheirQuestionIsOpen)
{
    CEngineHarness h(context);
    Connect(h, MakeServer("ask.example"));
    // "ASK 2" makes the fake ask two questions in turn. Each answer is routed through
    // SetAsyncRequestReply.
    ASSERT_EQ(h.engine.Execute(CRawCommand("ASK 2")), KS_REPLY_WOULDBLOCK);

    auto first = h.WaitFor<CInteractiveLoginNotification>(NotificationId::asyncrequest);
    ASSERT_TRUE(first);
    EXPECT_TRUE(h.engine.IsPendingAsyncRequestReply(first.get()));
    // A copy is kept, because the notification is moved into the answer below.
    const CInteractiveLoginNotification firstCopy(*first);

    std::unique_ptr<CAsyncRequestNotification> answer(std::move(first));
    // An accepted answer is taken over by the engine: the pointer is left empty.
    EXPECT_TRUE(h.engine.SetAsyncRequestReply(answer));
    EXPECT_FALSE(answer);

    auto second = h.WaitFor<CInteractiveLoginNotification>(NotificationId::asyncrequest);
    ASSERT_TRUE(second);
    // Request numbers go up by one per question: first, then first + 1.
    EXPECT_EQ(second->requestNumber, firstCopy.requestNumber + 1);

    // The first question was answered and superseded.
    std::unique_ptr<CAsyncRequestNotification> stale = std::make_unique<CInteractiveLoginNotification>(firstCopy);
    EXPECT_FALSE(h.engine.IsPendingAsyncRequestReply(stale.get()));
    // A rejected answer stays with the caller, so `stale` is still set.
    EXPECT_FALSE(h.engine.SetAsyncRequestReply(stale));
    EXPECT_TRUE(stale);

    const CInteractiveLoginNotification secondCopy(*second);
    answer = std::move(second);
    EXPECT_TRUE(h.engine.SetAsyncRequestReply(answer));
    EXPECT_EQ(h.WaitForReply(), KS_REPLY_OK);

    // The command is over: nobody waits for an answer any more.
    std::unique_ptr<CAsyncRequestNotification> late = std::make_unique<CInteractiveLoginNotification>(secondCopy);
    EXPECT_FALSE(h.engine.IsPendingAsyncRequestReply(late.get()));
    EXPECT_FALSE(h.engine.SetAsyncRequestReply(late));
    std::unique_ptr<CAsyncRequestNotification> none;
    // A null answer is refused as well.
    EXPECT_FALSE(h.engine.SetAsyncRequestReply(none));

    // Only the two accepted answers reached the connection; the stale and late ones did not.
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"Raw ASK 2", "Reply 1", "Reply 2"}));
}

// Four engines list directories from the cache. Only engines on the same server that show the
// changed directory hear of the change.
TEST_F(Engine, AListingChangedByOneEngineReachesTheOthersThatShowIt)
{
    const CServer server = MakeServer("shared.example");
    const CServer elsewhere = MakeServer("elsewhere.example");
    CacheListing(server, "/a");
    CacheListing(server, "/b");
    CacheListing(elsewhere, "/a");

    CEngineHarness maker(context);
    CEngineHarness viewer(context);
    CEngineHarness otherDir(context);
    CEngineHarness otherServer(context);
    Connect(maker, server);
    Connect(viewer, server);
    Connect(otherDir, server);
    Connect(otherServer, elsewhere);
    const std::pair<CEngineHarness*, const char*> listed[] = {
        {&maker, "/a"}, {&viewer, "/a"}, {&otherDir, "/b"}, {&otherServer, "/a"}};
    for (const auto& [h, dir] : listed) {
        ASSERT_EQ(h->engine.Execute(CListCommand(Path(dir))), KS_REPLY_WOULDBLOCK);
        ASSERT_EQ(h->WaitForReply(), KS_REPLY_OK);
        ASSERT_TRUE(h->WaitFor<CDirectoryListingNotification>(NotificationId::listing));
    }

    ASSERT_EQ(maker.engine.Execute(CMkdirCommand(Path("/a/new"))), KS_REPLY_WOULDBLOCK);
    ASSERT_EQ(maker.WaitForReply(), KS_REPLY_OK);

    // A timeout of 0 expects the maker's own notification to be queued already.
    auto own = maker.WaitFor<CDirectoryListingNotification>(NotificationId::listing, 0);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->GetPath(), Path("/a"));
    EXPECT_TRUE(own->Modified());
    auto seen = viewer.WaitFor<CDirectoryListingNotification>(NotificationId::listing);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->GetPath(), Path("/a"));
    EXPECT_TRUE(seen->Modified());
    // The 100 ms waits check that nothing arrives for another directory or another server.
    EXPECT_FALSE(otherDir.WaitFor<CDirectoryListingNotification>(NotificationId::listing, 100));
    EXPECT_FALSE(otherServer.WaitFor<CDirectoryListingNotification>(NotificationId::listing, 100));

    CDirectoryListing listing;
    ASSERT_EQ(viewer.engine.CacheLookup(Path("/a"), listing), KS_REPLY_OK);
    // The viewer's cache lookup sees the new entry, so the change was written to the shared cache.
    EXPECT_NE(listing.FindFileCaseSensitive("new"), -1);
}

// Dropping working directories at or below /gone, asked for by one engine, clears "/gone" and
// "/gone/deeper" on the other connections. "/", "/gone2" and the remover's own "/gone" stay.
TEST_F(Engine, RemovingADirectoryDropsWorkingDirectoriesAtOrBelowItOnOtherConnections)
{
    const CServer server = MakeServer("cwd.example");
    CEngineHarness remover(context);
    CEngineHarness at(context);
    CEngineHarness below(context);
    CEngineHarness above(context);
    CEngineHarness beside(context);
    for (auto* h : {&remover, &at, &below, &above, &beside}) {
        Connect(*h, server);
    }
    const std::pair<CEngineHarness*, const char*> dirs[] = {
        {&remover, "/gone"}, {&at, "/gone"}, {&below, "/gone/deeper"}, {&above, "/"}, {&beside, "/gone2"}};

    // Working directories live on the loop thread.
    auto onLoop = [&](CEngineHarness& h, std::function<void(CFakeControlSocket&)> fn) {
        std::promise<void> done;
        fake.Post(
            [&](CFakeControlSocket& socket) {
                fn(socket);
                done.set_value();
            },
            &h.Core());
        done.get_future().wait();
    };
    for (const auto& [h, dir] : dirs) {
        const wxString path(dir);
        onLoop(*h, [path](CFakeControlSocket& socket) { socket.SetWorkingDir(CServerPath(path)); });
    }
    onLoop(remover, [](CFakeControlSocket& socket) { socket.Engine().InvalidateCurrentWorkingDirs(Path("/gone")); });

    for (const auto& [h, dir] : dirs) {
        SCOPED_TRACE(dir);
        wxString now;
        onLoop(*h, [&now](CFakeControlSocket& socket) { now = socket.WorkingDir().GetPath(); });
        // "/gone2" is kept because only whole path components count as below /gone.
        const bool dropped = h == &at || h == &below;
        EXPECT_EQ(now, dropped ? wxString() : wxString(dir));
    }
}

}  // namespace
