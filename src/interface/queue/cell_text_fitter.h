#pragma once

// The texts of a generic report list's left-aligned cells, cut to their
// column the way the list cuts them itself: characters taken off the end
// one at a time, each measured, until the rest and "..." fit. The list
// measures a text that fits once and draws it as it is; a text that does
// not fit costs it a measurement per character taken off, on every paint.
// Handed the cut text instead, remembered per width and text, the list
// measures each such cell once per paint and draws the same characters.
// A text not seen before is cut with the same arithmetic, from the widths of
// single characters measured once per font. GUI thread only.

#include <wx/font.h>
#include <wx/hashmap.h>
#include <wx/string.h>

#include <cstddef>
#include <unordered_map>

class wxDC;
class wxWindow;

class CCellTextFitter final
{
public:
    // `rows` is the window the list draws its rows on, in its font.
    explicit CCellTextFitter(wxWindow& rows);

    // `text` as the list shows it in a cell of a column `columnWidth`
    // pixels wide, after an icon `iconWidth` wide (0: none): unchanged when
    // it fits, else cut and ended with "..." (or fewer dots). Texts with
    // line breaks, and cut texts whose two pieces would not lie where the
    // list puts them, come back whole: the list cuts those itself.
    wxString Fit(const wxString& text, int columnWidth, int iconWidth = 0);

private:
    wxString Cut(wxDC& dc, const wxString& text, int width);
    // The width of one character, or of the dots, as the list measures it.
    int MeasureOnce(wxDC& dc, const wxString& text);

    wxWindow& m_rows;
    wxFont m_font;
    using Texts = std::unordered_map<wxString, wxString, wxStringHash, wxStringEqual>;
    std::unordered_map<int, Texts> m_byWidth;
    size_t m_count{};
    // Per font: single characters and "...", "..", ".".
    std::unordered_map<wxString, int, wxStringHash, wxStringEqual> m_pieceWidths;
};
