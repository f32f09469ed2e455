// The dispatch of a tab engine's notifications: order, listings from the
// cache or failed, questions, the hand-offs and what happens without them,
// engines no tab owns, and the owner's quit answer.

#include "tab_test_support.h"

#include "engine/kestrelon_engine.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/listing/directory_cache.h"
#include "engine/listing/directory_listing.h"
#include "engine/notification.h"
#include "engine/reply_codes.h"
#include "engine/support/fake_protocol.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/engine_notification_dispatch.h"
#include "interface/tab/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>

#include <memory>
#include <string>
#include <vector>

namespace {

using ks::test::CFakeControlSocket;
using ks::test::RecordingHandler;

// A listing of the given path with entries named file0 up to file(entries - 1), entry i having
// size i, stamped with the current time.
CDirectoryListing CachedListing(const char* path, int entries)
{
    CDirectoryListing listing;
    listing.m_path = CServerPath(path);
    listing.m_firstListTime = CUniqueTimestamp::Now();
    std::deque<CDirectoryListing::entry_holder> holders;
    for (int i = 0; i < entries; ++i) {
        CDirentry entry;
        entry.name = wxString::Format("file%d", i);
        entry.size = i;
        holders.emplace_back(entry);
    }
    // Assign builds the listing's entries from the holders.
    listing.Assign(holders);
    return listing;
}

class DispatchTest : public ::testing::Test
{
protected:
    DispatchTest()
    {
        // Every change from STATECHANGE_REMOTE_DIR up to STATECHANGE_MAX is recorded and lands in
        // the journal as "state:" plus its number, next to the handoff entries.
        for (int n = STATECHANGE_REMOTE_DIR; n < STATECHANGE_MAX; ++n) {
            state.RegisterHandler(&heard, static_cast<t_statechange_notifications>(n), false);
        }
        // Every handoff appends a prefixed entry to the same journal, so tests can check the order
        // across kinds.
        Dispatch().SetLogHandoff([this](std::unique_ptr<CLogmsgNotification> line) {
            journal.push_back("log:" + line->msg.utf8_string());
        });
        Dispatch().SetRequestHandoff([this](CKestrelonEngine& engine, std::unique_ptr<CAsyncRequestNotification> r) {
            EXPECT_EQ(&engine, state.GetEngine());
            const CCertificateNotification* kept = nullptr;
            // The " stored" suffix tells whether the state already held security info when the
            // request arrived.
            journal.push_back("request:" + std::to_string(static_cast<int>(r->GetRequestID())) +
                              (state.GetSecurityInfo(kept) ? " stored" : ""));
            // Requests are kept after the handoff, so the certificate test can compare its kept
            // pointer with them.
            requests.push_back(std::move(r));
        });
        Dispatch().SetQueueHandoff([this](CKestrelonEngine& engine, std::unique_ptr<CNotification> n) {
            EXPECT_EQ(&engine, state.GetEngine());
            journal.push_back("queue:" + std::to_string(static_cast<int>(n->GetID())));
        });
        Dispatch().SetActivityHandoff(
            [this](int direction) { journal.push_back("activity:" + std::to_string(direction)); });
    }

    CEngineNotificationDispatch& Dispatch() { return host.Dispatch(); }
    // The private part lets tests add notifications to the engine directly.
    CKestrelonEnginePrivate& Engine() { return CKestrelonEnginePrivate::Get(*state.GetEngine()); }

    void Connect()
    {
        ASSERT_TRUE(state.Connect(server, CServerPath("/")));
        // Waits for the connect, with its listing of "/", to end, then clears the records.
        ASSERT_TRUE(host.RunUntil([this] { return state.IsRemoteIdle(); }));
        heard.heard.clear();
        journal.clear();
    }

