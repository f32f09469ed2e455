// Loading and saving the queue: the store at start and at close, the older
// XML queue file, the XML form of the settings export, and the incremental
// saves that keep the store close to the queue in between.

#include "interface/queue/queue_view.h"

#include "interface/app/ipc_mutex.h"
#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/app/xml_file.h"
#include "interface/app/xml_helpers.h"
#include "interface/queue/queue_xml.h"
#include "interface/queue/server_item.h"

#include <tinyxml.h>

#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// How long after the last change of a batch the incremental save runs.
constexpr int kIncrementalSaveDelayMs = 2000;

std::function<void(bool)>& IncrementalSaveHook()
{
    static std::function<void(bool)> hook;
    return hook;
}

int KioskMode()
{
    COptions* options = COptions::Get();
    return options ? options->GetIntOption(OPTION_DEFAULT_KIOSKMODE) : 0;
}

}  // namespace

void CQueueView::SetIncrementalSaveHookForTesting(std::function<void(bool ok)> hook)
{
    IncrementalSaveHook() = std::move(hook);
}

void CQueueView::LoadQueue()
{
    // Shown once the lock is released: a client started meanwhile loads its
    // queue while the user reads them.
    std::vector<QueueLoadMessage> messages;
    {
        // Held until the older file is written back: no other client
        // imports it meanwhile.
        CInterProcessMutex mutex(MUTEX_QUEUE);
        LoadQueueLocked(messages);
    }
    for (const QueueLoadMessage& message : messages) {
        wxMessageBoxEx(message.text, message.caption, wxICON_ERROR);
    }
    if (!m_unsavedItems.empty()) {
        ScheduleIncrementalSave();
    }
}

void CQueueView::LoadQueueLocked(std::vector<QueueLoadMessage>& messages)
{
    const std::unique_ptr<CXmlFile> legacyFile = ImportLegacyQueueFile(messages);

    bool failed = false;
    if (m_queueStorage.BeginLoading()) {
        CServer server;
        int64_t serverId = m_queueStorage.NextServer(server, true);
        for (; serverId > 0; serverId = m_queueStorage.NextServer(server, false)) {
            ResetInsertionState();
            CServerItem* serverItem = CreateServerItem(server);
            if (serverItem->GetStoredId() == 0) {
                serverItem->SetStoredId(serverId);
            }
            ResetInsertionState();

            std::unique_ptr<CFileItem> item;
            int64_t fileId = m_queueStorage.NextFile(item, serverId);
            for (; fileId > 0; fileId = m_queueStorage.NextFile(item, 0)) {
                item->SetParent(serverItem);
                item->SetPriority(item->GetPriority());
                InsertItem(serverItem, item.release());
            }
            if (fileId < 0) {
                failed = true;
            }
            if (serverItem->ChildCount(false) == 0) {
                DropEmptyServerItem(serverItem);
            }
        }
        if (serverId < 0) {
            failed = true;
        }
    }
    m_queueStorage.EndLoading();
    if (!m_queueStorage.CompactIfFragmented()) {
        failed = true;
    }

    ResetInsertionState();
    CommitChanges();

    if (failed) {
        messages.push_back({_("Error loading queue"),
                            wxString::Format(_("An error occurred loading the transfer queue from \"%s\".\nSome "
                                               "queue items might not have been restored."),
                                             m_queueStorage.GetDatabasePath())});
    }
    // The older file forgets its items only once the store holds them: a
    // crash before then finds them in the file again, and a store that
    // cannot take them leaves them there for the next start.
    if (legacyFile) {
        if (!m_unsavedItems.empty()) {
            SaveChanges();
        }
        if (m_unsavedItems.empty()) {
            WriteBackLegacyQueueFile(*legacyFile, messages);
        }
    }
}

std::unique_ptr<CXmlFile> CQueueView::ImportLegacyQueueFile(std::vector<QueueLoadMessage>& messages)
{
    auto xml = std::make_unique<CXmlFile>(GetSettingsFileName(wxS("queue")));
    TiXmlElement* root = xml->Load();
    if (!root) {
        if (!xml->GetError().empty()) {
            messages.push_back(
                {_("Error loading xml file"), xml->GetError() + wxS("\n\n") + _("The queue will not be saved.")});
        }
        return nullptr;
    }

    TiXmlElement* queue = root->FirstChildElement("Queue");
    if (!queue) {
        return nullptr;
    }
    LoadQueueFromXml(queue, false);
    root->RemoveChild(queue);
    return xml;
}

void CQueueView::WriteBackLegacyQueueFile(CXmlFile& xml, std::vector<QueueLoadMessage>& messages)
{
    if (KioskMode() != 2 && !xml.Save(false)) {
        messages.push_back({_("Error writing xml file"),
                            wxString::Format(_("Could not write \"%s\", the queue could not be saved.\n%s"),
                                             xml.GetFileName(), xml.GetError())});
    }
}

