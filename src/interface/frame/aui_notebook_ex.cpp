/*
 * Extends the AUI notebook with per-page highlight flags and a keyboard tab order that follows
 * page order. m_highlightFlags is indexed by page and may be shorter than the page list, with
 * missing entries reading as not highlighted. InsertPage and RemovePage shift it along with the
 * pages, OnPageChanged clears the flag of the newly selected page, and Highlight repaints every
 * tab strip so the tab art can draw the mark.
 */
#include "interface/frame/aui_notebook_ex.h"

#include "interface/frame/aui_tab_art_ex.h"

wxBEGIN_EVENT_TABLE(wxAuiNotebookEx, wxAuiNotebook)
    EVT_AUINOTEBOOK_PAGE_CHANGED(wxID_ANY, wxAuiNotebookEx::OnPageChanged)
wxEND_EVENT_TABLE()

bool wxAuiNotebookEx::AddPage(wxWindow* page, const wxString& caption, bool select, const wxBitmapBundle& bitmap)
{
    const bool added = wxAuiNotebook::AddPage(page, caption, select, bitmap);
    const size_t count = GetPageCount();
    if (count >= 2) {
        // Each new page follows the previous one in keyboard order; the tab strip goes after the
        // last page when tabs sit at the bottom, else before the first, matching what is seen.
        GetPage(count - 1)->MoveAfterInTabOrder(GetPage(count - 2));
    }
    if (wxAuiTabCtrl* strip = GetActiveTabCtrl(); strip && count > 0) {
        if (HasFlag(wxAUI_NB_BOTTOM)) {
            strip->MoveAfterInTabOrder(GetPage(count - 1));
        }
        else {
            strip->MoveBeforeInTabOrder(GetPage(0));
        }
    }
    return added;
}

bool wxAuiNotebookEx::InsertPage(size_t pageIdx, wxWindow* page, const wxString& caption, bool select,
                                 const wxBitmapBundle& bitmap)
{
    // Flags belong to pages: those at and after the new page move with them.
    if (pageIdx < m_highlightFlags.size()) {
        // Flags {false, true} and an insert at 0 give {false, false, true}, so the highlight stays
        // on its page; an index past the vector needs nothing, since missing entries read false.
        m_highlightFlags.insert(m_highlightFlags.begin() + pageIdx, false);
    }
    const bool inserted = wxAuiNotebook::InsertPage(pageIdx, page, caption, select, bitmap);
    // Takes the inserted flag out again when the base insert fails.
    if (!inserted && pageIdx < m_highlightFlags.size()) {
        m_highlightFlags.erase(m_highlightFlags.begin() + pageIdx);
    }
    return inserted;
}

bool wxAuiNotebookEx::RemovePage(size_t page)
{
    // Also reached through DeletePage() and the tabs' close buttons.
    const bool removed = wxAuiNotebook::RemovePage(page);
    if (removed && page < m_highlightFlags.size()) {
        m_highlightFlags.erase(m_highlightFlags.begin() + page);
    }
    return removed;
}

bool wxAuiNotebookEx::SetPageText(size_t page, const wxString& text)
{
    if (page >= GetPageCount()) {
        return false;
    }
    wxAuiNotebook::SetPageText(page, text);
    wxAuiTabCtrl* strip = nullptr;
    int index = 0;
    // After a split the page may sit in any strip, so the strip that holds it is refreshed.
    if (FindTab(GetPage(page), &strip, &index)) {
        strip->Refresh(true);
    }
    return true;
}

void wxAuiNotebookEx::Highlight(size_t page, bool highlight)
{
    if (GetSelection() == static_cast<int>(page)) {
        return;
    }
    wxCHECK_RET(page < m_tabs.GetPageCount(), "page < m_tabs.GetPageCount()");
    // Grows with false entries on demand.
    if (m_highlightFlags.size() < page + 1) {
        m_highlightFlags.resize(page + 1, false);
    }
    if (m_highlightFlags[page] == highlight) {
        return;
    }
    m_highlightFlags[page] = highlight;
    RepaintTabs();
}

bool wxAuiNotebookEx::IsHighlighted(size_t page) const
{
    return page < m_highlightFlags.size() && m_highlightFlags[page];
}

void wxAuiNotebookEx::RepaintTabs()
{
    // A page may sit in any strip once the user split the notebook.
    wxAuiPaneInfoArray& panes = m_mgr.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        // The notebook itself is skipped; the other pane windows are the tab strips.
        if (panes[i].window && panes[i].window != this) {
            panes[i].window->Refresh(true);
        }
    }
    if (wxAuiTabCtrl* strip = GetActiveTabCtrl()) {
        strip->Refresh(true);
    }
}

void wxAuiNotebookEx::AdvanceTab(bool forward)
{
    const int count = static_cast<int>(GetPageCount());
    if (count == 0) {
        return;
    }
    // With 3 pages, forward from page 2 gives 3 and wraps to 0, and backward from 0 gives -1 and
    // wraps to 2; with no selection (-1), forward picks 0.
    int target = GetSelection() + (forward ? 1 : -1);
    if (target < count) {
        if (target < 0) {
            target = count - 1;
        }
        SetSelection(target);
    }
    else {
        SetSelection(0);
    }
}

void wxAuiNotebookEx::SetExArtProvider()
{
    SetArtProvider(new wxAuiTabArtEx(std::make_shared<wxAuiTabArtExData>()));
}

void wxAuiNotebookEx::AdjustPaneFlags()
{
    wxAuiPaneInfoArray& panes = m_mgr.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        wxAuiPaneInfo pane = panes[i];
        pane.PaneBorder(false);
        // A pane that would become invalid keeps its old settings.
        wxCHECK2_MSG(pane.IsValid(), continue, "window settings and pane settings are incompatible");
        panes[i] = pane;
    }
    m_mgr.Update();
}

void wxAuiNotebookEx::OnPageChanged(wxAuiNotebookEvent& event)
{
    const int selection = GetSelection();
    // Clears the flag so the selected page is never marked; Skip lets other handlers see the
    // change.
    if (selection >= 0 && static_cast<size_t>(selection) < m_highlightFlags.size()) {
        m_highlightFlags[selection] = false;
    }
    event.Skip();
}
