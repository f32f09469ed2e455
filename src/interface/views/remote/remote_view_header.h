#pragma once

// The remote side's path header. Its history belongs to one server: it is
// emptied when the tab's server changes, and the header is cleared and
// disabled while the tab has no listing. A typed text is applied to the
// current path (absolute texts replace it); a chosen entry is a whole path.

#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/tab/state_event_handler.h"
#include "interface/views/view_header.h"

class CRemoteViewHeader final : public CViewHeader, public CStateEventHandler
{
public:
    CRemoteViewHeader(wxWindow* parent, CState& state);

    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                       const void* data2) override;

private:
    void OnTextEnter(wxCommandEvent& event);
    void OnSelectionChanged(wxCommandEvent& event);

    CServer m_lastServer;
    CServerPath m_path;
};
