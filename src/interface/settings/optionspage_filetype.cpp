/*
 * Edits the default transfer type, two ASCII rules and the list of ASCII extensions. LoadPage
 * fills the list control from the decoded option, and SavePage encodes the option again from the
 * control's items, so while the page is open the control is the only copy of the list. Add and
 * Remove change the control directly. Each change of text, selection or items calls SetCtrlState,
 * which resizes the column and enables the two buttons.
 */
#include "interface/settings/optionspage_filetype.h"

#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/queue/ascii_extension_list.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

wxBEGIN_EVENT_TABLE(COptionsPageFiletype, COptionsPage)
    EVT_BUTTON(XRCID("ID_ADD"), COptionsPageFiletype::OnAdd)
    EVT_BUTTON(XRCID("ID_REMOVE"), COptionsPageFiletype::OnRemove)
    EVT_TEXT(XRCID("ID_EXTENSION"), COptionsPageFiletype::OnTextChanged)
    EVT_LIST_ITEM_SELECTED(XRCID("ID_EXTENSIONS"), COptionsPageFiletype::OnSelectionChanged)
    EVT_LIST_ITEM_DESELECTED(XRCID("ID_EXTENSIONS"), COptionsPageFiletype::OnSelectionChanged)
wxEND_EVENT_TABLE()

bool COptionsPageFiletype::LoadPage()
{
    bool failure = false;
    SetCheckFromOption(XRCID("ID_ASCIIWITHOUT"), OPTION_ASCIINOEXT, failure);
    SetCheckFromOption(XRCID("ID_ASCIIDOTFILE"), OPTION_ASCIIDOTFILE, failure);
    auto* list = Find<wxListCtrl>(XRCID("ID_EXTENSIONS"));
    // The later methods dereference these controls without checking them, so each one is looked up
    // here once, and a missing control fails loading before anything is filled.
    if (failure || !list || !Find<wxTextCtrl>(XRCID("ID_EXTENSION")) || !Find<wxButton>(XRCID("ID_ADD")) ||
        !Find<wxButton>(XRCID("ID_REMOVE"))) {
        return false;
    }

    SetRadioGroup({"ID_TYPE_AUTO", "ID_TYPE_ASCII", "ID_TYPE_BINARY"}, m_pOptions->GetIntOption(OPTION_ASCIIBINARY),
                  0, failure);
    if (failure) {
        return false;
    }

    // ClearAll removes columns as well as items, so the single column is created again, and
    // loading a second time does not duplicate the entries.
    list->ClearAll();
    list->InsertColumn(0, wxString());
    for (const wxString& entry : DecodeAsciiExtensionList(m_pOptions->GetStringOption(OPTION_ASCIIFILES))) {
        list->InsertItem(list->GetItemCount(), entry);
    }

    SetCtrlState();
    return true;
}

bool COptionsPageFiletype::SavePage()
{
    SetOptionFromCheck(XRCID("ID_ASCIIWITHOUT"), OPTION_ASCIINOEXT);
    SetOptionFromCheck(XRCID("ID_ASCIIDOTFILE"), OPTION_ASCIIDOTFILE);
    m_pOptions->SetIntOption(OPTION_ASCIIBINARY, GetRadioGroup({{"ID_TYPE_ASCII", 1}, {"ID_TYPE_BINARY", 2}}, 0));

    auto* list = Find<wxListCtrl>(XRCID("ID_EXTENSIONS"));
    std::vector<wxString> entries;
    // Items are saved in list order, and OnAdd's entries come last because it appends them.
    for (long i = 0; i < list->GetItemCount(); ++i) {
        entries.push_back(list->GetItemText(i));
    }
    m_pOptions->SetStringOption(OPTION_ASCIIFILES, EncodeAsciiExtensionList(entries));
    return true;
}

void COptionsPageFiletype::SetCtrlState()
{
    auto* list = Find<wxListCtrl>(XRCID("ID_EXTENSIONS"));
    // wxLIST_AUTOSIZE fits the column to its widest entry after each change.
    list->SetColumnWidth(0, wxLIST_AUTOSIZE);
    // The generic list control's count of selected items does not drop when
    // selected items are deleted; the items themselves tell.
    FindWindow(XRCID("ID_REMOVE"))->Enable(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) != -1);
    FindWindow(XRCID("ID_ADD"))->Enable(!GetText(XRCID("ID_EXTENSION")).empty());
}

void COptionsPageFiletype::OnAdd(wxCommandEvent&)
{
    const wxString extension = GetText(XRCID("ID_EXTENSION"));
    if (extension.empty()) {
        wxBell();
        return;
    }
    auto* list = Find<wxListCtrl>(XRCID("ID_EXTENSIONS"));
    for (long i = 0; i < list->GetItemCount(); ++i) {
        // The comparison is exact and case-sensitive, so "TXT" can be added beside "txt".
        if (list->GetItemText(i) == extension) {
            DisplayError(nullptr, wxString::Format(_("The extension '%s' does already exist in the list"), extension));
            return;
        }
    }
    list->InsertItem(list->GetItemCount(), extension);
    SetCtrlState();
}

void COptionsPageFiletype::OnRemove(wxCommandEvent&)
{
    auto* list = Find<wxListCtrl>(XRCID("ID_EXTENSIONS"));
    // From the end, so that the indices of the remaining selection hold.
    for (long i = list->GetItemCount() - 1; i >= 0; --i) {
        if (list->GetItemState(i, wxLIST_STATE_SELECTED)) {
            list->DeleteItem(i);
        }
    }
    SetCtrlState();
}

void COptionsPageFiletype::OnTextChanged(wxCommandEvent&)
{
    SetCtrlState();
}

void COptionsPageFiletype::OnSelectionChanged(wxListEvent&)
{
    SetCtrlState();
}
