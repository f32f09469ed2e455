/*
 * Turns single File and Folder elements of the queue's XML into parentless queue items, rejecting
 * any whose local path is not absolute, slash-terminated and made of plain names, whose remote
 * path does not deserialize, or whose priority is out of range. FileItemFromXml splits LocalFile
 * at its last slash into directory and name and maps the source and target names by direction.
 * FolderItemFromXml reads a local directory for a download and a remote path for an upload.
 * IsPlainLocalDirectory and ReadPriority are the checks both share.
 */
#include "interface/queue/queue_xml.h"

#include "engine/local/local_target_name.h"
#include "interface/app/xml_helpers.h"

#include <tinyxml.h>

namespace {

// An absolute directory text ending in "/" whose segments are all plain
// names: nothing in it is resolved, so what is read is where items go.
bool IsPlainLocalDirectory(const wxString& dir)
{
    if (dir.empty() || dir[0] != '/' || dir.Last() != '/') {
        return false;
    }
    size_t start = 1;
    // Each pass checks one segment; because the text ends in '/', find always succeeds: "/home/a/"
    // gives "home" then "a", and "/" has no segment at all.
    while (start < dir.size()) {
        const size_t end = dir.find('/', start);
        if (!IsPlainLocalName(dir.Mid(start, end - start))) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool ReadPriority(TiXmlElement* element, QueuePriority& priority)
{
    // A missing Priority element means normal; any value outside 0 to count - 1 rejects the whole
    // item.
    const int value = GetTextElementInt(element, "Priority", QueuePriority_normal);
    if (value < 0 || value >= QueuePriority_count) {
        return false;
    }
    priority = static_cast<QueuePriority>(value);
    return true;
}

}  // namespace

std::unique_ptr<CFileItem> FileItemFromXml(TiXmlElement* file)
{
    const wxString localFile = GetTextElement(file, "LocalFile");
    const size_t slash = localFile.rfind('/');
    // "/a/b.txt" splits into "/a/" and "b.txt"; no slash, or a trailing one, means there is no
    // file name.
    if (slash == wxString::npos || slash + 1 == localFile.size()) {
        return nullptr;
    }
    const wxString localDir = localFile.Left(slash + 1);
    const wxString localName = localFile.Mid(slash + 1);
    if (!IsPlainLocalDirectory(localDir) || !IsPlainLocalName(localName)) {
        return nullptr;
    }
    CLocalPath localPath;
    if (!localPath.SetPath(localDir)) {
        return nullptr;
    }

    const wxString remoteFile = GetTextElement(file, "RemoteFile");
    if (remoteFile.empty()) {
        return nullptr;
    }
    CServerPath remotePath;
    if (!remotePath.Deserialize(GetTextElement(file, "RemotePath"))) {
        return nullptr;
    }

    const bool download = GetTextElementInt(file, "Download", 0) != 0;
    const int64_t size = GetTextElementLongLong(file, "Size", -1);
    // -1 is the unknown size; anything lower rejects the item.
    if (size < -1) {
        return nullptr;
    }
    const int errorCount = GetTextElementInt(file, "ErrorCount", 0);
    QueuePriority priority;
    if (!ReadPriority(file, priority)) {
        return nullptr;
    }
    bool ascii;
    const int dataType = GetTextElementInt(file, "DataType", -1);
    // DataType wins when present; otherwise TransferMode 0 means ASCII and its default 1 means
    // binary.
    if (dataType == -1) {
        ascii = GetTextElementInt(file, "TransferMode", 1) == 0;
    }
    else {
        ascii = dataType == 0;
    }
    const int overwriteAction = GetTextElementInt(file, "OverwriteAction", -1);

    // A download's source is the remote name and an upload's the local one; the second name is
    // passed empty when both match.
    const wxString& source = download ? remoteFile : localName;
    const wxString& other = download ? localName : remoteFile;
    auto item = std::make_unique<CFileItem>(nullptr, true, download, source, other == source ? wxString() : other,
                                            localPath, remotePath, size);
    item->SetAscii(ascii);
    item->SetPriorityRaw(priority);
    item->m_errorCount = static_cast<unsigned char>(errorCount);
    // Values outside 1 to 7 keep the item's default action.
    if (overwriteAction >= 1 && overwriteAction <= 7) {
        item->m_defaultExistsAction = static_cast<signed char>(overwriteAction);
    }
    return item;
}

std::unique_ptr<CFolderItem> FolderItemFromXml(TiXmlElement* folder)
{
    std::unique_ptr<CFolderItem> item;
    if (GetTextElementInt(folder, "Download", 0) != 0) {
        const wxString localFile = GetTextElement(folder, "LocalFile");
        CLocalPath localPath;
        if (!IsPlainLocalDirectory(localFile) || !localPath.SetPath(localFile)) {
            return nullptr;
        }
        item = std::make_unique<CFolderItem>(nullptr, true, localPath);
    }
    else {
        const wxString serialized = GetTextElement(folder, "RemotePath");
        CServerPath remotePath;
        if (serialized.empty() || !remotePath.Deserialize(serialized)) {
            return nullptr;
        }
        // An upload folder also takes RemoteFile, which may be empty.
        item = std::make_unique<CFolderItem>(nullptr, true, remotePath, GetTextElement(folder, "RemoteFile"));
    }
    QueuePriority priority;
    if (!ReadPriority(folder, priority)) {
        return nullptr;
    }
    item->SetPriorityRaw(priority);
    return item;
}
