// A server that closes the control connection ("421" and a close, as one
// whose idle limit ran out, or a server that just goes away), met in each
// order in which the engine can take the close and the owner's next
// commands. Whatever the order, the close ends no command that it did not
// interrupt: it reaches the owner as the end of an idle connection, and a
// connect submitted after it logs in again.

#include "engine/option_index.h"
#include "engine/reply_codes.h"
#include "engine/support/ftp_client_session.h"
#include "engine/support/socket_test_helpers.h"
#include "support/scripted_ftp_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using ks::test::CFtpClientSession;
using ks::test::LoopGate;
using ks::test::ScriptedFtpPeer;

constexpr int kNotConnected = KS_REPLY_NOTCONNECTED | KS_REPLY_ERROR;
constexpr int kClosed = KS_REPLY_DISCONNECTED | KS_REPLY_ERROR;

// How the first server's close meets the owner's commands.
enum class CloseOrder
{
    // The server answers a command with "421" and closes; the engine takes
    // the reply, then the close, before anything else is submitted.
    replyThenClose,
    // The server closes an idle connection. The socket already says it is
    // closed when the owner submits its next commands, but the close itself
    // is handled only after they were submitted.
    closeHandledAfterTheNextCommand,
    // A command is submitted while the connection is still up; the server
    // closes before that command starts.
    closeBeforeTheCommandStarts,
    // The server's "421" waits to be read when a command is submitted (the
    // connection is still up), its close comes before the command starts:
    // the engine reads both ahead of the command.
    goodbyeReadBeforeTheCommandStarts,
};

// A command's end as the owner hears it: the command's id and the code.
using Ending = std::pair<int, int>;

constexpr int Id(Command command)
{
    return static_cast<int>(command);
}

