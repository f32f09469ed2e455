/*
 * Shows the tab's current remote listing as a virtual list. Rows map through m_indexMapping to
 * records in m_fileData. The records line up with the listing's entries by index and cache type
 * texts and icons. One extra record after the last entry serves the ".." row, which is row 0.
 * State notices replace the listing: larger ones changed only by additions, removals or changed
 * entries are patched in place; others are rebuilt, keeping selection and focus by name. An
 * overlay says why nothing is shown.
 */
#include "interface/views/remote/remote_list_view.h"

#include "engine/commands.h"
#include "engine/listing/directory_listing.h"
#include "interface/app/size_format.h"
#include "interface/app/time_format.h"
#include "interface/filters/filter_manager.h"
#include "interface/queue/queue_view.h"
#include "interface/tab/comparison_manager.h"
#include "interface/tab/local_file_name_cleaning.h"
#include "interface/tab/state.h"
#include "interface/views/remote/info_text.h"
#include "interface/views/remote/remote_list_view_drop_target.h"
#include "interface/views/vms_revision.h"

#include <wx/intl.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

namespace {

// Listings up to this many entries are always shown anew.
constexpr unsigned int kInPlaceUpdateMinimum = 200;

}  // namespace

CRemoteListView::CRemoteListView(wxWindow* parent, CState& state, CQueueView* queueView)
    : CFileListCtrl<CGenericFileData>(parent, false)
    , CStateEventHandler(&state)
    , m_pQueueView(queueView)
{
    // The four notices handled in OnStateChange.
    state.RegisterHandler(this, STATECHANGE_REMOTE_DIR);
    state.RegisterHandler(this, STATECHANGE_REMOTE_DIR_MODIFIED);
    state.RegisterHandler(this, STATECHANGE_APPLYFILTER);
    state.RegisterHandler(this, STATECHANGE_REMOTE_LINKNOTDIR);

    AddColumn(_("Filename"), wxLIST_FORMAT_LEFT, 80, true);
    AddColumn(_("Filesize"), wxLIST_FORMAT_RIGHT, 75);
    AddColumn(_("Filetype"), wxLIST_FORMAT_LEFT, 80);
    AddColumn(_("Last modified"), wxLIST_FORMAT_LEFT, 100);
    LoadColumnSettings(OPTION_REMOTEFILELIST_COLUMN_WIDTHS, OPTION_REMOTEFILELIST_COLUMN_SHOWN,
                       OPTION_REMOTEFILELIST_COLUMN_ORDER);
    LoadSortOrder(OPTION_REMOTEFILELIST_SORTORDER);

    // The folder icon is looked up once; every directory record and the ".." record share it.
    m_dirIcon = GetIconIndex(dir, wxString(), true);
    SetImageList(GetSystemImageList(), wxIMAGE_LIST_SMALL);

    // Starts unconnected: an empty mapping, the "Not connected" overlay and a zeroed status bar.
    SetDirectoryListing(nullptr);
    EnablePrefixSearch(true);

    Bind(wxEVT_LIST_ITEM_ACTIVATED, &CRemoteListView::OnItemActivated, this);
    Bind(wxEVT_SIZE, &CRemoteListView::OnSize, this);
    Bind(wxEVT_LIST_BEGIN_DRAG, &CRemoteListView::OnBeginDrag, this);
    BindCommands();
    // The rows' window owns the drop target from here.
    GetMainWindow()->SetDropTarget(new CRemoteListViewDropTarget(this));
}

CRemoteListView::~CRemoteListView()
{
    SaveSortOrder(OPTION_REMOTEFILELIST_SORTORDER);
    LeaveComparison(m_pState);
}

void CRemoteListView::OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                                    const void* data2)
{
    switch (notification) {
    case STATECHANGE_REMOTE_DIR:
    case STATECHANGE_REMOTE_DIR_MODIFIED:
        // A new directory and a change to the shown one both go through SetDirectoryListing, which
        // chooses between patching and rebuilding.
        SetDirectoryListing(state->GetRemoteDir());
        break;
    case STATECHANGE_APPLYFILTER:
        ApplyCurrentFilter();
        break;
    case STATECHANGE_REMOTE_LINKNOTDIR:
        if (data2) {
            // data2 carries the remote path of the link and data its name; without a path the
            // notice is ignored.
            LinkIsNotDir(*static_cast<const CServerPath*>(data2), data);
        }
        break;
    default:
        break;
    }
}

// ---- Records and rows

bool CRemoteListView::IsEntry(unsigned int index) const
{
    // The index equal to the count is the ".." record, which is no entry of the listing.
    return m_pDirectoryListing && index < m_pDirectoryListing->GetCount();
}

int CRemoteListView::GetItemIndex(long row) const
{
    // Row 0 maps to the ".." record. Negative or past-the-end rows, and mappings beyond the
    // records, give -1.
    if (row < 0 || static_cast<size_t>(row) >= m_indexMapping.size()) {
        return -1;
    }
    const unsigned int index = m_indexMapping[static_cast<size_t>(row)];
    if (index >= m_fileData.size()) {
        return -1;
    }
    return static_cast<int>(index);
}

