/*
 * Keeps the local file list in step with the tab's state: the constructor subscribes to three
 * notifications, which OnStateChange routes to DisplayDir, ApplyCurrentFilter and RefreshFile.
 * m_fileData holds every entry read, with the ".." record first when there is a parent.
 * m_indexMapping lists, in row order, the record indexes that pass the filters, and every row is
 * resolved through it. During a comparison, m_indexMapping holds the comparison's rows and
 * m_originalIndexMapping the plain mapping, so several methods branch on IsComparing() and leave
 * the rows to RefreshComparison. Selection and focus survive each rebuild by name, through
 * RememberSelectedItems and ReselectItems.
 */
#include "interface/views/local/local_list_view.h"

#include "engine/local/local_file_system.h"
#include "interface/app/size_format.h"
#include "interface/app/startup_profile.h"
#include "interface/app/time_format.h"
#include "interface/filters/filter_manager.h"
#include "interface/tab/comparison_manager.h"
#include "interface/tab/state.h"
#include "interface/views/local/local_list_view_drop_target.h"

#include <wx/intl.h>
#include <wx/utils.h>

#include <algorithm>

CLocalListView::CLocalListView(wxWindow* parent, CState& state, CQueueView* queueView)
    : CFileListCtrl<CLocalFileData>(parent, false)
    , CStateEventHandler(&state)
    , m_pQueueView(queueView)
{
    AddStartupProfileRecord(wxS("CLocalListView::CLocalListView"));
    state.RegisterHandler(this, STATECHANGE_LOCAL_DIR);
    state.RegisterHandler(this, STATECHANGE_APPLYFILTER);
    state.RegisterHandler(this, STATECHANGE_LOCAL_REFRESH_FILE);

    AddColumn(_("Filename"), wxLIST_FORMAT_LEFT, 120, true);
    AddColumn(_("Filesize"), wxLIST_FORMAT_RIGHT, 80);
    AddColumn(_("Filetype"), wxLIST_FORMAT_LEFT, 100);
    AddColumn(_("Last modified"), wxLIST_FORMAT_LEFT, 120);
    LoadColumnSettings(OPTION_LOCALFILELIST_COLUMN_WIDTHS, OPTION_LOCALFILELIST_COLUMN_SHOWN,
                       OPTION_LOCALFILELIST_COLUMN_ORDER);
    LoadSortOrder(OPTION_LOCALFILELIST_SORTORDER);

    SetImageList(GetSystemImageList(), wxIMAGE_LIST_SMALL);
    EnablePrefixSearch(true);

    BindCommands();
    GetMainWindow()->SetDropTarget(new CLocalListViewDropTarget(this));
}

CLocalListView::~CLocalListView()
{
    // The sort order is written back only here, when the view is destroyed.
    SaveSortOrder(OPTION_LOCALFILELIST_SORTORDER);
    LeaveComparison(m_pState);
}

void CLocalListView::OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                                   const void*)
{
    switch (notification) {
    case STATECHANGE_LOCAL_DIR:
        DisplayDir(state->GetLocalDir());
        break;
    case STATECHANGE_APPLYFILTER:
        ApplyCurrentFilter();
        break;
    case STATECHANGE_LOCAL_REFRESH_FILE:
        RefreshFile(data);
        break;
    default:
        break;
    }
}

// ---- Records and rows

const CLocalFileData* CLocalListView::GetData(long row) const
{
    // Null for a negative row or a row past the mapping; the mapped index is checked against the
    // records as well.
    if (row < 0 || static_cast<size_t>(row) >= m_indexMapping.size()) {
        return nullptr;
    }
    const unsigned int index = m_indexMapping[static_cast<size_t>(row)];
    return index < m_fileData.size() ? &m_fileData[index] : nullptr;
}

bool CLocalListView::IsItemDirectory(unsigned int index) const
{
    // No bounds check: the caller must pass a valid record index, not a row.
    return m_fileData[index].dir;
}

