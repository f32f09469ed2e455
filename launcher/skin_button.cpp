/*
 * Draws a flat, self-painted button over the parent's skin and turns mouse and keyboard input into
 * wxEVT_BUTTON events. Hover and press are its only state: entering and leaving toggle hover and
 * repaint, left-down captures the mouse, and left-up releases it and clicks only if the pointer is
 * still inside. Click is the one place that sends the event, and it does nothing while the button
 * is disabled.
 */
#include "skin_button.h"

#include <wx/dcbuffer.h>

namespace ks::launcher {

CSkinButton::CSkinButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxRect& rect,
                         const wxBitmap& background, t_look look)
    : background_(background)
    , look_(std::move(look))
{
    // Must come before Create for the paint-only background style to take effect, which
    // wxAutoBufferedPaintDC relies on.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE | wxWANTS_CHARS);
    SetLabel(label);
    if (look_.handCursor) {
        SetCursor(wxCursor(wxCURSOR_HAND));
    }
    Bind(wxEVT_PAINT, &CSkinButton::OnPaint, this);
    Bind(wxEVT_ENTER_WINDOW, &CSkinButton::OnEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &CSkinButton::OnLeave, this);
    Bind(wxEVT_LEFT_DOWN, &CSkinButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CSkinButton::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CSkinButton::OnCaptureLost, this);
    Bind(wxEVT_KEY_UP, &CSkinButton::OnKeyUp, this);
}

void CSkinButton::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    // What the window's own skin shows behind the button.
    const wxPoint origin = GetPosition();
    if (background_.IsOk()) {
        // The background is the whole window's bitmap. Drawing it shifted by the button's position
        // shows the matching part: a button at (500, 300) draws it at (-500, -300).
        dc.DrawBitmap(background_, -origin.x, -origin.y, false);
    }
    // Without a hover picture, the normal picture shows in both states.
    const wxBitmap& picture = (hover_ && look_.hover.IsOk()) ? look_.hover : look_.normal;
    if (picture.IsOk()) {
        dc.DrawBitmap(IsEnabled() ? picture : picture.ConvertToDisabled(), 0, 0, true);
    }
    dc.SetFont(GetFont());
    dc.SetTextForeground(IsEnabled() ? look_.textColour : wxColour(0xA0, 0xA0, 0xA0));
    const wxString label = GetLabel();
    const wxSize text = dc.GetTextExtent(label);
    const wxSize size = GetClientSize();
    // The label is centred. A label wider than the button gets a negative offset and is clipped on
    // both sides.
    dc.DrawText(label, (size.x - text.x) / 2, (size.y - text.y) / 2);
}

void CSkinButton::OnEnter(wxMouseEvent& event)
{
    hover_ = true;
    Refresh();
    event.Skip();
}

void CSkinButton::OnLeave(wxMouseEvent& event)
{
    hover_ = false;
    Refresh();
    event.Skip();
}

void CSkinButton::OnLeftDown(wxMouseEvent& event)
{
    pressed_ = true;
    // Capturing the mouse keeps the left-up coming to this button even when the button is released
    // outside it.
    CaptureMouse();
    event.Skip();
}

void CSkinButton::OnLeftUp(wxMouseEvent& event)
{
    // A left-up without a press here, for example after the capture was lost, does nothing.
    if (!pressed_) {
        return;
    }
    pressed_ = false;
    if (HasCapture()) {
        ReleaseMouse();
    }
    // Releasing the button outside the client area cancels the click.
    if (wxRect(GetClientSize()).Contains(event.GetPosition())) {
        Click();
    }
}

void CSkinButton::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    pressed_ = false;
}

void CSkinButton::OnKeyUp(wxKeyEvent& event)
{
    // Space clicks when the key is released; other keys are passed on.
    if (event.GetKeyCode() == WXK_SPACE) {
        Click();
        return;
    }
    event.Skip();
}

void CSkinButton::Click()
{
    // Both the mouse and keyboard paths come through here, so a disabled button sends no event
    // either way.
    if (!IsEnabled()) {
        return;
    }
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    ProcessWindowEvent(click);
}

}  // namespace ks::launcher