bool CRemoteListView::IsItemDirectory(unsigned int index) const
{
    return (*m_pDirectoryListing)[index].is_dir();
}

int64_t CRemoteListView::GetItemSize(unsigned int index) const
{
    return (*m_pDirectoryListing)[index].size;
}

const wxString& CRemoteListView::ItemFileType(unsigned int index)
{
    CGenericFileData& data = m_fileData[index];
    // The type text is filled on first request and then cached. The ".." record is no entry, so
    // its text stays empty.
    if (data.fileType.empty() && IsEntry(index)) {
        const CDirentry& entry = (*m_pDirectoryListing)[index];
        // On VMS servers the name first goes through StripVMSRevision, so the type comes from the
        // name without its revision.
        const wxString name =
            m_pDirectoryListing->m_path.GetType() == VMS ? StripVMSRevision(entry.name) : entry.name;
        data.fileType = GetFileTypeName(name, entry.is_dir());
    }
    return data.fileType;
}

wxString CRemoteListView::GetItemColumnText(long item, unsigned int column) const
{
    const int index = GetItemIndex(item);
    if (index == -1) {
        return wxString();
    }
    // Row 0 is the ".." row; only its name column has text.
    const bool parent = item == 0;
    if (column == 0) {
        if (parent) {
            return "..";
        }
        return IsEntry(static_cast<unsigned int>(index)) ? (*m_pDirectoryListing)[static_cast<unsigned int>(index)].name
                                                        : wxString();
    }
    if (parent || !IsEntry(static_cast<unsigned int>(index))) {
        return wxString();
    }
    const CDirentry& entry = (*m_pDirectoryListing)[static_cast<unsigned int>(index)];
    switch (column) {
    case 1:
        // Directories and negative, unknown sizes show an empty size column.
        if (entry.is_dir() || entry.size < 0) {
            return wxString();
        }
        return FormatSize(entry.size);
    case 2:
        // The text is filled on first need and then kept in the record.
        return const_cast<CRemoteListView*>(this)->ItemFileType(static_cast<unsigned int>(index));
    case 3:
        return CTimeFormat::Format(entry.time);
    default:
        return wxString();
    }
}

int CRemoteListView::OnGetItemImage(long item) const
{
    const int index = GetItemIndex(item);
    if (index == -1) {
        return -1;
    }
    auto* self = const_cast<CRemoteListView*>(this);
    CGenericFileData& data = self->m_fileData[static_cast<size_t>(index)];
    // -2 marks an icon not looked up yet. Directory records and the ".." record got m_dirIcon at
    // build, so only file records are looked up here.
    if (data.icon == -2) {
        data.icon = self->GetIconIndex(file, (*m_pDirectoryListing)[static_cast<unsigned int>(index)].name, false);
    }
    // Only the base icon is cached; the link overlay is combined on each request.
    return self->GetOverlaidIndex(data.icon, GetItemOverlay(item));
}

int CRemoteListView::GetItemOverlay(long row) const
{
    // The ".." row and rows without an entry get no overlay.
    if (row <= 0) {
        return 0;
    }
    const int index = GetItemIndex(row);
    if (index == -1 || !IsEntry(static_cast<unsigned int>(index))) {
        return 0;
    }
    return (*m_pDirectoryListing)[static_cast<unsigned int>(index)].is_link() ? GetLinkOverlayIndex() : 0;
}

std::unique_ptr<CFileListCtrlSortBase> CRemoteListView::MakeSortObject()
{
    const CDirectoryListing& listing = *m_pDirectoryListing;
    // Columns 0 to 3 are name, size, type and time; any unknown column sorts by name.
    switch (m_sortColumn) {
    case 1:
        return MakeSortKind<CFileListCtrlSortSize>(listing);
    case 2:
        // The type sort reads type texts through this view as a CFileTypeSource, so missing texts
        // are filled as needed.
        return MakeSortKind<CFileListCtrlSortType>(listing, static_cast<CFileTypeSource&>(*this));
    case 3:
        return MakeSortKind<CFileListCtrlSortTime>(listing);
    case 4:
        return MakeSortKind<CFileListCtrlSortPermissions>(listing);
    case 5:
        return MakeSortKind<CFileListCtrlSortOwnerGroup>(listing);
    default:
        return MakeSortKind<CFileListCtrlSortName>(listing);
    }
}

// ---- Showing a listing

