/*
 * Works on copies of the store: the constructor copies the global filters, sets and current index
 * into members, and every handler edits only those copies until OK or Apply writes them back,
 * compiles the expressions, saves the file and notifies every handler. Choice entry i stands for
 * m_filterSets[i], with entry 0 the custom set; every handler that adds, renames or deletes a set
 * changes the choice and the vector in step so the indices stay parallel. Checking a filter in
 * either list first moves a named set's choices into the custom set, so named sets change only
 * through Save as, Rename or Delete.
 */
#include "interface/filters/filter_dialog.h"

#include "engine/utf16.h"
#include "interface/app/message_box.h"
#include "interface/dialogs/input_dialog.h"
#include "interface/filters/filteredit.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/state_change_notifications.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

// OK and Apply share one handler, as do the four enable/disable-all buttons, which OnChangeAll
// tells apart by id; wxID_ANY lets toggles from both check lists reach OnFilterSelect, which tells
// them apart by the event object.
wxBEGIN_EVENT_TABLE(CFilterDialog, wxDialogEx)
    EVT_BUTTON(wxID_OK, CFilterDialog::OnOkOrApply)
    EVT_BUTTON(wxID_APPLY, CFilterDialog::OnOkOrApply)
    EVT_BUTTON(wxID_CANCEL, CFilterDialog::OnCancel)
    EVT_BUTTON(XRCID("ID_EDIT"), CFilterDialog::OnEdit)
    EVT_BUTTON(XRCID("ID_SAVESET"), CFilterDialog::OnSaveAs)
    EVT_BUTTON(XRCID("ID_RENAMESET"), CFilterDialog::OnRenameSet)
    EVT_BUTTON(XRCID("ID_DELETESET"), CFilterDialog::OnDeleteSet)
    EVT_CHOICE(XRCID("ID_SETS"), CFilterDialog::OnSetSelect)
    EVT_BUTTON(XRCID("ID_LOCAL_ENABLEALL"), CFilterDialog::OnChangeAll)
    EVT_BUTTON(XRCID("ID_LOCAL_DISABLEALL"), CFilterDialog::OnChangeAll)
    EVT_BUTTON(XRCID("ID_REMOTE_ENABLEALL"), CFilterDialog::OnChangeAll)
    EVT_BUTTON(XRCID("ID_REMOTE_DISABLEALL"), CFilterDialog::OnChangeAll)
    EVT_CHECKLISTBOX(wxID_ANY, CFilterDialog::OnFilterSelect)
wxEND_EVENT_TABLE()

CFilterDialog::CFilterDialog()
    : m_filters(m_globalFilters), m_filterSets(m_globalFilterSets), m_currentFilterSet(m_globalCurrentFilterSet)
{
}

bool CFilterDialog::Create(wxWindow* parent)
{
    m_parentWindow = parent;
    if (!Load(parent, wxS("ID_FILTER"))) {
        return false;
    }
    m_localList = dynamic_cast<wxCheckListBox*>(FindWindow(XRCID("ID_LOCALFILTERS")));
    m_remoteList = dynamic_cast<wxCheckListBox*>(FindWindow(XRCID("ID_REMOTEFILTERS")));
    m_sets = dynamic_cast<wxChoice*>(FindWindow(XRCID("ID_SETS")));
    if (!m_localList || !m_remoteList || !m_sets) {
        return false;
    }

    // The toggle event that reaches OnFilterSelect carries no key state, so the mouse or key event
    // before it records whether Shift was held; those handlers call Skip so the list still toggles
    // the box.
    for (wxCheckListBox* list : {m_localList, m_remoteList}) {
        list->Bind(wxEVT_LEFT_DOWN, &CFilterDialog::OnMouseEvent, this);
        list->Bind(wxEVT_KEY_DOWN, &CFilterDialog::OnKeyEvent, this);
    }

    DisplayFilters();

    // The loop starts at 1 because set 0 is shown under this fixed label, so choice index i
    // matches m_filterSets[i]; for example sets {custom, "Work"} give the entries {"<Custom filter
    // set>", "Work"}.
    m_sets->Append(wxT("<") + _("Custom filter set") + wxT(">"));
    for (size_t i = 1; i < m_filterSets.size(); ++i) {
        m_sets->Append(m_filterSets[i].name);
    }
    m_sets->SetSelection(static_cast<int>(m_currentFilterSet));

    SetCtrlState();
    GetSizer()->Fit(this);
    return true;
}

