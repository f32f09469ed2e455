/*
 * Holds a tab's connection state: the server, the current remote listing and local directory, the
 * security details of the connection and synchronised browsing, and tells registered handlers of
 * each change. The engine and command queue are made by CreateEngine; connecting, listing and the
 * recursive walk send their commands through that queue, and listings come back through
 * SetRemoteDir, which notifies handlers and, while a synchronised change is pending, moves the
 * local side to match. Synchronised browsing maps paths between a local and a remote root by their
 * segments below each root. Handlers register per notification kind, may be blocked, and each
 * notification also reaches the context manager.
 */
#include "interface/tab/state.h"

#include "engine/commands.h"
#include "engine/kestrelon_engine.h"
#include "engine/listing/directory_listing.h"
#include "engine/notification.h"
#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/comparison_manager.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/engine_notification_dispatch.h"
#include "interface/tab/local_drop_operation.h"
#include "interface/tab/local_file_name_cleaning.h"
#include "interface/tab/recursive_operation.h"
#include "interface/tab/state_event_handler.h"

#include <wx/translation.h>

#include <algorithm>
#include <deque>

namespace {

// Caption of the synchronised-browsing message boxes shown by AskSync and TellSync.
const wxString SyncCaption()
{
    return _("Synchronized browsing");
}

// Asks a yes-or-no question about synchronised browsing; true for Yes.
bool AskSync(const wxString& text)
{
    return wxMessageBoxEx(text, SyncCaption(), wxYES_NO | wxICON_QUESTION) == wxYES;
}

// Shows a synchronised-browsing message with only an OK button; `icon` adds an icon flag, none by
// default.
void TellSync(const wxString& text, long icon = 0)
{
    wxMessageBoxEx(text, SyncCaption(), wxOK | icon);
}

// A remote name that cannot be one segment of a local path: it would name
// no directory, or one outside the directory it is added to.
bool IsUnsafeLocalSegment(const wxString& name)
{
    // For example "a/b", ".." and "" are refused, while "a.b" and "..." pass; a name holding a NUL
    // character is refused too.
    return name.empty() || name == wxS(".") || name == wxS("..") || name.Find(wxS('/')) != wxNOT_FOUND ||
           name.Find(wxUniChar(0)) != wxNOT_FOUND;
}

// Stores the directory as the last local directory when an options object exists; otherwise does
// nothing.
void RememberLocalDir(const CLocalPath& dir)
{
    if (COptions* options = COptions::Get()) {
        options->SetStringOption(OPTION_LASTLOCALDIR, dir.GetPath());
    }
}

}  // namespace

// Starts not connected, in the local directory "/".
CState::CState()
    : m_localDir(wxS("/"))
    , m_title(_("Not connected"))
    , m_pComparisonManager(std::make_unique<CComparisonManager>(*this))
{
    // Made here: it registers with the handler lists, which the member
    // initialisers build after it.
    m_pRecursiveOperation = std::make_unique<CRecursiveOperation>(*this);
}

CState::~CState()
{
    // The command queue is reset before the engine it was made from in CreateEngine.
    m_localDropOperations.clear();
    m_pServer.reset();
    m_pComparisonManager.reset();
    m_pCommandQueue.reset();
    m_pEngine.reset();

    // Handlers that outlive their state learn of it.
    for (const auto& list : m_handlers) {
        for (const t_handlerEntry& entry : list) {
            if (entry.pHandler->m_pState == this) {
                entry.pHandler->m_pState = nullptr;
            }
        }
    }

    // Reset only after the loop above, so the recursive operation, itself a handler of this state,
    // already has its state pointer cleared when it is destroyed.
    m_pRecursiveOperation.reset();
    m_pCertificate.reset();
    m_pSftpEncryptionInfo.reset();
}

bool CState::CreateEngine(CKestrelonEngineContext& context, CEngineNotificationDispatch& dispatch)
{
    // A second call keeps the existing engine and queue; the result is true in both cases.
    if (m_pEngine) {
        return true;
    }
    m_pEngine = std::make_unique<CKestrelonEngine>(context);
    m_pEngine->Init(&dispatch);
    // Made after Init, from the engine and the dispatch the engine was initialised with.
    m_pCommandQueue = std::make_unique<CCommandQueue>(*m_pEngine, dispatch, *this);
    return true;
}

