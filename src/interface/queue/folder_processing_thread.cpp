/*
 * Walks a local folder tree on a worker thread and hands what it finds to the GUI thread in
 * batches, announced by posted events. Entry takes one directory pair at a time, stores a dir-pair
 * entry, then stores each non-link entry through AddEntry, which may block while the GUI side
 * lags. The GUI thread calls GetFiles to take a batch, QueueSubdirectory for folders to walk, and
 * CheckFinished when a batch is done; each of these can wake the worker. Every member the two
 * threads share is guarded by m_lock and m_wakeup, apart from the atomic stop flags.
 */
#include "interface/queue/folder_processing_thread.h"

#include "engine/local/local_file_system.h"
#include "interface/app/gui_thread_events.h"
#include "interface/queue/folder_scan_item.h"

#include <system_error>

wxDEFINE_EVENT(EVT_FOLDERTHREAD_FILES, wxCommandEvent);
wxDEFINE_EVENT(EVT_FOLDERTHREAD_COMPLETE, wxCommandEvent);

CFolderProcessingThread::CFolderProcessingThread(wxEvtHandler* owner, CFolderScanItem& item)
    : m_owner(owner), m_item(item)
{
    // The walk starts at the item's own pair of paths.
    m_dirsToScan.emplace_back(item.GetLocalPath(), item.GetRemotePath());
}

CFolderProcessingThread::~CFolderProcessingThread()
{
    {
        // The flag is set under the lock so that a worker about to wait sees it in its wait
        // predicate and cannot miss the notify.
        std::lock_guard<std::mutex> guard(m_lock);
        m_endRequested = true;
        m_wakeup.notify_all();
    }
    // Joining here keeps the worker from touching members after they are destroyed.
    Wait();
}

bool CFolderProcessingThread::Run()
{
    try {
        // std::thread throws std::system_error when no thread can be started.
        m_thread = std::thread([this] { Entry(); });
    }
    catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CFolderProcessingThread::Wait()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool CFolderProcessingThread::ShouldStop() const
{
    // Checked before each directory and between entries, so a removal stops the walk early.
    return m_endRequested || m_item.m_removeRequested;
}

void CFolderProcessingThread::Post(const wxEventType& type)
{
    ks::gui::QueueToGuiThread(*m_owner, new wxCommandEvent(type));
}

void CFolderProcessingThread::Entry()
{
    CLocalFileSystem localFileSystem;

    while (!ShouldStop()) {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_dirsToScan.empty()) {
            // The pair is copied out, so it stays valid after pop_front.
            const auto [localPath, remotePath] = m_dirsToScan.front();
            m_dirsToScan.pop_front();
            // The lock is dropped while reading the disk so the GUI thread can take batches
            // meanwhile; AddEntry takes the lock itself and would deadlock on the non-recursive
            // mutex otherwise.
            lock.unlock();

            // A directory that cannot be read is skipped with everything
            // below it.
            if (!localFileSystem.BeginFindFiles(localPath.GetPath(), false)) {
                // No dir-pair is stored for a directory that could not be opened, so the view
                // never hears of it.
                continue;
            }
            // The pair goes first so the view knows which directory the entries that follow belong
            // to.
            AddEntry(std::make_unique<t_dirPair>(localPath, remotePath));

            wxString name;
            bool isLink{};
            bool isDir{};
            int64_t size{};
            CTimestamp time;
            int mode{};
            while (!ShouldStop() && localFileSystem.GetNextFile(name, isLink, isDir, &size, &time, &mode)) {
                if (isLink) {
                    continue;
                }
                auto entry = std::make_unique<t_newEntry>();
                entry->name = name;
                entry->dir = isDir;
                entry->size = isDir ? -1 : size;
                entry->time = time;
                entry->attributes = mode;
                AddEntry(std::move(entry));
            }
            localFileSystem.EndFindFiles();
            // Back to the stop check and the next directory.
            continue;
        }

        // No directories are left, so a partial batch (fewer than 20 entries) is announced unless
        // an event is already pending.
        if (!m_filesEventPending && !m_entries.empty()) {
            m_filesEventPending = true;
            lock.unlock();
            Post(EVT_FOLDERTHREAD_FILES);
            continue;
        }
        // With no event pending and no batch being processed, no subdirectory can still arrive, so
        // the walk is done.
        if (!m_filesEventPending && !m_processing_entries) {
            break;
        }

        // The view still has entries to look at, and they may hold
        // subdirectories to walk.
        m_waitingForWork = true;
        // The worker is woken by QueueSubdirectory, by CheckFinished or by the destructor; the
        // predicate guards against spurious wakeups.
        m_wakeup.wait(lock, [this] { return !m_waitingForWork || m_endRequested; });
        m_waitingForWork = false;
        // If no directory is queued after waking, the view handled its last batch without sending
        // subdirectories or an end was requested.
        if (m_dirsToScan.empty()) {
            break;
        }
    }

    // Posted on every way out of the loop, including a stop.
    Post(EVT_FOLDERTHREAD_COMPLETE);
}

void CFolderProcessingThread::AddEntry(std::unique_ptr<CFolderProcessingEntry> entry)
{
    bool post = false;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_entries.push_back(std::move(entry));
        // The entry is already stored; with an event pending and 100 entries waiting, the worker
        // blocks until GetFiles empties the list or an end is requested.
        if (m_filesEventPending && m_entries.size() >= maxWaiting) {
            m_waitingForRoom = true;
            m_wakeup.wait(lock, [this] { return !m_waitingForRoom || m_endRequested; });
            m_waitingForRoom = false;
        }
        else if (!m_filesEventPending && m_entries.size() >= batchSize) {
            m_filesEventPending = true;
            post = true;
        }
    }
    if (post) {
        Post(EVT_FOLDERTHREAD_FILES);
    }
}

void CFolderProcessingThread::GetFiles(FolderEntries& entries)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // After the swap, the caller's old contents become m_entries, so the vector passed in must be
    // empty.
    entries.swap(m_entries);
    m_filesEventPending = false;
    // This keeps the worker from finishing while the view may still send subdirectories from this
    // batch.
    m_processing_entries = true;
    if (m_waitingForRoom) {
        m_waitingForRoom = false;
        m_wakeup.notify_all();
    }
}

void CFolderProcessingThread::CheckFinished()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_processing_entries = false;
    // The idle worker is woken only when there are directories to walk or no entries are left.
    if (m_waitingForWork && (!m_dirsToScan.empty() || m_entries.empty())) {
        m_waitingForWork = false;
        m_wakeup.notify_all();
    }
}

void CFolderProcessingThread::QueueSubdirectory(const CLocalPath& localPath, const CServerPath& remotePath,
                                                const wxString& name)
{
    CLocalPath local(localPath);
    CServerPath remote(remotePath);
    // A name that cannot be added to either path drops the subdirectory without notice.
    if (!local.AddSegment(name) || !remote.AddSegment(name)) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Appending at the back gives breadth-first order.
    m_dirsToScan.emplace_back(local, remote);
    if (m_waitingForWork) {
        m_waitingForWork = false;
        m_wakeup.notify_all();
    }
}
