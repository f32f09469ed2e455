// Local folders queued for upload: one folder-scan item per folder, scanned
// one at a time in the order queued by a worker thread
// (CFolderProcessingThread), whose batches are filtered and queued here on
// the GUI thread.

#include "interface/queue/queue_view.h"

#include "interface/filters/filter_manager.h"
#include "interface/queue/auto_ascii.h"
#include "interface/queue/folder_scan_item.h"
#include "interface/queue/server_item.h"

#include <wx/toplevel.h>

#include <algorithm>

namespace {

// Delay before the scan status is refreshed after a batch; the timer is only started when it is
// not running, so the status updates at most once per interval.
constexpr int kScanStatusIntervalMs = 200;

}  // namespace

// The timer is owned by the view, and its events are bound by the timer's id.
void CQueueView::BindFolderScanEvents()
{
    Bind(EVT_FOLDERTHREAD_FILES, &CQueueView::OnFolderThreadFiles, this);
    Bind(EVT_FOLDERTHREAD_COMPLETE, &CQueueView::OnFolderThreadComplete, this);
    m_folderScanTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &CQueueView::OnFolderScanTimer, this, m_folderScanTimer.GetId());
}

// The scan item is committed at once so its "Waiting" row shows. It goes to list 0 for downloads
// or list 1 for uploads, and only list 1 is scanned. The result is always true.
bool CQueueView::QueueLocalFolder(bool queueOnly, bool download, const CLocalPath& localFolder,
                                  const CServerPath& remoteFolder, const CServer& server)
{
    CServerItem* serverItem = CreateServerItem(server);
    auto* item = new CFolderScanItem(serverItem, queueOnly, download, localFolder, remoteFolder);
    InsertItem(serverItem, item);
    item->m_statusText = _("Waiting");
    CommitChanges();

    m_queuedFolders[download ? 0 : 1].push_back(item);
    StartNextFolderScan();
    RefreshList(false);
    return true;
}

// Takes the item out of both lists; an item not in them is ignored.
void CQueueView::ForgetFolderScan(CFolderScanItem* item)
{
    for (std::list<CFolderScanItem*>& folders : m_queuedFolders) {
        folders.remove(item);
    }
}

// One scan runs at a time; while a thread exists, the next scan starts from
// OnFolderThreadComplete.
void CQueueView::StartNextFolderScan()
{
    std::list<CFolderScanItem*>& uploads = m_queuedFolders[1];
    if (m_folderThread) {
        return;
    }
    while (!uploads.empty()) {
        CFolderScanItem* item = uploads.front();
        if (!item->m_removeRequested) {
            item->m_statusText =
                item->queued() ? _("Scanning for files to add to queue") : _("Scanning for files to upload");
            item->m_active = true;
            RefreshItem(item);
            m_folderThread = std::make_unique<CFolderProcessingThread>(this, *item);
            // On success the item stays at the front of the list while it scans;
            // OnFolderThreadComplete forgets and removes it.
            if (m_folderThread->Run()) {
                RefreshList(false);
                return;
            }
            m_folderThread.reset();
            item->m_active = false;
        }
        // Removed while it waited, or no thread to scan it with.
        uploads.pop_front();
        RemoveItem(item, true, true, true);
    }

    // Reached only once the upload list is drained; a pending quit then closes the main frame,
    // unless shutdown is already under way.
    if (m_quitState != 0 && m_pMainFrame && !m_inShutDown) {
        m_pMainFrame->Close();
    }
}

void CQueueView::OnFolderThreadFiles(wxCommandEvent&)
{
    if (!m_folderThread) {
        return;
    }
    // Entries are handed over and queued on this thread; CheckFinished is called only after the
    // batch was taken.
    CFolderScanItem& scan = m_folderThread->GetFolderScanItem();

    FolderEntries entries;
    m_folderThread->GetFiles(entries);
    // Once its removal was asked for, the scan queues nothing more; what it
    // queued before stays.
    const int added = scan.m_removeRequested
                          ? 0
                          : QueueFiles(entries, scan, static_cast<CServerItem*>(scan.TopLevelItem()));
    m_folderThread->CheckFinished();

    // m_count is the running total shown by OnFolderScanTimer.
    scan.m_count += added;
    if (!m_folderScanTimer.IsRunning()) {
        m_folderScanTimer.StartOnce(kScanStatusIntervalMs);
    }
}

