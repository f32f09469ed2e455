#pragma once

// Remote entries in a drag: the program's own format
// "Kestrelon3RemoteDataObject", an XML document naming the sending process,
// the server (without its password), the remote directory and the entries,
// printed on one line and ended by a zero byte.
//
// The process id in the document proves nothing: any program may send the
// format. A receiver takes a drop as this program's own only when
// IsFromThisDrag() says so, compares the server with CServer::EqualsNoPass
// and then acts with its own tab's server record.

#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/app/xml_file.h"

#include <wx/dataobj.h>

#include <cstdint>
#include <string>
#include <vector>

class CRemoteDataObject final : public wxDataObjectSimple
{
public:
    struct t_fileInfo
    {
        wxString name;
        bool dir{};
        int64_t size{-1};
        bool link{};
    };

    // The sending form.
    CRemoteDataObject(const CServer& server, const CServerPath& path);
    // The receiving form.
    CRemoteDataObject();

    static wxDataFormat Format();

    void AddFile(const wxString& name, bool dir, int64_t size, bool link);
    // Builds the document; after the last AddFile, before the drag.
    void Finalize();

    size_t GetDataSize() const override;
    bool GetDataHere(void* buf) const override;
    bool SetData(size_t len, const void* buf) override;

    const CServer& GetServer() const { return m_server; }
    const CServerPath& GetServerPath() const { return m_path; }
    int GetProcessId() const { return m_processId; }
    const std::vector<t_fileInfo>& GetFiles() const { return m_fileList; }
    // A receiver of this program took the data.
    bool DidSendData() const { return m_didSendData; }

    // The document as sent or received, without the zero byte.
    const std::string& GetDocument() const { return m_document; }

    // The received document is the one this process's running drag sent.
    bool IsFromThisDrag() const;

private:
    bool ReadDocument();

    CServer m_server;
    CServerPath m_path;
    CXmlFile m_xmlFile;
    std::string m_document;
    mutable bool m_didSendData{};
    int m_processId;
    std::vector<t_fileInfo> m_fileList;
};
