#pragma once

// The report list under every list of the client: a virtual list (rows are
// never stored; the derived list says how many there are and answers their
// texts) whose columns are described in code and laid out by three stored
// options, with a column editor, a 12-pixel floor for dragged column
// widths, type-ahead over the first column, header sort arrows, guarded
// in-place label editing, a deferred after-scroll notification and row
// queries for the auto-scrolling drop targets. GUI thread only.
//
// On GTK the list is the framework's generic one: its rows live in an
// inner main window, which receives keys, scrolling and drops; row
// rectangles are in the list's own client coordinates.

#include "interface/views/column_settings.h"
#include "interface/views/system_image_list.h"

#include <wx/listctrl.h>

#include <cstdint>
#include <functional>
#include <vector>

wxDECLARE_EVENT(ksEVT_LISTCTRLEX_AFTER_SCROLL, wxCommandEvent);

class wxListCtrlEx : public wxNavigationEnabled<wxListCtrl>, public CSystemImageList
{
public:
    wxListCtrlEx(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxLC_REPORT | wxLC_VIRTUAL,
                 const wxValidator& validator = wxDefaultValidator, const wxString& name = wxListCtrlNameStr);
    ~wxListCtrlEx() override;

    // Columns, by description index unless said otherwise. Described
    // before LoadColumnSettings creates them. The initial width is widened
    // for the list's font (column_settings::ScaledDefaultWidth); stored
    // widths replace it as they are.
    void AddColumn(const wxString& name, int align, int initialWidth, bool fixed = false);
    // The width of the 52 letters in the list's font.
    int FontLettersWidth() const;
    // Option indices of the widths, shown flags and order; -1 skips one.
    void LoadColumnSettings(int widthsOption, int shownOption, int orderOption);
    void SaveColumnSettings(int widthsOption, int shownOption, int orderOption);
    bool ReadColumnWidths(unsigned int widthsOption);
    void SaveColumnWidths(unsigned int widthsOption);
    void ShowColumn(unsigned int col, bool show);
    void MoveColumn(unsigned int col, unsigned int newPos);
    // -1 when the column is hidden or none exist.
    int GetColumnVisibleIndex(int col) const;
    void ShowColumnEditor();
    const std::vector<t_columnEntry>& GetColumnInfo() const { return m_columnInfo; }

    // Rows and selection.
    void UpdateItemCount(long count);
    void RefreshList(bool eraseBackground = true);
    bool HasSelection() const;
    long GetFirstItem() const;
    long GetLastItem() const;
    long GetBottomItem() const;
    bool Valid(long item) const;
    // The client area below the header (for a scrolled list: moved by row
    // 0's top, which lies above).
    wxRect GetItemAreaRect() const;
    void ScrollItemToTop(long item);

    // Type-ahead over the first column.
    void HandlePrefixSearch(wxChar character);
    long FindItemWithPrefix(const wxString& prefix, long start) const;
    void ClearSearchPrefix();
    void EnablePrefixSearch(bool enable) { m_prefixSearchEnabled = enable; }
    // Milliseconds of a monotonic clock for the type-ahead pause (tests set
    // their own); an empty function restores the real clock.
    using Clock = std::function<int64_t()>;
    void SetTypeAheadClock(Clock clock);

    // Direction 0 ascending, 1 descending, -1 none; `column` is visible.
    void ShowSortIndicator(int column, int direction);

    // In-place label editing.
    void CancelLabelEdit();
    void SetLabelEditBlock(bool block);

    wxString OnGetItemText(long item, long column) const override;

    // The inner window that holds the rows.
    wxWindow* GetMainWindow() const { return m_mainWindow; }

protected:
    virtual void OnAfterScroll() {}
    virtual void PostAfterScrollEvent();
    virtual wxString GetItemColumnText(long item, unsigned int column) const;
    virtual bool CanBeginRename(const wxListEvent&) const { return false; }
    virtual bool OnRenameAccepted(const wxListEvent&) { return false; }

    bool m_prefixSearchEnabled{};

private:
    void CreateVisibleColumns();
    void InsertVisibleColumn(int visibleIndex, unsigned int col);
    // The description index whose header shows the arrow, -1 when none, and
    // its direction.
    int SortIndicatorColumn(bool& ascending) const;
    void RestoreSortIndicator(int col, bool ascending);
    int64_t Now() const;

    void OnKeyDown(wxKeyEvent& event);
    void OnScrollEvent(wxEvent& event);
    void OnItemFocusedOrSelected(wxListEvent& event);
    void OnAfterScrollEvent(wxCommandEvent& event);
    void OnBeginLabelEdit(wxListEvent& event);
    void OnEndLabelEdit(wxListEvent& event);
    void OnColumnResized(wxListEvent& event);
    void OnHeaderIdle(wxIdleEvent& event);
    // Dragged column widths stop at 12 pixels.
    void EnforceMinimumWidths();

    wxWindow* m_mainWindow{};
    wxWindow* m_headerWindow{};
    // The user has dragged a column border.
    bool m_headerTrackSeen{};
    bool m_columnDragging{};
    int64_t m_lastKeyTime{-1};
    wxString m_prefix;
    Clock m_clock;

    std::vector<t_columnEntry> m_columnInfo;
    std::vector<int> m_visibleColumnMapping;
    int m_blockedLabelEditing{};
};

// Blocks in-place label editing of a list for its lifetime.
class CLabelEditBlocker
{
public:
    explicit CLabelEditBlocker(wxListCtrlEx& listCtrl);
    virtual ~CLabelEditBlocker();

    CLabelEditBlocker(const CLabelEditBlocker&) = delete;
    CLabelEditBlocker& operator=(const CLabelEditBlocker&) = delete;

private:
    wxListCtrlEx& m_listCtrl;
};
