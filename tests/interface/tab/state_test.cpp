// The tab state: server and title, last server and path, the rules for new
// remote listings, local directories, security details, and synchronised
// browsing with its mappings and every message of its failure table.

#include "message_box_recorder.h"
#include "tab_test_support.h"

#include "engine/kestrelon_engine.h"
#include "engine/listing/directory_listing.h"
#include "engine/notification.h"
#include "engine/support/fake_protocol.h"
#include "interface/app/options.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/state.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ks::test::RecordingHandler;

// Builds a listing with no entries, only a path and flags, so tests can feed SetRemoteDir directly
// without a server.
std::shared_ptr<CDirectoryListing> Listing(const CServerPath& path, unsigned int flags = 0)
{
    auto listing = std::make_shared<CDirectoryListing>();
    listing->m_path = path;
    listing->m_flags = flags;
    return listing;
}

std::shared_ptr<CDirectoryListing> Listing(const char* path, unsigned int flags = 0)
{
    return Listing(CServerPath(path), flags);
}

// Starts from a parsed path and hands the name to AddSegment as one segment, so names such as
// "..", ".", an empty name, one with slashes or one with a NUL are not written into a path string.
CServerPath WithSegment(const char* path, const wxString& segment)
{
    CServerPath p(path);
    p.AddSegment(segment);
    return p;
}

// Each test gets one tab from TabHost, with heard registered on it for every notification, and a
// temporary folder whose data tree is what the synchronised-browsing tests map onto the remote
// /var tree; other lies outside that tree.
class StateTest : public ::testing::Test
{
public:
    StateTest()
    {
        for (int n = STATECHANGE_REMOTE_DIR; n < STATECHANGE_MAX; ++n) {
            // Registered as not blockable, so blocks set by the code under test never hide a
            // notification from heard.
            state.RegisterHandler(&heard, static_cast<t_statechange_notifications>(n), false);
        }
        root = ks::test::MakeTempDir("local");
        for (const char* dir : {"/data", "/data/www", "/data/www/site", "/data/log", "/other"}) {
            // The result of mkdir is not checked; a missing directory shows up later when
            // SetLocalDir refuses it.
            mkdir((root + dir).c_str(), 0700);
        }
    }

    // A local directory below the test's folder.
    CLocalPath Local(const std::string& below) const { return CLocalPath(wxString::FromUTF8(root + below)); }

    // Connected through the fake protocol, the commands done.
    void ConnectFake()
    {
        // Connect only starts the work; the loop then runs until the tab is idle, and heard is
        // cleared so each test sees only what it causes itself.
        ASSERT_TRUE(state.Connect(server, CServerPath("/")));
        ASSERT_TRUE(host.RunUntil([this] { return state.IsRemoteIdle(); }));
        ASSERT_NE(state.GetServer(), nullptr);
        heard.heard.clear();
    }

    // Local side in data/www/site, remote listing /var/www/site, synchronised
    // browsing on: the roots are data/ and /var.
    void SyncOn()
    {
        ASSERT_TRUE(state.SetLocalDir(Local("/data/www/site")));
        ASSERT_TRUE(state.SetRemoteDir(Listing("/var/www/site")));
        // Switched on last, after both sides are set, because the roots are derived from the
        // current local directory and the shown listing.
        ASSERT_TRUE(state.SetSyncBrowse(true));
        heard.heard.clear();
    }

    // A remote command that runs until EndBusy(), so that the tab is busy.
    void MakeBusy()
    {
        // With operations held, the fake keeps the NOOP unfinished until Finish, and the wait
        // below lasts until the fake has received it, so the tab is busy at the protocol rather
        // than merely queued.
        fake.SetHoldOperations(true);
        const size_t before = fake.Calls().size();
        state.GetCommandQueue()->ProcessCommand(std::make_unique<CRawCommand>("NOOP"));
        ASSERT_FALSE(state.IsRemoteIdle());
        ASSERT_TRUE(host.RunUntil([&] { return fake.Calls().size() > before; }));
    }

    void EndBusy()
    {
        // Completes the held operation with an OK reply and waits for idle before releasing the
        // hold, so later commands run straight through again.
        fake.Finish(KS_REPLY_OK);
        ASSERT_TRUE(host.RunUntil([this] { return state.IsRemoteIdle(); }));
        fake.SetHoldOperations(false);
    }

    std::vector<std::string> FakeCalls() { return fake.Calls(); }

    // What the existence check says of a missing local directory.
    std::string ErrorText(const char* below) const
    {
        // Takes the wording of the missing-directory error from CLocalPath::Exists itself, so
        // expected message texts follow whatever the platform reports.
        wxString error;
        Local(below).Exists(&error);
        return error.utf8_string();
    }

    ks::test::CFakeServer fake;
    ks::test::TabHost host;
    // Members initialise in declaration order: state needs host and heard is bound to state, so
    // these lines must keep this order.
    CState& state{host.NewTab()};
    RecordingHandler heard{&state};
    // Records each message box with its caption, text and style and answers it with its answer
    // field instead of showing it.
    ks::test::MessageBoxRecorder boxes;
    std::string root;
    CServer server{ks::test::FtpServer("example.com", 21)};
};