    // Runs `fn` on the engine's loop thread and waits for its end, without
    // running the GUI's events meanwhile: what it adds to the engine is all
    // there when the dispatch next runs.
    void OnLoopThread(std::function<void(CFakeControlSocket&)> fn)
    {
        // A shared_ptr keeps the lambda copyable while both sides still reach one promise.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        fake.Post([fn, done](CFakeControlSocket& socket) {
            fn(socket);
            done->set_value();
        });
        // Waits up to 30 seconds; a timeout fails the test instead of hanging it.
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }

    // Puts a listing into the directory cache.
    void Cache(const CDirectoryListing& listing)
    {
        // Uses the socket's current server, so tests call Cache only after Connect.
        OnLoopThread([&listing](CFakeControlSocket& socket) {
            socket.Engine().GetDirectoryCache().Store(listing, *socket.GetCurrentServer());
        });
    }

    // Adds from the test thread; the dispatch picks the notification up as the host runs.
    void Add(std::unique_ptr<CNotification> notification) { Engine().AddNotification(std::move(notification)); }

    ks::test::CFakeServer fake;
    ks::test::TabHost host;
    CState& state{host.NewTab()};
    std::vector<std::string> journal;
    RecordingHandler heard{&state, &journal, "state"};
    std::vector<std::unique_ptr<CAsyncRequestNotification>> requests;
    CServer server{ks::test::FtpServer("example.com", 21)};
};

TEST_F(DispatchTest, ABatchIsHandedOnInOrder)
{
    Connect();
    Cache(CachedListing("/a", 3));
    fake.SetHoldOperations(true);
    ASSERT_TRUE(state.ChangeRemoteDir(CServerPath("/a"), wxString(), LIST_FLAG_REFRESH));
    // Two calls: the connect's listing of "/" and this refresh, held open.
    ASSERT_TRUE(host.RunUntil([this] { return fake.Calls().size() == 2; }));
    journal.clear();

    // A log line, a listing and the operation's end, in one go.
    fake.Post([](CFakeControlSocket& socket) {
        socket.Engine().AddNotification(std::make_unique<CLogmsgNotification>(LogMessageType::Status, "line"));
        socket.Engine().AddNotification(std::make_unique<CDirectoryListingNotification>(CServerPath("/a")));
        // Ends the held refresh with OK, after the log line and the listing.
        socket.ResetOperation(KS_REPLY_OK);
    });
    ASSERT_TRUE(host.RunUntil([this] { return state.IsRemoteIdle(); }));
    // The engine adds its own lines and transfer status; what matters is
    // that the line comes before the listing, and that before the end.
    const auto at = [this](const char* entry) {
        // The index of an entry, or journal.size() when it is absent, which the assertion below
        // rules out for the end.
        return std::find(journal.begin(), journal.end(), entry) - journal.begin();
    };
    ASSERT_LT(at("state:9"), static_cast<long>(journal.size()));
    EXPECT_LT(at("log:line"), at("state:1"));
    EXPECT_LT(at("state:1"), at("state:9"));
    ASSERT_NE(state.GetRemoteDir(), nullptr);
    // The three cached entries are shown, not an empty listing.
    EXPECT_EQ(state.GetRemoteDir()->GetCount(), 3u);
    EXPECT_EQ(state.GetRemoteDir()->m_flags & LISTING_FAILED, 0u);
}

TEST_F(DispatchTest, ListingsComeFromTheCacheUnlessFailedOrGone)
{
    Connect();
    Cache(CachedListing("/a", 2));
    const struct
    {
        const char* name;
        const char* path;
        bool failed;
        bool modified;
        // -1 means no listing is shown at all.
        int entries;  // -1: no listing shown
        bool failedFlag;
    } cases[] = {
        {"cached", "/a", false, false, 2, false},
        {"failed although cached", "/a", true, false, 0, true},
        {"not cached", "/b", false, false, 0, true},
        {"failed, not cached", "/c", true, false, 0, true},
        {"no path", "", false, false, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Something else is shown first.
        state.SetRemoteDir(std::make_shared<CDirectoryListing>(CachedListing("/shown", 1)));
        heard.heard.clear();

        Add(std::make_unique<CDirectoryListingNotification>(CServerPath(c.path), c.modified, c.failed));
        ASSERT_TRUE(host.RunUntil([this] { return !heard.heard.empty(); }));
        EXPECT_EQ(heard.heard[0].notification, STATECHANGE_REMOTE_DIR);
        const auto shown = state.GetRemoteDir();
        // An empty path leaves no listing shown.
        if (c.entries < 0) {
            EXPECT_EQ(shown, nullptr);
            continue;
        }
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->m_path.GetPath(), c.path);
        EXPECT_EQ(shown->GetCount(), static_cast<unsigned int>(c.entries));
        EXPECT_EQ((shown->m_flags & LISTING_FAILED) != 0, c.failedFlag);
        if (c.failedFlag) {
            // Even a failed listing carries a valid first list time.
            EXPECT_TRUE(shown->m_firstListTime.GetTime().IsValid());
        }
    }

    // A modified listing of the shown directory comes from the cache too.
    state.SetRemoteDir(std::make_shared<CDirectoryListing>(CachedListing("/a", 0)));
    heard.heard.clear();
    // modified set for the shown path: a different change is reported, and the cached two entries
    // replace the shown empty listing.
    Add(std::make_unique<CDirectoryListingNotification>(CServerPath("/a"), true));
    ASSERT_TRUE(host.RunUntil([this] { return !heard.heard.empty(); }));
    EXPECT_EQ(heard.heard[0].notification, STATECHANGE_REMOTE_DIR_MODIFIED);
    EXPECT_EQ(state.GetRemoteDir()->GetCount(), 2u);
}

