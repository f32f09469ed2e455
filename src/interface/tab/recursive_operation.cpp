/*
 * Walks a remote tree depth first, one listing at a time. Callers add directories, then
 * StartRecursiveOperation lists the head of m_dirsToVisit. Each listing that arrives through
 * OnStateChange is matched to that head. Its entries are handled: subdirectories go to the front,
 * and files are queued for download, deleted or chmodded. NextOperation then lists the new head.
 * ListingFailed and LinkIsNotDir take the head away on the other outcomes. When the deque runs
 * empty the mode resets and m_endDir is listed.
 */
#include "interface/tab/recursive_operation.h"

#include "engine/commands.h"
#include "engine/listing/directory_listing.h"
#include "engine/reply_codes.h"
#include "engine/server.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/dialogs/chmod_dialog.h"
#include "interface/filters/filter_manager.h"
#include "interface/queue/queue_view.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/local_file_name_cleaning.h"
#include "interface/tab/state.h"
#include "interface/views/vms_revision.h"
#include "platform/xdg_dirs.h"

#include <memory>

namespace {

bool DownloadMode(RecursiveOperationMode mode)
{
    // Relies on the enum order: every mode from recursive_download through
    // recursive_queue_download_flat counts as a download.
    return mode >= recursive_download && mode <= recursive_queue_download_flat;
}

bool QueueOnlyMode(RecursiveOperationMode mode)
{
    // Passed on as QueueFile's first argument, and negated for FinishQueueing.
    return mode == recursive_queue_download || mode == recursive_queue_download_flat;
}

// The modes whose local targets mirror the remote tree.
bool MirroringMode(RecursiveOperationMode mode)
{
    // The flat modes add no segment per directory, so every file goes to the starting local
    // target.
    return mode == recursive_download || mode == recursive_queue_download;
}

bool HasBits(int code, int bits)
{
    // True only when every bit of `bits` is set. For example, an error carrying ERROR but not
    // CANCELED fails the CANCELED|ERROR test.
    return (code & bits) == bits;
}

}  // namespace

CRecursiveOperation::CRecursiveOperation(CState& state)
    : CStateEventHandler(&state)
{
    state.RegisterHandler(this, STATECHANGE_REMOTE_DIR, false);
    state.RegisterHandler(this, STATECHANGE_REMOTE_LINKNOTDIR, false);
}

CRecursiveOperation::~CRecursiveOperation()
{
    DestroyChmodDialog();
}

void CRecursiveOperation::AddDirectory(const CServerPath& parent, const wxString& name, const CLocalPath& localTarget,
                                       bool link)
{
    DirectoryToVisit dir;
    dir.remoteParent = parent;
    dir.childName = name;
    dir.localTarget = localTarget;
    // linkKind 2 marks a link given by the caller, which is entered even outside the start
    // directory. Kind 1, set in HandleEntries, marks a link met during the walk, which is only
    // listed. Kind 0 is a plain directory.
    dir.linkKind = link ? 2 : 0;
    m_dirsToVisit.push_back(std::move(dir));
}

void CRecursiveOperation::AddRestrictedDirectory(const CServerPath& path, const wxString& childName, bool descend)
{
    DirectoryToVisit dir;
    dir.remoteParent = path;
    // Only the entry of that name is handled in the listing, and filters are not applied to it.
    // `descend` decides whether subdirectories found there are walked.
    dir.onlyChild = childName;
    dir.descend = descend;
    m_dirsToVisit.push_back(std::move(dir));
}

void CRecursiveOperation::StartRecursiveOperation(RecursiveOperationMode mode, const CServerPath& startDir,
                                                  const std::vector<CFilter>& filters, bool includeRoot,
                                                  const CServerPath& finalDir)
{
    // Does nothing while another walk runs, when disconnected, or without a start directory.
    if (m_operationMode != recursive_none || !m_pState || !m_pState->IsRemoteConnected() || startDir.empty() ||
        mode == recursive_none) {
        return;
    }
    if (mode == recursive_chmod && !m_pPermissionsDialog) {
        return;
    }
    if (DownloadMode(mode) && !m_pQueueView) {
        return;
    }
    // Directories must be added beforehand; with none, no mode is set.
    if (m_dirsToVisit.empty()) {
        return;
    }

    m_operationMode = mode;
    m_pState->NotifyHandlers(STATECHANGE_REMOTE_IDLE);

    m_rootDir = startDir;
    // The directory listed once the walk ends; it defaults to the start directory.
    m_endDir = finalDir.empty() ? startDir : finalDir;
    m_includeRoot = includeRoot;
    m_filterList = filters;

    NextOperation();
}