void CState::DestroyEngine()
{
    // Queue before engine, as in the destructor.
    m_pCommandQueue.reset();
    m_pEngine.reset();
}

CServerPath CState::GetRemotePath() const
{
    // An empty path while no listing is held.
    return m_pDirectoryListing ? m_pDirectoryListing->m_path : CServerPath();
}

bool CState::GetSecurityInfo(const CCertificateNotification*& info) const
{
    // At most one of the two kinds is held at a time, since SetCertificate and
    // SetSftpEncryptionInfo each drop the other; each overload reports whether its kind is
    // present.
    info = m_pCertificate.get();
    return info != nullptr;
}

bool CState::GetSecurityInfo(const CSftpEncryptionNotification*& info) const
{
    info = m_pSftpEncryptionInfo.get();
    return info != nullptr;
}

bool CState::IsRemoteConnected() const
{
    // Not the engine's own connection status: true as soon as a server is set and an engine
    // exists.
    return m_pEngine && m_pServer;
}

bool CState::IsRemoteIdle() const
{
    // Busy while a recursive walk runs, even between its commands; with no command queue the tab
    // counts as idle.
    if (m_pRecursiveOperation->GetOperationMode() != recursive_none) {
        return false;
    }
    return !m_pCommandQueue || m_pCommandQueue->Idle();
}

// Connecting and disconnecting.

bool CState::Connect(const CServer& server, const CServerPath& path)
{
    if (!m_pEngine) {
        return false;
    }
    // A live connection or pending work is cancelled before the new connect is queued.
    if (m_pEngine->IsConnected() || m_pEngine->IsBusy() || !m_pCommandQueue->Idle()) {
        m_pCommandQueue->Cancel();
    }
    // Any walk and synchronised browsing end with the old connection.
    m_pRecursiveOperation->StopRecursiveOperation();
    SetSyncBrowse(false);

    m_pCommandQueue->ProcessCommand(std::make_unique<CConnectCommand>(server, true));
    m_pCommandQueue->ProcessCommand(std::make_unique<CListCommand>(path, wxString(), LIST_FLAG_FALLBACK_CURRENT));

    // Set after queueing; a server equal in address, name and connection limit to the current one
    // keeps the current listing (see SetServer).
    SetServer(&server);
    return true;
}

bool CState::Disconnect()
{
    if (!m_pEngine) {
        return false;
    }
    // With no server there is nothing to disconnect, which counts as success.
    if (!m_pServer) {
        return true;
    }
    // Refused while a walk runs or the queue is busy.
    if (m_pRecursiveOperation->GetOperationMode() != recursive_none) {
        return false;
    }
    if (m_pCommandQueue && !m_pCommandQueue->Idle()) {
        return false;
    }
    // The server is cleared before the disconnect command is queued, so handlers already see no
    // server.
    SetServer(nullptr);
    if (m_pCommandQueue) {
        m_pCommandQueue->ProcessCommand(std::make_unique<CDisconnectCommand>());
    }
    return true;
}

void CState::SetServer(const CServer* server)
{
    // A server equal to the current one in address, name and connection limit is kept as it is and
    // no one is notified.
    if (m_pServer) {
        if (server && *server == *m_pServer && server->GetName() == m_pServer->GetName() &&
            server->GetMaximumMultipleConnections() == m_pServer->GetMaximumMultipleConnections()) {
            return;
        }
        // SetRemoteDir(nullptr) also ends synchronised browsing and sends STATECHANGE_REMOTE_DIR
        // if a listing was held.
        SetRemoteDir(nullptr, false);
        m_pServer.reset();
    }
    DropSecurityInfo();

    if (server) {
        // The remembered path belongs to the remembered server; a different server forgets it.
        if (*server != m_lastServer) {
            m_lastPath.clear();
        }
        m_lastServer = *server;
        m_pServer = std::make_unique<CServer>(*server);

        const wxString& name = server->GetName();
        // A server named "Home" gives "Home - " followed by the formatted server; an unnamed one
        // gives the formatted server alone.
        m_title = name.empty() ? server->FormatServer() : name + wxS(" - ") + server->FormatServer();
    }
    else {
        m_title = _("Not connected");
    }

    // Cleared on each change of server, disconnecting included.
    m_connectSucceeded = false;
    NotifyHandlers(STATECHANGE_SERVER);
}

