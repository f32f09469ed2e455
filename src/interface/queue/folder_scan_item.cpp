/*
 * Creates the folder scan item; while the scan is active, removal only sets m_removeRequested so
 * that the scanning thread stops itself.
 */
#include "interface/queue/folder_scan_item.h"

#include "interface/queue/server_item.h"

CFolderScanItem::CFolderScanItem(CServerItem* parent, bool queued, bool download, const CLocalPath& localPath,
                                 const CServerPath& remotePath)
    : m_queued(queued), m_localPath(localPath), m_remotePath(remotePath), m_download(download)
{
    m_parent = parent;
}

bool CFolderScanItem::TryRemoveAll()
{
    if (m_active) {
        m_removeRequested = true;
        return false;
    }
    return true;
}
