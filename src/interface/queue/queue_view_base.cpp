/*
 * Presents one page of the queue notebook as a virtual report list whose rows are computed on
 * demand from a list of server items, each followed by its nested files, folders and folder scans.
 * Inserts and removals update running counts, and the pending inserted block is handed to the
 * control in CommitChanges, which also moves the row-numbered selection. While the queue view
 * throttles, row-count changes, whole-list repaints and tab-title rewrites go through at once,
 * then at most once per timer interval. Column widths dragged on one page are copied to the
 * notebook's other list pages during the header's idle time.
 */
#include "interface/queue/queue_view_base.h"

#include "interface/app/option_table.h"
#include "interface/app/size_format.h"
#include "interface/app/theme_provider.h"
#include "interface/app/time_format.h"
#include "interface/queue/file_item.h"
#include "interface/queue/folder_scan_item.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_view.h"
#include "interface/queue/server_item.h"

#include <wx/artprov.h>
#include <wx/imaglist.h>
#include <wx/log.h>

#include <algorithm>

namespace {

struct ColumnDescription
{
    const char* heading;
    int width;
    // One of the wxLIST_FORMAT_* values; FitToCell fits text only for left-aligned columns.
    int align;
};

// Indexed directly by QueueColumnId, so the entries must stay in that enum's order.
const ColumnDescription kColumns[] = {
    {wxTRANSLATE("Server/Local file"), 180, wxLIST_FORMAT_LEFT},
    {wxTRANSLATE("Direction"), 60, wxLIST_FORMAT_CENTRE},
    {wxTRANSLATE("Remote file"), 180, wxLIST_FORMAT_LEFT},
    {wxTRANSLATE("Size"), 80, wxLIST_FORMAT_RIGHT},
    {wxTRANSLATE("Priority"), 60, wxLIST_FORMAT_LEFT},
    {wxTRANSLATE("Time"), 100, wxLIST_FORMAT_LEFT},
    {wxTRANSLATE("Status"), 150, wxLIST_FORMAT_LEFT},
    {wxTRANSLATE("Reason"), 150, wxLIST_FORMAT_LEFT},
};

// Indices in the small image list.
enum
{
    // Order matches the bitmaps the constructor adds to the image list.
    image_server = 0,
    image_file = 1,
    image_folder_closed = 2,
    image_folder = 3
};

// Downloads point left, uploads right; a queued item gets the shorter arrow, for example "<--"
// against "<<--".
wxString DirectionArrow(bool download, bool queued)
{
    if (download) {
        return queued ? wxS("<--") : wxS("<<--");
    }
    return queued ? wxS("-->") : wxS("-->>");
}

// Normal, and any value not listed, falls to the default branch.
wxString PriorityText(QueuePriority priority)
{
    switch (priority) {
    case QueuePriority_lowest:
        return _("Lowest");
    case QueuePriority_low:
        return _("Low");
    case QueuePriority_high:
        return _("High");
    case QueuePriority_highest:
        return _("Highest");
    default:
        return _("Normal");
    }
}

wxString FileColumnText(const CFileItem& file, bool folder, int columnId)
{
    switch (columnId) {
    case colLocalName:
        // A folder item shows its local path only for downloads and its remote path only for
        // uploads.
        if (folder && !file.Download()) {
            return wxString();
        }
        return wxS("  ") + file.GetLocalPath().GetPath() + file.GetLocalFile();
    case colDirection:
        return DirectionArrow(file.Download(), file.queued());
    case colRemoteName:
        if (!folder) {
            return file.GetRemotePath().FormatFilename(file.GetRemoteFile());
        }
        if (file.Download()) {
            return wxString();
        }
        if (file.GetRemoteFile().empty()) {
            return file.GetRemotePath().GetPath();
        }
        return file.GetRemotePath().FormatFilename(file.GetRemoteFile());
    case colSize:
        if (folder) {
            return wxString();
        }
        // A negative size shows as "?".
        return file.GetSize() >= 0 ? FormatSize(file.GetSize()) : wxString(wxS("?"));
    case colPriority:
        return PriorityText(file.GetPriority());
    case colTime:
        return file.GetTime().IsValid() ? CTimeFormat::FormatDateTime(file.GetTime()) : wxString();
    case colTransferStatus:
    // The status and reason columns show the same text.
    case colErrorReason:
        return file.StatusMessageText();
    default:
        return wxString();
    }
}

wxString FolderScanColumnText(const CFolderScanItem& scan, int columnId)
{
    switch (columnId) {
    case colLocalName:
        return wxS("  ") + scan.GetLocalPath().GetPath();
    case colDirection:
        return DirectionArrow(scan.Download(), scan.queued());
    case colRemoteName:
        return scan.GetRemotePath().GetPath();
    case colTime:
        return scan.GetTime().IsValid() ? CTimeFormat::FormatDateTime(scan.GetTime()) : wxString();
    case colTransferStatus:
    case colErrorReason:
        return scan.m_statusText;
    default:
        return wxString();
    }
}

}  // namespace