// A batch holds a directory marker followed by that directory's entries. m_dirIsEmpty lives on the
// scan item, so it carries over between batches. The result counts added file items and
// empty-folder items.
int CQueueView::QueueFiles(FolderEntries& entries, CFolderScanItem& scan, CServerItem* serverItem)
{
    const CFilterManager filters;
    const bool queueOnly = scan.queued();
    int added = 0;

    for (std::unique_ptr<CFolderProcessingEntry>& entry : entries) {
        // The m_type tag decides which entry type the cast assumes.
        if (entry->m_type == CFolderProcessingEntry::dir) {
            const auto& pair = static_cast<const t_dirPair&>(*entry);
            // Nothing of the previous directory was kept: it is created on
            // the server as it is.
            if (scan.m_dirIsEmpty) {
                InsertItem(serverItem, new CFolderItem(serverItem, queueOnly, scan.m_currentRemotePath, wxString()));
                ++added;
            }
            scan.m_currentLocalPath = pair.localPath;
            scan.m_currentRemotePath = pair.remotePath;
            scan.m_dirIsEmpty = true;
            continue;
        }

        const auto& file = static_cast<const t_newEntry&>(*entry);
        // Filtered entries leave m_dirIsEmpty as it was, so a directory whose entries are all
        // filtered is created as empty.
        if (filters.FilenameFiltered(file.name, scan.m_currentLocalPath.GetPath(), file.dir, file.size, true,
                                     file.attributes, file.time)) {
            continue;
        }
        scan.m_dirIsEmpty = false;
        // Subdirectories are handed back to the thread to be listed later; only files become queue
        // items here.
        if (file.dir) {
            m_folderThread->QueueSubdirectory(scan.m_currentLocalPath, scan.m_currentRemotePath, file.name);
            continue;
        }
        auto* item = new CFileItem(serverItem, queueOnly, false, file.name, wxString(), scan.m_currentLocalPath,
                                   scan.m_currentRemotePath, file.size);
        // ASCII mode is chosen from the file name and the remote path's type.
        item->SetAscii(IsAsciiLocalFile(file.name, scan.m_currentRemotePath.GetType()));
        item->m_defaultExistsAction = scan.m_defaultExistsAction;
        InsertItem(serverItem, item);
        ++added;
    }
    entries.clear();

    FinishQueueing(!queueOnly);
    return added;
}

void CQueueView::OnFolderThreadComplete(wxCommandEvent&)
{
    if (!m_folderThread) {
        return;
    }
    // Stopped so no status refresh follows the removal of the scan item.
    m_folderScanTimer.Stop();

    CFolderScanItem& scan = m_folderThread->GetFolderScanItem();
    // A scan ended by its removal may not have handed over the last
    // directory's entries: that directory is not known to be empty.
    if (scan.m_dirIsEmpty && !scan.m_removeRequested) {
        auto* serverItem = static_cast<CServerItem*>(scan.TopLevelItem());
        InsertItem(serverItem, new CFolderItem(serverItem, scan.queued(), scan.m_currentRemotePath, wxString()));
        FinishQueueing(!scan.queued());
    }

    // The thread is waited for before it is destroyed, then the scan item is forgotten and
    // removed, and the next scan starts.
    m_folderThread->Wait();
    m_folderThread.reset();
    ForgetFolderScan(&scan);
    RemoveItem(&scan, true, true, true);

    StartNextFolderScan();
}

void CQueueView::OnFolderScanTimer(wxTimerEvent&)
{
    const std::list<CFolderScanItem*>& uploads = m_queuedFolders[1];
    if (uploads.empty()) {
        return;
    }
    // The front upload scan is the one running, so its count is shown.
    CFolderScanItem* item = uploads.front();
    item->m_statusText = wxString::Format(_("%d files added to queue"), item->m_count);
    RefreshItem(item);
}

// Running scans are only marked for removal and end through their thread; idle ones are removed at
// once. True only when no thread remains and no folder is queued, so the caller can ask again
// later.
bool CQueueView::StopFolderScans()
{
    for (std::list<CFolderScanItem*>& folders : m_queuedFolders) {
        for (auto it = folders.begin(); it != folders.end();) {
            CFolderScanItem* item = *it;
            if (item->m_active) {
                item->m_removeRequested = true;
                ++it;
                continue;
            }
            it = folders.erase(it);
            RemoveItem(item, true, true, true);
        }
    }
    return !m_folderThread && GetQueuedFolderCount() == 0;
}
