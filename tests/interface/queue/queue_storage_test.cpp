/*
 * Tests the SQLite-backed queue store in the settings folder. The tests cover schema creation and
 * file mode, a round trip of every server and file column, kiosk modes, skipping of malformed
 * rows, incremental saves, compaction, and several client processes sharing one file. Load drives
 * the BeginLoading / NextServer / NextFile / EndLoading sequence. Names and Expected reduce queues
 * to sorted "host:file" strings so results can be compared. Child forks a process that talks to
 * the test over two pipes with one-character messages. The fixture's Sql helper opens the database
 * file directly to inspect or plant rows behind the storage's back.
 */
#include "interface/queue/queue_storage.h"
#include "queue_test_support.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using ks::test::MakeServer;

// One server read back from storage, with its row id and the file items loaded under it; it moves
// but is not copied, because the items are held by unique_ptr.
struct LoadedServer
{
    LoadedServer() = default;
    LoadedServer(LoadedServer&&) = default;
    LoadedServer& operator=(LoadedServer&&) = default;

    CServer server;
    // The row id returned by NextServer; it stays zero on a default-constructed value.
    int64_t id{};
    std::vector<std::unique_ptr<CFileItem>> items;
};

// Everything a starting client loads.
std::vector<LoadedServer> Load(CQueueStorage& storage, bool* mayLoad = nullptr)
{
    std::vector<LoadedServer> servers;
    // The claim result is only reported through mayLoad; the loop below runs either way, and the
    // tests expect it to find nothing when the claim fails.
    const bool claimed = storage.BeginLoading();
    if (mayLoad) {
        *mayLoad = claimed;
    }
    LoadedServer server;
    // Passing true starts at the first server and false continues from the previous one; a
    // non-positive id ends the walk. One LoadedServer is reused across iterations, which is why it
    // is reset after each push.
    for (int64_t id = storage.NextServer(server.server, true); id > 0; id = storage.NextServer(server.server, false)) {
        server.id = id;
        std::unique_ptr<CFileItem> item;
        // Passing the server id starts that server's files and 0 continues; each positive id means
        // item was filled with a new object.
        for (int64_t fileId = storage.NextFile(item, id); fileId > 0; fileId = storage.NextFile(item, 0)) {
            server.items.push_back(std::move(item));
        }
        servers.push_back(std::move(server));
        // Resets the moved-from value so the next server starts with no items and a zero id,
        // rather than relying on the state left behind by a move.
        server = LoadedServer();
    }
    // Called even when no server was found, so every BeginLoading is paired with an end.
    storage.EndLoading();
    return servers;
}

// The loaded queue as one text per item: "host:file".
std::vector<std::string> Names(const std::vector<LoadedServer>& servers)
{
    std::vector<std::string> names;
    for (const auto& server : servers) {
        for (const auto& item : server.items) {
            // Source and remote file are joined with no separator, so a file made with the name
            // "a" on host h reads "h:aa"; Expected doubles each name to produce the same form.
            names.push_back((server.server.GetHost() + ":" + item->GetSourceFile() + item->GetRemoteFile()).utf8_string());
        }
    }
    // Sorting makes comparisons independent of load order, so expected lists must be built in
    // sorted order too, e.g. "added.example.com" entries placed before "saved.example.com" ones.
    std::sort(names.begin(), names.end());
    return names;
}

// A queue of one server with the named downloads.
std::unique_ptr<CServerItem> Queue(const wxString& host, std::initializer_list<const char*> files)
{
    auto server = std::make_unique<CServerItem>(MakeServer(host));
    for (const char* name : files) {
        server->AddChild(ks::test::MakeFile(true, name));
    }
    return server;
}

// Produces the unsorted counterpart of Names; callers pass file names in order and append hosts
// alphabetically so the result matches the sorted output.
std::vector<std::string> Expected(const std::string& host, std::initializer_list<const char*> files)
{
    std::vector<std::string> names;
    for (const char* name : files) {
        names.push_back(host + ":" + name + name);
    }
    return names;
}

