#pragma once

// The program's notebooks: pages in the keyboard tab order in page order,
// highlighted pages (cleared when selected), renaming, moving to the next or
// previous page with wrap-around, borderless internal panes and the tab art
// whose tabs never shrink for one caption.

#include <wx/aui/auibook.h>

#include <vector>

class wxAuiNotebookEx : public wxAuiNotebook
{
public:
    wxAuiNotebookEx() = default;

    bool AddPage(wxWindow* page, const wxString& caption, bool select = false,
                 const wxBitmapBundle& bitmap = wxBitmapBundle());
    bool InsertPage(size_t pageIdx, wxWindow* page, const wxString& caption, bool select = false,
                    const wxBitmapBundle& bitmap = wxBitmapBundle());
    bool RemovePage(size_t page) override;

    // False for a page index past the last page.
    bool SetPageText(size_t page, const wxString& text) override;

    // The selected page is never highlighted; an index past the last page
    // changes nothing.
    void Highlight(size_t page, bool highlight = true);
    bool IsHighlighted(size_t page) const;

    // The next (or previous) page, wrapping around at both ends.
    void AdvanceTab(bool forward);

    void SetExArtProvider();

    // Removes the borders of the internal panes.
    void AdjustPaneFlags();

private:
    void OnPageChanged(wxAuiNotebookEvent& event);
    void RepaintTabs();

    std::vector<bool> m_highlightFlags;

    wxDECLARE_EVENT_TABLE();
};
