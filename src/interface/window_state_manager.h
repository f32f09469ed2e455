#pragma once

// Remembers where a top-level window was, how large its client area was
// and whether it was maximised, as the text "max x y width height " in a
// text option, and puts the window back there next time, fitted to the
// displays present then.

#include <wx/event.h>
#include <wx/gdicmn.h>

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
    void OnSize(wxSizeEvent& event);
    void OnMove(wxMoveEvent& event);

    wxTopLevelWindow* m_window;
    bool m_lastMaximized{};
    wxPoint m_lastWindowPosition{0, 0};
    wxSize m_lastWindowSize{0, 0};
};
