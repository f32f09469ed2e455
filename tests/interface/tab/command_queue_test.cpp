// The command queue over a real engine whose connections follow the fake
// protocol: submission order, the reply rules (reconnect, disconnect before
// a second connect, a failed connect and what depended on it), cancelling,
// quitting and lending the engine to the transfer queue.

#include "tab_test_support.h"

#include "engine/kestrelon_engine.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/notification.h"
#include "engine/reply_codes.h"
#include "engine/sync.h"
#include "engine/support/fake_protocol.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/state.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

using ks::test::GrantRecorder;
using ks::test::RecordingHandler;

// Fixture: a tab made by TabHost, a fake server whose connections record each operation as a call
// string, and recorders for the tab's state changes, for engine grants and for notifications
// handed to the transfer queue.
class CommandQueueTest : public ::testing::Test
{
protected:
    CommandQueueTest()
    {
        // Only remote-idle and server changes are recorded, so
        // heard.Count(STATECHANGE_REMOTE_IDLE) counts exactly the busy and idle turns the tests
        // check.
        state.RegisterHandler(&heard, STATECHANGE_REMOTE_IDLE, false);
        state.RegisterHandler(&heard, STATECHANGE_SERVER, false);
        // Engine grants go to the recorder, and grants.ids collects each request id in the order
        // granted.
        host.Dispatch().SetEngineGrantTarget(&grants);

        // Notifications the dispatch passes on while the engine is lent are kept in toQueue for
        // AnIdleQueueLendsItsEngineAtOnce; the check ties each one to this tab's engine.
        host.Dispatch().SetQueueHandoff([this](CKestrelonEngine& engine, std::unique_ptr<CNotification> n) {
            EXPECT_EQ(&engine, state.GetEngine());
            toQueue.push_back(std::move(n));
        });
    }

    // The destructor body runs before any member is destroyed, so the dispatch drops its pointer
    // to grants while grants still exists.
    ~CommandQueueTest() override { host.Dispatch().SetEngineGrantTarget(nullptr); }

    CCommandQueue& Queue() { return *state.GetCommandQueue(); }

    void Submit(std::unique_ptr<CCommand> command) { Queue().ProcessCommand(std::move(command)); }
    void Raw(const char* text) { Submit(std::make_unique<CRawCommand>(text)); }

    // Pumps the host until the queue reports idle and returns RunUntil's result, which every
    // caller asserts.
    bool WaitIdle() { return host.RunUntil([this] { return Queue().Idle(); }); }

    // Connected with the connect command done.
    void Connect()
    {
        // The server is set on the state before connecting, so a later lost connection has a
        // server to reconnect to; clearing it stops the reconnect, as
        // OtherNotConnectedCodesAreFailuresOfTheCommand shows.
        state.SetServer(&server);
        Submit(std::make_unique<CConnectCommand>(server));
        ASSERT_TRUE(WaitIdle());
        ASSERT_TRUE(state.GetEngine()->IsConnected());
        // Clears the records, so each test counts only the changes that come after the connection.
        heard.heard.clear();
    }

    // Ends the engine's connection as a server that hangs up would. Under
    // the engine's lock, so that no command starts between the connection's
    // end and its report.
    void DropConnection()
    {
        // Post runs the close on the fake's socket, on the engine's side rather than the test
        // thread.
        fake.Post([](ks::test::CFakeControlSocket& socket) {
            CScopedLock lock(CKestrelonEnginePrivate::GlobalMutex());
            socket.DoClose(KS_REPLY_OK);
        });
        // The test goes on only once the engine itself no longer reports a connection.
        ASSERT_TRUE(host.RunUntil([this] { return !state.GetEngine()->IsConnected(); }));
    }

    // Declared first, so it is built before the host and its tab and destroyed after them.
    ks::test::CFakeServer fake;
    ks::test::TabHost host;
    GrantRecorder grants;
    // A reference to a tab owned by host; it relies on host being declared above it, since members
    // are initialised in declaration order, and heard below relies on it in turn.
    CState& state{host.NewTab()};
    RecordingHandler heard{&state};
    std::vector<std::unique_ptr<CNotification>> toQueue;
    CServer server{ks::test::FtpServer("example.com", 21)};
};

