/*
 * Tracks a top-level window's position, client size and maximised state from its size and move
 * events, and stores them as one text option. Each event records the geometry when the window is
 * neither minimised nor maximised, and restarts a one-shot timer. When the timer fires, Settle
 * either keeps that geometry as the settled one, or, if the window is maximised, puts back the
 * last settled normal geometry. Remember runs a pending settle before writing. Restore parses the
 * stored text, fits it to the union of the displays and applies it.
 */
#include "interface/app/window_state_manager.h"

#include "interface/app/options.h"

#include <wx/display.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <limits>
#include <vector>

namespace {

// How long the window must be quiet before its geometry is taken.
constexpr int kSettleMilliseconds = 250;

}  // namespace

// The timer's owner is this handler, so its expiry reaches the lambda bound below.
CWindowStateManager::CWindowStateManager(wxTopLevelWindow* window) : m_window(window), m_settleTimer(this)
{
    m_window->Bind(wxEVT_SIZE, &CWindowStateManager::OnSize, this);
    m_window->Bind(wxEVT_MOVE, &CWindowStateManager::OnMove, this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Settle(); });
}

CWindowStateManager::~CWindowStateManager()
{
    // Without unbinding, a window that outlives the manager would still dispatch to it.
    m_window->Unbind(wxEVT_SIZE, &CWindowStateManager::OnSize, this);
    m_window->Unbind(wxEVT_MOVE, &CWindowStateManager::OnMove, this);
}

void CWindowStateManager::Record()
{
    m_lastWindowPosition = m_window->GetPosition();
    m_lastWindowSize = m_window->GetClientSize();
}

void CWindowStateManager::Settle()
{
    // While minimised, the geometry last recorded is left as it is.
    if (m_window->IsIconized()) {
        return;
    }
    if (!m_window->IsMaximized()) {
        m_settled = true;
        m_settledPosition = m_lastWindowPosition;
        m_settledSize = m_lastWindowSize;
        return;
    }
    // What was taken on the way there was no normal geometry.
    m_lastMaximized = true;
    if (m_settled) {
        m_lastWindowPosition = m_settledPosition;
        m_lastWindowSize = m_settledSize;
    }
}

void CWindowStateManager::OnSize(wxSizeEvent& event)
{
    if (!m_window->IsIconized()) {
        m_lastMaximized = m_window->IsMaximized();
        if (!m_lastMaximized) {
            Record();
        }
    }
    // Each event restarts the timer, so Settle runs only 250 ms after the last event of a burst.
    m_settleTimer.StartOnce(kSettleMilliseconds);
    event.Skip();
}

void CWindowStateManager::OnMove(wxMoveEvent& event)
{
    if (!m_window->IsIconized() && !m_window->IsMaximized()) {
        Record();
    }
    m_settleTimer.StartOnce(kSettleMilliseconds);
    event.Skip();
}

void CWindowStateManager::Remember(unsigned int optionId)
{
    // A pending settle runs now, so in-between geometry from a maximise still in progress is not
    // stored.
    if (m_settleTimer.IsRunning()) {
        m_settleTimer.Stop();
        Settle();
    }
    // A -1 in either dimension means no usable size: nothing is written and the option keeps its
    // old text.
    if (m_lastWindowSize.x == -1 || m_lastWindowSize.y == -1) {
        return;
    }
    // For example, a normal window at (100, 50) with an 800x600 client area gives "0 100 50 800
    // 600 ".
    const wxString text = wxString::Format(wxS("%d "), m_lastMaximized ? 1 : 0) +
                          wxString::Format(wxS("%d %d "), m_lastWindowPosition.x, m_lastWindowPosition.y) +
                          wxString::Format(wxS("%d %d "), m_lastWindowSize.x, m_lastWindowSize.y);
    COptions::Get()->SetStringOption(optionId, text);
}

wxRect CWindowStateManager::UnionOf(const std::vector<wxRect>& displays)
{
    wxRect screen;
    for (const wxRect& rect : displays) {
        // The empty starting rect is replaced by the first display, and each later display widens
        // the union.
        screen = screen.IsEmpty() ? rect : screen.Union(rect);
    }
    return screen;
}

