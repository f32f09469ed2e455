// The control-socket base under a real engine, driven by a scripted protocol:
// the operation chain and its unwinding, end lines, the upload's cache
// update, closing and cancelling, the inactivity time-out, directory-cache
// locks between connections, and the deferred loss of a removed working
// directory.

#include "engine/kestrelon_engine_context.h"
#include "engine/listing/directory_cache.h"
#include "engine/listing/directory_listing.h"
#include "engine/option_index.h"
#include "engine/reply_codes.h"
#include "engine/size_format_base.h"
#include "engine/support/chain_protocol.h"
#include "engine/transfer_status_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using ks::test::CChainSocket;
using ks::test::CChainSockets;
using ks::test::CEngineHarness;
using Lines = std::vector<wxString>;

// Fixture for tests that drive one or more engine harnesses. Each harness's control socket is a
// CChainSocket, reached inside OnLoop, and all of them write to the one shared sockets journal
// that the tests read with Entries().
class ControlSocket : public ks::test::ChainTest
{
protected:
    // Fixes the thousands and decimal separators, so that the byte counts in transfer end lines
    // come out as "1,000" whatever the locale.
    ControlSocket() { CSizeFormatBase::SetSeparators(",", "."); }
};

TEST_F(ControlSocket, SubOperationsHandSuccessAndPlainFailuresToTheirParentAndUnwindOnAnythingElse)
{
    // Each case gives the code the innermost operation ends with, whether that code goes up to its
    // parent as a sub-operation result, and the one line the owner's log gets when the chain
    // unwinds instead. An empty line is used only where the listing speaks later.
    const struct
    {
        int code;
        bool toParent;
        const char* endLine;  // of the listing, when the chain unwinds
    } cases[] = {
        {KS_REPLY_OK, true, ""},
        {KS_REPLY_ERROR, true, ""},
        {KS_REPLY_CRITICALERROR | KS_REPLY_ERROR, true, ""},
        {KS_REPLY_CANCELED | KS_REPLY_ERROR, false, "Directory listing aborted by user"},
        {KS_REPLY_DISCONNECTED | KS_REPLY_ERROR, false, "Failed to retrieve directory listing"},
        {KS_REPLY_INTERNALERROR | KS_REPLY_ERROR, false, "Failed to retrieve directory listing"},
        {KS_REPLY_TIMEOUT | KS_REPLY_ERROR, false, "Failed to retrieve directory listing"},
        {KS_REPLY_SYNTAXERROR | KS_REPLY_ERROR, false, "Failed to retrieve directory listing"},
        {KS_REPLY_CRITICALERROR | KS_REPLY_DISCONNECTED | KS_REPLY_ERROR, false,
         "Critical error: Failed to retrieve directory listing"},
    };
    // One connected harness serves every case. The journal and log are cleared per case, and each
    // case must leave the chain empty, so the next listing starts from scratch.
    CEngineHarness h(context);
    Connect(h);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        sockets.ClearJournal();
        h.log.clear();
        // A listing that changes directory, which creates a directory.
        Start(h, CListCommand(CServerPath("/a")));
        // Pushes two more operations onto the running listing, the mkdir last, so the chain is
        // three levels deep when the innermost one is reset.
        OnLoop(h, [](CChainSocket& s) {
            s.Push(static_cast<int>(Command::raw) + 1);
            s.Push(static_cast<int>(Command::mkdir));
        });
        // Ends only the innermost operation. What happens next depends solely on the case's code.
        OnLoop(h, [&c](CChainSocket& s) { s.ResetOperation(c.code); });

        // OK, a plain error and a critical error all count as results for the parent. The journal
        // records them as "sub <code> to <parent>", and nothing reaches the owner yet.
        if (c.toParent) {
            EXPECT_EQ(sockets.Entries(), std::vector<std::string>{"sub " + std::to_string(c.code) + " to 11"});
            // A zero wait returns -1 when no reply is pending, which shows the listing is still
            // running.
            EXPECT_EQ(h.WaitForReply(nullptr, 0), -1);
            // The change of directory fails in turn: the listing decides.
            OnLoop(h, [](CChainSocket& s) { s.ResetOperation(KS_REPLY_ERROR); });
            // The middle level passes its own error up to the listing. The listing then ends OK,
            // so a failed sub-operation alone does not fail the listing.
            EXPECT_EQ(sockets.Entries().back(), "sub 2 to 3");
            EXPECT_EQ(End(h, KS_REPLY_OK), KS_REPLY_OK);
            EXPECT_EQ(h.log, Lines{"Directory listing successful"});
        }
        else {
            // Every level ends with the same code; only the listing speaks.
            EXPECT_EQ(h.WaitForReply(), c.code);
            EXPECT_TRUE(sockets.Entries().empty());
            // Exactly one line is logged. It carries the "Critical error:" prefix only when the
            // critical bit comes with another reason, not with cancel alone.
            EXPECT_EQ(h.log, Lines{c.endLine});
        }
        // Whichever path was taken, no operation may remain on the socket.
        OnLoop(h, [](CChainSocket& s) { EXPECT_EQ(s.Current(), nullptr); });
    }
}