// A process that runs `body` and then waits until it is told to end (or is
// killed); the parent talks to it through two pipes.
class Child
{
public:
    // The pipes exist before fork, so both processes hold all four descriptors. The child runs
    // body, reports 'e', and blocks until Release; the parent returns at once with the child's
    // pid.
    explicit Child(const std::function<void(Child&)>& body)
    {
        EXPECT_EQ(pipe(toParent_), 0);
        EXPECT_EQ(pipe(toChild_), 0);
        pid_ = fork();
        if (pid_ == 0) {
            body(*this);
            Signal('e');
            WaitForParent();
            // _exit skips atexit handlers and static destructors, so the forked copy of the test
            // runner does not flush duplicated stdio buffers or tear down shared state on its way
            // out.
            _exit(0);
        }
    }
    // Only runs meaningfully in the parent, because the child leaves through _exit. A child not
    // yet reaped is killed and waited for; after Wait or Kill, pid_ is -1 and no signal is sent.
    ~Child()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {toParent_[0], toParent_[1], toChild_[0], toChild_[1]}) {
            close(fd);
        }
    }

    // In the child.
    void Signal(char c) { (void)!write(toParent_[1], &c, 1); }
    // Blocks until the parent writes one byte with Release; the byte's value is ignored.
    void WaitForParent()
    {
        char c;
        (void)!read(toChild_[0], &c, 1);
    }

    // In the parent.
    char WaitFor()
    {
        char c = 0;
        // Returns 0 when no byte is delivered, so an assertion expecting a letter fails instead of
        // matching garbage.
        return read(toParent_[0], &c, 1) == 1 ? c : 0;
    }
    void Release() { (void)!write(toChild_[1], "x", 1); }
    int Wait()
    {
        int status = 0;
        // Resetting pid_ keeps the destructor from signalling a pid that has already been reaped.
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    void Kill()
    {
        // SIGKILL runs no handlers or destructors in the child, so any open SQLite transaction is
        // abandoned exactly as in a crash.
        kill(pid_, SIGKILL);
        Wait();
    }

private:
    // Index 0 is the read end and 1 the write end, as pipe() fills them; the -1 defaults make
    // close in the destructor just fail with EBADF if pipe never ran.
    int toParent_[2]{-1, -1};
    int toChild_[2]{-1, -1};
    pid_t pid_{-1};
};

class QueueStorageTest : public ::testing::Test
{
protected:
    // The before-commit hook is static on CQueueStorage, so it is cleared after every test to keep
    // one test's hook out of the next.
    void TearDown() override { CQueueStorage::SetBeforeCommitHookForTesting(nullptr); }

    // settingsDir is joined without a separator, so it must already end in one.
    std::string DatabasePath() const { return options_.settingsDir + "queue.sqlite3"; }

    // Runs SQL on the database file directly; the first column of the first
    // row, when there is one.
    std::string Sql(const std::string& sql)
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(DatabasePath().c_str(), &db), SQLITE_OK);
        std::string result;
        // The callback fills result only while it is still empty, keeping the first column of the
        // first row and ignoring later rows. A NULL value leaves it empty. Returning 0 lets
        // sqlite3_exec run every statement, and errors are ignored, so a failing query yields an
        // empty string.
        sqlite3_exec(
            db, sql.c_str(),
            [](void* out, int count, char** values, char**) {
                auto* text = static_cast<std::string*>(out);
                if (text->empty() && count > 0 && values[0]) {
                    *text = values[0];
                }
                return 0;
            },
            &result, nullptr);
        // The connection is closed on every call so it never holds a lock that would interfere
        // with the storage's own transactions.
        sqlite3_close(db);
        return result;
    }

    ks::test::QueueOptions options_;
};

TEST_F(QueueStorageTest, TheFileIsCreatedPrivateWithItsSchema)
{
    {
        CQueueStorage storage;
        EXPECT_EQ(storage.GetDatabasePath(), wxString::FromUTF8(DatabasePath()));
    }
    // The storage object is already destroyed here, so mode and schema are checked on the finished
    // file.
    EXPECT_EQ(ks::test::Mode(DatabasePath()), 0600u);
    EXPECT_EQ(Sql("PRAGMA encoding"), "UTF-16le");
    EXPECT_EQ(Sql("PRAGMA user_version"), "1");
    // Ordering by rowid also checks creation order: the servers and files tables, then the index,
    // then the two path tables.
    EXPECT_EQ(Sql("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                  "ORDER BY rowid)"),
              "servers,files,server_index,local_paths,remote_paths");
    EXPECT_EQ(Sql("SELECT sql FROM sqlite_master WHERE name='servers'"),
              "CREATE TABLE servers (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, host TEXT NOT NULL, port INTEGER, "
              "user TEXT, password TEXT, account TEXT, protocol INTEGER, type INTEGER, logontype INTEGER, "
              "timezone_offset INTEGER, transfer_mode TEXT, max_connections INTEGER, encoding TEXT, bypass_proxy "
              "INTEGER, post_login_commands TEXT, name TEXT)");
    EXPECT_EQ(Sql("SELECT sql FROM sqlite_master WHERE name='files'"),
              "CREATE TABLE files (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, server INTEGER NOT NULL, "
              "source_file TEXT, target_file TEXT, local_path INTEGER, remote_path INTEGER, download INTEGER NOT NULL, "
              "size INTEGER, error_count INTEGER, priority INTEGER, ascii_file INTEGER, default_exists_action INTEGER)");
    EXPECT_EQ(Sql("SELECT sql FROM sqlite_master WHERE name='server_index'"),
              "CREATE INDEX server_index ON files (server)");
    EXPECT_EQ(Sql("SELECT sql FROM sqlite_master WHERE name='local_paths'"),
              "CREATE TABLE local_paths (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, path TEXT NOT NULL)");

    // A version newer than the storage's own is left as it is rather than rewritten or rebuilt on
    // open.
    Sql("PRAGMA user_version = 7");
    { CQueueStorage storage; }
    EXPECT_EQ(Sql("PRAGMA user_version"), "7") << "a later version is kept";
}