void CRemoteListView::SetDirectoryListing(std::shared_ptr<const CDirectoryListing> listing)
{
    // A running label edit is cancelled first, since its row may change or disappear.
    CancelLabelEdit();

    // A reset means a lost connection, a first listing or another directory; the old selection
    // then means nothing.
    const bool reset = !listing || !m_pDirectoryListing || listing->m_path != m_pDirectoryListing->m_path;
    // Patching is tried only when both listings share m_firstListTime, no comparison runs and the
    // shown listing has more than 200 entries. Smaller listings always take the rebuild below.
    if (!reset && listing->m_firstListTime == m_pDirectoryListing->m_firstListTime && !IsComparing() &&
        m_pDirectoryListing->GetCount() > kInPlaceUpdateMinimum) {
        // When the patch refuses, the full rebuild below runs instead.
        if (UpdateDirectoryListing(listing)) {
            RefreshList(true);
            return;
        }
    }

    std::vector<wxString> selected;
    wxString focus;
    bool ensureVisible = false;
    if (reset) {
        ClearSearchPrefix();
        ExitComparisonMode();
        ClearSelection();
        // After a reset the selection starts empty. Focus goes to the entry named by the state's
        // GetLeftRemoteSubdir and is scrolled into view when that name is not empty.
        focus = m_pState->GetLeftRemoteSubdir();
        ensureVisible = !focus.empty();
    }
    else {
        // Otherwise selection and focus are remembered by name and cleared from the rows, because
        // the rows will map to other records.
        selected = RememberSelectedItems(focus);
    }

    if (m_pFilelistStatusBar) {
        m_pFilelistStatusBar->UnselectAll();
        m_pFilelistStatusBar->SetConnected(listing != nullptr);
    }

    // Records and mapping are emptied to be rebuilt for the new listing.
    m_pDirectoryListing = std::move(listing);
    m_fileData.clear();
    m_indexMapping.clear();

    bool eraseBackground = false;
    if (m_pDirectoryListing) {
        SetInfoText();
        BuildMapping();
    }
    else {
        // With no listing the background is erased, so no old rows stay painted.
        eraseBackground = true;
        SetInfoText();
        if (m_pFilelistStatusBar) {
            m_pFilelistStatusBar->SetDirectoryContents(0, 0, 0, 0, 0);
        }
    }

    // The row under a drag may now show something that takes no drop.
    if (m_dropTarget != -1) {
        const int index = GetItemIndex(m_dropTarget);
        // The row under a drag is checked against the new mapping. A bad row, a fill row or a file
        // drops the highlight; the ".." row, being no entry, keeps it.
        if (index == -1 || IsFillRow(m_dropTarget) ||
            (IsEntry(static_cast<unsigned int>(index)) &&
             !(*m_pDirectoryListing)[static_cast<unsigned int>(index)].is_dir())) {
            SetDropHighlight(-1);
        }
    }

    const bool comparing = IsComparing();
    const long rows = static_cast<long>(m_indexMapping.size());
    if (!comparing) {
        // With fewer rows than before, the background is erased so that the freed area is
        // repainted.
        if (GetItemCount() > rows) {
            eraseBackground = true;
        }
        if (GetItemCount() != rows) {
            UpdateItemCount(rows);
        }
        // A new directory starts scrolled to the top with focus on the ".." row.
        if (rows && reset) {
            EnsureVisible(0);
            SetRowFocused(0, true);
        }
    }

    SortList(-1, -1, false);
    if (comparing) {
        // The rows set aside belong to the listing shown until now.
        m_originalIndexMapping.clear();
        RefreshComparison();
        // The selection is put back after RefreshComparison, so it applies to the rows the
        // comparison shows.
        ReselectItems(selected, focus, ensureVisible);
    }
    else {
        ReselectItems(selected, focus, ensureVisible);
        RefreshList(eraseBackground);
    }
    ++m_rebuildCount;
}

void CRemoteListView::BuildMapping()
{
    const CDirectoryListing& listing = *m_pDirectoryListing;
    const unsigned int count = listing.GetCount();
    // One more than the entries, for the ".." record and its row.
    m_fileData.reserve(count + 1);
    m_indexMapping.reserve(count + 1);
    // Row 0 maps to index `count`, the ".." record appended after the loop.
    m_indexMapping.push_back(count);

    CFilelistStatus status;
    int hidden = 0;
    CFilterManager filters;
    const wxString path = listing.m_path.GetPath();
    for (unsigned int i = 0; i < count; ++i) {
        const CDirentry& entry = listing[i];
        CGenericFileData data;
        // Every entry gets a record, filtered or not, so a record's index always equals its
        // entry's index; only shown entries get a row.
        data.icon = entry.is_dir() ? m_dirIcon : -2;
        m_fileData.push_back(data);
        if (filters.FilenameFiltered(entry.name, path, entry.is_dir(), entry.size, false, 0, entry.time)) {
            ++hidden;
            continue;
        }
        if (entry.is_dir()) {
            ++status.directoryCount;
        }
        else {
            status.AddFile(entry.size);
        }
        m_indexMapping.push_back(i);
    }
    CGenericFileData parent;
    parent.icon = m_dirIcon;
    m_fileData.push_back(parent);

    if (m_pFilelistStatusBar) {
        // The counts cover shown entries only; filtered ones are reported as hidden.
        m_pFilelistStatusBar->SetDirectoryContents(status.fileCount, status.directoryCount, status.totalSize,
                                                   status.unknownSizes, hidden);
    }
}

