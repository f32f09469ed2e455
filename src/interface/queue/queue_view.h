#pragma once

// The first page of the queue notebook, "Queued files": everything waiting
// to be transferred. Here the rest of the client puts work into the queue
// (QueueFile() calls ended by one FinishQueueing()), the running totals of
// the queue's size are kept for the status bar, and the queue is loaded
// from and saved to its store ("queue.sqlite3"; the older "queue.xml" is
// imported once). So that a crash loses no queued item, the items queued
// since the last save are written a few seconds after a batch settles; the
// whole queue is written once at close (ShutDown()).
//
// It is also the queue's processor: a pool of engine records (at most
// "Number of Transfers") takes items by priority, direction limits and the
// servers' connection limits, connects, transfers, creates directories,
// retries and ends each item in the successful or failed list
// (queue_view_processing.cpp, queue_view_commands.cpp,
// queue_view_notifications.cpp, queue_view_status_lines.cpp).
//
// Its context menu and keys (queue_view_menu.cpp) start and stop the queue,
// remove items, set priorities and default file-exists actions, and choose
// what happens once the queue has been processed (queue_view_action_after.cpp).

#include "engine/option_change_event_handler.h"
#include "engine/server.h"
#include "engine/timestamp.h"
#include "interface/queue/file_item.h"
#include "interface/queue/folder_processing_thread.h"
#include "interface/queue/queue_storage.h"
#include "interface/queue/queue_view_base.h"
#include "interface/queue/status_line_ctrl.h"

#include <wx/timer.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_set>
#include <vector>

class CAsyncRequestQueue;
class CFileExistsNotification;
class CFolderScanItem;
class COperationNotification;
class CState;
class CXmlFile;
class wxKsEvent;
class CEngineNotificationDispatch;
class CKestrelonEngine;
class CKestrelonEngineContext;
class CNotification;
class CRemoteDataObject;
class TiXmlElement;
class wxContextMenuEvent;
class wxProgressDialog;
class wxTopLevelWindow;
struct t_EngineData;

// How a queued file's transfer type is decided.
enum class QueueTransferType
{
    by_option,  // the option "Ascii Binary mode", then the name
    by_name,    // the name alone, whatever the option says
    ascii,
    binary
};

class CQueueView final : public CQueueViewBase, public COptionChangeEventHandler
{
public:
    enum ResetReason
    {
        success,
        failure,
        requeue,
        retry,
        remove
    };

    CQueueView(CQueue* parent, int index, wxTopLevelWindow* mainFrame, CAsyncRequestQueue* asyncRequestQueue);
    ~CQueueView() override;

    // Adds one transfer; an empty source name makes a folder item (a local
    // directory to create for a download, a remote one for an upload).
    // Callers end a batch with FinishQueueing().
    bool QueueFile(bool queueOnly, bool download, const wxString& sourceFile, const wxString& targetFile,
                   const CLocalPath& localPath, const CServerPath& remotePath, const CServer& server, int64_t size,
                   CEditHandler::fileType edit = CEditHandler::none, QueuePriority priority = QueuePriority_normal,
                   QueueTransferType transferType = QueueTransferType::by_option);
    void FinishQueueing(bool start);

    // Queues the upload of a whole local folder: a folder-scan item
    // ("Waiting") whose folder is walked on a worker thread once the scans
    // queued before it have ended; its files become upload items, its empty
    // directories folder items (queue_view_folder_scan.cpp). Always true.
    bool QueueLocalFolder(bool queueOnly, bool download, const CLocalPath& localFolder,
                          const CServerPath& remoteFolder, const CServer& server);
    // Takes a folder scan that is not being scanned out of the waiting
    // lists, before it is removed from the queue.
    void ForgetFolderScan(CFolderScanItem* item);
    // Folder scans waiting or being scanned.
    size_t GetQueuedFolderCount() const { return m_queuedFolders[0].size() + m_queuedFolders[1].size(); }