int64_t CLocalListView::GetItemSize(unsigned int index) const
{
    return m_fileData[index].size;
}

const wxString& CLocalListView::ItemFileType(unsigned int index)
{
    CLocalFileData& data = m_fileData[index];
    // The type name is computed on first request and kept in the record, so later calls and type
    // sorting reuse it.
    if (data.fileType.empty()) {
        data.fileType = GetFileTypeName(data.name, data.dir, m_dir.GetPath());
    }
    return data.fileType;
}

std::unique_ptr<CFileListCtrlSortBase> CLocalListView::MakeSortObject()
{
    // Columns 1 to 3 sort by size, type and time; column 0 and any other value sort by name.
    switch (m_sortColumn) {
    case 1:
        return MakeSortKind<CFileListCtrlSortSize>(m_fileData);
    case 2:
        return MakeSortKind<CFileListCtrlSortType>(m_fileData, static_cast<CFileTypeSource&>(*this));
    case 3:
        return MakeSortKind<CFileListCtrlSortTime>(m_fileData);
    default:
        return MakeSortKind<CFileListCtrlSortName>(m_fileData);
    }
}

wxString CLocalListView::GetItemColumnText(long item, unsigned int column) const
{
    const CLocalFileData* data = GetData(item);
    if (!data) {
        return wxString();
    }
    switch (column) {
    case 0:
        return data->name;
    case 1:
        // Directories and ".." carry size -1 and show no size.
        return data->size < 0 ? wxString() : FormatSize(data->size);
    case 2:
        // With a parent, row 0 is always the ".." row, which gets no type text; neither do fill
        // records.
        if ((m_hasParent && item == 0) || data->comparisonFlags == fill) {
            return wxString();
        }
        // The text is filled on first need and then kept in the record.
        return const_cast<CLocalListView*>(this)->ItemFileType(m_indexMapping[static_cast<size_t>(item)]);
    case 3:
        return CTimeFormat::Format(data->time);
    default:
        return wxString();
    }
}

int CLocalListView::OnGetItemImage(long item) const
{
    if (!GetData(item)) {
        return -1;
    }
    auto* self = const_cast<CLocalListView*>(this);
    CLocalFileData& data = self->m_fileData[m_indexMapping[static_cast<size_t>(item)]];
    // -2 marks an icon not looked up yet; the result is stored in the record, and ".." is looked
    // up with an empty path.
    if (data.icon == -2) {
        const wxString path = data.name == wxS("..") ? wxString() : m_dir.GetPath() + data.name;
        data.icon = self->GetIconIndex(data.dir ? dir : file, path, true);
    }
    return data.icon;
}

// ---- Showing a directory

