#pragma once

// The base of the dialogs that edit one filter's conditions as rows of
// controls (type, operator, value, "-") in a scrolled list with a "+"
// below the last row. The derived dialog loads its layout, which holds a
// placeholder "ID_CONDITIONS" and the match-type choice "ID_MATCHTYPE",
// then has this base build the rows, show a filter, check the rows and
// turn them back into a filter.

#include "interface/app/dialog_ex.h"
#include "interface/filters/filter.h"

#include <wx/arrstr.h>

#include <set>
#include <vector>

class wxButton;
class wxChoice;
class wxCustomHeightListCtrl;
class wxNavigationKeyEvent;
class wxStaticText;
class wxTextCtrl;

class CFilterConditionsDialog : public wxDialogEx
{
public:
    CFilterConditionsDialog() = default;

protected:
    // Builds the list in place of "ID_CONDITIONS", offering the types whose
    // bits are in `conditions`; false when the placeholder is missing.
    bool CreateListControl(int conditions);

    // Shows the filter's conditions (a default row when it has none) and
    // its match type.
    void EditFilter(const CFilter& filter);

    // The rows' conditions and the match type in a default filter; rows that
    // cannot be used are left out.
    CFilter GetFilter();

    // False, with `error` set and the row at fault selected, when a row
    // cannot be used; with `allowEmpty` empty values pass.
    bool ValidateFilter(wxString& error, bool allowEmpty = false);

    // Removes every row; disables the list and "ID_MATCHTYPE" when asked.
    void ClearFilter(bool disable);
    void SetFilterCtrlState(bool disable);

private:
    struct t_conditionRow
    {
        wxChoice* typeChoice{};
        wxChoice* operatorChoice{};
        wxTextCtrl* valueEdit{};
        wxChoice* setChoice{};
        wxStaticText* bytesLabel{};
        wxButton* removeButton{};
    };

    void MakeControls(const CFilterCondition& condition, int row = -1);
    void DestroyRow(t_conditionRow& row);
    void AddRow();
    void RemoveRows(const std::set<int>& rows);
    void MoveRow(t_conditionRow& row, int dy);
    // Places the row's value control, "bytes" label and "-" for a list
    // `width` pixels wide.
    void LayoutRowWidth(t_conditionRow& row, int width);
    void AdjustToListWidth();
    void MeasureMinimumWidth();
    wxWindow* ValueControl(const t_conditionRow& row) const;
    int RowTop(int row) const;
    FilterType TypeAt(const t_conditionRow& row) const;

    void OnButton(wxCommandEvent& event);
    void OnFilterTypeChange(wxCommandEvent& event);
    void OnNavigationKeyEvent(wxNavigationKeyEvent& event);
    void OnListSize(wxSizeEvent& event);

    wxCustomHeightListCtrl* m_conditionList{};
    wxSize m_lastListSize;
    int m_rowHeight{};
    std::vector<t_conditionRow> m_filterControls;
    CFilter m_currentFilter;
    wxArrayString m_typeNames;
    std::vector<FilterType> m_offeredTypes;
    wxButton* m_addButton{};
    wxSize m_buttonSize{-1, -1};
    wxSize m_bytesLabelSize;

    wxDECLARE_EVENT_TABLE();
};