TEST_F(QueueStorageTest, AFileThatCameBackReadableByOthersIsTheUsersAloneAfterASave)
{
    { CQueueStorage storage; }
    // A settings folder restored from a backup that kept no modes.
    ASSERT_EQ(chmod(DatabasePath().c_str(), 0644), 0);
    // The save, not the earlier open, is expected to bring the mode back from 0644 to 0600.
    CServerItem server(MakeServer("normal.example.com", 21, NORMAL, "bob", "secret"));
    {
        CQueueStorage storage;
        ASSERT_TRUE(storage.SaveQueue({&server}));
    }
    EXPECT_EQ(ks::test::Mode(DatabasePath()), 0600u);
}

TEST_F(QueueStorageTest, AGeneratedQueueRoundTripsWithEveryColumnCase)
{
    std::vector<std::unique_ptr<CServerItem>> queue;

    CServer normal = MakeServer("normal.example.com", 2121, NORMAL, "bob", wxString::FromUTF8("pässword"));
    normal.SetPostLoginCommands({"SITE a", "SITE b"});
    normal.SetPasvMode(MODE_ACTIVE);
    normal.SetTimezoneOffset(-90);
    normal.SetMaximumMultipleConnections(3);
    normal.SetEncodingType(ENCODING_CUSTOM, "ISO-8859-15");
    normal.SetBypassProxy(true);
    normal.SetName("My server");
    CServer account = MakeServer("account.example.com", 21, ACCOUNT, "carol", "pw");
    account.SetAccount("ledger");
    account.SetPasvMode(MODE_PASSIVE);
    account.SetEncodingType(ENCODING_UTF8);
    CServer anonymous = MakeServer("anon.example.com", 21, ANONYMOUS);
    CServer ask = MakeServer("ask.example.com", 21, ASK, "dave", "");
    CServer sftp = MakeServer("sftp.example.com", 22, INTERACTIVE, "erin", "");
    sftp.SetProtocol(SFTP);

    for (const CServer& server : {normal, account, anonymous, ask, sftp}) {
        queue.push_back(std::make_unique<CServerItem>(server));
    }
    CServerItem& first = *queue[0];
    auto* plain = ks::test::MakeFile(true, "plain.bin", -1, "/home/u/", "/pub/");
    first.AddChild(plain);
    // An upload with a size above 2^32, checking that 64-bit sizes survive storage.
    auto* full = new CFileItem(nullptr, true, false, wxString::FromUTF8("läcal.txt"), "remote.txt", CLocalPath("/home/u/"),
                               CServerPath("/pub/sub/", UNIX), 12345678901LL);
    full->SetAscii(true);
    full->m_errorCount = 4;
    full->m_defaultExistsAction = 6;
    full->SetPriority(QueuePriority_highest);
    first.AddChild(full);
    auto* edit = ks::test::MakeFile(true, "edited.txt");
    // Remote edit transfers are skipped by saves, so only 4 of first's 5 children come back from
    // loading.
    edit->m_editKind = CEditHandler::remote;
    first.AddChild(edit);
    // Two folder items: a local one, and a remote one named "new". In the database the remote
    // folder is marked by local_path -1, and the local folder by remote_path -1 with no source
    // file.
    first.AddChild(new CFolderItem(nullptr, true, CLocalPath("/home/u/new dir/")));
    first.AddChild(new CFolderItem(nullptr, true, CServerPath("/pub/", UNIX), "new"));
    queue[1]->AddChild(ks::test::MakeFile(true, "a.txt", 0, "/home/u/", "/pub/"));
    // Beyond the 16-bit plane: a surrogate pair in the UTF-16 database.
    queue[2]->AddChild(ks::test::MakeFile(true, wxString::FromUTF8("smile \xF0\x9F\x98\x80.txt"), 1,
                                          wxString::FromUTF8("/home/\xE6\x99\xA8/"), "/pub/"));

    {
        CQueueStorage storage;
        std::vector<CServerItem*> servers;
        for (auto& s : queue) {
            servers.push_back(s.get());
        }
        ASSERT_TRUE(storage.SaveQueue(servers));
        EXPECT_GT(plain->GetStoredId(), 0);
        EXPECT_EQ(edit->GetStoredId(), 0) << "edit transfers are never stored";
        EXPECT_GT(first.GetStoredId(), 0);
    }
    // Paths used by several items, such as /home/u/, get a single row each time a save runs.
    EXPECT_EQ(Sql("SELECT count(*) FROM local_paths"), "3") << "each path once per save";
    EXPECT_EQ(Sql("SELECT post_login_commands FROM servers WHERE host='normal.example.com'"), "SITE a\nSITE b");
    EXPECT_EQ(Sql("SELECT password FROM servers WHERE host='normal.example.com'"), "pässword");
    EXPECT_EQ(Sql("SELECT count(*) FROM files WHERE size IS NULL AND error_count IS NULL"), "3");
    // 6 units for "smile ", 2 for the pair and 4 for ".txt" make 12, at two bytes each.
    EXPECT_EQ(Sql("SELECT length(CAST(source_file AS BLOB)) FROM files WHERE source_file LIKE 'smile%'"), "24")
        << "stored as UTF-16: 12 units, the pair counting two";
    EXPECT_EQ(Sql("SELECT source_file FROM files WHERE local_path=-1"), "new");
    EXPECT_EQ(Sql("SELECT count(*) FROM files WHERE remote_path=-1 AND source_file IS NULL AND ascii_file IS NULL"),
              "1");

    CQueueStorage storage;
    const auto loaded = Load(storage);
    ASSERT_EQ(loaded.size(), 5u);
    for (size_t i = 0; i < loaded.size(); ++i) {
        EXPECT_TRUE(loaded[i].server == queue[i]->GetServer()) << i;
        // The name is compared on its own in addition to the whole server.
        EXPECT_EQ(loaded[i].server.GetName(), queue[i]->GetServer().GetName());
    }
    EXPECT_EQ(loaded[0].server.GetPostLoginCommands(), (std::vector<wxString>{"SITE a", "SITE b"}));
    EXPECT_EQ(loaded[1].server.GetAccount(), "ledger");

    const auto& items = loaded[0].items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0]->GetSourceFile(), "plain.bin");
    EXPECT_EQ(items[0]->GetSize(), -1);
    EXPECT_FALSE(items[0]->Ascii());
    EXPECT_EQ(items[0]->GetStoredId(), plain->GetStoredId());
    EXPECT_TRUE(items[0]->queued());
    // Loaded items are standalone: no parent and already marked as queued.
    EXPECT_EQ(items[0]->GetParent(), nullptr);
    EXPECT_EQ(items[1]->GetSourceFile(), wxString::FromUTF8("läcal.txt"));
    EXPECT_EQ(*items[1]->GetTargetFile(), "remote.txt");
    EXPECT_FALSE(items[1]->Download());
    EXPECT_EQ(items[1]->GetSize(), 12345678901LL);
    EXPECT_TRUE(items[1]->Ascii());
    EXPECT_EQ(items[1]->m_errorCount, 4);
    EXPECT_EQ(items[1]->m_defaultExistsAction, 6);
    EXPECT_EQ(items[1]->GetPriority(), QueuePriority_highest);
    EXPECT_EQ(items[1]->GetRemotePath(), CServerPath("/pub/sub/", UNIX));
    EXPECT_EQ(items[2]->GetType(), QueueItemType_Folder);
    EXPECT_EQ(items[2]->GetLocalPath().GetPath(), "/home/u/new dir/");
    EXPECT_EQ(items[3]->GetType(), QueueItemType_Folder);
    EXPECT_EQ(items[3]->GetRemoteFile(), "new");
    EXPECT_EQ(items[3]->GetRemotePath(), CServerPath("/pub/", UNIX));
    ASSERT_EQ(loaded[1].items.size(), 1u);
    // A zero size must load as 0, distinct from the -1 of an unknown size.
    EXPECT_EQ(loaded[1].items[0]->GetSize(), 0);
    ASSERT_EQ(loaded[2].items.size(), 1u);
    EXPECT_EQ(loaded[2].items[0]->GetSourceFile(), wxString::FromUTF8("smile \xF0\x9F\x98\x80.txt"));
    EXPECT_EQ(loaded[2].items[0]->GetLocalPath().GetPath(), wxString::FromUTF8("/home/\xE6\x99\xA8/"));
}