bool CLocalListView::DisplayDir(const CLocalPath& dir)
{
    CancelLabelEdit();

    std::vector<wxString> selected;
    wxString focus;
    bool ensureVisible = false;
    // A new directory drops the search prefix, comparison and selection. Focus goes to the state's
    // subdirectory name, scrolled into view, or otherwise to ".." without scrolling. The same
    // directory again keeps selection and focus by name instead.
    if (dir != m_dir) {
        ClearSearchPrefix();
        ExitComparisonMode();
        ClearSelection();
        focus = m_pState->GetLeftLocalSubdir();
        ensureVisible = !focus.empty();
        if (focus.empty()) {
            focus = wxS("..");
        }
        if (GetItemCount()) {
            EnsureVisible(0);
        }
        m_dir = dir;
    }
    else {
        selected = RememberSelectedItems(focus);
    }

    if (m_pFilelistStatusBar) {
        m_pFilelistStatusBar->UnselectAll();
    }

    // Compared after the rebuild so the item count is only updated when it changed.
    const long oldCount = GetItemCount();
    m_fileData.clear();
    m_indexMapping.clear();

    // The ".." record is pushed before reading, so it is always record 0; BuildMapping,
    // RefreshFile and InsertRow start their work at index 1 because of this.
    m_hasParent = m_dir.HasLogicalParent();
    if (m_hasParent) {
        CLocalFileData parent;
        parent.name = wxS("..");
        parent.dir = true;
        m_fileData.push_back(parent);
    }

    CLocalFileSystem fs;
    if (!fs.BeginFindFiles(m_dir.GetPath(), false)) {
        if (m_hasParent) {
            m_indexMapping.push_back(0);
        }
        if (IsComparing()) {
            // Nothing to compare any more: the ".." row is the normal row.
            m_originalIndexMapping = m_indexMapping;
            ExitComparisonMode();
        }
        UpdateItemCount(static_cast<long>(m_indexMapping.size()));
        RefreshList(true);
        return false;
    }

    CLocalFileData data;
    bool isLink = false;
    int mode = 0;
    // One record is reused for every entry; GetNextFile overwrites its name, kind, size and time
    // each time before the copy is pushed.
    while (fs.GetNextFile(data.name, isLink, data.dir, &data.size, &data.time, &mode)) {
        data.attributes = mode;
        if (data.dir) {
            data.size = -1;
        }
        m_fileData.push_back(data);
    }
    fs.EndFindFiles();

    BuildMapping();

    // The row under a drag may now show something that takes no drop.
    if (m_dropTarget != -1) {
        const CLocalFileData* target = GetData(m_dropTarget);
        if (!target || !target->dir) {
            SetDropHighlight(-1);
        }
    }

    const bool comparing = IsComparing();
    // During a comparison the count is set by the comparison pass (EndComparisonPass) instead.
    if (!comparing && static_cast<long>(m_indexMapping.size()) != oldCount) {
        UpdateItemCount(static_cast<long>(m_indexMapping.size()));
    }
    SortList(-1, -1, false);
    if (comparing) {
        m_originalIndexMapping.clear();
        RefreshComparison();
    }
    ReselectItems(selected, focus, ensureVisible);
    RefreshList(true);
    return true;
}

void CLocalListView::BuildMapping()
{
    m_indexMapping.clear();
    m_indexMapping.reserve(m_fileData.size());
    // first skips the ".." record, which is mapped unconditionally and never filtered or counted.
    size_t first = 0;
    if (m_hasParent) {
        m_indexMapping.push_back(0);
        first = 1;
    }

    CFilterManager filters;
    const wxString& path = m_dir.GetPath();
    int files = 0;
    int dirs = 0;
    int64_t total = 0;
    int unknownSizes = 0;
    int hidden = 0;
    for (size_t i = first; i < m_fileData.size(); ++i) {
        const CLocalFileData& data = m_fileData[i];
        // Fill records are neither shown nor counted as hidden.
        if (data.comparisonFlags == fill) {
            continue;
        }
        if (filters.FilenameFiltered(data.name, path, data.dir, data.size, true, data.attributes, data.time)) {
            ++hidden;
            continue;
        }
        if (data.dir) {
            ++dirs;
        }
        else {
            ++files;
            // A file with a negative size counts as unknown instead of adding to the total: sizes
            // 10, -1 and 5 give total 15 and unknownSizes 1.
            if (data.size < 0) {
                ++unknownSizes;
            }
            else {
                total += data.size;
            }
        }
        m_indexMapping.push_back(static_cast<unsigned int>(i));
    }
    if (m_pFilelistStatusBar) {
        m_pFilelistStatusBar->SetDirectoryContents(files, dirs, total, unknownSizes, hidden);
    }
}