// A fresh tab shows the local root "/" but no remote listing, so GetRemotePath is empty rather
// than "/".
TEST_F(StateTest, ANewStateIsNotConnectedAndStartsAtTheRoot)
{
    EXPECT_EQ(state.GetTitle(), "Not connected");
    EXPECT_EQ(state.GetServer(), nullptr);
    EXPECT_EQ(state.GetLocalDir().GetPath(), "/");
    EXPECT_EQ(state.GetRemoteDir(), nullptr);
    EXPECT_TRUE(state.GetRemotePath().empty());
    EXPECT_TRUE(state.IsRemoteIdle());
    EXPECT_FALSE(state.IsRemoteConnected());
    EXPECT_FALSE(state.GetSyncBrowse());
}

// A server equal to the current one is ignored: no notification, and the listing stays. Any
// difference, even a connection limit that does not show in the title, counts as a new server.
TEST_F(StateTest, SetServerChangesNothingForAnEqualRecordNameAndLimit)
{
    state.SetServer(&server);
    EXPECT_EQ(state.GetTitle(), "user@example.com");
    state.SetRemoteDir(Listing("/a"));
    heard.heard.clear();

    CServer same = server;
    state.SetServer(&same);
    EXPECT_TRUE(heard.heard.empty());
    ASSERT_NE(state.GetRemoteDir(), nullptr);

    struct Change
    {
        const char* what;
        std::function<void(CServer&)> apply;
        const char* title;
    };
    // Each change has its expected title: a name is put in front, port 2121 switches to the URL
    // form, and the limit leaves the title as it was.
    const Change changes[] = {
        {"name", [](CServer& s) { s.SetName("Work"); }, "Work - user@example.com"},
        {"connection limit", [](CServer& s) { s.SetMaximumMultipleConnections(3); }, "user@example.com"},
        {"port", [](CServer& s) { s.SetHost("example.com", 2121); }, "ftp://user@example.com:2121"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Back to the original server, with a listing shown before each change, so the drop of the
        // listing can be seen.
        state.SetServer(&server);
        state.SetRemoteDir(Listing("/a"));
        heard.heard.clear();

        CServer other = server;
        change.apply(other);
        state.SetServer(&other);
        EXPECT_EQ(state.GetTitle(), change.title);
        // The listing is dropped, then the server announced.
        ASSERT_EQ(heard.heard.size(), 2u);
        EXPECT_EQ(heard.heard[0].notification, STATECHANGE_REMOTE_DIR);
        EXPECT_EQ(heard.heard[1].notification, STATECHANGE_SERVER);
        EXPECT_EQ(state.GetRemoteDir(), nullptr);
    }

    state.SetServer(nullptr);
    EXPECT_EQ(state.GetTitle(), "Not connected");
    EXPECT_EQ(state.GetServer(), nullptr);
}

// The last path follows the shown listing while connected and survives dropping the server;
// setting the same server again keeps it, another server clears it, and SetLastServer sets server
// and path together.
TEST_F(StateTest, TheLastPathIsKeptOnlyForTheLastServer)
{
    state.SetServer(&server);
    state.SetRemoteDir(Listing("/pub/files"));
    state.SetServer(nullptr);
    EXPECT_EQ(state.GetLastServer(), server);
    EXPECT_EQ(state.GetLastServerPath().GetPath(), "/pub/files");

    state.SetServer(&server);
    EXPECT_EQ(state.GetLastServerPath().GetPath(), "/pub/files");

    const CServer other = ks::test::FtpServer("other.example.com", 21);
    state.SetServer(&other);
    EXPECT_EQ(state.GetLastServer(), other);
    EXPECT_TRUE(state.GetLastServerPath().empty());

    state.SetLastServer(server, CServerPath("/x"));
    EXPECT_EQ(state.GetLastServer(), server);
    EXPECT_EQ(state.GetLastServerPath().GetPath(), "/x");
}

// Only one security record is kept: a certificate and SFTP details replace each other, each Set
// sends ENCRYPTION, and a change of server drops both.
TEST_F(StateTest, SecurityRecordsReplaceEachOtherAndGoWithTheServer)
{
    state.SetServer(&server);
    CCertificateNotification certificate("example.com", 21, "TLS1.3", "ECDHE", "AES-256-GCM", "AEAD", {});
    CSftpEncryptionNotification sftp;
    sftp.cipherClientToServer = "aes256-ctr";

    const CCertificateNotification* keptCertificate = nullptr;
    const CSftpEncryptionNotification* keptSftp = nullptr;
    state.SetCertificate(certificate);
    EXPECT_TRUE(state.GetSecurityInfo(keptCertificate));
    EXPECT_EQ(keptCertificate->GetHost(), "example.com");
    // The state holds its own copy, not the caller's object.
    EXPECT_NE(keptCertificate, &certificate);
    EXPECT_FALSE(state.GetSecurityInfo(keptSftp));

    state.SetSftpEncryptionInfo(sftp);
    EXPECT_FALSE(state.GetSecurityInfo(keptCertificate));
    ASSERT_TRUE(state.GetSecurityInfo(keptSftp));
    EXPECT_EQ(keptSftp->cipherClientToServer, "aes256-ctr");
    EXPECT_EQ(heard.Count(STATECHANGE_ENCRYPTION), 2);

    CServer other = server;
    other.SetHost("other.example.com", 21);
    state.SetServer(&other);
    EXPECT_FALSE(state.GetSecurityInfo(keptSftp));
    EXPECT_FALSE(state.GetSecurityInfo(keptCertificate));
}

// Remote listings arriving: what is shown afterwards and what is sent.
struct ListingCase
{
    const char* name;
    const char* shown;  // nullptr: nothing shown
    const char* path;   // nullptr: no listing
    unsigned int flags;
    // modified is passed as SetRemoteDir's second argument; lastPathAfter is compared with
    // "/start", which every row sets before the listing arrives, and leftSubdir is what
    // GetLeftRemoteSubdir reports afterwards.
    bool modified;
    int sent;  // notification number, 0 for none
    const char* shownAfter;
    const char* lastPathAfter;
    const char* leftSubdir;
};

// Rules the rows encode: a modified listing only replaces the shown one at the same path and then
// sends REMOTE_DIR_MODIFIED; a failed listing of the shown path is ignored; a null listing clears
// what is shown unless modified; every non-null listing not marked modified sets the last path,
// even an ignored failed one. Going from /a/b to /a records "b" as the subdirectory left, failed
// or not.
const ListingCase listingCases[] = {
    {"first listing", nullptr, "/a", 0, false, STATECHANGE_REMOTE_DIR, "/a", "/a", ""},
    {"new directory", "/a", "/b", 0, false, STATECHANGE_REMOTE_DIR, "/b", "/b", ""},
    {"up one level", "/a/b", "/a", 0, false, STATECHANGE_REMOTE_DIR, "/a", "/a", "b"},
    {"same directory again", "/a", "/a", 0, false, STATECHANGE_REMOTE_DIR, "/a", "/a", ""},
    {"modified, shown path", "/a", "/a", 0, true, STATECHANGE_REMOTE_DIR_MODIFIED, "/a", "/start", ""},
    {"modified, other path", "/a", "/b", 0, true, 0, "/a", "/start", ""},
    {"modified, nothing shown", nullptr, "/b", 0, true, 0, nullptr, "/start", ""},
    {"failed, shown path", "/a", "/a", LISTING_FAILED, false, 0, "/a", "/a", ""},
    {"failed, other path", "/a", "/b", LISTING_FAILED, false, STATECHANGE_REMOTE_DIR, "/b", "/b", ""},
    {"failed, up one level", "/a/b", "/a", LISTING_FAILED, false, STATECHANGE_REMOTE_DIR, "/a", "/a", "b"},
    {"no listing", "/a", nullptr, 0, false, STATECHANGE_REMOTE_DIR, nullptr, "/start", ""},
    {"no listing, nothing shown", nullptr, nullptr, 0, false, 0, nullptr, "/start", ""},
    {"no listing, modified", "/a", nullptr, 0, true, 0, "/a", "/start", ""},
};

TEST_F(StateTest, NewRemoteListings)
{
    state.SetServer(&server);
    for (const ListingCase& c : listingCases) {
        SCOPED_TRACE(c.name);
        // Each row starts from nothing shown, then its shown listing, then the last path reset to
        // /start, so only what the row itself changes remains to be checked.
        state.SetRemoteDir(nullptr);
        if (c.shown) {
            state.SetRemoteDir(Listing(c.shown));
        }
        state.SetLastServer(server, CServerPath("/start"));
        heard.heard.clear();

        state.SetRemoteDir(c.path ? Listing(c.path, c.flags) : nullptr, c.modified);

        if (c.sent) {
            ASSERT_EQ(heard.heard.size(), 1u);
            EXPECT_EQ(heard.heard[0].notification, c.sent);
        }
        else {
            EXPECT_TRUE(heard.heard.empty());
        }
        EXPECT_EQ(state.GetRemotePath().GetPath(), c.shownAfter ? c.shownAfter : "");
        EXPECT_EQ(state.GetLastServerPath().GetPath(), c.lastPathAfter);
        EXPECT_EQ(state.GetLeftRemoteSubdir(), c.leftSubdir);
    }
}

TEST_F(StateTest, LocalDirectoriesAreCheckedRememberedAndAnnounced)
{
    wxString error;
    // A missing directory is refused with an error text, no change and no notification.
    EXPECT_FALSE(state.SetLocalDir(Local("/missing"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(state.GetLocalDir().GetPath(), "/");
    EXPECT_TRUE(heard.heard.empty());

    ASSERT_TRUE(state.SetLocalDir(Local("/data/www")));
    EXPECT_EQ(state.GetLocalDir(), Local("/data/www"));
    // An accepted directory is also stored as OPTION_LASTLOCALDIR.
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_LASTLOCALDIR), Local("/data/www").GetPath());
    EXPECT_EQ(heard.Count(STATECHANGE_LOCAL_DIR), 1);

    // Up one level remembers where it came from; anything else forgets.
    ASSERT_TRUE(state.SetLocalDir(wxString("..")));
    // Relative names are resolved against the current local directory.
    EXPECT_EQ(state.GetLocalDir(), Local("/data"));
    EXPECT_EQ(state.GetLeftLocalSubdir(), "www");
    ASSERT_TRUE(state.SetLocalDir(wxString("log")));
    EXPECT_EQ(state.GetLocalDir(), Local("/data/log"));
    EXPECT_EQ(state.GetLeftLocalSubdir(), "");
    // Though /data is one level above /data/log, the false third argument leaves no subdirectory
    // remembered.
    ASSERT_TRUE(state.SetLocalDir(Local("/data"), nullptr, false));
    EXPECT_EQ(state.GetLeftLocalSubdir(), "");

    EXPECT_FALSE(state.SetLocalDir(wxString("nothing-here"), &error));
    EXPECT_EQ(state.GetLocalDir(), Local("/data"));

    heard.heard.clear();
    // RefreshLocal sends LOCAL_DIR again without changing the directory.
    state.RefreshLocal();
    EXPECT_EQ(heard.Count(STATECHANGE_LOCAL_DIR), 1);
}

// Both calls report, as LOCAL_REFRESH_FILE data, the name of an entry directly inside the current
// directory: LocalDirCreated names the first level below however deep the new directory is,
// RefreshLocalFile only reports direct children with the trailing slash removed, and anything
// elsewhere, or the directory itself, sends nothing.
TEST_F(StateTest, CreatedAndRefreshedLocalEntriesReachTheListOfTheirDirectory)
{
    ASSERT_TRUE(state.SetLocalDir(Local("/data")));
    const wxString base = Local("/data").GetPath();
    struct Case
    {
        const char* name;
        bool created;  // LocalDirCreated, else RefreshLocalFile
        wxString path;
        const char* sent;  // nullptr: nothing
    };
    const Case cases[] = {
        {"created two levels below", true, base + "new/deeper/", "new"},
        {"created one level below", true, base + "new/", "new"},
        {"created: the directory itself", true, base, nullptr},
        {"created elsewhere", true, Local("/other/x").GetPath(), nullptr},
        {"file in the directory", false, base + "file.txt", "file.txt"},
        {"directory in the directory", false, base + "sub/", "sub"},
        {"file further down", false, base + "sub/file.txt", nullptr},
        {"file elsewhere", false, Local("/other").GetPath() + "file.txt", nullptr},
        {"the root itself", false, "/", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.heard.clear();
        if (c.created) {
            state.LocalDirCreated(CLocalPath(c.path));
        }
        else {
            state.RefreshLocalFile(c.path);
        }
        if (c.sent) {
            ASSERT_EQ(heard.heard.size(), 1u);
            EXPECT_EQ(heard.heard[0].notification, STATECHANGE_LOCAL_REFRESH_FILE);
            EXPECT_EQ(heard.heard[0].data, c.sent);
        }
        else {
            EXPECT_TRUE(heard.heard.empty());
        }
    }
}

// A state created straight through the context manager has no engine, so every remote call fails
// while the tab still counts as idle; a tab whose engine is destroyed after connecting behaves the
// same.
TEST_F(StateTest, WithoutAnEngineNothingConnectsOrLists)
{
    CState& bare = *CContextManager::Get()->CreateState();
    EXPECT_FALSE(bare.Connect(server, CServerPath("/")));
    EXPECT_FALSE(bare.Disconnect());
    bare.SetServer(&server);
    EXPECT_FALSE(bare.ChangeRemoteDir(CServerPath("/")));
    EXPECT_FALSE(bare.RefreshRemote());
    EXPECT_FALSE(bare.IsRemoteConnected());
    EXPECT_TRUE(bare.IsRemoteIdle());

    ConnectFake();
    state.DestroyEngine();
    EXPECT_FALSE(state.Connect(server, CServerPath("/")));
    EXPECT_FALSE(state.ChangeRemoteDir(CServerPath("/")));
    EXPECT_FALSE(state.RefreshRemote());
    EXPECT_TRUE(state.IsRemoteIdle());
}

TEST_F(StateTest, ConnectSetsTheServerAtOnceAndDisconnectDropsIt)
{
    // Connect sets the server and title before any reply and stays busy until the listing of the
    // given path has run.
    ASSERT_TRUE(state.Connect(server, CServerPath("/pub")));
    EXPECT_EQ(state.GetTitle(), "user@example.com");
    EXPECT_FALSE(state.IsRemoteIdle());
    ASSERT_TRUE(host.RunUntil([this] { return state.IsRemoteIdle(); }));
    EXPECT_TRUE(state.IsRemoteConnected());
    EXPECT_TRUE(state.ConnectSucceeded());
    // The fake logs each call as text; this is the one listing Connect queued.
    EXPECT_EQ(FakeCalls(), (std::vector<std::string>{"List /pub  4"}));

    // Refresh lists the shown directory again, from the server.
    state.SetRemoteDir(Listing("/pub"));
    ASSERT_TRUE(state.RefreshRemote());
    ASSERT_TRUE(host.RunUntil([this] { return state.IsRemoteIdle(); }));
    // The refresh of /pub is logged with other arguments than the listing at connect.
    EXPECT_EQ(FakeCalls().back(), "List /pub  1");

    // Busy: neither disconnect nor refresh.
    MakeBusy();
    EXPECT_FALSE(state.Disconnect());
    EXPECT_FALSE(state.RefreshRemote());
    EndBusy();

    heard.heard.clear();
    // Disconnect drops the server at once and sends SERVER, while the engine finishes
    // disconnecting in the loop.
    ASSERT_TRUE(state.Disconnect());
    EXPECT_EQ(state.GetServer(), nullptr);
    EXPECT_EQ(state.GetTitle(), "Not connected");
    EXPECT_EQ(heard.Count(STATECHANGE_SERVER), 1);
    ASSERT_TRUE(host.RunUntil([this] { return state.IsRemoteIdle(); }));
    EXPECT_FALSE(state.GetEngine()->IsConnected());
    // Nothing left to disconnect.
    EXPECT_TRUE(state.Disconnect());
    // The last server and the path of the last listing, /pub, outlive the disconnect.
    EXPECT_EQ(state.GetLastServer(), server);
    EXPECT_EQ(state.GetLastServerPath().GetPath(), "/pub");
}

// Synchronised browsing.

struct RootsCase
{
    const char* local;  // below the test's folder
    const char* remote;
    const char* localRoot;
    const char* remoteRoot;
};

// Roots are found by dropping the trailing segments the local and remote paths share, compared
// case-sensitively. /data/www/site with /var/www/site shares www/site, giving /data and /var;
// /x/site with /site leaves the remote root "/"; Site against site shares nothing, so both full
// paths are the roots.
TEST_F(StateTest, SyncRootsDropTheTrailingSegmentsBothSidesShare)
{
    // Extra directories for the rows that need them; as in the fixture, mkdir results are
    // unchecked.
    for (const char* dir : {"/data/www/Site", "/x", "/x/site", "/site"}) {
        mkdir((root + dir).c_str(), 0700);
    }
    const RootsCase cases[] = {
        {"/data/www/site", "/var/www/site", "/data", "/var"},
        {"/data/www/site", "/srv/site", "/data/www", "/srv"},
        {"/data/www/Site", "/var/www/site", "/data/www/Site", "/var/www/site"},
        {"/x/site", "/site", "/x", "/"},
        {"/data", "/", "/data", "/"},
    };
    for (const RootsCase& c : cases) {
        SCOPED_TRACE(c.local + std::string(" ") + c.remote);
        // Off first, so each row derives its roots anew and SetLocalDir applies at once instead of
        // going through the synchronised path.
        state.SetSyncBrowse(false);
        ASSERT_TRUE(state.SetLocalDir(Local(c.local)));
        state.SetRemoteDir(Listing(c.remote));
        ASSERT_TRUE(state.SetSyncBrowse(true));
        EXPECT_TRUE(state.GetSyncBrowse());
        // Each root maps onto the other; above the roots nothing maps.
        EXPECT_EQ(state.GetSynchronizedDirectory(CServerPath(c.remoteRoot)), Local(c.localRoot));
        EXPECT_EQ(state.GetSynchronizedDirectory(Local(c.localRoot)).GetPath(), c.remoteRoot);
        // The test's own folder lies above every local root, so it maps to nothing.
        EXPECT_TRUE(state.GetSynchronizedDirectory(CLocalPath(wxString::FromUTF8(root))).empty());
    }
}

// Switching on without a listing or an assumed root fails but still sends SYNC_BROWSE; with an
// assumed remote path it succeeds and the first listing then moves the local side. Repeating the
// current setting sends nothing.
TEST_F(StateTest, SwitchingSyncBrowsing)
{
    // Without a listing or an assumed root it stays off, but says so.
    EXPECT_FALSE(state.SetSyncBrowse(true));
    EXPECT_EQ(heard.Count(STATECHANGE_SYNC_BROWSE), 1);
    EXPECT_FALSE(state.GetSyncBrowse());

    // With an assumed root the first listing moves the local side.
    ASSERT_TRUE(state.SetLocalDir(Local("/data/www/site")));
    // /var/www/site stands in for a listing, so with local data/www/site the roots become data and
    // /var.
    EXPECT_TRUE(state.SetSyncBrowse(true, CServerPath("/var/www/site")));
    EXPECT_TRUE(state.SetSyncBrowse(true));
    // Two, not three: the repeated true changed nothing.
    EXPECT_EQ(heard.Count(STATECHANGE_SYNC_BROWSE), 2);
    state.SetRemoteDir(Listing("/var/log"));
    EXPECT_EQ(state.GetLocalDir(), Local("/data/log"));

    // Switching off returns false, and the second off is silent, leaving three notifications.
    EXPECT_FALSE(state.SetSyncBrowse(false));
    EXPECT_FALSE(state.SetSyncBrowse(false));
    EXPECT_EQ(heard.Count(STATECHANGE_SYNC_BROWSE), 3);
    EXPECT_TRUE(state.GetSynchronizedDirectory(CServerPath("/var/log")).empty());
}

struct RemoteToLocalCase
{
    const char* name;
    CServerPath remote;
    const char* local;  // below the test's folder; nullptr: no counterpart
};

// A remote directory maps only when it lies at or below the remote root and every segment below it
// is a usable local name; "..", ".", empty names, names with a slash or a NUL, and anything above
// or beside the root map to nothing, with or without character cleaning.
TEST_F(StateTest, RemoteDirectoriesMapToLocalOnesOnlyThroughSafeNames)
{
    SyncOn();
    const RemoteToLocalCase cases[] = {
        {"the root", CServerPath("/var"), "/data"},
        {"one below", CServerPath("/var/log"), "/data/log"},
        {"deeper", CServerPath("/var/www/site"), "/data/www/site"},
        {"above the root", CServerPath("/"), nullptr},
        {"beside the root", CServerPath("/etc/var"), nullptr},
        {"name cleaned by option 115", WithSegment("/var", "a:b"), "/data/a_b"},
        {"..", WithSegment("/var", ".."), nullptr},
        {".. further down", WithSegment("/var/log", ".."), nullptr},
        {".", WithSegment("/var", "."), nullptr},
        {"empty name", WithSegment("/var", ""), nullptr},
        {"name with a slash", WithSegment("/var", "../../etc"), nullptr},
        {"name with NUL", WithSegment("/var", wxString("a\0b", 3)), nullptr},
    };
    for (bool cleaning : {true, false}) {
        // With OPTION_INVALID_CHAR_REPLACE_ENABLE on, "a:b" is cleaned to "a_b"; with it off the
        // name passes unchanged, and only that row's expectation differs.
        COptions::Get()->SetIntOption(OPTION_INVALID_CHAR_REPLACE_ENABLE, cleaning ? 1 : 0);
        for (const RemoteToLocalCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (cleaning ? ", cleaning on" : ", cleaning off"));
            const CLocalPath local = state.GetSynchronizedDirectory(c.remote);
            if (!c.local) {
                EXPECT_TRUE(local.empty()) << local.GetPath();
            }
            else if (cleaning || std::string(c.name).find("115") == std::string::npos) {
                EXPECT_EQ(local, Local(c.local));
            }
            else {
                EXPECT_EQ(local, Local("/data/a:b"));
            }
        }
    }
}

// The reverse mapping: local directories at or below the data root map onto /var, while the test's
// folder above the root, the sibling other and the filesystem root map to nothing.
TEST_F(StateTest, LocalDirectoriesMapToRemoteOnes)
{
    SyncOn();
    EXPECT_EQ(state.GetSynchronizedDirectory(Local("/data")).GetPath(), "/var");
    EXPECT_EQ(state.GetSynchronizedDirectory(Local("/data/log")).GetPath(), "/var/log");
    EXPECT_EQ(state.GetSynchronizedDirectory(Local("/data/www/site")).GetPath(), "/var/www/site");
    EXPECT_TRUE(state.GetSynchronizedDirectory(Local("")).empty());
    EXPECT_TRUE(state.GetSynchronizedDirectory(Local("/other")).empty());
    EXPECT_TRUE(state.GetSynchronizedDirectory(CLocalPath("/")).empty());
}

// In synchronised mode ChangeRemoteDir only sends the listing; the local side moves when the
// awaited listing arrives, which sends REMOTE_DIR before LOCAL_DIR and stores the new local
// directory as the last one.
TEST_F(StateTest, ARemoteChangeMovesTheLocalSideWhenItsListingArrives)
{
    ConnectFake();
    SyncOn();
    ASSERT_TRUE(state.ChangeRemoteDir(CServerPath("/var"), "log"));
    ASSERT_TRUE(host.RunUntil([this] { return state.IsRemoteIdle(); }));
    EXPECT_EQ(FakeCalls().back(), "List /var log 0");
    // The fake protocol sends no listing: the local side has not moved.
    EXPECT_EQ(state.GetLocalDir(), Local("/data/www/site"));

    heard.heard.clear();
    // The listing that ChangeRemoteDir is waiting for, fed by hand.
    state.SetRemoteDir(Listing("/var/log"));
    EXPECT_EQ(state.GetLocalDir(), Local("/data/log"));
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_LASTLOCALDIR), Local("/data/log").GetPath());
    ASSERT_EQ(heard.heard.size(), 2u);
    EXPECT_EQ(heard.heard[0].notification, STATECHANGE_REMOTE_DIR);
    EXPECT_EQ(heard.heard[1].notification, STATECHANGE_LOCAL_DIR);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(state.GetSyncBrowse());

    // Only a listing awaited by a synchronised change moves it.
    state.SetRemoteDir(Listing("/var/www"));
    // /var/www arrived with no synchronised change waiting, so the local side stays at data/log.
    EXPECT_EQ(state.GetLocalDir(), Local("/data/log"));
}

