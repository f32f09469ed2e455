#pragma once

// The result list of the remote search: one row per found entry, with its
// name, its directory, size, type, date, permissions and owner. Results are
// appended one listing at a time (AppendResult, then ResultsAdded) and
// removed only by Clear. The list takes no part in directory comparisons
// and has no ".." row. GUI thread only.

#include "interface/search/search_file_data.h"
#include "interface/search/search_sort.h"
#include "interface/views/file_list_ctrl.h"

#include <vector>

class CSearchDialog;

class CSearchDialogFileList final : public CFileListCtrl<CSearchFileData>
{
public:
    explicit CSearchDialogFileList(CSearchDialog* parent);
    ~CSearchDialogFileList() override;

    // Forgets every result; the rows and the selection go.
    void Clear();
    // Room for `count` more results.
    void Reserve(size_t count);
    void AppendResult(const CDirentry& entry, const CServerPath& path);
    // Shows the results appended since there were `firstNew`, sorted into
    // the rows; the selection stays with its records.
    void ResultsAdded(size_t firstNew);

    const SearchResults& Results() const { return m_fileData; }
    size_t ResultCount() const { return m_fileData.size(); }
    // The record indices of the selected rows, in row order.
    std::vector<unsigned int> SelectedIndices() const;

    const wxString& ItemFileType(unsigned int index) override;

    bool ComparisonAllowed(wxString& error) const override;
    void StartComparison() override {}
    bool NextCompareEntry(wxString&, bool&, int64_t&, CTimestamp&) override { return false; }
    void AddComparisonEntry(int) override {}
    void EndComparisonPass() override {}
    void OnExitComparisonMode() override {}

protected:
    wxString GetItemColumnText(long item, unsigned int column) const override;
    int OnGetItemImage(long item) const override;
    bool IsItemDirectory(unsigned int index) const override;
    int64_t GetItemSize(unsigned int index) const override;
    std::unique_ptr<CFileListCtrlSortBase> MakeSortObject() override;
    int GetItemOverlay(long row) const override;

private:
    // The record of a row, null outside the mapping.
    const CSearchFileData* Item(long row) const;

    int m_dirIcon{-1};
};
