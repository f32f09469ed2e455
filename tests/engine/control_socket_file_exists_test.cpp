// The file-exists question before a transfer and what each answer does:
// which transfers ask at all, what the question carries, and for every
// action whether the transfer goes on, is skipped or asks again.

#include "engine/listing/directory_cache.h"
#include "engine/listing/directory_listing.h"
#include "engine/local/local_file_system.h"
#include "engine/reply_codes.h"
#include "engine/support/chain_protocol.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using ks::test::CChainSocket;
using ks::test::CEngineHarness;
using Action = CFileExistsNotification::OverwriteAction;

// 2024-05-01 12:00:00 UTC.
constexpr int64_t kLocalTime = 1714564800000;
// One hour in milliseconds, the unit CTimestamp takes. The cases put remote times one hour either
// side of the local files' time.
constexpr int64_t kHour = 3600 * 1000;

// Seconds accuracy is the default; a coarser accuracy changes how "newer" comparisons judge a
// time.
CTimestamp At(int64_t ms, CTimestamp::accuracy accuracy = CTimestamp::seconds)
{
    return CTimestamp(ms, accuracy);
}

// One entry of the cached remote listing; an invalid time means the listing does not know the
// time.
struct RemoteEntry
{
    wxString name;
    int64_t size;
    CTimestamp time;
};

// Fixture with a temporary folder holding two local files, "f" and "h", each of 100 bytes with
// modification time kLocalTime. Downloads and renames collide with these files.
class FileExists : public ks::test::ChainTest
{
protected:
    FileExists()
    {
        // "Same day" is a local date.
        setenv("TZ", "UTC", 1);
        // tzset makes the C library read TZ again, so day-accuracy comparisons use UTC days in
        // this process.
        tzset();
        dir = wxString::FromUTF8(ks::test::MakeTempDir("transfers")) + "/";
        for (const char* name : {"f", "h"}) {
            // The stream is a temporary, so the file is written and closed before its time is set
            // on the next line. A write after that could move the time again.
            std::ofstream(std::string((dir + name).utf8_str())) << std::string(100, 'x');
            CLocalFileSystem::SetModificationTime(dir + name, At(kLocalTime));
        }
    }

    // The cached listing of /r.
    void CacheRemote(const std::vector<RemoteEntry>& entries)
    {
        CDirectoryListing listing;
        listing.m_path = CServerPath("/r");
        listing.m_firstListTime = CUniqueTimestamp::Now();
        // SetCount sizes the listing first, and the entries are then filled in place by index.
        listing.SetCount(static_cast<unsigned int>(entries.size()));
        for (unsigned int i = 0; i < entries.size(); ++i) {
            listing[i].name = entries[i].name;
            listing[i].size = entries[i].size;
            listing[i].time = entries[i].time;
        }
        // The listing is stored under this fixture's server, so the engine's lookup of /r during
        // the transfer finds it.
        context.GetDirectoryCache().Store(listing, server);
    }

    // Starts the transfer; the question, or null when it went on at once.
    std::unique_ptr<CFileExistsNotification> Transfer(CEngineHarness& h, bool download, const wxString& local,
                                                      const wxString& remote)
    {
        // The journal and the log are cleared, so the checks that follow see only what this
        // transfer produced.
        sockets.ClearJournal();
        h.log.clear();
        // Execute answers WOULDBLOCK because the transfer goes on asynchronously; its outcome
        // arrives later through WaitForReply.
        EXPECT_EQ(h.engine.Execute(CFileTransferCommand(dir + local, CServerPath("/r"), remote, download,
                                                        t_transferSettings())),
                  KS_REPLY_WOULDBLOCK);
        OnLoop(h, [](CChainSocket&) {});
        return h.WaitFor<CFileExistsNotification>(NotificationId::asyncrequest, 0);
    }

    // Answers the question; the next question when one comes.
    std::unique_ptr<CFileExistsNotification> Answer(CEngineHarness& h, std::unique_ptr<CFileExistsNotification> q,
                                                    Action action, const wxString& renameTo = wxString())
    {
        q->action = action;
        q->renameTo = renameTo;
        // SetAsyncRequestReply takes the base notification type, so the answer is moved into a
        // base pointer first.
        std::unique_ptr<CAsyncRequestNotification> answer = std::move(q);
        EXPECT_TRUE(h.engine.SetAsyncRequestReply(answer));
        OnLoop(h, [](CChainSocket&) {});
        return h.WaitFor<CFileExistsNotification>(NotificationId::asyncrequest, 0);
    }

    const CServer server = MakeServer("exists.example");
    wxString dir;
};