    // Downloads of the files of a remote drag dropped on `localPath`.
    // `server` is the record of the tab that took the drop; it equals the
    // drag's server but for the password, which the drag does not carry.
    bool QueueDroppedRemoteFiles(bool queueOnly, const CLocalPath& localPath, const CRemoteDataObject& dataObject,
                                 const CServer& server);

    // Called by the request queue once the user renamed the target of the
    // transfer that `engine` runs.
    void ApplyRenamedTarget(const CKestrelonEngine& engine, const wxString& newName, bool local);
    // direction: 0 both, 1 downloads, 2 uploads.
    void SetDefaultFileExistsAction(int action, int direction);

    void UpdateItemSize(CFileItem* item, int64_t size);
    void CalculateQueueSize();
    // Shows the total in the status bar; while transfers run, at most twice
    // a second (the last total follows at the end of the interval, and at
    // once when the queue comes to rest).
    void DisplayQueueSize();
    int64_t GetTotalQueueSize() const { return m_totalQueueSize; }
    int GetFilesWithUnknownSize() const { return m_filesWithUnknownSize; }

    // Notifications of the tabs' engines that belong to the queue: those of
    // an engine the queue borrowed, and the file-exists questions of the
    // others. The owner of the dispatch connects it with Attach(), which
    // also makes the view the target of lent engines and sends the queue
    // engines' log lines and activity where the tabs' go.
    void ProcessNotification(CKestrelonEngine& engine, std::unique_ptr<CNotification> notification);
    void Attach(CEngineNotificationDispatch& dispatch, CKestrelonEngineContext& context);

    // Processing. SetActive(false) is true when nothing runs any more.
    bool SetActive(bool active = true);
    bool IsActive() const { return m_processingMode != 0; }
    void AdvanceQueue(bool refresh = true);
    // Stops one item (true: it stopped at once; false: its cancelled reply
    // ends it later), or every item of a server (true when the server item
    // is gone).
    bool StopItem(CFileItem* item);
    bool StopItem(CServerItem* item);
    // Tells whoever waits that the transfer of an item opened for editing
    // ended; set by the handler of edited files. `removed`: the user took
    // it out of the queue before it started, so nothing was sent.
    enum class EditTransferEnd
    {
        succeeded,
        failed,
        removed
    };
    using EditTransferEnded = std::function<void(const CFileItem& item, const CServer& server, EditTransferEnd end)>;
    void SetEditTransferEndedHandler(EditTransferEnded handler) { m_editTransferEnded = std::move(handler); }

    int GetActiveCount() const { return m_activeCount; }
    const std::vector<t_EngineData*>& GetEngineRecords() const { return m_engines; }
    const std::vector<CStatusLineCtrl*>& GetStatusLines() const { return m_statusLines; }
    // The sum of the current speeds of the shown transfers, each direction.
    void SumTransferSpeeds(int64_t& downloadSpeed, int64_t& uploadSpeed);

    // Tests: "now" for the status lines made from here on.
    void SetStatusLineClockForTesting(CStatusLineCtrl::Clock clock) { m_statusLineClock = std::move(clock); }
    // Tests: the delay after which an idle engine disconnects (60 s).
    static void SetIdleDisconnectDelayForTesting(int ms);

    void LoadQueue();
    void SaveQueue();
    void LoadQueueFromXml(TiXmlElement* queue, bool updateSelections);
    void WriteToFile(TiXmlElement* element) const;

    // Stops processing; false while transfers still end (the view then
    // closes the main window itself). Saves the queue once.
    bool ShutDown();

    int GetProcessingMode() const { return m_processingMode; }
    CQueueStorage& GetStorage() { return m_queueStorage; }

    // Called after each incremental save with its result (tests).
    static void SetIncrementalSaveHookForTesting(std::function<void(bool ok)> hook);

