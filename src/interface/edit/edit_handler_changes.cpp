// Watching edited files for saves, uploading them and the end of their
// transfers.

#include "interface/edit/edit_handler.h"

#include "engine/local/local_file_system.h"
#include "engine/local/local_path.h"
#include "interface/app/dialog_ex.h"
#include "interface/app/window_attention.h"
#include "interface/edit/changed_file_dialog.h"
#include "interface/queue/queue_view.h"

#include <wx/app.h>
#include <wx/toplevel.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Period in milliseconds of the save check; SetTimerState runs this timer only while some entry is
// in state edit.
constexpr int checkInterval = 15000;
// Delay in milliseconds before asking again when no popup dialog can be shown yet; m_busyTimer is
// started once with it.
constexpr int busyRetry = 1000;

// A plain file (not a link, not a folder): its time and size.
bool ReadPlainFile(const wxString& path, CTimestamp* time, int64_t* size = nullptr)
{
    // A link fails the test even when GetFileInfo reports a plain file behind it, because isLink
    // is checked as well.
    bool isLink = false;
    return CLocalFileSystem::GetFileInfo(path, isLink, size, time, nullptr) == CLocalFileSystem::file && !isLink;
}

bool CopyExists(const wxString& path)
{
    struct stat st{};
    // lstat does not follow links, so a dangling link left where the copy was still counts as an
    // existing copy.
    return lstat(path.utf8_str(), &st) == 0;
}

}  // namespace

void CEditHandler::SetQueue(CQueueView* queue)
{
    m_pQueue = queue;
    if (!queue) {
        return;
    }
    using End = CQueueView::EditTransferEnd;
    // The queue reports the end of every edit transfer through this callback. The handler is
    // fetched through Get() on each call, and nothing happens when that yields null.
    queue->SetEditTransferEndedHandler([](const CFileItem& item, const CServer& server, End end) {
        CEditHandler* handler = CEditHandler::Get();
        if (!handler) {
            return;
        }
        const bool success = end == End::succeeded;
        // Any kind other than remote is handled as local. The key is rebuilt from the item's
        // folder and file name, and it must equal the full path stored in the entry's file for
        // FindLocal to match.
        if (item.m_editKind == remote) {
            // An item the user removed before it started goes to TransferRemoved. Succeeded and
            // failed items go to FinishTransfer with the success flag.
            if (end == End::removed) {
                handler->TransferRemoved(item.GetRemoteFile(), item.GetRemotePath(), server);
            }
            else {
                handler->FinishTransfer(success, item.GetRemoteFile(), item.GetRemotePath(), server);
            }
        }
        else {
            const wxString file = item.GetLocalPath().GetPath() + item.GetLocalFile();
            if (end == End::removed) {
                handler->TransferRemoved(file);
            }
            else {
                handler->FinishTransfer(success, file);
            }
        }
    });
}

void CEditHandler::SetTimerState()
{
    // The timer is started only when it is not yet running. Starting a running wxTimer restarts
    // it, and every call here would then push the next check back by 15 s.
    const bool editing = GetFileCount(none, edit) > 0;
    if (!editing && m_timer.IsRunning()) {
        m_timer.Stop();
    }
    else if (editing && !m_timer.IsRunning()) {
        m_timer.Start(checkInterval);
    }
}

void CEditHandler::OnTimer(wxTimerEvent&)
{
    // The tick is skipped while some window holds the mouse capture; the next tick tries again.
    if (wxWindow::GetCapture()) {
        return;
    }
    DoCheckForModifications();
}

void CEditHandler::OnChangedFileEvent(wxCommandEvent&)
{
    DoCheckForModifications();
}

void CEditHandler::DoCheckForModifications()
{
    // The modal dialogs in CheckList run an event loop, and the timer or a changed-file event can
    // arrive there. m_checking turns such a reentrant call into a no-op.
    if (m_checking) {
        return;
    }
    m_checking = true;
    // CheckList returns false when the pass stopped to wait for the user. In that case the remote
    // list waits for the next check.
    if (CheckList(local)) {
        CheckList(remote);
    }
    m_checking = false;
    // Adjusted after the pass, because uploads and removals in it change how many entries are in
    // edit.
    SetTimerState();
}