void CLocalListView::ApplyCurrentFilter()
{
    CFilterManager filters;
    // A comparison continues only while both sides filter with the same rules.
    if (IsComparing() && !filters.HasSameLocalAndRemoteFilters()) {
        ExitComparisonMode();
    }
    // Nothing to remap when no record, or only the ".." record, exists.
    if (m_fileData.size() <= (m_hasParent ? 1u : 0u)) {
        return;
    }

    wxString focus;
    const std::vector<wxString> selected = RememberSelectedItems(focus);
    if (m_pFilelistStatusBar) {
        m_pFilelistStatusBar->UnselectAll();
    }
    BuildMapping();
    const bool comparing = IsComparing();
    if (!comparing) {
        UpdateItemCount(static_cast<long>(m_indexMapping.size()));
    }
    SortList(-1, -1, false);
    if (comparing) {
        m_originalIndexMapping.clear();
        RefreshComparison();
    }
    ReselectItems(selected, focus, false);
    // During a comparison, RefreshComparison has already rebuilt the rows.
    if (!comparing) {
        RefreshList(true);
    }
}

// ---- One changed entry

void CLocalListView::RefreshFile(const wxString& name)
{
    // Needs a shown directory and an entry name.
    if (m_dir.empty() || name.empty()) {
        return;
    }
    CLocalFileData data;
    data.name = name;
    bool isLink = false;
    int mode = 0;
    const CLocalFileSystem::LocalFileType type =
        CLocalFileSystem::GetFileInfo(m_dir.GetPath() + name, isLink, &data.size, &data.time, &mode);
    if (type == CLocalFileSystem::unknown) {
        // Vanished entries stay until the directory is read again.
        return;
    }
    data.dir = type == CLocalFileSystem::dir;
    data.attributes = mode;
    if (data.dir) {
        data.size = -1;
    }

    // An entry that the filters now hide returns here, leaving its old record and row as they
    // were.
    CFilterManager filters;
    if (filters.FilenameFiltered(data.name, m_dir.GetPath(), data.dir, data.size, true, data.attributes,
                                 data.time)) {
        return;
    }

    CancelLabelEdit();

    // The search skips the ".." record and fill records, so only a real entry of that name
    // matches.
    const size_t first = m_hasParent ? 1 : 0;
    size_t found = first;
    for (; found < m_fileData.size(); ++found) {
        if (m_fileData[found].comparisonFlags != fill && m_fileData[found].name == name) {
            break;
        }
    }

    if (found < m_fileData.size()) {
        CLocalFileData& record = m_fileData[found];
        // During a comparison, whether the record was visible is judged by the plain mapping, not
        // the comparison's rows.
        const auto& shownMapping = IsComparing() ? m_originalIndexMapping : m_indexMapping;
        // std::min keeps the start within an empty mapping.
        const bool shown = std::find(shownMapping.begin() + static_cast<std::ptrdiff_t>(std::min(first, shownMapping.size())),
                                     shownMapping.end(), static_cast<unsigned int>(found)) != shownMapping.end();
        if (shown) {
            // The old values leave the counts and the new ones join, so a changed size moves the
            // total by the difference.
            CountEntry(record, false);
        }
        CountEntry(data, true);
        if (m_pFilelistStatusBar) {
            if (!shown) {
                // It was counted as hidden until now.
                const bool fillRecord = m_fileData.back().comparisonFlags == fill;
                const int entries = static_cast<int>(m_fileData.size() - first) - (fillRecord ? 1 : 0);
                // With 10 entries and 7 shown, 3 were hidden; this one now shows, so hidden
                // becomes 10 - 7 - 1 = 2.
                m_pFilelistStatusBar->SetHidden(entries - static_cast<int>(shownMapping.size() - first) - 1);
            }
        }
        const bool kindChanged = record.dir != data.dir;
        // The cached type text is carried over and the comparison flags are reset.
        data.fileType = record.fileType;
        data.comparisonFlags = 0;
        record = data;
        if (!shown) {
            // A record that was hidden until now gets a new row at its sorted place.
            InsertRow(static_cast<unsigned int>(found));
            return;
        }
        if (IsComparing()) {
            RefreshComparison();
        }
        else {
            // A kind that changed moves the entry between the groups.
            if (m_sortColumn != 0 || kindChanged) {
                // Under name sorting an unchanged name keeps its place, so only a changed kind
                // forces a re-sort; other columns depend on size or time.
                SortList(-1, -1, true);
            }
            RefreshList(false);
        }
        SelectionChanged();
        return;
    }

    // An entry not seen before is appended to the records, counted, and given a row at its sorted
    // place.
    CountEntry(data, true);
    m_fileData.push_back(data);
    InsertRow(static_cast<unsigned int>(m_fileData.size() - 1));
}

