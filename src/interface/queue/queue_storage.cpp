/*
 * Keeps the queue in an SQLite file in the settings directory. It has tables for servers and
 * files, plus tables of local and remote paths that file rows refer to by id. Loading runs
 * BeginLoading, then NextServer (first with fromStart) and NextFile for each server, then
 * EndLoading. Only the process that gets the exclusive claim lock may load. Writes run under the
 * inter-process queue mutex, a shared claim and BEGIN IMMEDIATE. Each instance remembers the
 * server rows it read or wrote (m_ownedServers) and replaces only those, so rows of other
 * processes survive. Items receive their new row ids only after a successful commit.
 */
#include "interface/queue/queue_storage.h"

#include "interface/app/options.h"
#include "interface/queue/file_item.h"
#include "interface/queue/queue_storage_impl.h"
#include "interface/queue/server_item.h"

#include <sqlite3.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <map>
#include <string>

// When set, this runs right before every COMMIT.
std::function<void()> CQueueStorage::Impl::s_beforeCommitHook;

namespace {

struct Column
{
    const char* name;
    const char* definition;
};

constexpr Column kServerColumns[] = {
    {"id", "INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL"},
    {"host", "TEXT NOT NULL"},
    {"port", "INTEGER"},
    {"user", "TEXT"},
    {"password", "TEXT"},
    {"account", "TEXT"},
    {"protocol", "INTEGER"},
    {"type", "INTEGER"},
    {"logontype", "INTEGER"},
    {"timezone_offset", "INTEGER"},
    {"transfer_mode", "TEXT"},
    {"max_connections", "INTEGER"},
    {"encoding", "TEXT"},
    {"bypass_proxy", "INTEGER"},
    {"post_login_commands", "TEXT"},
    {"name", "TEXT"},
};

constexpr Column kFileColumns[] = {
    {"id", "INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL"},
    {"server", "INTEGER NOT NULL"},
    {"source_file", "TEXT"},
    {"target_file", "TEXT"},
    {"local_path", "INTEGER"},
    {"remote_path", "INTEGER"},
    {"download", "INTEGER NOT NULL"},
    {"size", "INTEGER"},
    {"error_count", "INTEGER"},
    {"priority", "INTEGER"},
    {"ascii_file", "INTEGER"},
    {"default_exists_action", "INTEGER"},
};

constexpr Column kPathColumns[] = {
    {"id", "INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL"},
    {"path", "TEXT NOT NULL"},
};

template<size_t N>
std::string CreateTableSql(const char* table, const Column (&columns)[N])
{
    // Example: the path columns give "CREATE TABLE IF NOT EXISTS local_paths (id INTEGER PRIMARY
    // KEY AUTOINCREMENT NOT NULL, path TEXT NOT NULL)".
    std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + table + " (";
    for (size_t i = 0; i < N; ++i) {
        sql += (i ? ", " : "") + std::string(columns[i].name) + " " + columns[i].definition;
    }
    return sql + ")";
}

template<size_t N>
std::string InsertSql(const char* table, const Column (&columns)[N])
{
    std::string names;
    std::string values;
    // Starts at 1 to leave out the id, which SQLite assigns. Values are named parameters; the path
    // columns give "INSERT INTO local_paths (path) VALUES (:path)".
    for (size_t i = 1; i < N; ++i) {
        names += (i > 1 ? ", " : "") + std::string(columns[i].name);
        values += (i > 1 ? "," : "") + std::string(":") + columns[i].name;
    }
    return std::string("INSERT INTO ") + table + " (" + names + ") VALUES (" + values + ")";
}

template<size_t N>
std::string SelectColumns(const Column (&columns)[N])
{
    std::string names;
    for (size_t i = 0; i < N; ++i) {
        names += (i ? ", " : "") + std::string(columns[i].name);
    }
    return "SELECT " + names;
}

int KioskMode()
{
    COptions* options = COptions::Get();
    // Without an options object, the kiosk mode reads as 0 and the settings directory as an empty
    // string.
    return options ? options->GetIntOption(OPTION_DEFAULT_KIOSKMODE) : 0;
}

wxString SettingsDirFromOptions()
{
    COptions* options = COptions::Get();
    return options ? options->GetStringOption(OPTION_DEFAULT_SETTINGSDIR) : wxString();
}

}  // namespace

