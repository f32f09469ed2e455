/*
 * Keeps a server's node in the queue tree: besides its children it files every file and folder
 * item into lists indexed by kind (0 queued, 1 still immediate) and by priority, so NextIdleFile
 * finds work without walking the children. Each item records the list that holds it (m_inFileList,
 * m_listQueued, m_listPriority) and its iterator m_listEntry, and every move between lists updates
 * that record, since removal erases through it. Loops over the children begin at m_frontGap.
 * SaveItem writes the server with a password logon turned into a prompt.
 */
#include "interface/queue/server_item.h"

#include "interface/app/xml_helpers.h"
#include "interface/queue/file_item.h"
#include "interface/queue/folder_scan_item.h"

#include <tinyxml.h>

#include <cassert>

namespace {

// Folder items are listed and handled as file items too.
bool IsFileOrFolder(const CQueueItem* item)
{
    const QueueItemType type = item->GetType();
    return type == QueueItemType_File || type == QueueItemType_Folder;
}

// The server as it may leave this program: a logon that carries a password
// is written as "ask for password", so neither password nor account goes
// out.
CServer ServerWithoutSecrets(const CServer& server)
{
    CServer copy = server;
    const LogonType logonType = server.GetLogonType();
    if (logonType == NORMAL || logonType == ACCOUNT) {
        // The user name is read before the logon type changes and set again after, so the copy
        // keeps it; other logon types are copied as they are.
        const wxString user = server.GetUser();
        copy.SetLogonType(ASK);
        copy.SetUser(user);
    }
    return copy;
}

}  // namespace

CServerItem::CServerItem(const CServer& server) : m_server(server) {}

CServerItem::~CServerItem()
{
    // The children go with the base; the lists only point at them.
    for (auto& kind : m_fileList) {
        for (FileList& list : kind) {
            for (CFileItem* item : list) {
                // Listed items are only marked unlisted here, not deleted.
                item->m_inFileList = false;
            }
            list.clear();
        }
    }
}

wxString CServerItem::DisplayName() const
{
    return m_server.FormatServer();
}

CServerItem::FileList& CServerItem::ListOf(const CFileItem& item)
{
    // A queued item of priority p lives in m_fileList[0][p], an immediate one in m_fileList[1][p].
    return m_fileList[item.queued() ? 0 : 1][item.GetPriority()];
}

void CServerItem::AddChild(CQueueItem* item)
{
    CQueueItem::AddChild(item);
    if (IsFileOrFolder(item)) {
        AddFileItemToList(static_cast<CFileItem*>(item));
    }
}

void CServerItem::OnChildLeaving(CQueueItem* child)
{
    if (IsFileOrFolder(child)) {
        RemoveFileItemFromList(static_cast<CFileItem*>(child));
    }
}

void CServerItem::AddFileItemToList(CFileItem* item)
{
    // An item already listed is not added twice.
    if (item->m_inFileList) {
        return;
    }
    FileList& list = ListOf(*item);
    item->m_listEntry = list.insert(list.end(), item);
    item->m_inFileList = true;
    item->m_listQueued = item->queued();
    item->m_listPriority = item->GetPriority();
}

void CServerItem::RemoveFileItemFromList(CFileItem* item)
{
    // The item's queued state and priority must still match the list it was filed in; otherwise it
    // asserts and, without asserts, erases nothing.
    const bool inNamedList =
        item->m_inFileList && item->m_listQueued == item->queued() && item->m_listPriority == item->GetPriority();
    assert(inNamedList && "File item not deleted from m_fileList");
    if (!inNamedList) {
        return;
    }
    ListOf(*item).erase(item->m_listEntry);
    item->m_inFileList = false;
}

void CServerItem::SetChildPriority(CFileItem* item, QueuePriority oldPriority, QueuePriority newPriority)
{
    const bool found = item->m_inFileList && item->m_listQueued == item->queued() && item->m_listPriority == oldPriority;
    assert(found);
    if (!found) {
        return;
    }
    const int kind = item->queued() ? 0 : 1;
    FileList& target = m_fileList[kind][newPriority];
    // Splicing moves the node itself, so m_listEntry stays valid; the item goes to the end of its
    // new list.
    target.splice(target.end(), m_fileList[kind][oldPriority], item->m_listEntry);
    item->m_listPriority = newPriority;
}

void CServerItem::SetPriority(QueuePriority priority)
{
    // File children get the field set directly, and the lists are moved all at once below.
    for (size_t i = m_frontGap; i < m_children.size(); ++i) {
        CQueueItem* child = m_children[i];
        if (child->GetType() == QueueItemType_File) {
            static_cast<CFileItem*>(child)->m_priority = priority;
        }
        else {
            child->SetPriority(priority);
        }
    }
    // For each kind, all other priority lists are appended in index order to the target list, and
    // each item's recorded priority follows.
    for (auto& kind : m_fileList) {
        FileList& target = kind[priority];
        for (int p = 0; p < QueuePriority_count; ++p) {
            if (p != priority) {
                target.splice(target.end(), kind[p]);
            }
        }
        for (CFileItem* item : target) {
            item->m_listPriority = priority;
        }
    }
}

