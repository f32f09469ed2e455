#pragma once

// The file list of a tab's local side. It shows the tab's local directory,
// read on the GUI thread when the state announces a new directory or a
// refresh, sorted and filtered. Every entry read stays a record, so a
// change of the filters maps the rows again without reading the disk, and a
// single entry that the state reports changed is read alone and updated in
// place or inserted at its sorted place. Backspace and the back button go to
// the parent. As the left side of a directory comparison it gives its
// entries in name order and shows the rows the comparison made. Its
// commands (local_list_view_commands.cpp) upload, open, edit, create,
// delete and rename entries; files are dragged out of it and dropped onto
// it (local_list_view_drop_target.h). GUI thread only.

#include "engine/local/local_path.h"
#include "interface/tab/state_event_handler.h"
#include "interface/views/file_list_ctrl.h"
#include "interface/views/local/local_file_data.h"

#include <memory>
#include <vector>

class CQueueView;
class CState;

class CLocalListView final : public CFileListCtrl<CLocalFileData>, public CStateEventHandler
{
public:
    // `queueView`: where uploads are queued; without one they beep.
    CLocalListView(wxWindow* parent, CState& state, CQueueView* queueView = nullptr);
    ~CLocalListView() override;

    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                       const void* data2) override;

    // Asks for a directory name relative to the shown directory and creates
    // it with all its parents; its full path, or empty.
    wxString MenuMkdir();

    // Shows the directory; the same directory again keeps the selection and
    // the focus by name. False when it cannot be read: only ".." is shown
    // then.
    bool DisplayDir(const CLocalPath& dir);
    const CLocalPath& GetDir() const { return m_dir; }

    // The row's record; null for a row beyond the mapping.
    const CLocalFileData* GetData(long row) const;

    // Maps the records again with the current filters.
    void ApplyCurrentFilter();
    // The entry `name` of the shown directory, read again: updated in place
    // or inserted at its sorted place.
    void RefreshFile(const wxString& name);

    // Deselects every row; returns "d" or "-" followed by the name of each
    // selected row, and the focused row's name in `focus`.
    std::vector<wxString> RememberSelectedItems(wxString& focus);
    void ReselectItems(const std::vector<wxString>& selected, wxString focus, bool ensureVisible);

    const wxString& ItemFileType(unsigned int index) override;

    bool ComparisonAllowed(wxString& error) const override;
    bool NextCompareEntry(wxString& name, bool& dir, int64_t& size, CTimestamp& date) override;
    void EndComparisonPass() override;

protected:
    wxString GetItemColumnText(long item, unsigned int column) const override;
    int OnGetItemImage(long item) const override;

    void NavigateToParent(bool forward) override;
    bool IsItemDirectory(unsigned int index) const override;
    int64_t GetItemSize(unsigned int index) const override;
    std::unique_ptr<CFileListCtrlSortBase> MakeSortObject() override;
    bool OnListKeyDown(wxKeyEvent& event) override;
    bool CanBeginRename(const wxListEvent& event) const override;
    bool OnRenameAccepted(const wxListEvent& event) override;

private:
    friend class CLocalListViewDropTarget;

    // The selected rows that stand for entries, in row order: the ".."
    // row and fill rows left out, the walk ended by a row without a
    // record.
    std::vector<long> SelectedEntryRows() const;
    // The tab's directory changed into `dir` (absolute, or relative to the
    // shown directory); a failure shows its message or beeps.
    void ChangeDirWithMessage(const wxString& dir);
    // The selection goes to the queue.
    void UploadSelection(bool queueOnly);

    void BindCommands();
    void OnItemActivated(wxListEvent& event);
    void ActivateRow(long row);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnMenuUpload(wxCommandEvent& event);
    void OnMenuMkdir(wxCommandEvent& event);
    void OnMenuMkdirChgDir(wxCommandEvent& event);
    void OnMenuDelete(wxCommandEvent& event);
    void OnMenuRename(wxCommandEvent& event);
    void OnMenuOpen(wxCommandEvent& event);
    void OnMenuEdit(wxCommandEvent& event);
    void OnMenuEnter(wxCommandEvent& event);
    void OnMenuRefresh(wxCommandEvent& event);
    void OnBeginDrag(wxListEvent& event);
    // One file opened in the program its type is associated with.
    void OpenFile(const wxString& path);

    // The ".." row first when there is a parent; counts into the status bar.
    void BuildMapping();
    // Inserts a record's row at its sorted place; the rows below keep their
    // selection and focus.
    void InsertRow(unsigned int index);
    // The entry joins (or leaves) the status bar's counts.
    void CountEntry(const CLocalFileData& data, bool add);

    CLocalPath m_dir;
    CQueueView* m_pQueueView;
};
