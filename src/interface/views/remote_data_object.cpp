/*
 * Serialises remote entries for a drag and reads them back. The sending object collects entries
 * with AddFile, Finalize writes them into an XML document kept as a string in m_document, and the
 * framework copies that string out through GetDataSize and GetDataHere. The receiving object gets
 * the bytes in SetData, parses and checks them in ReadDocument, and keeps the document text only
 * when every check passes. IsFromThisDrag then compares that text with the document held by the
 * drag manager.
 */
#include "interface/views/remote_data_object.h"

#include "interface/app/xml_helpers.h"
#include "interface/views/drag_drop_manager.h"

#include <tinyxml.h>

#include <cstring>
#include <unistd.h>

namespace {

// Whether the child holds a decimal number (two defaults tell a missing
// or broken number from a real one).
bool IsNumber(TiXmlElement* node, const char* name)
{
    // Example: a Dir of 0 reads 0 with default 0, but 0 is not 1 with default 1, so it counts as a
    // number. A missing Dir returns both defaults and does not count.
    return GetTextElementInt(node, name, 0) != 0 || GetTextElementInt(node, name, 1) != 1;
}

}  // namespace

CRemoteDataObject::CRemoteDataObject(const CServer& server, const CServerPath& path)
    : wxDataObjectSimple(Format())
    , m_server(server)
    , m_path(path)
    , m_processId(static_cast<int>(getpid()))
{
}

// The process id set here is overwritten by the one read from a received document.
CRemoteDataObject::CRemoteDataObject()
    : wxDataObjectSimple(Format())
    , m_processId(static_cast<int>(getpid()))
{
}

wxDataFormat CRemoteDataObject::Format()
{
    return wxDataFormat(wxS("Kestrelon3RemoteDataObject"));
}

void CRemoteDataObject::AddFile(const wxString& name, bool dir, int64_t size, bool link)
{
    m_fileList.push_back(t_fileInfo{name, dir, size, link});
}

void CRemoteDataObject::Finalize()
{
    TiXmlElement* root = m_xmlFile.CreateEmpty();
    TiXmlElement* element = root->LinkEndChild(new TiXmlElement("RemoteDataObject"))->ToElement();

    AddTextElementInt(element, "ProcessId", m_processId);
    TiXmlElement* server = element->LinkEndChild(new TiXmlElement("Server"))->ToElement();
    SetServer(server, m_server, true);
    AddTextElement(element, "Path", m_path.Serialize());

    TiXmlElement* files = element->LinkEndChild(new TiXmlElement("Files"))->ToElement();
    for (const t_fileInfo& info : m_fileList) {
        TiXmlElement* file = files->LinkEndChild(new TiXmlElement("File"))->ToElement();
        AddTextElement(file, "Name", info.name);
        AddTextElementInt(file, "Dir", info.dir ? 1 : 0);
        AddTextElementRaw(file, "Size", std::to_string(info.size));
        AddTextElementInt(file, "Link", info.link ? 1 : 0);
    }

    // The string is sized to the raw length first, and GetRawDataHere then writes into its buffer.
    m_document.assign(m_xmlFile.GetRawDataLength(), '\0');
    if (!m_document.empty()) {
        m_xmlFile.GetRawDataHere(m_document.data());
    }
}

size_t CRemoteDataObject::GetDataSize() const
{
    // One byte more than the text for the zero end. An object that was never finalized reports 0.
    return m_document.empty() ? 0 : m_document.size() + 1;
}

bool CRemoteDataObject::GetDataHere(void* buf) const
{
    if (m_document.empty()) {
        return false;
    }
    std::memcpy(buf, m_document.data(), m_document.size());
    static_cast<char*>(buf)[m_document.size()] = '\0';
    // The flag is mutable because the framework calls this const method when a receiver asks for
    // the data.
    m_didSendData = true;
    return true;
}

bool CRemoteDataObject::SetData(size_t len, const void* buf)
{
    // Cleared first, so a failed read leaves no entries or document from before.
    m_document.clear();
    m_fileList.clear();
    const char* data = static_cast<const char*>(buf);
    // The last byte must be the zero end, so the parser stops inside the buffer; for example, len
    // 5 needs data[4] to be zero. A zero len is refused before data[len - 1] is read.
    if (!len || !data || data[len - 1] != '\0') {
        return false;
    }
    if (!m_xmlFile.ParseData(data)) {
        return false;
    }
    if (!ReadDocument()) {
        return false;
    }
    // Stored without the zero byte, in the same form Finalize produced, so that IsFromThisDrag can
    // compare the two.
    m_document.assign(data, len - 1);
    return true;
}

bool CRemoteDataObject::ReadDocument()
{
    TiXmlElement* element = m_xmlFile.GetElement()->FirstChildElement("RemoteDataObject");
    if (!element) {
        return false;
    }

    const int processId = GetTextElementInt(element, "ProcessId", -1);
    // -1 is the default, so a missing or unreadable id refuses the whole document.
    if (processId == -1) {
        return false;
    }
    m_processId = processId;

    TiXmlElement* server = element->FirstChildElement("Server");
    if (!server || !::GetServer(server, m_server)) {
        return false;
    }

    const wxString path = GetTextElement(element, "Path");
    if (path.empty() || !m_path.Deserialize(path)) {
        return false;
    }

    TiXmlElement* files = element->FirstChildElement("Files");
    if (!files) {
        return false;
    }
    for (TiXmlElement* file = files->FirstChildElement("File"); file; file = file->NextSiblingElement("File")) {
        t_fileInfo info;
        info.name = GetTextElement(file, "Name");
        if (info.name.empty() || !IsNumber(file, "Dir")) {
            return false;
        }
        // Only a Dir of exactly 1 marks a directory.
        info.dir = GetTextElementInt(file, "Dir", 0) == 1;
        // The default -2 marks a missing or broken size, while -1 stays allowed for an unknown
        // size.
        info.size = GetTextElementLongLong(file, "Size", -2);
        if (info.size < -1) {
            return false;
        }
        info.link = GetTextElementBool(file, "Link", false);
        m_fileList.push_back(info);
    }
    return true;
}

bool CRemoteDataObject::IsFromThisDrag() const
{
    const CDragDropManager* manager = CDragDropManager::Get();
    // An empty document never matches, so an object whose read failed is never taken as this
    // drag's.
    return manager && !m_document.empty() && manager->GetRemoteDocument() == m_document;
}
