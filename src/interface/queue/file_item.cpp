/*
 * Implements a queue file item: which of the source and target names lies on each side, the
 * priority kept in step with the server item above it, the status row shown while the transfer is
 * active, and the "File" element the item is saved as.
 */
#include "interface/queue/file_item.h"

#include "interface/app/xml_helpers.h"
#include "interface/queue/server_item.h"

#include <wx/intl.h>

#include <tinyxml.h>

#include <array>

CFileItem::CFileItem(CServerItem* parent, bool queued, bool download, const wxString& sourceFile,
                     const wxString& targetFile, const CLocalPath& localPath, const CServerPath& remotePath,
                     int64_t size)
    : m_sourceFile(sourceFile), m_localPath(localPath), m_remotePath(remotePath), m_size(size)
{
    m_parent = parent;
    SetFlag(flag_download, download);
    SetFlag(flag_queued, queued);
    if (!targetFile.empty()) {
        m_targetFile = targetFile;
    }
}

CFileItem::~CFileItem() = default;

CServerItem* CFileItem::ServerParent() const
{
    // Only a server item parent is returned; under any other parent, SetPriority changes just the
    // item's own field.
    return (m_parent && m_parent->GetType() == QueueItemType_Server) ? static_cast<CServerItem*>(m_parent) : nullptr;
}

void CFileItem::SetPriority(QueuePriority priority)
{
    if (priority == m_priority) {
        return;
    }
    if (CServerItem* server = ServerParent()) {
        // The server item is handed the old priority while m_priority still holds it, before the
        // field takes the new one.
        server->SetChildPriority(this, m_priority, priority);
    }
    m_priority = priority;
}

bool CFileItem::TryRemoveAll()
{
    // An active transfer is not removed now: it is marked for removal and false is reported. An
    // idle item returns true.
    if (IsActive()) {
        SetFlag(flag_remove, true);
        return false;
    }
    return true;
}

void CFileItem::SetActive(bool active)
{
    if (active == IsActive()) {
        return;
    }
    if (active) {
        AddChild(new CStatusItem);
    }
    else if (CQueueItem* status = ChildAt(0, false)) {
        RemoveChild(status);
    }
    SetFlag(flag_active, active);
}

void CFileItem::SetTargetFile(const wxString& name)
{
    if (name.empty() || name == m_sourceFile) {
        // Without a stored target, both GetLocalFile and GetRemoteFile fall back to the source
        // name.
        m_targetFile.reset();
    }
    else {
        m_targetFile = name;
    }
}

const wxString& CFileItem::GetLocalFile() const
{
    // Example: a download of "a.txt" stored as "b.txt" has local name "b.txt" and remote name
    // "a.txt"; for an upload the two swap.
    return (Download() && m_targetFile) ? *m_targetFile : m_sourceFile;
}

const wxString& CFileItem::GetRemoteFile() const
{
    return (!Download() && m_targetFile) ? *m_targetFile : m_sourceFile;
}

const wxString& CFileItem::StatusMessageText() const
{
    static const std::array<wxString, QueueStatus_count> texts = {
        wxString(),
        _("Incorrect password"),
        _("Timeout"),
        _("Disconnecting from previous server"),
        _("Disconnected from server"),
        _("Connecting"),
        _("Connection attempt failed"),
        _("Interrupted by user"),
        _("Waiting for browsing connection"),
        _("Waiting for password"),
        _("Could not write to local file"),
        _("Could not start transfer"),
        _("Transferring"),
        _("Creating directory"),
    };
    const int index = m_statusMessage;
    // A value out of range gives the empty text of QueueStatus_none.
    return (index >= 0 && index < QueueStatus_count) ? texts[index] : texts[0];
}

void CFileItem::SaveItem(TiXmlElement* element) const
{
    if (m_editKind != CEditHandler::none) {
        return;
    }
    auto* file = element->LinkEndChild(new TiXmlElement("File"))->ToElement();
    AddTextElement(file, "LocalFile", m_localPath.GetPath() + GetLocalFile());
    AddTextElement(file, "RemoteFile", GetRemoteFile());
    AddTextElement(file, "RemotePath", m_remotePath.Serialize());
    AddTextElementRaw(file, "Download", Download() ? "1" : "0");
    // Default values are left out: size -1, no errors, normal priority and exists action -1.
    if (m_size != -1) {
        AddTextElementRaw(file, "Size", std::to_string(m_size));
    }
    if (m_errorCount) {
        AddTextElementInt(file, "ErrorCount", m_errorCount);
    }
    if (m_priority != QueuePriority_normal) {
        AddTextElementInt(file, "Priority", m_priority);
    }
    // DataType 0 marks ASCII and 1 marks binary.
    AddTextElementRaw(file, "DataType", Ascii() ? "0" : "1");
    if (m_defaultExistsAction != -1) {
        AddTextElementInt(file, "OverwriteAction", m_defaultExistsAction);
    }
}
