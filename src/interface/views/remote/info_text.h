#pragma once

// The small text over an empty file list that says why nothing is shown.
// It takes no focus and draws its text in its parent's colours.

#include <wx/window.h>

class CInfoText final : public wxWindow
{
public:
    CInfoText(wxWindow* parent, const wxString& text);

    void SetText(const wxString& text);
    const wxString& GetText() const { return m_text; }
    wxSize GetTextSize() const { return m_textSize; }

    bool AcceptsFocus() const override { return false; }

private:
    void OnPaint(wxPaintEvent& event);

    wxString m_text;
    wxSize m_textSize;
};