void CQueueView::LoadQueueFromXml(TiXmlElement* queue, bool updateSelections)
{
    for (TiXmlElement* serverElement = queue->FirstChildElement("Server"); serverElement;
         serverElement = serverElement->NextSiblingElement("Server")) {
        CServer server;
        if (!GetServer(serverElement, server)) {
            continue;
        }
        ResetInsertionState();
        CServerItem* serverItem = CreateServerItem(server);

        for (TiXmlElement* file = serverElement->FirstChildElement("File"); file;
             file = file->NextSiblingElement("File")) {
            if (std::unique_ptr<CFileItem> item = FileItemFromXml(file)) {
                item->SetParent(serverItem);
                InsertItem(serverItem, item.release());
            }
        }
        for (TiXmlElement* folder = serverElement->FirstChildElement("Folder"); folder;
             folder = folder->NextSiblingElement("Folder")) {
            if (std::unique_ptr<CFolderItem> item = FolderItemFromXml(folder)) {
                item->SetParent(serverItem);
                InsertItem(serverItem, item.release());
            }
        }

        if (serverItem->ChildCount(false) == 0) {
            ResetInsertionState();
            DropEmptyServerItem(serverItem);
        }
        else if (updateSelections) {
            CommitChanges();
        }
    }

    if (updateSelections) {
        RefreshList();
        // Imported items reach the store like queued ones.
        if (!m_unsavedItems.empty()) {
            ScheduleIncrementalSave();
        }
    }
    else {
        ResetInsertionState();
        CommitChanges();
    }
}

void CQueueView::WriteToFile(TiXmlElement* element) const
{
    TiXmlElement* queue = element->FirstChildElement("Queue");
    if (!queue) {
        queue = element->LinkEndChild(new TiXmlElement("Queue"))->ToElement();
    }
    for (const CServerItem* server : m_servers) {
        server->SaveItem(queue);
    }
}

bool CQueueView::ForgetStoredQueue()
{
    if (!m_queueStorage.DeleteOwnRows()) {
        return false;
    }
    // What is still queued is only being transferred and marked for
    // removal: its rows are gone, and no later save writes them again.
    m_removedRows = CQueueStorage::RemovedRows();
    m_unsavedItems.clear();
    m_unsavedSet.clear();
    for (CServerItem* server : m_servers) {
        server->SetStoredId(0);
        for (int i = 0; i < server->ChildCount(false); ++i) {
            server->ChildAt(i, false)->SetStoredId(0);
        }
    }
    return true;
}

void CQueueView::SaveQueue()
{
    if (KioskMode() == 2) {
        return;
    }
    if (!m_queueStorage.SaveQueue(m_servers)) {
        wxMessageBoxEx(wxString::Format(_("An error occurred saving the transfer queue to \"%s\".\nSome queue items "
                                          "might not have been saved."),
                                        m_queueStorage.GetDatabasePath()),
                       _("Error saving queue"), wxICON_ERROR);
    }
}

bool CQueueView::ShutDown()
{
    if (m_quitState == 0) {
        m_quitState = 1;
    }
    EndActionAfterWarning();
    // Records that end at once must not ask for the close we are in.
    m_inShutDown = true;
    const bool idle = SetActive(false);
    const bool scansEnded = StopFolderScans();
    m_inShutDown = false;
    if (!idle || !scansEnded) {
        // The cancelled replies end the transfers and the running folder
        // scan ends at its next step; the last of them closes the main
        // window again (CheckQueueFinished, StartNextFolderScan).
        return false;
    }
    DeleteEngineRecords();

    if (m_quitState == 1) {
        m_saveTimer.Stop();
        SaveQueue();
        m_unsavedItems.clear();
        m_unsavedSet.clear();
        m_removedRows = CQueueStorage::RemovedRows();
        m_quitState = 2;
    }
    SaveColumnSettings(OPTION_QUEUE_COLUMN_WIDTHS, -1, -1);
    m_placeTimer.Stop();
    return true;
}

void CQueueView::ScheduleIncrementalSave()
{
    if (m_quitState != 0) {
        return;
    }
    m_saveTimer.StartOnce(kIncrementalSaveDelayMs);
}

void CQueueView::OnSaveTimer(wxTimerEvent&)
{
    if (m_quitState == 0) {
        SaveChanges();
    }
}

void CQueueView::SaveChanges()
{
    if (KioskMode() == 2) {
        return;
    }
    std::vector<CFileItem*> added;
    added.reserve(m_unsavedSet.size());
    for (CFileItem* item : m_unsavedItems) {
        // Items that left the queue meanwhile are no longer in the set; an
        // item listed twice (an address used again) is written once.
        if (m_unsavedSet.erase(item)) {
            added.push_back(item);
        }
    }
    m_unsavedItems.clear();

    const bool ok = m_queueStorage.SaveChanges(added, m_removedRows);
    if (ok) {
        m_removedRows = CQueueStorage::RemovedRows();
    }
    else {
        // Tried again with the next batch.
        for (CFileItem* item : added) {
            if (m_unsavedSet.insert(item).second) {
                m_unsavedItems.push_back(item);
            }
        }
    }
    if (IncrementalSaveHook()) {
        IncrementalSaveHook()(ok);
    }
}
