/*
 * Draws one activity lamp from its row of a strip image. Ring lights the lamp and starts a timer,
 * and each tick asks the engine about activity in this lamp's direction; the first tick with none
 * darkens the lamp and stops. Hovering sends led_tooltip_event_type through the lamp's handler.
 */
#include "interface/frame/led.h"

#include "engine/kestrelon_engine.h"
#include "interface/app/kestrelon_app.h"

#include <wx/dcclient.h>
#include <wx/image.h>

wxDEFINE_EVENT(led_tooltip_event_type, wxCommandEvent);

CLed::CLed(wxWindow* parent, unsigned int index)
    : CLed(parent, index, DefaultImageFile(), nullptr)
{
}

CLed::CLed(wxWindow* parent, unsigned int index, const wxString& imageFile, std::unique_ptr<wxTimer> timer)
    : m_direction(index == 1 ? 1 : 0)
    , m_timer(timer ? std::move(timer) : std::make_unique<wxTimer>())
{
    Create(parent, wxID_ANY, wxDefaultPosition, wxSize(kSize, kSize), 0, wxS("panel"));
    m_timer->SetOwner(this);

    Bind(wxEVT_PAINT, &CLed::OnPaint, this);
    Bind(wxEVT_TIMER, &CLed::OnTimer, this);
    Bind(wxEVT_ENTER_WINDOW, &CLed::OnEnterWindow, this);

    wxImage image;
    if (!wxFileExists(imageFile) || !image.LoadFile(imageFile, wxBITMAP_TYPE_PNG)) {
        return;
    }
    // One row per lamp; the lit picture first, the unlit one beside it.
    const int top = static_cast<int>(index) * kSize;
    // The strip must hold both pictures and a row for this index: index 2 needs a height of at
    // least 3 * kSize.
    if (image.GetWidth() < 2 * kSize || image.GetHeight() < top + kSize) {
        return;
    }
    m_bitmaps[state_lit] = wxBitmap(image.GetSubImage(wxRect(0, top, kSize, kSize)));
    m_bitmaps[state_unlit] = wxBitmap(image.GetSubImage(wxRect(kSize, top, kSize, kSize)));
    // Painting and Ring work only when both pictures loaded.
    m_loaded = m_bitmaps[0].IsOk() && m_bitmaps[1].IsOk();
}

CLed::~CLed()
{
    // Stopped so that no tick arrives for a destroyed lamp.
    m_timer->Stop();
}

wxString CLed::DefaultImageFile()
{
    if (auto* app = dynamic_cast<CKestrelonApp*>(wxApp::GetInstance())) {
        return app->GetResourceDir().GetPath() + wxS("leds.png");
    }
    return wxString();
}

void CLed::SetState(int state)
{
    if (m_state != state) {
        m_state = state;
        Refresh(true);
    }
}

void CLed::Ring()
{
    // A ring while polling leaves the running timer as it is.
    if (!m_loaded || m_polling) {
        return;
    }
    SetState(state_lit);
    m_polling = true;
    m_timer->Start(kPollMilliseconds);
}

void CLed::OnTimer(wxTimerEvent& event)
{
    if (!m_polling) {
        return;
    }
    // Ticks from another timer pass on to other handlers.
    if (event.GetId() != m_timer->GetId()) {
        event.Skip();
        return;
    }
    if (CKestrelonEngine::PollActivity(m_direction)) {
        return;
    }
    SetState(state_unlit);
    m_timer->Stop();
    m_polling = false;
}

void CLed::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (m_loaded) {
        dc.DrawBitmap(m_bitmaps[m_state], 0, 0, true);
    }
}

void CLed::OnEnterWindow(wxMouseEvent&)
{
    wxCommandEvent event(led_tooltip_event_type, GetId());
    event.SetEventObject(this);
    GetEventHandler()->ProcessEvent(event);
}
