/*
 * Runs the filter-list editor over private copies of the filters and filter sets. One filter at a
 * time is shown in the inherited condition rows and in the name, case, file and directory
 * controls; m_currentSelection is that filter's index in both the list box and m_filters. Leaving
 * a filter by selecting another, creating, copying or pressing OK first runs Validate, then
 * SaveShownFilter writes the controls back. Creating, copying and deleting also add or remove the
 * matching entry in every set's local and remote vectors, keeping one entry per filter.
 */
#include "interface/filters/filteredit.h"

#include "engine/utf16.h"
#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/window_state_manager.h"

#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/xrc/xmlres.h>

namespace {

// Case is ignored over UTF-16, so "Docs" and "DOCS" count as the same name.
bool SameNameNoCase(const wxString& a, const wxString& b)
{
    return CompareUtf16NoCase(a, b) == 0;
}

}  // namespace

wxBEGIN_EVENT_TABLE(CFilterEditDialog, CFilterConditionsDialog)
    EVT_BUTTON(wxID_OK, CFilterEditDialog::OnOK)
    EVT_BUTTON(wxID_CANCEL, CFilterEditDialog::OnCancel)
    EVT_BUTTON(XRCID("ID_NEW"), CFilterEditDialog::OnNew)
    EVT_BUTTON(XRCID("ID_COPY"), CFilterEditDialog::OnCopy)
    EVT_BUTTON(XRCID("ID_RENAME"), CFilterEditDialog::OnRename)
    EVT_BUTTON(XRCID("ID_DELETE"), CFilterEditDialog::OnDelete)
    EVT_LISTBOX(XRCID("ID_FILTERS"), CFilterEditDialog::OnFilterSelect)
wxEND_EVENT_TABLE()

CFilterEditDialog::CFilterEditDialog() = default;

CFilterEditDialog::~CFilterEditDialog()
{
    // The manager exists only if Create got far enough to make it.
    if (m_windowStateManager) {
        m_windowStateManager->Remember(OPTION_FILTEREDIT_SIZE);
    }
}

bool CFilterEditDialog::Create(wxWindow* parent, const std::vector<CFilter>& filters,
                               const std::vector<CFilterSet>& filterSets)
{
    // Scanned before the layout is built, because the row types offered depend on it.
    bool hasPermissions = false;
    for (const CFilter& filter : filters) {
        hasPermissions |= filter.HasConditionOfType(filter_permissions);
    }

    if (!Load(parent, wxS("ID_EDITFILTER"))) {
        return false;
    }
    // Permission conditions decide nothing; they are offered only to edit
    // filters that already hold one.
    if (!CreateListControl(hasPermissions ? 63 : 55)) {
        return false;
    }

    m_filterList = dynamic_cast<wxListBox*>(FindWindow(XRCID("ID_FILTERS")));
    if (!m_filterList) {
        return false;
    }
    m_currentSelection = -1;
    m_filters = filters;
    m_filterSets = filterSets;
    for (const CFilter& filter : m_filters) {
        m_filterList->Append(filter.name);
    }

    m_windowStateManager = std::make_unique<CWindowStateManager>(this);
    m_windowStateManager->Restore(OPTION_FILTEREDIT_SIZE, wxSize(750, 500));
    Layout();

    // Nothing is selected yet, so the file and directory boxes start disabled.
    SetCtrlState(false);
    return true;
}

void CFilterEditDialog::SetCtrlState(bool enabled)
{
    XRCCTRL(*this, "ID_FILES", wxCheckBox)->Enable(enabled);
    XRCCTRL(*this, "ID_DIRS", wxCheckBox)->Enable(enabled);
}

bool CFilterEditDialog::NameTaken(const wxString& name, int exceptLine) const
{
    // Names come from the list box, not from m_filters, so the list text must track renames;
    // exceptLine skips the filter being edited, and the default -1 skips none.
    for (unsigned int i = 0; i < m_filterList->GetCount(); ++i) {
        if (static_cast<int>(i) != exceptLine && SameNameNoCase(m_filterList->GetString(i), name)) {
            return true;
        }
    }
    return false;
}

void CFilterEditDialog::RefuseValidation(const wxString& message, wxWindow* focus)
{
    // Puts the list selection back on the filter that failed, undoing the user's click on another
    // line.
    m_filterList->SetSelection(m_currentSelection);
    if (focus) {
        focus->SetFocus();
    }
    wxMessageBoxEx(message, _("Filter validation failed"), wxOK | wxICON_ERROR, this);
}

