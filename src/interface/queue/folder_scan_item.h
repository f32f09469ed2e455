#pragma once

// A local folder whose files are being collected for upload. The scanning
// thread reads m_removeRequested while the GUI thread may set it; every
// other member belongs to the GUI thread.

#include "engine/local/local_path.h"
#include "engine/server_path.h"
#include "interface/queue/queue_item.h"

#include <atomic>

class CServerItem;

class CFolderScanItem final : public CQueueItem
{
public:
    CFolderScanItem(CServerItem* parent, bool queued, bool download, const CLocalPath& localPath,
                    const CServerPath& remotePath);

    // While the scan runs the item is only marked for removal.
    bool TryRemoveAll() override;
    QueueItemType GetType() const override { return QueueItemType_FolderScan; }

    CLocalPath GetLocalPath() const { return m_localPath; }
    CServerPath GetRemotePath() const { return m_remotePath; }
    bool queued() const { return m_queued; }
    bool Download() const { return m_download; }

    wxString m_statusText;
    std::atomic<bool> m_removeRequested{false};
    bool m_active{};
    int m_count{};
    signed char m_defaultExistsAction{-1};
    bool m_dirIsEmpty{};
    CLocalPath m_currentLocalPath;
    CServerPath m_currentRemotePath;

private:
    bool m_queued;
    CLocalPath m_localPath;
    CServerPath m_remotePath;
    bool m_download;
};
