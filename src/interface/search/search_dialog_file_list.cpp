/*
 * Shows the search results as a virtual list. m_fileData keeps the records in the order they were
 * found, and m_indexMapping maps each displayed row to a record index. AppendResult adds records
 * without showing them. ResultsAdded then grows the row count, merges the new records into the
 * current sort order and carries the selection over by record. Column text, file types and icons
 * are computed when a row is drawn and cached in the record. Column and sort settings are loaded
 * in the constructor and saved in the destructor.
 */
#include "interface/search/search_dialog_file_list.h"

#include "interface/app/option_table.h"
#include "interface/app/size_format.h"
#include "interface/app/time_format.h"
#include "interface/search/search_dialog.h"
#include "interface/views/vms_revision.h"

#include <wx/intl.h>

#include <algorithm>

CSearchDialogFileList::CSearchDialogFileList(CSearchDialog* parent)
    : CFileListCtrl<CSearchFileData>(parent, true)
{
    // The results have no parent-directory row.
    m_hasParent = false;
    SetImageList(GetSystemImageList(), wxIMAGE_LIST_SMALL);
    // The directory icon is looked up once here; file icons are looked up by name when first
    // drawn.
    m_dirIcon = GetIconIndex(dir, wxString(), false);

    AddColumn(_("Filename"), wxLIST_FORMAT_LEFT, 130, true);
    AddColumn(_("Path"), wxLIST_FORMAT_LEFT, 130);
    AddColumn(_("Filesize"), wxLIST_FORMAT_RIGHT, 75);
    AddColumn(_("Filetype"), wxLIST_FORMAT_LEFT, 80);
    AddColumn(_("Last modified"), wxLIST_FORMAT_LEFT, 120);
    AddColumn(_("Permissions"), wxLIST_FORMAT_LEFT, 80);
    AddColumn(_("Owner/Group"), wxLIST_FORMAT_LEFT, 80);
    LoadColumnSettings(OPTION_SEARCH_COLUMN_WIDTHS, OPTION_SEARCH_COLUMN_SHOWN, OPTION_SEARCH_COLUMN_ORDER);
    LoadSortOrder(OPTION_SEARCH_SORTORDER);
    // Shows the stored order in the header; there is nothing to sort yet.
    SortList();
}

CSearchDialogFileList::~CSearchDialogFileList()
{
    SaveSortOrder(OPTION_SEARCH_SORTORDER);
    SaveColumnSettings(OPTION_SEARCH_COLUMN_WIDTHS, OPTION_SEARCH_COLUMN_SHOWN, OPTION_SEARCH_COLUMN_ORDER);
}

void CSearchDialogFileList::Clear()
{
    ClearSelection();
    // The selection is cleared before the mapping, so no selected row is left pointing past the
    // emptied records.
    m_indexMapping.clear();
    m_fileData.clear();
    UpdateItemCount(0);
    RefreshList(true);
}

namespace {

// Room for `count` more, growing by at least the size held: reserving just
// what one listing needs would move every earlier result again for each
// listing of a search.
template <typename Vector>
void ReserveMore(Vector& v, size_t count)
{
    // For example, with size 100, capacity 128 and count 50, needed is 150 > 128, so the vector
    // reserves max(150, 256) = 256.
    const size_t needed = v.size() + count;
    if (needed > v.capacity()) {
        v.reserve(std::max(needed, 2 * v.capacity()));
    }
}

}  // namespace

void CSearchDialogFileList::Reserve(size_t count)
{
    ReserveMore(m_fileData, count);
    ReserveMore(m_indexMapping, count);
}

void CSearchDialogFileList::AppendResult(const CDirentry& entry, const CServerPath& path)
{
    CSearchFileData item;
    static_cast<CDirentry&>(item) = entry;
    item.path = path;
    // -2 marks a file whose icon has not been looked up yet; OnGetItemImage resolves it.
    item.icon = entry.is_dir() ? m_dirIcon : -2;
    // The new row is unsorted at the end of the mapping until ResultsAdded merges it.
    m_indexMapping.push_back(static_cast<unsigned int>(m_fileData.size()));
    m_fileData.push_back(std::move(item));
}