TEST_F(CommandQueueTest, CommandsRunOneAfterAnother)
{
    Connect();
    fake.SetHoldOperations(true);
    Raw("A");
    Raw("B");
    // One change for both submissions: the queue turned busy once, for A.
    EXPECT_EQ(heard.Count(STATECHANGE_REMOTE_IDLE), 1);
    EXPECT_FALSE(Queue().Idle());
    // With operations held, the fake keeps A open until Finish, so B has to wait.
    ASSERT_TRUE(host.RunUntil([this] { return fake.Calls().size() == 1; }));

    fake.Finish(KS_REPLY_OK);
    ASSERT_TRUE(host.RunUntil([this] { return fake.Calls().size() == 2; }));
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"Raw A", "Raw B"}));
    // Still one: the queue went from A to B without passing through idle.
    EXPECT_EQ(heard.Count(STATECHANGE_REMOTE_IDLE), 1);

    fake.Finish(KS_REPLY_OK);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(heard.Count(STATECHANGE_REMOTE_IDLE), 2);
    // Successful commands leave the server set.
    EXPECT_NE(state.GetServer(), nullptr);
}

TEST_F(CommandQueueTest, CommandsFailingAtSubmissionAreHandledInTheSameLoop)
{
    Connect();
    fake.SetHoldOperations(true);
    Raw("A");
    // Invalid commands: the engine refuses them at once.
    Raw("");
    Submit(std::make_unique<CListCommand>(CServerPath(), "sub"));
    Raw("");
    Raw("B");
    fake.Finish(KS_REPLY_OK);
    // Two calls, not five: the three refused commands never reached the fake, and B started as
    // soon as A finished.
    ASSERT_TRUE(host.RunUntil([this] { return fake.Calls().size() == 2; }));
    fake.Finish(KS_REPLY_OK);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"Raw A", "Raw B"}));
}

TEST_F(CommandQueueTest, NotConnectedAtSubmissionReconnectsAndRunsTheCommandAgain)
{
    Connect();
    DropConnection();
    // The loss reported between commands changed nothing.
    EXPECT_TRUE(Queue().Idle());
    EXPECT_NE(state.GetServer(), nullptr);

    Submit(std::make_unique<CListCommand>(CServerPath("/a")));
    ASSERT_TRUE(WaitIdle());
    // Two attempts: the first Connect and the reconnect made when the list met no connection.
    EXPECT_EQ(fake.ConnectAttempts(), 2);
    // The list reached the fake only once, after the reconnect.
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"List /a  0"}));
}

TEST_F(CommandQueueTest, NotConnectedAtTheEndOfACommandReconnectsAtOnce)
{
    Connect();
    fake.SetHoldOperations(true);
    Submit(std::make_unique<CListCommand>(CServerPath("/a")));
    ASSERT_TRUE(host.RunUntil([this] { return fake.Calls().size() == 1; }));

    // Exactly "error, not connected", by operation notification. The fake
    // connection stays up, so the connect meets "already connected" and a
    // disconnect goes first.
    fake.Finish(KS_REPLY_ERROR | KS_REPLY_NOTCONNECTED);
    // The second call is the same list, run again after the queue disconnected and connected anew.
    ASSERT_TRUE(host.RunUntil([this] { return fake.Calls().size() == 2; }));
    fake.Finish(KS_REPLY_OK);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(fake.ConnectAttempts(), 2);
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"List /a  0", "List /a  0"}));
    EXPECT_TRUE(state.GetEngine()->IsConnected());
}

TEST_F(CommandQueueTest, OtherNotConnectedCodesAreFailuresOfTheCommand)
{
    Connect();
    fake.SetHoldOperations(true);
    Submit(std::make_unique<CListCommand>(CServerPath("/a")));
    ASSERT_TRUE(host.RunUntil([this] { return fake.Calls().size() == 1; }));
    // With the timeout bit added, the code is no longer exactly error plus not connected, so the
    // list just fails: no second connect and no second call.
    fake.Finish(KS_REPLY_TIMEOUT | KS_REPLY_ERROR | KS_REPLY_NOTCONNECTED);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(fake.ConnectAttempts(), 1);
    EXPECT_EQ(fake.Calls().size(), 1u);

    // Without a server there is nothing to reconnect to.
    state.SetServer(nullptr);
    DropConnection();
    fake.SetHoldOperations(false);
    Submit(std::make_unique<CListCommand>(CServerPath("/b")));
    ASSERT_TRUE(WaitIdle());
    // Still one attempt, because no server is set for the list to reconnect to.
    EXPECT_EQ(fake.ConnectAttempts(), 1);
}