TEST_F(ControlSocket, EndLinesByOperationAndCode)
{
    // Each case names an operation id, an end code and a working directory, plus the exact log
    // lines the end produces. An empty list means the end logs nothing at all.
    const struct
    {
        int opId;
        int code;
        const char* workingDir;
        Lines lines;
    } cases[] = {
        {3, KS_REPLY_OK, "", {"Directory listing successful"}},
        {3, KS_REPLY_OK, "/home/u", {"Directory listing of \"/home/u\" successful"}},
        {3, KS_REPLY_ERROR, "", {"Failed to retrieve directory listing"}},
        {3, KS_REPLY_CRITICALERROR | KS_REPLY_ERROR, "", {"Critical error: Failed to retrieve directory listing"}},
        {3, KS_REPLY_CANCELED | KS_REPLY_ERROR, "", {"Directory listing aborted by user"}},
        {1, KS_REPLY_OK, "", {}},
        {1, KS_REPLY_ERROR, "", {"Could not connect to server"}},
        {1, KS_REPLY_CRITICALERROR | KS_REPLY_ERROR, "", {"Critical error: Could not connect to server"}},
        {1, KS_REPLY_CANCELED | KS_REPLY_ERROR, "", {"Connection attempt interrupted by user"}},
        {0, KS_REPLY_CRITICALERROR | KS_REPLY_ERROR, "", {"Critical error"}},
        {0, KS_REPLY_ERROR, "", {}},
        {9, KS_REPLY_CANCELED | KS_REPLY_ERROR, "", {"Interrupted by user"}},
        {9, KS_REPLY_CANCELED | KS_REPLY_CRITICALERROR | KS_REPLY_ERROR, "", {"Critical error: Interrupted by user"}},
        {9, KS_REPLY_CRITICALERROR | KS_REPLY_ERROR, "", {}},
        // Only the error bit together with the reason counts.
        {9, KS_REPLY_CANCELED, "", {}},
    };
    CEngineHarness h(context);
    Connect(h);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opId << " " << c.code << " " << c.workingDir);
        h.log.clear();
        // The raw command's text carries the case's operation id, so each case ends an operation
        // of that id.
        Start(h, CRawCommand(wxString::Format("op %d", c.opId)));
        const wxString dir(c.workingDir);
        // An empty case directory sets an empty server path, which leaves the quoted directory out
        // of the listing line. With "/home/u" the line reads "Directory listing of \"/home/u\"
        // successful".
        OnLoop(h, [&dir](CChainSocket& s) { s.SetWorkingDir(dir.empty() ? CServerPath() : CServerPath(dir)); });
        // End returns the code the owner hears, which must equal the code the operation was ended
        // with.
        EXPECT_EQ(End(h, c.code), c.code);
        EXPECT_EQ(h.log, c.lines);
    }
}