CQueueStorage::Impl::Impl(const wxString& settingsDir) : m_path(settingsDir + "queue.sqlite3")
{
    // Statements are prepared only for an opened database. Otherwise they stay unprepared, and the
    // calls that test them fail.
    if (Open()) {
        PrepareStatements();
    }
}

CQueueStorage::Impl::~Impl()
{
    // Statements are finalized before the connection they belong to is closed.
    for (CSqliteStatement& statement : m_statements) {
        statement.Finalize();
    }
    if (m_db) {
        sqlite3_close(m_db);
    }
}

bool CQueueStorage::Impl::Open()
{
    const std::string path = m_path.utf8_string();
    // The file can hold passwords: created 0600 before SQLite opens it
    // (SQLite would create it by the umask), and made 0600 when it came
    // back wider (a settings folder restored from a backup). Its journals
    // take its mode.
    const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    // Failing to open the file here is ignored; sqlite3_open_v2 then decides.
    if (fd >= 0) {
        fchmod(fd, 0600);
        close(fd);
    }

    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite can return a handle even when opening fails, so it is closed here as well.
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    // A lock held by another connection is waited on for up to 5000 ms before a statement reports
    // SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 5000);

    if (!ExecuteSql(m_db, "PRAGMA encoding=\"UTF-16le\"")) {
        return false;
    }

    CSqliteStatement version;
    // user_version is set to 1 only when it reads 0 or less; a higher value is kept. The read is
    // reset before the write runs.
    if (version.Prepare(m_db, "PRAGMA user_version") && version.Step() == SQLITE_ROW && !version.IsNull(0) &&
        version.Int(0) <= 0) {
        version.Reset();
        ExecuteSql(m_db, "PRAGMA user_version = 1");
    }

    // Tables and the index are created only when missing; results are not checked.
    CreateTables();
    return true;
}

void CQueueStorage::Impl::CreateTables()
{
    ExecuteSql(m_db, CreateTableSql("servers", kServerColumns).c_str());
    ExecuteSql(m_db, CreateTableSql("files", kFileColumns).c_str());
    // The index serves the per-server file select and delete.
    ExecuteSql(m_db, "CREATE INDEX IF NOT EXISTS server_index ON files (server)");
    ExecuteSql(m_db, CreateTableSql("local_paths", kPathColumns).c_str());
    ExecuteSql(m_db, CreateTableSql("remote_paths", kPathColumns).c_str());
}

bool CQueueStorage::Impl::PrepareStatements()
{
    // The array order must match the Statement enum, because m_statements is indexed by it.
    const std::string sql[statement_count] = {
        InsertSql("servers", kServerColumns),
        InsertSql("files", kFileColumns),
        InsertSql("local_paths", kPathColumns),
        InsertSql("remote_paths", kPathColumns),
        SelectColumns(kServerColumns) + " FROM servers ORDER BY id ASC",
        SelectColumns(kFileColumns) + " FROM files WHERE server=:server ORDER BY id ASC",
        "SELECT id, path FROM local_paths",
        "SELECT id, path FROM remote_paths",
        "SELECT id FROM servers",
        "DELETE FROM servers WHERE id=:id",
        "DELETE FROM files WHERE server=:server",
        "DELETE FROM files WHERE id=:id",
        "DELETE FROM files",
        "DELETE FROM servers",
        "DELETE FROM local_paths",
        "DELETE FROM remote_paths",
        "DELETE FROM local_paths WHERE id NOT IN (SELECT local_path FROM files WHERE local_path IS NOT NULL)",
        "DELETE FROM remote_paths WHERE id NOT IN (SELECT remote_path FROM files WHERE remote_path IS NOT NULL)",
    };
    for (int i = 0; i < statement_count; ++i) {
        // Preparation stops at the first failure, leaving the later statements unprepared.
        if (!m_statements[i].Prepare(m_db, sql[i].c_str())) {
            return false;
        }
    }
    return true;
}

bool CQueueStorage::Impl::EnsureClaim()
{
    // A claim already held is reused; otherwise a new lock object takes a shared claim on the
    // ".claim" file.
    if (m_claim && m_claim->IsLocked()) {
        return true;
    }
    m_claim = std::make_unique<ks::platform::FileLock>((m_path + ".claim").utf8_string());
    return m_claim->Lock(ks::platform::FileLock::Mode::shared);
}

