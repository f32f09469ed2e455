#pragma once

// Inside CQueueStorage: the database, its statements, the path caches and
// the rows this client owns.

#include "engine/local/local_path.h"
#include "engine/server_path.h"
#include "interface/app/ipc_mutex.h"
#include "interface/queue/queue_storage.h"
#include "interface/queue/sqlite_statement.h"
#include "platform/file_lock.h"

#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

class CQueueItem;

class CQueueStorage::Impl
{
public:
    explicit Impl(const wxString& settingsDir);
    ~Impl();

    enum Statement
    {
        insert_server,
        insert_file,
        insert_local_path,
        insert_remote_path,
        select_servers,
        select_files,
        select_local_paths,
        select_remote_paths,
        select_server_ids,
        delete_server,
        delete_server_files,
        delete_file,
        delete_all_files,
        delete_all_servers,
        delete_all_local_paths,
        delete_all_remote_paths,
        delete_unused_local_paths,
        delete_unused_remote_paths,

        statement_count
    };

    bool Open();
    void CreateTables();
    bool PrepareStatements();

    // Holds MUTEX_QUEUE while it lives, and makes sure this client holds a
    // claim.
    bool EnsureClaim();

    // Rows to build and rows to read.
    // The server row only; `id` receives the new row's id.
    bool SaveServerRow(const CServerItem& item, int64_t& id);
    // The server row and the rows of its files and folders.
    bool SaveServer(const CServerItem& item);
    bool SaveItem(const CFileItem& item, int64_t serverId);
    bool SaveFileRow(const CFileItem& item, int64_t serverId);
    bool SaveFolderRow(const CFileItem& item, int64_t serverId);
    int64_t LocalPathId(const CLocalPath& path);
    int64_t RemotePathId(const CServerPath& path);
    int64_t StoreLocalPath(const CLocalPath& path);
    int64_t StoreRemotePath(const CServerPath& path);
    int64_t ParseServerRow(CServer& server);
    int64_t ParseFileRow(std::unique_ptr<CFileItem>& item);
    void ReadPaths();

    // Deletes every row this client owns (within the running transaction).
    bool DeleteOwnedRows();
    bool Step(Statement statement);  // to SQLITE_DONE, then reset
    bool Commit();
    void Rollback();
    void ClearCaches();

    // A save's frame, with MUTEX_QUEUE held by the caller: the claim and an
    // open write transaction with nothing pending from an earlier save ...
    bool BeginWrite();
    // ... then the commit of what `ok` says went well, else the rollback.
    bool EndWrite(bool ok);
    // After the commit: the new row ids go to their items.
    void ApplyNewIds();

    wxString m_path;
    sqlite3* m_db{};
    CSqliteStatement m_statements[statement_count];

    std::unique_ptr<ks::platform::FileLock> m_claim;
    std::unique_ptr<CInterProcessMutex> m_loadingLock;
    bool m_mayLoad{};

    // Server rows this client owns; their file rows are its too.
    std::set<int64_t> m_ownedServers;

    std::unordered_map<wxString, int64_t> m_localPathIds;
    std::unordered_map<wxString, int64_t> m_remotePathIds;
    // Neighbouring items mostly share their directories.
    CLocalPath m_lastLocalPath;
    int64_t m_lastLocalPathId{-1};
    CServerPath m_lastRemotePath;
    int64_t m_lastRemotePathId{-1};
    std::map<int64_t, CLocalPath> m_localPaths;
    std::map<int64_t, CServerPath> m_remotePaths;

    // Ids given by the running save, applied once it is committed.
    std::vector<std::pair<CQueueItem*, int64_t>> m_newIds;
    std::vector<int64_t> m_newServers;

    static std::function<void()> s_beforeCommitHook;
};