    void InsertItem(CServerItem* serverItem, CQueueItem* item) override;
    // Removes and deletes many inactive items in one pass, each a direct
    // child of its server item; a server item left without rows goes too.
    // The selection follows; the totals and the store learn of every item,
    // but the control's item count and the tab title are left to the
    // caller. The transfers of files opened for editing end as removed.
    // True when a server item went.
    bool RemoveItems(const std::vector<CQueueItem*>& items);
    bool RemoveItem(CQueueItem* item, bool destroy, bool updateItemCount = true, bool updateSelections = true) override;
    void CommitChanges() override;
    bool ThrottlesListUpdates() const override { return m_processingMode != 0 || m_activeCount > 0; }

    void OnOptionsChanged(const changed_options_t& options) override;

    // Stops nothing: removes everything that is not active (active items
    // are marked and go when their transfers end). Also for clearing the
    // private data.
    void RemoveAllItems();
    // After RemoveAllItems(): this client's stored queue is deleted too,
    // at once and in every kiosk mode, so that no crash brings the removed
    // items back; transfers still ending are not stored again. False when
    // the store could not be written.
    bool ForgetStoredQueue();

    // What runs once the queue has been processed.
    enum ActionAfter
    {
        ActionAfter_None = 0,
        ActionAfter_Close = 1,
        ActionAfter_Disconnect = 2,
        ActionAfter_RunCommand = 3,
        ActionAfter_ShowMessage = 4,
        ActionAfter_PlaySound = 5,
        ActionAfter_Reboot = 6,
        ActionAfter_Shutdown = 7,
        ActionAfter_Sleep = 8
    };
    int GetActionAfter() const { return m_actionAfter; }
    const wxString& GetActionAfterCommand() const { return m_actionAfterCommand; }
    // Runs the chosen action; the power actions first warn the user for 15
    // seconds unless `warned`. Nothing while a tab still walks a remote tree
    // for a download: more files will come.
    void RunActionAfter(bool warned);

    // Tests: the warning's timer is made but never started; the test
    // drives its ticks with TickActionAfterForTesting().
    static void SetManualActionAfterTimerForTesting(bool manual);
    void TickActionAfterForTesting() { OnActionAfterTick(); }
    wxProgressDialog* GetActionAfterDialog() const { return m_actionAfterDialog; }
    int GetActionAfterTicks() const { return m_actionAfterTicks; }

private:
    friend struct t_EngineData;

    t_EngineData* GetEngineData(const CKestrelonEngine* engine) const;

    // queue_view_processing.cpp
    bool TryStartNextTransfer();
    bool CanStartTransfer(const CServerItem& serverItem, t_EngineData*& engineData);
    t_EngineData* GetIdleEngine(const CServer* server, bool allowTransient);
    void StartItem(t_EngineData& engineData, CServerItem& serverItem, CFileItem& item);
    void CreateLocalFolder(CFileItem& folder);
    void RefreshTabListings();
    void CheckQueueFinished();
    void DeleteEngineRecords();
    void DeleteEngineRecord(t_EngineData* engineData);
    void UpdateIdleTimers();
    // What the queue keeps about one item that leaves it: the store's row,
    // the totals and the base's counts.
    void ForgetRemovedItem(CQueueItem* item, bool updateItemCount);
    // A waiting transfer of a file opened for editing that leaves the
    // queue unstarted ends as removed for the handler of edited files.
    void ReportRemovedEditTransfer(const CQueueItem& item);
    // For logon type ASK without a remembered password: true. A remembered
    // one goes into `server`, the record the engine connects with.
    bool NeedsPassword(CServer& server) const;
    bool IsConnectionLimited(const CServer& server);
    void EndConnectionLimit(const t_EngineData& engineData);