bool CRemoteListView::UpdateDirectoryListing(const std::shared_ptr<const CDirectoryListing>& listing)
{
    // Only the kinds of change are looked at, without LISTING_UNSURE_ENTRIES. No flag means
    // nothing is known about what changed, and an inconsistent listing cannot be patched.
    const unsigned int flags = listing->m_flags & LISTING_UNSURE_MASK & ~LISTING_UNSURE_ENTRIES;
    if (!flags || (flags & LISTING_INCONSISTENT)) {
        return false;
    }
    const unsigned int added = LISTING_FILE_ADDED | LISTING_DIR_ADDED;
    const unsigned int removed = LISTING_FILE_REMOVED | LISTING_DIR_REMOVED;
    const unsigned int changed = LISTING_FILE_CHANGED | LISTING_DIR_CHANGED;

    // Only changed entries: names and count stay the same, so the rows can keep their records.
    // This holds only when the order cannot change (sorting by name or type), no filter could now
    // hide an entry, and the counts agree. Cached types and icons are kept.
    if (!(flags & ~changed)) {
        if ((m_sortColumn != 0 && m_sortColumn != 2) || CFilterManager::HasActiveFilters() ||
            listing->GetCount() != m_pDirectoryListing->GetCount()) {
            return false;
        }
        m_pDirectoryListing = listing;
        return true;
    }

    const CDirectoryListing& shown = *m_pDirectoryListing;
    // Removals only: every remaining entry must appear among the shown ones, in the same order.
    if ((flags & removed) && !(flags & added)) {
        if (listing->GetCount() > shown.GetCount()) {
            return false;
        }
        // Removal keeps the order of the rest: every remaining entry must be
        // found, in order, among the shown ones.
        unsigned int j = 0;
        // With shown a, b, c the new a, c passes. The new c, a fails: c is found at 2, and no a
        // follows it.
        for (unsigned int i = 0; i < listing->GetCount(); ++i, ++j) {
            while (j < shown.GetCount() && shown[j].name != (*listing)[i].name) {
                ++j;
            }
            if (j == shown.GetCount()) {
                return false;
            }
        }
        UpdateDirectoryListing_Removed(listing);
        return true;
    }
    if ((flags & added) && !(flags & removed)) {
        // Additions only: the shown entries must be the unchanged start of the new listing, with
        // the new ones after them.
        if (listing->GetCount() < shown.GetCount()) {
            return false;
        }
        for (unsigned int i = 0; i < shown.GetCount(); ++i) {
            if (shown[i].name != (*listing)[i].name) {
                return false;
            }
        }
        UpdateDirectoryListing_Added(listing);
        return true;
    }
    // Mixed additions and removals always take a full rebuild.
    return false;
}

void CRemoteListView::UpdateDirectoryListing_Added(const std::shared_ptr<const CDirectoryListing>& listing)
{
    // oldCount is also the old index of the ".." record.
    const unsigned int oldCount = m_pDirectoryListing->GetCount();
    const long oldRows = static_cast<long>(m_indexMapping.size());

    // The selection by record before the change.
    std::vector<bool> selected(m_fileData.size(), false);
    // The selection is read only when the control has as many rows as the mapping; otherwise no
    // selection is kept.
    if (oldRows == GetItemCount()) {
        for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
             row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
            // Selection is recorded by record, since records keep their indices while rows shift
            // with the inserts.
            selected[m_indexMapping[static_cast<size_t>(row)]] = true;
        }
    }
    const bool parentSelected = oldRows && IsRowSelected(0);

    // The listing is replaced before MakeSortObject, which reads m_pDirectoryListing, so the sort
    // can compare the new entries.
    m_pDirectoryListing = listing;
    // The ".." record moves to the new count, and row 0 follows it there.
    m_indexMapping[0] = listing->GetCount();
    // The ".." record is taken off the end so the new records get indices oldCount and up, then it
    // is put back last. With 5 entries and 2 added, new records are 5 and 6 and ".." is at 7.
    CGenericFileData parent = m_fileData.back();
    m_fileData.pop_back();

    CFilterManager filters;
    const wxString path = listing->m_path.GetPath();
    const std::unique_ptr<CFileListCtrlSortBase> sort = MakeSortObject();
    for (unsigned int i = oldCount; i < listing->GetCount(); ++i) {
        const CDirentry& entry = (*listing)[i];
        CGenericFileData data;
        data.icon = entry.is_dir() ? m_dirIcon : -2;
        m_fileData.push_back(data);
        if (filters.FilenameFiltered(entry.name, path, entry.is_dir(), entry.size, false, 0, entry.time)) {
            continue;
        }
        if (m_pFilelistStatusBar) {
            if (entry.is_dir()) {
                m_pFilelistStatusBar->AddDirectory();
            }
            else {
                m_pFilelistStatusBar->AddFile(entry.size);
            }
        }
        // The first sorted row that does not come before the new entry.
        const auto position = std::lower_bound(m_indexMapping.begin() + 1, m_indexMapping.end(), i,
                                               [&sort](unsigned int a, unsigned int b) { return (*sort)(a, b); });
        m_indexMapping.insert(position, i);
    }
    m_fileData.push_back(parent);
    // The control gets the new row count before the selection loop touches the added rows.
    UpdateItemCount(static_cast<long>(m_indexMapping.size()));

    // Rows show the selection of their entries; the new rows none.
    m_insideSetSelection = true;
    for (size_t row = 0; row < m_indexMapping.size(); ++row) {
        const unsigned int index = m_indexMapping[row];
        // Old records keep their selection; new records (index oldCount and up) start unselected.
        const bool select = row == 0 ? parentSelected : index < oldCount && selected[index];
        if (select != IsRowSelected(static_cast<long>(row))) {
            SetItemState(static_cast<long>(row), select ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
        }
    }
    m_insideSetSelection = false;
    SelectionChanged();

    if (m_pFilelistStatusBar) {
        // Hidden entries are the entries plus the ".." record minus the rows: 10 entries and 9
        // rows give 2.
        m_pFilelistStatusBar->SetHidden(static_cast<int>(listing->GetCount()) + 1 -
                                        static_cast<int>(m_indexMapping.size()));
    }
}