bool CFilterDialog::LocalOnly(size_t filter) const
{
    // Filters testing attributes or permissions are treated as local-only and may never be checked
    // in the remote list.
    return m_filters[filter].HasConditionOfType(filter_attributes) ||
           m_filters[filter].HasConditionOfType(filter_permissions);
}

void CFilterDialog::DisplayFilters()
{
    m_localList->Clear();
    m_remoteList->Clear();

    const CFilterSet& set = m_filterSets[m_currentFilterSet];
    for (size_t i = 0; i < m_filters.size(); ++i) {
        const unsigned int line = m_localList->Append(m_filters[i].name);
        m_remoteList->Append(m_filters[i].name);
        // The set's vectors may be shorter than the filter list, so a missing entry shows as
        // unchecked; a local-only filter is never shown checked on the remote side.
        m_localList->Check(line, i < set.local.size() && set.local[i]);
        m_remoteList->Check(line, !LocalOnly(i) && i < set.remote.size() && set.remote[i]);
    }
}

void CFilterDialog::SetCtrlState()
{
    // Selection 0 is the custom set and wxNOT_FOUND is negative, so only a named set can be
    // renamed or deleted.
    const bool named = m_sets->GetSelection() > 0;
    XRCCTRL(*this, "ID_RENAMESET", wxButton)->Enable(named);
    XRCCTRL(*this, "ID_DELETESET", wxButton)->Enable(named);
}

void CFilterDialog::LeaveNamedSet()
{
    // Already on the custom set: slot 0 holds the current choices and nothing needs copying.
    if (m_currentFilterSet == 0) {
        return;
    }
    // The custom set takes the named set over whole, name included; the
    // dialog lists it as the custom set and the file's reader ignores the
    // name of the first set.
    m_filterSets[0] = m_filterSets[m_currentFilterSet];
    m_currentFilterSet = 0;
    m_sets->SetSelection(0);
    SetCtrlState();
}

