#pragma once

// The local side's path header. It follows the tab's local directory, takes
// typed paths on Enter and chosen entries, and completes a directory name
// typed at the end of the text when exactly one subdirectory begins with
// it. Local paths are case-sensitive: the history matches directories
// exactly.

#include "interface/tab/state_event_handler.h"
#include "interface/views/view_header.h"

class CLocalViewHeader final : public CViewHeader, public CStateEventHandler
{
public:
    CLocalViewHeader(wxWindow* parent, CState& state);

    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                       const void* data2) override;

private:
    void OnTextChanged(wxCommandEvent& event);
    void OnTextEnter(wxCommandEvent& event);
    void OnSelectionChanged(wxCommandEvent& event);

    // The box's text as the completion saw it last.
    wxString m_oldValue;
};
