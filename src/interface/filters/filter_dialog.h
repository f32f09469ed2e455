#pragma once

// The filter dialog: which filters apply to local and to remote entries,
// named filter sets of such choices, and the way into the filter editor.
// It works on copies of the store; OK and Apply write them back, save the
// "filters" file and have every tab filter its listings again.

#include "interface/app/dialog_ex.h"
#include "interface/filters/filter_manager.h"

#include <vector>

class wxCheckListBox;
class wxChoice;

class CFilterDialog final : public wxDialogEx, public CFilterManager
{
public:
    CFilterDialog();

    // Loads "ID_FILTER"; false when it or one of its controls is missing.
    bool Create(wxWindow* parent);

private:
    bool LocalOnly(size_t filter) const;
    void DisplayFilters();
    void SetCtrlState();
    void LeaveNamedSet();
    // The position of `name` among the sets' names (ignoring case); -1.
    int FindSet(const wxString& name) const;
    bool AskOverwrite();

    void OnOkOrApply(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnEdit(wxCommandEvent& event);
    void OnSaveAs(wxCommandEvent& event);
    void OnRenameSet(wxCommandEvent& event);
    void OnDeleteSet(wxCommandEvent& event);
    void OnSetSelect(wxCommandEvent& event);
    void OnChangeAll(wxCommandEvent& event);
    void OnFilterSelect(wxCommandEvent& event);
    void OnMouseEvent(wxMouseEvent& event);
    void OnKeyEvent(wxKeyEvent& event);

    bool m_shiftClick{};
    wxWindow* m_parentWindow{};
    std::vector<CFilter> m_filters;
    std::vector<CFilterSet> m_filterSets;
    unsigned int m_currentFilterSet{};

    wxCheckListBox* m_localList{};
    wxCheckListBox* m_remoteList{};
    wxChoice* m_sets{};

    wxDECLARE_EVENT_TABLE();
};
