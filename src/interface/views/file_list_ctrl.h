#pragma once

// The list that shows the entries of one directory, under the local, the
// remote and the search result lists. A template over the row record type
// (CGenericFileData or a record derived from it): it owns the mapping from
// the rows the control shows to the records, with the ".." row pinned at
// row 0; sorting with the stored sort order; the selection figures of the
// status bar; the Filetype texts; the row mapping of a directory
// comparison; and the common keys, mouse buttons and header clicks.
//
// The control is the framework's generic virtual list: texts, images and
// colours are asked for per painted row. It does not report every row of a
// range change (Shift-click, select all) one by one, so the status bar's
// selection figures are recounted from the selected rows when its timer
// fires, after any change of the selection. GUI thread only.

#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/tab/comparable_listing.h"
#include "interface/views/file_list_sort.h"
#include "interface/views/file_list_sort_order.h"
#include "interface/views/file_type_names.h"
#include "interface/views/filelist_status_bar.h"
#include "interface/views/generic_file_data.h"
#include "interface/views/list_ctrl_ex.h"

#include <wx/settings.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

template <typename T>
class CFileListCtrl : public wxListCtrlEx, public CFileTypeSource, public CComparableListing
{
public:
    CFileListCtrl(wxWindow* parent, bool border);
    ~CFileListCtrl() override;

    void SetFilelistStatusBar(CFilelistStatusBar* statusBar);
    CFilelistStatusBar* GetFilelistStatusBar() const { return m_pFilelistStatusBar; }

    // -1 keeps the current column or direction. `updateSelections`: the
    // selected records stay selected on their new rows.
    void SortList(int column = -1, int direction = -1, bool updateSelections = true);
    int GetSortColumn() const { return m_sortColumn; }
    int GetSortDirection() const { return m_sortDirection; }

    void ClearSelection();
    // Every row after the ".." row except fill rows.
    void SelectAll();

    wxString GetFileTypeName(const wxString& name, bool dir, const wxString& path = wxString())
    {
        return m_fileTypes.GetFileTypeName(name, dir, path);
    }

    // Directory comparison: the row mapping. Start sets the normal mapping
    // aside; the comparison then appends rows (flag 1: a fill row) while
    // it walks the set-aside mapping with m_comparisonIndex.
    void StartComparisonMapping();
    // Sorted by name ascending first, then the mapping set aside.
    void StartComparison() override;
    void AddComparisonEntry(int flag) override;
    void OnExitComparisonMode() override;
    void ScrollTopRow(long row) override { ScrollItemToTop(row); }
    void ComparisonRememberSelections();
    void RestoreComparisonSelection();

    // The drop highlight of a row, else the comparison's colour.
    wxItemAttr* OnGetItemAttr(long item) const override;

    // The row under a drag that can take the drop, -1 none. The generic
    // list keeps no drop state of its rows: the row is drawn in the
    // selection's colours through its attribute.
    void SetDropHighlight(long row);
    long GetDropHighlight() const { return m_dropTarget; }

protected:
    // Backspace, Alt+Up, Alt+Left and the back button call it with false,
    // the forward button with true.
    virtual void NavigateToParent(bool /*forward*/) {}
    virtual bool IsItemDirectory(unsigned int index) const = 0;
    virtual int64_t GetItemSize(unsigned int index) const = 0;
    virtual std::unique_ptr<CFileListCtrlSortBase> MakeSortObject() = 0;
    // An overlay of the shared image list for the row's image; 0 none.
    virtual int GetItemOverlay(long /*row*/) const { return 0; }
    // Keys the subclass handles before the template; true when handled.
    virtual bool OnListKeyDown(wxKeyEvent& /*event*/) { return false; }

    // While comparing, the other list follows this one's top row.
    void OnAfterScroll() override;
    // The walk's next data index in the set-aside mapping; -1 at its end or
    // at an index beyond the records.
    int NextComparisonRecord()
    {
        if (++m_comparisonIndex >= static_cast<int>(m_originalIndexMapping.size())) {
            return -1;
        }
        const unsigned int index = m_originalIndexMapping[static_cast<size_t>(m_comparisonIndex)];
        return index < m_fileData.size() ? static_cast<int>(index) : -1;
    }