TEST_F(QueueStorageTest, KioskModeStoresNoSecretsAndModeTwoWritesNothing)
{
    CServer account = MakeServer("account.example.com", 21, ACCOUNT, "carol", "pw");
    account.SetAccount("ledger");
    CServerItem normal(MakeServer("normal.example.com", 21, NORMAL, "bob", "secret"));
    CServerItem withAccount(account);
    // Mode 1 still saves, but drops passwords and accounts and stores logon type 2, which loads as
    // ASK with the user kept.
    options_->SetIntOption(OPTION_DEFAULT_KIOSKMODE, 1);
    {
        CQueueStorage storage;
        ASSERT_TRUE(storage.SaveQueue({&normal, &withAccount}));
    }
    EXPECT_EQ(Sql("SELECT count(*) FROM servers WHERE password IS NULL AND account IS NULL AND logontype=2"), "2");
    {
        CQueueStorage storage;
        const auto loaded = Load(storage);
        ASSERT_EQ(loaded.size(), 2u);
        EXPECT_EQ(loaded[0].server.GetLogonType(), ASK);
        EXPECT_EQ(loaded[0].server.GetUser(), "bob");
        EXPECT_EQ(loaded[0].server.GetPass(), "");

        // Under mode 2 both kinds of save report success but write nothing: neither the new server
        // nor the removal of loaded[0] reaches the file.
        options_->SetIntOption(OPTION_DEFAULT_KIOSKMODE, 2);
        CServerItem other(MakeServer("other.example.com"));
        EXPECT_TRUE(storage.SaveQueue({&other}));
        // The second argument lists file ids to remove and then server ids to remove.
        EXPECT_TRUE(storage.SaveChanges({}, {{}, {loaded[0].id}}));
    }
    EXPECT_EQ(Sql("SELECT group_concat(host, ',') FROM servers"), "normal.example.com,account.example.com");
}

