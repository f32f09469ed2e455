/*
 * Keeps a tab's local path combo box in step with the tab's local directory and lets the user
 * change that directory from it. Each local-directory notice adds the new path to the box's recent
 * entries. Enter and a chosen entry ask the state to change directory; on failure the current path
 * is put back. While the user types at the end, OnTextChanged completes the last segment to the
 * single subdirectory that begins with it. It uses m_oldValue to tell typing at the end from other
 * edits and from the change its own SetValue causes.
 */
#include "interface/views/local/local_view_header.h"

#include "interface/app/message_box.h"
#include "interface/tab/state.h"

#include <wx/combobox.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/utils.h>

CLocalViewHeader::CLocalViewHeader(wxWindow* parent, CState& state)
    : CViewHeader(parent, _("Local site:"), true)
    , CStateEventHandler(&state)
{
    state.RegisterHandler(this, STATECHANGE_LOCAL_DIR);
    m_pComboBox->Bind(wxEVT_TEXT, &CLocalViewHeader::OnTextChanged, this);
    m_pComboBox->Bind(wxEVT_TEXT_ENTER, &CLocalViewHeader::OnTextEnter, this);
    m_pComboBox->Bind(wxEVT_COMBOBOX, &CLocalViewHeader::OnSelectionChanged, this);
}

void CLocalViewHeader::OnStateChange(CState* state, t_statechange_notifications notification, const wxString&,
                                     const void*)
{
    if (notification == STATECHANGE_LOCAL_DIR) {
        AddRecentDirectory(state->GetLocalDir().GetPath());
    }
}

void CLocalViewHeader::OnTextChanged(wxCommandEvent&)
{
    const wxString text = m_pComboBox->GetValue();
    // A text ending in "/" has just finished a segment. It is remembered so the next character
    // typed counts as typed at the end.
    if (text.empty() || text.Last() == '/') {
        m_oldValue = text;
        return;
    }
    if (text == m_oldValue) {
        return;
    }
    // Deleting or editing inside the text leaves no such prefix; no completion is offered then.
    if (!text.StartsWith(m_oldValue)) {
        // Not typed at the end.
        m_oldValue = text;
        return;
    }
    m_oldValue = text;

    const size_t slash = text.rfind('/');
    if (slash == wxString::npos) {
        return;
    }
    // For "/home/us" the directory is "/home/" and the prefix is "us".
    const wxString directory = text.Left(slash + 1);
    const wxString prefix = text.Mid(slash + 1);
    if (prefix.empty()) {
        return;
    }

    // Silences wx's error logging, so an unreadable or missing directory only ends the completion.
    wxLogNull noLog;
    wxDir dir(directory);
    if (!dir.IsOpened()) {
        return;
    }
    wxString found;
    int matches = 0;
    wxString name;
    // Names beginning with "." are hidden and not offered.
    for (bool more = dir.GetFirst(&name, wxString(), wxDIR_DIRS); more && matches < 2; more = dir.GetNext(&name)) {
        if (name.StartsWith(prefix)) {
            found = name;
            ++matches;
        }
    }
    if (matches != 1) {
        return;
    }
    // For "/home/us" and the single match "user", the box gets "/home/user/" with characters 8 to
    // 11, "er/", selected, so the next key types over the added part.
    const wxString completed = text + found.Mid(prefix.size()) + "/";
    m_pComboBox->SetValue(completed);
    m_pComboBox->SetSelection(static_cast<long>(text.size()), static_cast<long>(completed.size()));
    // The typed text, not the completed one (whose own change event came
    // through here meanwhile).
    m_oldValue = text;
}

void CLocalViewHeader::OnTextEnter(wxCommandEvent&)
{
    wxString error;
    // On success the state's local-directory notice updates the box, so nothing is done here.
    if (m_pState->SetLocalDir(m_pComboBox->GetValue(), &error, true)) {
        return;
    }
    // Without an error text the failure is only signalled by a bell.
    if (!error.empty()) {
        wxMessageBoxEx(error, _("Failed to change directory"), wxICON_INFORMATION);
    }
    else {
        wxBell();
    }
    m_pComboBox->SetValue(m_pState->GetLocalDir().GetPath());
    m_pComboBox->SetInsertionPointEnd();
}

void CLocalViewHeader::OnSelectionChanged(wxCommandEvent& event)
{
    const wxString entry = event.GetString();
    if (entry.empty()) {
        return;
    }
    // A recent entry may no longer exist; only existing directories are entered.
    if (wxDirExists(entry)) {
        m_pState->SetLocalDir(entry, nullptr, true);
        return;
    }
    // The selection goes back to the current directory's entry, matched case-sensitively.
    const int current = m_pComboBox->FindString(m_pState->GetLocalDir().GetPath(), true);
    if (current != wxNOT_FOUND) {
        m_pComboBox->SetSelection(current);
    }
    wxBell();
}
