/*
 * Builds folder entries for the transfer queue and saves them as XML. One constructor takes a
 * local path, the other takes a remote path and a folder name, and both pass -1 as the size.
 * SaveItem writes a "Folder" element whose children depend on Download().
 */
#include "interface/queue/file_item.h"

#include "interface/app/xml_helpers.h"

#include <tinyxml.h>

CFolderItem::CFolderItem(CServerItem* parent, bool queued, const CLocalPath& localPath)
    : CFileItem(parent, queued, true, wxString(), wxString(), localPath, CServerPath(), -1)
{
}

CFolderItem::CFolderItem(CServerItem* parent, bool queued, const CServerPath& remotePath, const wxString& name)
    : CFileItem(parent, queued, false, wxString(), name, CLocalPath(), remotePath, -1)
{
}

void CFolderItem::SetActive(bool active)
{
    SetFlag(flag_active, active);
}

void CFolderItem::SaveItem(TiXmlElement* element) const
{
    auto* folder = element->LinkEndChild(new TiXmlElement("Folder"))->ToElement();
    // When a target name is set, it is saved in place of the source name.
    const wxString& name = m_targetFile ? *m_targetFile : m_sourceFile;
    if (Download()) {
        AddTextElement(folder, "LocalFile", m_localPath.GetPath() + name);
        AddTextElementRaw(folder, "Download", "1");
    }
    else {
        AddTextElement(folder, "RemoteFile", name);
        AddTextElement(folder, "RemotePath", m_remotePath.Serialize());
        AddTextElementRaw(folder, "Download", "0");
    }
}
