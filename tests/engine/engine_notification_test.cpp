// The engine's notification list as its owner meets it: one wake-up event
// per drained batch, the held-back protocol dialogue, transfer status and
// activity announcements.

#include "engine/kestrelon_engine_context.h"
#include "engine/option_index.h"
#include "engine/reply_codes.h"
#include "engine/support/engine_harness.h"
#include "engine/support/fake_protocol.h"
#include "engine/support/memory_options.h"
#include "engine/transfer_status_manager.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace {

using ks::test::CEngineHarness;
using ks::test::CFakeControlSocket;
using ks::test::CFakeServer;
using ks::test::CMemoryOptions;

// Each test builds its own harness from the shared context. Tests set holding and results on
// `fake` and post work to it, so the connection's dialogue and progress happen on the loop thread.
class EngineNotifications : public ::testing::Test
{
protected:
    // A failed ASSERT here returns only from this helper. The calling test goes on, with the log
    // still holding the connect lines.
    void Connect(CEngineHarness& h)
    {
        CServer server;
        server.SetHost("notify.example", 21);
        ASSERT_EQ(h.engine.Execute(CConnectCommand(server)), KS_REPLY_WOULDBLOCK);
        ASSERT_EQ(h.WaitForReply(), KS_REPLY_OK);
        h.log.clear();
    }

    // Runs `fn` on the engine's connection on the loop thread and waits.
    void OnLoop(CEngineHarness& h, std::function<void(CFakeControlSocket&)> fn)
    {
        // The posted function sets this promise after `fn` has run. Capturing `done` and `fn` by
        // reference is sound only because this method waits on the future before it returns.
        std::promise<void> done;
        fake.Post(
            [&](CFakeControlSocket& socket) {
                fn(socket);
                done.set_value();
            },
            &h.Core());
        done.get_future().wait();
    }

    // Declared before `context` on purpose: members are built in declaration order, and the
    // context is built from these options.
    CMemoryOptions options;
    CKestrelonEngineContext context{options};
    CFakeServer fake;
};

// A hundred notifications added without any drain raise a single event, and that event names this
// engine.
TEST_F(EngineNotifications, OneWakeUpPerDrainedBatch)
{
    CEngineHarness h(context);
    for (int i = 0; i < 100; ++i) {
        h.Core().AddNotification(std::make_unique<CActiveNotification>(0));
    }
    EXPECT_EQ(h.events.Count(), 1);
    EXPECT_EQ(h.events.LastEngine(), &h.engine);

    // Not drained to the end: still no new event.
    EXPECT_TRUE(h.engine.GetNextNotification());
    // One notification was taken, but the queue is not empty, so this add raises no event.
    h.Core().AddNotification(std::make_unique<CActiveNotification>(0));
    EXPECT_EQ(h.events.Count(), 1);

    // 100 added, minus the 1 taken above, plus the 1 just added, gives the 100 drained here.
    // Draining alone raises nothing.
    h.Drain();
    EXPECT_EQ(h.backlog.size(), 100u);
    EXPECT_EQ(h.events.Count(), 1);
    // The queue is empty now, so the next add wakes the owner again: the event count goes from 1
    // to 2.
    h.Core().AddNotification(std::make_unique<CActiveNotification>(1));
    EXPECT_EQ(h.events.Count(), 2);
}

TEST_F(EngineNotifications, NothingWakesTheOwnerBeforeInit)
{
    ks::test::CEventCounter target;
    CKestrelonEngine engine(context);
    CKestrelonEnginePrivate& core = CKestrelonEnginePrivate::Get(engine);
    // Queued before Init, when no event target is known.
    core.AddNotification(std::make_unique<CActiveNotification>(0));

    // Init does not announce what is already queued. The first add after it does, even though the
    // earlier notification is still waiting.
    engine.Init(&target);
    EXPECT_EQ(target.Count(), 0);
    core.AddNotification(std::make_unique<CActiveNotification>(1));
    EXPECT_EQ(target.Count(), 1);
    auto first = engine.GetNextNotification();
    auto second = engine.GetNextNotification();
    ASSERT_TRUE(first && second);
    // Both notifications come out in the order they were added, and then the queue is empty.
    EXPECT_EQ(static_cast<CActiveNotification&>(*first).GetDirection(), 0);
    EXPECT_EQ(static_cast<CActiveNotification&>(*second).GetDirection(), 1);
    EXPECT_FALSE(engine.GetNextNotification());
}

TEST_F(EngineNotifications, TheDialogueOfASuccessfulOperationIsHeldBackAndDropped)
{
    CEngineHarness h(context);
    // The connect lines are cleared by Connect, so the log holds only what the listing produced.
    Connect(h);
    ASSERT_EQ(h.engine.Execute(CListCommand(CServerPath("/a"))), KS_REPLY_WOULDBLOCK);
    ASSERT_EQ(h.WaitForReply(), KS_REPLY_OK);
    h.Drain();
    // LIST and 150 were held; the listing's status line dropped them.
    EXPECT_EQ(h.log, std::vector<wxString>{"Directory listing successful"});
}

