// Dragging the remote list's selection out: the entries in the program's
// own remote format, copy only.

#include "interface/views/remote/remote_list_view.h"

#include "engine/listing/directory_listing.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/state.h"
#include "interface/views/drag_drop_manager.h"
#include "interface/views/remote_data_object.h"

#include <wx/dnd.h>
#include <wx/utils.h>

void CRemoteListView::OnBeginDrag(wxListEvent&)
{
    // A drag needs the remote side idle, a selection and a listing; only the first failure beeps.
    if (!m_pState->IsRemoteIdle()) {
        wxBell();
        return;
    }
    if (GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) == -1 || !m_pDirectoryListing) {
        return;
    }
    const CCommandQueue* commands = m_pState->GetCommandQueue();
    // A missing command queue counts as idle. While the queue is busy, dragging a directory beeps
    // and cancels the drag.
    const bool idle = !commands || commands->Idle();
    int count = 0;
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        // A selection that includes the ".." row cannot be dragged.
        if (row == 0) {
            wxBell();
            return;
        }
        const int index = GetItemIndex(row);
        if (index == -1 || IsFillRow(row) || !IsEntry(static_cast<unsigned int>(index))) {
            continue;
        }
        if ((*m_pDirectoryListing)[static_cast<unsigned int>(index)].is_dir() && !idle) {
            wxBell();
            return;
        }
        ++count;
    }
    if (!count) {
        wxBell();
        return;
    }
    const CServer* server = m_pState->GetServer();
    if (!server) {
        return;
    }

    const CServerPath& path = m_pDirectoryListing->m_path;
    // The data object is created with new because the composite takes ownership of it in Add.
    auto* remote = new CRemoteDataObject(*server, path);
    for (long row : SelectedEntryRows()) {
        const CDirentry& entry = (*m_pDirectoryListing)[static_cast<unsigned int>(GetItemIndex(row))];
        remote->AddFile(entry.name, entry.is_dir(), entry.size, entry.is_link());
    }
    remote->Finalize();
    wxDataObjectComposite composite;
    composite.Add(remote, true);

    // The manager records the source list, server and parent path so the drop target can recognise
    // drags from this list. It is released once DoDragDrop returns.
    CDragDropManager* manager = CDragDropManager::Init();
    manager->pDragSource = this;
    manager->server = *server;
    manager->remoteParent = path;
    manager->SetRemoteData(*remote);
    {
        // Label editing is blocked for the whole modal drag. The inner scope ends the blocker and
        // the drop source before the manager is released.
        CLabelEditBlocker blocker(*this);
        wxDropSource source(composite, GetMainWindow());
        source.DoDragDrop(wxDrag_CopyOnly);
    }
    CDragDropManager::Release();
}