CQueueViewBase::CQueueViewBase(CQueue* parent, int index, const wxString& title)
    : wxListCtrlEx(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                   wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_SUNKEN | wxCLIP_CHILDREN | wxTAB_TRAVERSAL,
                   wxDefaultValidator, wxS("listCtrl"))
    , m_parentQueue(parent)
    , m_pageIndex(index)
    , m_title(title)
    , m_cellTextFitter(*GetMainWindow())
{
    m_titleTimer.SetOwner(this);
    m_listUpdateTimer.SetOwner(this);

    const wxSize size = CThemeProvider::GetIconSize(0);
    // The four bitmaps below are added in the order of the image index enum.
    auto* images = new wxImageList(size.x, size.y, true, 4);
    for (const char* art : {"ART_SERVER", "ART_FILE", "ART_FOLDERCLOSED", "ART_FOLDER"}) {
        wxBitmap bitmap = wxArtProvider::GetBitmap(wxString::FromAscii(art), wxART_OTHER, size);
        if (!bitmap.IsOk()) {
            // A theme without the picture: an empty one keeps the indices.
            wxImage blank(size.x, size.y);
            blank.InitAlpha();
            // Zero alpha makes the placeholder fully transparent.
            memset(blank.GetAlpha(), 0, static_cast<size_t>(size.x * size.y));
            bitmap = wxBitmap(blank);
        }
        images->Add(bitmap);
    }
    AssignImageList(images, wxIMAGE_LIST_SMALL);

    Bind(wxEVT_ERASE_BACKGROUND, &CQueueViewBase::OnEraseBackground, this);
    GetMainWindow()->Bind(wxEVT_CHAR, &CQueueViewBase::OnChar, this);
    GetMainWindow()->Bind(wxEVT_KEY_DOWN, &CQueueViewBase::OnKeyDown, this);
    Bind(wxEVT_LIST_COL_END_DRAG, &CQueueViewBase::OnColumnDragEnd, this);
    // The header's type is private to the framework: found by address.
    for (wxWindow* child : GetChildren()) {
        // Compared as plain addresses, so the header's own type is never needed.
        if (static_cast<void*>(child) == static_cast<void*>(m_headerWin)) {
            m_header = child;
        }
    }
    if (m_header) {
        m_header->Bind(wxEVT_IDLE, &CQueueViewBase::OnHeaderIdle, this);
    }
    Bind(wxEVT_TIMER, &CQueueViewBase::OnTimer, this);
}

CQueueViewBase::~CQueueViewBase()
{
    // Timers are stopped first so no timer event reaches a half-destroyed page.
    m_titleTimer.Stop();
    m_listUpdateTimer.Stop();
    GetMainWindow()->Unbind(wxEVT_CHAR, &CQueueViewBase::OnChar, this);
    GetMainWindow()->Unbind(wxEVT_KEY_DOWN, &CQueueViewBase::OnKeyDown, this);
    if (m_header) {
        m_header->Unbind(wxEVT_IDLE, &CQueueViewBase::OnHeaderIdle, this);
    }
    // The page owns its server items; deleting each one releases its subtree.
    for (CServerItem* server : m_servers) {
        delete server;
    }
}

void CQueueViewBase::SetUpColumns(const std::vector<int>& extraColumns)
{
    // Columns 0 to 4 are always present; m_columns maps each control column to its column id.
    for (int id = colLocalName; id <= colPriority; ++id) {
        AddColumnById(id);
    }
    for (int id : extraColumns) {
        AddColumnById(id);
    }
    LoadColumnSettings(OPTION_QUEUE_COLUMN_WIDTHS, -1, -1);
}