TEST_F(FileExists, OnlyTransfersOntoSomethingThatExistsAsk)
{
    CEngineHarness h(context);
    Connect(h, server);
    // Only the remote "f" is listed, at minutes accuracy and one hour after the local files.
    CacheRemote({{"f", 200, At(kLocalTime + kHour, CTimestamp::minutes)}});

    // A download to a new local file and an upload of a file the server
    // does not show go ahead.
    EXPECT_FALSE(Transfer(h, true, "new", "f"));
    EXPECT_EQ(h.WaitForReply(), KS_REPLY_OK);
    // With no local file there is nothing to resume, so the journal shows resume=0.
    EXPECT_EQ(sockets.Entries(), std::vector<std::string>{"transfer new f resume=0"});
    EXPECT_FALSE(Transfer(h, false, "f", "absent"));
    EXPECT_EQ(h.WaitForReply(), KS_REPLY_OK);

    // A download onto a local file: the question carries both sides, the
    // remote time from the cached listing.
    sockets.SetTransferSetup([](CFileTransferOpData& record) {
        record.localSize = 100;
        record.remoteSize = 200;
        record.binaryMode = false;
    });
    auto q = Transfer(h, true, "f", "f");
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->isDownload);
    EXPECT_EQ(q->localName, dir + "f");
    EXPECT_EQ(q->localSize, 100);
    EXPECT_EQ(q->localModTime.GetMilliseconds(), kLocalTime);
    EXPECT_EQ(q->remoteName, "f");
    EXPECT_EQ(q->remoteDir, CServerPath("/r"));
    EXPECT_EQ(q->remoteSize, 200);
    EXPECT_EQ(q->remoteTime, At(kLocalTime + kHour, CTimestamp::minutes));
    EXPECT_TRUE(q->textMode);
    EXPECT_TRUE(q->resumable);
    EXPECT_FALSE(Answer(h, std::move(q), CFileExistsNotification::action_skip));
    EXPECT_EQ(h.WaitForReply(), KS_REPLY_OK);

    // An upload whose target size the protocol learned asks, even when the
    // listing does not show it.
    sockets.SetTransferSetup([](CFileTransferOpData& record) { record.remoteSize = 5; });
    q = Transfer(h, false, "f", "absent");
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->isDownload);
    // "absent" is not in the cached listing, so the question has no remote time.
    EXPECT_FALSE(q->remoteTime.IsValid());
    EXPECT_TRUE(q->resumable);
    EXPECT_FALSE(Answer(h, std::move(q), CFileExistsNotification::action_overwrite));
    EXPECT_EQ(h.WaitForReply(), KS_REPLY_OK);
}