void CRemoteListView::UpdateDirectoryListing_Removed(const std::shared_ptr<const CDirectoryListing>& listing)
{
    const CDirectoryListing& shown = *m_pDirectoryListing;
    const unsigned int countBefore = shown.GetCount();
    // The order check already passed, so an equal count means the same names; only the listing is
    // swapped.
    if (listing->GetCount() == countBefore) {
        m_pDirectoryListing = listing;
        return;
    }

    // Which shown entries are gone, and by how much each index moves down.
    std::vector<bool> gone(countBefore, false);
    {
        unsigned int i = 0;
        unsigned int j = 0;
        // Walking both listings in step, a shown entry that differs from the next remaining one is
        // gone. Shown entries left after the remaining ones run out are gone too.
        while (i < listing->GetCount() && j < countBefore) {
            if ((*listing)[i].name == shown[j].name) {
                ++i;
            }
            else {
                gone[j] = true;
            }
            ++j;
        }
        for (; j < countBefore; ++j) {
            gone[j] = true;
        }
    }
    // shift[k] counts the gone entries below k. For shown a, b, c, d and new a, c: shift is 0, 0,
    // 1, 1, 2, so c moves from 2 to 1 and the ".." record from 4 to 2, the new count.
    std::vector<unsigned int> shift(countBefore + 1, 0);
    for (unsigned int k = 0; k < countBefore; ++k) {
        shift[k + 1] = shift[k] + (gone[k] ? 1 : 0);
    }

    // The selection by row, before the change.
    const size_t rows = m_indexMapping.size();
    std::vector<bool> selectedRows(rows, false);
    // The same guard as for additions: row selection is read only when the control's row count
    // matches.
    if (static_cast<long>(rows) == GetItemCount()) {
        for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
             row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
            selectedRows[static_cast<size_t>(row)] = true;
        }
    }

    std::vector<unsigned int> mapping;
    std::vector<bool> selectedAfter;
    mapping.reserve(rows);
    for (size_t row = 0; row < rows; ++row) {
        const unsigned int index = m_indexMapping[row];
        // Rows of gone entries are dropped, along with their selection, and their sizes are taken
        // off the status bar.
        if (index < countBefore && gone[index]) {
            if (m_pFilelistStatusBar) {
                if (shown[index].is_dir()) {
                    m_pFilelistStatusBar->RemoveDirectory();
                }
                else {
                    m_pFilelistStatusBar->RemoveFile(shown[index].size);
                }
            }
            continue;
        }
        // std::min keeps the ".." record's index (countBefore) inside the shift table.
        mapping.push_back(index - shift[std::min(index, countBefore)]);
        selectedAfter.push_back(selectedRows[row]);
    }

    std::vector<CGenericFileData> data;
    data.reserve(m_fileData.size());
    for (size_t k = 0; k < m_fileData.size(); ++k) {
        // Records are kept in their old order without the gone ones; the ".." record stays last,
        // so records line up with the new listing.
        if (k >= countBefore || !gone[k]) {
            data.push_back(m_fileData[k]);
        }
    }
    m_fileData.swap(data);
    m_indexMapping.swap(mapping);
    m_pDirectoryListing = listing;

    if (m_pFilelistStatusBar) {
        m_pFilelistStatusBar->SetHidden(static_cast<int>(listing->GetCount()) + 1 -
                                        static_cast<int>(m_indexMapping.size()));
    }
    // The row count is set after the swap, so the control reads the new mapping.
    UpdateItemCount(static_cast<long>(m_indexMapping.size()));

    m_insideSetSelection = true;
    for (size_t row = 0; row < m_indexMapping.size(); ++row) {
        // Selection follows each kept row's position in the new mapping.
        if (selectedAfter[row] != IsRowSelected(static_cast<long>(row))) {
            SetItemState(static_cast<long>(row), selectedAfter[row] ? wxLIST_STATE_SELECTED : 0,
                         wxLIST_STATE_SELECTED);
        }
    }
    m_insideSetSelection = false;
    SelectionChanged();
}

// ---- Keeping the selection

