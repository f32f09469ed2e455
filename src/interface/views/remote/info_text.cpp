/*
 * A plain window that paints one line of text at its top-left corner and keeps the text's measured
 * size, so its owner can size and place it.
 */
#include "interface/views/remote/info_text.h"

#include <wx/dcclient.h>

CInfoText::CInfoText(wxWindow* parent, const wxString& text)
    : wxWindow(parent, wxID_ANY, wxPoint(0, 60), wxDefaultSize)
    , m_text(text)
{
    SetForegroundColour(parent->GetForegroundColour());
    SetBackgroundColour(parent->GetBackgroundColour());
    m_textSize = GetTextExtent(m_text);
    Bind(wxEVT_PAINT, &CInfoText::OnPaint, this);
}

void CInfoText::SetText(const wxString& text)
{
    if (text == m_text) {
        return;
    }
    m_text = text;
    // The size is measured again for the new text; SetText neither resizes nor repaints the
    // window.
    m_textSize = GetTextExtent(m_text);
}

void CInfoText::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    dc.DrawText(m_text, 0, 0);
}