void CState::SetLastServer(const CServer& server, const CServerPath& path)
{
    // Changes only what is remembered; the connection is untouched and no handler is told.
    m_lastServer = server;
    m_lastPath = path;
}

void CState::DropSecurityInfo()
{
    m_pCertificate.reset();
    m_pSftpEncryptionInfo.reset();
}

// Remote directories.

bool CState::ChangeRemoteDir(const CServerPath& path, const wxString& subDir, int flags, bool ignoreBusy)
{
    // Without synchronised browsing nothing is checked beyond this and the list command is simply
    // queued below.
    if (!m_pServer || !m_pCommandQueue) {
        return false;
    }

    if (GetSyncBrowse()) {
        CServerPath target = path;
        // The target is the directory the listing will be of, `path` with `subDir` applied; it
        // decides whether synchronised browsing can follow.
        if (!subDir.empty() && !target.ChangePath(subDir)) {
            TellSync(_("Could not get full remote path."));
            return false;
        }

        bool stillSync = true;
        // Outside the root the user chooses between cancelling (false) and leaving synchronised
        // browsing, after which only the remote side changes.
        if (target != m_syncBrowsing.remoteRoot && !m_syncBrowsing.remoteRoot.IsParentOf(target, false)) {
            const wxString question = wxString::Format(
                _("The remote directory '%s' is not below the synchronization root (%s).\nDisable synchronized "
                  "browsing and continue changing the remote directory?"),
                target.GetPath(), m_syncBrowsing.remoteRoot.GetPath());
            if (!AskSync(question)) {
                return false;
            }
            SetSyncBrowse(false);
            stillSync = false;
        }

        if (stillSync) {
            // The busy check applies only while still synchronised; `ignoreBusy` skips it.
            if (!IsRemoteIdle() && !ignoreBusy) {
                TellSync(_("Another remote operation is already in progress, cannot change directory now."),
                         wxICON_EXCLAMATION);
                return false;
            }

            // The local side does not change here: `changing` marks a pending change that
            // SetRemoteDir completes when the listing arrives, through FollowRemoteListing, and
            // `compareWasOn` records whether comparing should be rerun then.
            const CLocalPath local = GetSynchronizedDirectory(target);
            wxString error;
            // An empty local path means the target could not be mapped, for example a segment such
            // as ".." under the root.
            if (local.empty()) {
                const wxString question =
                    wxString::Format(_("Could not obtain corresponding local directory for the remote directory "
                                       "'%s'.\nDisable synchronized browsing and continue changing the remote "
                                       "directory?"),
                                     target.GetPath());
                if (!AskSync(question)) {
                    return false;
                }
                SetSyncBrowse(false);
            }
            else if (!local.Exists(&error)) {
                if (!AskSync(error + wxS("\n") +
                             _("Disable synchronized browsing and continue changing the remote directory?"))) {
                    return false;
                }
                SetSyncBrowse(false);
            }
            else {
                m_syncBrowsing.changing = true;
                m_syncBrowsing.compareWasOn = m_pComparisonManager->IsComparing();
            }
        }
    }

    // Reached with synchronised browsing still on, turned off, or never on; in each case the
    // listing is requested.
    m_pCommandQueue->ProcessCommand(std::make_unique<CListCommand>(path, subDir, flags));
    return true;
}

bool CState::RefreshRemote()
{
    // Re-lists the current path with LIST_FLAG_REFRESH only when connected and idle, through
    // ChangeRemoteDir and its synchronised checks.
    if (!m_pCommandQueue || !m_pEngine || !m_pServer) {
        return false;
    }
    if (!IsRemoteIdle()) {
        return false;
    }
    return ChangeRemoteDir(GetRemotePath(), wxString(), LIST_FLAG_REFRESH, false);
}