TEST_F(ControlSocket, TransferEndLinesTellWhatMoved)
{
    // How much the transfer status manager has seen when the transfer ends.
    enum Progress
    {
        none,           // no transfer status
        started,        // a status, nothing moved
        moved           // 1,000 bytes moved
    };
    // dataStarted decides between "skipped" and "successful" on an OK end. Progress decides
    // whether the line adds what moved and how long it took.
    const struct
    {
        int code;
        bool dataStarted;
        Progress progress;
        const char* line;
    } cases[] = {
        {KS_REPLY_OK, false, none, "File transfer skipped"},
        {KS_REPLY_OK, true, none, "File transfer successful"},
        {KS_REPLY_CANCELED | KS_REPLY_ERROR, true, none, "File transfer aborted by user"},
        // No "Critical error:" prefix for transfers.
        {KS_REPLY_CRITICALERROR | KS_REPLY_ERROR, true, none, "Critical file transfer error"},
        {KS_REPLY_ERROR, true, none, "File transfer failed"},
        {KS_REPLY_ERROR, true, started, "File transfer failed"},
        {KS_REPLY_OK, true, moved, "File transfer successful, transferred 1,000 bytes in 1 second"},
        {KS_REPLY_ERROR, true, moved, "File transfer failed after transferring 1,000 bytes in 1 second"},
        {KS_REPLY_CANCELED | KS_REPLY_ERROR, true, moved,
         "File transfer aborted by user after transferring 1,000 bytes in 1 second"},
        {KS_REPLY_WRITEFAILED | KS_REPLY_CRITICALERROR | KS_REPLY_ERROR, true, moved,
         "Critical file transfer error after transferring 1,000 bytes in 1 second"},
    };
    CEngineHarness h(context);
    Connect(h);
    // Holding transfers keeps each transfer operation running until End. That lets the loop set
    // its fields and the status manager before the end line is built.
    sockets.SetHoldTransfers(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        h.log.clear();
        // A download, the fourth argument being the download flag, of "x" in /r to /tmp/x with
        // default settings.
        Start(h, CFileTransferCommand("/tmp/x", CServerPath("/r"), "x", true, t_transferSettings()));
        // Works on the running operation and the engine's status manager directly, so the end line
        // reflects exactly these values.
        OnLoop(h, [&c](CChainSocket& s) {
            static_cast<CFileTransferOpData*>(s.Current())->dataStarted = c.dataStarted;
            CTransferStatusManager& status = s.Engine().GetTransferStatusManager();
            if (c.progress != none) {
                // A status with a start time but no update still gives the plain "File transfer
                // failed", as the started case shows.
                status.Init(5000, 1000, false);
                status.SetStartTime();
            }
            if (c.progress == moved) {
                // Moves 1,000 bytes and marks progress. The expected lines report "in 1 second"
                // although hardly any time passes before End.
                status.Update(1000);
                status.SetMadeProgress();
            }
        });
        // Every case logs exactly one line, and prefixes such as "Critical error:" are never added
        // for transfers.
        EXPECT_EQ(End(h, c.code), c.code);
        EXPECT_EQ(h.log, Lines{c.line});
    }
}