TEST_F(QueueStorageTest, BrokenRowsAreSkippedAndTheRestLoads)
{
    { CQueueStorage storage; }
    // Row 1 of remote_paths holds a valid serialized path, so only the "garbage" row can make a
    // file fail on its remote path.
    const std::string remote = CServerPath("/pub/", UNIX).Serialize().utf8_string();
    Sql("INSERT INTO local_paths (id, path) VALUES (1, '/home/u/'), (2, ''), (3, 'relative/')");
    Sql("INSERT INTO remote_paths (id, path) VALUES (1, '" + remote + "'), (2, 'garbage')");
    // Servers: bad port, bad logon type, bad protocol, empty account, a good one.
    Sql("INSERT INTO servers (id, host, port, protocol, type, logontype) VALUES (1, 'badport', 70000, 0, 0, 0)");
    Sql("INSERT INTO servers (id, host, port, protocol, type, logontype) VALUES (2, 'badlogon', 21, 0, 0, 5)");
    Sql("INSERT INTO servers (id, host, port, protocol, type, logontype) VALUES (3, 'badproto', 21, 7, 0, 0)");
    Sql("INSERT INTO servers (id, host, port, protocol, type, logontype, user) VALUES (4, 'noacct', 21, 0, 0, 4, 'u')");
    Sql("INSERT INTO servers (id, host, port, protocol, type, logontype, post_login_commands) "
        "VALUES (5, 'good', 21, 0, 0, 0, 'a\n\nb\n')");
    // An empty host is also rejected, leaving "good" as the only loadable server.
    Sql("INSERT INTO servers (id, host, port) VALUES (6, '', 21)");
    // This file belongs to the rejected server 1 and is skipped along with it.
    Sql("INSERT INTO files (server, source_file, local_path, remote_path, download) VALUES (1, 'x', 1, 1, 1)");
    // Only ok1, ok2 and ok3 are valid. The others carry an out-of-range priority, an empty or NULL
    // name, a missing, empty or relative local path, a bad remote path, a size of -2, a negative
    // priority, or local_path -1 without being a folder.
    const char* files[] = {
        "(5, 'ok1', 1, 1, 1, NULL, NULL, NULL, NULL)",
        "(5, 'prio7', 1, 1, 1, NULL, 7, NULL, NULL)",
        "(5, '', 1, 1, 1, NULL, NULL, NULL, NULL)",
        "(5, NULL, 1, 1, 1, NULL, NULL, NULL, NULL)",
        "(5, 'nolocal', 9, 1, 1, NULL, NULL, NULL, NULL)",
        "(5, 'emptylocal', 2, 1, 1, NULL, NULL, NULL, NULL)",
        "(5, 'relativelocal', 3, 1, 1, NULL, NULL, NULL, NULL)",
        "(5, 'badremote', 1, 2, 1, NULL, NULL, NULL, NULL)",
        "(5, 'size', 1, 1, 1, -2, NULL, NULL, NULL)",
        "(5, 'negprio', 1, 1, 1, NULL, -1, NULL, NULL)",
        "(5, 'nofolder', -1, 1, 1, NULL, NULL, NULL, NULL)",
        "(5, 'ok2', 1, 1, 0, 5, 0, 1, 0)",
        "(5, 'ok3', 1, 1, 1, NULL, NULL, NULL, 8)",
    };
    for (const char* row : files) {
        Sql(std::string("INSERT INTO files (server, source_file, local_path, remote_path, download, size, priority, "
                        "ascii_file, default_exists_action) VALUES ") +
            row);
    }

    CQueueStorage storage;
    const auto loaded = Load(storage);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].server.GetHost(), "good");
    // The literal holds real newlines; empty lines are dropped when the commands are split.
    EXPECT_EQ(loaded[0].server.GetPostLoginCommands(), (std::vector<wxString>{"a", "b"}));
    ASSERT_EQ(loaded[0].items.size(), 3u);
    EXPECT_EQ(loaded[0].items[0]->GetSourceFile(), "ok1");
    EXPECT_EQ(loaded[0].items[1]->GetSourceFile(), "ok2");
    // Stored priority 0 maps to the lowest priority; 7 and -1 were rejected above.
    EXPECT_EQ(loaded[0].items[1]->GetPriority(), QueuePriority_lowest);
    EXPECT_EQ(loaded[0].items[1]->m_defaultExistsAction, -1) << "only 1 to 7 are taken";
    EXPECT_TRUE(loaded[0].items[1]->Ascii());
    EXPECT_EQ(loaded[0].items[2]->m_defaultExistsAction, -1);

    // The next save of this client replaces every row it read.
    CServerItem replacement(MakeServer("new.example.com"));
    // This client loaded the rows, so its save replaces all of them, including the skipped broken
    // ones and every path row that is no longer used.
    ASSERT_TRUE(storage.SaveQueue({&replacement}));
    EXPECT_EQ(Sql("SELECT group_concat(host, ',') FROM servers"), "new.example.com");
    EXPECT_EQ(Sql("SELECT count(*) FROM files"), "0");
    EXPECT_EQ(Sql("SELECT count(*) FROM local_paths"), "0");
}

