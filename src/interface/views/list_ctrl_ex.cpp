/*
 * Extends the framework's list with columns described in code (m_columnInfo, each with a name, a
 * width, a shown flag and an order) and a mapping from visible position to description index,
 * which OnGetItemText uses to ask the derived list's GetItemColumnText for a cell.
 * LoadColumnSettings applies the stored widths, shown flags and order and then creates the visible
 * columns; ShowColumn, MoveColumn and the column editor keep the mapping and the sort arrow in
 * step. Key presses on the rows window drive type-ahead, while scroll, focus and select events
 * queue an after-scroll event. Header idle time enforces the width floor, and a counter blocks
 * label editing.
 */
#include "interface/views/list_ctrl_ex.h"

#include "engine/timestamp.h"
#include "engine/utf16.h"
#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/views/column_edit_dialog.h"

#include <wx/checklst.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

wxDEFINE_EVENT(ksEVT_LISTCTRLEX_AFTER_SCROLL, wxCommandEvent);

namespace {

// The type-ahead word starts over when a key comes 1000 ms or more after the previous one.
constexpr int64_t kPrefixResetMs = 1000;

// The scroll sources of the rows window, the wheel included; each one queues an after-scroll
// event.
const wxEventType kScrollEvents[] = {
    wxEVT_SCROLLWIN_TOP,      wxEVT_SCROLLWIN_BOTTOM,   wxEVT_SCROLLWIN_LINEUP,     wxEVT_SCROLLWIN_LINEDOWN,
    wxEVT_SCROLLWIN_PAGEUP,   wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE,
    wxEVT_MOUSEWHEEL,
};

// The text starts with the prefix, letter case folded.
bool StartsWithNoCase(const wxString& text, const wxString& prefix)
{
    // A shorter text cannot start with the prefix, and this also keeps text[i] in range below.
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        // Characters are compared one at a time after folding, so "Readme" starts with "rEA".
        if (FoldCase(text[i]) != FoldCase(prefix[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

wxListCtrlEx::wxListCtrlEx(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                           const wxValidator& validator, const wxString& name)
{
    // The list's inner windows are made by Create, so the search below has to run after it.
    Create(parent, id, pos, size, style, validator, name);

    // The rows' window and the header among the list's own windows (their
    // types are private to the framework: told apart by address).
    m_mainWindow = this;
    for (wxWindow* child : GetChildren()) {
        if (static_cast<void*>(child) == static_cast<void*>(m_mainWin)) {
            m_mainWindow = child;
        }
        else if (static_cast<void*>(child) == static_cast<void*>(m_headerWin)) {
            m_headerWindow = child;
        }
    }
    // Without a header window no idle handler is bound, and EnforceMinimumWidths never runs.
    if (m_headerWindow) {
        m_headerWindow->Bind(wxEVT_IDLE, &wxListCtrlEx::OnHeaderIdle, this);
    }
    wxWindow* main = m_mainWindow;
    for (wxEventType type : kScrollEvents) {
        main->Bind(type, &wxListCtrlEx::OnScrollEvent, this);
    }
    // Keys are bound on the rows window, which receives them, rather than on the list.
    main->Bind(wxEVT_KEY_DOWN, &wxListCtrlEx::OnKeyDown, this);
    // A focused or selected row is treated like a scroll: both post the after-scroll event.
    Bind(wxEVT_LIST_ITEM_FOCUSED, &wxListCtrlEx::OnItemFocusedOrSelected, this);
    Bind(wxEVT_LIST_ITEM_SELECTED, &wxListCtrlEx::OnItemFocusedOrSelected, this);
    Bind(ksEVT_LISTCTRLEX_AFTER_SCROLL, &wxListCtrlEx::OnAfterScrollEvent, this);
    Bind(wxEVT_LIST_BEGIN_LABEL_EDIT, &wxListCtrlEx::OnBeginLabelEdit, this);
    Bind(wxEVT_LIST_END_LABEL_EDIT, &wxListCtrlEx::OnEndLabelEdit, this);
    Bind(wxEVT_LIST_COL_DRAGGING, &wxListCtrlEx::OnColumnResized, this);
    Bind(wxEVT_LIST_COL_END_DRAG, &wxListCtrlEx::OnColumnResized, this);
}

wxListCtrlEx::~wxListCtrlEx()
{
    // The framework's list sends events while it takes itself down.
    for (wxEventType type : kScrollEvents) {
        // Each Unbind undoes a Bind of the constructor with the same handler and object.
        m_mainWindow->Unbind(type, &wxListCtrlEx::OnScrollEvent, this);
    }
    m_mainWindow->Unbind(wxEVT_KEY_DOWN, &wxListCtrlEx::OnKeyDown, this);
    if (m_headerWindow) {
        m_headerWindow->Unbind(wxEVT_IDLE, &wxListCtrlEx::OnHeaderIdle, this);
    }
    Unbind(wxEVT_LIST_ITEM_FOCUSED, &wxListCtrlEx::OnItemFocusedOrSelected, this);
    Unbind(wxEVT_LIST_ITEM_SELECTED, &wxListCtrlEx::OnItemFocusedOrSelected, this);
    Unbind(ksEVT_LISTCTRLEX_AFTER_SCROLL, &wxListCtrlEx::OnAfterScrollEvent, this);
    Unbind(wxEVT_LIST_BEGIN_LABEL_EDIT, &wxListCtrlEx::OnBeginLabelEdit, this);
    Unbind(wxEVT_LIST_END_LABEL_EDIT, &wxListCtrlEx::OnEndLabelEdit, this);
    Unbind(wxEVT_LIST_COL_DRAGGING, &wxListCtrlEx::OnColumnResized, this);
    Unbind(wxEVT_LIST_COL_END_DRAG, &wxListCtrlEx::OnColumnResized, this);
}

// ---- Columns

void wxListCtrlEx::AddColumn(const wxString& name, int align, int initialWidth, bool fixed)
{
    t_columnEntry entry;
    entry.name = name;
    entry.align = align;
    entry.width = column_settings::ScaledDefaultWidth(initialWidth, FontLettersWidth());
    entry.fixed = fixed;
    // Order is the next free slot, so columns are displayed in the order they are added until
    // stored settings say otherwise.
    entry.order = static_cast<unsigned int>(m_columnInfo.size());
    m_columnInfo.push_back(entry);
}

int wxListCtrlEx::FontLettersWidth() const
{
    int width = 0;
    int height = 0;
    // Measures the 52 letters, the figure ScaledDefaultWidth uses to widen default widths for the
    // font.
    GetTextExtent(wxS("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"), &width, &height);
    return width;
}

void wxListCtrlEx::LoadColumnSettings(int widthsOption, int shownOption, int orderOption)
{
    COptions* options = COptions::Get();
    if (widthsOption != -1) {
        ReadColumnWidths(static_cast<unsigned int>(widthsOption));
    }
    // One slot for each described column, the most that can be visible; ShowColumn and MoveColumn
    // shift entries within it.
    m_visibleColumnMapping.assign(m_columnInfo.size(), 0);
    if (options && shownOption != -1) {
        column_settings::ApplyShown(m_columnInfo, options->GetStringOption(static_cast<unsigned int>(shownOption)));
    }
    if (options && orderOption != -1) {
        column_settings::ApplyOrder(m_columnInfo, options->GetStringOption(static_cast<unsigned int>(orderOption)));
    }
    // The columns are created only after the shown flags and the order have been applied.
    CreateVisibleColumns();
}

void wxListCtrlEx::CreateVisibleColumns()
{
    int visible = 0;
    // For each position, the shown column with that order gets the next visible index. With col0
    // at order 2, col1 at order 0 and col2 at order 1 but hidden: position 0 places col1 at
    // visible 0, position 1 finds col2 hidden, position 2 places col0 at visible 1, and the
    // mapping starts {1, 0}.
    for (unsigned int pos = 0; pos < m_columnInfo.size(); ++pos) {
        for (unsigned int col = 0; col < m_columnInfo.size(); ++col) {
            const t_columnEntry& column = m_columnInfo[col];
            if (column.shown && column.order == pos) {
                InsertVisibleColumn(visible++, col);
            }
        }
    }
}

void wxListCtrlEx::InsertVisibleColumn(int visibleIndex, unsigned int col)
{
    // The mapping slot is filled, and the framework column is inserted at the same visible index.
    m_visibleColumnMapping[static_cast<size_t>(visibleIndex)] = static_cast<int>(col);
    const t_columnEntry& column = m_columnInfo[col];
    InsertColumn(visibleIndex, column.name, column.align, column.width);
}

bool wxListCtrlEx::ReadColumnWidths(unsigned int widthsOption)
{
    // Holding Shift, Alt and Ctrl together while widths are read keeps the described default
    // widths.
    if (wxGetKeyState(WXK_SHIFT) && wxGetKeyState(WXK_ALT) && wxGetKeyState(WXK_CONTROL)) {
        return false;
    }
    COptions* options = COptions::Get();
    // False also when there is no options object.
    return options && column_settings::ApplyWidths(m_columnInfo, options->GetStringOption(widthsOption));
}

void wxListCtrlEx::SaveColumnWidths(unsigned int widthsOption)
{
    std::vector<int> widths;
    for (unsigned int col = 0; col < m_columnInfo.size(); ++col) {
        const int visible = GetColumnVisibleIndex(static_cast<int>(col));
        // Hidden columns save the width they had when hidden (ShowColumn stores it), so every
        // column gets a width.
        widths.push_back(visible != -1 ? GetColumnWidth(visible) : m_columnInfo[col].width);
    }
    if (COptions* options = COptions::Get()) {
        options->SetStringOption(widthsOption, column_settings::WidthsText(widths));
    }
}

void wxListCtrlEx::SaveColumnSettings(int widthsOption, int shownOption, int orderOption)
{
    COptions* options = COptions::Get();
    // Nothing is saved, widths included, without an options object.
    if (!options) {
        return;
    }
    if (widthsOption != -1) {
        SaveColumnWidths(static_cast<unsigned int>(widthsOption));
    }
    if (shownOption != -1) {
        options->SetStringOption(static_cast<unsigned int>(shownOption), column_settings::ShownText(m_columnInfo));
    }
    if (orderOption != -1) {
        options->SetStringOption(static_cast<unsigned int>(orderOption), column_settings::OrderText(m_columnInfo));
    }
}

int wxListCtrlEx::GetColumnVisibleIndex(int col) const
{
    const int count = GetColumnCount();
    // Bounded by both the framework's column count and the mapping size; slots past the count can
    // hold leftovers from shifting.
    for (int i = 0; i < count && static_cast<size_t>(i) < m_visibleColumnMapping.size(); ++i) {
        if (m_visibleColumnMapping[static_cast<size_t>(i)] == col) {
            return i;
        }
    }
    return -1;
}

int wxListCtrlEx::SortIndicatorColumn(bool& ascending) const
{
    const int visible = GetSortIndicator();
    ascending = IsAscendingSortIndicator();
    if (visible < 0 || visible >= GetColumnCount() || static_cast<size_t>(visible) >= m_visibleColumnMapping.size()) {
        return -1;
    }
    // The arrow's visible index is turned back into a description index, so it can follow its
    // column across shows, hides and moves.
    return m_visibleColumnMapping[static_cast<size_t>(visible)];
}

void wxListCtrlEx::RestoreSortIndicator(int col, bool ascending)
{
    // The arrow goes back onto the same described column at its new visible index, or is removed
    // when that column is now hidden.
    const int visible = col == -1 ? -1 : GetColumnVisibleIndex(col);
    if (visible == -1) {
        RemoveSortIndicator();
    }
    else {
        wxListCtrl::ShowSortIndicator(visible, ascending);
    }
}

void wxListCtrlEx::ShowColumn(unsigned int col, bool show)
{
    // An out-of-range index, or a column already in the requested state, changes nothing.
    if (col >= m_columnInfo.size() || m_columnInfo[col].shown == show) {
        return;
    }
    bool ascending = true;
    // Read before the columns change, because visible indices shift afterwards.
    const int sortCol = SortIndicatorColumn(ascending);
    t_columnEntry& column = m_columnInfo[col];
    const int count = GetColumnCount();
    if (show) {
        // The new visible index is the number of other shown columns ordered before this one: with
        // shown orders 0, 1 and 3, showing the column at order 2 gives index 2.
        int pos = 0;
        for (const t_columnEntry& other : m_columnInfo) {
            if (&other != &column && other.shown && other.order < column.order) {
                ++pos;
            }
        }
        // Shifts the entries from pos onwards right by one, starting at the end; slot count exists
        // because the column is hidden, so count is below the mapping size.
        for (int i = count; i > pos; --i) {
            m_visibleColumnMapping[static_cast<size_t>(i)] = m_visibleColumnMapping[static_cast<size_t>(i - 1)];
        }
        column.shown = true;
        InsertVisibleColumn(pos, col);
    }
    else {
        const int pos = GetColumnVisibleIndex(static_cast<int>(col));
        if (pos == -1) {
            return;
        }
        // The current width is kept so that showing the column again, or saving, reuses it.
        column.width = GetColumnWidth(pos);
        // Closes the gap by shifting the entries after pos left by one.
        for (int i = pos; i + 1 < count; ++i) {
            m_visibleColumnMapping[static_cast<size_t>(i)] = m_visibleColumnMapping[static_cast<size_t>(i + 1)];
        }
        column.shown = false;
        DeleteColumn(pos);
    }
    RestoreSortIndicator(sortCol, ascending);
}

void wxListCtrlEx::MoveColumn(unsigned int col, unsigned int newPos)
{
    if (col >= m_columnInfo.size() || newPos >= m_columnInfo.size()) {
        return;
    }
    t_columnEntry& column = m_columnInfo[col];
    if (column.order == newPos) {
        return;
    }
    bool ascending = true;
    const int sortCol = SortIndicatorColumn(ascending);

    const unsigned int oldPos = column.order;
    // Renumbers the other columns: those after the old slot move down one, then those at or after
    // the new slot move up one, so the orders stay 0 to n-1. Moving C from 2 to 0 with A0 B1 C2: A
    // becomes 1, B becomes 2, and C is set to 0 below.
    for (t_columnEntry& other : m_columnInfo) {
        if (&other == &column) {
            continue;
        }
        if (other.order > oldPos) {
            --other.order;
        }
        if (other.order >= newPos) {
            ++other.order;
        }
    }

    // A shown column is taken out and reinserted at its new visible index; a hidden column only
    // changes its order.
    if (column.shown) {
        const int visible = GetColumnVisibleIndex(static_cast<int>(col));
        const int count = GetColumnCount();
        if (visible != -1) {
            column.width = GetColumnWidth(visible);
            for (int i = visible; i + 1 < count; ++i) {
                m_visibleColumnMapping[static_cast<size_t>(i)] = m_visibleColumnMapping[static_cast<size_t>(i + 1)];
            }
            DeleteColumn(visible);
            // Counts the other shown columns, with their updated orders, that come before newPos.
            int pos = 0;
            for (const t_columnEntry& other : m_columnInfo) {
                if (&other != &column && other.shown && other.order < newPos) {
                    ++pos;
                }
            }
            // After the delete the list has count-1 columns; the entries from pos onwards move
            // right to make room for the reinsert.
            for (int i = count - 1; i > pos; --i) {
                m_visibleColumnMapping[static_cast<size_t>(i)] = m_visibleColumnMapping[static_cast<size_t>(i - 1)];
            }
            InsertVisibleColumn(pos, col);
        }
    }
    // The loops above skip this column by address, so its order is set only once it has been
    // reinserted.
    column.order = newPos;
    RestoreSortIndicator(sortCol, ascending);
}

void wxListCtrlEx::ShowColumnEditor()
{
    // order[pos] becomes the description index listed in editor row pos.
    std::vector<unsigned int> order(m_columnInfo.size());
    CColumnEditDialog dialog(order);
    if (!dialog.Load(this, wxS("ID_COLUMN_SETUP")) || !dialog.Init()) {
        // A dialog that fails to load or initialise gives a bell and no editor.
        wxBell();
        return;
    }
    auto* list = dynamic_cast<wxCheckListBox*>(dialog.FindWindow(XRCID("ID_ACTIVE")));
    // Rows are listed in the current display order, each checked when its column is shown.
    for (unsigned int pos = 0; pos < m_columnInfo.size(); ++pos) {
        for (unsigned int col = 0; col < m_columnInfo.size(); ++col) {
            if (m_columnInfo[col].order == pos) {
                order[pos] = col;
                list->Append(m_columnInfo[col].name);
                list->Check(pos, m_columnInfo[col].shown);
            }
        }
    }
    dialog.GetSizer()->Fit(&dialog);
    if (dialog.ShowModal() != wxID_OK) {
        return;
    }
    // Moving the column of row pos to position pos, for pos going up from 0, builds the new order
    // from left to right; earlier moves are not disturbed because later moves only push orders of
    // pos and above.
    for (unsigned int pos = 0; pos < order.size(); ++pos) {
        const unsigned int col = order[pos];
        bool shown = list->IsChecked(pos);
        // Description column 0 always stays shown: unchecking it brings a message and it is shown
        // anyway.
        if (col == 0 && !shown) {
            shown = true;
            wxMessageBoxEx(_("The filename column cannot be hidden."));
        }
        MoveColumn(col, pos);
        if (m_columnInfo[col].shown != shown) {
            ShowColumn(col, shown);
        }
    }
    Refresh();
}

// ---- Rows

void wxListCtrlEx::UpdateItemCount(long count)
{
    SetItemCount(count);
}

void wxListCtrlEx::RefreshList(bool eraseBackground)
{
    Refresh(eraseBackground);
}

bool wxListCtrlEx::HasSelection() const
{
    // A start of -1 searches from the first row.
    return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) != -1;
}

long wxListCtrlEx::GetFirstItem() const
{
    return GetItemCount() ? 0 : -1;
}

long wxListCtrlEx::GetLastItem() const
{
    return GetItemCount() - 1;
}

long wxListCtrlEx::GetBottomItem() const
{
    const long count = GetItemCount();
    if (!count) {
        return -1;
    }
    // The last row of the visible page, capped at the last row: with 100 rows, top 95 and 20 per
    // page, min(99, 114) gives 99.
    return std::min(count - 1, GetTopItem() + GetCountPerPage() - 1);
}

bool wxListCtrlEx::Valid(long item) const
{
    return item >= 0 && item < GetItemCount();
}

wxRect wxListCtrlEx::GetItemAreaRect() const
{
    wxRect area(GetClientAreaOrigin(), GetClientSize());
    wxRect first;
    // Row 0's top in client coordinates marks where rows begin below the header; the area is moved
    // and shortened by that much.
    if (GetItemCount() && GetItemRect(0, first)) {
        area.y += first.y;
        area.height -= first.y;
    }
    return area;
}

void wxListCtrlEx::ScrollItemToTop(long item)
{
    const long top = GetTopItem();
    wxRect rect;
    // Nothing scrolls when the row is already on top or the top row's rectangle cannot be read.
    if (item == top || !GetItemRect(top, rect)) {
        return;
    }
    // The distance is the number of rows times one row's height: item 30 with top 10 and 20-pixel
    // rows scrolls 400 pixels; an item above the top gives a negative distance.
    ScrollList(0, static_cast<int>((item - top) * rect.GetHeight()));
}

wxString wxListCtrlEx::OnGetItemText(long item, long column) const
{
    // A column outside the mapping gives empty text.
    if (column < 0 || static_cast<size_t>(column) >= m_visibleColumnMapping.size()) {
        return wxString();
    }
    return GetItemColumnText(item, static_cast<unsigned int>(m_visibleColumnMapping[static_cast<size_t>(column)]));
}

wxString wxListCtrlEx::GetItemColumnText(long, unsigned int) const
{
    // The base list has no rows of its own; derived lists override this.
    return wxString();
}

// ---- Type-ahead

void wxListCtrlEx::SetTypeAheadClock(Clock clock)
{
    m_clock = std::move(clock);
}

int64_t wxListCtrlEx::Now() const
{
    if (m_clock) {
        return m_clock();
    }
    // Only differences between two readings are used, for the type-ahead pause.
    return CMonotonicClock::ElapsedMilliseconds(0, CMonotonicClock::Now());
}

void wxListCtrlEx::ClearSearchPrefix()
{
    m_prefix.clear();
}

void wxListCtrlEx::OnKeyDown(wxKeyEvent& event)
{
    if (!m_prefixSearchEnabled) {
        event.Skip();
        return;
    }
    const int code = event.GetKeyCode();
    // Navigation keys end the typed word and keep their usual action.
    switch (code) {
    case WXK_LEFT:
    case WXK_RIGHT:
    case WXK_UP:
    case WXK_DOWN:
    case WXK_HOME:
    case WXK_END:
        ClearSearchPrefix();
        event.Skip();
        return;
    default:
        break;
    }
    // Alt without Ctrl leaves the key to others; Alt with Ctrl still goes on to type-ahead.
    if (event.AltDown() && !event.ControlDown()) {
        event.Skip();
        return;
    }

    wxChar keypad = 0;
    // Keypad keys become the characters they print, so NUMPAD7 searches for '7'.
    if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9) {
        keypad = static_cast<wxChar>('0' + (code - WXK_NUMPAD0));
    }
    else if (code == WXK_NUMPAD_MULTIPLY) {
        keypad = '*';
    }
    else if (code == WXK_NUMPAD_ADD) {
        keypad = '+';
    }
    else if (code == WXK_NUMPAD_SUBTRACT) {
        keypad = '-';
    }
    else if (code == WXK_NUMPAD_DIVIDE) {
        keypad = '/';
    }
    if (keypad) {
        HandlePrefixSearch(keypad);
        // With a modifier held, the key both searches and goes on to other handlers.
        if (event.HasAnyModifiers()) {
            event.Skip();
        }
        return;
    }

    // In wx, codes under 300 are character codes and higher ones are special keys; keypad decimal
    // is the one special key taken as a character.
    if (code < 300 || code == WXK_NUMPAD_DECIMAL) {
        const wxChar c = event.GetUnicodeKey();
        // No Unicode key, control characters, and Space with Ctrl or Alt are left to the
        // framework.
        if (c == WXK_NONE || c < ' ' || (c == ' ' && (event.ControlDown() || event.AltDown()))) {
            event.Skip();
            return;
        }
        HandlePrefixSearch(c);
        return;
    }
    event.Skip();
}

void wxListCtrlEx::HandlePrefixSearch(wxChar character)
{
    const int64_t now = Now();
    // -1 means no key has been typed yet; a pause of kPrefixResetMs or more starts a new word.
    if (m_lastKeyTime != -1 && now - m_lastKeyTime >= kPrefixResetMs) {
        m_prefix.clear();
    }
    m_lastKeyTime = now;

    const wxString oldPrefix = m_prefix;
    wxString candidate = oldPrefix + character;

    const long current = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    bool bell;
    // The bell rings only when the selected row matched the old word (or nothing is selected and
    // there was no word), so after a first miss the next misses stay silent.
    if (current == -1) {
        bell = oldPrefix.empty();
    }
    else {
        bell = StartsWithNoCase(GetItemColumnText(current, 0), oldPrefix);
    }

    // The search starts at the selected row, so that row stays when it still matches, and wraps
    // around the list.
    long target = FindItemWithPrefix(candidate, current == -1 ? 0 : current);
    // With rows "apple", "avocado", "banana", "apple" selected and word "a", typing a again finds
    // no "aa", so the search for "a" resumes from row 1 and picks "avocado"; the word stays "a".
    if (target == -1 && oldPrefix.size() == 1 && oldPrefix[0] == character && current != -1 && bell) {
        // The same letter again: the next row that starts with it.
        candidate = oldPrefix;
        target = FindItemWithPrefix(oldPrefix, current + 1);
    }
    // The word keeps the new character even after a miss, so later keys extend it until the pause
    // resets it.
    m_prefix = candidate;

    if (target == -1) {
        if (bell) {
            wxBell();
        }
        return;
    }
    // Every selected row is cleared first, so the target ends up as the only selected and focused
    // row.
    for (long item = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
         item = GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        SetItemState(item, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
    SetItemState(target, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    EnsureVisible(target);
}

long wxListCtrlEx::FindItemWithPrefix(const wxString& prefix, long start) const
{
    const long count = GetItemCount();
    // Visits each row once, wrapping around: start 3 in 5 rows gives 3, 4, 0, 1, 2. With no rows
    // the loop never runs, so there is no modulo by zero.
    for (long i = start; i < start + count; ++i) {
        const long item = i % count;
        if (StartsWithNoCase(GetItemColumnText(item, 0), prefix)) {
            return item;
        }
    }
    return -1;
}

// ---- Sort arrows

void wxListCtrlEx::ShowSortIndicator(int column, int direction)
{
    if (column < 0 || column >= GetColumnCount()) {
        return;
    }
    // -1 removes the arrow, but only when it is on this column.
    if (direction == -1) {
        if (GetSortIndicator() == column) {
            RemoveSortIndicator();
        }
        return;
    }
    // Direction 0 shows ascending; any other value shows descending.
    wxListCtrl::ShowSortIndicator(column, direction == 0);
}

// ---- Label editing

void wxListCtrlEx::CancelLabelEdit()
{
    if (GetEditControl()) {
        // true cancels the edit; nothing happens when no edit is open.
        EndEditLabel(true);
    }
}

void wxListCtrlEx::SetLabelEditBlock(bool block)
{
    // A counter, so blocks can nest; each block cancels an open edit, and unblocking never goes
    // below zero.
    if (block) {
        CancelLabelEdit();
        ++m_blockedLabelEditing;
    }
    else if (m_blockedLabelEditing > 0) {
        --m_blockedLabelEditing;
    }
}

void wxListCtrlEx::OnBeginLabelEdit(wxListEvent& event)
{
    // Vetoed while any block is active or when the derived list refuses; the base list refuses
    // every rename.
    if (m_blockedLabelEditing > 0 || !CanBeginRename(event)) {
        event.Veto();
    }
}

void wxListCtrlEx::OnEndLabelEdit(wxListEvent& event)
{
    // A cancelled edit is left alone; a false from OnRenameAccepted vetoes the change, keeping the
    // old label.
    if (event.IsEditCancelled()) {
        return;
    }
    if (!OnRenameAccepted(event)) {
        event.Veto();
    }
}

// ---- Header width floor

void wxListCtrlEx::OnColumnResized(wxListEvent& event)
{
    // Set on the first border drag and never cleared; m_columnDragging tells a drag in progress
    // from its end.
    m_headerTrackSeen = true;
    m_columnDragging = event.GetEventType() == wxEVT_LIST_COL_DRAGGING;
    event.Skip();
}

void wxListCtrlEx::OnHeaderIdle(wxIdleEvent& event)
{
    // The header applies a dragged width in its own idle time, just before
    // this event.
    event.Skip();
    // Once any border drag has been seen, every idle pass outside a drag applies the floor.
    if (m_headerTrackSeen && !m_columnDragging) {
        EnforceMinimumWidths();
    }
}

void wxListCtrlEx::EnforceMinimumWidths()
{
    for (int column = 0; column < GetColumnCount(); ++column) {
        // Only columns under the floor are changed.
        if (GetColumnWidth(column) < column_settings::kMinWidth) {
            SetColumnWidth(column, column_settings::kMinWidth);
        }
    }
}

// ---- After-scroll

void wxListCtrlEx::PostAfterScrollEvent()
{
    // Queued rather than handled now, so OnAfterScroll runs after the framework has finished with
    // the triggering event; the queue takes ownership of the new event.
    QueueEvent(new wxCommandEvent(ksEVT_LISTCTRLEX_AFTER_SCROLL, -1));
}

void wxListCtrlEx::OnScrollEvent(wxEvent& event)
{
    // Skip lets the framework carry out the scroll as usual.
    event.Skip();
    PostAfterScrollEvent();
}

void wxListCtrlEx::OnItemFocusedOrSelected(wxListEvent& event)
{
    event.Skip();
    PostAfterScrollEvent();
}

void wxListCtrlEx::OnAfterScrollEvent(wxCommandEvent&)
{
    OnAfterScroll();
}

// ---- CLabelEditBlocker

CLabelEditBlocker::CLabelEditBlocker(wxListCtrlEx& listCtrl)
    : m_listCtrl(listCtrl)
{
    // Paired with the destructor, so each blocker adds exactly one level of blocking and removes
    // it when it ends.
    m_listCtrl.SetLabelEditBlock(true);
}

CLabelEditBlocker::~CLabelEditBlocker()
{
    m_listCtrl.SetLabelEditBlock(false);
}
