#pragma once

// The model of one connection tab: its engine and command queue, the local
// directory, the remote listing, the server it is connected to with the
// tab's title, the last server and path (for reconnecting), the recursive
// operation and the directory comparison, synchronised browsing and the
// connection's security details. Every change is announced through the
// state-change notifications: first to the handlers registered with this
// state, then to the global ones of the context manager. Only
// CContextManager::CreateState makes states. GUI thread only.

#include "engine/local/local_path.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/tab/state_change_notifications.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <array>
#include <memory>
#include <vector>

class CCertificateNotification;
class CCommandQueue;
class CComparisonManager;
class CDirectoryListing;
class CEngineNotificationDispatch;
class CKestrelonEngine;
class CKestrelonEngineContext;
class CLocalDropOperation;
class CRecursiveOperation;
class CRemoteDataObject;
class CSftpEncryptionNotification;
class CStateEventHandler;

class CState final
{
public:
    CState(const CState&) = delete;
    CState& operator=(const CState&) = delete;

    // The tab's engine over the process's one engine context, reporting to
    // the dispatch, and its command queue. A second call keeps the engine it
    // has. True.
    bool CreateEngine(CKestrelonEngineContext& context, CEngineNotificationDispatch& dispatch);
    // Deletes the command queue (with its commands) and then the engine;
    // afterwards the state refuses to connect and to list.
    void DestroyEngine();

    CKestrelonEngine* GetEngine() const { return m_pEngine.get(); }
    CCommandQueue* GetCommandQueue() const { return m_pCommandQueue.get(); }
    CRecursiveOperation* GetRecursiveOperation() const { return m_pRecursiveOperation.get(); }
    CComparisonManager* GetComparisonManager() const { return m_pComparisonManager.get(); }

    CLocalPath GetLocalDir() const { return m_localDir; }
    // Null while no remote directory is shown.
    std::shared_ptr<const CDirectoryListing> GetRemoteDir() const { return m_pDirectoryListing; }
    // Empty without a listing.
    CServerPath GetRemotePath() const;
    // Null while not connected.
    const CServer* GetServer() const { return m_pServer.get(); }
    const wxString& GetTitle() const { return m_title; }
    CServer GetLastServer() const { return m_lastServer; }
    CServerPath GetLastServerPath() const { return m_lastPath; }
    // The kept security record of the connection; false when there is none.
    bool GetSecurityInfo(const CCertificateNotification*& info) const;
    bool GetSecurityInfo(const CSftpEncryptionNotification*& info) const;
    // The directory just left by going up one level, so that a list view
    // can select it in the parent; empty otherwise.
    wxString GetLeftLocalSubdir() const { return m_leftLocalSubdir; }
    wxString GetLeftRemoteSubdir() const { return m_leftRemoteSubdir; }

    bool IsRemoteConnected() const;
    // No recursive operation runs and the command queue is idle.
    bool IsRemoteIdle() const;

    // Cancels what runs, then connects and lists `path`. False without an
    // engine.
    bool Connect(const CServer& server, const CServerPath& path = CServerPath());
    // True when disconnecting or when there is nothing to disconnect; false
    // without an engine and while the remote side is busy.
    bool Disconnect();

    // Lists a remote directory; `flags` are the list command's flags. With
    // synchronised browsing the local side follows once the listing arrives.
    bool ChangeRemoteDir(const CServerPath& path, const wxString& subDir = wxString(), int flags = 0,
                         bool ignoreBusy = false);
    bool RefreshRemote();
    // The local views read the directory again.
    void RefreshLocal();
    // `file`: a full local file name; tells the local list about it when it
    // lies in the current directory.
    void RefreshLocalFile(const wxString& file);

    // False when the directory does not exist (`error`, when given, says
    // why) or the change was refused; with synchronised browsing the
    // directory may change only when the remote listing arrives.
    bool SetLocalDir(const CLocalPath& dir, wxString* error = nullptr, bool rememberPreviousSubdir = true);
    // A text applied to the current directory (absolute or relative).
    bool SetLocalDir(const wxString& dirname, wxString* error = nullptr, bool rememberPreviousSubdir = true);

    // A listing of the engine (null: none) for the tab; `modified`: changed
    // by an operation rather than listed.
    bool SetRemoteDir(std::shared_ptr<const CDirectoryListing> listing, bool modified = false);

    // Null: not connected.
    void SetServer(const CServer* server);
    void SetLastServer(const CServer& server, const CServerPath& path);

    // The command queue's account of a connect that succeeded.
    bool ConnectSucceeded() const { return m_connectSucceeded; }
    void SetConnectSucceeded() { m_connectSucceeded = true; }