TEST_F(QueueStorageTest, ASaveWaitsForAnotherWriterThenFailsAndKeepsTheSavedQueue)
{
    auto saved = Queue("saved.example.com", {"a", "b"});
    {
        CQueueStorage storage;
        ASSERT_TRUE(storage.SaveQueue({saved.get()}));
    }
    const std::string path = DatabasePath();
    // The child holds a write transaction (BEGIN IMMEDIATE) open without committing until the
    // parent releases it.
    Child writer([&](Child&) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO local_paths (path) VALUES ('/x/')", nullptr, nullptr, nullptr);
        // Holds the write transaction until the parent is done.
    });
    // 'e' arrives only after the body returned, so the write lock is certainly held from here on.
    ASSERT_EQ(writer.WaitFor(), 'e');

    {
        CQueueStorage storage;
        const auto loaded = Load(storage);
        EXPECT_EQ(Names(loaded), Expected("saved.example.com", {"a", "b"})) << "reading does not wait for the writer";
        // With a 100 ms busy timeout, both kinds of save give up and return false instead of
        // blocking on the lock.
        storage.SetBusyTimeout(100);
        auto other = Queue("other.example.com", {"c"});
        EXPECT_FALSE(storage.SaveQueue({other.get()}));
        EXPECT_FALSE(storage.SaveChanges({static_cast<CFileItem*>(other->ChildAt(0, false))}, {}));
    }
    // Released, the child exits without committing, so its insert is rolled back.
    writer.Release();
    writer.Wait();

    EXPECT_EQ(Sql("SELECT count(*) FROM local_paths WHERE path='/x/'"), "0") << "the writer never committed";
    CQueueStorage next;
    EXPECT_EQ(Names(Load(next)), Expected("saved.example.com", {"a", "b"}));
}