std::vector<wxString> CRemoteListView::RememberSelectedItems(wxString& focus)
{
    // Each selected row becomes a key: ".." for row 0, otherwise "d" or "-" followed by the name.
    // The rows are deselected as they are read, so rebuilt rows start unselected.
    std::vector<wxString> selected;
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        SetRowSelected(row, false);
        const int index = GetItemIndex(row);
        if (index == -1 || IsFillRow(row)) {
            continue;
        }
        if (row == 0) {
            selected.push_back("..");
        }
        else if (IsEntry(static_cast<unsigned int>(index))) {
            const CDirentry& entry = (*m_pDirectoryListing)[static_cast<unsigned int>(index)];
            // The prefix tells a file and a directory of the same name apart.
            selected.push_back((entry.is_dir() ? "d" : "-") + entry.name);
        }
    }

    const long focused = GetFocusedRow();
    if (focused != -1) {
        const int index = GetItemIndex(focused);
        if (index != -1 && !IsFillRow(focused)) {
            if (focused == 0) {
                focus = "..";
            }
            else if (IsEntry(static_cast<unsigned int>(index))) {
                focus = (*m_pDirectoryListing)[static_cast<unsigned int>(index)].name;
            }
        }
        // The focus is taken off the row as well; only its name is kept.
        SetRowFocused(focused, false);
    }
    return selected;
}

