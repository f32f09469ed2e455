#include "interface/queue/cell_text_fitter.h"

#include <wx/dcclient.h>
#include <wx/window.h>

namespace {

// Enough for the rows of many pages and every width of a few columns; the
// whole store is dropped when it is full.
constexpr size_t kMaxTexts = 20000;

// What the list leaves free of a column right of the text, and between an
// icon and the text.
constexpr int kCellTextMargin = 8;
constexpr int kIconTextGap = 5;

}  // namespace

CCellTextFitter::CCellTextFitter(wxWindow& rows)
    : m_rows(rows)
{
}

wxString CCellTextFitter::Fit(const wxString& text, int columnWidth, int iconWidth)
{
    const int width = columnWidth - kCellTextMargin - (iconWidth > 0 ? iconWidth + kIconTextGap : 0);
    if (text.empty() || width <= 0 || text.find('\n') != wxString::npos) {
        return text;
    }
    const wxFont font = m_rows.GetFont();
    if (!(font == m_font) || m_count >= kMaxTexts) {
        m_byWidth.clear();
        m_count = 0;
        if (!(font == m_font)) {
            m_pieceWidths.clear();
        }
        m_font = font;
    }
    Texts& texts = m_byWidth[width];
    const auto known = texts.find(text);
    if (known != texts.end()) {
        return known->second;
    }
    wxClientDC dc(&m_rows);
    dc.SetFont(font);
    wxString fitted = Cut(dc, text, width);
    texts.emplace(text, fitted);
    ++m_count;
    return fitted;
}

wxString CCellTextFitter::Cut(wxDC& dc, const wxString& text, int width)
{
    wxCoord textWidth = 0;
    wxCoord height = 0;
    dc.GetTextExtent(text, &textWidth, &height);
    if (textWidth <= width) {
        return text;
    }

    // As the list does it: the width of what is left is the whole text's
    // less the widths of the characters taken off, one by one.
    wxString ellipsis(wxS("..."));
    wxCoord ellipsisWidth = MeasureOnce(dc, ellipsis);
    wxString cut = text;
    while (cut.length() > 1) {
        const wxCoord charWidth = MeasureOnce(dc, wxString(cut.Last()));
        cut.RemoveLast();
        textWidth -= charWidth;
        if (textWidth + ellipsisWidth <= width) {
            break;
        }
    }
    while (!ellipsis.empty() && textWidth + ellipsisWidth > width) {
        ellipsis.RemoveLast();
        ellipsisWidth = ellipsis.empty() ? 0 : MeasureOnce(dc, ellipsis);
    }

    // The list draws the dots where that sum ends; drawn as one text they
    // follow the measured rest. Only when the two agree, and the whole
    // fits, does the cut text look the same.
    wxCoord cutWidth = 0;
    dc.GetTextExtent(cut, &cutWidth, &height);
    wxString fitted = cut + ellipsis;
    wxCoord fittedWidth = 0;
    dc.GetTextExtent(fitted, &fittedWidth, &height);
    if (cutWidth != textWidth || fittedWidth > width) {
        return text;
    }
    return fitted;
}

int CCellTextFitter::MeasureOnce(wxDC& dc, const wxString& text)
{
    const auto known = m_pieceWidths.find(text);
    if (known != m_pieceWidths.end()) {
        return known->second;
    }
    wxCoord width = 0;
    wxCoord height = 0;
    dc.GetTextExtent(text, &width, &height);
    m_pieceWidths.emplace(text, width);
    return width;
}