TEST_F(QueueStorageTest, AClientKilledInTheMiddleOfASaveLeavesThePreviousQueue)
{
    auto saved = Queue("saved.example.com", {"a", "b"});
    {
        CQueueStorage storage;
        ASSERT_TRUE(storage.SaveQueue({saved.get()}));
    }
    Child client([](Child& self) {
        CQueueStorage storage;
        Load(storage);
        // The hook runs inside SaveQueue just before commit. The child announces 'h' and blocks,
        // which gives the parent a point to kill it mid-transaction.
        CQueueStorage::SetBeforeCommitHookForTesting([&] {
            self.Signal('h');
            self.WaitForParent();
        });
        auto other = Queue("other.example.com", {"c", "d"});
        storage.SaveQueue({other.get()});
    });
    ASSERT_EQ(client.WaitFor(), 'h');
    // The uncommitted replacement is discarded, and the next open sees only the earlier queue.
    client.Kill();

    CQueueStorage storage;
    EXPECT_EQ(Names(Load(storage)), Expected("saved.example.com", {"a", "b"}));
}

TEST_F(QueueStorageTest, AClientKilledAfterLoadingLeavesTheItemsForTheNextStart)
{
    auto saved = Queue("saved.example.com", {"a", "b"});
    {
        CQueueStorage storage;
        ASSERT_TRUE(storage.SaveQueue({saved.get()}));
    }
    Child client([](Child& self) {
        CQueueStorage storage;
        self.Signal(Load(storage).size() == 1 ? 'l' : 'x');
    });
    // 'l' means the child saw the one saved server; the following 'e' means loading has finished.
    ASSERT_EQ(client.WaitFor(), 'l');
    ASSERT_EQ(client.WaitFor(), 'e');
    client.Kill();

    CQueueStorage storage;
    bool mayLoad = false;
    EXPECT_EQ(Names(Load(storage, &mayLoad)), Expected("saved.example.com", {"a", "b"}));
    // The killed client's claim does not block the next start from loading.
    EXPECT_TRUE(mayLoad);
}

TEST_F(QueueStorageTest, TwoClientsAtOnceBothKeepTheirQueues)
{
    auto mine = Queue("mine.example.com", {"a", "b"});
    auto storage = std::make_unique<CQueueStorage>();
    // This client makes its claim first, so the forked client below loads nothing and reports
    // mayLoad false.
    Load(*storage);
    ASSERT_TRUE(storage->SaveQueue({mine.get()}));

    Child other([](Child& self) {
        CQueueStorage storage;
        bool mayLoad = true;
        const bool empty = Load(storage, &mayLoad).empty();
        auto theirs = Queue("theirs.example.com", {"c"});
        const bool saved = storage.SaveQueue({theirs.get()});
        // The second save must add d without dropping c, and must leave this process's rows alone.
        theirs->AddChild(ks::test::MakeFile(true, "d"));
        const bool savedAgain = storage.SaveQueue({theirs.get()});
        self.Signal(empty && !mayLoad && saved && savedAgain ? 's' : 'x');
    });
    ASSERT_EQ(other.WaitFor(), 's');

    mine->AddChild(ks::test::MakeFile(true, "e"));
    // Saving while the other client is still alive must not remove its rows.
    ASSERT_TRUE(storage->SaveQueue({mine.get()}));
    ASSERT_EQ(other.WaitFor(), 'e');
    other.Release();
    other.Wait();
    // A save after the other client ended still keeps that client's saved items.
    ASSERT_TRUE(storage->SaveQueue({mine.get()}));
    storage.reset();

    // The next start, after both ended.
    CQueueStorage next;
    std::vector<std::string> expected = Expected("mine.example.com", {"a", "b", "e"});
    const auto theirs = Expected("theirs.example.com", {"c", "d"});
    expected.insert(expected.end(), theirs.begin(), theirs.end());
    EXPECT_EQ(Names(Load(next)), expected);
}