void CLocalListView::CountEntry(const CLocalFileData& data, bool add)
{
    if (!m_pFilelistStatusBar) {
        return;
    }
    if (data.dir) {
        add ? m_pFilelistStatusBar->AddDirectory() : m_pFilelistStatusBar->RemoveDirectory();
    }
    else {
        add ? m_pFilelistStatusBar->AddFile(data.size) : m_pFilelistStatusBar->RemoveFile(data.size);
    }
}

void CLocalListView::InsertRow(unsigned int index)
{
    std::vector<wxString> selected;
    wxString focus;
    const bool comparing = IsComparing();
    if (comparing) {
        // The plain mapping is swapped back in so the new index is inserted there;
        // RefreshComparison then builds the comparison rows from it.
        selected = RememberSelectedItems(focus);
        m_indexMapping.swap(m_originalIndexMapping);
        m_originalIndexMapping.clear();
        // The fill record stays last: the comparison makes it anew.
        if (index + 1 == m_fileData.size() && index > 0 && m_fileData[index - 1].comparisonFlags == fill) {
            // end() - 2 is the fill record just before the new last record.
            m_fileData.erase(m_fileData.end() - 2);
            --index;
        }
    }

    const size_t first = m_hasParent ? 1 : 0;
    const std::unique_ptr<CFileListCtrlSortBase> sort = MakeSortObject();
    // The search starts after the ".." row so that row stays first.
    const auto begin = m_indexMapping.begin() + static_cast<std::ptrdiff_t>(std::min(first, m_indexMapping.size()));
    // lower_bound requires the mapping to already be in the current sort order; the new index goes
    // before the first row that does not sort before it.
    const auto position = std::lower_bound(begin, m_indexMapping.end(), index,
                                           [&sort](unsigned int a, unsigned int b) { return (*sort)(a, b); });
    // The row number is taken before insert, which invalidates position.
    const long inserted = static_cast<long>(position - m_indexMapping.begin());
    m_indexMapping.insert(position, index);

    if (comparing) {
        RefreshComparison();
        if (m_pFilelistStatusBar) {
            m_pFilelistStatusBar->UnselectAll();
        }
        ReselectItems(selected, focus, false);
        return;
    }

    const long rows = static_cast<long>(m_indexMapping.size());
    UpdateItemCount(rows);
    // Every row below takes the state of the row above it.
    const long focused = GetFocusedRow();
    // Inserting at row 2 of 6 rows: rows 5, 4 and 3 copy the state of the row above, and row 2 is
    // then cleared.
    for (long row = rows - 1; row > inserted; --row) {
        const bool select = IsRowSelected(row - 1);
        if (select != IsRowSelected(row)) {
            SetRowSelected(row, select);
        }
    }
    if (IsRowSelected(inserted)) {
        SetRowSelected(inserted, false);
    }
    // Focus at or below the inserted row moves down by one, so it stays on the same entry.
    if (focused >= inserted) {
        SetRowFocused(focused, false);
        SetRowFocused(focused + 1, true);
    }
    RefreshList(true);
}

// ---- Keeping the selection