// A local change in synchronised mode returns true but leaves the local directory as it was; it
// sends the listing of the mapped remote directory and moves the local side only when that listing
// arrives.
TEST_F(StateTest, ALocalChangeWaitsForTheRemoteListing)
{
    ConnectFake();
    SyncOn();
    ASSERT_TRUE(state.SetLocalDir(Local("/data/log")));
    EXPECT_EQ(state.GetLocalDir(), Local("/data/www/site"));
    ASSERT_TRUE(host.RunUntil([this] { return state.IsRemoteIdle(); }));
    EXPECT_EQ(FakeCalls().back(), "List /var/log  0");

    state.SetRemoteDir(Listing("/var/log"));
    EXPECT_EQ(state.GetLocalDir(), Local("/data/log"));
}

// A failed listing, whether delivered flagged LISTING_FAILED or through ListingFailed, ends the
// pending synchronised change without moving the local side, so the next local change goes ahead
// without the in-progress message.
TEST_F(StateTest, AFailedListingEndsASynchronisedChangeWithoutMovingTheLocalSide)
{
    ConnectFake();
    SyncOn();
    ASSERT_TRUE(state.ChangeRemoteDir(CServerPath("/var/log")));
    state.SetRemoteDir(Listing("/var/log", LISTING_FAILED));
    EXPECT_EQ(state.GetLocalDir(), Local("/data/www/site"));
    EXPECT_TRUE(boxes.boxes.empty());
    // The change is over: the local side may change again.
    ASSERT_TRUE(host.RunUntil([this] { return state.IsRemoteIdle(); }));
    EXPECT_TRUE(state.SetLocalDir(Local("/data/log")));

    ASSERT_TRUE(host.RunUntil([this] { return state.IsRemoteIdle(); }));
    ASSERT_TRUE(state.ChangeRemoteDir(CServerPath("/var/log")));
    ASSERT_TRUE(host.RunUntil([this] { return state.IsRemoteIdle(); }));
    // The second way to end the change: ListingFailed with an error reply instead of a failed
    // listing.
    state.ListingFailed(KS_REPLY_ERROR);
    EXPECT_TRUE(state.SetLocalDir(Local("/data/www")));
    EXPECT_TRUE(boxes.boxes.empty());
}