bool CQueueStorage::Impl::Step(Statement statement)
{
    // The reset makes the statement reusable. Only SQLITE_DONE counts as success, so this suits
    // statements that return no rows.
    const int rc = m_statements[statement].Step();
    m_statements[statement].Reset();
    return rc == SQLITE_DONE;
}

bool CQueueStorage::Impl::Commit()
{
    if (s_beforeCommitHook) {
        s_beforeCommitHook();
    }
    return ExecuteSql(m_db, "COMMIT");
}

bool CQueueStorage::Impl::BeginWrite()
{
    // BEGIN IMMEDIATE takes the write lock at once, so a competing writer meets the busy timeout
    // here rather than at its first write.
    if (!m_statements[insert_server] || !EnsureClaim() || !ExecuteSql(m_db, "BEGIN IMMEDIATE")) {
        return false;
    }
    // Path-id caches and the new-id lists live only within one transaction.
    ClearCaches();
    m_newIds.clear();
    m_newServers.clear();
    return true;
}

bool CQueueStorage::Impl::EndWrite(bool ok)
{
    ClearCaches();
    // A failed step or a failed commit rolls back, and the callers then return without applying
    // any new ids.
    if (!ok || !Commit()) {
        Rollback();
        return false;
    }
    return true;
}

void CQueueStorage::Impl::ApplyNewIds()
{
    for (const auto& [item, id] : m_newIds) {
        // Items receive their row ids only here, after the commit.
        item->SetStoredId(id);
    }
    m_newIds.clear();
}

void CQueueStorage::Impl::Rollback()
{
    ExecuteSql(m_db, "ROLLBACK");
}

void CQueueStorage::Impl::ClearCaches()
{
    m_localPathIds.clear();
    m_remotePathIds.clear();
    m_lastLocalPathId = -1;
    m_lastRemotePathId = -1;
    m_localPaths.clear();
    m_remotePaths.clear();
}

bool CQueueStorage::Impl::DeleteOwnedRows()
{
    // When every stored server row is this client's, the tables are simply
    // emptied (which also drops rows no client could load any more).
    bool onlyOwn = true;
    CSqliteStatement& ids = m_statements[select_server_ids];
    int rc;
    // Scans every stored server id; one id not owned here rules out emptying the tables.
    while ((rc = ids.Step()) == SQLITE_ROW) {
        if (!m_ownedServers.count(ids.Int(0))) {
            onlyOwn = false;
        }
    }
    ids.Reset();
    // A scan that ends in an error aborts the save.
    if (rc != SQLITE_DONE) {
        return false;
    }
    if (onlyOwn) {
        // The && chain stops at the first failed delete.
        return Step(delete_all_files) && Step(delete_all_servers) && Step(delete_all_local_paths) &&
               Step(delete_all_remote_paths);
    }

    // Otherwise each owned server loses its file rows and then its own row. Afterwards, path rows
    // no file refers to any more are removed.
    for (const int64_t id : m_ownedServers) {
        m_statements[delete_server_files].BindInt(1, id);
        m_statements[delete_server].BindInt(1, id);
        if (!Step(delete_server_files) || !Step(delete_server)) {
            return false;
        }
    }
    return Step(delete_unused_local_paths) && Step(delete_unused_remote_paths);
}

CQueueStorage::CQueueStorage() : CQueueStorage(SettingsDirFromOptions()) {}

CQueueStorage::CQueueStorage(const wxString& settingsDir) : impl_(std::make_unique<Impl>(settingsDir)) {}

CQueueStorage::~CQueueStorage() = default;

wxString CQueueStorage::GetDatabasePath() const
{
    return impl_->m_path;
}

void CQueueStorage::SetBusyTimeout(int milliseconds)
{
    if (impl_->m_db) {
        sqlite3_busy_timeout(impl_->m_db, milliseconds);
    }
}

void CQueueStorage::SetBeforeCommitHookForTesting(std::function<void()> hook)
{
    Impl::s_beforeCommitHook = std::move(hook);
}

