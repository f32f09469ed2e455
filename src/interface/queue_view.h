#pragma once

// The first page of the queue notebook, "Queued files": everything waiting
// to be transferred. Here the rest of the client puts work into the queue
// (QueueFile() calls ended by one FinishQueueing()), the running totals of
// the queue's size are kept for the status bar, and the queue is loaded
// from and saved to its store ("queue.sqlite3"; the older "queue.xml" is
// imported once). So that a crash loses no queued item, the items queued
// since the last save are written a few seconds after a batch settles; the
// whole queue is written once at close (ShutDown()).

#include "interface/file_item.h"
#include "interface/queue_storage.h"
#include "interface/queue_view_base.h"

#include <wx/timer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

class CAsyncRequestQueue;
class CEngineNotificationDispatch;
class CKestrelonEngine;
class CNotification;
class CRemoteDataObject;
class TiXmlElement;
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

class CQueueView final : public CQueueViewBase
{
public:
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
    void DisplayQueueSize();
    int64_t GetTotalQueueSize() const { return m_totalQueueSize; }
    int GetFilesWithUnknownSize() const { return m_filesWithUnknownSize; }

    // Notifications of the tabs' engines that belong to the queue
    // (file-exists questions, transfer status); the owner of the dispatch
    // connects it with Attach().
    void ProcessNotification(CKestrelonEngine& engine, std::unique_ptr<CNotification> notification);
    void Attach(CEngineNotificationDispatch& dispatch);

    void LoadQueue();
    void ImportLegacyQueueFile();
    void SaveQueue();
    void LoadQueueFromXml(TiXmlElement* queue, bool updateSelections);
    void WriteToFile(TiXmlElement* element) const;

    // Saves the queue the first time it is called; true when the client may
    // close.
    bool ShutDown();

    int GetProcessingMode() const { return m_processingMode; }
    CQueueStorage& GetStorage() { return m_queueStorage; }

    // Called after each incremental save with its result (tests).
    static void SetIncrementalSaveHookForTesting(std::function<void(bool ok)> hook);

    void InsertItem(CServerItem* serverItem, CQueueItem* item) override;
    bool RemoveItem(CQueueItem* item, bool destroy, bool updateItemCount = true, bool updateSelections = true) override;
    void CommitChanges() override;

private:
    t_EngineData* GetEngineData(const CKestrelonEngine* engine) const;
    // Starts the debounced save of the items queued or removed since the
    // last save.
    void ScheduleIncrementalSave();
    void SaveChanges();
    void OnSaveTimer(wxTimerEvent& event);

    int64_t m_totalQueueSize{};
    int m_filesWithUnknownSize{};

    CQueueStorage m_queueStorage;

    int m_processingMode{};
    int m_quitState{};
    std::vector<t_EngineData*> m_engines;

    wxTopLevelWindow* m_pMainFrame;
    CAsyncRequestQueue* m_pAsyncRequestQueue;

    // Items queued since the last save, in queueing order; the set says
    // which of them are still queued.
    std::vector<CFileItem*> m_unsavedItems;
    std::unordered_set<CFileItem*> m_unsavedSet;
    CQueueStorage::RemovedRows m_removedRows;
    wxTimer m_saveTimer;
};
