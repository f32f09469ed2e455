/*
 * Tracks files opened for editing through one process-wide instance, made by Create, found by Get
 * and destroyed by Release. Each remote file gets a local copy with a unique name in the handler's
 * edit folder, plus an entry keyed by name, remote path and server; local files are keyed by their
 * path. Every entry carries a state, and removal is refused while an entry is being transferred.
 * Changes to the lists are followed by SetTimerState, and checks for modified files run either at
 * once or from a queued event.
 */
#include "interface/edit/edit_handler.h"

#include "engine/local/local_file_system.h"
#include "interface/app/options.h"
#include "interface/edit/edit_file_name.h"
#include "interface/tab/local_file_name_cleaning.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The single handler; Create sets it and Release clears it.
CEditHandler* instance = nullptr;

// The handler's own event: a check queued to run later.
wxDEFINE_EVENT(EVT_EDIT_HANDLER_CHECK, wxCommandEvent);

// The path exists (as anything, a link included).
bool PathExists(const wxString& path)
{
    struct stat st{};
    // lstat also sees a dangling link, so such a name still counts as taken.
    return lstat(path.utf8_str(), &st) == 0;
}

// Deletes a copy; true when it is gone afterwards.
bool DeleteCopy(const wxString& path)
{
    // A path that is already missing after a failed unlink counts as deleted.
    return unlink(path.utf8_str()) == 0 || !PathExists(path);
}

}  // namespace

CEditHandler::CEditHandler()
{
    // Both timers deliver their wxEVT_TIMER events to this handler, where OnTimer handles them.
    m_timer.SetOwner(this);
    m_busyTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &CEditHandler::OnTimer, this);
    Bind(EVT_EDIT_HANDLER_CHECK, &CEditHandler::OnChangedFileEvent, this);
}

void CEditHandler::CheckForModifications(bool deferred)
{
    if (deferred) {
        // QueueEvent takes ownership of the event, and the check then runs later from the event
        // loop.
        QueueEvent(new wxCommandEvent(EVT_EDIT_HANDLER_CHECK));
        return;
    }
    DoCheckForModifications();
}

CEditHandler::~CEditHandler() = default;

CEditHandler* CEditHandler::Create()
{
    // Repeated calls return the same instance.
    if (!instance) {
        instance = new CEditHandler;
    }
    return instance;
}

CEditHandler* CEditHandler::Get()
{
    return instance;
}

void CEditHandler::Release()
{
    m_timer.Stop();
    m_busyTimer.Stop();
    // All entries are dropped, busy ones included, before the folder is deleted.
    if (m_directory.IsMade()) {
        RemoveAll(true);
        m_directory.Remove();
    }
    if (instance == this) {
        instance = nullptr;
    }
    // The handler deletes itself, so no pointer to it may be used afterwards.
    delete this;
}

wxString CEditHandler::GetLocalDirectory()
{
    // The folder is made on first use; later calls reuse it.
    if (!m_directory.Make()) {
        return wxString();
    }
    return wxString::FromUTF8(m_directory.Path());
}

wxString CEditHandler::GetTemporaryFile(wxString name)
{
    const wxString dir = GetLocalDirectory();
    if (dir.empty()) {
        return wxString();
    }
    // The name is sanitized, then cut so that the folder plus the name fits in 255 characters and
    // the name alone in 255 bytes.
    name = TruncateEditFileName(dir, SanitizeLocalFileName(name), 255);
    if (name.empty()) {
        return wxString();
    }
    if (!FilenameExists(dir + name)) {
        return dir + name;
    }
    // " n" takes one character more for each further digit of n.
    size_t limit = 255;
    // The limit drops whenever n gains a digit: " 2" needs 2 characters, which gives 253, and each
    // of 10, 100 and 1000 takes one more, giving 252, 251 and 250. Example: if "report.txt" is
    // taken, the next tries are "report 2.txt", then "report 3.txt".
    for (int n = 2; n <= 9999; ++n) {
        if (n == 2 || n == 10 || n == 100 || n == 1000) {
            limit = n == 2 ? 253 : limit - 1;
            // The already cut name is cut again, so it only gets shorter when the new limit
            // requires it.
            name = TruncateEditFileName(dir, name, limit);
            if (name.empty()) {
                return wxString();
            }
        }
        const wxString candidate = dir + NumberedEditFileName(name, n);
        if (!FilenameExists(candidate)) {
            return candidate;
        }
    }
    return wxString();
}

bool CEditHandler::FilenameExists(const wxString& file)
{
    // A name used by any remote entry counts as taken, even when its copy no longer exists on
    // disk.
    for (const t_fileData& data : List(remote)) {
        if (data.file == file) {
            return true;
        }
    }
    // A file on disk that no entry uses is deleted, and the name is free only if the deletion
    // worked.
    if (!PathExists(file)) {
        return false;
    }
    // A stale copy no entry uses.
    return !DeleteCopy(file);
}

CEditHandler::Entries::iterator CEditHandler::FindLocal(const wxString& localFile)
{
    Entries& entries = List(local);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->file == localFile) {
            return it;
        }
    }
    return entries.end();
}

CEditHandler::Entries::iterator CEditHandler::FindRemote(const wxString& name, const CServerPath& remotePath,
                                                         const CServer& server)
{
    Entries& entries = List(remote);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // An entry matches only when name, server and remote path all match.
        if (it->name == name && it->server == server && it->remotePath == remotePath) {
            return it;
        }
    }
    return entries.end();
}

CEditHandler::Entries::const_iterator CEditHandler::FindRemote(const wxString& name, const CServerPath& remotePath,
                                                               const CServer& server) const
{
    // The const overload reuses the non-const search, which only reads the list.
    return const_cast<CEditHandler*>(this)->FindRemote(name, remotePath, server);
}

