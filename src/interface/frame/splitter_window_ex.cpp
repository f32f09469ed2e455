/*
 * Keeps the sash of a wxSplitterWindow stable across resizes, splits and unsplits by holding it in
 * three forms: m_relativeSash as a fraction of the split size, m_sashWhileUnsplit as the last
 * absolute position, and m_lastClientSize as the size the last layout used. SetSashPosition,
 * SetRelativeSashPosition and OnSashPositionChanging keep the fraction current. Unsplit saves the
 * absolute position, and PrepareSplit turns either form back into a position when a split is made
 * with position 0. OnSize moves the sash according to gravity and then applies the soft minimum
 * through CalcSoftLimit.
 */
#include "interface/frame/splitter_window_ex.h"

#include <wx/toplevel.h>

wxBEGIN_EVENT_TABLE(CSplitterWindowEx, wxSplitterWindow)
    EVT_SIZE(CSplitterWindowEx::OnSize)
wxEND_EVENT_TABLE()

CSplitterWindowEx::CSplitterWindowEx(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                     long style, const wxString& name)
    : wxSplitterWindow(parent, id, pos, size, style, name)
{
}

void CSplitterWindowEx::SetSashGravity(double gravity)
{
    // OnSize handles 0.5 and 1 specially and treats any other value like 0.
    wxASSERT(gravity == 0.0 || gravity == 0.5 || gravity == 1.0);
    wxSplitterWindow::SetSashGravity(gravity);
}

void CSplitterWindowEx::SetMinimumPaneSize(int paneSize, int paneSize_soft)
{
    wxASSERT(paneSize_soft >= paneSize || paneSize_soft == -1);
    wxSplitterWindow::SetMinimumPaneSize(paneSize);
    m_softMinimum = paneSize_soft;
}

int CSplitterWindowEx::SplitSize(const wxSize& size) const
{
    return GetSplitMode() == wxSPLIT_VERTICAL ? size.GetWidth() : size.GetHeight();
}

int CSplitterWindowEx::SplitSize() const
{
    return SplitSize(GetClientSize());
}

void CSplitterWindowEx::SetRelativeSashPosition(double relative_sash_position)
{
    wxASSERT(relative_sash_position >= 0 && relative_sash_position <= 1);
    // The absolute position comes from the current split size; 0.25 of a 400-pixel width gives
    // 100.
    wxSplitterWindow::SetSashPosition(static_cast<int>(SplitSize() * relative_sash_position), true);
    m_relativeSash = relative_sash_position;
}

void CSplitterWindowEx::SetSashPosition(int position)
{
    if (!IsSplit()) {
        m_sashWhileUnsplit = position;
        return;
    }
    const int size = SplitSize();
    // Zero means the middle: a size of 500 gives 250.
    if (position == 0) {
        position = size / 2;
    }
    else if (position < 0 && GetSashGravity() == 1.0) {
        // A negative value counts from the far end: size 500, sash 4 and position -100 give 396,
        // so the second pane keeps 100 pixels.
        position = size - GetSashSize() + position;
    }
    wxSplitterWindow::SetSashPosition(position, true);
    // Before the first layout the size can be 0, and dividing by it would spoil the stored
    // fraction.
    if (size > 0) {
        m_relativeSash = static_cast<double>(position) / size;
    }
}

int CSplitterWindowEx::GetSashPosition() const
{
    // While unsplit, the position saved by Unsplit or SetSashPosition is returned unchanged.
    if (!IsSplit() && m_sashWhileUnsplit != -1) {
        return m_sashWhileUnsplit;
    }
    int position = wxSplitterWindow::GetSashPosition();
    if (GetSashGravity() == 1.0) {
        // This undoes the far-end conversion of SetSashPosition: 396 + 4 - 500 gives -100 again.
        position += GetSashSize() - SplitSize();
    }
    return position;
}

void CSplitterWindowEx::Initialize(wxWindow* window)
{
    wxSplitterWindow::Initialize(window);
    SizeWindows();
}

bool CSplitterWindowEx::Unsplit(wxWindow* toRemove)
{
    // The position is saved in the form GetSashPosition reports, negative from the far end under
    // gravity 1, so PrepareSplit can restore it.
    m_sashWhileUnsplit = wxSplitterWindow::GetSashPosition();
    if (GetSashGravity() == 1.0) {
        m_sashWhileUnsplit += GetSashSize() - SplitSize();
    }
    return wxSplitterWindow::Unsplit(toRemove);
}

