#pragma once

// Reading the queue's XML form (the settings export and the older queue
// file). Writing is each item's SaveItem(). Elements that do not form a
// valid item are skipped one by one; the items read are queued and have no
// parent yet.

#include "engine/server.h"
#include "interface/queue/file_item.h"

#include <memory>
#include <vector>

class TiXmlElement;

struct CQueueXmlServer
{
    CQueueXmlServer() = default;
    CQueueXmlServer(CQueueXmlServer&&) = default;
    CQueueXmlServer& operator=(CQueueXmlServer&&) = default;

    CServer server;
    std::vector<std::unique_ptr<CFileItem>> items;  // files and folders, in order
};

// Every valid "Server" child of a "Queue" element with its items.
std::vector<CQueueXmlServer> ReadQueueXml(TiXmlElement* queue);

// Null when the "File" element is rejected.
std::unique_ptr<CFileItem> FileItemFromXml(TiXmlElement* file);
// Null when the "Folder" element is rejected.
std::unique_ptr<CFolderItem> FolderItemFromXml(TiXmlElement* folder);
