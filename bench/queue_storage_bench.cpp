// The queue database with a million files: saving, replacing, loading and an
// incremental save through CQueueStorage, against the same rows written and
// read by a plain SQLite loop (one transaction, statements reused, values
// bound), which is the floor for this schema.
//
// queue_storage_bench [files]   (default 1000000)

#include "engine/local/local_path.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/app/ipc_mutex.h"
#include "interface/queue/file_item.h"
#include "interface/queue/queue_storage.h"
#include "interface/queue/server_item.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Wall time since `start` in seconds, on the steady clock so clock adjustments cannot skew it.
double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Prints the message and exits with status 1. [[noreturn]] lets callers use it without a following
// return.
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Returns -1 when stat fails, which the size line then prints as -0.0 MB.
long long FileSize(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Three servers; the files lie in 1,000 local and 1,000 remote directories,
// a run of neighbouring files in each, as a folder queues them.
std::vector<std::unique_ptr<CServerItem>> MakeQueue(int files)
{
    std::vector<std::unique_ptr<CServerItem>> servers;
    for (int s = 0; s < 3; ++s) {
        CServer server;
        server.SetProtocol(FTP);
        server.SetHost(wxString::Format("server%d.example.com", s), 21);
        server.SetLogonType(NORMAL);
        server.SetUser("user", "password");
        servers.push_back(std::make_unique<CServerItem>(server));
    }
    // The 1,000 local and remote paths are built once and picked by index for every file.
    std::vector<CLocalPath> locals;
    std::vector<CServerPath> remotes;
    for (int d = 0; d < 1000; ++d) {
        locals.emplace_back(wxString::Format("/home/user/downloads/project/dir%d/", d));
        remotes.emplace_back(wxString::Format("/pub/mirror/project/dir%d/", d), UNIX);
    }
    // File i goes to server i%3 and directory i/1000%1000, with size 1000+i. The third constructor
    // argument is false for every fourth file. For example, i=2,345 goes to server 2 and directory
    // 2, gets true and size 3,345. Past a million files the directories wrap around.
    for (int i = 0; i < files; ++i) {
        auto* item = new CFileItem(nullptr, true, i % 4 != 0, wxString::Format("file-%07d.tar.gz", i), wxString(),
                                   locals[i / 1000 % 1000], remotes[i / 1000 % 1000], 1000 + i);
        servers[i % 3]->AddChild(item);
    }
    return servers;
}

// Non-owning pointers for SaveQueue; the vector of unique_ptrs keeps ownership.
std::vector<CServerItem*> Pointers(const std::vector<std::unique_ptr<CServerItem>>& servers)
{
    std::vector<CServerItem*> out;
    for (const auto& s : servers) {
        out.push_back(s.get());
    }
    return out;
}

// Walks the servers with NextServer (true on the first call, false after), and within each server
// walks the files with NextFile(item, id) and then NextFile(item, 0). A result of 0 or less ends
// each walk. Only files are counted, and each item is discarded on the next step.
int Load(CQueueStorage& storage)
{
    int count = 0;
    storage.BeginLoading();
    CServer server;
    for (int64_t id = storage.NextServer(server, true); id > 0; id = storage.NextServer(server, false)) {
        std::unique_ptr<CFileItem> item;
        for (int64_t file = storage.NextFile(item, id); file > 0; file = storage.NextFile(item, 0)) {
            ++count;
        }
    }
    storage.EndLoading();
    return count;
}

// The same rows through bare SQLite: texts bound as UTF-8, paths as ids.
double RawSave(const std::string& path, int files)
{
    // Removing the file makes each run start from an empty database. Creating the schema happens
    // before the clock starts.
    unlink(path.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA encoding=\"UTF-16le\";"
                 "CREATE TABLE files (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, server INTEGER NOT NULL, "
                 "source_file TEXT, target_file TEXT, local_path INTEGER, remote_path INTEGER, download INTEGER NOT "
                 "NULL, size INTEGER, error_count INTEGER, priority INTEGER, ascii_file INTEGER, "
                 "default_exists_action INTEGER);"
                 "CREATE INDEX server_index ON files (server);",
                 nullptr, nullptr, nullptr);
    const auto start = Clock::now();
    // All inserts share one transaction and one commit, as the floor for this schema.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO files (server, source_file, target_file, local_path, remote_path, download, size, "
                       "error_count, priority, ascii_file, default_exists_action) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &insert, nullptr);
    char name[32];
    for (int i = 0; i < files; ++i) {
        const int n = std::snprintf(name, sizeof name, "file-%07d.tar.gz", i);
        // The bound values mirror MakeQueue: server i%3+1, local and remote path ids
        // i/1000%1000+1, download i%4!=0, size 1000+i, and priority 2.
        sqlite3_bind_int64(insert, 1, i % 3 + 1);
        // SQLITE_TRANSIENT makes SQLite copy the name, since the buffer is overwritten in the next
        // round.
        sqlite3_bind_text(insert, 2, name, n, SQLITE_TRANSIENT);
        sqlite3_bind_null(insert, 3);
        sqlite3_bind_int64(insert, 4, i / 1000 % 1000 + 1);
        sqlite3_bind_int64(insert, 5, i / 1000 % 1000 + 1);
        sqlite3_bind_int(insert, 6, i % 4 != 0);
        sqlite3_bind_int64(insert, 7, 1000 + i);
        sqlite3_bind_null(insert, 8);
        sqlite3_bind_int(insert, 9, 2);
        sqlite3_bind_int(insert, 10, 0);
        sqlite3_bind_null(insert, 11);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            Fail("raw insert failed");
        }
        // Reset lets the same prepared statement run again; every column is bound afresh each
        // round.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double seconds = Seconds(start);
    sqlite3_close(db);
    return seconds;
}

double RawLoad(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const auto start = Clock::now();
    long long sum = 0;
    // One query per server id, 1 to 3, each ordered by id, matching how Load goes server by
    // server.
    for (int server = 1; server <= 3; ++server) {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT id, server, source_file, target_file, local_path, remote_path, download, size, "
                           "error_count, priority, ascii_file, default_exists_action FROM files WHERE server=? ORDER "
                           "BY id ASC",
                           -1, &select, nullptr);
        sqlite3_bind_int(select, 1, server);
        while (sqlite3_step(select) == SQLITE_ROW) {
            // Summing the name length and the size forces both columns to be read. A sum of zero
            // means no row was read, and RawLoad returns -1.
            sum += sqlite3_column_bytes(select, 2) + sqlite3_column_int64(select, 7);
        }
        sqlite3_finalize(select);
    }
    const double seconds = Seconds(start);
    sqlite3_close(db);
    return sum ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi turns a non-numeric argument into 0 files.
    const int files = argc > 1 ? std::atoi(argv[1]) : 1000000;
    char dirTemplate[] = "/tmp/ks-queue-bench-XXXXXX";
    const std::string dir = std::string(mkdtemp(dirTemplate)) + "/";
    // The lock directory is set to the temporary folder before any CQueueStorage is created.
    CInterProcessMutex::SetLockDirectory(wxString::FromUTF8(dir));

    auto build = Clock::now();
    auto queue = MakeQueue(files);
    std::printf("queue of %d files built in %.2f s\n", files, Seconds(build));

    double save;
    double replace;
    double load;
    double loadVacuum;
    double incremental;
    long long size;
    {
        CQueueStorage storage(wxString::FromUTF8(dir));
        auto start = Clock::now();
        // The second SaveQueue writes over the rows the first one saved, and the file size is read
        // after it.
        if (!storage.SaveQueue(Pointers(queue))) {
            Fail("save failed");
        }
        save = Seconds(start);
        start = Clock::now();
        if (!storage.SaveQueue(Pointers(queue))) {
            Fail("replacing save failed");
        }
        replace = Seconds(start);
        size = FileSize(dir + "queue.sqlite3");
    }
    {
        // A new storage object reopens the file, so the load starts from disk.
        CQueueStorage storage(wxString::FromUTF8(dir));
        auto start = Clock::now();
        if (Load(storage) != files) {
            Fail("load incomplete");
        }
        load = Seconds(start);
        start = Clock::now();
        if (!storage.CompactIfFragmented()) {
            Fail("compaction check failed");
        }
        // This figure is the load time plus the fragmentation check.
        loadVacuum = load + Seconds(start);

        // 20 new items queued after the load, one removed.
        std::vector<CFileItem*> added;
        for (int i = 0; i < 20; ++i) {
            auto* item = new CFileItem(nullptr, true, true, wxString::Format("new-%d", i), wxString(),
                                       CLocalPath("/home/user/new/"), CServerPath("/pub/new/", UNIX), 5);
            queue[0]->AddChild(item);
            added.push_back(item);
        }
        CQueueStorage::RemovedRows removed;
        // The removed row is the stored id of the second server's first child, read from the item
        // in memory.
        removed.files.push_back(static_cast<CFileItem*>(queue[1]->ChildAt(0, false))->GetStoredId());
        start = Clock::now();
        if (!storage.SaveChanges(added, removed)) {
            Fail("incremental save failed");
        }
        incremental = Seconds(start);
    }

    sqlite3* db = nullptr;
    sqlite3_open((dir + "queue.sqlite3").c_str(), &db);
    auto start = Clock::now();
    // VACUUM runs on a separate connection after the storage scope has closed, and is timed on its
    // own.
    sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
    const double vacuum = Seconds(start);
    sqlite3_close(db);

    // The raw floor writes its own file in the same folder, after the queue measurements.
    const double rawSave = RawSave(dir + "raw.sqlite3", files);
    const double rawLoad = RawLoad(dir + "raw.sqlite3");

    std::printf("| operation | ours s | raw SQLite s | ratio |\n|---|---:|---:|---:|\n");
    std::printf("| save into an empty file | %.2f | %.2f | %.2f |\n", save, rawSave, save / rawSave);
    std::printf("| replace the saved queue | %.2f | | |\n", replace);
    std::printf("| load | %.2f | %.2f | %.2f |\n", load, rawLoad, load / rawLoad);
    std::printf("| load and fragmentation check | %.2f | | |\n", loadVacuum);
    std::printf("| a VACUUM of the full file (not run at load) | %.2f | | |\n", vacuum);
    std::printf("| incremental save, 20 new items and 1 removed | %.4f | | |\n", incremental);
    std::printf("database size: %.1f MB\n", size / 1e6);

    // Removes the whole temporary folder; the exit status is 1 if the command fails.
    const std::string cleanup = "rm -rf '" + dir + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