// Passing true as the last ChangeRemoteDir argument lets the change proceed while the remote side
// is busy, with no message and synchronised browsing still on.
TEST_F(StateTest, ABusyRemoteSideIsPassedOnlyWhenAsked)
{
    ConnectFake();
    SyncOn();
    MakeBusy();
    ASSERT_TRUE(state.ChangeRemoteDir(CServerPath("/var/log"), wxString(), 0, true));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(state.GetSyncBrowse());
}

// Every message of synchronised browsing: the setup, the action, the text
// and the kind of box, and what Yes and No lead to.
struct SyncMessageCase
{
    const char* name;
    // setup runs after synchronised browsing is switched on, action is the call that shows the
    // box, text builds the expected message, which may depend on the test's folder, and style is
    // the expected box style.
    std::function<void(StateTest&)> setup;
    std::function<bool(StateTest&)> action;
    std::function<std::string(StateTest&)> text;
    long style;
    // For a question: the action's result with Yes (synchronised browsing is
    // then off) and with No (still on). For a message: the result.
    bool yesResult;
    bool noResult;
};

// Each row runs once per answer, plain messages only with Yes, from the same start: remote side
// idle and synchronised browsing on at data/www/site and /var/www/site, with roots data and /var.
TEST_F(StateTest, EverySyncBrowsingMessageCarriesItsCaptionAndKind)
{
    const long question = wxYES_NO | wxICON_QUESTION;
    const auto nothing = [](StateTest&) {};
    // The first listing of a connection will move the local side.
    const auto assumedRoot = [](StateTest& t) {
        // Off first, so the following call switches it on afresh with the assumed root.
        t.state.SetSyncBrowse(false);
        t.state.SetSyncBrowse(true, CServerPath("/var/www/site"));
    };
    // The remote and local questions end the same two ways; the three listing rows only inform,
    // since their text says synchronised browsing has already been disabled, and their action
    // still returns true.
    const SyncMessageCase cases[] = {
        {"remote: subdirectory not applicable", nothing,
         [](StateTest& t) { return t.state.ChangeRemoteDir(CServerPath(), "sub"); },
         [](StateTest&) { return std::string("Could not get full remote path."); }, wxOK, false, false},
        {"remote: outside the root", nothing,
         [](StateTest& t) { return t.state.ChangeRemoteDir(CServerPath("/etc")); },
         [](StateTest&) {
             return std::string("The remote directory '/etc' is not below the synchronization root (/var).\n"
                                "Disable synchronized browsing and continue changing the remote directory?");
         },
         question, true, false},
        {"remote: busy", [](StateTest& t) { t.MakeBusy(); },
         [](StateTest& t) { return t.state.ChangeRemoteDir(CServerPath("/var/log")); },
         [](StateTest&) {
             return std::string("Another remote operation is already in progress, cannot change directory now.");
         },
         wxOK | wxICON_EXCLAMATION, false, false},
        {"remote: no local counterpart", nothing,
         [](StateTest& t) { return t.state.ChangeRemoteDir(WithSegment("/var", "..")); },
         [](StateTest&) {
             return std::string("Could not obtain corresponding local directory for the remote directory "
                                "'/var/..'.\nDisable synchronized browsing and continue changing the remote "
                                "directory?");
         },
         question, true, false},
        {"remote: local counterpart missing", nothing,
         [](StateTest& t) { return t.state.ChangeRemoteDir(CServerPath("/var/missing")); },
         [](StateTest& t) {
             // A missing local counterpart reports the text from Exists with the question added.
             return t.ErrorText("/data/missing") +
                    "\nDisable synchronized browsing and continue changing the remote directory?";
         },
         question, true, false},
        {"local: a synchronised change under way",
         [](StateTest& t) { ASSERT_TRUE(t.state.ChangeRemoteDir(CServerPath("/var/log"))); },
         [](StateTest& t) {
             // setup left a synchronised change to /var/log waiting for its listing, so this local
             // change is refused.
             return t.state.SetLocalDir(t.Local("/data"));
         },
         [](StateTest&) {
             return std::string(
                 "Cannot change directory, there already is a synchronized browsing operation in progress.");
         },
         wxOK, false, false},
        {"local: outside the root", nothing,
         [](StateTest& t) {
             return t.state.SetLocalDir(t.Local("/other"));
         },
         [](StateTest& t) {
             // Both paths in the text are full local paths inside the test's folder.
             return "The local directory '" + t.Local("/other").GetPath().utf8_string() +
                    "' is not below the synchronization root (" + t.Local("/data").GetPath().utf8_string() +
                    ").\nDisable synchronized browsing and continue changing the local directory?";
         },
         question, true, false},
        {"local: remote side busy", [](StateTest& t) { t.MakeBusy(); },
         [](StateTest& t) {
             return t.state.SetLocalDir(t.Local("/data/log"));
         },
         [](StateTest&) {
             return std::string("A remote operation is in progress and synchronized browsing is enabled.\n"
                                "Disable synchronized browsing and continue changing the local directory?");
         },
         question, true, false},
        {"listing: outside the root",
         assumedRoot,
         [](StateTest& t) { return t.state.SetRemoteDir(Listing("/etc")); },
         [](StateTest&) {
             return std::string("Current remote directory (/etc) is not below the synchronization root (/var).\n"
                                "Synchronized browsing has been disabled.");
         },
         wxOK, true, true},
        {"listing: no local counterpart",
         assumedRoot,
         [](StateTest& t) { return t.state.SetRemoteDir(Listing(WithSegment("/var", ".."))); },
         [](StateTest&) {
             return std::string("Could not obtain corresponding local directory for the remote directory "
                                "'/var/..'.\nSynchronized browsing has been disabled.");
         },
         wxOK, true, true},
        {"listing: local counterpart missing",
         assumedRoot,
         [](StateTest& t) { return t.state.SetRemoteDir(Listing("/var/missing")); },
         [](StateTest& t) {
             return t.ErrorText("/data/missing") +
                    "\nSynchronized browsing has been disabled.";
         },
         wxOK, true, true},
    };

    // Connected once for all rows; each iteration then resets the tab itself.
    ConnectFake();
    for (const SyncMessageCase& c : cases) {
        for (int answer : {wxYES, wxNO}) {
            const bool isQuestion = (c.style & wxYES_NO) != 0;
            if (!isQuestion && answer == wxNO) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + (answer == wxYES ? ", Yes" : ", No"));
            // Idle, synchronised browsing on at data/www/site and /var/www/site.
            if (!state.IsRemoteIdle() && fake.Calls().back() == "Raw NOOP") {
                EndBusy();
            }
            ASSERT_TRUE(host.RunUntil([this] { return state.IsRemoteIdle(); }));
            state.SetSyncBrowse(false);
            SyncOn();
            c.setup(*this);
            // Cleared after setup, so only the action's box is counted.
            boxes.boxes.clear();
            boxes.answer = answer;

            const bool result = c.action(*this);
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].caption, "Synchronized browsing");
            EXPECT_EQ(boxes.boxes[0].text, c.text(*this));
            EXPECT_EQ(boxes.boxes[0].style, c.style);
            EXPECT_EQ(result, answer == wxYES ? c.yesResult : c.noResult);
            // A question answered Yes, and every plain message but the
            // refusals while busy or changing, leave synchronised browsing
            // off.
            const bool refusal = !isQuestion && !c.yesResult;
            // Traced: "remote: busy" is plain with yesResult false, a refusal, so browsing stays
            // on; "listing: outside the root" is plain with yesResult true, so it is off; "local:
            // outside the root" answered No stays on.
            EXPECT_EQ(state.GetSyncBrowse(), (isQuestion && answer == wxNO) || refusal);
        }
    }
}

}  // namespace
