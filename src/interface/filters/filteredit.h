#pragma once

// The editor of the filter list, opened by the filter dialog on its copies
// of the filters and filter sets: the user picks a filter, edits its name,
// flags and condition rows, and creates, copies, renames and deletes
// filters. Every set keeps one entry per filter. Nothing is stored here:
// after OK the filter dialog takes the edited copies.

#include "interface/filters/filter_conditions_dialog.h"

#include <memory>
#include <vector>

class CWindowStateManager;
class wxListBox;

class CFilterEditDialog final : public CFilterConditionsDialog
{
public:
    CFilterEditDialog();
    ~CFilterEditDialog() override;

    // Loads "ID_EDITFILTER" on copies of the filters and sets; false when
    // the layout, the condition rows or "ID_FILTERS" cannot be made.
    bool Create(wxWindow* parent, const std::vector<CFilter>& filters, const std::vector<CFilterSet>& filterSets);

    const std::vector<CFilter>& GetFilters() const { return m_filters; }
    const std::vector<CFilterSet>& GetFilterSets() const { return m_filterSets; }

    // True when the shown filter may be written back.
    bool Validate() override;

private:
    void SetCtrlState(bool enabled);
    void SaveShownFilter(CFilter& filter);
    void ShowFilter(const CFilter& filter);
    bool NameTaken(const wxString& name, int exceptLine = -1) const;
    // Asks for a filter name; false on Cancel.
    bool AskName(const wxString& message, wxString& name);
    void AppendFilter(const CFilter& filter);
    void RefuseValidation(const wxString& message, wxWindow* focus);

    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnNew(wxCommandEvent& event);
    void OnCopy(wxCommandEvent& event);
    void OnRename(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnFilterSelect(wxCommandEvent& event);

    wxListBox* m_filterList{};
    int m_currentSelection{-1};
    std::vector<CFilter> m_filters;
    std::vector<CFilterSet> m_filterSets;
    std::unique_ptr<CWindowStateManager> m_windowStateManager;

    wxDECLARE_EVENT_TABLE();
};
