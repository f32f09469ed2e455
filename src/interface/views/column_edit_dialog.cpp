/*
 * Lets the user reorder and tick the columns of the check list ID_ACTIVE while keeping the
 * caller's order vector in step with its rows. Init must run once the layout is loaded: it binds
 * the handlers and sets the buttons' initial state. Each move swaps two entries of the order
 * vector and moves the row by deleting and reinserting it with its tick. Row 0 can never move, be
 * moved past, or stay unticked.
 */
#include "interface/views/column_edit_dialog.h"

#include "interface/app/message_box.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/xrc/xmlres.h>

#include <utility>

CColumnEditDialog::CColumnEditDialog(std::vector<unsigned int>& order)
    : m_order(order)
{
}

bool CColumnEditDialog::Init()
{
    // Any missing control makes Init fail before anything is bound.
    if (!List() || !FindWindow(XRCID("ID_UP")) || !FindWindow(XRCID("ID_DOWN"))) {
        return false;
    }
    Bind(wxEVT_BUTTON, &CColumnEditDialog::OnUp, this, XRCID("ID_UP"));
    Bind(wxEVT_BUTTON, &CColumnEditDialog::OnDown, this, XRCID("ID_DOWN"));
    Bind(wxEVT_LISTBOX, &CColumnEditDialog::OnSelChanged, this);
    Bind(wxEVT_CHECKLISTBOX, &CColumnEditDialog::OnCheck, this);
    UpdateButtons();
    return true;
}

wxCheckListBox* CColumnEditDialog::List() const
{
    return dynamic_cast<wxCheckListBox*>(FindWindow(XRCID("ID_ACTIVE")));
}

void CColumnEditDialog::MoveSelected(int by)
{
    wxCheckListBox* list = List();
    const int sel = list->GetSelection();
    const int target = sel + by;
    const int count = static_cast<int>(list->GetCount());
    // A selection of -1 (none) or 0 (the name row) is refused, and so is any target of 0 or beyond
    // the end. For example, sel 1 with by -1 gives target 0 and nothing moves.
    if (sel <= 0 || target <= 0 || target >= count) {
        return;
    }
    // The order vector is swapped first, so its indices still match the rows that are about to
    // move.
    std::swap(m_order[static_cast<size_t>(sel)], m_order[static_cast<size_t>(target)]);
    const wxString name = list->GetString(static_cast<unsigned int>(sel));
    const bool checked = list->IsChecked(static_cast<unsigned int>(sel));
    // The rows are adjacent, so deleting one and inserting it at the target trades their places in
    // either direction. For example, sel 2 and target 3: row 3 shifts up to 2 and the moved row
    // lands at 3.
    list->Delete(static_cast<unsigned int>(sel));
    list->Insert(name, static_cast<unsigned int>(target));
    // Insert adds the row unticked, so its tick is restored here.
    list->Check(static_cast<unsigned int>(target), checked);
    list->SetSelection(target);
    UpdateButtons();
}

void CColumnEditDialog::UpdateButtons()
{
    wxCheckListBox* list = List();
    const int sel = list->GetSelection();
    const int count = static_cast<int>(list->GetCount());
    // Up is enabled only from row 2 down, because row 1 cannot pass row 0. Down is enabled from
    // row 1 to the last row but one.
    FindWindow(XRCID("ID_UP"))->Enable(sel > 1);
    FindWindow(XRCID("ID_DOWN"))->Enable(sel > 0 && sel < count - 1);
}

void CColumnEditDialog::OnUp(wxCommandEvent&)
{
    MoveSelected(-1);
}

void CColumnEditDialog::OnDown(wxCommandEvent&)
{
    MoveSelected(1);
}

void CColumnEditDialog::OnSelChanged(wxCommandEvent&)
{
    UpdateButtons();
}

void CColumnEditDialog::OnCheck(wxCommandEvent& event)
{
    // The event's int is the toggled row. Only row 0 is re-ticked and explained; other rows keep
    // their new state.
    if (event.GetInt() != 0) {
        return;
    }
    List()->Check(0, true);
    wxMessageBoxEx(_("The filename column can neither be hidden nor moved."), _("Column properties"));
}
