/*
 * Draws and tracks a selection of whole lines in a scrolled window whose lines all share one
 * height. SetLineHeight and SetLineCount reset the scroll range through AdjustView. Mouse presses
 * change the set of selected lines and the focused line, which OnPaint then draws, and each change
 * is announced to the owner as a wxEVT_LISTBOX command event. When the line count shrinks,
 * selected and focused lines past it are dropped.
 */
#include "interface/filters/custom_height_list_ctrl.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>

wxBEGIN_EVENT_TABLE(wxCustomHeightListCtrl, wxScrolledWindow)
    EVT_PAINT(wxCustomHeightListCtrl::OnPaint)
    EVT_MOUSE_EVENTS(wxCustomHeightListCtrl::OnMouseEvent)
wxEND_EVENT_TABLE()

wxCustomHeightListCtrl::wxCustomHeightListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                               const wxSize& size, long style, const wxString& name)
    : wxScrolledWindow(parent, id, pos, size, style, name)
{
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
}

void wxCustomHeightListCtrl::SetLineHeight(int height)
{
    m_lineHeight = height;
    AdjustView();
}

void wxCustomHeightListCtrl::SetLineCount(int count)
{
    m_selectedLines.erase(m_selectedLines.lower_bound(count), m_selectedLines.end());
    if (m_focusedLine >= count) {
        m_focusedLine = -1;
    }
    m_lineCount = count;
    AdjustView();
}

void wxCustomHeightListCtrl::AdjustView()
{
    int x = 0;
    int y = 0;
    GetViewStart(&x, &y);
    // One scroll unit is one line, so the range is m_lineCount units, and the current vertical
    // start is kept.
    SetScrollbars(0, m_lineHeight, 0, m_lineCount, 0, y);
    Refresh();
}

void wxCustomHeightListCtrl::SelectLine(int line)
{
    m_selectedLines.clear();
    m_focusedLine = line;
    if (line != -1) {
        m_selectedLines.insert(line);
    }
    Refresh();
}

void wxCustomHeightListCtrl::ClearSelection()
{
    m_selectedLines.clear();
    m_focusedLine = -1;
    Refresh();
}

void wxCustomHeightListCtrl::AllowSelection(bool allow)
{
    m_allowSelection = allow;
    if (!allow) {
        m_selectedLines.clear();
        m_focusedLine = -1;
    }
    Refresh();
}

void wxCustomHeightListCtrl::SetFocus()
{
    wxWindow::SetFocus();
}

void wxCustomHeightListCtrl::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    // Shifts the origin so lines are drawn at their unscrolled positions.
    PrepareDC(dc);

    const int width = GetClientSize().x;
    const wxPen focusPen(*wxBLACK, 1, wxPENSTYLE_DOT);

    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
    for (const int line : m_selectedLines) {
        // A focused line that is also selected gets the dotted outline on top of the highlight.
        dc.SetPen(line == m_focusedLine ? focusPen : *wxTRANSPARENT_PEN);
        dc.DrawRectangle(0, line * m_lineHeight, width, m_lineHeight);
    }
    // A focused but unselected line gets only the dotted outline, on the window background.
    if (m_focusedLine != -1 && !m_selectedLines.count(m_focusedLine)) {
        dc.SetPen(focusPen);
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
        dc.DrawRectangle(0, m_focusedLine * m_lineHeight, width, m_lineHeight);
    }
}

void wxCustomHeightListCtrl::OnMouseEvent(wxMouseEvent& event)
{
    bool changed = false;
    if (event.ButtonDown() && m_allowSelection) {
        const wxPoint pos = CalcUnscrolledPosition(event.GetPosition());
        const int line = m_lineHeight > 0 ? pos.y / m_lineHeight : 0;
        // A press above the first line or below the last empties the selection; it counts as a
        // change only if something was selected.
        if (pos.y < 0 || line >= m_lineCount) {
            changed = !m_selectedLines.empty();
            m_selectedLines.clear();
            m_focusedLine = -1;
        }
        else {
            if (event.ShiftDown()) {
                const int from = std::min(line, m_focusedLine == -1 ? 0 : m_focusedLine);
                const int to = std::max(line, m_focusedLine == -1 ? 0 : m_focusedLine);
                for (int i = from; i <= to; ++i) {
                    changed |= m_selectedLines.insert(i).second;
                }
            }
            else if (event.ControlDown()) {
                // Ctrl toggles the pressed line.
                if (!m_selectedLines.erase(line)) {
                    m_selectedLines.insert(line);
                }
                changed = true;
            }
            else {
                // A plain press leaves only this line selected; it is a change unless that line
                // was already the whole selection.
                changed = m_selectedLines.size() != 1 || !m_selectedLines.count(line);
                m_selectedLines.clear();
                m_selectedLines.insert(line);
            }
            m_focusedLine = line;
        }
        Refresh();
    }
    // Skipped so other handlers still receive the mouse event.
    event.Skip();

    if (changed) {
        // Sent after the selection is updated, so handlers read the new state through
        // GetSelection.
        wxCommandEvent selection(wxEVT_LISTBOX, GetId());
        selection.SetEventObject(this);
        ProcessWindowEvent(selection);
    }
}