bool CFilterEditDialog::Validate()
{
    // With no filter shown there is nothing to check.
    if (m_currentSelection == -1) {
        return true;
    }

    wxString error;
    if (!ValidateFilter(error, false)) {
        RefuseValidation(error, nullptr);
        return false;
    }

    auto* name = XRCCTRL(*this, "ID_NAME", wxTextCtrl);
    const wxString text = name->GetValue();
    if (text.empty()) {
        RefuseValidation(_("Need to enter filter name"), name);
        return false;
    }
    // The filter's own line is excluded, so keeping its current name passes.
    if (NameTaken(text, m_currentSelection)) {
        RefuseValidation(_("Filter name already exists"), name);
        return false;
    }
    return true;
}

void CFilterEditDialog::SaveShownFilter(CFilter& filter)
{
    filter = GetFilter();
    filter.matchCase = XRCCTRL(*this, "ID_CASE", wxCheckBox)->GetValue();
    filter.applyToFiles = XRCCTRL(*this, "ID_FILES", wxCheckBox)->GetValue();
    filter.applyToDirs = XRCCTRL(*this, "ID_DIRS", wxCheckBox)->GetValue();
    filter.name = XRCCTRL(*this, "ID_NAME", wxTextCtrl)->GetValue();

    // The list line is replaced only when the name changed; deleting it clears the selection,
    // hence the reselect. m_currentSelection must be a valid line here.
    if (m_filterList->GetString(m_currentSelection) != filter.name) {
        m_filterList->Delete(m_currentSelection);
        m_filterList->Insert(filter.name, m_currentSelection);
        m_filterList->SetSelection(m_currentSelection);
    }
}

void CFilterEditDialog::ShowFilter(const CFilter& filter)
{
    EditFilter(filter);
    XRCCTRL(*this, "ID_CASE", wxCheckBox)->SetValue(filter.matchCase);
    XRCCTRL(*this, "ID_FILES", wxCheckBox)->SetValue(filter.applyToFiles);
    XRCCTRL(*this, "ID_DIRS", wxCheckBox)->SetValue(filter.applyToDirs);
    // ChangeValue, unlike SetValue, emits no text event.
    XRCCTRL(*this, "ID_NAME", wxTextCtrl)->ChangeValue(filter.name);
}

void CFilterEditDialog::OnFilterSelect(wxCommandEvent&)
{
    const int line = m_filterList->GetSelection();
    if (line == wxNOT_FOUND) {
        m_currentSelection = -1;
        SetCtrlState(false);
        return;
    }
    // Enabled before validation, since a line is selected either way.
    SetCtrlState(true);
    if (line == m_currentSelection) {
        return;
    }
    if (m_currentSelection != -1) {
        // On failure RefuseValidation has already restored the old line, so the edited filter
        // stays shown and unsaved.
        if (!Validate()) {
            return;
        }
        SaveShownFilter(m_filters[m_currentSelection]);
    }

    m_currentSelection = line;
    m_filterList->SetSelection(line);
    ShowFilter(m_filters[line]);
}

bool CFilterEditDialog::AskName(const wxString& message, wxString& name)
{
    wxTextEntryDialog dialog(this, message, _("Enter filter name"), name, wxOK | wxCANCEL | wxCENTRE);
    wxDialogEx::ShownDialogCount count;
    if (dialog.ShowModal() != wxID_OK) {
        return false;
    }
    // name is both the suggested text and the result; it stays unchanged on Cancel.
    name = dialog.GetValue();
    return true;
}

void CFilterEditDialog::AppendFilter(const CFilter& filter)
{
    m_filters.push_back(filter);
    // Every set gets unchecked local and remote entries for the new filter, keeping them aligned
    // with m_filters.
    for (CFilterSet& set : m_filterSets) {
        set.local.push_back(false);
        set.remote.push_back(false);
    }
    m_filterList->Append(filter.name);
    m_filterList->SetSelection(static_cast<int>(m_filterList->GetCount()) - 1);
    // SetSelection raises no selection event, so the handler is called directly to save the shown
    // filter and show the new one.
    wxCommandEvent select;
    OnFilterSelect(select);
}

void CFilterEditDialog::OnNew(wxCommandEvent&)
{
    // Saved first so edits to the shown filter survive; a filter that fails validation blocks
    // creation.
    if (m_currentSelection != -1) {
        if (!Validate()) {
            return;
        }
        SaveShownFilter(m_filters[m_currentSelection]);
    }

    const wxString base = _("New filter");
    wxString name = base;
    // The first free suggestion wins: with "New filter" and "New filter (2)" taken, "New filter
    // (3)" is offered.
    for (int i = 2; NameTaken(name); ++i) {
        name = wxString::Format(_("%s (%d)"), base, i);
    }

    if (!AskName(_("Please enter a name for the new filter."), name)) {
        return;
    }
    if (name.empty()) {
        wxMessageBoxEx(_("No filter name given"), _("Cannot create new filter"), wxOK | wxICON_INFORMATION, this);
        return;
    }
    // The user may still type a taken name, so it is checked again.
    if (NameTaken(name)) {
        wxMessageBoxEx(_("The entered filter name already exists, please choose a different name."),
                       _("Filter name already exists"), wxOK | wxICON_ERROR, this);
        return;
    }

    CFilter filter;
    filter.name = name;
    AppendFilter(filter);
}