void CQueueViewBase::AddColumnById(int id)
{
    // The id indexes kColumns with no check, so it must be between 0 and 7.
    const ColumnDescription& column = kColumns[id];
    AddColumn(wxGetTranslation(column.heading), column.align, column.width);
    m_columns.push_back(id);
}

CServerItem* CQueueViewBase::FindServerItem(const CServer& server) const
{
    for (CServerItem* item : m_servers) {
        // A linear search comparing servers for equality; at most one item per server is kept.
        if (item->GetServer() == server) {
            return item;
        }
    }
    return nullptr;
}

CServerItem* CQueueViewBase::CreateServerItem(const CServer& server)
{
    if (CServerItem* existing = FindServerItem(server)) {
        return existing;
    }
    auto* item = new CServerItem(server);
    m_servers.push_back(item);
    ++m_itemCount;

    // A new server item is appended at the end, so its row starts a fresh pending block, which
    // must be empty here.
    wxASSERT(m_insertionStart == -1);
    wxASSERT(m_insertionCount == 0);
    // Its row is the sum of every earlier server's rows, for example 3 and 5 rows give row 8.
    m_insertionStart = RowOfItem(item);
    m_insertionCount = 1;
    return item;
}

void CQueueViewBase::InsertItem(CServerItem* serverItem, CQueueItem* item)
{
    // Taken before AddChild, so the new row lands just after the server's existing rows: a server
    // at row 4 with 2 descendants gives start row 7.
    const int descendants = serverItem->ChildCount(true);
    const int serverRow = RowOfItem(serverItem);

    serverItem->AddChild(item);
    ++m_itemCount;

    // Only the first insert of a batch sets the start; later ones just lengthen the block.
    if (m_insertionStart == -1) {
        m_insertionStart = serverRow + descendants + 1;
    }
    ++m_insertionCount;

    switch (item->GetType()) {
    case QueueItemType_File:
    case QueueItemType_Folder:
        ++m_fileCount;
        m_fileCountChanged = true;
        break;
    case QueueItemType_FolderScan:
        ++m_folderScanCount;
        m_folderScanCountChanged = true;
        break;
    default:
        break;
    }
}

void CQueueViewBase::CommitChanges()
{
    // The count is set before the selection moves, so the control already counts every row.
    UpdateItemCount(m_itemCount);

    if (m_insertionStart != -1) {
        wxASSERT(m_insertionCount != 0);
        // A single row uses the one-row shift; larger blocks use the range shift.
        if (m_insertionCount == 1) {
            ShiftSelectionAfterInsert(m_insertionStart);
        }
        else {
            ShiftSelectionAfterRangeInsert(m_insertionStart, m_insertionCount);
        }
        m_insertionStart = -1;
        m_insertionCount = 0;
    }

    // Either count changing rewrites the tab text, which UpdateTabTitle itself may defer.
    if (m_fileCountChanged || m_folderScanCountChanged) {
        UpdateTabTitle();
    }
}

void CQueueViewBase::ResetInsertionState()
{
    m_insertionStart = -1;
    m_insertionCount = 0;
}

void CQueueViewBase::DropEmptyServerItem(CServerItem* serverItem)
{
    auto it = std::find(m_servers.begin(), m_servers.end(), serverItem);
    // A server item not in the list, or one that still has rows below it, is left alone.
    if (it == m_servers.end() || serverItem->ChildCount(true) != 0) {
        return;
    }
    m_servers.erase(it);
    delete serverItem;
    // Only the server's own row leaves the count; the control is not told here.
    LowerCount(m_itemCount, "m_itemCount");
}

void CQueueViewBase::LowerCount(int& count, const char* what)
{
    if (count > 0) {
        --count;
    }
    else {
        // The count stays at 0 and a debug message names it.
        wxLogDebug(wxS("Queue list: %s would fall below 0"), what);
    }
}