bool CState::SetRemoteDir(std::shared_ptr<const CDirectoryListing> listing, bool modified)
{
    // Null clears the listing and always ends synchronised browsing; a null modified listing is
    // then refused with false.
    if (!listing) {
        SetSyncBrowse(false);
        if (modified) {
            return false;
        }
        if (m_pDirectoryListing) {
            m_pDirectoryListing.reset();
            NotifyHandlers(STATECHANGE_REMOTE_DIR);
        }
        m_leftRemoteSubdir.clear();
        return true;
    }

    // Going up one level remembers the directory left: from /a/b to /a keeps "b"; any other move
    // forgets it.
    if (m_pDirectoryListing && m_pDirectoryListing->m_path.HasParent() &&
        listing->m_path == m_pDirectoryListing->m_path.GetParent()) {
        m_leftRemoteSubdir = m_pDirectoryListing->m_path.GetLastSegment();
    }
    else {
        m_leftRemoteSubdir.clear();
    }

    // Only a fresh listing becomes the remembered path; a modified listing of a directory not
    // shown is dropped but still reported as handled.
    if (!modified) {
        m_lastPath = listing->m_path;
    }
    else if (!m_pDirectoryListing || m_pDirectoryListing->m_path != listing->m_path) {
        return true;
    }

    // A failed listing of the directory already shown keeps the current contents and notifies no
    // one.
    if (m_pDirectoryListing && m_pDirectoryListing->m_path == listing->m_path &&
        (listing->m_flags & LISTING_FAILED)) {
        return true;
    }

    m_pDirectoryListing = listing;
    NotifyHandlers(modified ? STATECHANGE_REMOTE_DIR_MODIFIED : STATECHANGE_REMOTE_DIR);

    // Only a fresh listing completes a pending synchronised change; a modified one leaves it
    // pending.
    if (!modified && m_syncBrowsing.changing) {
        m_syncBrowsing.changing = false;
        // A failed listing ends the change; the local side stays.
        if (!(listing->m_flags & LISTING_FAILED)) {
            FollowRemoteListing(listing->m_path);
        }
    }
    return true;
}

void CState::FollowRemoteListing(const CServerPath& path)
{
    // Any failure here (outside the root, no mapping, no local directory) ends synchronised
    // browsing with a message and leaves the local directory as it was.
    if (path != m_syncBrowsing.remoteRoot && !m_syncBrowsing.remoteRoot.IsParentOf(path, false)) {
        // Copied before SetSyncBrowse(false) clears the root, since the message still needs it.
        const wxString root = m_syncBrowsing.remoteRoot.GetPath();
        SetSyncBrowse(false);
        TellSync(wxString::Format(_("Current remote directory (%s) is not below the synchronization root "
                                    "(%s).\nSynchronized browsing has been disabled."),
                                  path.GetPath(), root));
        return;
    }

    const CLocalPath local = GetSynchronizedDirectory(path);
    if (local.empty()) {
        SetSyncBrowse(false);
        TellSync(wxString::Format(_("Could not obtain corresponding local directory for the remote directory "
                                    "'%s'.\nSynchronized browsing has been disabled."),
                                  path.GetPath()));
        return;
    }

    wxString error;
    if (!local.Exists(&error)) {
        SetSyncBrowse(false);
        TellSync(error + wxS("\n") + _("Synchronized browsing has been disabled."));
        return;
    }

    m_localDir = local;
    RememberLocalDir(m_localDir);
    NotifyHandlers(STATECHANGE_LOCAL_DIR);
    // Comparison is rerun only if it was on when the change began.
    if (m_syncBrowsing.compareWasOn) {
        m_pComparisonManager->CompareListings();
    }
}

void CState::LinkIsNotDir(const CServerPath& path, const wxString& subdir)
{
    // A link that is no directory ends any pending synchronised change; handlers get the name in
    // `data` and the path in `data2`.
    m_syncBrowsing.changing = false;
    NotifyHandlers(STATECHANGE_REMOTE_LINKNOTDIR, subdir, &path);
}