    // The directory and name modes of the options for a new sort object.
    CFileListCtrlSortBase::DirSortMode DirSortMode() const
    {
        return CFileListCtrlSortBase::DirSortModeFromOption(
            COptions::Get()->GetIntOption(OPTION_FILELIST_DIRSORT), m_sortDirection);
    }
    NameSortMode NameMode() const
    {
        return NameSortModeFromOption(COptions::Get()->GetIntOption(OPTION_FILELIST_NAMESORT));
    }
    // A kind over `listing`, reversed while descending.
    template <template <typename> class Kind, typename Listing, typename... Extra>
    std::unique_ptr<CFileListCtrlSortBase> MakeSortKind(const Listing& listing, Extra&... extra) const
    {
        if (m_sortDirection) {
            return std::make_unique<CReverseSort<Kind<Listing>>>(listing, DirSortMode(), NameMode(), extra...);
        }
        return std::make_unique<Kind<Listing>>(listing, DirSortMode(), NameMode(), extra...);
    }

    void LoadSortOrder(unsigned int option);
    void SaveSortOrder(unsigned int option) const;

    // Row state changes made by the list itself.
    void SetRowSelected(long row, bool selected);
    void SetRowFocused(long row, bool focused);
    bool IsRowSelected(long row) const { return GetItemState(row, wxLIST_STATE_SELECTED) != 0; }
    long GetFocusedRow() const { return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED); }
    void RestoreSelectionAfterSort(const std::vector<bool>& selected, int focused);

    // The record of a row is a comparison fill record.
    bool IsFillRow(long row) const
    {
        return row >= 0 && static_cast<size_t>(row) < m_indexMapping.size() &&
               m_fileData[m_indexMapping[static_cast<size_t>(row)]].comparisonFlags == 1;
    }
    // The status bar counts the selection again when its timer fires.
    void SelectionChanged()
    {
        if (m_pFilelistStatusBar) {
            m_pFilelistStatusBar->RecountSelection();
        }
    }

    std::vector<T> m_fileData;
    std::vector<unsigned int> m_indexMapping;
    // Only while comparing: the normal mapping, set aside.
    std::vector<unsigned int> m_originalIndexMapping;
    CFileTypeNames m_fileTypes;
    bool m_hasParent{true};
    int m_sortColumn{0};
    int m_sortDirection{0};
    int m_comparisonIndex{-1};
    // First the focused data index (or -1), then the selected ones.
    std::deque<int> m_comparisonSelections;
    CFilelistStatusBar* m_pFilelistStatusBar{};
    bool m_insideSetSelection{false};
    long m_dropTarget{-1};
    mutable wxItemAttr m_dropHighlight;

private:
    void CountSelection(CFilelistStatus& status) const;
    void OnColumnClicked(wxListEvent& event);
    void OnShowColumnEditor(wxListEvent& event);
    void OnSelectionEvent(wxListEvent& event);
    void OnMainKeyDown(wxKeyEvent& event);
    void OnMouseUp(wxMouseEvent& event);
    void OnBackButton(wxMouseEvent&) { NavigateToParent(false); }
    void OnForwardButton(wxMouseEvent&) { NavigateToParent(true); }
    // The column id shown at a header position, -1 when none.
    int ColumnAt(int position) const;
};

template <typename T>
CFileListCtrl<T>::CFileListCtrl(wxWindow* parent, bool border)
    : wxListCtrlEx(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                   wxLC_REPORT | wxLC_VIRTUAL | wxLC_EDIT_LABELS | wxTAB_TRAVERSAL |
                       (border ? wxBORDER_SUNKEN : wxBORDER_NONE))
    , CComparableListing(GetBackgroundColour())
{
    CreateSystemImageList(16);
    m_dropHighlight.SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
    m_dropHighlight.SetTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
    Bind(wxEVT_LIST_COL_CLICK, &CFileListCtrl::OnColumnClicked, this);
    Bind(wxEVT_LIST_COL_RIGHT_CLICK, &CFileListCtrl::OnShowColumnEditor, this);
    Bind(wxEVT_LIST_ITEM_SELECTED, &CFileListCtrl::OnSelectionEvent, this);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &CFileListCtrl::OnSelectionEvent, this);
    // Bound after the base's type-ahead, so called before it.
    GetMainWindow()->Bind(wxEVT_KEY_DOWN, &CFileListCtrl::OnMainKeyDown, this);
    GetMainWindow()->Bind(wxEVT_LEFT_UP, &CFileListCtrl::OnMouseUp, this);
    GetMainWindow()->Bind(wxEVT_AUX1_DOWN, &CFileListCtrl::OnBackButton, this);
    GetMainWindow()->Bind(wxEVT_AUX2_DOWN, &CFileListCtrl::OnForwardButton, this);
}