void CRecursiveOperation::StopRecursiveOperation()
{
    if (m_operationMode != recursive_none) {
        m_operationMode = recursive_none;
        if (m_pState) {
            m_pState->NotifyHandlers(STATECHANGE_REMOTE_IDLE);
        }
    }
    // Cleared even when no walk ran, so directories added for a start that returned early do not
    // carry over.
    m_dirsToVisit.clear();
    m_listedPaths.clear();
    DestroyChmodDialog();
}

bool CRecursiveOperation::NextOperation()
{
    if (m_operationMode == recursive_none || !m_pState) {
        return false;
    }
    CCommandQueue* queue = m_pState->GetCommandQueue();
    if (!queue) {
        StopRecursiveOperation();
        return false;
    }

    // In delete mode, entries with needsListing false are the removals queued after their contents
    // and are sent without waiting. Any other head is listed and stays in the deque until its
    // listing or failure arrives.
    while (!m_dirsToVisit.empty()) {
        const DirectoryToVisit& head = m_dirsToVisit.front();
        if (m_operationMode == recursive_delete && !head.needsListing) {
            queue->ProcessCommand(std::make_unique<CRemoveDirCommand>(head.remoteParent, head.childName));
            m_dirsToVisit.pop_front();
            continue;
        }
        queue->ProcessCommand(
            std::make_unique<CListCommand>(head.remoteParent, head.childName, head.linkKind ? LIST_FLAG_LINK : 0));
        return true;
    }

    StopRecursiveOperation();
    // Sent after the stop, so ProcessDirectoryListing ignores the listing that answers it.
    queue->ProcessCommand(std::make_unique<CListCommand>(m_endDir, wxString(), 0));
    return false;
}

bool CRecursiveOperation::SwitchMode(RecursiveOperationMode mode)
{
    // Allowed when the new mode is a queue-only download or the current mode is a direct download.
    // For example, recursive_download may become recursive_queue_download. Otherwise the mode
    // stays.
    if (mode == recursive_queue_download || mode == recursive_queue_download_flat ||
        m_operationMode == recursive_download || m_operationMode == recursive_download_flat) {
        m_operationMode = mode;
        return true;
    }
    return false;
}

void CRecursiveOperation::SetChmodDialog(CChmodDialog* dialog)
{
    // The previous dialog is destroyed first; the operation holds the only pointer it keeps.
    DestroyChmodDialog();
    m_pPermissionsDialog = dialog;
}

void CRecursiveOperation::DestroyChmodDialog()
{
    if (m_pPermissionsDialog) {
        m_pPermissionsDialog->Destroy();
    }
    m_pPermissionsDialog = nullptr;
}

void CRecursiveOperation::OnStateChange(CState*, t_statechange_notifications notification, const wxString&,
                                        const void*)
{
    if (notification == STATECHANGE_REMOTE_LINKNOTDIR) {
        LinkIsNotDir();
        return;
    }
    if (!m_pState) {
        return;
    }
    // Held here: what the walk sends may replace the tab's listing.
    const std::shared_ptr<const CDirectoryListing> listing = m_pState->GetRemoteDir();
    ProcessDirectoryListing(listing.get());
}

bool CRecursiveOperation::IsBelowStartDir(const CServerPath& path, DirectoryToVisit& dir) const
{
    // Once a caller-given link has led outside the start tree, its descendants are checked against
    // that link's target instead.
    if (!dir.rootOverride.empty()) {
        return path.IsSubdirOf(dir.rootOverride, false);
    }
    // The start directory itself passes only with m_includeRoot. For example, with root /a, /a/b
    // passes, while /x passes only as the target of a kind-2 link.
    if (path.IsSubdirOf(m_rootDir, false)) {
        return true;
    }
    if (path == m_rootDir && m_includeRoot) {
        return true;
    }
    if (dir.linkKind == 2) {
        // Entered wherever it leads; its branch is walked under that root.
        dir.rootOverride = path;
        return true;
    }
    return false;
}