int CFilterDialog::FindSet(const wxString& name) const
{
    // Searches the choice's strings, which mirror the sets by index, including the custom entry at
    // 0.
    for (unsigned int i = 0; i < m_sets->GetCount(); ++i) {
        if (CompareUtf16NoCase(m_sets->GetString(i), name) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool CFilterDialog::AskOverwrite()
{
    return wxMessageBoxEx(_("Given filterset name already exists, overwrite filter set?"),
                          _("Filter set already exists"), wxICON_QUESTION | wxYES_NO, this) == wxYES;
}

void CFilterDialog::OnMouseEvent(wxMouseEvent& event)
{
    m_shiftClick = event.ShiftDown();
    event.Skip();
}

void CFilterDialog::OnKeyEvent(wxKeyEvent& event)
{
    m_shiftClick = event.ShiftDown();
    event.Skip();
}

void CFilterDialog::OnSetSelect(wxCommandEvent& event)
{
    // std::max maps wxNOT_FOUND (-1) to 0, the custom set.
    m_currentFilterSet = static_cast<unsigned int>(std::max(event.GetSelection(), 0));
    DisplayFilters();
    SetCtrlState();
}

void CFilterDialog::OnFilterSelect(wxCommandEvent& event)
{
    const bool remote = event.GetEventObject() == m_remoteList;
    const int line = event.GetInt();
    // An index outside the filter list is ignored.
    if (line < 0 || static_cast<size_t>(line) >= m_filters.size()) {
        return;
    }
    const unsigned int item = static_cast<unsigned int>(line);

    // The box is unchecked again and the handler returns before LeaveNamedSet, so the set stays as
    // it was.
    if (remote && LocalOnly(item)) {
        m_remoteList->Check(item, false);
        wxMessageBoxEx(_("Selected filter only works for local files."), _("Cannot select filter"),
                       wxOK | wxICON_INFORMATION, this);
        return;
    }

    // Shift mirrors the new state onto the other list; from local to remote only for a filter that
    // is not local-only. Example: Shift-checking filter 2 in the remote list also checks it in the
    // local list.
    if (m_shiftClick) {
        if (remote) {
            m_localList->Check(item, m_remoteList->IsChecked(item));
        }
        else if (!LocalOnly(item)) {
            m_remoteList->Check(item, m_localList->IsChecked(item));
        }
    }

    LeaveNamedSet();
    // Both sides are stored from the lists, so a mirrored check is kept too.
    m_filterSets[0].local[item] = m_localList->IsChecked(item);
    m_filterSets[0].remote[item] = m_remoteList->IsChecked(item);
}

void CFilterDialog::OnChangeAll(wxCommandEvent& event)
{
    const int id = event.GetId();
    // Example: ID_REMOTE_DISABLEALL gives check false and local false, so every remote box is
    // cleared.
    const bool check = id == XRCID("ID_LOCAL_ENABLEALL") || id == XRCID("ID_REMOTE_ENABLEALL");
    const bool local = id == XRCID("ID_LOCAL_ENABLEALL") || id == XRCID("ID_LOCAL_DISABLEALL");

    LeaveNamedSet();
    wxCheckListBox* list = local ? m_localList : m_remoteList;
    std::vector<bool>& entries = local ? m_filterSets[0].local : m_filterSets[0].remote;
    for (size_t i = 0; i < m_filters.size() && i < entries.size(); ++i) {
        // The remote side never gets a local-only filter checked, even for "enable all".
        const bool state = check && (local || !LocalOnly(i));
        list->Check(static_cast<unsigned int>(i), state);
        entries[i] = state;
    }
}

void CFilterDialog::OnSaveAs(wxCommandEvent&)
{
    CInputDialog dialog;
    if (!dialog.Create(this, _("Enter name for filterset"), _("Please enter a unique name for this filter set")) ||
        dialog.ShowModal() != wxID_OK) {
        return;
    }
    const wxString name = dialog.GetValue();
    if (name.empty()) {
        wxMessageBoxEx(_("No name for the filterset given."), _("Cannot save filterset"), wxOK | wxICON_INFORMATION, this);
        return;
    }

    const int selected = m_sets->GetSelection();
    // The new set copies the selected named set, or the custom set when the custom entry or
    // nothing is selected.
    CFilterSet set = m_filterSets[selected > 0 ? selected : 0];

    int index = FindSet(name);
    // A new name is appended to both the vector and the choice, so its index is the last one; an
    // existing name is overwritten only after confirmation.
    if (index == -1) {
        m_filterSets.push_back(set);
        m_sets->Append(name);
        index = static_cast<int>(m_filterSets.size()) - 1;
    }
    else {
        if (!AskOverwrite()) {
            return;
        }
        m_filterSets[index] = set;
        // The list shows the name as entered now.
        m_sets->SetString(static_cast<unsigned int>(index), name);
    }

    // The copy still carries its old name, so the entered name is stored on both paths.
    m_filterSets[index].name = name;
    m_sets->SetSelection(index);
    // The saved set becomes current, so a later check change copies it into the custom set through
    // LeaveNamedSet.
    m_currentFilterSet = static_cast<unsigned int>(index);
    SetCtrlState();
    GetSizer()->Fit(this);
}

void CFilterDialog::OnRenameSet(wxCommandEvent&)
{
    const int old = m_sets->GetSelection();
    if (old == wxNOT_FOUND) {
        return;
    }
    if (old == 0) {
        wxMessageBoxEx(_("This filter set cannot be renamed."), wxS("Message"), wxOK, this);
        return;
    }

    CInputDialog dialog;
    const wxString oldName = m_filterSets[old].name;
    if (!dialog.Create(this, _("Enter new name for filterset"),
                       wxString::Format(_("Please enter a new name for the filter set \"%s\""), oldName)) ||
        dialog.ShowModal() != wxID_OK) {
        return;
    }
    const wxString name = dialog.GetValue();
    if (name == oldName) {
        return;
    }
    if (name.empty()) {
        wxMessageBoxEx(_("No name for the filterset given."), _("Cannot save filterset"), wxOK | wxICON_INFORMATION, this);
        return;
    }
    if (FindSet(name) != -1 && !AskOverwrite()) {
        return;
    }

    // The set is removed from the choice and the vector before the name is searched again, because
    // the erase shifts later indices. Example: custom, A, B, C with A renamed to C: removing A
    // leaves custom, B, C, FindSet returns 2, and C is replaced by A's set.
    CFilterSet set = m_filterSets[old];
    m_sets->Delete(static_cast<unsigned int>(old));
    m_filterSets.erase(m_filterSets.begin() + old);

    int index = FindSet(name);
    if (index == -1) {
        m_filterSets.push_back(set);
        m_sets->Append(name);
        index = static_cast<int>(m_filterSets.size()) - 1;
    }
    else {
        m_filterSets[index] = set;
        m_sets->SetString(static_cast<unsigned int>(index), name);
    }
    m_filterSets[index].name = name;
    m_sets->SetSelection(index);
    m_currentFilterSet = static_cast<unsigned int>(index);
    GetSizer()->Fit(this);
}

void CFilterDialog::OnDeleteSet(wxCommandEvent&)
{
    const int selected = m_sets->GetSelection();
    if (selected == wxNOT_FOUND) {
        return;
    }
    if (selected == 0) {
        wxMessageBoxEx(_("This filter set cannot be removed."), wxS("Message"), wxOK, this);
        return;
    }

    // The custom set takes over the deleted set's choices, so the lists already show the right
    // checks and are not redrawn.
    m_filterSets[0] = m_filterSets[selected];
    m_sets->Delete(static_cast<unsigned int>(selected));
    m_filterSets.erase(m_filterSets.begin() + selected);
    m_sets->SetSelection(0);
    m_currentFilterSet = 0;
    SetCtrlState();
}

void CFilterDialog::OnEdit(wxCommandEvent&)
{
    CFilterEditDialog dialog;
    // The editor gets the dialog's copies; only OK replaces them, and the lists are rebuilt
    // because filters may have been added, removed or renamed.
    if (!dialog.Create(this, m_filters, m_filterSets) || dialog.ShowModal() != wxID_OK) {
        return;
    }
    m_filters = dialog.GetFilters();
    m_filterSets = dialog.GetFilterSets();
    DisplayFilters();
}

void CFilterDialog::OnOkOrApply(wxCommandEvent& event)
{
    m_globalFilters = m_filters;
    // CompileRegexes() works on the global filters, so it has to follow the assignment above.
    CompileRegexes();

    m_globalFilterSets = m_filterSets;
    m_globalCurrentFilterSet = m_currentFilterSet;

    SaveFilters();

    CContextManager::Get()->NotifyAllHandlers(STATECHANGE_APPLYFILTER);

    // Apply keeps the dialog open and keeps editing the same copies, which now equal the store.
    if (event.GetId() == wxID_OK) {
        EndModal(wxID_OK);
    }
}

void CFilterDialog::OnCancel(wxCommandEvent&)
{
    // Cancel writes nothing back; the store keeps what it had when the dialog opened.
    EndModal(wxID_CANCEL);
}
