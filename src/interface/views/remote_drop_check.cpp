/*
 * Checks a remote drop in two steps, each refusing with its own message: the data must be this
 * process's running drag, and the server it names must equal the tab's, with passwords left out of
 * the comparison.
 */
#include "interface/views/remote_drop_check.h"

#include "engine/server.h"
#include "interface/app/message_box.h"
#include "interface/views/remote_data_object.h"

#include <wx/intl.h>

bool IsOwnRemoteDrop(const CRemoteDataObject& data, const CServer* server)
{
    if (!data.IsFromThisDrag()) {
        wxMessageBoxEx(_("Drag&drop between different instances of Kestrelon has not been implemented yet."));
        return false;
    }
    if (!server || !server->EqualsNoPass(data.GetServer())) {
        wxMessageBoxEx(_("Drag&drop between different servers has not been implemented yet."));
        return false;
    }
    return true;
}