void CState::ListingFailed(int error)
{
    // Ends a pending synchronised change, then leaves the error to the recursive walk.
    m_syncBrowsing.changing = false;
    m_pRecursiveOperation->ListingFailed(error);
}

// Local directories.

bool CState::SetLocalDir(const CLocalPath& dir, wxString* error, bool rememberPreviousSubdir)
{
    // One synchronised change at a time: while its remote listing is pending, local changes are
    // refused.
    if (m_syncBrowsing.changing) {
        TellSync(_("Cannot change directory, there already is a synchronized browsing operation in progress."));
        return false;
    }

    // The directory must exist; `error` receives the reason from Exists.
    if (!dir.Exists(error)) {
        return false;
    }

    if (GetSyncBrowse()) {
        if (!dir.IsSubdirOf(m_syncBrowsing.localRoot)) {
            const wxString question = wxString::Format(
                _("The local directory '%s' is not below the synchronization root (%s).\nDisable synchronized "
                  "browsing and continue changing the local directory?"),
                dir.GetPath(), m_syncBrowsing.localRoot.GetPath());
            if (!AskSync(question)) {
                return false;
            }
            SetSyncBrowse(false);
        }
        else if (!m_pCommandQueue) {
            // No engine any more: the remote side cannot follow.
            SetSyncBrowse(false);
        }
        else if (IsRemoteIdle()) {
            const CServerPath remote = GetSynchronizedDirectory(dir);
            if (remote.empty()) {
                SetSyncBrowse(false);
                TellSync(wxString::Format(_("Could not obtain corresponding remote directory for the local "
                                            "directory '%s'.\nSynchronized browsing has been disabled."),
                                          dir.GetPath()));
                return false;
            }
            m_syncBrowsing.changing = true;
            m_syncBrowsing.compareWasOn = m_pComparisonManager->IsComparing();
            m_pCommandQueue->ProcessCommand(std::make_unique<CListCommand>(remote, wxString(), 0));
            return true;
        }
        else {
            if (!AskSync(_("A remote operation is in progress and synchronized browsing is enabled.\nDisable "
                           "synchronized browsing and continue changing the local directory?"))) {
                return false;
            }
            SetSyncBrowse(false);
        }
    }

    // The subdirectory left is remembered only when the caller asks and the move is exactly one
    // level up.
    if (rememberPreviousSubdir && m_localDir.HasParent() && dir == m_localDir.GetParent()) {
        m_leftLocalSubdir = m_localDir.GetLastSegment();
    }
    else {
        m_leftLocalSubdir.clear();
    }

    m_localDir = dir;
    RememberLocalDir(m_localDir);
    NotifyHandlers(STATECHANGE_LOCAL_DIR);
    return true;
}

bool CState::SetLocalDir(const wxString& dirname, wxString* error, bool rememberPreviousSubdir)
{
    // Resolved against the current local directory; if it cannot be resolved, false is returned
    // and `error` is left as it was.
    CLocalPath dir = m_localDir;
    if (!dir.ChangePath(dirname)) {
        return false;
    }
    return SetLocalDir(dir, error, rememberPreviousSubdir);
}

void CState::RefreshLocal()
{
    NotifyHandlers(STATECHANGE_LOCAL_DIR);
}

void CState::RefreshLocalFile(const wxString& file)
{
    wxString name;
    // The path is split into directory and name; a path that yields no name is taken as a
    // directory and refreshed as an entry of its parent.
    CLocalPath dir(file, &name);
    if (dir.empty()) {
        return;
    }
    if (name.empty()) {
        if (!dir.HasParent()) {
            return;
        }
        dir.MakeParent(&name);
    }
    // Handlers learn of it only when it lies directly in the current local directory.
    if (dir == m_localDir) {
        NotifyHandlers(STATECHANGE_LOCAL_REFRESH_FILE, name);
    }
}