    // Switches synchronised browsing; answers whether it is on afterwards.
    // `assumedRemoteRoot`: the remote root to use before any listing.
    bool SetSyncBrowse(bool enable, const CServerPath& assumedRemoteRoot = CServerPath());
    bool GetSyncBrowse() const { return !m_syncBrowsing.localRoot.empty(); }
    // The counterparts under synchronised browsing; empty when there is
    // none.
    CLocalPath GetSynchronizedDirectory(CServerPath remotePath) const;
    CServerPath GetSynchronizedDirectory(CLocalPath localPath) const;

    // Security details of the connection; the caller keeps its record.
    void SetCertificate(const CCertificateNotification& certificate);
    void SetSftpEncryptionInfo(const CSftpEncryptionNotification& info);

    // Local files and directories dropped on a local directory: copied, or
    // moved, there by the client's own copy, off the GUI thread. A
    // directory is never put into itself, an existing target is replaced
    // only when the user agrees, failures are listed in one message at the
    // end, and the local views read their directory again.
    void HandleDroppedFiles(const wxArrayString& files, const CLocalPath& target, bool copy);

    // A download created this local directory.
    void LocalDirCreated(const CLocalPath& path);

    // From the command queue: a list command for a link found no directory,
    // or a list command failed.
    void LinkIsNotDir(const CServerPath& path, const wxString& subdir);
    void ListingFailed(int error);

    // Local files and directories dropped on the remote side: queued for
    // upload into `path` (directories through the queue's folder scan),
    // started unless `queueOnly`. Nothing without a server.
    void UploadDroppedFiles(const wxArrayString& files, const CServerPath& path, bool queueOnly);
    // The same into the shown remote directory changed by `subdir` (".."
    // its parent, when it has one; empty: the directory itself). Nothing
    // without a shown listing.
    void UploadDroppedFiles(const wxArrayString& files, const wxString& subdir, bool queueOnly);
    // Remote entries of a drag dropped on the local directory `path`: files
    // go to the queue, directories to the recursive operation. False when
    // the drop is refused: with directories while the tab is not connected
    // or not idle (nothing is queued then).
    bool DownloadDroppedFiles(const CRemoteDataObject& data, const CLocalPath& path, bool queueOnly = false);

    // Handlers of this state: `handler->m_pState` must be this state;
    // numbers 1 to 17; a handler is in a list at most once.
    void RegisterHandler(CStateEventHandler* handler, t_statechange_notifications notification,
                         bool blockable = true);
    // STATECHANGE_NONE: from every list.
    void UnregisterHandler(CStateEventHandler* handler, t_statechange_notifications notification);
    // Blockable handlers do not hear a blocked number, here nor globally;
    // STATECHANGE_NONE: every number.
    void BlockHandlers(t_statechange_notifications notification);
    void UnblockHandlers(t_statechange_notifications notification);
    void NotifyHandlers(t_statechange_notifications notification, const wxString& data = wxString(),
                        const void* data2 = nullptr);

private:
    friend class CContextManager;

    CState();
    ~CState();

    struct t_handlerEntry
    {
        CStateEventHandler* pHandler;
        bool blockable;
    };

    struct t_syncBrowsing
    {
        // Empty while synchronised browsing is off.
        CLocalPath localRoot;
        CServerPath remoteRoot;
        // A synchronised directory change waits for its listing.
        bool changing{false};
        // Directory comparison was on when the change started.
        bool compareWasOn{false};
    };

    // The local side follows the remote listing just shown, or synchronised
    // browsing is switched off with a message saying why.
    void FollowRemoteListing(const CServerPath& path);
    void DropSecurityInfo();

    std::unique_ptr<CKestrelonEngine> m_pEngine;
    std::unique_ptr<CCommandQueue> m_pCommandQueue;

    CLocalPath m_localDir;
    std::shared_ptr<const CDirectoryListing> m_pDirectoryListing;
    std::unique_ptr<CServer> m_pServer;
    wxString m_title;
    bool m_connectSucceeded{false};
    CServer m_lastServer;
    CServerPath m_lastPath;

    std::unique_ptr<CRecursiveOperation> m_pRecursiveOperation;
    std::unique_ptr<CComparisonManager> m_pComparisonManager;

    std::array<std::vector<t_handlerEntry>, STATECHANGE_MAX> m_handlers;
    std::array<bool, STATECHANGE_MAX> m_blocked{};

    t_syncBrowsing m_syncBrowsing;

    std::unique_ptr<CCertificateNotification> m_pCertificate;
    std::unique_ptr<CSftpEncryptionNotification> m_pSftpEncryptionInfo;

    wxString m_leftLocalSubdir;
    wxString m_leftRemoteSubdir;

    std::vector<std::unique_ptr<CLocalDropOperation>> m_localDropOperations;
};