bool CQueueViewBase::RemoveItem(CQueueItem* item, bool destroy, bool updateItemCount, bool updateSelections)
{
    switch (item->GetType()) {
    case QueueItemType_File:
    case QueueItemType_Folder:
        LowerCount(m_fileCount, "m_fileCount");
        m_fileCountChanged = true;
        break;
    case QueueItemType_FolderScan:
        LowerCount(m_folderScanCount, "m_folderScanCount");
        m_folderScanCountChanged = true;
        break;
    default:
        break;
    }

    const int oldItemCount = m_itemCount;
    // Looked up before the tree changes, since the row is gone afterwards.
    const int row = updateSelections ? RowOfItem(item) : -1;

    CQueueItem* top = item->TopLevelItem();
    const int before = top->ChildCount(true);
    if (item != top) {
        top->RemoveChild(item, destroy);
    }
    // Counting the whole subtree before and after covers a folder removed with everything under
    // it.
    const int removedRows = before - top->ChildCount(true);

    bool serverRemoved = false;
    if (top->ChildCount(true) != 0) {
        if (updateSelections) {
            ShiftSelectionAfterRangeRemove(row, removedRows);
        }
        // Clamped so a count that is already off never turns negative.
        m_itemCount = std::max(0, m_itemCount - removedRows);
    }
    else {
        // Once the server has no rows left it goes too: a server at row 10 with one file removes
        // rows 10 and 11 (before + 1 = 2).
        const int topRow = RowOfItem(top);
        m_servers.erase(std::find(m_servers.begin(), m_servers.end(), top));
        ShiftSelectionAfterRangeRemove(topRow, before + 1);
        delete top;
        m_itemCount = std::max(0, m_itemCount - before - 1);
        serverRemoved = true;
    }

    if (updateItemCount && ThrottlesListUpdates()) {
        if (m_fileCountChanged || m_folderScanCountChanged) {
            UpdateTabTitle();
        }
        // Erases the background when the list's end is on screen, since rows vanishing there leave
        // blank space: top 0, 20 per page, 15 rows gives 21 >= 15.
        UpdateItemCountThrottled(GetTopItem() + GetCountPerPage() + 1 >= m_itemCount);
    }
    else if (updateItemCount) {
        UpdateItemCount(m_itemCount);
        if (m_fileCountChanged || m_folderScanCountChanged) {
            UpdateTabTitle();
        }
        // Repaints only when rows actually disappeared.
        if (m_itemCount < oldItemCount) {
            const bool endVisible = GetTopItem() + GetCountPerPage() + 1 >= m_itemCount;
            RefreshList(endVisible);
            if (endVisible) {
                Update();
            }
        }
    }
    return serverRemoved;
}

void CQueueViewBase::RefreshItem(const CQueueItem* item)
{
    wxASSERT(item);
    if (!item) {
        return;
    }
    // While the queue works, the rows that change within one interval are
    // drawn together, with the interval's update.
    if (ThrottlesListUpdates()) {
        // During an interval the row joins the whole-list repaint at the interval's end.
        if (m_listUpdateTimer.IsRunning()) {
            m_listUpdatePending = true;
            return;
        }
        // The first refresh after a quiet interval paints its row now and opens a new interval.
        m_listUpdateTimer.StartOnce(100);
    }
    // A row the control does not count yet is drawn with the coming update.
    const int row = RowOfItem(item);
    wxRect rect;
    // Rows past the control's count are skipped; the next count update paints them.
    if (row >= 0 && row < GetItemCount() && GetItemRect(row, rect)) {
        RefreshRect(rect, false);
    }
}

void CQueueViewBase::UpdateItemCountThrottled(bool eraseBackground)
{
    // Erasing is remembered across every change waiting in the interval.
    m_listUpdateErase = m_listUpdateErase || eraseBackground;
    if (m_listUpdateTimer.IsRunning()) {
        m_listUpdatePending = true;
        return;
    }
    // Goes through at once, then later changes wait until the timer fires.
    FlushListUpdate();
    m_listUpdateTimer.StartOnce(100);
}

void CQueueViewBase::FlushPendingListUpdate()
{
    if (m_listUpdatePending) {
        FlushListUpdate();
    }
}

void CQueueViewBase::FlushListUpdate()
{
    // The count is set only when it differs, since each change repaints every visible row.
    if (GetItemCount() != m_itemCount) {
        UpdateItemCount(m_itemCount);
    }
    // The rows only: the header did not change.
    GetMainWindow()->Refresh(m_listUpdateErase);
    m_listUpdatePending = false;
    m_listUpdateErase = false;
}

