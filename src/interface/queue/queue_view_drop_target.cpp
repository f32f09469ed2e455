/*
 * Accepts drops on the queue list. Local files are queued as uploads to the current tab's remote
 * directory. Remote entries dragged from this same instance, and from the tab's own server, are
 * queued as downloads into the tab's local directory. OnDragOver predicts whether the drop is
 * accepted, and OnData queues the transfers. A requested move is always reported as a copy.
 */
#include "interface/queue/queue_view_drop_target.h"

#include "interface/app/message_box.h"
#include "interface/queue/queue_view.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/state.h"
#include "interface/views/drag_drop_manager.h"
#include "interface/views/drop_data_object.h"
#include "interface/views/remote_data_object.h"

#include <wx/intl.h>

#include <unistd.h>

namespace {

bool Refused(wxDragResult result)
{
    // These three results mean the drop is not accepted, and they are passed on unchanged.
    return result == wxDragError || result == wxDragNone || result == wxDragCancel;
}

CState* CurrentTab()
{
    CContextManager* contexts = CContextManager::Get();
    return contexts ? contexts->GetCurrentContext() : nullptr;
}

// Whether files can be created in the directory: asked of the system, so
// that a read-only mount refuses even root.
bool CanWriteTo(const CLocalPath& dir)
{
    // An empty path is refused without asking the system.
    return !dir.empty() && access(dir.GetPath().utf8_str(), W_OK) == 0;
}

}  // namespace

CQueueViewDropTarget::CQueueViewDropTarget(CQueueView* queueView)
    : CScrollableDropTarget<wxListCtrlEx>(queueView)
    , m_pQueueView(queueView)
    , m_pDataObject(new CDropDataObject)
{
    // The drop data object is handed to wx, which owns and deletes it with the target.
    // m_pDataObject only refers to it.
    SetDataObject(m_pDataObject);
}

long CQueueViewDropTarget::UpdateDropHighlight(const wxPoint&)
{
    // No list row is highlighted: drops go to the tab's directories, not to a row.
    return -1;
}

wxDragResult CQueueViewDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult def)
{
    def = CScrollableDropTarget<wxListCtrlEx>::OnEnter(x, y, def);
    return OnDragOver(x, y, def);
}

wxDragResult CQueueViewDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult def)
{
    def = CScrollableDropTarget<wxListCtrlEx>::OnDragOver(x, y, def);
    if (Refused(def)) {
        return def;
    }
    const CDragDropManager* manager = CDragDropManager::Get();
    // A non-empty remote parent means the drag came from a remote listing of this instance. Such a
    // drag is accepted only if the current tab's local directory is writable.
    if (manager && !manager->remoteParent.empty()) {
        // Our own remote entries go to the current tab's local directory.
        CState* tab = CurrentTab();
        return tab && CanWriteTo(tab->GetLocalDir()) ? wxDragCopy : wxDragNone;
    }
    return wxDragCopy;
}

void CQueueViewDropTarget::OnLeave()
{
}

bool CQueueViewDropTarget::OnDrop(wxCoord, wxCoord)
{
    return true;
}

wxDragResult CQueueViewDropTarget::OnData(wxCoord, wxCoord, wxDragResult def)
{
    // The scroll base's adjustment comes first, and refused results end here.
    def = AdjustDragResult(def);
    if (Refused(def)) {
        return def;
    }
    if (!GetData()) {
        return wxDragError;
    }
    if (CDragDropManager* manager = CDragDropManager::Get()) {
        // Records the queue view as the target of the current drag.
        manager->pDropTarget = m_pQueueView;
    }
    if (m_pDataObject->ReceivedFiles()) {
        return DropLocalFiles(def);
    }
    return DropRemoteEntries(def);
}

wxDragResult CQueueViewDropTarget::DropLocalFiles(wxDragResult def)
{
    CState* tab = CurrentTab();
    if (!tab || !tab->GetServer()) {
        return wxDragNone;
    }
    const CServerPath path = tab->GetRemotePath();
    if (path.empty()) {
        return wxDragNone;
    }
    tab->UploadDroppedFiles(m_pDataObject->Files().GetFilenames(), path, true);
    // Never a move: the source must not delete what is only queued.
    return def == wxDragMove ? wxDragCopy : def;
}

wxDragResult CQueueViewDropTarget::DropRemoteEntries(wxDragResult def)
{
    const CRemoteDataObject& data = m_pDataObject->Remote();
    if (!data.IsFromThisDrag()) {
        // The data came from another instance's drag, so it is refused with a message.
        wxMessageBoxEx(_("Drag&drop between different instances of Kestrelon has not been implemented yet."));
        return wxDragNone;
    }
    CState* tab = CurrentTab();
    if (!tab || !tab->GetServer()) {
        return wxDragNone;
    }
    // Servers are compared without their passwords.
    if (!tab->GetServer()->EqualsNoPass(data.GetServer())) {
        wxMessageBoxEx(_("Drag&drop between different servers has not been implemented yet."));
        return wxDragNone;
    }
    const CLocalPath target = tab->GetLocalDir();
    if (!CanWriteTo(target)) {
        // An unwritable local directory refuses the drop with only a beep.
        wxBell();
        return wxDragNone;
    }
    if (!tab->DownloadDroppedFiles(data, target, true)) {
        return wxDragNone;
    }
    // As for local files, a move is reported as a copy.
    return def == wxDragMove ? wxDragCopy : def;
}