bool CEditHandler::CheckList(fileType type)
{
    Entries& entries = List(type);
    auto it = entries.begin();
    while (it != entries.end()) {
        if (it->state != edit) {
            ++it;
            continue;
        }
        CTimestamp time;
        // A copy that is gone or is no longer a plain file drops its entry. The scan restarts from
        // the beginning because erase invalidated the iterator.
        if (!ReadPlainFile(it->file, &time)) {
            entries.erase(it);
            it = entries.begin();
            continue;
        }
        // The entry is skipped when the new time cannot be read, or when its stored time is valid
        // and Compare gives zero against the new one. An entry without a valid stored time is
        // therefore always asked about.
        if (!time.IsValid() || (it->modificationTime.IsValid() && !it->modificationTime.Compare(time))) {
            ++it;
            continue;
        }

        // Any pending retry is cancelled here and armed again only if the dialog still cannot be
        // shown. Returning false stops both lists.
        m_busyTimer.Stop();
        if (!wxDialogEx::CanShowPopupDialog()) {
            m_busyTimer.StartOnce(busyRetry);
            return false;
        }
        // When the main window is minimized, the question is not asked. The window requests
        // attention instead, and since the stored time is unchanged, the next check asks again.
        auto* top = dynamic_cast<wxTopLevelWindow*>(wxTheApp->GetTopWindow());
        if (top && top->IsIconized()) {
            RequestWindowAttention(top);
            return false;
        }

        bool remove = false;
        const int answer = DisplayChangeNotification(type, *it, remove);
        // -1 means the dialog could not be loaded. The stored time stays unchanged, so the same
        // save is asked about on the next pass.
        if (answer == -1) {
            ++it;
        }
        else if (answer == wxID_YES) {
            // The scan restarts because UploadFile may have erased the entry.
            UploadFile(type, it, remove);
            it = entries.begin();
        }
        else if (remove) {
            // A local entry is only forgotten and its file stays in place. A remote one goes
            // through DropRemote, which either drops it or leaves it as removing and returns
            // false.
            if (type == local) {
                entries.erase(it);
                it = entries.begin();
            }
            else if (DropRemote(it)) {
                it = entries.begin();
            }
            else {
                ++it;
            }
        }
        else if (!ReadPlainFile(it->file, &time)) {
            entries.erase(it);
            it = entries.begin();
        }
        else {
            it->modificationTime = time;
            ++it;
        }
    }
    return true;
}

int CEditHandler::DisplayChangeNotification(fileType type, const t_fileData& data, bool& remove)
{
    CChangedFileDialog dialog;
    if (!dialog.Load(wxTheApp->GetTopWindow(), type == remote, data)) {
        return -1;
    }
    const int result = dialog.ShowModal();
    remove = dialog.Remove();
    return result;
}

bool CEditHandler::UploadFile(fileType type, Entries::iterator entry, bool unedit)
{
    // Only entries in edit or upload_and_remove_failed are uploaded, and only while a queue is
    // set.
    if (type == none || (entry->state != edit && entry->state != upload_and_remove_failed) || !m_pQueue) {
        return false;
    }
    Entries& entries = List(type);
    CTimestamp time;
    int64_t size = -1;
    if (!ReadPlainFile(entry->file, &time, &size)) {
        entries.erase(entry);
        SetTimerState();
        return false;
    }
    // Without a readable time, the present moment becomes uploadTime, so later saves are compared
    // against it once the upload succeeds.
    if (!time.IsValid()) {
        time = CTimestamp::Now();
    }
    wxString name;
    const CLocalPath localDir(entry->file, &name);
    // CLocalPath splits the full path into a folder and a file name. An empty name means the path
    // has no file part, and the entry is dropped.
    if (name.empty()) {
        entries.erase(entry);
        SetTimerState();
        return false;
    }
    // The state is set before queueing so that the queue's end report finds the entry in an upload
    // state.
    entry->state = unedit ? upload_and_remove : upload;
    entry->uploadTime = time;
    // The file is queued under its local name and its name on the server, which can differ for a
    // remote copy. Passing type marks the item as an edit transfer, so its end comes back through
    // the callback set in SetQueue.
    m_pQueue->QueueFile(false, false, name, entry->name, localDir, entry->remotePath, entry->server, size, type,
                        QueuePriority_high);
    m_pQueue->FinishQueueing(true);
    SetTimerState();
    return true;
}

