/*
 * Shows every file the edit handler knows, remote ones first, and lets the user reopen, unedit or
 * upload the selected ones. ShowModal copies each entry once into m_rows, so the rows are a
 * snapshot. The buttons call into the handler and then update the copy's state and the status text
 * themselves, without reading the handler again. Each row's item data is an index into m_rows.
 * Deleted rows leave their copies in place, so the remaining indices stay valid. SetCtrlState
 * enables the buttons from the selected rows' states after each change.
 */
#include "interface/edit/edit_handler_status_dialog.h"

#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/window_state_manager.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

namespace {

// The order must match the InsertColumn calls. The Type column's text is also read back to tell a
// row's kind.
enum Column
{
    col_name,
    col_type,
    col_remote,
    col_status
};

// Selection filters for TakeSelection: reopening takes only edited files, while unediting and
// uploading also take failed ones.
bool AcceptsEdit(CEditHandler::fileState state)
{
    return state == CEditHandler::edit;
}

bool AcceptsEditOrFailed(CEditHandler::fileState state)
{
    return state == CEditHandler::edit || state == CEditHandler::upload_and_remove_failed;
}

}  // namespace

wxString EditStateText(CEditHandler::fileType type, CEditHandler::fileState state)
{
    const bool remote = type == CEditHandler::remote;
    switch (state) {
    case CEditHandler::edit:
        return _("Being edited");
    case CEditHandler::download:
        return remote ? _("Downloading") : _("Unknown");
    case CEditHandler::upload:
        return _("Uploading");
    case CEditHandler::upload_and_remove:
        return remote ? _("Uploading and pending removal") : _("Uploading and unediting");
    case CEditHandler::upload_and_remove_failed:
        return _("Upload failed");
    case CEditHandler::removing:
        return remote ? _("Pending removal") : _("Unknown");
    default:
        return _("Unknown");
    }
}

CEditHandlerStatusDialog::CEditHandlerStatusDialog(wxWindow* parent)
    : m_parent(parent)
{
}

CEditHandlerStatusDialog::~CEditHandlerStatusDialog()
{
    // The size is saved only when ShowModal got far enough to create the manager.
    if (m_windowState) {
        m_windowState->Remember(OPTION_EDITSTATUSDIALOG_SIZE);
    }
}

int CEditHandlerStatusDialog::ShowModal()
{
    CEditHandler* handler = CEditHandler::Get();
    if (!handler || !handler->GetFileCount(CEditHandler::none, CEditHandler::unknown)) {
        wxMessageBoxEx(_("No files are currently being edited."), _("Cannot show dialog"), wxICON_INFORMATION,
                       m_parent);
        return wxID_CANCEL;
    }
    if (!Load(m_parent, wxS("ID_EDITING"))) {
        return wxID_CANCEL;
    }
    m_list = XRCCTRL(*this, "ID_FILES", wxListCtrl);
    if (!m_list) {
        return wxID_CANCEL;
    }
    m_list->InsertColumn(col_name, _("Filename"));
    m_list->InsertColumn(col_type, _("Type"));
    m_list->InsertColumn(col_remote, _("Remote path"));
    m_list->InsertColumn(col_status, _("Status"));
    // Remote files are listed before local ones.
    for (const CEditHandler::fileType type : {CEditHandler::remote, CEditHandler::local}) {
        for (const CEditHandler::t_fileData& data : handler->GetFiles(type)) {
            AddRow(type, data);
        }
    }

    // The sum of the column widths, plus 10, becomes the list's minimum width, so every column
    // fits without scrolling.
    int width = 10;
    for (int column = 0; column < 4; ++column) {
        // Sized to the content, but never narrower than the heading.
        m_list->SetColumnWidth(column, wxLIST_AUTOSIZE);
        const int content = m_list->GetColumnWidth(column);
        m_list->SetColumnWidth(column, wxLIST_AUTOSIZE_USEHEADER);
        m_list->SetColumnWidth(column, std::max(content, m_list->GetColumnWidth(column)));
        width += m_list->GetColumnWidth(column);
    }
    m_list->SetMinSize(wxSize(width, m_list->GetMinSize().y));
    GetSizer()->Fit(this);
    // Created after Fit, so Restore receives the fitted client size.
    m_windowState = std::make_unique<CWindowStateManager>(this);
    m_windowState->Restore(OPTION_EDITSTATUSDIALOG_SIZE, GetClientSize());

    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, &CEditHandlerStatusDialog::OnSelectionChanged, this);
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, &CEditHandlerStatusDialog::OnSelectionChanged, this);
    Bind(wxEVT_BUTTON, &CEditHandlerStatusDialog::OnEdit, this, XRCID("ID_EDIT"));
    Bind(wxEVT_BUTTON, &CEditHandlerStatusDialog::OnUnedit, this, XRCID("ID_UNEDIT"));
    Bind(wxEVT_BUTTON, &CEditHandlerStatusDialog::OnUpload, this, XRCID("ID_UPLOAD"));
    Bind(wxEVT_BUTTON, &CEditHandlerStatusDialog::OnUpload, this, XRCID("ID_UPLOADANDUNEDIT"));
    SetCtrlState();

    const int result = wxDialogEx::ShowModal();
    m_list->DeleteAllItems();
    m_rows.clear();
    return result;
}

