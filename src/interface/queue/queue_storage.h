#pragma once

// The transfer queue's database, "queue.sqlite3" in the settings directory:
// the queue survives restarts and crashes there. Several clients may run at
// once and share the file; each one owns the rows it loaded and the rows its
// own saves wrote, and a save replaces exactly those rows in one transaction,
// so a crash or a failed save leaves the last saved queue and no client
// touches another's rows.
//
// Every running client holds a claim on "queue.sqlite3.claim" for its
// whole life. The first client to start (no other one holds a claim) loads
// every stored row, the rows of clients that ended or crashed included;
// a client started while another runs loads nothing.
//
// Loading and saving take the lock between processes of kind MUTEX_QUEUE.
// The store shows no messages; it reports failures through its results.

#include "engine/server.h"

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CFileItem;
class CServerItem;

class CQueueStorage final
{
public:
    // The database in the settings directory of the options store
    // ("Config Location").
    CQueueStorage();
    // The database in `settingsDir` (a directory text ending in "/").
    explicit CQueueStorage(const wxString& settingsDir);
    ~CQueueStorage();

    CQueueStorage(const CQueueStorage&) = delete;
    CQueueStorage& operator=(const CQueueStorage&) = delete;

    // Starts loading: takes the queue lock and this client's claim. True
    // when no other client runs, so that NextServer() and NextFile() read
    // every stored row; false when the stored rows belong to running
    // clients (NextServer() then finds nothing).
    bool BeginLoading();
    // Ends loading: clients started from now on find this one running.
    void EndLoading();

    // The next server row: its id (above 0), 0 after the last one, -1 on an
    // error. `fromStart` reads the path tables and starts at the first row.
    int64_t NextServer(CServer& server, bool fromStart);
    // The next file or folder row of a server: its id with a new item
    // (queued, without parent, its stored id set), 0 after the last one, -1
    // on an error. A server id continues at that server's first row, 0
    // where the last call stopped.
    int64_t NextFile(std::unique_ptr<CFileItem>& item, int64_t serverId);

    // Replaces the rows this client owns by the queue of the server items,
    // in one transaction. On success every saved item and server item
    // carries its new row id; a failure rolls back and keeps the last saved
    // queue. Items of edit transfers are not stored. In kiosk mode 2 nothing
    // is written and the result is true.
    bool SaveQueue(const std::vector<CServerItem*>& servers);

    // Deletes every row this client owns, in one transaction, in every
    // kiosk mode (clearing the private data). Rows another running client
    // loaded or saved stay.
    bool DeleteOwnRows();

    // The rows of items that left the queue since the last save.
    struct RemovedRows
    {
        std::vector<int64_t> files;    // file and folder rows
        std::vector<int64_t> servers;  // server rows, with their file rows
    };
    // An incremental save in one transaction: inserts the rows of the items
    // queued since the last save (under their server item's row, which is
    // written first when it has none) and deletes the removed rows. The rest
    // of the stored queue is not touched.
    bool SaveChanges(const std::vector<CFileItem*>& added, const RemovedRows& removed);

    // VACUUM when free pages make up a quarter of the file or more. True
    // when there was nothing to do or the VACUUM succeeded.
    bool CompactIfFragmented();

    wxString GetDatabasePath() const;

    // How long a statement waits for another client's write (default 5 s).
    void SetBusyTimeout(int milliseconds);
    // Called in a save after its rows are written and before its commit.
    static void SetBeforeCommitHookForTesting(std::function<void()> hook);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