void CState::LocalDirCreated(const CLocalPath& path)
{
    // Refreshes the entry of the current directory that holds the new one: if the text after the
    // current path is "a/b/", handlers get "a".
    if (!path.IsSubdirOf(m_localDir)) {
        return;
    }
    const wxString below = path.GetPath().Mid(m_localDir.GetPath().length());
    const int pos = below.Find(CLocalPath::path_separator);
    // A leading separator or none at all yields no entry, so nothing is sent.
    if (pos > 0) {
        NotifyHandlers(STATECHANGE_LOCAL_REFRESH_FILE, below.Left(static_cast<size_t>(pos)));
    }
}

// Synchronised browsing.

bool CState::SetSyncBrowse(bool enable, const CServerPath& assumedRemoteRoot)
{
    // Returns the state now in effect; asking for the state already in effect does nothing and
    // notifies no one.
    if (enable == GetSyncBrowse()) {
        return enable;
    }

    if (enable) {
        // Enabling needs a listing or an assumed remote root; without either, handlers are still
        // notified and false returned.
        if (!m_pDirectoryListing && assumedRemoteRoot.empty()) {
            NotifyHandlers(STATECHANGE_SYNC_BROWSE);
            return false;
        }
        m_syncBrowsing.changing = false;
        m_syncBrowsing.localRoot = m_localDir;
        // An assumed root is used before its listing exists, so a change is marked pending and no
        // comparison is rerun when it arrives.
        if (!assumedRemoteRoot.empty()) {
            m_syncBrowsing.remoteRoot = assumedRemoteRoot;
            m_syncBrowsing.changing = true;
            m_syncBrowsing.compareWasOn = false;
        }
        else {
            m_syncBrowsing.remoteRoot = m_pDirectoryListing->m_path;
        }

        // Common trailing segments are the part both sides mirror.
        while (m_syncBrowsing.localRoot.HasParent() && m_syncBrowsing.remoteRoot.HasParent() &&
               m_syncBrowsing.localRoot.GetLastSegment() == m_syncBrowsing.remoteRoot.GetLastSegment()) {
            m_syncBrowsing.localRoot.MakeParent();
            m_syncBrowsing.remoteRoot = m_syncBrowsing.remoteRoot.GetParent();
        }

        NotifyHandlers(STATECHANGE_SYNC_BROWSE);
        return true;
    }

    // Disabling clears both roots and any pending change.
    m_syncBrowsing.localRoot.clear();
    m_syncBrowsing.remoteRoot.clear();
    m_syncBrowsing.changing = false;
    NotifyHandlers(STATECHANGE_SYNC_BROWSE);
    return false;
}

CLocalPath CState::GetSynchronizedDirectory(CServerPath remotePath) const
{
    std::deque<wxString> segments;
    // Walks up to the remote root, collecting segments: with roots /www and /home/u, /www/a/b
    // gives a, b and then /home/u/a/b; a path not at or below the root gives an empty path.
    while (remotePath.HasParent() && remotePath != m_syncBrowsing.remoteRoot) {
        segments.push_front(remotePath.GetLastSegment());
        remotePath = remotePath.GetParent();
    }
    if (remotePath != m_syncBrowsing.remoteRoot) {
        return CLocalPath();
    }

    CLocalPath local = m_syncBrowsing.localRoot;
    for (const wxString& segment : segments) {
        // Checked before the name cleaning, which would turn a hostile name
        // into a harmless one that names another directory.
        if (IsUnsafeLocalSegment(segment) || !local.AddSegment(SanitizeLocalFileName(segment))) {
            return CLocalPath();
        }
    }
    return local;
}

CServerPath CState::GetSynchronizedDirectory(CLocalPath localPath) const
{
    std::deque<wxString> segments;
    // The reverse mapping, local to remote; segments are added as they are, without checks or
    // cleaning, and a path not at or below the local root gives an empty path.
    while (localPath.HasParent() && localPath != m_syncBrowsing.localRoot) {
        wxString segment;
        localPath.MakeParent(&segment);
        segments.push_front(segment);
    }
    if (localPath != m_syncBrowsing.localRoot) {
        return CServerPath();
    }

    CServerPath remote = m_syncBrowsing.remoteRoot;
    for (const wxString& segment : segments) {
        if (!remote.AddSegment(segment)) {
            return CServerPath();
        }
    }
    return remote;
}