CQueueItem* CQueueViewBase::ItemAtRow(int row) const
{
    if (row < 0) {
        return nullptr;
    }
    // Walks server blocks of 1 + descendants rows: with blocks of 3 and 4, row 3 is the second
    // server and row 5 its child at index 1.
    for (CServerItem* server : m_servers) {
        if (row == 0) {
            return server;
        }
        const int descendants = server->ChildCount(true);
        if (row <= descendants) {
            return server->ChildAt(row - 1, true);
        }
        // A row past every block yields null.
        row -= descendants + 1;
    }
    return nullptr;
}

int CQueueViewBase::RowOfItem(const CQueueItem* item) const
{
    const CQueueItem* top = item->TopLevelItem();
    int row = 0;
    for (CServerItem* server : m_servers) {
        if (server == top) {
            break;
        }
        // Each earlier server adds its own row plus all rows below it.
        row += server->ChildCount(true) + 1;
    }
    return row + item->RowInTopLevel();
}

wxString CQueueViewBase::GetItemColumnText(long item, unsigned int column) const
{
    if (column >= m_columns.size()) {
        return wxString();
    }
    // Rows the tree no longer has give empty text.
    const CQueueItem* queueItem = ItemAtRow(static_cast<int>(item));
    if (!queueItem) {
        return wxString();
    }
    return FitToCell(ColumnText(queueItem, m_columns[column]), item, column);
}

wxString CQueueViewBase::FitToCell(const wxString& text, long row, unsigned int column) const
{
    // The control asks for the texts of the rows it paints while the rows'
    // window has an update region, and only then.
    if (kColumns[m_columns[column]].align != wxLIST_FORMAT_LEFT || GetMainWindow()->GetUpdateRegion().IsEmpty()) {
        return text;
    }
    const int shown = GetColumnVisibleIndex(static_cast<int>(column));
    if (shown < 0) {
        return text;
    }
    // The control draws the row's icon in its first column.
    int iconWidth = 0;
    // Only the first visible column loses the icon's width; a missing image or list leaves 0.
    if (shown == 0) {
        const int image = OnGetItemImage(row);
        const wxImageList* images = GetImageList(wxIMAGE_LIST_SMALL);
        int iconHeight = 0;
        if (image < 0 || !images || !images->GetSize(image, iconWidth, iconHeight)) {
            iconWidth = 0;
        }
    }
    return m_cellTextFitter.Fit(text, GetColumnWidth(shown), iconWidth);
}

wxString CQueueViewBase::ColumnText(const CQueueItem* item, int columnId) const
{
    switch (item->GetType()) {
    case QueueItemType_Server:
        // A server item shows its display name in the local-name column only.
        return columnId == colLocalName ? static_cast<const CServerItem*>(item)->DisplayName() : wxString();
    case QueueItemType_File:
        return FileColumnText(static_cast<const CFileItem&>(*item), false, columnId);
    case QueueItemType_Folder:
        return FileColumnText(static_cast<const CFileItem&>(*item), true, columnId);
    case QueueItemType_FolderScan:
        return FolderScanColumnText(static_cast<const CFolderScanItem&>(*item), columnId);
    default:
        return wxString();
    }
}

int CQueueViewBase::OnGetItemImage(long item) const
{
    const CQueueItem* queueItem = ItemAtRow(static_cast<int>(item));
    if (!queueItem) {
        return -1;
    }
    switch (queueItem->GetType()) {
    case QueueItemType_Server:
        return image_server;
    case QueueItemType_File:
        return image_file;
    case QueueItemType_Folder:
    case QueueItemType_FolderScan:
        // Folder scans use the open-folder image like folders.
        return image_folder;
    default:
        return -1;
    }
}

void CQueueViewBase::UpdateTabTitle()
{
    // Inside the interval the change is only flagged; the title timer writes it when it fires.
    if (m_titleTimer.IsRunning()) {
        m_fileCountChanged = true;
        return;
    }

    wxString text;
    // A folder scan still running adds "+": 3 files and a scan give "title (3+)", no files and a
    // scan give "title (0+)".
    if (m_fileCount < 1) {
        text = m_title;
        if (m_folderScanCount != 0) {
            text += wxS(" (0+)");
        }
    }
    else if (m_folderScanCount != 0) {
        text = m_title + wxString::Format(wxS(" (%d+)"), m_fileCount);
    }
    else {
        text = m_title + wxString::Format(wxS(" (%d)"), m_fileCount);
    }

    m_parentQueue->SetPageText(static_cast<size_t>(m_pageIndex), text);
    m_fileCountChanged = false;
    m_folderScanCountChanged = false;
    // Opens the interval that holds back the next rewrite.
    m_titleTimer.StartOnce(TabTitleIntervalMs());
}

