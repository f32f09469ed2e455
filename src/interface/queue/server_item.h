#pragma once

// A server's block of rows in a queue list, and the lists from which the
// queue processor picks that server's next transfer.

#include "engine/server.h"
#include "interface/queue/queue_item.h"

#include <cstdint>
#include <list>

class CFileItem;

class CServerItem final : public CQueueItem
{
public:
    explicit CServerItem(const CServer& server);
    ~CServerItem() override;

    // The server's files all get this priority; afterwards only the two
    // lists of that priority hold entries, the entries of the other
    // priorities behind its own in ascending order of their old priority.
    void SetPriority(QueuePriority priority) override;
    void AddChild(CQueueItem* item) override;
    // A "Server" element with the server and every file and folder.
    void SaveItem(TiXmlElement* element) const override;
    QueueItemType GetType() const override { return QueueItemType_Server; }

    const CServer& GetServer() const { return m_server; }
    wxString DisplayName() const;

    // The list an item belongs in is named by its queued flag and its
    // priority.
    void AddFileItemToList(CFileItem* item);
    void RemoveFileItemFromList(CFileItem* item);
    // Moves the item from the end of one priority's list to the end of
    // another's.
    void SetChildPriority(CFileItem* item, QueuePriority oldPriority, QueuePriority newPriority);

    // Turns an immediate entry into a queued one, ahead of those queued
    // before.
    void QueueImmediateFile(CFileItem* item);
    // All idle immediate entries become queued, ahead of those queued
    // before, in their order; active ones stay immediate.
    void QueueImmediateFiles();

    // direction: 0 any, 1 downloads, 2 uploads. The highest priority wins,
    // immediate entries before queued ones, earlier before later.
    CFileItem* NextIdleFile(bool immediateOnly, int direction = 0);

    // Adds to the counters (the caller starts them at 0); returns the total
    // of the known sizes.
    int64_t CountFiles(int& unknownSizeCount, int& fileCount, int& folderScanCount) const;

    // Lets go of every child without deleting it (they move to another list).
    void DetachChildren();

    // direction: 0 both, 1 downloads, 2 uploads.
    void SetDefaultFileExistsAction(int action, int direction);

    // One of the ten lists, 0 queued and 1 immediate entries.
    const std::list<CFileItem*>& GetFileList(int kind, QueuePriority priority) const { return m_fileList[kind][priority]; }

    int m_activeCount{};

protected:
    // Files and folders leave their list with them (also in TryRemoveAll()).
    void OnChildLeaving(CQueueItem* child) override;

private:
    using FileList = std::list<CFileItem*>;

    FileList& ListOf(const CFileItem& item);

    CServer m_server;
    // [0: queued, 1: immediate][priority]
    FileList m_fileList[2][QueuePriority_count];
};