    // queue_view_commands.cpp
    void SendNextCommand(t_EngineData& engineData);
    void ProcessReply(t_EngineData*& engineData, const COperationNotification& notification);
    void ProcessTransferReply(t_EngineData*& engineData, int replyCode);
    void ProcessConnectReply(t_EngineData*& engineData, int replyCode);
    bool ContinueAfterLostConnection(t_EngineData*& engineData);
    // After the engine answered a step that it had no connection: false
    // when the record's work on its item ended.
    bool ReconnectForStep(t_EngineData& engineData);
    void ClosingSteps(t_EngineData& engineData);
    bool CountFailure(t_EngineData& engineData);
    void ResetEngine(t_EngineData& engineData, ResetReason reason);
    void EndItem(t_EngineData& engineData, CFileItem* item, ResetReason reason);
    void MoveToList(CFileItem* item, CQueueViewBase& target);
    bool SwitchEngine(t_EngineData*& engineData);
    bool HasOtherConnectedEngine(const t_EngineData& engineData) const;
    void ClearStatusLine(t_EngineData& engineData);
    void RefreshLocalFileInTabs(const wxString& file);

    // queue_view_folder_scan.cpp
    void BindFolderScanEvents();
    void StartNextFolderScan();
    void OnFolderThreadFiles(wxCommandEvent& event);
    void OnFolderThreadComplete(wxCommandEvent& event);
    // Turns a batch of the scan into items under `serverItem`; the number
    // of items added.
    int QueueFiles(FolderEntries& entries, CFolderScanItem& scan, CServerItem* serverItem);
    void OnFolderScanTimer(wxTimerEvent& event);
    // At the close: waiting scans go at once, the running one is told to
    // stop. False while a scan runs.
    bool StopFolderScans();

    // queue_view_notifications.cpp
    void BindProcessingEvents();
    void OnEngineEvent(wxKsEvent& event);
    void DispatchNotification(t_EngineData*& engineData, std::unique_ptr<CNotification> notification);
    void DispatchFileExists(t_EngineData& engineData, CFileExistsNotification& request);
    void OnExclusiveEngineRequestGranted(wxCommandEvent& event);
    void ReleaseExclusiveEngineLock(CKestrelonEngine* engine);
    CState* TabOfEngine(const CKestrelonEngine* engine) const;
    void PostPasswordRequest();
    void OnPasswordRequestEvent(wxCommandEvent& event);
    // The user cancelled the password for `server`: the item of every
    // engine that waits for it ends as interrupted.
    void FailPasswordWaiters(const CServer& server);
    void OnIdleTimer(wxTimerEvent& event);

    // queue_view_menu.cpp
    void BindMenuEvents();
    void OnContextMenu(wxContextMenuEvent& event);
    void OnKeyChar(wxKeyEvent& event);
    void OnProcessQueue(wxCommandEvent& event);
    void OnRemoveAll(wxCommandEvent& event);
    void OnRemoveSelected(wxCommandEvent& event);
    void OnSetPriority(wxCommandEvent& event);
    void OnSetDefaultFileExistsAction(wxCommandEvent& event);
    void OnActionAfter(wxCommandEvent& event);

    // queue_view_action_after.cpp
    void ActionAfterWarnUser(int action);
    void OnActionAfterTick();
    void OnActionAfterTimer(wxTimerEvent& event);
    // Destroys the warning and its timer, if any.
    void EndActionAfterWarning();
    void RunPowerAction(int action);

