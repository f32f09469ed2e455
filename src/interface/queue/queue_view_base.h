#pragma once

// One page of the queue notebook: a virtual list over a tree of queue items
// (server items at the top, their files, folders and folder scans below).
// Rows are computed on demand from the tree; insertions are collected into
// one block and told to the control once per batch (CommitChanges), and the
// selection, which the control keeps by row number, is moved along with the
// rows. The page's tab shows the number of its files, rewritten at most
// every 200 ms (every second while the queue works through its files).
// GUI thread only.

#include "interface/queue/cell_text_fitter.h"
#include "interface/views/list_ctrl_ex.h"

#include <wx/timer.h>

#include <utility>
#include <vector>

class CQueue;
class CQueueItem;
class CServer;
class CServerItem;

enum QueueColumnId
{
    colLocalName = 0,
    colDirection = 1,
    colRemoteName = 2,
    colSize = 3,
    colPriority = 4,
    colTime = 5,
    colTransferStatus = 6,
    colErrorReason = 7
};

class CQueueViewBase : public wxListCtrlEx
{
public:
    CQueueViewBase(CQueue* parent, int index, const wxString& title);
    ~CQueueViewBase() override;

    // Starts or extends the pending block of rows; the control learns of it
    // in CommitChanges().
    virtual void InsertItem(CServerItem* serverItem, CQueueItem* item);
    // True when the item's server item left the list as well.
    virtual bool RemoveItem(CQueueItem* item, bool destroy, bool updateItemCount = true, bool updateSelections = true);
    virtual void CommitChanges();
    virtual wxString ColumnText(const CQueueItem* item, int columnId) const;

    // The server item of `server`, made (and counted as the start of the
    // pending block) when the list has none.
    CServerItem* CreateServerItem(const CServer& server);
    CServerItem* FindServerItem(const CServer& server) const;

    void RefreshItem(const CQueueItem* item);

    CQueueItem* ItemAtRow(int row) const;
    int RowOfItem(const CQueueItem* item) const;

    void UpdateTabTitle();
    // Shows the tab text that waits for its interval, if any, now.
    void FlushPendingTabTitle();
    const wxString& GetTabTitle() const { return m_title; }

    int GetFileCount() const { return m_fileCount; }
    int GetFolderScanCount() const { return m_folderScanCount; }
    int GetItemCountTotal() const { return m_itemCount; }
    const std::vector<CServerItem*>& GetServers() const { return m_servers; }
    CQueue* GetQueue() const { return m_parentQueue; }

    // Moving the selection when rows were inserted at or removed from `row`.
    void ShiftSelectionAfterInsert(int row);
    void ShiftSelectionAfterRangeInsert(int row, int count);
    void ShiftSelectionAfterRemove(int row);
    void ShiftSelectionAfterRangeRemove(int row, int count);
    // The same for several blocks (first row, number of rows) removed at
    // once, in ascending order without overlaps; rows as they were before.
    void ShiftSelectionAfterRangesRemove(const std::vector<std::pair<int, int>>& ranges);

protected:
    // Columns 0 to 4 and then `extraColumns`, widths from the option
    // "Queue column widths".
    void SetUpColumns(const std::vector<int>& extraColumns);
    void AddColumnById(int id);

    // Forgets the pending block without telling the control (loaders that
    // fill several server items in one go).
    void ResetInsertionState();
    // Takes a server item that has no rows below it out of the list
    // without telling the control.
    void DropEmptyServerItem(CServerItem* serverItem);
    // Lowers a count, which never goes below 0.
    static void LowerCount(int& count, const char* what);

    // While transfers start and end many times a second, the row count and
    // the repaints of the whole list reach the control at most every 100
    // ms: each change of the count makes the control repaint every visible
    // row. The first change after a quiet interval goes through at once;
    // later ones wait for the interval's end. `eraseBackground` as in
    // RefreshList.
    void UpdateItemCountThrottled(bool eraseBackground = false);
    // Gives the control the row count and repaint that wait, if any, now.
    void FlushPendingListUpdate();

    // Before the selection moves: the control must count every row.
    void SyncCountForSelection();
    // True while changes of the row count are to be throttled.
    virtual bool ThrottlesListUpdates() const { return false; }
    // The shortest time between two texts of the page's tab: while files
    // come and go many times a second (the queue works), the counts in the
    // tabs of all three lists change once a second.
    int TabTitleIntervalMs() const;

    wxString GetItemColumnText(long item, unsigned int column) const override;
    int OnGetItemImage(long item) const override;

    int m_insertionStart{-1};
    int m_insertionCount{};
    int m_fileCount{};
    int m_folderScanCount{};
    bool m_fileCountChanged{};
    bool m_folderScanCountChanged{};
    int m_itemCount{};
    bool m_eraseBackground{true};
    std::vector<CServerItem*> m_servers;
    CQueue* m_parentQueue;
    int m_pageIndex;
    wxString m_title;
    wxTimer m_titleTimer;
    std::vector<int> m_columns;

private:
    void OnEraseBackground(wxEraseEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnColumnDragEnd(wxListEvent& event);
    void OnHeaderIdle(wxIdleEvent& event);
    void OnTimer(wxTimerEvent& event);
    void FlushListUpdate();
    // While the rows are painted: `text` cut to its cell as the control
    // would cut it (left-aligned columns); otherwise, and for everyone
    // else who asks for a row's text, the whole text.
    wxString FitToCell(const wxString& text, long row, unsigned int column) const;
    // Gives the dragged widths to the other pages of the notebook.
    void CopyColumnWidthsToOtherPages();

    wxWindow* m_header{};
    wxTimer m_listUpdateTimer;
    bool m_listUpdatePending{};
    bool m_listUpdateErase{};
    // A header drag ended; its width is applied in the header's idle time.
    bool m_columnWidthsToCopy{};
    mutable CCellTextFitter m_cellTextFitter;
};