template <typename T>
CFileListCtrl<T>::~CFileListCtrl()
{
    SetFilelistStatusBar(nullptr);
    GetMainWindow()->Unbind(wxEVT_KEY_DOWN, &CFileListCtrl::OnMainKeyDown, this);
    GetMainWindow()->Unbind(wxEVT_LEFT_UP, &CFileListCtrl::OnMouseUp, this);
    GetMainWindow()->Unbind(wxEVT_AUX1_DOWN, &CFileListCtrl::OnBackButton, this);
    GetMainWindow()->Unbind(wxEVT_AUX2_DOWN, &CFileListCtrl::OnForwardButton, this);
    Unbind(wxEVT_LIST_ITEM_SELECTED, &CFileListCtrl::OnSelectionEvent, this);
    Unbind(wxEVT_LIST_ITEM_DESELECTED, &CFileListCtrl::OnSelectionEvent, this);
}

template <typename T>
void CFileListCtrl<T>::SetFilelistStatusBar(CFilelistStatusBar* statusBar)
{
    if (m_pFilelistStatusBar) {
        m_pFilelistStatusBar->SetSelectionCounter(nullptr);
    }
    m_pFilelistStatusBar = statusBar;
    if (m_pFilelistStatusBar) {
        m_pFilelistStatusBar->SetSelectionCounter([this](CFilelistStatus& status) { CountSelection(status); });
    }
}

template <typename T>
void CFileListCtrl<T>::CountSelection(CFilelistStatus& status) const
{
    status.UnselectAll();
    if (m_indexMapping.size() != static_cast<size_t>(GetItemCount())) {
        return;
    }
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if ((m_hasParent && row == 0) || IsFillRow(row)) {
            continue;
        }
        const unsigned int index = m_indexMapping[static_cast<size_t>(row)];
        if (IsItemDirectory(index)) {
            ++status.selectedDirectories;
        }
        else {
            status.SelectFile(GetItemSize(index));
        }
    }
}

template <typename T>
void CFileListCtrl<T>::LoadSortOrder(unsigned int option)
{
    const CFileListSortOrder order = CFileListSortOrder::Parse(
        COptions::Get()->GetStringOption(option), [this](int column) { return GetColumnVisibleIndex(column) != -1; });
    m_sortDirection = order.direction;
    m_sortColumn = order.column;
}

template <typename T>
void CFileListCtrl<T>::SaveSortOrder(unsigned int option) const
{
    COptions::Get()->SetStringOption(option, CFileListSortOrder{m_sortDirection, m_sortColumn}.Format());
}

template <typename T>
void CFileListCtrl<T>::SortList(int column, int direction, bool updateSelections)
{
    CancelLabelEdit();

    if (column == -1) {
        column = m_sortColumn;
    }
    else if (column != m_sortColumn) {
        const int oldVisible = GetColumnVisibleIndex(m_sortColumn);
        if (oldVisible != -1) {
            ShowSortIndicator(oldVisible, -1);
        }
    }
    if (direction == -1) {
        direction = m_sortDirection;
    }

    int visible = GetColumnVisibleIndex(column);
    if (visible == -1) {
        column = 0;
        visible = GetColumnVisibleIndex(0);
    }
    ShowSortIndicator(visible, direction);

    std::vector<bool> selected;
    int focused = -1;
    if (updateSelections && m_indexMapping.size() == static_cast<size_t>(GetItemCount())) {
        selected.assign(m_fileData.size(), false);
        for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
             row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
            selected[m_indexMapping[static_cast<size_t>(row)]] = true;
        }
        const long focus = GetFocusedRow();
        if (focus != -1) {
            focused = static_cast<int>(m_indexMapping[static_cast<size_t>(focus)]);
        }
    }

    const size_t first = m_hasParent ? 1 : 0;
    if (column == m_sortColumn && direction != m_sortDirection && !m_indexMapping.empty() &&
        COptions::Get()->GetIntOption(OPTION_FILELIST_DIRSORT) != 1) {
        m_sortDirection = direction;
        if (m_indexMapping.size() > first) {
            std::reverse(m_indexMapping.begin() + static_cast<std::ptrdiff_t>(first), m_indexMapping.end());
        }
    }
    else {
        m_sortColumn = column;
        m_sortDirection = direction;
        if (m_indexMapping.size() < first + 2) {
            return;
        }
        // Stable, so that rows of equal keys keep their order: the search
        // list merges its new rows into this order one batch at a time.
        const std::unique_ptr<CFileListCtrlSortBase> sort = MakeSortObject();
        std::stable_sort(m_indexMapping.begin() + static_cast<std::ptrdiff_t>(first), m_indexMapping.end(),
                  [&sort](unsigned int a, unsigned int b) { return (*sort)(a, b); });
    }

    if (!selected.empty()) {
        RestoreSelectionAfterSort(selected, focused);
    }
}

