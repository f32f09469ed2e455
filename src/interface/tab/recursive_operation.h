#pragma once

// The walk of remote directory trees that a tab runs through its command
// queue: recursive downloads (started or only queued, mirroring the tree or
// flat into one directory), recursive deletes, recursive permission changes
// and the plain walk that the remote search reads. One directory is listed
// at a time; each listing that arrives does the work of the mode, then the
// next directory is listed. While a walk runs the tab is busy
// (CState::IsRemoteIdle). GUI thread only.

#include "engine/local/local_path.h"
#include "engine/server_path.h"
#include "interface/filters/filter.h"
#include "interface/tab/state_event_handler.h"

#include <wx/weakref.h>

#include <deque>
#include <set>
#include <vector>

class CChmodDialog;
class CDirectoryListing;
class CQueueView;
class CState;

enum RecursiveOperationMode
{
    recursive_none = 0,
    recursive_download = 1,
    recursive_queue_download = 2,
    recursive_download_flat = 3,
    recursive_queue_download_flat = 4,
    recursive_delete = 5,
    recursive_chmod = 6,
    recursive_list = 7
};

class CRecursiveOperation final : public CStateEventHandler
{
public:
    // Made by the state for itself; listens to its listings and to its
    // reports that a listed link is no directory.
    explicit CRecursiveOperation(CState& state);
    ~CRecursiveOperation() override;

    RecursiveOperationMode GetOperationMode() const { return m_operationMode; }

    // Directories to walk, added while idle before the start. `name` empty:
    // `parent` itself. `link`: listed as a link and followed wherever it
    // leads, outside the start directory too.
    void AddDirectory(const CServerPath& parent, const wxString& name, const CLocalPath& localTarget,
                      bool link = false);
    // Lists `path` and handles only its entry `childName` (filters not
    // asked); `descend`: a directory of that name is walked too.
    void AddRestrictedDirectory(const CServerPath& path, const wxString& childName, bool descend);

    // Walks the directories added before. Refused, nothing changed, while a
    // walk runs, while the tab is not connected, for an empty `startDir`,
    // in recursive_chmod without a permissions dialog and in the download
    // modes without a queue. Listings must lie below `startDir` (or be it
    // with `includeRoot`); `finalDir` (empty: `startDir`) is listed when the
    // walk ends.
    void StartRecursiveOperation(RecursiveOperationMode mode, const CServerPath& startDir,
                                 const std::vector<CFilter>& filters, bool includeRoot = false,
                                 const CServerPath& finalDir = CServerPath());
    // Ends a running walk (STATECHANGE_REMOTE_IDLE) and forgets what was
    // left to visit and the kept permissions dialog.
    void StopRecursiveOperation();

    // Sends the walk's next command through the tab's command queue; true
    // when a list command was sent. False while no walk runs and when the
    // walk has just ended.
    bool NextOperation();
    // The list command of the walk's current directory failed with `error`:
    // retried once, skipped after a critical error, the walk ended when it
    // was cancelled.
    void ListingFailed(int error);
    // The walk's current directory was a link to no directory: deleted in
    // recursive_delete, queued as a file in the download modes.
    void LinkIsNotDir();

    // Only recursive_download and recursive_download_flat change, or
    // anything into a queue-only mode; true when the mode changed. No
    // notification.
    bool SwitchMode(RecursiveOperationMode mode);

    // Takes the dialog (made with `new`) whose choices recursive_chmod
    // applies; the one kept before is destroyed.
    void SetChmodDialog(CChmodDialog* dialog);
    // The queue the download modes queue into; not owned.
    void SetQueue(CQueueView* queue) { m_pQueueView = queue; }
    CQueueView* GetQueue() const { return m_pQueueView; }

    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                       const void* data2) override;

private:
    struct DirectoryToVisit
    {
        // With `childName` empty, the directory itself; else its parent.
        CServerPath remoteParent;
        wxString childName;
        CLocalPath localTarget;
        // False for the copy that recursive_delete keeps to remove the
        // directory after its contents.
        bool needsListing{true};
        bool descend{true};
        // Not empty: only the entry of exactly this name is handled.
        wxString onlyChild;
        bool retried{false};
        // 0: no link; 1: a link met during the walk; 2: added as a link.
        int linkKind{0};
        // Not empty: listings of this branch must lie below this path.
        CServerPath rootOverride;
    };

    void ProcessDirectoryListing(const CDirectoryListing* listing);
    bool IsBelowStartDir(const CServerPath& path, DirectoryToVisit& dir) const;
    void HandleEntries(const CDirectoryListing& listing, const DirectoryToVisit& dir);
    void HandleEmptyDirectory(const DirectoryToVisit& dir);
    void DestroyChmodDialog();

    RecursiveOperationMode m_operationMode{recursive_none};
    CServerPath m_rootDir;
    CServerPath m_endDir;
    std::set<CServerPath> m_listedPaths;
    std::deque<DirectoryToVisit> m_dirsToVisit;
    bool m_includeRoot{false};
    // Watched: the dialog's parent window may destroy it first.
    wxWeakRef<CChmodDialog> m_pPermissionsDialog;
    CQueueView* m_pQueueView{};
    std::vector<CFilter> m_filterList;
};
