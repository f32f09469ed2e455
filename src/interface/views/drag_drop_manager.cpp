#include "interface/views/drag_drop_manager.h"

#include "interface/views/remote_data_object.h"

CDragDropManager* CDragDropManager::m_pDragDropManager = nullptr;

CDragDropManager* CDragDropManager::Init()
{
    // A second drag while one runs is a caller's fault; the first is dropped.
    wxASSERT(!m_pDragDropManager);
    delete m_pDragDropManager;
    m_pDragDropManager = new CDragDropManager;
    return m_pDragDropManager;
}

void CDragDropManager::Release()
{
    delete m_pDragDropManager;
    m_pDragDropManager = nullptr;
}

void CDragDropManager::SetRemoteData(const CRemoteDataObject& data)
{
    server = data.GetServer();
    remoteParent = data.GetServerPath();
    m_remoteDocument = data.GetDocument();
}
