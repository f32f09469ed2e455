#pragma once

// The file list of a tab's local side. It shows the tab's local directory,
// read on the GUI thread when the state announces a new directory or a
// refresh, sorted and filtered. Every entry read stays a record, so a
// change of the filters maps the rows again without reading the disk, and a
// single entry that the state reports changed is read alone and updated in
// place or inserted at its sorted place. Backspace and the back button go to
// the parent. As the left side of a directory comparison it gives its
// entries in name order and shows the rows the comparison made. GUI thread
// only.

#include "engine/local_path.h"
#include "interface/file_list_ctrl.h"
#include "interface/local_file_data.h"
#include "interface/state_event_handler.h"

#include <memory>
#include <vector>

class CState;

class CLocalListView final : public CFileListCtrl<CLocalFileData>, public CStateEventHandler
{
public:
    CLocalListView(wxWindow* parent, CState& state);
    ~CLocalListView() override;

    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                       const void* data2) override;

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

private:
    // The ".." row first when there is a parent; counts into the status bar.
    void BuildMapping();
    // Inserts a record's row at its sorted place; the rows below keep their
    // selection and focus.
    void InsertRow(unsigned int index);
    // The entry joins (or leaves) the status bar's counts.
    void CountEntry(const CLocalFileData& data, bool add);

    CLocalPath m_dir;
};