TEST_F(FileExists, EachAnswerGoesOnSkipsOrAsksAgain)
{
    enum Outcome
    {
        transfer,
        skip,
        asks_again,
        fails
    };
    const std::optional<CTimestamp> noTime;
    // For if_newer, a download goes on only when the remote time is later than the local one, and
    // an upload only when it is earlier. An unknown time or local size lets the transfer go on.
    // Resume gives resume=1 only when the local size is known. A rename onto an existing name asks
    // again, and a rename out of the folder fails.
    const struct
    {
        const char* name;
        bool download;
        int64_t localSize;   // as the record knows it
        int64_t remoteSize;  // as the record knows it; also the cached entry's
        std::optional<CTimestamp> remoteTime;  // of the cached entry
        Action action;
        const char* renameTo;
        Outcome outcome;
        const char* result;  // journal entry, log line or reply code
    } cases[] = {
        {"overwrite", true, 100, 100, At(kLocalTime - kHour), CFileExistsNotification::action_overwrite, "",
         transfer, "transfer f f resume=0"},
        {"newer remote", true, 100, 100, At(kLocalTime + kHour), CFileExistsNotification::action_if_newer, "",
         transfer, "transfer f f resume=0"},
        {"older remote", true, 100, 100, At(kLocalTime - kHour), CFileExistsNotification::action_if_newer, "", skip,
         "Skipping download of /r/f"},
        // Known to the day only: the same day is not newer.
        {"same day", true, 100, 100, At(kLocalTime + kHour, CTimestamp::days),
         CFileExistsNotification::action_if_newer, "", skip, "Skipping download of /r/f"},
        {"remote time unknown", true, 100, 100, noTime, CFileExistsNotification::action_if_newer, "", transfer,
         "transfer f f resume=0"},
        {"same size", true, 100, 100, At(kLocalTime + kHour), CFileExistsNotification::action_if_size_differs, "",
         skip, "Skipping download of /r/f"},
        {"other size", true, 100, 200, At(kLocalTime - kHour), CFileExistsNotification::action_if_size_differs, "",
         transfer, "transfer f f resume=0"},
        {"local size unknown", true, -1, 100, noTime, CFileExistsNotification::action_if_size_differs, "", transfer,
         "transfer f f resume=0"},
        {"same size, older", true, 100, 100, At(kLocalTime - kHour),
         CFileExistsNotification::action_if_size_differs_or_newer, "", skip, "Skipping download of /r/f"},
        {"same size, newer", true, 100, 100, At(kLocalTime + kHour),
         CFileExistsNotification::action_if_size_differs_or_newer, "", transfer, "transfer f f resume=0"},
        {"resume", true, 100, 300, noTime, CFileExistsNotification::action_resume, "", transfer,
         "transfer f f resume=1"},
        {"resume without local size", true, -1, 300, noTime, CFileExistsNotification::action_resume, "", transfer,
         "transfer f f resume=0"},
        {"skip", true, 100, 200, noTime, CFileExistsNotification::action_skip, "", skip,
         "Skipping download of /r/f"},
        {"rename to a new name", true, 100, 200, noTime, CFileExistsNotification::action_rename, "g", transfer,
         "transfer g f resume=0"},
        {"rename to an existing name", true, 100, 200, noTime, CFileExistsNotification::action_rename, "h",
         asks_again, ""},
        {"rename out of the directory", true, 100, 200, noTime, CFileExistsNotification::action_rename, "../g",
         fails, "Invalid file name: ../g"},
        {"no answer", true, 100, 200, noTime, CFileExistsNotification::action_ask, "", fails, ""},
        {"upload, newer local", false, 100, 200, At(kLocalTime - kHour), CFileExistsNotification::action_if_newer,
         "", transfer, "transfer f f resume=0"},
        {"upload, older local", false, 100, 200, At(kLocalTime + kHour), CFileExistsNotification::action_if_newer,
         "", skip, "Skipping upload of "},
        {"upload, resume", false, 100, 50, noTime, CFileExistsNotification::action_resume, "", transfer,
         "transfer f f resume=1"},
        {"upload, rename to a listed name", false, 100, 200, noTime, CFileExistsNotification::action_rename,
         "listed", asks_again, ""},
        {"upload, rename to a new name", false, 100, 200, noTime, CFileExistsNotification::action_rename, "fresh",
         transfer, "transfer f fresh resume=0"},
    };

    CEngineHarness h(context);
    Connect(h, server);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh listing: "f" as the case describes it, plus "listed" of size 7,
        // the name an upload rename collides with.
        CacheRemote({{"f", c.remoteSize, c.remoteTime.value_or(CTimestamp())}, {"listed", 7, CTimestamp()}});
        // The record's sizes come from the case, so the comparisons work on these numbers instead
        // of the real 100-byte file.
        sockets.SetTransferSetup([&c](CFileTransferOpData& record) {
            record.localSize = c.localSize;
            record.remoteSize = c.remoteSize;
            record.useRemoteDir = true;
        });

        // "f" exists on both sides, so every case meets a question first.
        auto q = Transfer(h, c.download, "f", "f");
        ASSERT_TRUE(q);
        auto again = Answer(h, std::move(q), c.action, c.renameTo);
        switch (c.outcome) {
        case transfer:
            EXPECT_FALSE(again);
            EXPECT_EQ(h.WaitForReply(), KS_REPLY_OK);
            EXPECT_EQ(sockets.Entries(), std::vector<std::string>{c.result});
            break;
        case skip: {
            EXPECT_FALSE(again);
            EXPECT_EQ(h.WaitForReply(), KS_REPLY_OK);
            EXPECT_TRUE(sockets.Entries().empty());
            // A download's skip line names the remote path as the case gives it. An upload's line
            // ends with the local path, dir + "f".
            const wxString line = c.download ? wxString(c.result) : wxString(c.result) + dir + "f";
            EXPECT_EQ(h.log.front(), line);
            EXPECT_EQ(h.log.back(), "File transfer skipped");
            break;
        }
        case asks_again:
            ASSERT_TRUE(again);
            // A download rename changes the local name within the fixture folder. An upload rename
            // changes the remote name, and the question then carries the size of the listed entry
            // it collides with, 7.
            EXPECT_EQ(c.download ? again->localName : again->remoteName,
                      c.download ? dir + c.renameTo : wxString(c.renameTo));
            EXPECT_EQ(again->remoteSize, c.download ? c.remoteSize : 7);
            // The repeated question is answered with skip, so the transfer finishes before the
            // next case starts.
            EXPECT_FALSE(Answer(h, std::move(again), CFileExistsNotification::action_skip));
            EXPECT_EQ(h.WaitForReply(), KS_REPLY_OK);
            break;
        case fails:
            EXPECT_FALSE(again);
            const int code = h.WaitForReply();
            // Only the error bit is required; the other bits of the reply code are not checked.
            EXPECT_TRUE(code & KS_REPLY_ERROR) << code;
            EXPECT_TRUE(sockets.Entries().empty());
            // An empty result, as in the unanswered question, checks only that the transfer
            // failed.
            if (*c.result) {
                EXPECT_TRUE(h.Logged(c.result));
            }
            break;
        }
    }
}

}  // namespace