bool CSplitterWindowEx::SplitVertically(wxWindow* window1, wxWindow* window2, int sashPosition)
{
    // PrepareSplit may replace a zero position through the reference before the base class uses
    // it.
    PrepareSplit(window1, window2, sashPosition, false);
    return wxSplitterWindow::SplitVertically(window1, window2, sashPosition);
}

bool CSplitterWindowEx::SplitHorizontally(wxWindow* window1, wxWindow* window2, int sashPosition)
{
    PrepareSplit(window1, window2, sashPosition, true);
    return wxSplitterWindow::SplitHorizontally(window1, window2, sashPosition);
}

void CSplitterWindowEx::PrepareSplit(wxWindow* window1, wxWindow* window2, int& position, bool horizontal)
{
    const wxSize clientSize = GetClientSize();
    const int size = horizontal ? clientSize.GetHeight() : clientSize.GetWidth();
    if (position == 0) {
        if (GetSashGravity() == 0.5) {
            // Gravity 0.5 restores the stored proportion: 0.3 of 600 gives 180.
            position = static_cast<int>(size * m_relativeSash);
        }
        else if (m_sashWhileUnsplit != -1) {
            // A negative saved value counts from the far end: size 600, sash 4 and saved -100 give
            // 496.
            position = m_sashWhileUnsplit >= 0 ? m_sashWhileUnsplit : size + m_sashWhileUnsplit - GetSashSize();
        }
    }
    // Recording the size here gives OnSize a baseline for the first resize after the split.
    m_lastClientSize = clientSize;
    if (window1 && window2) {
        // Keeps keyboard tab order matching the visual order of the panes.
        window1->MoveBeforeInTabOrder(window2);
    }
}

int CSplitterWindowEx::OnSashPositionChanging(int newSashPosition)
{
    // The soft limit goes first; the base class then enforces the hard minimum and may return -1
    // to refuse the move.
    newSashPosition = CalcSoftLimit(newSashPosition);
    newSashPosition = wxSplitterWindow::OnSashPositionChanging(newSashPosition);
    const int size = SplitSize();
    if (newSashPosition != -1 && size > 0) {
        m_relativeSash = static_cast<double>(newSashPosition) / size;
    }
    return newSashPosition;
}

int CSplitterWindowEx::CalcSoftLimit(int position) const
{
    if (m_softMinimum == -1) {
        return position;
    }
    const int size = SplitSize();
    // On small splitters the soft minimum is capped at half the size: size 200 and soft minimum
    // 150 give a limit of 100.
    const int limit = std::min(m_softMinimum, size / 2);
    if (position < limit) {
        return limit;
    }
    if (position > size - limit - GetSashSize()) {
        // The max keeps the result at least the limit when the splitter is too small for both
        // panes.
        return std::max(size - limit - GetSashSize(), limit);
    }
    return position;
}

void CSplitterWindowEx::OnSize(wxSizeEvent& event)
{
    wxWindow* top = wxGetTopLevelParent(this);
    auto* frame = wxDynamicCast(top, wxTopLevelWindow);
    wxASSERT_MSG(frame, "should have a top level parent!");
    // A minimized window's size is not used; clearing the stored size makes the next OnSize skip
    // the gravity step because old is 0.
    if (frame && frame->IsIconized()) {
        m_lastClientSize = wxSize();
        event.Skip();
        return;
    }

    if (IsSplit()) {
        const wxSize clientSize = GetClientSize();
        const int size = SplitSize(clientSize);
        const int old = SplitSize(m_lastClientSize);
        int position = wxSplitterWindow::GetSashPosition();
        if (old != 0) {
            const double gravity = GetSashGravity();
            if (gravity == 0.5) {
                position = static_cast<int>(size * m_relativeSash);
            }
            else if (gravity == 1.0) {
                if (size != old) {
                    // The sash moves by the change so the second pane keeps its size: from 500 to
                    // 600 wide, 396 becomes 496.
                    position = std::max(position + size - old, GetMinimumPaneSize());
                }
            }
            else if (position > size - GetMinimumPaneSize() - GetSashSize()) {
                // The first pane keeps its size, but the sash is pulled in so the second pane
                // keeps at least the hard minimum.
                position = size - GetMinimumPaneSize() - GetSashSize();
            }
        }
        // A sash within 5 pixels of the end is pulled back to 40 pixels from it, and never to less
        // than 10.
        if (position >= size - 5) {
            position = std::max(10, size - 40);
        }
        position = CalcSoftLimit(position);
        // The sash is moved only when its position changed.
        if (position != wxSplitterWindow::GetSashPosition()) {
            wxSplitterWindow::SetSashPosition(position, true);
        }
        m_lastClientSize = clientSize;
    }
    SizeWindows();
}