TEST_F(CommandQueueTest, AConnectWhileConnectedDisconnectsFirst)
{
    Connect();
    // A connect while already connected; the list queued behind it runs on the new connection.
    Submit(std::make_unique<CConnectCommand>(server));
    Submit(std::make_unique<CListCommand>(CServerPath("/a")));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(fake.ConnectAttempts(), 2);
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"List /a  0"}));
    EXPECT_TRUE(state.GetEngine()->IsConnected());
}

TEST_F(CommandQueueTest, AFailedConnectDropsWhatDependedOnItUpToTheNextConnect)
{
    state.SetServer(&server);
    // The first connect attempt fails; the second, made by the later connect command, succeeds, as
    // ConnectSucceeded shows.
    fake.SetConnectResults({KS_REPLY_ERROR});
    Submit(std::make_unique<CConnectCommand>(server));
    Submit(std::make_unique<CListCommand>(CServerPath("/a")));
    // The list and the upload queued after the failed connect are dropped up to the second
    // connect; neither reaches the fake.
    Submit(std::make_unique<CFileTransferCommand>("/tmp/f", CServerPath("/a"), "f", true, t_transferSettings()));
    Submit(std::make_unique<CConnectCommand>(server));
    Submit(std::make_unique<CListCommand>(CServerPath("/b")));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(fake.ConnectAttempts(), 2);
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"List /b  0"}));
    EXPECT_TRUE(state.ConnectSucceeded());
    EXPECT_NE(state.GetServer(), nullptr);
}

TEST_F(CommandQueueTest, TheServerIsClearedWhenNoConnectSucceeded)
{
    fake.SetConnectResults({KS_REPLY_ERROR});
    // state.Connect shows the server in the title at once, before the connect has run.
    ASSERT_TRUE(state.Connect(server, CServerPath("/a")));
    EXPECT_EQ(state.GetTitle(), "user@example.com");
    ASSERT_TRUE(WaitIdle());
    // With no connect succeeding, the state clears the server and resets the title, but keeps the
    // server as the last one.
    EXPECT_EQ(state.GetServer(), nullptr);
    EXPECT_EQ(state.GetTitle(), "Not connected");
    EXPECT_EQ(state.GetLastServer(), server);
    EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(CommandQueueTest, ALostConnectionReportedWhileACommandRunsDoesNotEndIt)
{
    Connect();
    fake.SetHoldOperations(true);
    Raw("A");
    // A disconnected error with Command::none, fed straight in while A runs; the queue keeps
    // waiting for A's own end.
    Queue().ProcessReply(KS_REPLY_DISCONNECTED | KS_REPLY_ERROR, Command::none);
    EXPECT_FALSE(Queue().Idle());
    fake.Finish(KS_REPLY_OK);
    ASSERT_TRUE(WaitIdle());
    // Two changes, busy for A and idle after it, none extra from the injected reply.
    EXPECT_EQ(heard.Count(STATECHANGE_REMOTE_IDLE), 2);
}

TEST_F(CommandQueueTest, CancelDropsTheWaitingCommandsAndWaitsForTheRunningOne)
{
    // On an idle queue Cancel returns true at once.
    EXPECT_TRUE(Queue().Cancel());

    Connect();
    fake.SetHoldOperations(true);
    Raw("A");
    Raw("B");
    ASSERT_TRUE(host.RunUntil([this] { return fake.Calls().size() == 1; }));
    // With A running, Cancel drops B and returns false, as A has yet to end.
    EXPECT_FALSE(Queue().Cancel());
    EXPECT_FALSE(Queue().Idle());
    // The queue turns idle without Finish being called, and only A ever reached the fake.
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"Raw A"}));
    EXPECT_EQ(heard.Count(STATECHANGE_REMOTE_IDLE), 2);
    EXPECT_TRUE(Queue().Cancel());
}