void CRecursiveOperation::ProcessDirectoryListing(const CDirectoryListing* listing)
{
    if (!listing) {
        StopRecursiveOperation();
        return;
    }
    if (m_operationMode == recursive_none) {
        return;
    }
    if (listing->m_flags & LISTING_FAILED) {
        // The failed list command reaches ListingFailed by itself.
        return;
    }
    if (!m_pState || !m_pState->IsRemoteConnected() || m_dirsToVisit.empty()) {
        StopRecursiveOperation();
        return;
    }

    // Copied before popping, on the assumption that the listing answers the head.
    DirectoryToVisit dir = m_dirsToVisit.front();
    m_dirsToVisit.pop_front();

    // A listing outside the tree still uses up the head.
    if (!IsBelowStartDir(listing->m_path, dir)) {
        NextOperation();
        return;
    }

    // The directory is pushed back for removal before HandleEntries pushes its children in front
    // of it, so it is removed only after them. The start directory itself (empty childName) is
    // never removed.
    if (m_operationMode == recursive_delete && dir.needsListing && !dir.childName.empty()) {
        // The directory itself goes once everything below it went.
        DirectoryToVisit removal = dir;
        removal.needsListing = false;
        m_dirsToVisit.push_front(std::move(removal));
    }

    // Such a link stays unvisited. Should it not be a directory, LinkIsNotDir handles it instead.
    if (dir.linkKind && !dir.descend) {
        // A link met during the walk: listed to learn that it is a
        // directory, never entered.
        NextOperation();
        return;
    }

    // A path already listed, for example one reached again through a link, is not handled twice; a
    // removal pushed above still stays queued.
    if (!m_listedPaths.insert(listing->m_path).second) {
        NextOperation();
        return;
    }

    HandleEntries(*listing, dir);
    NextOperation();
}

void CRecursiveOperation::HandleEmptyDirectory(const DirectoryToVisit& dir)
{
    if (m_operationMode == recursive_download) {
        const wxString path = dir.localTarget.GetPath();
        // Created here because no file inside would bring the directory into being locally.
        ks::platform::MakeDirs(path.utf8_string(), 0777);
        m_pState->RefreshLocalFile(path);
    }
    else if (m_operationMode == recursive_queue_download && m_pQueueView) {
        if (const CServer* server = m_pState->GetServer()) {
            // An entry without file names stands for an empty directory at the local target.
            m_pQueueView->QueueFile(true, true, wxString(), wxString(), dir.localTarget, CServerPath(), *server, -1);
            m_pQueueView->FinishQueueing(false);
        }
    }
}

void CRecursiveOperation::HandleEntries(const CDirectoryListing& listing, const DirectoryToVisit& dir)
{
    const CServer* server = m_pState->GetServer();
    if (!server) {
        return;
    }
    // The loop below still runs, with no entries.
    if (!listing.GetCount()) {
        HandleEmptyDirectory(dir);
    }

    const CServerPath& path = listing.m_path;
    const wxString pathText = path.GetPath();
    const bool stripRevisions =
        path.GetType() == VMS && COptions::Get()->GetIntOption(OPTION_STRIP_VMS_REVISIONS) != 0;
    const bool queueOnly = QueueOnlyMode(m_operationMode);
    bool queued = false;
    std::vector<wxString> filesToDelete;

    // Goes backwards because push_front reverses the order, so subdirectories are visited in
    // listing order.
    for (unsigned int i = listing.GetCount(); i-- > 0;) {
        const CDirentry& entry = listing[i];
        if (!dir.onlyChild.empty()) {
            if (entry.name != dir.onlyChild) {
                continue;
            }
        }
        else if (CFilterManager::FilenameFilteredByList(m_filterList, entry.name, pathText, entry.is_dir(),
                                                        entry.size, false, 0, entry.time)) {
            continue;
        }

        // In delete mode, a link to a directory is deleted as a file and never entered.
        if (entry.is_dir() && !(entry.is_link() && m_operationMode == recursive_delete)) {
            if (dir.descend) {
                DirectoryToVisit child;
                child.remoteParent = path;
                child.childName = entry.name;
                child.localTarget = dir.localTarget;
                child.rootOverride = dir.rootOverride;
                if (MirroringMode(m_operationMode)) {
                    // Each remote directory name becomes a local segment only after cleaning, so
                    // it cannot hold "/" or be "..".
                    child.localTarget.AddSegment(SanitizeLocalFileName(entry.name));
                }
                if (entry.is_link()) {
                    // Listed only to learn whether the link is a directory; see
                    // ProcessDirectoryListing and LinkIsNotDir.
                    child.linkKind = 1;
                    child.descend = false;
                }
                m_dirsToVisit.push_front(std::move(child));
            }
        }
        else if (DownloadMode(m_operationMode) && m_pQueueView) {
            wxString localName = SanitizeLocalFileName(entry.name);
            if (stripRevisions) {
                localName = StripVMSRevision(localName);
            }
            // The local name is passed only when cleaning or revision stripping changed it.
            m_pQueueView->QueueFile(queueOnly, true, entry.name, localName != entry.name ? localName : wxString(),
                                    dir.localTarget, path, *server, entry.size);
            queued = true;
        }
        else if (m_operationMode == recursive_delete) {
            filesToDelete.push_back(entry.name);
        }

        // Runs for directories as well as files, independently of the branches above, so a
        // chmodded directory is also walked.
        if (m_operationMode == recursive_chmod && m_pPermissionsDialog) {
            const int applies = m_pPermissionsDialog->AppliesTo();
            if (applies == CChmodDialog::applyAll || (applies == CChmodDialog::applyFiles && !entry.is_dir()) ||
                (applies == CChmodDialog::applyDirectories && entry.is_dir())) {
                char permissions[9]{};
                // When the current permissions cannot be converted, the dialog gets nullptr
                // instead of the nine-character buffer.
                const bool known = CChmodDialog::ConvertPermissions(*entry.permissions, permissions);
                const wxString newPermissions =
                    m_pPermissionsDialog->GetPermissions(known ? permissions : nullptr, entry.is_dir());
                if (CCommandQueue* queue = m_pState->GetCommandQueue()) {
                    queue->ProcessCommand(std::make_unique<CChmodCommand>(path, entry.name, newPermissions));
                }
            }
        }
    }

    if (queued) {
        // Called once per listing, after all of its files are queued.
        m_pQueueView->FinishQueueing(!queueOnly);
    }
    if (m_operationMode == recursive_delete && !filesToDelete.empty()) {
        if (CCommandQueue* queue = m_pState->GetCommandQueue()) {
            // All files of one directory go out in a single delete command, before any listing of
            // its subdirectories.
            queue->ProcessCommand(std::make_unique<CDeleteCommand>(path, filesToDelete));
        }
    }
}