bool CEditHandler::UploadFile(const wxString& localFile, bool unedit)
{
    const auto it = FindLocal(localFile);
    return it != List(local).end() && UploadFile(local, it, unedit);
}

bool CEditHandler::UploadFile(const wxString& name, const CServerPath& remotePath, const CServer& server,
                              bool unedit)
{
    const auto it = FindRemote(name, remotePath, server);
    return it != List(remote).end() && UploadFile(remote, it, unedit);
}

void CEditHandler::FinishTransfer(bool successful, const wxString& localFile)
{
    const auto it = FindLocal(localFile);
    if (it != List(local).end()) {
        switch (it->state) {
        case upload:
            // After an upload, the entry returns to edit only if its file still exists; otherwise
            // it is forgotten.
            if (CopyExists(it->file)) {
                it->state = edit;
                if (successful) {
                    it->modificationTime = it->uploadTime;
                }
            }
            else {
                List(local).erase(it);
            }
            break;
        case upload_and_remove:
            // A failed upload with unedit keeps the entry as upload_and_remove_failed, so it can
            // be retried or returned to editing. Success, or a file that is already gone, drops
            // it.
            if (!successful && CopyExists(it->file)) {
                it->state = upload_and_remove_failed;
            }
            else {
                List(local).erase(it);
            }
            break;
        default:
            break;
        }
    }
    // Called even when no entry matched, since the number of edited entries may have changed.
    SetTimerState();
}

void CEditHandler::TransferRemoved(const wxString& localFile)
{
    const auto it = FindLocal(localFile);
    // Followed by FinishTransfer(false): the entry goes back to edit with its stored time
    // unchanged, so the unsent save is detected and offered again.
    if (it != List(local).end() && it->state == upload_and_remove) {
        // Nothing was sent: the unedit goes with its upload.
        it->state = upload;
    }
    FinishTransfer(false, localFile);
}

void CEditHandler::TransferRemoved(const wxString& name, const CServerPath& remotePath, const CServer& server)
{
    const auto it = FindRemote(name, remotePath, server);
    if (it != List(remote).end() && it->state == upload_and_remove) {
        it->state = upload;
    }
    FinishTransfer(false, name, remotePath, server);
}

void CEditHandler::FinishTransfer(bool successful, const wxString& name, const CServerPath& remotePath,
                                  const CServer& server)
{
    const auto it = FindRemote(name, remotePath, server);
    if (it != List(remote).end()) {
        switch (it->state) {
        case download:
            // A finished download opens the copy in its program. If the download failed, the copy
            // is missing or the program cannot be started, the entry goes through DropRemote.
            if (successful && CopyExists(it->file)) {
                it->state = edit;
                if (StartEditing(*it)) {
                    break;
                }
            }
            DropRemote(it);
            break;
        case upload:
            if (CopyExists(it->file)) {
                it->state = edit;
                if (successful) {
                    it->modificationTime = it->uploadTime;
                }
            }
            else {
                List(remote).erase(it);
            }
            break;
        case upload_and_remove:
            if (!successful && CopyExists(it->file)) {
                it->state = upload_and_remove_failed;
            }
            else {
                // DropRemote, unlike the plain erase for local files, also takes care of the
                // private copy.
                DropRemote(it);
            }
            break;
        default:
            break;
        }
    }
    SetTimerState();
}