void CEditHandlerStatusDialog::AddRow(CEditHandler::fileType type, const CEditHandler::t_fileData& data)
{
    // Remote rows show the name on the server; local rows show the full path.
    const long row = m_list->InsertItem(m_list->GetItemCount(), type == CEditHandler::remote ? data.name : data.file);
    m_list->SetItem(row, col_type, type == CEditHandler::remote ? _("Remote") : _("Local"));
    m_list->SetItem(row, col_remote, data.server.FormatServer() + data.remotePath.GetPath());
    m_list->SetItem(row, col_status, EditStateText(type, data.state));
    m_rows.push_back(std::make_unique<CEditHandler::t_fileData>(data));
    // The row stores an index into m_rows, which only grows while the dialog is open.
    m_list->SetItemData(row, static_cast<long>(m_rows.size() - 1));
}

const CEditHandler::t_fileData* CEditHandlerStatusDialog::GetDataFromItem(long row,
                                                                          CEditHandler::fileType& type) const
{
    // The kind depends on the Type column's text matching the translated "Local" that AddRow
    // wrote.
    type = m_list->GetItemText(row, col_type) == _("Local") ? CEditHandler::local : CEditHandler::remote;
    return m_rows[static_cast<size_t>(m_list->GetItemData(row))].get();
}

void CEditHandlerStatusDialog::SetStatus(long row, CEditHandler::fileType type, CEditHandler::fileState state)
{
    CEditHandler::fileType kind;
    // Only the dialog's copy changes, so the button states follow the action just taken.
    const_cast<CEditHandler::t_fileData*>(GetDataFromItem(row, kind))->state = state;
    m_list->SetItem(row, col_status, EditStateText(type, state));
    // Re-sized because the new status text can be longer.
    m_list->SetColumnWidth(col_status, wxLIST_AUTOSIZE);
}

void CEditHandlerStatusDialog::SetCtrlState()
{
    bool selectedEdited = false;
    bool selectedFailed = false;
    bool selectedOther = false;
    for (long row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = m_list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        CEditHandler::fileType type;
        switch (GetDataFromItem(row, type)->state) {
        case CEditHandler::edit:
            selectedEdited = true;
            break;
        case CEditHandler::upload_and_remove_failed:
            selectedFailed = true;
            break;
        default:
            selectedOther = true;
            break;
        }
    }
    // Upload needs a selection that is all edited or all failed, never mixed. Edit needs all rows
    // edited. Unedit accepts a mix of both. With nothing selected, every button is disabled.
    const bool uploadable = (selectedEdited && !selectedFailed && !selectedOther) ||
                            (selectedFailed && !selectedEdited && !selectedOther);
    XRCCTRL(*this, "ID_EDIT", wxButton)->Enable(selectedEdited && !selectedFailed && !selectedOther);
    XRCCTRL(*this, "ID_UNEDIT", wxButton)->Enable(!selectedOther && (selectedEdited || selectedFailed));
    XRCCTRL(*this, "ID_UPLOAD", wxButton)->Enable(uploadable);
    XRCCTRL(*this, "ID_UPLOADANDUNEDIT", wxButton)->Enable(uploadable);
}