void CServerItem::QueueImmediateFile(CFileItem* item)
{
    if (item->queued()) {
        return;
    }
    const bool found = item->m_inFileList && !item->m_listQueued && item->m_listPriority == item->GetPriority();
    assert(found);
    if (!found) {
        return;
    }
    FileList& queued = m_fileList[0][item->GetPriority()];
    // Going to the front of the queued list makes it the first queued file of its priority that
    // NextIdleFile meets.
    queued.splice(queued.begin(), m_fileList[1][item->GetPriority()], item->m_listEntry);
    item->SetFlag(CFileItem::flag_queued, true);
    item->m_listQueued = true;
}

void CServerItem::QueueImmediateFiles()
{
    for (int p = 0; p < QueuePriority_count; ++p) {
        FileList& immediate = m_fileList[1][p];
        FileList moved;
        for (auto it = immediate.begin(); it != immediate.end();) {
            CFileItem* item = *it;
            auto next = std::next(it);
            assert(!item->queued());
            // Active files stay immediate; idle ones move, keeping their order, to the front of
            // the queued list of their priority.
            if (!item->IsActive()) {
                moved.splice(moved.end(), immediate, it);
                item->SetFlag(CFileItem::flag_queued, true);
                item->m_listQueued = true;
            }
            it = next;
        }
        FileList& queued = m_fileList[0][p];
        queued.splice(queued.begin(), moved);
    }
}

CFileItem* CServerItem::NextIdleFile(bool immediateOnly, int direction)
{
    // Immediate files are searched before queued ones, the highest priority index first;
    // immediateOnly skips the queued lists.
    for (int kind = 1; kind >= (immediateOnly ? 1 : 0); --kind) {
        for (int p = QueuePriority_count - 1; p >= 0; --p) {
            for (CFileItem* item : m_fileList[kind][p]) {
                if (item->IsActive()) {
                    continue;
                }
                // Direction 0 takes any file, 1 only downloads, and any other value only uploads.
                if (direction == 0 || (direction == 1) == item->Download()) {
                    return item;
                }
            }
        }
    }
    return nullptr;
}

// The counters are added to, not reset; sizes come from the lists, and each negative size is
// counted as unknown instead.
int64_t CServerItem::CountFiles(int& unknownSizeCount, int& fileCount, int& folderScanCount) const
{
    int64_t total = 0;
    for (const auto& kind : m_fileList) {
        for (const FileList& list : kind) {
            for (const CFileItem* item : list) {
                if (item->GetSize() >= 0) {
                    total += item->GetSize();
                }
                else {
                    ++unknownSizeCount;
                }
            }
        }
    }
    for (size_t i = m_frontGap; i < m_children.size(); ++i) {
        const QueueItemType type = m_children[i]->GetType();
        if (type == QueueItemType_File || type == QueueItemType_Folder) {
            ++fileCount;
        }
        else if (type == QueueItemType_FolderScan) {
            ++folderScanCount;
        }
    }
    return total;
}

void CServerItem::DetachChildren()
{
    // No child may be active when the children are let go.
    assert(m_activeCount == 0);
    for (size_t i = m_frontGap; i < m_children.size(); ++i) {
        m_children[i]->SetParent(nullptr);
    }
    m_children.clear();
    m_frontGap = 0;
    // Brings the descendant count to zero.
    ChangeDescendantCount(-m_descendantCount);
    for (auto& kind : m_fileList) {
        for (FileList& list : kind) {
            for (CFileItem* item : list) {
                item->m_inFileList = false;
            }
            list.clear();
        }
    }
}

void CServerItem::SetDefaultFileExistsAction(int action, int direction)
{
    for (size_t i = m_frontGap; i < m_children.size(); ++i) {
        CQueueItem* child = m_children[i];
        if (child->GetType() == QueueItemType_File) {
            auto* file = static_cast<CFileItem*>(child);
            if (direction == 0 || (direction == 1) == file->Download()) {
                file->m_defaultExistsAction = static_cast<signed char>(action);
            }
        }
        else if (child->GetType() == QueueItemType_FolderScan && direction != 1) {
            // Folder scans take the action unless only downloads are meant.
            static_cast<CFolderScanItem*>(child)->m_defaultExistsAction = static_cast<signed char>(action);
        }
    }
}

void CServerItem::SaveItem(TiXmlElement* element) const
{
    auto* server = new TiXmlElement("Server");
    // The server element is filled with the children before it is linked into the parent.
    SetServer(server, ServerWithoutSecrets(m_server));
    for (size_t i = m_frontGap; i < m_children.size(); ++i) {
        m_children[i]->SaveItem(server);
    }
    element->LinkEndChild(server);
}