template <typename T>
void CFileListCtrl<T>::RestoreSelectionAfterSort(const std::vector<bool>& selected, int focused)
{
    const size_t first = m_hasParent ? 1 : 0;
    for (size_t row = first; row < m_indexMapping.size(); ++row) {
        const unsigned int index = m_indexMapping[row];
        const long r = static_cast<long>(row);
        if (index < selected.size() && selected[index] != IsRowSelected(r)) {
            SetRowSelected(r, selected[index]);
        }
        const bool focus = focused != -1 && index == static_cast<unsigned int>(focused);
        if (focus != (GetItemState(r, wxLIST_STATE_FOCUSED) != 0)) {
            SetRowFocused(r, focus);
        }
    }
}

template <typename T>
void CFileListCtrl<T>::SetRowSelected(long row, bool selected)
{
    m_insideSetSelection = true;
    SetItemState(row, selected ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    m_insideSetSelection = false;
    SelectionChanged();
}

template <typename T>
void CFileListCtrl<T>::SetRowFocused(long row, bool focused)
{
    m_insideSetSelection = true;
    SetItemState(row, focused ? wxLIST_STATE_FOCUSED : 0, wxLIST_STATE_FOCUSED);
    m_insideSetSelection = false;
}

template <typename T>
void CFileListCtrl<T>::ClearSelection()
{
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        SetRowSelected(row, false);
    }
    const long focus = GetFocusedRow();
    if (focus != -1) {
        SetRowFocused(focus, false);
    }
}