void CFilterEditDialog::OnCopy(wxCommandEvent&)
{
    if (m_currentSelection == -1 || !Validate()) {
        return;
    }
    SaveShownFilter(m_filters[m_currentSelection]);
    CFilter filter = m_filters[m_currentSelection];

    wxString name = filter.name;
    // The original's name is always taken, so the suggestion starts at "(2)": copying "Docs"
    // offers "Docs (2)".
    for (int i = 2; NameTaken(name); ++i) {
        name = wxString::Format(_("%s (%d)"), filter.name, i);
    }

    if (!AskName(_("Please enter a new name for the copied filter."), name)) {
        return;
    }
    if (name.empty()) {
        wxMessageBoxEx(_("Empty filter names are not allowed."), _("Empty name"), wxOK | wxICON_ERROR, this);
        return;
    }
    if (NameTaken(name)) {
        wxMessageBoxEx(_("The entered filter name already exists, please choose a different name."),
                       _("Filter name already exists"), wxOK | wxICON_ERROR, this);
        return;
    }

    filter.name = name;
    AppendFilter(filter);
}

void CFilterEditDialog::OnRename(wxCommandEvent&)
{
    auto* nameCtrl = XRCCTRL(*this, "ID_NAME", wxTextCtrl);
    const wxString oldName = nameCtrl->GetValue();
    wxString name = oldName;
    if (!AskName(_("Please enter a new name for the filter."), name)) {
        return;
    }
    if (name.empty()) {
        wxMessageBoxEx(_("Empty filter names are not allowed."), _("Empty name"), wxOK | wxICON_ERROR, this);
        return;
    }
    // NameTaken gets no exceptLine here, so a change of case only, such as "docs" to "Docs", is
    // refused because the filter's own line matches.
    if (name == oldName) {
        return;
    }
    if (NameTaken(name)) {
        wxMessageBoxEx(_("The entered filter name already exists, please choose a different name."),
                       _("Filter name already exists"), wxOK | wxICON_ERROR, this);
        return;
    }
    // Only the list and the name control change; the m_filters entry takes the new name when
    // SaveShownFilter next runs.
    if (m_currentSelection == -1) {
        return;
    }

    m_filterList->Delete(m_currentSelection);
    m_filterList->Insert(name, m_currentSelection);
    m_filterList->SetSelection(m_currentSelection);
    nameCtrl->ChangeValue(name);
}

void CFilterEditDialog::OnDelete(wxCommandEvent&)
{
    const int line = m_filterList->GetSelection();
    if (line == wxNOT_FOUND) {
        return;
    }
    // The shown filter is discarded, not saved, so m_currentSelection is cleared first.
    m_currentSelection = -1;
    m_filterList->Delete(line);
    m_filters.erase(m_filters.begin() + line);
    // The bounds checks skip sets that are shorter than the filter list.
    for (CFilterSet& set : m_filterSets) {
        if (static_cast<size_t>(line) < set.local.size()) {
            set.local.erase(set.local.begin() + line);
        }
        if (static_cast<size_t>(line) < set.remote.size()) {
            set.remote.erase(set.remote.begin() + line);
        }
    }
    ClearFilter(true);
    SetCtrlState(false);
}

void CFilterEditDialog::OnOK(wxCommandEvent&)
{
    if (!Validate()) {
        return;
    }
    if (m_currentSelection != -1) {
        SaveShownFilter(m_filters[m_currentSelection]);
    }
    // Attribute and permission conditions work for local files only.
    for (size_t i = 0; i < m_filters.size(); ++i) {
        if (!m_filters[i].HasConditionOfType(filter_attributes) &&
            !m_filters[i].HasConditionOfType(filter_permissions)) {
            continue;
        }
        // Such a filter is unchecked for remote use in every set, whatever the user chose.
        for (CFilterSet& set : m_filterSets) {
            if (i < set.remote.size()) {
                set.remote[i] = false;
            }
        }
    }
    EndModal(wxID_OK);
}

void CFilterEditDialog::OnCancel(wxCommandEvent&)
{
    EndModal(wxID_CANCEL);
}