TEST_F(ControlSocket, UploadsThatMovedDataUpdateTheCachedListing)
{
    // Stores an empty listing of /up for this server, so an upload into /up has a cached directory
    // to add its file to.
    const CServer server = MakeServer("upload.example");
    CDirectoryListing listing;
    listing.m_path = CServerPath("/up");
    listing.m_firstListTime = CUniqueTimestamp::Now();
    context.GetDirectoryCache().Store(listing, server);

    const struct
    {
        const char* name;
        bool download;
        bool dataStarted;
        int code;
        // -1 stands for an entry whose size is unknown, and -2 for no entry at all. For example,
        // "done" caches 123, the local size, while "broken" caches the name with size -1.
        int64_t cachedSize;  // -2: no entry
        bool binary;
    } cases[] = {
        {"done", false, true, KS_REPLY_OK, 123, true},
        {"broken", false, true, KS_REPLY_ERROR, -1, true},
        {"never", false, false, KS_REPLY_ERROR, -2, true},
        {"fetched", true, true, KS_REPLY_OK, -2, true},
        // ASCII line ends change the size on the way.
        {"text", false, true, KS_REPLY_OK, -1, false},
    };
    CEngineHarness h(context);
    Connect(h, server);
    sockets.SetHoldTransfers(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the backlog so that a listing notification found afterwards can only come from
        // this case's end.
        h.backlog.clear();
        t_transferSettings settings;
        settings.binary = c.binary;
        Start(h, CFileTransferCommand("/tmp/a", CServerPath("/up"), c.name, c.download, settings));
        OnLoop(h, [&c](CChainSocket& s) {
            auto* record = static_cast<CFileTransferOpData*>(s.Current());
            record->dataStarted = c.dataStarted;
            record->binaryMode = c.binary;
            // 123 is the size the cache takes only for a binary upload that ended OK. A failed
            // upload, or an ASCII one whose line ends may change the size, gets -1 instead.
            record->localSize = 123;
        });
        // A download, and an upload that never started its data, leave the cache alone: no entry
        // and no notification.
        EXPECT_EQ(End(h, c.code), c.code);

        CDirentry entry;
        bool dirDidExist = false;
        bool matchedCase = false;
        // Looks the file up in the cached /up listing. The two flags are filled in but not checked
        // here.
        const bool found = context.GetDirectoryCache().LookupFile(entry, server, CServerPath("/up"), c.name,
                                                                  dirDidExist, matchedCase);
        EXPECT_EQ(found, c.cachedSize != -2);
        // A zero wait finds the notification only if it is already queued. It must be there
        // exactly when the cache got the entry.
        auto notification = h.WaitFor<CDirectoryListingNotification>(NotificationId::listing, 0);
        EXPECT_EQ(notification != nullptr, found);
        if (found) {
            EXPECT_EQ(entry.size, c.cachedSize);
            EXPECT_FALSE(entry.is_dir());
            EXPECT_EQ(notification->GetPath(), CServerPath("/up"));
            // The notification is for /up and is marked as a change of the cached listing.
            EXPECT_TRUE(notification->Modified());
        }
    }
}

