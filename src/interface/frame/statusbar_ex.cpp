/*
 * Wraps the framework's status bar so that every width change passes through m_columnWidths, which
 * answers GetFieldWidth and is resent whole to the base class on each change. Field numbers go
 * through GetFieldIndex, and OnSize adjusts the last fixed width when the frame's maximised state
 * flips.
 */
#include "interface/frame/statusbar_ex.h"

#include <wx/toplevel.h>

wxBEGIN_EVENT_TABLE(wxStatusBarEx, wxStatusBar)
    EVT_SIZE(wxStatusBarEx::OnSize)
wxEND_EVENT_TABLE()

namespace {

// Room left for the frame's corner while the frame is not maximised.
constexpr int kCornerWidth = 16;

}  // namespace

wxStatusBarEx::wxStatusBarEx(wxTopLevelWindow* parent)
    : wxStatusBar(parent, wxID_ANY, wxSTB_DEFAULT_STYLE, wxS("statusBar"))
    , m_pParent(parent)
{
}

int wxStatusBarEx::GetFieldIndex(int field) const
{
    const int count = GetFieldsCount();
    if (field >= 0) {
        wxCHECK_MSG(field < count, -1, "field <= GetFieldsCount()");
        return field;
    }
    // Negative numbers count from the end: with 3 fields, -1 gives 2, while -4 fails the check and
    // gives -1.
    wxCHECK_MSG(count + field >= 0, -1, "field >= 0");
    return count + field;
}

void wxStatusBarEx::SetFieldsCount(int number, const int* widths)
{
    wxCHECK_RET(number > 0, "number > 0");
    std::vector<int> newWidths(static_cast<size_t>(number), -1);
    if (widths) {
        newWidths.assign(widths, widths + number);
    }
    else {
        // Without widths, remaining fields keep their width and new ones get -1, an equal share:
        // {200, -1} grown to 3 fields becomes {200, -1, -1}.
        for (size_t i = 0; i < newWidths.size() && i < m_columnWidths.size(); ++i) {
            newWidths[i] = m_columnWidths[i];
        }
    }
    m_columnWidths = std::move(newWidths);
    wxStatusBar::SetFieldsCount(number, m_columnWidths.data());
}

void wxStatusBarEx::SetStatusWidths(int n, const int widths[])
{
    wxCHECK_RET(n == GetFieldsCount(), "n == GetFieldsCount()");
    wxCHECK_RET(widths, "widths");
    m_columnWidths.assign(widths, widths + n);
    wxStatusBar::SetStatusWidths(n, m_columnWidths.data());
}

void wxStatusBarEx::SetFieldWidth(int field, int width)
{
    const int index = GetFieldIndex(field);
    if (index < 0 || static_cast<size_t>(index) >= m_columnWidths.size()) {
        return;
    }
    m_columnWidths[index] = width;
    wxStatusBar::SetStatusWidths(static_cast<int>(m_columnWidths.size()), m_columnWidths.data());
}

int wxStatusBarEx::GetFieldWidth(int field) const
{
    const int index = GetFieldIndex(field);
    if (index < 0 || static_cast<size_t>(index) >= m_columnWidths.size()) {
        return 0;
    }
    return m_columnWidths[index];
}

void wxStatusBarEx::OnSize(wxSizeEvent& event)
{
    // Only a fixed last width is adjusted; a share already takes whatever room there is.
    if (!m_columnWidths.empty() && m_columnWidths.back() > 0) {
        const bool maximized = m_pParent->IsMaximized();
        // Acts only on a change, so repeated size events while maximised subtract 16 once.
        if (maximized != m_parentWasMaximized) {
            m_parentWasMaximized = maximized;
            m_columnWidths.back() += maximized ? -kCornerWidth : kCornerWidth;
            wxStatusBar::SetStatusWidths(static_cast<int>(m_columnWidths.size()), m_columnWidths.data());
            Refresh();
        }
    }
    // The base class still lays out the fields.
    event.Skip();
}

void wxStatusBarEx::DoUpdateStatusText(int number)
{
    wxRect rect;
    // An unknown field number invalidates nothing.
    if (GetFieldRect(number, rect)) {
        Refresh(true, &rect);
    }
}
