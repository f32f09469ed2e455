#pragma once

// Remembers where a top-level window was, how large its client area was
// and whether it was maximised, as the text "max x y width height " in a
// text option, and puts the window back there next time, fitted to the
// displays present then.
//
// GTK reports a window's new maximised state only after the size events of
// the change, and may pass through sizes of its own on the way (the
// minimum size): once the window has been quiet for a moment, a window
// that turns out maximised gets back the normal geometry it had when it
// was last quiet and not maximised.

#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/timer.h>

#include <vector>

class wxTopLevelWindow;

class CWindowStateManager final : public wxEvtHandler
{
public:
    explicit CWindowStateManager(wxTopLevelWindow* window);
    ~CWindowStateManager() override;

    CWindowStateManager(const CWindowStateManager&) = delete;
    CWindowStateManager& operator=(const CWindowStateManager&) = delete;

    // Places the window as stored in the option, else centres it at the
    // default client size (-1 parts: none). Always true.
    bool Restore(unsigned int optionId, const wxSize& defaultSize = wxSize(-1, -1));
    // Stores the last normal geometry and the maximised state.
    void Remember(unsigned int optionId);
    // No size or move event waits to be taken.
    bool Settled() const { return !m_settleTimer.IsRunning(); }

    // The union of all displays.
    static wxRect GetScreenDimensions();
    static wxRect UnionOf(const std::vector<wxRect>& displays);

    // Parses a stored text and fits it to `screen`; false for a malformed
    // text or a size that is not positive.
    static bool ReadStoredGeometry(const wxString& text, wxRect screen, bool& maximised, wxPoint& position,
                                   wxSize& size);

private:
    bool ReadStoredGeometry(unsigned int optionId, bool& maximised, wxPoint& position, wxSize& size) const;
    void Record();
    // The window has been quiet: keeps its geometry as the settled one, or,
    // when it is maximised now, goes back to the settled one.
    void Settle();
    void OnSize(wxSizeEvent& event);
    void OnMove(wxMoveEvent& event);

    wxTopLevelWindow* m_window;
    // Runs Settle() once size and move events have stopped for a moment.
    wxTimer m_settleTimer;
    bool m_lastMaximized{};
    wxPoint m_lastWindowPosition{0, 0};
    wxSize m_lastWindowSize{0, 0};
    // The normal geometry when the window was last quiet; none at first.
    bool m_settled{};
    wxPoint m_settledPosition;
    wxSize m_settledSize;
};
