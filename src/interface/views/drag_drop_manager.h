#pragma once

// What the program remembers of a drag it started, for as long as the drag
// runs: at most one at a time. Drop targets of the program recognise their
// own drags by it (onto the source, into the same directory, the same
// server).

#include "engine/local/local_path.h"
#include "engine/server.h"
#include "engine/server_path.h"

#include <wx/string.h>

#include <string>
#include <vector>

class CRemoteDataObject;
class wxWindow;

class CDragDropManager final
{
public:
    // The new instance; there must be none yet.
    static CDragDropManager* Init();
    static CDragDropManager* Get() { return m_pDragDropManager; }
    // Destroys the instance, if any.
    static void Release();

    CDragDropManager(const CDragDropManager&) = delete;
    CDragDropManager& operator=(const CDragDropManager&) = delete;

    // Server, directory and the document of dragged remote entries; the
    // object is finalized.
    void SetRemoteData(const CRemoteDataObject& data);
    const std::string& GetRemoteDocument() const { return m_remoteDocument; }

    wxWindow* pDragSource{};
    // Set by the program's drop target that received the drop.
    wxWindow* pDropTarget{};

    CLocalPath localParent;
    std::vector<wxString> m_localFiles;

    CServer server;
    CServerPath remoteParent;

private:
    CDragDropManager() = default;
    ~CDragDropManager() = default;

    static CDragDropManager* m_pDragDropManager;

    std::string m_remoteDocument;
};