void CSearchDialogFileList::ResultsAdded(size_t firstNew)
{
    // The selection by record, read while the control still shows the old
    // rows. Nothing to keep while nothing is selected, which spares a walk
    // over every row for each listing of a long search.
    std::vector<bool> selected;
    int focused = -1;
    // The selection is read only while the control shows exactly the old rows; otherwise rows and
    // mapping disagree and no selection is kept.
    if (static_cast<size_t>(GetItemCount()) == firstNew) {
        for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
             row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
            if (selected.empty()) {
                selected.assign(m_fileData.size(), false);
            }
            // The selection is indexed by record rather than by row, because the merge moves rows.
            selected[m_indexMapping[static_cast<size_t>(row)]] = true;
        }
        const long focus = GetFocusedRow();
        if (focus != -1) {
            focused = static_cast<int>(m_indexMapping[static_cast<size_t>(focus)]);
        }
    }

    UpdateItemCount(static_cast<long>(m_indexMapping.size()));
    const std::unique_ptr<CFileListCtrlSortBase> sort = MakeSortObject();
    // Mapping entries before firstNew are the old rows in display order, and the rest are new
    // records in found order. Both go to MergeSortedBatch with the current sort.
    MergeSortedBatch(m_indexMapping, 0, firstNew, *sort);
    if (!selected.empty() || focused != -1) {
        // A focused row with nothing selected still needs a vector with one entry per record for
        // RestoreSelectionAfterSort.
        if (selected.empty()) {
            selected.assign(m_fileData.size(), false);
        }
        RestoreSelectionAfterSort(selected, focused);
    }
    RefreshList(false);
}

std::vector<unsigned int> CSearchDialogFileList::SelectedIndices() const
{
    std::vector<unsigned int> indices;
    // While the count and the mapping disagree, the selection is reported as empty, so the actions
    // do nothing.
    if (m_indexMapping.size() != static_cast<size_t>(GetItemCount())) {
        return indices;
    }
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        indices.push_back(m_indexMapping[static_cast<size_t>(row)]);
    }
    return indices;
}

const CSearchFileData* CSearchDialogFileList::Item(long row) const
{
    // Rows or records outside the data yield null, which the callers turn into empty text or image
    // -1.
    if (row < 0 || static_cast<size_t>(row) >= m_indexMapping.size()) {
        return nullptr;
    }
    const unsigned int index = m_indexMapping[static_cast<size_t>(row)];
    return index < m_fileData.size() ? &m_fileData[index] : nullptr;
}

const wxString& CSearchDialogFileList::ItemFileType(unsigned int index)
{
    CSearchFileData& item = m_fileData[index];
    if (item.fileType.empty()) {
        item.fileType = GetFileTypeName(item.name, item.is_dir());
    }
    return item.fileType;
}

wxString CSearchDialogFileList::GetItemColumnText(long row, unsigned int column) const
{
    const CSearchFileData* item = Item(row);
    if (!item) {
        return wxString();
    }
    switch (column) {
    case 0:
        return item->name;
    case 1:
        return item->path.GetPath();
    case 2:
        // The size is left blank for directories and for negative sizes.
        return item->is_dir() || item->size < 0 ? wxString() : FormatSize(item->size);
    case 3:
        if (item->fileType.empty()) {
            auto* self = const_cast<CSearchDialogFileList*>(this);
            // On VMS servers the type comes from the name without its revision; the result is
            // cached in the record through const_cast.
            const wxString name = item->path.GetType() == VMS ? StripVMSRevision(item->name) : item->name;
            const_cast<CSearchFileData*>(item)->fileType = self->GetFileTypeName(name, item->is_dir());
        }
        return item->fileType;
    case 4:
        return CTimeFormat::Format(item->time);
    case 5:
        return *item->permissions;
    case 6:
        return *item->ownerGroup;
    default:
        return wxString();
    }
}

int CSearchDialogFileList::OnGetItemImage(long row) const
{
    const CSearchFileData* item = Item(row);
    if (!item) {
        return -1;
    }
    auto* self = const_cast<CSearchDialogFileList*>(this);
    auto* data = const_cast<CSearchFileData*>(item);
    // The icon is looked up by name on first draw and cached in the record.
    if (data->icon == -2) {
        data->icon = self->GetIconIndex(file, item->name, false);
    }
    return self->GetOverlaidIndex(data->icon, GetItemOverlay(row));
}

int CSearchDialogFileList::GetItemOverlay(long row) const
{
    const CSearchFileData* item = Item(row);
    if (!item) {
        return -1;
    }
    // Links get the link overlay; 0 means no overlay.
    return item->is_link() ? GetLinkOverlayIndex() : 0;
}

bool CSearchDialogFileList::IsItemDirectory(unsigned int index) const
{
    return m_fileData[index].is_dir();
}

int64_t CSearchDialogFileList::GetItemSize(unsigned int index) const
{
    return m_fileData[index].size;
}

std::unique_ptr<CFileListCtrlSortBase> CSearchDialogFileList::MakeSortObject()
{
    return MakeSearchSortObject(m_fileData, m_sortColumn, m_sortDirection, DirSortMode(), NameMode(), *this);
}

bool CSearchDialogFileList::ComparisonAllowed(wxString&) const
{
    return false;
}