void CEditHandlerStatusDialog::OnSelectionChanged(wxListEvent&)
{
    SetCtrlState();
}

std::vector<long> CEditHandlerStatusDialog::TakeSelection(bool (*accepted)(CEditHandler::fileState))
{
    std::vector<long> rows;
    for (long row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = m_list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        CEditHandler::fileType type;
        // One unaccepted row cancels the whole action with a bell, and the selection stays as it
        // was.
        if (!accepted(GetDataFromItem(row, type)->state)) {
            wxBell();
            return {};
        }
        // Inserting at the front yields descending row numbers, so deleting a row does not shift
        // the rows still to be handled.
        rows.insert(rows.begin(), row);
    }
    for (const long row : rows) {
        m_list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
    }
    return rows;
}

void CEditHandlerStatusDialog::OnEdit(wxCommandEvent&)
{
    CEditHandler* handler = CEditHandler::Get();
    for (const long row : TakeSelection(AcceptsEdit)) {
        CEditHandler::fileType type;
        const CEditHandler::t_fileData& data = *GetDataFromItem(row, type);
        // When the program cannot be started, the file is unedited instead. When the handler
        // cannot drop it yet, the row shows pending removal.
        const bool started = type == CEditHandler::local
                                 ? handler->StartEditing(data.file)
                                 : handler->StartEditing(data.name, data.remotePath, data.server);
        if (started) {
            continue;
        }
        const bool removed = type == CEditHandler::local ? handler->Remove(data.file)
                                                         : handler->Remove(data.name, data.remotePath, data.server);
        if (removed) {
            m_list->DeleteItem(row);
        }
        else {
            SetStatus(row, type, CEditHandler::removing);
        }
    }
    SetCtrlState();
}

void CEditHandlerStatusDialog::OnUnedit(wxCommandEvent&)
{
    CEditHandler* handler = CEditHandler::Get();
    for (const long row : TakeSelection(AcceptsEditOrFailed)) {
        CEditHandler::fileType type;
        const CEditHandler::t_fileData& data = *GetDataFromItem(row, type);
        const bool removed = type == CEditHandler::local ? handler->Remove(data.file)
                                                         : handler->Remove(data.name, data.remotePath, data.server);
        if (removed) {
            m_list->DeleteItem(row);
        }
        else {
            SetStatus(row, type, CEditHandler::removing);
        }
    }
    SetCtrlState();
}

void CEditHandlerStatusDialog::OnUpload(wxCommandEvent& event)
{
    CEditHandler* handler = CEditHandler::Get();
    const bool uneditAll = event.GetId() == XRCID("ID_UPLOADANDUNEDIT");
    for (const long row : TakeSelection(AcceptsEditOrFailed)) {
        CEditHandler::fileType type;
        const CEditHandler::t_fileData& data = *GetDataFromItem(row, type);
        // A file whose upload with unedit failed is always uploaded with unedit again, even from
        // the plain Upload button.
        const bool unedit = uneditAll || data.state == CEditHandler::upload_and_remove_failed;
        if (type == CEditHandler::local) {
            handler->UploadFile(data.file, unedit);
        }
        else {
            handler->UploadFile(data.name, data.remotePath, data.server, unedit);
        }
        SetStatus(row, type, unedit ? CEditHandler::upload_and_remove : CEditHandler::upload);
    }
    SetCtrlState();
}
