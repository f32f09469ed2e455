#pragma once

// The worker that walks a local folder for upload. It enumerates one
// directory at a time and hands what it finds to the queue view in
// batches: first the directory pair (local directory and its remote
// counterpart), then the directory's entries. The view filters them on the
// GUI thread, queues the files and sends the subdirectories it keeps back
// (QueueSubdirectory), so the tree is walked breadth-first in the order the
// view found the directories. Symbolic links are neither handed over nor
// followed.
//
// Batches: a batch event is posted once 20 entries wait and no event is
// pending; with an event pending the worker stops at 100 waiting entries
// until the view takes them. EVT_FOLDERTHREAD_COMPLETE is the last event.
// The worker reads the item's m_removeRequested and ends at the next
// directory once it is set. Everything else the two threads share is
// guarded by one lock.

#include "engine/local/local_path.h"
#include "engine/server_path.h"
#include "engine/timestamp.h"

#include <wx/event.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CFolderScanItem;

wxDECLARE_EVENT(EVT_FOLDERTHREAD_FILES, wxCommandEvent);
wxDECLARE_EVENT(EVT_FOLDERTHREAD_COMPLETE, wxCommandEvent);

class CFolderProcessingEntry
{
public:
    enum t_type
    {
        dir = 0,
        file = 1
    };

    explicit CFolderProcessingEntry(t_type type)
        : m_type(type)
    {
    }
    virtual ~CFolderProcessingEntry() = default;

    const t_type m_type;
};

// The worker has begun this directory; its entries follow.
class t_dirPair final : public CFolderProcessingEntry
{
public:
    t_dirPair(const CLocalPath& local, const CServerPath& remote)
        : CFolderProcessingEntry(dir), localPath(local), remotePath(remote)
    {
    }

    CLocalPath localPath;
    CServerPath remotePath;
};

// One entry of the current directory.
class t_newEntry final : public CFolderProcessingEntry
{
public:
    t_newEntry()
        : CFolderProcessingEntry(file)
    {
    }

    wxString name;
    // -1 for a directory.
    int64_t size{-1};
    CTimestamp time;
    // The entry's st_mode bits.
    int attributes{};
    bool dir{};
};

using FolderEntries = std::vector<std::unique_ptr<CFolderProcessingEntry>>;

class CFolderProcessingThread final
{
public:
    // The first directory is the item's local path and remote path.
    CFolderProcessingThread(wxEvtHandler* owner, CFolderScanItem& item);
    // Asks the worker to end and waits for it.
    ~CFolderProcessingThread();

    CFolderProcessingThread(const CFolderProcessingThread&) = delete;
    CFolderProcessingThread& operator=(const CFolderProcessingThread&) = delete;

    // False when no thread could be started.
    bool Run();
    // Waits until the worker has ended (after its complete event).
    void Wait();

    CFolderScanItem& GetFolderScanItem() const { return m_item; }

    // GUI side. Moves every waiting entry into `entries` (which must be
    // empty) and marks the batch as being processed.
    void GetFiles(FolderEntries& entries);
    // The batch taken last has been handled.
    void CheckFinished();
    // A subdirectory of a directory handed over, to be walked later.
    void QueueSubdirectory(const CLocalPath& localPath, const CServerPath& remotePath, const wxString& name);

    // The numbers at which a batch is announced and at which the worker
    // waits for room.
    static constexpr size_t batchSize = 20;
    static constexpr size_t maxWaiting = 100;

private:
    void Entry();
    void AddEntry(std::unique_ptr<CFolderProcessingEntry> entry);
    void Post(const wxEventType& type);
    bool ShouldStop() const;

    wxEvtHandler* m_owner;
    CFolderScanItem& m_item;

    std::mutex m_lock;
    std::condition_variable_any m_wakeup;
    std::deque<std::pair<CLocalPath, CServerPath>> m_dirsToScan;
    FolderEntries m_entries;
    bool m_waitingForWork{};
    bool m_waitingForRoom{};
    bool m_filesEventPending{};
    bool m_processing_entries{};

    std::atomic<bool> m_endRequested{false};
    std::thread m_thread;
};
