#pragma once

// The column editor of the lists: a check list of the columns in their
// order, ticked when shown, with buttons that move the selected row. The
// first row (the name column) can neither move, be passed nor be hidden.

#include "interface/app/dialog_ex.h"

#include <vector>

class wxCheckListBox;

class CColumnEditDialog final : public wxDialogEx
{
public:
    // `order`: the description index of the column in each row; it moves
    // with the rows and belongs to the caller.
    explicit CColumnEditDialog(std::vector<unsigned int>& order);

    // Binds the loaded layout's controls; false when one is missing.
    bool Init();

private:
    wxCheckListBox* List() const;
    void MoveSelected(int by);
    void UpdateButtons();

    void OnUp(wxCommandEvent& event);
    void OnDown(wxCommandEvent& event);
    void OnSelChanged(wxCommandEvent& event);
    void OnCheck(wxCommandEvent& event);

    std::vector<unsigned int>& m_order;
};
