/*
 * Moves dragged remote entries within one server by queueing one CRenameCommand per entry, each
 * keeping its name. All checks run before anything is queued, so a refused drop sends nothing.
 */
#include "interface/views/remote/remote_entries_move.h"

#include "engine/commands.h"
#include "engine/server_path.h"
#include "interface/app/message_box.h"
#include "interface/tab/command_queue.h"
#include "interface/views/remote_data_object.h"

#include <wx/intl.h>

#include <memory>

bool MoveRemoteEntries(CCommandQueue* queue, const CRemoteDataObject& data, const CServerPath& target,
                       const wxString& identicalMessage)
{
    const CServerPath& source = data.GetServerPath();
    // A drop into the listed directory itself would rename entries onto themselves.
    if (source == target) {
        wxMessageBoxEx(identicalMessage);
        return false;
    }
    for (const CRemoteDataObject::t_fileInfo& info : data.GetFiles()) {
        if (!info.dir) {
            continue;
        }
        CServerPath dir = source;
        if (!dir.AddSegment(info.name)) {
            continue;
        }
        // Dropping a directory onto itself is refused without a message.
        if (dir == target) {
            return false;
        }
        // Refused when the target lies anywhere below one of the dropped directories.
        if (dir.IsParentOf(target, false)) {
            wxMessageBoxEx(_("A directory cannot be dragged into one of its subdirectories."));
            return false;
        }
    }
    if (!queue) {
        return false;
    }
    for (const CRemoteDataObject::t_fileInfo& info : data.GetFiles()) {
        // Every entry is renamed from the source directory to the same name under the target.
        queue->ProcessCommand(std::make_unique<CRenameCommand>(source, info.name, target, info.name));
    }
    return true;
}