TEST_F(QueueStorageTest, ThreeClientsNeverLoadOneItemTwiceNorLoseOne)
{
    auto first = Queue("a.example.com", {"a1", "a2"});
    {
        CQueueStorage earlier;
        ASSERT_TRUE(earlier.SaveQueue({first.get()}));
    }
    auto a = std::make_unique<CQueueStorage>();
    ASSERT_EQ(Names(Load(*a)), Expected("a.example.com", {"a1", "a2"}));

    Child b([](Child& self) {
        CQueueStorage storage;
        const bool empty = Load(storage).empty();
        auto queue = Queue("b.example.com", {"b1"});
        self.Signal(empty && storage.SaveQueue({queue.get()}) ? 's' : 'x');
        // Keeps B alive, which is why C below cannot load. The first Release ends this wait; the
        // second ends Child's own wait after 'e'.
        self.WaitForParent();  // B runs on
    });
    ASSERT_EQ(b.WaitFor(), 's');

    // A exits, saving what it loaded.
    ASSERT_TRUE(a->SaveQueue({first.get()}));
    a.reset();
    // C starts while B runs: it loads nothing and saves an empty queue.
    {
        CQueueStorage c;
        bool mayLoad = true;
        // C cannot claim while B runs, so A's released items stay unloaded until a later start.
        EXPECT_TRUE(Load(c, &mayLoad).empty());
        EXPECT_FALSE(mayLoad);
        // An empty save by a client that loaded nothing must delete neither A's nor B's rows.
        EXPECT_TRUE(c.SaveQueue({}));
    }
    b.Release();
    ASSERT_EQ(b.WaitFor(), 'e');
    b.Release();
    b.Wait();

    CQueueStorage next;
    std::vector<std::string> expected = Expected("a.example.com", {"a1", "a2"});
    const auto fromB = Expected("b.example.com", {"b1"});
    expected.insert(expected.end(), fromB.begin(), fromB.end());
    EXPECT_EQ(Names(Load(next)), expected);
}

TEST_F(QueueStorageTest, AnIncrementalSaveWritesOnlyTheChanges)
{
    auto queue = Queue("saved.example.com", {"a", "b", "c"});
    {
        CQueueStorage storage;
        ASSERT_TRUE(storage.SaveQueue({queue.get()}));
    }
    const std::string idOfC = Sql("SELECT id FROM files WHERE source_file='c'");

    Child client([](Child& self) {
        CQueueStorage storage;
        auto loaded = Load(storage);
        CServerItem server(loaded[0].server);
        // The rebuilt item carries the loaded row id; the final load shows d stored under the
        // existing saved.example.com row.
        server.SetStoredId(loaded[0].id);
        for (auto& item : loaded[0].items) {
            server.AddChild(item.release());
        }
        auto* b = server.ChildAt(1, false);
        auto* d = ks::test::MakeFile(true, "d");
        server.AddChild(d);
        CServerItem added(MakeServer("added.example.com"));
        auto* e = ks::test::MakeFile(true, "e");
        added.AddChild(e);
        // Adds d to the existing server and e under a new one, and deletes b by id; no other row
        // is touched.
        const bool ok = storage.SaveChanges({d, e}, {{b->GetStoredId()}, {}});
        self.Signal(ok && d->GetStoredId() > 0 && added.GetStoredId() > 0 ? 's' : 'x');
    });
    ASSERT_EQ(client.WaitFor(), 's');
    // Killed without a full save, so only the incremental changes reach the file.
    client.Kill();

    EXPECT_EQ(Sql("SELECT id FROM files WHERE source_file='c'"), idOfC) << "the rest is not rewritten";
    CQueueStorage storage;
    std::vector<std::string> expected = Expected("saved.example.com", {"a", "c", "d"});
    const auto added = Expected("added.example.com", {"e"});
    expected.insert(expected.begin(), added.begin(), added.end());
    EXPECT_EQ(Names(Load(storage)), expected);
}

TEST_F(QueueStorageTest, TheFileIsCompactedOnlyWhenMuchOfItIsFree)
{
    auto big = std::make_unique<CServerItem>(MakeServer("big.example.com"));
    // 3000 files across 50 local folders make the file large enough that replacing the queue frees
    // most of its pages.
    for (int i = 0; i < 3000; ++i) {
        big->AddChild(ks::test::MakeFile(true, wxString::Format("file-with-a-long-name-%d.bin", i), i,
                                         wxString::Format("/home/u/%d/", i % 50)));
    }
    CQueueStorage storage;
    ASSERT_TRUE(storage.SaveQueue({big.get()}));
    const std::string fullPages = Sql("PRAGMA page_count");
    ASSERT_TRUE(storage.CompactIfFragmented());
    // Right after the first save there are no free pages, so compacting leaves the page count as
    // it is.
    EXPECT_EQ(Sql("PRAGMA page_count"), fullPages) << "nothing free, nothing to do";

    CServerItem small(MakeServer("small.example.com"));
    ASSERT_TRUE(storage.SaveQueue({&small}));
    // Replacing the queue frees pages but keeps them inside the file, so the size only drops once
    // compaction runs.
    EXPECT_EQ(Sql("PRAGMA page_count"), fullPages);
    ASSERT_TRUE(storage.CompactIfFragmented());
    EXPECT_LT(std::stoi(Sql("PRAGMA page_count")), std::stoi(fullPages) / 4);
    EXPECT_EQ(Sql("SELECT host FROM servers"), "small.example.com");
}

}  // namespace