int CQueueViewBase::TabTitleIntervalMs() const
{
    const CQueueView* queue = m_parentQueue ? m_parentQueue->GetQueueView() : nullptr;
    // Every page asks the notebook's queue view, so all tabs use the same interval: 1000 ms while
    // it throttles, otherwise 200 ms.
    return queue && queue->ThrottlesListUpdates() ? 1000 : 200;
}

void CQueueViewBase::FlushPendingTabTitle()
{
    if (m_titleTimer.IsRunning() && (m_fileCountChanged || m_folderScanCountChanged)) {
        // Stopped first, otherwise UpdateTabTitle would only flag the change again.
        m_titleTimer.Stop();
        UpdateTabTitle();
    }
}

void CQueueViewBase::OnTimer(wxTimerEvent& event)
{
    // The event id tells the two timers apart.
    if (event.GetId() == m_listUpdateTimer.GetId()) {
        if (m_listUpdatePending) {
            FlushListUpdate();
            // Restarts only when something was waiting; a quiet interval lets the timer lapse, so
            // the next change goes through at once.
            m_listUpdateTimer.StartOnce(100);
        }
        return;
    }
    if (event.GetId() != m_titleTimer.GetId()) {
        // Timers not owned by this page are passed on.
        event.Skip();
        return;
    }
    if (m_fileCountChanged || m_folderScanCountChanged) {
        UpdateTabTitle();
    }
}

void CQueueViewBase::OnEraseBackground(wxEraseEvent& event)
{
    // Erasing can be switched off through m_eraseBackground to cut flicker.
    if (m_eraseBackground) {
        event.Skip();
    }
}

void CQueueViewBase::OnChar(wxKeyEvent& event)
{
    const int code = event.GetKeyCode();
    if (code != WXK_LEFT && code != WXK_RIGHT) {
        event.Skip();
        return;
    }
    // Left and right switch notebook tabs and are swapped for right-to-left layouts; nothing wraps
    // at either end.
    bool forward = code == WXK_RIGHT;
    if (GetLayoutDirection() == wxLayout_RightToLeft) {
        forward = !forward;
    }
    // These keys are not skipped, so the list never sees them.
    const int selection = m_parentQueue->GetSelection();
    if (forward && selection + 1 < static_cast<int>(m_parentQueue->GetPageCount())) {
        m_parentQueue->SetSelection(static_cast<size_t>(selection + 1));
    }
    else if (!forward && selection > 0) {
        m_parentQueue->SetSelection(static_cast<size_t>(selection - 1));
    }
}

void CQueueViewBase::OnKeyDown(wxKeyEvent& event)
{
    const int modifiers = event.GetModifiers();
    if (event.GetKeyCode() == 'A' &&
        (modifiers == wxMOD_CONTROL || modifiers == (wxMOD_CONTROL | wxMOD_META))) {
        for (long row = 0; row < GetItemCount(); ++row) {
            SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
        return;
    }
    event.Skip();
}

void CQueueViewBase::OnColumnDragEnd(wxListEvent& event)
{
    // Copying waits for the header's idle time after the drag.
    m_columnWidthsToCopy = true;
    event.Skip();
}

void CQueueViewBase::OnHeaderIdle(wxIdleEvent& event)
{
    // Skipped first so idle processing continues whatever happens here.
    event.Skip();
    if (m_columnWidthsToCopy) {
        m_columnWidthsToCopy = false;
        CopyColumnWidthsToOtherPages();
    }
}

void CQueueViewBase::CopyColumnWidthsToOtherPages()
{
    for (size_t page = 0; page < m_parentQueue->GetPageCount(); ++page) {
        // Pages that are not list controls, and this page, are skipped.
        auto* list = dynamic_cast<wxListCtrl*>(m_parentQueue->GetPage(page));
        if (!list || list == this) {
            continue;
        }
        // Widths go by column position, up to the smaller column count of the two lists.
        const int columns = std::min(GetColumnCount(), list->GetColumnCount());
        for (int column = 0; column < columns; ++column) {
            list->SetColumnWidth(column, GetColumnWidth(column));
        }
    }
}