    // queue_view_status_lines.cpp
    void PlaceStatusLine(t_EngineData& engineData, CFileItem& item);
    // Hides the line unless a transfer shows its status there.
    void HideUnusedStatusLine(CStatusLineCtrl& line);
    // Every line no transfer uses, also while the lines are deferred: a
    // window opened meanwhile must not stand over a line left from a
    // transfer that ended.
    void HideUnusedStatusLines();
    void HideStatusLine(t_EngineData& engineData);
    void PlaceStatusLines();
    int MeasureLineHeight();
    void BindStatusLineEvents();
    wxRect StatusLineRect(int row);
    void SchedulePlaceStatusLines(int delayMs);
    void OnAfterScroll() override;
    void OnSize(wxSizeEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnSysColourChanged(wxSysColourChangedEvent& event);
    void OnPlaceTimer(wxTimerEvent& event);
    // Starts the debounced save of the items queued or removed since the
    // last save.
    void ScheduleIncrementalSave();
    void SaveChanges();
    void OnSaveTimer(wxTimerEvent& event);
    void ShowQueueSize();
    void OnQueueSizeTimer(wxTimerEvent& event);
    // A message box that loading the queue shows once it let go of the
    // queue's lock.
    struct QueueLoadMessage
    {
        wxString caption;
        wxString text;
    };
    // Everything of LoadQueue() that needs the queue's lock.
    void LoadQueueLocked(std::vector<QueueLoadMessage>& messages);
    // Queues the items of the older queue file and takes its "Queue"
    // element out of the document, which is returned to be written back
    // once the items are in the store; null when the file has no queue.
    // The caller holds the queue's lock from here to the write-back.
    std::unique_ptr<CXmlFile> ImportLegacyQueueFile(std::vector<QueueLoadMessage>& messages);
    void WriteBackLegacyQueueFile(CXmlFile& xml, std::vector<QueueLoadMessage>& messages);

    int64_t m_totalQueueSize{};
    int m_filesWithUnknownSize{};
    wxTimer m_queueSizeTimer;
    bool m_queueSizePending{};

    CQueueStorage m_queueStorage;

    int m_processingMode{};
    int m_quitState{};
    bool m_inShutDown{};
    std::vector<t_EngineData*> m_engines;
    int m_activeCount{};
    int m_activeCountDown{};
    int m_activeCountUp{};
    // While above 0 the lines are not placed again; every stretch that
    // defers them adds one and takes it away at its end, so an inner
    // stretch (a transfer ending while the selection is removed) does not
    // end an outer one.
    int m_deferStatusLines{};
    std::vector<CStatusLineCtrl*> m_statusLines;
    std::vector<CKestrelonEngine*> m_passwordWaiters;
    // Servers that refused one more connection while a record was
    // connected to them: no new connection to them until that ends.
    std::vector<CServer> m_connectionLimited;
    CServer m_lastRefreshServer;
    CServerPath m_lastRefreshPath;
    CUniqueTimestamp m_lastRefreshTime;
    int m_lineHeight{-1};
    int m_headerHeight{};
    int m_lastTopRow{-1};
    CStatusLineCtrl::Clock m_statusLineClock;
    wxTimer m_placeTimer;
    EditTransferEnded m_editTransferEnded;

    // Folder scans waiting or being scanned: [0] downloads (none are made),
    // [1] uploads, whose front item is the one being scanned.
    std::list<CFolderScanItem*> m_queuedFolders[2];
    std::unique_ptr<CFolderProcessingThread> m_folderThread;
    wxTimer m_folderScanTimer;
    CEngineNotificationDispatch* m_dispatch{};
    CKestrelonEngineContext* m_context{};

    wxTopLevelWindow* m_pMainFrame;
    CAsyncRequestQueue* m_pAsyncRequestQueue;

    // Items queued since the last save, in queueing order; the set says
    // which of them are still queued.
    int m_actionAfter{ActionAfter_None};
    wxString m_actionAfterCommand;
    wxProgressDialog* m_actionAfterDialog{};
    std::unique_ptr<wxTimer> m_actionAfterTimer;
    int m_actionAfterTimerId{-1};
    int m_actionAfterTicks{};

    // While the selection is removed: every item that left the queue
    // meanwhile, server items included (never read, only compared).
    std::unordered_set<const CQueueItem*>* m_removedItems{};

    std::vector<CFileItem*> m_unsavedItems;
    std::unordered_set<CFileItem*> m_unsavedSet;
    CQueueStorage::RemovedRows m_removedRows;
    wxTimer m_saveTimer;
};
