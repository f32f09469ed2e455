#pragma once

// An activity lamp of the status bar: lamp 0 for sending, lamp 1 for
// receiving. Ring() lights it; its timer then polls the engines' activity
// flag of its direction every 100 ms until a poll finds nothing moved.

#include <wx/bitmap.h>
#include <wx/event.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <memory>

// Sent (synchronously, travelling up to the main frame) when the mouse rests
// on a lamp, so that the lamps' speed tooltip is current.
wxDECLARE_EVENT(led_tooltip_event_type, wxCommandEvent);

class CLed final : public wxWindow
{
public:
    static constexpr int kSize = 11;
    static constexpr int kPollMilliseconds = 100;

    // The image is "leds.png" of the application's resources.
    CLed(wxWindow* parent, unsigned int index);
    // `timer` replaces the lamp's own timer (tests drive it by hand); the
    // lamp becomes its owner.
    CLed(wxWindow* parent, unsigned int index, const wxString& imageFile, std::unique_ptr<wxTimer> timer);
    ~CLed() override;

    void Ring();

    bool IsLit() const { return m_state == state_lit; }
    bool IsPolling() const { return m_polling; }
    bool IsLoaded() const { return m_loaded; }
    int GetDirection() const { return m_direction; }
    wxTimer& GetTimer() { return *m_timer; }

    static wxString DefaultImageFile();

private:
    enum
    {
        state_lit = 0,
        state_unlit = 1
    };

    void OnPaint(wxPaintEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnEnterWindow(wxMouseEvent& event);
    void SetState(int state);

    int m_direction;
    int m_state{state_unlit};
    wxBitmap m_bitmaps[2];
    bool m_loaded{};
    bool m_polling{};
    std::unique_ptr<wxTimer> m_timer;
};
