#pragma once

// A button drawn from pictures over the window's skin: the picture under the
// mouse changes to its mouse-over form, the label is drawn centred on it, and
// what lies around the picture shows the window's background. A click (or
// Space while focused) sends the usual button event to the parent.

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/window.h>

namespace ks::launcher {

class CSkinButton final : public wxWindow
{
public:
    struct t_look
    {
        wxBitmap normal;
        wxBitmap hover;
        wxColour textColour;
        bool handCursor{false};
    };

    CSkinButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxRect& rect,
                const wxBitmap& background, t_look look);

    bool AcceptsFocus() const override { return IsEnabled(); }

private:
    void OnPaint(wxPaintEvent& event);
    void OnEnter(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void Click();

    const wxBitmap& background_;
    t_look look_;
    bool hover_{false};
    bool pressed_{false};
};

}  // namespace ks::launcher