// Security details.

void CState::SetCertificate(const CCertificateNotification& certificate)
{
    // Only one kind of security detail is kept; a certificate drops the SFTP details, and
    // SetSftpEncryptionInfo does the reverse.
    m_pSftpEncryptionInfo.reset();
    m_pCertificate = std::make_unique<CCertificateNotification>(certificate);
    NotifyHandlers(STATECHANGE_ENCRYPTION);
}

void CState::SetSftpEncryptionInfo(const CSftpEncryptionNotification& info)
{
    m_pCertificate.reset();
    m_pSftpEncryptionInfo = std::make_unique<CSftpEncryptionNotification>(info);
    NotifyHandlers(STATECHANGE_ENCRYPTION);
}

// Notifications.

void CState::RegisterHandler(CStateEventHandler* handler, t_statechange_notifications notification,
                             bool blockable)
{
    // Only handlers bound to this state are added; a handler already listed is not added twice and
    // keeps its first `blockable`.
    if (!handler || handler->m_pState != this) {
        return;
    }
    if (notification == STATECHANGE_NONE || notification >= STATECHANGE_MAX) {
        return;
    }
    auto& list = m_handlers[notification];
    const bool present =
        std::any_of(list.begin(), list.end(), [handler](const t_handlerEntry& e) { return e.pHandler == handler; });
    if (!present) {
        list.push_back({handler, blockable});
    }
}

void CState::UnregisterHandler(CStateEventHandler* handler, t_statechange_notifications notification)
{
    if (notification >= STATECHANGE_MAX) {
        return;
    }
    auto removeFrom = [handler](std::vector<t_handlerEntry>& list) {
        const auto it =
            std::find_if(list.begin(), list.end(), [handler](const t_handlerEntry& e) { return e.pHandler == handler; });
        if (it != list.end()) {
            list.erase(it);
        }
    };
    // STATECHANGE_NONE removes the handler from every kind.
    if (notification == STATECHANGE_NONE) {
        for (auto& list : m_handlers) {
            removeFrom(list);
        }
    }
    else {
        removeFrom(m_handlers[notification]);
    }
}

void CState::BlockHandlers(t_statechange_notifications notification)
{
    if (notification >= STATECHANGE_MAX) {
        return;
    }
    // STATECHANGE_NONE blocks every kind; blocking skips only handlers registered as blockable, as
    // NotifyHandlers shows.
    if (notification == STATECHANGE_NONE) {
        m_blocked.fill(true);
    }
    else {
        m_blocked[notification] = true;
    }
}

void CState::UnblockHandlers(t_statechange_notifications notification)
{
    if (notification >= STATECHANGE_MAX) {
        return;
    }
    // STATECHANGE_NONE unblocks every kind.
    if (notification == STATECHANGE_NONE) {
        m_blocked.fill(false);
    }
    else {
        m_blocked[notification] = false;
    }
}

void CState::NotifyHandlers(t_statechange_notifications notification, const wxString& data, const void* data2)
{
    if (notification == STATECHANGE_NONE || notification >= STATECHANGE_MAX) {
        return;
    }
    // Read once, before any handler runs, so a handler that blocks or unblocks does not change
    // this delivery.
    const bool blocked = m_blocked[notification];
    // By index over the live list: a handler that goes away during the
    // delivery is never called afterwards.
    const auto& list = m_handlers[notification];
    for (size_t i = 0; i < list.size(); ++i) {
        // A copy, so the call below does not depend on the list entry staying in place.
        const t_handlerEntry entry = list[i];
        if (blocked && entry.blockable) {
            continue;
        }
        entry.pHandler->OnStateChange(this, notification, data, data2);
    }
    // The context manager gets each notification with the blocked flag, blocked ones included.
    CContextManager::Get()->NotifyHandlers(this, notification, data, data2, blocked);
}
