// Moving the selection of a queue list along with its rows. The control
// keeps the selection by row number, so rows inserted or removed above
// selected ones would otherwise leave the selection on other items. Only
// rows whose state changes are touched: for a run of selected rows that
// moves by one, its first row is cleared and the row after its end set.

#include "interface/queue/queue_view_base.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<long> SelectedRowsFrom(const wxListCtrl& list, long first)
{
    std::vector<long> rows;
    // While its count lags behind (repaints throttled, nothing selected),
    // the control may not yet count the rows from `first` on.
    if (first > list.GetItemCount()) {
        return rows;
    }
    for (long row = list.GetNextItem(first - 1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = list.GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        rows.push_back(row);
    }
    return rows;
}

// Selects exactly `after` among the rows from `first` on, where `before`
// (ascending) was selected.
void ApplySelection(wxListCtrl& list, const std::vector<long>& before, const std::vector<long>& after)
{
    std::vector<long> cleared;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(cleared));
    std::vector<long> set;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(set));
    for (long row : cleared) {
        list.SetItemState(row, 0, wxLIST_STATE_SELECTED);
    }
    const long count = list.GetItemCount();
    for (long row : set) {
        if (row < count) {
            list.SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
    }
}

}  // namespace

void CQueueViewBase::SyncCountForSelection()
{
    // The control keeps the selection only within the rows it counts.
    if (GetItemCount() != m_itemCount && GetSelectedItemCount() > 0) {
        FlushPendingListUpdate();
    }
}

void CQueueViewBase::ShiftSelectionAfterInsert(int row)
{
    ShiftSelectionAfterRangeInsert(row, 1);
}

void CQueueViewBase::ShiftSelectionAfterRangeInsert(int row, int count)
{
    SyncCountForSelection();
    const std::vector<long> before = SelectedRowsFrom(*this, row);
    std::vector<long> after;
    after.reserve(before.size());
    for (long selected : before) {
        after.push_back(selected + count);
    }
    ApplySelection(*this, before, after);
}

void CQueueViewBase::ShiftSelectionAfterRemove(int row)
{
    ShiftSelectionAfterRangeRemove(row, 1);
}

void CQueueViewBase::ShiftSelectionAfterRangeRemove(int row, int count)
{
    SyncCountForSelection();
    const std::vector<long> before = SelectedRowsFrom(*this, row);
    std::vector<long> after;
    after.reserve(before.size());
    for (long selected : before) {
        // The removed rows lose their selection; the rows below them move up.
        if (selected >= row + count) {
            after.push_back(selected - count);
        }
    }
    ApplySelection(*this, before, after);
}

void CQueueViewBase::ShiftSelectionAfterRangesRemove(const std::vector<std::pair<int, int>>& ranges)
{
    if (ranges.empty()) {
        return;
    }
    SyncCountForSelection();
    const std::vector<long> before = SelectedRowsFrom(*this, ranges.front().first);
    std::vector<long> after;
    after.reserve(before.size());
    size_t range = 0;
    long removedAbove = 0;
    for (long selected : before) {
        while (range < ranges.size() && selected >= ranges[range].first + ranges[range].second) {
            removedAbove += ranges[range].second;
            ++range;
        }
        if (range < ranges.size() && selected >= ranges[range].first) {
            continue;
        }
        after.push_back(selected - removedAbove);
    }
    ApplySelection(*this, before, after);
}