// Holding operations keeps the listing open, so the test can end it with a failure posted to the
// loop thread.
TEST_F(EngineNotifications, AFailureShowsTheHeldDialogueBeforeItsErrorLine)
{
    CEngineHarness h(context);
    Connect(h);
    fake.SetHoldOperations(true);
    ASSERT_EQ(h.engine.Execute(CListCommand(CServerPath("/a"))), KS_REPLY_WOULDBLOCK);
    fake.Post([](CFakeControlSocket& socket) {
        socket.LogMessageRaw(LogMessageType::Response, "550 No such directory");
        socket.ResetOperation(KS_REPLY_ERROR);
    });
    EXPECT_EQ(h.WaitForReply(), KS_REPLY_ERROR);
    // The LIST and 150 lines come from the fake's listing and were held back. The failure releases
    // them ahead of the 550 response and the engine's error line.
    EXPECT_EQ(h.log, (std::vector<wxString>{"LIST", "150 Here it comes", "550 No such directory",
                                            "Failed to retrieve directory listing"}));
}

TEST_F(EngineNotifications, AnErrorEndWithoutErrorLineStillShowsTheDialogue)
{
    CEngineHarness h(context);
    Connect(h);
    fake.SetHoldOperations(true);
    // A failed directory creation has no end line of its own.
    ASSERT_EQ(h.engine.Execute(CMkdirCommand(CServerPath("/a/b"))), KS_REPLY_WOULDBLOCK);
    fake.Post([](CFakeControlSocket& socket) {
        socket.LogMessage(LogMessageType::Command, "MKD /a/b");
        socket.LogMessageRaw(LogMessageType::Response, "550 Exists");
        socket.ResetOperation(KS_REPLY_ERROR);
    });
    EXPECT_EQ(h.WaitForReply(), KS_REPLY_ERROR);
    // The held lines follow the end of the operation.
    h.WaitForLogLines(2);
    // No "Failed ..." line is expected, because a failed mkdir has none. The held lines alone make
    // up the log.
    EXPECT_EQ(h.log, (std::vector<wxString>{"MKD /a/b", "550 Exists"}));
}

// Lines held before a status line are dropped by it. The PASV sent after it is held again, until
// the failure shows it.
TEST_F(EngineNotifications, AStatusLineDropsWhatWasHeldBeforeIt)
{
    CEngineHarness h(context);
    Connect(h);
    fake.SetHoldOperations(true);
    ASSERT_EQ(h.engine.Execute(CListCommand(CServerPath("/a"))), KS_REPLY_WOULDBLOCK);
    fake.Post([](CFakeControlSocket& socket) {
        socket.LogMessage(LogMessageType::Status, "Retrieving directory listing...");
        socket.LogMessage(LogMessageType::Command, "PASV");
        socket.ResetOperation(KS_REPLY_ERROR);
    });
    EXPECT_EQ(h.WaitForReply(), KS_REPLY_ERROR);
    // The reply can arrive before the released lines do, hence the wait for all three.
    h.WaitForLogLines(3);
    EXPECT_EQ(h.log, (std::vector<wxString>{"Retrieving directory listing...", "PASV",
                                            "Failed to retrieve directory listing"}));
}

TEST_F(EngineNotifications, DetailedLogsReleaseTheHeldLinesAtOnce)
{
    CEngineHarness h(context);
    Connect(h);
    fake.SetHoldOperations(true);
    ASSERT_EQ(h.engine.Execute(CListCommand(CServerPath("/a"))), KS_REPLY_WOULDBLOCK);
    // An empty posted function waits until the loop has done the earlier work. The empty log then
    // shows the lines were held, not merely late.
    OnLoop(h, [](CFakeControlSocket&) {});
    h.Drain();
    EXPECT_TRUE(h.log.empty());

    // Switching detailed logs on releases the held lines of the still running listing, without
    // ending it.
    options.SetIntOption(OPTION_LOGGING_SHOW_DETAILED_LOGS, 1);
    options.NotifyChanged();
    h.Drain();
    EXPECT_EQ(h.log, (std::vector<wxString>{"LIST", "150 Here it comes"}));

    // From now on nothing is held, and success drops nothing.
    fake.Finish(KS_REPLY_OK);
    ASSERT_EQ(h.WaitForReply(), KS_REPLY_OK);
    ASSERT_EQ(h.engine.Execute(CListCommand(CServerPath("/b"))), KS_REPLY_WOULDBLOCK);
    fake.Finish(KS_REPLY_OK);
    ASSERT_EQ(h.WaitForReply(), KS_REPLY_OK);
    EXPECT_EQ(h.log, (std::vector<wxString>{"LIST", "150 Here it comes", "Directory listing successful", "LIST",
                                            "150 Here it comes", "Directory listing successful"}));
}