template <typename T>
void CFileListCtrl<T>::SelectAll()
{
    const long count = GetItemCount();
    m_insideSetSelection = true;
    for (long row = 0; row < count; ++row) {
        const bool select = !(m_hasParent && row == 0) && !IsFillRow(row);
        if (select != IsRowSelected(row)) {
            SetItemState(row, select ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
        }
    }
    m_insideSetSelection = false;
    SelectionChanged();
}

template <typename T>
void CFileListCtrl<T>::OnSelectionEvent(wxListEvent& event)
{
    event.Skip();
    if (!m_insideSetSelection) {
        SelectionChanged();
    }
}

template <typename T>
void CFileListCtrl<T>::OnMouseUp(wxMouseEvent& event)
{
    // A Shift-click selects its range without an event per row.
    event.Skip();
    SelectionChanged();
}

template <typename T>
void CFileListCtrl<T>::OnMainKeyDown(wxKeyEvent& event)
{
    if (OnListKeyDown(event)) {
        return;
    }
    const int code = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    if ((code == 'A' || code == 'a') && (modifiers == wxMOD_CONTROL || modifiers == (wxMOD_CONTROL | wxMOD_META))) {
        SelectAll();
        return;
    }
    if (code == WXK_BACK) {
        NavigateToParent(false);
        return;
    }
    if ((code == WXK_UP || code == WXK_LEFT) && modifiers == wxMOD_ALT) {
        NavigateToParent(false);
        return;
    }
    event.Skip();
    if (code == WXK_UP || code == WXK_DOWN || code == WXK_PAGEUP || code == WXK_PAGEDOWN || code == WXK_HOME ||
        code == WXK_END || code == WXK_SPACE) {
        SelectionChanged();
    }
}

template <typename T>
int CFileListCtrl<T>::ColumnAt(int position) const
{
    for (unsigned int col = 0; col < GetColumnInfo().size(); ++col) {
        if (GetColumnVisibleIndex(static_cast<int>(col)) == position) {
            return static_cast<int>(col);
        }
    }
    return -1;
}

template <typename T>
void CFileListCtrl<T>::OnColumnClicked(wxListEvent& event)
{
    const int column = ColumnAt(event.GetColumn());
    if (column == -1) {
        return;
    }
    if (IsComparing()) {
        if (HasCapture()) {
            ReleaseMouse();
        }
        Refresh();
        if (!EndComparisonForSorting(this)) {
            return;
        }
    }
    const int direction = column == m_sortColumn ? 1 - m_sortDirection : m_sortDirection;
    SortList(column, direction, true);
    RefreshList(false);
}

template <typename T>
void CFileListCtrl<T>::OnShowColumnEditor(wxListEvent&)
{
    ShowColumnEditor();
}

template <typename T>
wxItemAttr* CFileListCtrl<T>::OnGetItemAttr(long item) const
{
    if (item < 0 || static_cast<size_t>(item) >= m_indexMapping.size()) {
        return nullptr;
    }
    if (item == m_dropTarget) {
        return &m_dropHighlight;
    }
    const unsigned int index = m_indexMapping[static_cast<size_t>(item)];
    if (index >= m_fileData.size()) {
        return nullptr;
    }
    return HighlightAttribute(m_fileData[index].comparisonFlags);
}

template <typename T>
void CFileListCtrl<T>::SetDropHighlight(long row)
{
    if (row == m_dropTarget) {
        return;
    }
    const long old = m_dropTarget;
    m_dropTarget = row;
    for (long changed : {old, row}) {
        if (changed != -1 && changed < GetItemCount()) {
            RefreshItem(changed);
        }
    }
}

template <typename T>
void CFileListCtrl<T>::OnAfterScroll()
{
    if (IsComparing() && GetOtherListing() && GetItemCount()) {
        GetOtherListing()->ScrollTopRow(GetTopItem());
    }
}

template <typename T>
void CFileListCtrl<T>::StartComparison()
{
    if (m_sortColumn != 0 || m_sortDirection != 0) {
        SortList(0, 0, true);
    }
    StartComparisonMapping();
}

template <typename T>
void CFileListCtrl<T>::StartComparisonMapping()
{
    ComparisonRememberSelections();
    if (m_originalIndexMapping.empty()) {
        m_originalIndexMapping.swap(m_indexMapping);
    }
    else {
        m_indexMapping.clear();
    }
    m_comparisonIndex = -1;
    if (m_fileData.empty() || m_fileData.back().comparisonFlags != 1) {
        T fill;
        fill.icon = -1;
        fill.comparisonFlags = 1;
        m_fileData.push_back(fill);
    }
}

template <typename T>
void CFileListCtrl<T>::AddComparisonEntry(int flag)
{
    if (flag == 1) {
        m_indexMapping.push_back(static_cast<unsigned int>(m_fileData.size() - 1));
        return;
    }
    const unsigned int index = m_originalIndexMapping[static_cast<size_t>(m_comparisonIndex)];
    m_fileData[index].comparisonFlags = flag;
    m_indexMapping.push_back(index);
}

template <typename T>
void CFileListCtrl<T>::OnExitComparisonMode()
{
    ComparisonRememberSelections();
    m_indexMapping.swap(m_originalIndexMapping);
    m_originalIndexMapping.clear();
    for (size_t i = 0; i + 1 < m_fileData.size(); ++i) {
        m_fileData[i].comparisonFlags = 0;
    }
    UpdateItemCount(static_cast<long>(m_indexMapping.size()));
    RestoreComparisonSelection();
    RefreshList(true);
}

template <typename T>
void CFileListCtrl<T>::ComparisonRememberSelections()
{
    m_comparisonSelections.clear();
    if (m_indexMapping.size() != static_cast<size_t>(GetItemCount())) {
        return;
    }
    const long focus = GetFocusedRow();
    if (focus != -1) {
        SetRowFocused(focus, false);
    }
    m_comparisonSelections.push_back(focus == -1 || IsFillRow(focus)
                                         ? -1
                                         : static_cast<int>(m_indexMapping[static_cast<size_t>(focus)]));
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if (!IsFillRow(row)) {
            m_comparisonSelections.push_back(static_cast<int>(m_indexMapping[static_cast<size_t>(row)]));
        }
    }
}

template <typename T>
void CFileListCtrl<T>::RestoreComparisonSelection()
{
    if (m_comparisonSelections.empty()) {
        return;
    }
    const int focus = m_comparisonSelections.front();
    m_comparisonSelections.pop_front();
    int pending = -1;
    if (!m_comparisonSelections.empty()) {
        pending = m_comparisonSelections.front();
        m_comparisonSelections.pop_front();
    }
    const int focusIndex = focus != -1 ? focus : pending;
    bool focusSet = false;
    for (size_t row = 0; row < m_indexMapping.size(); ++row) {
        const long r = static_cast<long>(row);
        const int index = static_cast<int>(m_indexMapping[row]);
        if (!focusSet && focusIndex != -1 && index == focusIndex && !IsFillRow(r)) {
            SetRowFocused(r, true);
            focusSet = true;
        }
        const bool select = pending != -1 && index == pending && !IsFillRow(r);
        if (select != IsRowSelected(r)) {
            SetRowSelected(r, select);
        }
        if (select) {
            pending = -1;
            if (!m_comparisonSelections.empty()) {
                pending = m_comparisonSelections.front();
                m_comparisonSelections.pop_front();
            }
        }
    }
    m_comparisonSelections.clear();
}