bool CQueueStorage::BeginLoading()
{
    Impl& impl = *impl_;
    // The queue mutex is held from here until EndLoading; failing to get it fails loading.
    impl.m_loadingLock = std::make_unique<CInterProcessMutex>(MUTEX_QUEUE);
    if (!impl.m_loadingLock->IsLocked()) {
        impl.m_loadingLock.reset();
        return false;
    }
    if (impl.m_claim && impl.m_claim->IsLocked()) {
        // An instance that already holds a claim (it loaded or wrote before) may not load again.
        return impl.m_mayLoad = false;
    }
    impl.m_claim = std::make_unique<ks::platform::FileLock>((impl.m_path + ".claim").utf8_string());
    // The exclusive claim fails while any other process holds a claim, so only the first instance
    // loads the stored queue.
    impl.m_mayLoad = impl.m_claim->TryLock(ks::platform::FileLock::Mode::exclusive);
    if (!impl.m_mayLoad) {
        // A refused instance still takes a shared claim, which later loaders will see.
        impl.m_claim->Lock(ks::platform::FileLock::Mode::shared);
    }
    return impl.m_mayLoad;
}

void CQueueStorage::EndLoading()
{
    Impl& impl = *impl_;
    // After loading, the exclusive claim becomes shared so that other processes' shared write
    // claims no longer conflict with it.
    if (impl.m_mayLoad) {
        // Not atomic in flock(), which is harmless under the queue lock:
        // every change of a claim happens while it is held.
        impl.m_claim->Lock(ks::platform::FileLock::Mode::shared);
    }
    impl.m_mayLoad = false;
    impl.ClearCaches();
    impl.m_loadingLock.reset();
}

int64_t CQueueStorage::NextServer(CServer& server, bool fromStart)
{
    Impl& impl = *impl_;
    CSqliteStatement& select = impl.m_statements[Impl::select_servers];
    // -1 for an unprepared statement or an SQLite error, 0 when loading is not permitted or no
    // rows remain, otherwise the row id.
    if (!select) {
        return -1;
    }
    if (!impl.m_mayLoad) {
        return 0;
    }
    if (fromStart) {
        // The path tables are read into memory before the first server row.
        impl.ReadPaths();
        select.Reset();
    }
    for (;;) {
        const int rc = select.Step();
        if (rc == SQLITE_ROW) {
            // Read rows are this client's, valid or not: its next save
            // replaces them.
            impl.m_ownedServers.insert(select.Int(0));
            const int64_t id = impl.ParseServerRow(server);
            // Rows that parse to an id of 0 or less are skipped.
            if (id > 0) {
                return id;
            }
            continue;
        }
        select.Reset();
        return rc == SQLITE_DONE ? 0 : -1;
    }
}

int64_t CQueueStorage::NextFile(std::unique_ptr<CFileItem>& item, int64_t serverId)
{
    Impl& impl = *impl_;
    item.reset();
    CSqliteStatement& select = impl.m_statements[Impl::select_files];
    if (!select) {
        return -1;
    }
    if (!impl.m_mayLoad) {
        return 0;
    }
    // A positive serverId restarts the select for that server; any other value continues the
    // current one.
    if (serverId > 0) {
        select.Reset();
        select.BindInt(1, serverId);
    }
    for (;;) {
        const int rc = select.Step();
        if (rc == SQLITE_ROW) {
            const int64_t id = impl.ParseFileRow(item);
            if (id > 0) {
                item->SetStoredId(id);
                return id;
            }
            // Unparsable rows are skipped, and the item is cleared again.
            item.reset();
            continue;
        }
        select.Reset();
        return rc == SQLITE_DONE ? 0 : -1;
    }
}

bool CQueueStorage::SaveQueue(const std::vector<CServerItem*>& servers)
{
    Impl& impl = *impl_;
    // With kiosk mode 2 nothing is written, and the save reports success.
    if (KioskMode() == 2) {
        return true;
    }
    CInterProcessMutex lock(MUTEX_QUEUE);
    if (!lock.IsLocked() || !impl.BeginWrite()) {
        return false;
    }

    // A full save replaces every owned row with the servers given, stopping at the first failure.
    bool ok = impl.DeleteOwnedRows();
    for (size_t i = 0; ok && i < servers.size(); ++i) {
        ok = impl.SaveServer(*servers[i]);
    }
    if (!impl.EndWrite(ok)) {
        return false;
    }
    // Afterwards exactly the rows just written are owned; the earlier owned rows were deleted.
    impl.m_ownedServers = std::set<int64_t>(impl.m_newServers.begin(), impl.m_newServers.end());
    impl.ApplyNewIds();
    return true;
}