std::vector<wxString> CLocalListView::RememberSelectedItems(wxString& focus)
{
    std::vector<wxString> selected;
    // Each selected row is deselected during the walk; GetNextItem continues from that row, so
    // none is skipped.
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        const CLocalFileData* data = GetData(row);
        if (data && data->comparisonFlags != fill) {
            // The "d" or "-" prefix keeps a directory and a file of the same name apart.
            selected.push_back((data->dir ? wxS("d") : wxS("-")) + data->name);
        }
        SetRowSelected(row, false);
    }
    const long focused = GetFocusedRow();
    if (focused != -1) {
        const CLocalFileData* data = GetData(focused);
        if (data && data->comparisonFlags != fill) {
            focus = data->name;
        }
        SetRowFocused(focused, false);
    }
    return selected;
}

void CLocalListView::ReselectItems(const std::vector<wxString>& selected, wxString focus, bool ensureVisible)
{
    const long rows = GetItemCount();
    // Nothing is restored unless the control's row count matches the mapping.
    if (!rows || static_cast<size_t>(rows) != m_indexMapping.size()) {
        return;
    }
    // Focus can land on any row passed by the scans; it is cleared once set, so only the first row
    // with that name is focused.
    auto takeFocus = [&](long row, const CLocalFileData& data) {
        if (!focus.empty() && data.name == focus) {
            SetRowFocused(row, true);
            if (ensureVisible) {
                EnsureVisible(row);
            }
            focus.clear();
        }
    };

    // row carries over from key to key. The keys must be in row order, each search resumes after
    // the previous match, and the first key not found stops the rest. For example, keys "-a" and
    // "-c" against rows a, b and c select rows 0 and 2.
    long row = 0;
    long firstSelected = -1;
    for (const wxString& key : selected) {
        bool matched = false;
        for (; row < rows && !matched; ++row) {
            const CLocalFileData* data = GetData(row);
            if (!data || data->comparisonFlags == fill) {
                continue;
            }
            takeFocus(row, *data);
            if (((key[0] == 'd') == data->dir) && key.Mid(1) == data->name) {
                SetRowSelected(row, true);
                if (firstSelected == -1) {
                    firstSelected = row;
                }
                matched = true;
            }
        }
        if (!matched) {
            break;
        }
    }
    // The focused entry may lie below the last selected one.
    for (; row < rows && !focus.empty(); ++row) {
        const CLocalFileData* data = GetData(row);
        if (data && data->comparisonFlags != fill) {
            takeFocus(row, *data);
        }
    }
    // When the focused name is gone, focus falls back to the first restored selection, or to row 0
    // when no key matched.
    if (!focus.empty() && !selected.empty()) {
        SetRowFocused(firstSelected == -1 ? 0 : firstSelected, true);
    }
}

// ---- Navigation

void CLocalListView::NavigateToParent(bool forward)
{
    // Forward navigation has no meaning here and is ignored.
    if (forward) {
        return;
    }
    if (!m_hasParent) {
        // Without a parent, as at the root, only a beep results.
        wxBell();
        return;
    }
    ChangeDirWithMessage(wxS(".."));
}

// ---- Directory comparison

bool CLocalListView::ComparisonAllowed(wxString&) const
{
    // The local side never refuses a comparison and never sets an error.
    return true;
}

bool CLocalListView::NextCompareEntry(wxString& name, bool& dir, int64_t& size, CTimestamp& date)
{
    // -1 signals that the comparison has no more records.
    const int index = NextComparisonRecord();
    if (index == -1) {
        return false;
    }
    // The record's size is -1 for directories, as set when the directory was read.
    const CLocalFileData& data = m_fileData[static_cast<size_t>(index)];
    name = data.name;
    dir = data.dir;
    size = data.size;
    date = data.time;
    return true;
}

void CLocalListView::EndComparisonPass()
{
    UpdateItemCount(static_cast<long>(m_indexMapping.size()));
    RestoreComparisonSelection();
    RefreshList(true);
    // The other side is scrolled to the same top row so that both lists stay aligned.
    if (GetOtherListing() && GetItemCount()) {
        GetOtherListing()->ScrollTopRow(GetTopItem());
    }
}