TEST_F(CommandQueueTest, AfterQuitNoCommandIsTaken)
{
    Connect();
    // Quit on a connected, idle queue returns true here.
    EXPECT_TRUE(Queue().Quit());
    Raw("A");
    // The raw command after Quit is not taken: the queue stays idle and no state change is
    // recorded.
    EXPECT_TRUE(Queue().Idle());
    EXPECT_TRUE(heard.heard.empty());
    // Pending events are run so that a later send would show up in the calls too.
    host.RunPending();
    EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(CommandQueueTest, RequestIdsWrapToZeroAfterTheLargestInt)
{
    const struct
    {
        int id;
        int next;
    } cases[] = {{0, 1}, {41, 42}, {INT_MAX - 1, INT_MAX}, {INT_MAX, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CCommandQueue::NextRequestId(c.id), c.next) << c.id;
    }
}

TEST_F(CommandQueueTest, AnIdleQueueLendsItsEngineAtOnce)
{
    Connect();
    // An idle queue turns non-idle at once, one remote-idle change, and queues the grant.
    Queue().RequestExclusiveEngine(true);
    EXPECT_EQ(heard.Count(STATECHANGE_REMOTE_IDLE), 1);
    EXPECT_FALSE(Queue().Idle());
    // The grant is queued, not sent.
    EXPECT_TRUE(grants.ids.empty());
    host.RunPending();
    ASSERT_EQ(grants.ids.size(), 1u);
    const int id = grants.ids[0];
    EXPECT_EQ(Queue().GetEngineExclusive(id), state.GetEngine());
    // The engine is handed out only for the granted id; a different one, here id + 1, gets null.
    EXPECT_EQ(Queue().GetEngineExclusive(id + 1), nullptr);

    // While lent: nothing is submitted, cancel refuses, and the engine's
    // operation ends go to the transfer queue.
    Submit(std::make_unique<CListCommand>(CServerPath("/a")));
    EXPECT_FALSE(Queue().Cancel());
    host.RunPending();
    // The list waits: nothing reaches the fake while the engine is lent.
    EXPECT_TRUE(fake.Calls().empty());
    DropConnection();
    // Finds the first operation notification among those handed to the transfer queue, or null if
    // there is none yet.
    const auto operationEnd = [this]() -> COperationNotification* {
        for (const auto& n : toQueue) {
            if (n->GetID() == NotificationId::operation) {
                return static_cast<COperationNotification*>(n.get());
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(host.RunUntil([&] { return operationEnd() != nullptr; }));
    EXPECT_EQ(operationEnd()->commandId, Command::none);
    EXPECT_NE(operationEnd()->nReplyCode & KS_REPLY_DISCONNECTED, 0);

    // Given back: the waiting list runs (reconnecting first).
    Queue().ReleaseEngine();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"List /a  0"}));
    // After the release, the old id no longer gets the engine.
    EXPECT_EQ(Queue().GetEngineExclusive(id), nullptr);

    // The next request has the next id.
    Queue().RequestExclusiveEngine(true);
    host.RunPending();
    ASSERT_EQ(grants.ids.size(), 2u);
    // The second grant carries NextRequestId of the first, so each request gets a new id.
    EXPECT_EQ(grants.ids[1], CCommandQueue::NextRequestId(id));
}

TEST_F(CommandQueueTest, ABusyQueueLendsItsEngineAfterTheLastCommand)
{
    Connect();
    fake.SetHoldOperations(true);
    Raw("A");
    Queue().RequestExclusiveEngine(true);
    // The request adds a remote-idle change of its own, even though A keeps the queue busy.
    EXPECT_EQ(heard.Count(STATECHANGE_REMOTE_IDLE), 2);
    host.RunPending();
    // No grant while A runs.
    EXPECT_TRUE(grants.ids.empty());

    fake.Finish(KS_REPLY_OK);
    // A's end grants the engine instead of turning the queue idle.
    ASSERT_TRUE(host.RunUntil([this] { return !grants.ids.empty(); }));
    // Granted instead of turning idle.
    EXPECT_EQ(heard.Count(STATECHANGE_REMOTE_IDLE), 2);
    EXPECT_EQ(Queue().GetEngineExclusive(grants.ids[0]), state.GetEngine());
    EXPECT_FALSE(Queue().Idle());

    // Withdrawn: the loan ends, but waiting commands stay put until the
    // queue is asked to go on.
    fake.SetHoldOperations(false);
    Raw("B");
    // Withdrawing the request ends the loan at once: the granted id no longer gets the engine.
    Queue().RequestExclusiveEngine(false);
    EXPECT_EQ(Queue().GetEngineExclusive(grants.ids[0]), nullptr);
    host.RunPending();
    // B did not start by itself after the withdrawal.
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"Raw A"}));
    // Only an explicit ProcessNextCommand starts B.
    Queue().ProcessNextCommand();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"Raw A", "Raw B"}));
}

}  // namespace