TEST_F(ControlSocket, ClosingHappensOnceAndCancelEndsWhatRuns)
{
    CEngineHarness h(context);
    Connect(h);

    // Cancelling with nothing running answers OK and logs nothing.
    OnLoop(h, [](CChainSocket& s) { EXPECT_EQ(s.Cancel(), KS_REPLY_OK); });

    Start(h, CListCommand(CServerPath("/slow")));
    // Cancelling through the engine ends the running listing with the cancel code and the
    // listing's "aborted by user" line.
    ASSERT_TRUE(h.engine.Cancel());
    EXPECT_EQ(h.WaitForReply(), KS_REPLY_CANCELED | KS_REPLY_ERROR);
    EXPECT_EQ(h.log, Lines{"Directory listing aborted by user"});

    OnLoop(h, [](CChainSocket& s) {
        // On a connected, idle socket, DoClose answers disconnected plus error whatever code it is
        // given, and forgets the server.
        EXPECT_EQ(s.DoClose(KS_REPLY_ERROR), KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
        EXPECT_EQ(s.GetCurrentServer(), nullptr);
        // The second close changes nothing and answers its argument.
        EXPECT_EQ(s.DoClose(KS_REPLY_TIMEOUT), KS_REPLY_TIMEOUT);
    });
    // The idle connection's close reached the owner once.
    EXPECT_EQ(h.WaitForReply(), KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
    // No second reply arrives within 100 ms, so the repeated close told the owner nothing.
    EXPECT_EQ(h.WaitForReply(nullptr, 100), -1);
}

TEST_F(ControlSocket, ASilentServerTimesOut)
{
    // A one-second time-out, so a command that hears nothing ends the connection quickly.
    options.SetIntOption(OPTION_TIMEOUT, 1);
    CEngineHarness h(context);
    Connect(h);
    // "wait" keeps the command running with no server traffic, so only the inactivity timer can
    // end it.
    Start(h, CRawCommand("wait"));
    // The time-out closes the connection: the code carries time-out, disconnected and error
    // together.
    EXPECT_EQ(h.WaitForReply(nullptr, 10000), KS_REPLY_TIMEOUT | KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
    EXPECT_TRUE(h.Logged("Connection timed out after 1 second of inactivity"));
    EXPECT_FALSE(h.engine.IsConnected());
}

TEST_F(ControlSocket, AnOpenQuestionNeverTimesOutAndTimeoutZeroArmsNothing)
{
    options.SetIntOption(OPTION_TIMEOUT, 1);
    CEngineHarness h(context);
    Connect(h);
    Start(h, CRawCommand("ask"));
    // "ask" makes the socket put a question to the owner and wait for the answer.
    auto question = h.WaitFor<CAsyncRequestNotification>(NotificationId::asyncrequest);
    ASSERT_TRUE(question);
    // Two time-outs long: the timer fires and re-arms without closing.
    EXPECT_EQ(h.WaitForReply(nullptr, 2500), -1);
    EXPECT_TRUE(h.engine.IsConnected());
    // SetAsyncRequestReply takes the notification as a unique_ptr, so ownership is moved into a
    // local first.
    std::unique_ptr<CAsyncRequestNotification> answer = std::move(question);
    ASSERT_TRUE(h.engine.SetAsyncRequestReply(answer));
    EXPECT_EQ(h.WaitForReply(), KS_REPLY_OK);

    // With a time-out of zero, a running command must leave the idle timer id at 0, that is, no
    // timer armed.
    options.SetIntOption(OPTION_TIMEOUT, 0);
    Start(h, CRawCommand("wait"));
    OnLoop(h, [](CChainSocket& s) { EXPECT_EQ(s.IdleTimer(), 0u); });
    EXPECT_EQ(End(h, KS_REPLY_OK), KS_REPLY_OK);
}

TEST_F(ControlSocket, CacheLocksKeepTwoConnectionsOfOneServerFromListingOneDirectoryAtOnce)
{
    // The waiting connection arms its time-out, which must not fire.
    options.SetIntOption(OPTION_TIMEOUT, 1);
    const CServer server = MakeServer("locks.example");
    CEngineHarness first(context);
    CEngineHarness second(context);
    CEngineHarness creator(context);
    CEngineHarness elsewhere(context);
    CEngineHarness otherServer(context);
    CEngineHarness idle(context);
    // Five connections to one server, plus otherServer connected to a different host.
    for (auto* h : {&first, &second, &creator, &elsewhere, &idle}) {
        Connect(*h, server);
    }
    Connect(otherServer, MakeServer("other.example"));

    Start(first, CRawCommand("lock list /a"));
    Start(second, CRawCommand("lock list /a"));
    Start(creator, CRawCommand("lock mkdir /a"));
    Start(elsewhere, CRawCommand("lock list /b"));
    Start(otherServer, CRawCommand("lock list /a"));
    // "-> 1" means the lock was taken and "-> 0" that the command waits. Only second waits, since
    // first holds list on /a. A mkdir lock on /a, a list on /b and a list on /a of another server
    // are all granted.
    EXPECT_EQ(sockets.Entries(), (std::vector<std::string>{"lock list /a -> 1", "lock list /a -> 0",
                                                           "lock mkdir /a -> 1", "lock list /b -> 1",
                                                           "lock list /a -> 1"}));

    // idle holds no lock of its own, so it sees exactly what the others hold. List and mkdir are
    // held on /a, while list on /c and mkdir on /b are held by nobody.
    OnLoop(idle, [](CChainSocket& s) {
        EXPECT_TRUE(s.IsLocked(CacheLockReason::list, CServerPath("/a")));
        EXPECT_TRUE(s.IsLocked(CacheLockReason::mkdir, CServerPath("/a")));
        EXPECT_FALSE(s.IsLocked(CacheLockReason::list, CServerPath("/c")));
        EXPECT_FALSE(s.IsLocked(CacheLockReason::mkdir, CServerPath("/b")));
    });
    // A connection with a lock of its own counts as locked for anything.
    OnLoop(elsewhere, [](CChainSocket& s) { EXPECT_TRUE(s.IsLocked(CacheLockReason::mkdir, CServerPath("/z"))); });

    // A nested operation of the holder shares its lock; its end keeps it.
    sockets.ClearJournal();
    // A sub-operation of first asks for first's own lock and gets it at once. Ending it OK reaches
    // the parent as a sub result, and first keeps the lock.
    OnLoop(first, [](CChainSocket& s) {
        s.Push(static_cast<int>(Command::raw) + 1);
        EXPECT_TRUE(s.TryLockCache(CacheLockReason::list, CServerPath("/a")));
        s.ResetOperation(KS_REPLY_OK);
    });
    EXPECT_EQ(sockets.Entries(), std::vector<std::string>{"sub 0 to 3"});

    // Longer than the time-out: waiting for the lock is no silence.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(second.WaitForReply(nullptr, 0), -1);
    EXPECT_TRUE(second.engine.IsConnected());

    sockets.ClearJournal();
    // Ending first releases list on /a, so second's waiting command gets the lock and goes on,
    // leaving one journal entry.
    EXPECT_EQ(End(first, KS_REPLY_OK), KS_REPLY_OK);
    EXPECT_EQ(second.WaitForReply(), KS_REPLY_OK);
    EXPECT_EQ(sockets.Entries(), std::vector<std::string>{"next 3"});

    // Nobody holds /a for listing any more.
    sockets.ClearJournal();
    // With second's earlier command ended, list on /a is free and is taken at once.
    Start(second, CRawCommand("lock list /a"));
    EXPECT_EQ(sockets.Entries(), std::vector<std::string>{"lock list /a -> 1"});
    // Ends every remaining lock holder; afterwards idle must see mkdir on /a as free.
    for (auto* h : {&second, &creator, &elsewhere, &otherServer}) {
        EXPECT_EQ(End(*h, KS_REPLY_OK), KS_REPLY_OK);
    }
    OnLoop(idle, [](CChainSocket& s) { EXPECT_FALSE(s.IsLocked(CacheLockReason::mkdir, CServerPath("/a"))); });
}

TEST_F(ControlSocket, AWaiterThatGoesAwayLeavesNoLockBehind)
{
    const CServer server = MakeServer("gone.example");
    CEngineHarness holder(context);
    CEngineHarness idle(context);
    Connect(holder, server);
    Connect(idle, server);
    {
        CEngineHarness waiter(context);
        Connect(waiter, server);
        Start(holder, CRawCommand("lock list /d"));
        Start(waiter, CRawCommand("lock list /d"));
        ASSERT_EQ(sockets.Entries().back(), "lock list /d -> 0");
    }
    // When the holder ends, the lock must not pass to the destroyed waiter: nobody holds list on
    // /d afterwards.
    EXPECT_EQ(End(holder, KS_REPLY_OK), KS_REPLY_OK);
    OnLoop(idle, [](CChainSocket& s) { EXPECT_FALSE(s.IsLocked(CacheLockReason::list, CServerPath("/d"))); });
}

TEST_F(ControlSocket, ARemovedWorkingDirectoryIsForgottenWhenTheRunningOperationEnds)
{
    CEngineHarness h(context);
    Connect(h);
    Start(h, CRawCommand("op 6"));
    OnLoop(h, [](CChainSocket& s) {
        // Removing /gone, a parent of the working directory, leaves the directory set while the
        // operation still runs.
        s.SetWorkingDir(CServerPath("/gone/deeper"));
        s.InvalidateCurrentWorkingDir(CServerPath("/gone"));
        EXPECT_EQ(s.WorkingDir(), CServerPath("/gone/deeper"));
    });
    EXPECT_EQ(End(h, KS_REPLY_OK), KS_REPLY_OK);
    // The removal takes effect at the operation's end, which leaves the working directory empty.
    OnLoop(h, [](CChainSocket& s) { EXPECT_TRUE(s.WorkingDir().empty()); });
}

}  // namespace