void CRecursiveOperation::ListingFailed(int error)
{
    if (m_operationMode == recursive_none) {
        return;
    }
    // A cancel, which sets both bits, ends the whole walk.
    if (HasBits(error, KS_REPLY_CANCELED | KS_REPLY_ERROR)) {
        StopRecursiveOperation();
        return;
    }
    if (m_dirsToVisit.empty()) {
        return;
    }
    DirectoryToVisit dir = m_dirsToVisit.front();
    m_dirsToVisit.pop_front();
    // Any other failure, unless critical, is tried a second time. On the next failure the head is
    // dropped for good and the walk goes on.
    if (!HasBits(error, KS_REPLY_CRITICALERROR | KS_REPLY_ERROR) && !dir.retried) {
        dir.retried = true;
        m_dirsToVisit.push_front(std::move(dir));
    }
    NextOperation();
}

void CRecursiveOperation::LinkIsNotDir()
{
    if (m_operationMode == recursive_none || m_dirsToVisit.empty() || !m_pState) {
        return;
    }
    const DirectoryToVisit dir = m_dirsToVisit.front();
    m_dirsToVisit.pop_front();

    if (const CServer* server = m_pState->GetServer()) {
        if (m_operationMode == recursive_delete) {
            // The link itself is deleted as a file; a head without a child name names nothing to
            // delete.
            if (!dir.childName.empty()) {
                if (CCommandQueue* queue = m_pState->GetCommandQueue()) {
                    queue->ProcessCommand(std::make_unique<CDeleteCommand>(
                        dir.remoteParent, std::vector<wxString>{dir.childName}));
                }
            }
        }
        else if (DownloadMode(m_operationMode) && m_pQueueView) {
            // In the mirroring modes the target's last segment stood for the
            // link itself.
            CLocalPath localPath = dir.localTarget;
            // The parent is used when one exists, so the link's file lands beside its siblings.
            if (MirroringMode(m_operationMode) && localPath.HasParent()) {
                localPath = localPath.GetParent();
            }
            const bool queueOnly = QueueOnlyMode(m_operationMode);
            const wxString localName = SanitizeLocalFileName(dir.childName);
            m_pQueueView->QueueFile(queueOnly, true, dir.childName,
                                    localName != dir.childName ? localName : wxString(), localPath,
                                    dir.remoteParent, *server, -1);
            m_pQueueView->FinishQueueing(!queueOnly);
        }
    }
    // The walk goes on with the next head whatever was queued.
    NextOperation();
}
