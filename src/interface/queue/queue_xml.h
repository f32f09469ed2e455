#pragma once

// The items of the queue's XML form (the settings export and the older
// queue file), one element at a time; CQueueView::LoadQueueFromXml() reads
// the servers around them. Writing is each item's SaveItem(). An element
// that does not form a valid item gives none; the items read are queued
// and have no parent yet.

#include "interface/queue/file_item.h"

#include <memory>

class TiXmlElement;

// Null when the "File" element is rejected.
std::unique_ptr<CFileItem> FileItemFromXml(TiXmlElement* file);
// Null when the "Folder" element is rejected.
std::unique_ptr<CFolderItem> FolderItemFromXml(TiXmlElement* folder);