// A raw command's own dialogue is never held, so NOOP and its 200 reply both show.
TEST_F(EngineNotifications, ARawCommandShowsItsDialogue)
{
    CEngineHarness h(context);
    Connect(h);
    ASSERT_EQ(h.engine.Execute(CRawCommand("NOOP")), KS_REPLY_WOULDBLOCK);
    ASSERT_EQ(h.WaitForReply(), KS_REPLY_OK);
    h.Drain();
    EXPECT_EQ(h.log, (std::vector<wxString>{"NOOP", "200 OK"}));

    // The end of the raw command brought holding back: of the listing only
    // its status line shows.
    ASSERT_EQ(h.engine.Execute(CListCommand(CServerPath("/a"))), KS_REPLY_WOULDBLOCK);
    ASSERT_EQ(h.WaitForReply(), KS_REPLY_OK);
    h.Drain();
    EXPECT_EQ(h.log, (std::vector<wxString>{"NOOP", "200 OK", "Directory listing successful"}));
}

TEST_F(EngineNotifications, TransferStatusAnnouncesProgressOncePerQuietPeriod)
{
    CEngineHarness h(context);
    // The manager is shared by the engine, so its updates drive both the notifications and
    // GetTransferStatus polls.
    CTransferStatusManager& status = h.Core().GetTransferStatusManager();
    // Drains the queue and returns only the transfer status notifications, clearing the backlog so
    // that each call sees only new ones.
    auto statusNotifications = [&] {
        h.Drain();
        std::vector<CTransferStatus> found;
        for (const auto& n : h.backlog) {
            if (n->GetID() == NotificationId::transferstatus) {
                found.push_back(static_cast<const CTransferStatusNotification&>(*n).GetStatus());
            }
        }
        h.backlog.clear();
        return found;
    };

    // A total of 1000, a start offset of -5, and not a listing. As checked below, the start reads
    // back as 0 and nothing counts as changed right after Init.
    status.Init(1000, -5, false);
    bool changed = true;
    CTransferStatus s = h.engine.GetTransferStatus(changed);
    EXPECT_EQ(s.startOffset, 0);
    EXPECT_EQ(s.currentOffset, 0);
    EXPECT_FALSE(changed);

    // Only the first update after a quiet spell is announced: 100 goes out, and the 50 just after
    // it is not.
    status.Update(100);
    status.Update(50);
    auto sent = statusNotifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].currentOffset, 100);

    // The poll sees both updates added up: 100 + 50 = 150.
    s = h.engine.GetTransferStatus(changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(s.currentOffset, 150);
    // Progress while the owner polls: no notification, the poll sees it.
    status.Update(10);
    EXPECT_TRUE(statusNotifications().empty());
    s = h.engine.GetTransferStatus(changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(s.currentOffset, 160);
    // A poll that finds nothing new ends the polling spell, so the next update is announced again.
    // 160 + 40 gives the 200 that is sent.
    s = h.engine.GetTransferStatus(changed);
    EXPECT_FALSE(changed);

    status.Update(40);
    sent = statusNotifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].currentOffset, 200);

    // Reset announces an invalid status once. Updates after it neither notify nor show up in a
    // poll.
    status.Reset();
    sent = statusNotifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].IsValid());
    status.Update(10);
    EXPECT_TRUE(statusNotifications().empty());
    s = h.engine.GetTransferStatus(changed);
    EXPECT_FALSE(s.IsValid());
    EXPECT_FALSE(changed);

    // A listing transfer carries its `list` flag into the notification.
    status.Init(10, 0, true);
    status.Update(3);
    sent = statusNotifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].currentOffset, 3);
    EXPECT_TRUE(sent[0].list);
}

// Activity is announced the same way: once, and then only through polls until a poll comes back
// empty.
TEST_F(EngineNotifications, ActivityIsAnnouncedOnceAndThenPolled)
{
    CEngineHarness h(context);
    Connect(h);
    // Whatever earlier work left in the process-wide flags.
    while (CKestrelonEngine::PollActivity(1)) {
    }

    auto activeNotifications = [&] {
        h.Drain();
        int count = 0;
        for (const auto& n : h.backlog) {
            count += n->GetID() == NotificationId::active ? 1 : 0;
        }
        h.backlog.clear();
        return count;
    };

    // Two SetActive calls in a row bring one notification.
    OnLoop(h, [](CFakeControlSocket& socket) {
        socket.SetActive(1);
        socket.SetActive(1);
    });
    EXPECT_EQ(activeNotifications(), 1);
    EXPECT_TRUE(CKestrelonEngine::PollActivity(1));
    OnLoop(h, [](CFakeControlSocket& socket) { socket.SetActive(1); });
    // After a poll has reported activity, new activity waits for the next poll rather than raising
    // a notification.
    EXPECT_EQ(activeNotifications(), 0);  // the owner is polling
    EXPECT_TRUE(CKestrelonEngine::PollActivity(1));
    // The second poll finds nothing, which ends the polling spell. The activity posted next is
    // announced again.
    EXPECT_FALSE(CKestrelonEngine::PollActivity(1));

    OnLoop(h, [](CFakeControlSocket& socket) { socket.SetActive(1); });
    EXPECT_EQ(activeNotifications(), 1);
}

}  // namespace