// Polls `done` until it holds or ten seconds passed.
template<typename F>
bool WaitUntil(F done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// True once an event waits in `loop` for a handler other than these two:
// with the loop held at `gate` and `engine` given nothing to do, that is the
// control connection's own (the read or close its socket posted).
bool ConnectionEventQueued(CEventLoop& loop, const CEventHandler* gate, const CEventHandler* engine)
{
    bool queued = false;
    loop.FilterEvents([&](std::pair<CEventHandler*, CEventBase*>& pending) {
        queued = queued || (pending.first != gate && pending.first != engine);
        return false;
    });
    return queued;
}

TEST(EngineClosedConnection, TheCloseEndsOnlyWhatItInterruptedAndTheNextConnectLogsIn)
{
    const struct
    {
        const char* name;
        CloseOrder order;
        // The command endings the owner hears from the close on, up to and
        // including the next connect.
        std::vector<Ending> endings;
    } cases[] = {
        {"421, then the close",
         CloseOrder::replyThenClose,
         {{Id(Command::raw), KS_REPLY_ERROR}, {Id(Command::none), kClosed}, {Id(Command::connect), KS_REPLY_OK}}},
        {"close handled after the next command",
         CloseOrder::closeHandledAfterTheNextCommand,
         {{Id(Command::none), kClosed}, {Id(Command::connect), KS_REPLY_OK}}},
        {"close before the command starts",
         CloseOrder::closeBeforeTheCommandStarts,
         {{Id(Command::list), kNotConnected}, {Id(Command::none), kClosed}, {Id(Command::connect), KS_REPLY_OK}}},
        {"421 read before the command starts",
         CloseOrder::goodbyeReadBeforeTheCommandStarts,
         {{Id(Command::none), kClosed}, {Id(Command::list), kNotConnected}, {Id(Command::connect), KS_REPLY_OK}}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtpPeer first;
        first.Reply("NOOP", "421 Service not available, closing control connection.");
        first.Start();
        ScriptedFtpPeer second;
        second.Start();

        CFtpClientSession s;
        s.Connect(FTP, first.Port(), first.User(), first.Password());
        s.harness.Drain();
        s.harness.backlog.clear();
        CEventLoop& loop = s.context.GetEventLoop();
        CServer next = s.server;
        ASSERT_TRUE(next.SetHost("127.0.0.1", static_cast<unsigned>(second.Port())));
        ASSERT_TRUE(next.SetUser(wxString::FromUTF8(second.User()), wxString::FromUTF8(second.Password())));

        std::vector<Ending> endings;
        const auto takeEnding = [&] {
            Command id{};
            const int code = s.harness.WaitForReply(&id, 20000);
            endings.emplace_back(Id(id), code);
            return code;
        };

        switch (c.order) {
        case CloseOrder::replyThenClose:
            ASSERT_EQ(s.harness.engine.Execute(CRawCommand("NOOP")), KS_REPLY_WOULDBLOCK);
            takeEnding();
            takeEnding();
            EXPECT_FALSE(s.harness.engine.IsConnected());
            EXPECT_EQ(s.harness.engine.Execute(CListCommand(CServerPath("/"))), kNotConnected);
            ASSERT_EQ(s.harness.engine.Execute(CConnectCommand(next, false)), KS_REPLY_WOULDBLOCK);
            break;
        case CloseOrder::closeHandledAfterTheNextCommand: {
            LoopGate gate(loop);
            gate.Close();
            first.Stop();
            ASSERT_TRUE(WaitUntil([&] { return !s.harness.engine.IsConnected(); }));
            ASSERT_TRUE(WaitUntil([&] { return ConnectionEventQueued(loop, &gate, &s.harness.Core()); }));
            // As the transfer queue does: its next command is refused as not
            // connected, so it connects again.
            EXPECT_EQ(s.harness.engine.Execute(CListCommand(CServerPath("/"))), kNotConnected);
            ASSERT_EQ(s.harness.engine.Execute(CConnectCommand(next, false)), KS_REPLY_WOULDBLOCK);
            gate.Open();
            takeEnding();
            break;
        }
        case CloseOrder::closeBeforeTheCommandStarts: {
            LoopGate gate(loop);
            gate.Close();
            ASSERT_EQ(s.harness.engine.Execute(CListCommand(CServerPath("/"))), KS_REPLY_WOULDBLOCK);
            first.Stop();
            ASSERT_TRUE(WaitUntil([&] { return !s.harness.engine.IsConnected(); }));
            ASSERT_TRUE(WaitUntil([&] { return ConnectionEventQueued(loop, &gate, &s.harness.Core()); }));
            gate.Open();
            takeEnding();
            takeEnding();
            ASSERT_EQ(s.harness.engine.Execute(CConnectCommand(next, false)), KS_REPLY_WOULDBLOCK);
            break;
        }
        case CloseOrder::goodbyeReadBeforeTheCommandStarts: {
            LoopGate gate(loop);
            gate.Close();
            first.SayToSessions("421 Timeout: closing control connection.");
            ASSERT_TRUE(WaitUntil([&] { return ConnectionEventQueued(loop, &gate, &s.harness.Core()); }));
            ASSERT_EQ(s.harness.engine.Execute(CListCommand(CServerPath("/"))), KS_REPLY_WOULDBLOCK);
            first.HangUpSessions();
            ASSERT_TRUE(WaitUntil([&] { return !s.harness.engine.IsConnected(); }));
            gate.Open();
            takeEnding();
            takeEnding();
            ASSERT_EQ(s.harness.engine.Execute(CConnectCommand(next, false)), KS_REPLY_WOULDBLOCK);
            break;
        }
        }
        takeEnding();

        EXPECT_EQ(endings, c.endings);
        EXPECT_TRUE(s.harness.engine.IsConnected());
        std::vector<std::string> logins;
        for (const std::string& command : second.Commands()) {
            if (command.rfind("PASS ", 0) == 0) {
                logins.push_back(command);
            }
        }
        EXPECT_EQ(logins, std::vector<std::string>{"PASS " + second.Password()});
        // Nothing else followed.
        EXPECT_EQ(s.harness.WaitForReply(nullptr, 200), -1);
    }
}

}  // namespace
