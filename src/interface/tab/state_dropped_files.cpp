// Files dropped on a tab's views: local files and directories dropped on the
// remote side are queued for upload, remote entries dropped on the local
// side for download (directories through the tab's recursive operation).

#include "interface/tab/state.h"

#include "engine/listing/directory_listing.h"
#include "engine/local/local_file_system.h"
#include "interface/filters/filter_manager.h"
#include "interface/queue/queue_view.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/comparison_manager.h"
#include "interface/tab/local_file_name_cleaning.h"
#include "interface/tab/recursive_operation.h"
#include "interface/views/remote_data_object.h"

#include <wx/filename.h>

void CState::UploadDroppedFiles(const wxArrayString& files, const CServerPath& path, bool queueOnly)
{
    // The queue comes from the recursive operation; without a server, a queue or a target path
    // nothing is queued.
    CQueueView* queue = m_pRecursiveOperation->GetQueue();
    if (!m_pServer || !queue || path.empty()) {
        return;
    }
    for (const wxString& name : files) {
        bool isLink = false;
        int64_t size = -1;
        // Only the type and size are used; an entry that the lookup finds to be neither a file nor
        // a directory is skipped.
        const CLocalFileSystem::LocalFileType type =
            CLocalFileSystem::GetFileInfo(name, isLink, &size, nullptr, nullptr);
        if (type == CLocalFileSystem::file) {
            const wxFileName file(name);
            // The file keeps its own name and goes from its parent directory to `path`, with the
            // size found above.
            queue->QueueFile(queueOnly, false, file.GetFullName(), wxString(), CLocalPath(file.GetPath()), path,
                             *m_pServer, size);
            // Queueing is finished after every single file, and processing starts unless queueOnly
            // is set.
            queue->FinishQueueing(!queueOnly);
        }
        else if (type == CLocalFileSystem::dir) {
            const CLocalPath dir(name);
            if (!dir.HasParent()) {
                // The root of the file system.
                continue;
            }
            // The directory goes below `path` under its last segment, e.g. /home/u/photos dropped
            // on /pub becomes /pub/photos; a segment that AddSegment refuses skips that directory.
            CServerPath target = path;
            if (target.AddSegment(dir.GetLastSegment())) {
                queue->QueueLocalFolder(queueOnly, false, dir, target, *m_pServer);
            }
        }
    }
}

void CState::UploadDroppedFiles(const wxArrayString& files, const wxString& subdir, bool queueOnly)
{
    if (!m_pServer || !m_pDirectoryListing) {
        return;
    }
    // A ".." at a listing without a parent, e.g. "/", leaves the target at the listing itself; any
    // other subdir that cannot be appended cancels the whole drop.
    CServerPath path = m_pDirectoryListing->m_path;
    if (subdir == wxS("..")) {
        if (path.HasParent()) {
            path = path.GetParent();
        }
    }
    else if (!subdir.empty() && !path.AddSegment(subdir)) {
        return;
    }
    UploadDroppedFiles(files, path, queueOnly);
}

bool CState::DownloadDroppedFiles(const CRemoteDataObject& data, const CLocalPath& path, bool queueOnly)
{
    const std::vector<CRemoteDataObject::t_fileInfo>& files = data.GetFiles();
    if (files.empty()) {
        // An empty drop has nothing to refuse and counts as done.
        return true;
    }
    bool hasDirs = false;
    bool hasFiles = false;
    for (const CRemoteDataObject::t_fileInfo& file : files) {
        (file.dir ? hasDirs : hasFiles) = true;
    }
    // Only directories need the recursive operation, hence a connected, idle tab; files alone go
    // straight to the queue.
    if (hasDirs && (!IsRemoteConnected() || !IsRemoteIdle())) {
        return false;
    }
    CQueueView* queue = m_pRecursiveOperation->GetQueue();
    if (!m_pServer || !queue) {
        return false;
    }

    if (hasFiles) {
        // All plain files of the drop are handed over in one call, together with the whole data
        // object.
        queue->QueueDroppedRemoteFiles(queueOnly, path, data, *m_pServer);
    }
    if (!hasDirs) {
        return true;
    }

    for (const CRemoteDataObject::t_fileInfo& file : files) {
        if (!file.dir) {
            continue;
        }
        // A remote name never leads out of the target directory.
        CLocalPath localTarget = path;
        // The remote side uses the name unchanged, while the local target gets its sanitised form
        // below `path`.
        localTarget.AddSegment(SanitizeLocalFileName(file.name));
        m_pRecursiveOperation->AddDirectory(data.GetServerPath(), file.name, localTarget, file.link);
    }
    // The comparison is left before the recursive download starts.
    if (m_pComparisonManager->IsComparing()) {
        m_pComparisonManager->ExitComparisonMode();
    }
    const CFilterManager filters;
    // queueOnly picks the variant that only queues, and the active filters are passed to the walk.
    m_pRecursiveOperation->StartRecursiveOperation(queueOnly ? recursive_queue_download : recursive_download,
                                                   data.GetServerPath(), filters.GetActiveFilters(false));
    return true;
}