TEST_F(DispatchTest, ACertificateIsStoredBeforeItIsAsked)
{
    Connect();
    Add(std::make_unique<CCertificateNotification>("example.com", 21, "TLS1.3", "ECDHE", "AES-256-GCM", "AEAD",
                                                   std::vector<CCertificate>()));
    ASSERT_TRUE(host.RunUntil([this] { return !requests.empty(); }));
    // The state change comes before the request, and the request finds the security info already
    // stored.
    EXPECT_EQ(journal, (std::vector<std::string>{"state:11", "request:4 stored"}));
    const CCertificateNotification* kept = nullptr;
    ASSERT_TRUE(state.GetSecurityInfo(kept));
    // The stored certificate is a different object from the one handed on with the request.
    EXPECT_NE(kept, requests[0].get());
}

TEST_F(DispatchTest, FileExistsQuestionsGoToTheQueueOthersToTheRequestQueue)
{
    Connect();
    Add(std::make_unique<CFileExistsNotification>());
    Add(std::make_unique<CInteractiveLoginNotification>("Password?"));
    Add(std::make_unique<CHostKeyNotification>("example.com", 22, "SHA256:x"));
    Add(std::make_unique<CTransferStatusNotification>());
    Add(std::make_unique<CActiveNotification>(1));
    ASSERT_TRUE(host.RunUntil([this] { return journal.size() == 5; }));
    // The five entries keep the order of the Add calls.
    EXPECT_EQ(journal, (std::vector<std::string>{"queue:5", "request:1", "request:2", "queue:3", "activity:1"}));
}

TEST_F(DispatchTest, SecurityDetailsAndCreatedDirectoriesReachTheState)
{
    Connect();
    // A local directory is set, so a directory created below it can be reported relative to it.
    ASSERT_TRUE(state.SetLocalDir(CLocalPath(wxString::FromUTF8(ks::test::MakeTempDir("local")))));
    const CLocalPath local = state.GetLocalDir();
    heard.heard.clear();

    auto sftp = std::make_unique<CSftpEncryptionNotification>();
    sftp->kexAlgorithm = "curve25519-sha256";
    Add(std::move(sftp));
    Add(std::make_unique<CLocalDirCreatedNotification>(CLocalPath(local.GetPath() + "made/deeper/")));
    Add(std::make_unique<CDataNotification>(nullptr, 0));
    ASSERT_TRUE(host.RunUntil([this] { return heard.heard.size() == 2; }));
    EXPECT_EQ(heard.heard[0].notification, STATECHANGE_ENCRYPTION);
    EXPECT_EQ(heard.heard[1].notification, STATECHANGE_LOCAL_REFRESH_FILE);
    // Of "made/deeper/", only the first part below the local directory, "made", is reported.
    EXPECT_EQ(heard.heard[1].data, "made");
    const CSftpEncryptionNotification* kept = nullptr;
    ASSERT_TRUE(state.GetSecurityInfo(kept));
    EXPECT_EQ(kept->kexAlgorithm, "curve25519-sha256");
}