wxRect CWindowStateManager::GetScreenDimensions()
{
    std::vector<wxRect> displays;
    for (unsigned int i = 0; i < wxDisplay::GetCount(); ++i) {
        displays.push_back(wxDisplay(i).GetGeometry());
    }
    return UnionOf(displays);
}

bool CWindowStateManager::ReadStoredGeometry(const wxString& text, wxRect screen, bool& maximised,
                                             wxPoint& position, wxSize& size)
{
    std::vector<long> numbers;
    for (const wxString& piece : wxSplit(text, ' ', '\0')) {
        if (piece.empty()) {
            continue;
        }
        long value = 0;
        if (!piece.ToLong(&value, 10) || value < std::numeric_limits<int>::min() ||
            value > std::numeric_limits<int>::max()) {
            return false;
        }
        numbers.push_back(value);
    }
    // Exactly five integers are needed. Empty pieces from repeated spaces are skipped, and any
    // piece outside int range rejects the text.
    if (numbers.size() != 5 || numbers[3] <= 0 || numbers[4] <= 0) {
        return false;
    }
    if (screen.width <= 0 || screen.height <= 0) {
        // With no displays known, a huge screen at the origin keeps the clamps below from moving
        // the window.
        screen = wxRect(0, 0, 1000000000, 1000000000);
    }
    const long width = numbers[3];
    const long height = numbers[4];
    // Keeps at least 31 pixels between the left or top edge and the screen's far edge; for
    // example, on a 1920x1080 screen at the origin a stored x of 2500 becomes 1889.
    long x = std::min<long>(numbers[1], static_cast<long>(screen.x) + screen.width - 31);
    long y = std::min<long>(numbers[2], static_cast<long>(screen.y) + screen.height - 31);
    // If less than 30 pixels would stay right of the screen's left edge, x snaps to that edge; for
    // example, x -900 with width 800 gives -130 < 0, so x becomes 0.
    if (x + width - 30 < screen.x) {
        x = screen.x;
    }
    if (y + height - 30 < screen.y) {
        y = screen.y;
    }
    position = wxPoint(static_cast<int>(x), static_cast<int>(y));
    size = wxSize(static_cast<int>(width), static_cast<int>(height));
    maximised = numbers[0] != 0;
    return true;
}

bool CWindowStateManager::ReadStoredGeometry(unsigned int optionId, bool& maximised, wxPoint& position,
                                             wxSize& size) const
{
    // Holding Shift, Control and Alt opens the window as if nothing was stored.
    if (wxGetKeyState(WXK_SHIFT) && wxGetKeyState(WXK_CONTROL) && wxGetKeyState(WXK_ALT)) {
        return false;
    }
    return ReadStoredGeometry(COptions::Get()->GetStringOption(optionId), GetScreenDimensions(), maximised,
                              position, size);
}

bool CWindowStateManager::Restore(unsigned int optionId, const wxSize& defaultSize)
{
    wxPoint position(-1, -1);
    wxSize size = defaultSize;
    bool maximised = false;
    const bool read = ReadStoredGeometry(optionId, maximised, position, size);

    // Position and size go on before maximising, so they are the window's geometry underneath the
    // maximised state.
    if (maximised) {
        m_window->Move(position);
        m_window->SetClientSize(size.x + 1, size.y);
        m_window->SetClientSize(size);
        m_window->Show();
        m_window->Maximize();
        return true;
    }
    if (read) {
        m_window->Move(position);
    }
    if (size.x != -1 && size.y != -1) {
        // The wider size first makes the toolkit lay out again even when the
        // size equals the current one.
        m_window->SetClientSize(size.x + 1, size.y);
        m_window->SetClientSize(size);
    }
    // With nothing read, the position stays (-1, -1) and the window is centred instead.
    if (!read) {
        m_window->CentreOnScreen(wxBOTH);
    }
    return true;
}