bool CEditHandler::AddFile(fileType type, wxString& fileName, const CServerPath& remotePath, const CServer& server)
{
    if (type == none) {
        return false;
    }
    t_fileData data;
    if (type == remote) {
        // A remote file already tracked for the same server and path is refused rather than
        // downloaded twice.
        if (FindRemote(fileName, remotePath, server) != List(remote).end()) {
            return false;
        }
        data.state = download;
        data.name = fileName;
        data.file = GetTemporaryFile(fileName);
        if (data.file.empty()) {
            return false;
        }
        // The caller's fileName is replaced with the local copy's path, which becomes the download
        // target.
        fileName = data.file;
    }
    else {
        if (FindLocal(fileName) != List(local).end()) {
            return false;
        }
        data.state = edit;
        data.file = fileName;
        // A local entry's name is the part of its path after the last "/".
        data.name = fileName.AfterLast('/');
    }
    data.remotePath = remotePath;
    data.server = server;

    if (type == local) {
        // A local file opens in its program at once. It is tracked for changes only when
        // OPTION_EDIT_TRACK_LOCAL is set, yet AddFile reports success either way.
        if (!StartEditing(data)) {
            return false;
        }
        if (COptions::Get()->GetIntOption(OPTION_EDIT_TRACK_LOCAL)) {
            List(local).push_back(data);
            SetTimerState();
        }
        return true;
    }
    // Remote entries are added in the download state, without starting a program.
    List(remote).push_back(data);
    return true;
}

bool CEditHandler::DropRemote(Entries::iterator entry)
{
    // If the copy cannot be deleted, the entry stays in the list, marked removing, and false is
    // returned.
    if (!DeleteCopy(entry->file)) {
        entry->state = removing;
        return false;
    }
    List(remote).erase(entry);
    return true;
}

bool CEditHandler::Remove(const wxString& localFile)
{
    const auto it = FindLocal(localFile);
    if (it == List(local).end()) {
        // An untracked file counts as removed.
        return true;
    }
    if (it->state == upload || it->state == upload_and_remove) {
        return false;
    }
    List(local).erase(it);
    SetTimerState();
    return true;
}

bool CEditHandler::Remove(const wxString& name, const CServerPath& remotePath, const CServer& server)
{
    const auto it = FindRemote(name, remotePath, server);
    if (it == List(remote).end()) {
        return true;
    }
    // Busy entries are refused; for remote files a running download also counts as busy.
    if (it->state == download || it->state == upload || it->state == upload_and_remove) {
        return false;
    }
    const bool dropped = DropRemote(it);
    SetTimerState();
    return dropped;
}

bool CEditHandler::RemoveAll(bool force)
{
    Entries& remotes = List(remote);
    for (auto it = remotes.begin(); it != remotes.end();) {
        // The next position is taken first because DropRemote may erase the current entry.
        const auto next = std::next(it);
        if (force || (it->state != download && it->state != upload && it->state != upload_and_remove)) {
            DropRemote(it);
        }
        it = next;
    }
    Entries& locals = List(local);
    for (auto it = locals.begin(); it != locals.end();) {
        if (force || (it->state != upload && it->state != upload_and_remove)) {
            it = locals.erase(it);
        }
        else {
            ++it;
        }
    }
    SetTimerState();
    // Returns false when entries remain: busy ones without force, or remote ones whose copy could
    // not be deleted.
    return remotes.empty() && locals.empty();
}

bool CEditHandler::RemoveAll(fileState state, const CServer* server)
{
    // Only failed upload-and-remove entries can be cleared this way; any other state returns false
    // and changes nothing.
    if (state != upload_and_remove_failed) {
        return false;
    }
    Entries& remotes = List(remote);
    for (auto it = remotes.begin(); it != remotes.end();) {
        const auto next = std::next(it);
        // A null server matches entries of every server.
        if (it->state == state && (!server || it->server == *server)) {
            DropRemote(it);
        }
        it = next;
    }
    return true;
}

bool CEditHandler::ReturnToEditing(const wxString& localFile)
{
    const auto it = FindLocal(localFile);
    // Only a local entry whose upload-and-remove failed can go back to edit.
    if (it == List(local).end() || it->state != upload_and_remove_failed) {
        return false;
    }
    it->state = edit;
    SetTimerState();
    return true;
}

int CEditHandler::GetFileCount(fileType type, fileState state, const CServer* server) const
{
    int count = 0;
    // A type of none counts both lists; a state of unknown and a null server match everything.
    for (const fileType kind : {local, remote}) {
        if (type != none && type != kind) {
            continue;
        }
        const Entries& entries = GetFiles(kind);
        // With no filter the list size alone gives the count.
        if (state == unknown && !server) {
            count += static_cast<int>(entries.size());
            continue;
        }
        for (const t_fileData& data : entries) {
            if ((state == unknown || data.state == state) && (!server || data.server == *server)) {
                ++count;
            }
        }
    }
    return count;
}

CEditHandler::fileState CEditHandler::GetFileState(const wxString& localFile) const
{
    for (const t_fileData& data : GetFiles(local)) {
        if (data.file == localFile) {
            return data.state;
        }
    }
    // A file that is not tracked reports unknown.
    return unknown;
}

CEditHandler::fileState CEditHandler::GetFileState(const wxString& name, const CServerPath& remotePath,
                                                   const CServer& server) const
{
    const auto it = FindRemote(name, remotePath, server);
    return it == GetFiles(remote).end() ? unknown : it->state;
}
