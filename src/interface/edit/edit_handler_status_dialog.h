#pragma once

// Lists every file being edited with its state, and opens selected files
// again, stops editing them or uploads them.

#include "interface/app/dialog_ex.h"
#include "interface/edit/edit_handler.h"

#include <memory>
#include <vector>

class CWindowStateManager;
class wxListCtrl;
class wxListEvent;

class CEditHandlerStatusDialog final : public wxDialogEx
{
public:
    explicit CEditHandlerStatusDialog(wxWindow* parent);
    ~CEditHandlerStatusDialog() override;

    // wxID_CANCEL at once when no file is being edited or the layout is
    // missing.
    int ShowModal() override;

    // The copy of the entry a row shows, and its kind.
    const CEditHandler::t_fileData* GetDataFromItem(long row, CEditHandler::fileType& type) const;

private:
    void AddRow(CEditHandler::fileType type, const CEditHandler::t_fileData& data);
    void SetStatus(long row, CEditHandler::fileType type, CEditHandler::fileState state);
    void SetCtrlState();
    // The selected rows, last selected first, deselected; empty (after the
    // bell) when one of them is in a state that `accepted` refuses.
    std::vector<long> TakeSelection(bool (*accepted)(CEditHandler::fileState));

    void OnSelectionChanged(wxListEvent& event);
    void OnEdit(wxCommandEvent& event);
    void OnUnedit(wxCommandEvent& event);
    void OnUpload(wxCommandEvent& event);

    wxWindow* m_parent;
    wxListCtrl* m_list{};
    std::unique_ptr<CWindowStateManager> m_windowState;
    // Row data, owned here; a row's item data is its index.
    std::vector<std::unique_ptr<CEditHandler::t_fileData>> m_rows;
};

// The status text of a state ("Being edited", "Upload failed", ...).
wxString EditStateText(CEditHandler::fileType type, CEditHandler::fileState state);