bool CQueueStorage::DeleteOwnRows()
{
    Impl& impl = *impl_;
    CInterProcessMutex lock(MUTEX_QUEUE);
    if (!lock.IsLocked() || !impl.BeginWrite()) {
        return false;
    }
    if (!impl.EndWrite(impl.DeleteOwnedRows())) {
        return false;
    }
    impl.m_ownedServers.clear();
    return true;
}

bool CQueueStorage::SaveChanges(const std::vector<CFileItem*>& added, const RemovedRows& removed)
{
    Impl& impl = *impl_;
    if (KioskMode() == 2) {
        return true;
    }
    CInterProcessMutex lock(MUTEX_QUEUE);
    if (!lock.IsLocked() || !impl.BeginWrite()) {
        return false;
    }

    bool ok = true;
    // File rows are deleted by id, whichever server row they belong to.
    for (size_t i = 0; ok && i < removed.files.size(); ++i) {
        impl.m_statements[Impl::delete_file].BindInt(1, removed.files[i]);
        ok = impl.Step(Impl::delete_file);
    }
    for (size_t i = 0; ok && i < removed.servers.size(); ++i) {
        // Server rows not owned by this instance are left alone.
        if (!impl.m_ownedServers.count(removed.servers[i])) {
            continue;
        }
        impl.m_statements[Impl::delete_server_files].BindInt(1, removed.servers[i]);
        impl.m_statements[Impl::delete_server].BindInt(1, removed.servers[i]);
        ok = impl.Step(Impl::delete_server_files) && impl.Step(Impl::delete_server);
    }

    // Server rows written in this save, by server item.
    std::map<const CQueueItem*, int64_t> written;
    for (size_t i = 0; ok && i < added.size(); ++i) {
        const CFileItem* item = added[i];
        const CQueueItem* server = item->GetParent();
        // Only files directly under a server item are stored.
        if (!server || server->GetType() != QueueItemType_Server) {
            continue;
        }
        int64_t serverId = server->GetStoredId();
        const auto known = written.find(server);
        if (known != written.end()) {
            serverId = known->second;
        }
        else if (serverId <= 0 || !impl.m_ownedServers.count(serverId) ||
                 std::find(removed.servers.begin(), removed.servers.end(), serverId) != removed.servers.end()) {
            ok = impl.SaveServerRow(static_cast<const CServerItem&>(*server), serverId);
            written[server] = serverId;
        }
        ok = ok && impl.SaveItem(*item, serverId);
    }
    if (!impl.EndWrite(ok)) {
        return false;
    }
    // Ownership follows the committed changes: removed servers leave the set and newly written
    // ones join it.
    for (const int64_t id : removed.servers) {
        impl.m_ownedServers.erase(id);
    }
    impl.m_ownedServers.insert(impl.m_newServers.begin(), impl.m_newServers.end());
    impl.ApplyNewIds();
    return true;
}

bool CQueueStorage::CompactIfFragmented()
{
    Impl& impl = *impl_;
    if (!impl.m_db) {
        return false;
    }
    CSqliteStatement freePages;
    CSqliteStatement pages;
    if (!freePages.Prepare(impl.m_db, "PRAGMA freelist_count") || freePages.Step() != SQLITE_ROW ||
        !pages.Prepare(impl.m_db, "PRAGMA page_count") || pages.Step() != SQLITE_ROW) {
        return false;
    }
    const int64_t free = freePages.Int(0);
    const int64_t total = pages.Int(0);
    freePages.Reset();
    pages.Reset();
    // Vacuums once free pages make up a quarter or more of the file. Example: 25 free of 100 gives
    // 100 < 100, false, so it vacuums; 24 free gives 96 < 100, so it returns true without
    // vacuuming.
    if (total <= 0 || free * 4 < total) {
        return true;
    }
    CInterProcessMutex lock(MUTEX_QUEUE);
    // VACUUM rewrites the whole file, so it runs under the queue mutex.
    return lock.IsLocked() && ExecuteSql(impl.m_db, "VACUUM");
}