TEST_F(DispatchTest, WithoutHandoffsQuestionsAreRefused)
{
    Connect();
    // With every handoff cleared, the dispatch must answer questions itself.
    Dispatch().SetRequestHandoff(nullptr);
    Dispatch().SetQueueHandoff(nullptr);
    Dispatch().SetLogHandoff(nullptr);
    Dispatch().SetActivityHandoff(nullptr);

    // The fake connection asks for a password, then what to do with an
    // existing file; each refusal ends its command.
    state.GetCommandQueue()->ProcessCommand(std::make_unique<CRawCommand>("ASK 1"));
    state.GetCommandQueue()->ProcessCommand(std::make_unique<CRawCommand>("EXISTS"));
    Add(std::make_unique<CActiveNotification>(0));
    Add(std::make_unique<CTransferStatusNotification>());
    ASSERT_TRUE(host.RunUntil([this] { return state.IsRemoteIdle(); }));
    // After the connect's listing of "/".
    const auto calls = fake.Calls();
    // Five calls: the connect's listing, ASK 1, its reply, EXISTS and the answer to it.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[1], "Raw ASK 1");
    // rfind from position 0 is a prefix test.
    EXPECT_EQ(calls[2].rfind("Reply ", 0), 0u);
    EXPECT_EQ(calls[3], "Raw EXISTS");
    // Skipped: an unanswered question would end the transfer as an error.
    EXPECT_EQ(calls[4].substr(calls[4].size() - 9), " action 7");
}

TEST_F(DispatchTest, EventsOfEnginesNoTabOwnsAreIgnored)
{
    // A second engine on the host's context, using this dispatch but owned by no tab.
    CKestrelonEngine stray(host.Context());
    stray.Init(&Dispatch());
    CKestrelonEnginePrivate::Get(stray).AddNotification(
        std::make_unique<CLogmsgNotification>(LogMessageType::Status, "stray"));
    // Ours, after it: once it is handled, the stray event was too.
    Add(std::make_unique<CLogmsgNotification>(LogMessageType::Status, "ours"));
    ASSERT_TRUE(host.RunUntil([this] { return !journal.empty(); }));
    host.RunPending();
    EXPECT_EQ(journal, (std::vector<std::string>{"log:ours"}));
    // The stray notification was never taken from its engine.
    auto left = stray.GetNextNotification();
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(static_cast<CLogmsgNotification&>(*left).msg, "stray");
}

TEST_F(DispatchTest, TheOwnersQuitAnswerStopsTheDispatchAfterAnOperationEnd)
{
    Connect();
    fake.SetHoldOperations(true);
    state.GetCommandQueue()->ProcessCommand(std::make_unique<CRawCommand>("HELD"));
    // Two calls: the connect's listing and HELD, kept open.
    ASSERT_TRUE(host.RunUntil([this] { return fake.Calls().size() == 2; }));
    // Runs what is pending, so the journal holds nothing from before the question is set.
    host.RunPending();
    journal.clear();

    int asked = 0;
    Dispatch().SetQuitQuestion([&asked] {
        ++asked;
        return true;
    });
    OnLoopThread([](CFakeControlSocket& socket) {
        // The end and a later log line are added together on the loop thread, so both are waiting
        // when the dispatch next runs.
        socket.ResetOperation(KS_REPLY_OK);
        socket.Engine().AddNotification(std::make_unique<CLogmsgNotification>(LogMessageType::Status, "after"));
    });
    // The question is asked once, at the operation end.
    ASSERT_TRUE(host.RunUntil([&asked] { return asked == 1; }));
    host.RunPending();
    // The operation end reached the command queue; nothing after it was
    // handled, and it stays in the engine.
    EXPECT_TRUE(state.IsRemoteIdle());
    EXPECT_EQ(journal.back(), "state:9");
    std::unique_ptr<CNotification> left;
    // Drains what is left in the engine; the last notification is the "after" line.
    while (auto n = state.GetEngine()->GetNextNotification()) {
        left = std::move(n);
    }
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(static_cast<CLogmsgNotification&>(*left).msg, "after");
}

}  // namespace
