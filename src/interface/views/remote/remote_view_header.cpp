/*
 * Keeps the remote path header in step with the tab. On each remote directory change it stores the
 * path, enables the combo box and adds the path to the history. Typed text and chosen entries are
 * turned into paths starting from m_path and sent back to the tab as directory changes. m_path is
 * set only in OnStateChange and is the base both input handlers start from.
 */
#include "interface/views/remote/remote_view_header.h"

#include "interface/tab/state.h"

#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/utils.h>

CRemoteViewHeader::CRemoteViewHeader(wxWindow* parent, CState& state)
    : CViewHeader(parent, _("Remote site:"), false)
    , CStateEventHandler(&state)
{
    state.RegisterHandler(this, STATECHANGE_REMOTE_DIR);
    m_pComboBox->Bind(wxEVT_TEXT_ENTER, &CRemoteViewHeader::OnTextEnter, this);
    m_pComboBox->Bind(wxEVT_COMBOBOX, &CRemoteViewHeader::OnSelectionChanged, this);
    // Disabled until the tab reports its first remote directory.
    Disable();
}

void CRemoteViewHeader::OnStateChange(CState* state, t_statechange_notifications notification, const wxString&,
                                      const void*)
{
    if (notification != STATECHANGE_REMOTE_DIR) {
        return;
    }
    m_path = state->GetRemotePath();
    if (m_path.empty()) {
        m_pComboBox->SetValue(wxString());
        Disable();
        return;
    }
    const CServer* server = state->GetServer();
    // A different server empties the history; when the server record is null, the history is kept.
    if (server && *server != m_lastServer) {
        ClearHistory();
        m_lastServer = *server;
    }
    Enable();
    AddRecentDirectory(m_path.GetPath());
}

void CRemoteViewHeader::OnTextEnter(wxCommandEvent&)
{
    const wxString text = m_pComboBox->GetValue();
    CServerPath path = m_path;
    // Empty or unusable input, or a busy tab, gets a bell and no change.
    if (text.empty() || !path.ChangePath(text) || !m_pState->IsRemoteIdle()) {
        wxBell();
        return;
    }
    m_pState->ChangeRemoteDir(path, wxString(), 0, false);
}

void CRemoteViewHeader::OnSelectionChanged(wxCommandEvent& event)
{
    const wxString entry = event.GetString();
    if (entry.empty()) {
        return;
    }
    CServerPath path = m_path;
    // An entry from the history is a whole path, so it replaces the path instead of being applied
    // to it.
    if (!path.SetPath(entry) || !m_pState->IsRemoteIdle()) {
        wxBell();
        return;
    }
    m_pState->ChangeRemoteDir(path, wxString(), 0, false);
}