void CRemoteListView::ReselectItems(const std::vector<wxString>& selected, wxString focus, bool ensureVisible)
{
    const long rows = GetItemCount();
    if (!rows) {
        return;
    }
    // ".." is always focused as row 0 and needs no search.
    if (focus == "..") {
        SetRowFocused(0, true);
        focus.clear();
    }

    auto entryOf = [this](long row) -> const CDirentry* {
        const int index = GetItemIndex(row);
        if (index == -1 || IsFillRow(row) || !IsEntry(static_cast<unsigned int>(index))) {
            return nullptr;
        }
        return &(*m_pDirectoryListing)[static_cast<unsigned int>(index)];
    };
    auto focusRow = [this, ensureVisible, &focus](long row) {
        SetRowFocused(row, true);
        if (ensureVisible) {
            EnsureVisible(row);
        }
        focus.clear();
    };

    // Keys are in row order, and matching walks the rows once, each key starting after the row of
    // the previous match. A key not found uses up the remaining rows and ends the search.
    if (!selected.empty()) {
        size_t key = 0;
        if (selected[0] == "..") {
            SetRowSelected(0, true);
            ++key;
        }
        long firstSelected = -1;
        long row = 1;
        for (; key < selected.size(); ++key) {
            const wxString& wanted = selected[key];
            bool matched = false;
            for (; row < rows && !matched; ++row) {
                const CDirentry* entry = entryOf(row);
                if (!entry) {
                    continue;
                }
                // The focus name is matched on the rows passed during the walk.
                if (!focus.empty() && entry->name == focus) {
                    focusRow(row);
                }
                // A "d" key matches only a directory; a "-" key is matched by name.
                const bool isDirKey = wanted[0] == 'd' && entry->is_dir();
                if ((isDirKey || wanted[0] == '-') && wanted.Mid(1) == entry->name) {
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
        // If the focus name was not passed, focus goes to the first selected row, or to row 0 when
        // none was selected.
        if (!focus.empty()) {
            SetRowFocused(firstSelected == -1 ? 0 : firstSelected, true);
        }
        return;
    }

    // Without a selection, all rows are searched for the focus name alone.
    if (!focus.empty()) {
        for (long row = 1; row < rows; ++row) {
            const CDirentry* entry = entryOf(row);
            if (entry && entry->name == focus) {
                focusRow(row);
                return;
            }
        }
    }
}

void CRemoteListView::ApplyCurrentFilter()
{
    // A comparison runs only while local and remote filters are the same; otherwise it ends here.
    if (IsComparing() && !CFilterManager().HasSameLocalAndRemoteFilters()) {
        ExitComparisonMode();
    }
    // One record is the ".." record alone, and none means no listing: there is nothing to filter.
    if (m_fileData.size() <= 1) {
        return;
    }
    wxString focus;
    const std::vector<wxString> selected = RememberSelectedItems(focus);
    if (m_pFilelistStatusBar) {
        m_pFilelistStatusBar->UnselectAll();
    }

    // The records stay, with their type texts and icons.
    std::vector<CGenericFileData> data;
    // The old records are moved out and BuildMapping makes fresh rows and records under the
    // current filters. The cached types and icons are then copied back by index: the listing is
    // unchanged, so both sets line up, with ".." last in each.
    data.swap(m_fileData);
    m_indexMapping.clear();
    BuildMapping();
    const size_t count = std::min(data.size(), m_fileData.size());
    for (size_t i = 0; i < count; ++i) {
        m_fileData[i] = data[i];
    }

    UpdateItemCount(static_cast<long>(m_indexMapping.size()));
    SortList(-1, -1, false);
    if (IsComparing()) {
        m_originalIndexMapping.clear();
        RefreshComparison();
        ReselectItems(selected, focus, false);
        return;
    }
    ReselectItems(selected, focus, false);
    RefreshList(true);
}

// ---- Directory comparison

bool CRemoteListView::ComparisonAllowed(wxString& error) const
{
    // Comparing needs only a listing to be shown.
    if (m_pDirectoryListing) {
        return true;
    }
    error = _("Cannot compare directories, not connected to a server.");
    return false;
}

bool CRemoteListView::NextCompareEntry(wxString& name, bool& dir, int64_t& size, CTimestamp& date)
{
    const int record = NextComparisonRecord();
    if (record == -1) {
        return false;
    }
    const auto index = static_cast<unsigned int>(record);
    if (!IsEntry(index)) {
        // The ".." record is reported as a directory of unknown size; date keeps the value passed
        // in.
        name = "..";
        dir = true;
        size = -1;
        return true;
    }
    const CDirentry& entry = (*m_pDirectoryListing)[index];
    name = entry.name;
    dir = entry.is_dir();
    size = entry.size;
    date = entry.time;
    return true;
}

void CRemoteListView::EndComparisonPass()
{
    // The overlay is checked again, since it is hidden while a comparison runs.
    SetInfoText();
    UpdateItemCount(static_cast<long>(m_indexMapping.size()));
    RestoreComparisonSelection();
    RefreshList(true);
}

void CRemoteListView::OnExitComparisonMode()
{
    CFileListCtrl<CGenericFileData>::OnExitComparisonMode();
    // After the comparison, the overlay may be needed again.
    SetInfoText();
}

// ---- The overlay

wxString CRemoteListView::GetInfoText() const
{
    return m_pInfoText ? m_pInfoText->GetText() : wxString();
}

void CRemoteListView::SetInfoText()
{
    wxString text;
    if (!IsComparing()) {
        // No text while comparing, so the comparison's rows are never covered.
        if (!m_pDirectoryListing) {
            text = _("Not connected to any server");
        }
        else if (m_pDirectoryListing->m_flags & LISTING_FAILED) {
            text = _("Directory listing failed");
        }
        else if (!m_pDirectoryListing->GetCount()) {
            text = _("Empty directory listing");
        }
    }

    if (text.empty()) {
        if (m_pInfoText) {
            // Without a text the overlay is destroyed rather than hidden.
            m_pInfoText->Destroy();
            m_pInfoText = nullptr;
        }
        return;
    }
    if (m_pInfoText) {
        m_pInfoText->SetText(text);
    }
    else {
        // A child of the rows' window, so that it stands over them.
        m_pInfoText = new CInfoText(GetMainWindow(), text);
        if (GetLayoutDirection() != wxLayout_RightToLeft) {
            m_pInfoText->SetDoubleBuffered(true);
        }
    }
    RepositionInfoText();
}

void CRemoteListView::RepositionInfoText()
{
    if (!m_pInfoText) {
        return;
    }
    const wxSize client = GetMainWindow()->GetClientSize();
    const wxSize text = m_pInfoText->GetTextSize();
    // 60 is the default, the same height CInfoText is created at; the text moves lower when row 0
    // ends below that.
    int y = 60;
    wxRect row0;
    if (GetItemCount() && GetItemRect(0, row0)) {
        // Item rectangles are in the list's coordinates, which include the
        // header above the rows' window.
        const int bottom = row0.GetBottom() - GetMainWindow()->GetPosition().y;
        y = std::max(y, bottom);
    }
    // Centred horizontally: a client width of 400 and a text width of 120 give x = 140.
    m_pInfoText->SetSize(client.x / 2 - text.x / 2, y, text.x, text.y);
    // SetText does not repaint, so the overlay is refreshed and painted at once here.
    m_pInfoText->Refresh(true);
    m_pInfoText->Update();
}

void CRemoteListView::OnSize(wxSizeEvent& event)
{
    // Skip lets the list do its own layout before the overlay is placed again.
    event.Skip();
    RepositionInfoText();
}

// ---- Navigation

void CRemoteListView::NavigateToParent(bool forward)
{
    // Only going back to the parent is handled; forward does nothing.
    if (forward) {
        return;
    }
    if (!m_pState->IsRemoteIdle() || !m_pDirectoryListing) {
        wxBell();
        return;
    }
    // ".." is resolved against the current path by ChangeRemoteDir.
    m_pState->ChangeRemoteDir(m_pDirectoryListing->m_path, "..", 0, false);
}

void CRemoteListView::OnItemActivated(wxListEvent& event)
{
    ActivateRow(event.GetIndex());
}

void CRemoteListView::ActivateRow(long activated)
{
    // A busy remote side or an empty selection only gives a bell.
    if (!m_pState->IsRemoteIdle() || !HasSelection()) {
        wxBell();
        return;
    }
    int count = 0;
    bool parentSelected = false;
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        // Fill rows and rows without a record are not counted.
        if (GetItemIndex(row) == -1 || IsFillRow(row)) {
            continue;
        }
        ++count;
        parentSelected = parentSelected || row == 0;
    }
    if (!count) {
        wxBell();
        return;
    }
    // With several rows selected they are all downloaded, unless ".." is among them.
    if (count > 1) {
        // The ".." row never goes with a download of several entries.
        if (parentSelected) {
            wxBell();
            return;
        }
        wxCommandEvent download(wxEVT_MENU);
        OnMenuDownload(download);
        return;
    }

    // With a single selection, the activated row decides what happens.
    if (activated == 0) {
        m_pState->ChangeRemoteDir(m_pDirectoryListing->m_path, "..", 0, false);
        return;
    }
    const int index = GetItemIndex(activated);
    if (index == -1 || IsFillRow(activated) || !IsEntry(static_cast<unsigned int>(index))) {
        return;
    }
    const CServer* server = m_pState->GetServer();
    if (!server) {
        wxBell();
        return;
    }
    const CDirentry& entry = (*m_pDirectoryListing)[static_cast<unsigned int>(index)];
    if (!entry.is_dir()) {
        const int action = COptions::Get()->GetIntOption(OPTION_DOUBLECLICK_ACTION_FILE);
        // The file option: 3 gives a bell, 2 opens the editor, 1 only queues, and any other value
        // downloads.
        if (action == 3) {
            wxBell();
        }
        else if (action == 2) {
            wxCommandEvent edit(wxEVT_MENU);
            OnMenuEdit(edit);
        }
        else {
            const CLocalPath localDir = m_pState->GetLocalDir();
            // A download needs a writeable local directory; otherwise a bell.
            if (!localDir.IsWriteable()) {
                wxBell();
                return;
            }
            QueueDownload(entry.name, localDir, m_pDirectoryListing->m_path, *server, entry.size, action == 1);
        }
        return;
    }
    // The directory option: 0 enters the directory, 1 downloads it, 2 adds it to the queue and 3
    // gives a bell.
    const int action = COptions::Get()->GetIntOption(OPTION_DOUBLECLICK_ACTION_DIRECTORY);
    if (action == 3) {
        wxBell();
        return;
    }
    if (action != 0) {
        wxCommandEvent download(wxEVT_MENU, XRCID(action == 1 ? "ID_DOWNLOAD" : "ID_ADDTOQUEUE"));
        OnMenuDownload(download);
        return;
    }
    EnterDirectory(entry);
}

void CRemoteListView::EnterDirectory(const CDirentry& entry)
{
    if (entry.is_link()) {
        // For a link, the path, name, local directory and server are kept. If the server reports
        // that the link is no directory, LinkIsNotDir downloads it with these values.
        m_pLinkResolveState = std::make_unique<LinkResolveState>(
            LinkResolveState{m_pDirectoryListing->m_path, entry.name, m_pState->GetLocalDir(), *m_pState->GetServer()});
    }
    m_pState->ChangeRemoteDir(m_pDirectoryListing->m_path, entry.name, entry.is_link() ? LIST_FLAG_LINK : 0, false);
}

void CRemoteListView::LinkIsNotDir(const CServerPath& path, const wxString& link)
{
    // Whichever link the report names, the entered one is forgotten.
    const std::unique_ptr<LinkResolveState> state = std::move(m_pLinkResolveState);
    // The kept state was moved out above, so even a report that does not match discards it.
    if (!state || state->remotePath != path || state->link != link) {
        return;
    }
    // The size is unknown (-1), and the link is downloaded rather than only queued.
    QueueDownload(link, state->localPath, state->remotePath, state->server, -1, false);
}

void CRemoteListView::QueueDownload(const wxString& name, const CLocalPath& localDir, const CServerPath& remotePath,
                                    const CServer& server, int64_t size, bool queueOnly)
{
    if (!m_pQueueView) {
        wxBell();
        return;
    }
    // The local name is cleaned for the local file system and, for VMS with the option set, loses
    // its revision.
    wxString localName = SanitizeLocalFileName(name);
    if (remotePath.GetType() == VMS && COptions::Get()->GetIntOption(OPTION_STRIP_VMS_REVISIONS)) {
        localName = StripVMSRevision(localName);
    }
    // An empty local name is passed when it equals the remote one.
    m_pQueueView->QueueFile(queueOnly, true, name, localName != name ? localName : wxString(), localDir, remotePath,
                            server, size);
    // Started even when only queued: the queue decides what that starts.
    m_pQueueView->FinishQueueing(true);
}

bool CRemoteListView::OnListKeyDown(wxKeyEvent& event)
{
    // Alt+Right acts like activating the focused row; the key is consumed even when no row is
    // focused.
    if (event.GetKeyCode() == WXK_RIGHT && event.GetModifiers() == wxMOD_ALT) {
        const long focused = GetFocusedRow();
        if (focused != -1) {
            ActivateRow(focused);
        }
        return true;
    }
    const int code = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    wxCommandEvent command(wxEVT_MENU);
    if (code == WXK_DOWN && modifiers == wxMOD_ALT) {
        OnMenuDownload(command);
    }
    else if (code == 'N' && modifiers == (wxMOD_CONTROL | wxMOD_SHIFT)) {
        OnMenuMkdir(command);
    }
    else if (code == WXK_DELETE || code == WXK_NUMPAD_DELETE) {
        // Delete with nothing selected only gives a bell.
        if (!GetSelectedItemCount()) {
            wxBell();
        }
        else {
            OnMenuDelete(command);
        }
    }
    else if (code == WXK_F2) {
        OnMenuRename(command);
    }
    else {
        // Other keys are left to the caller.
        return false;
    }
    return true;
}
