#pragma once

// The columns of a list as described in code, and the three stored forms
// of the user's column layout: widths ("150 80 120"), shown flags ("1101")
// and order ("0,2,1,3"). A stored form that does not fit the described
// columns changes nothing.

#include <wx/string.h>

#include <vector>

struct t_columnEntry
{
    wxString name;
    int align{};
    int width{};
    bool shown{true};
    unsigned int order{};  // position among all described columns, 0 leftmost
    bool fixed{};          // never hidden or moved by stored settings
};

namespace column_settings {

// Narrower stored widths are raised to this; wider than kMaxWidth refuses
// the whole text.
constexpr int kMinWidth = 12;
constexpr int kMaxWidth = 5000;

// Described widths are pixels of the font the descriptions were made for,
// the Windows 8-point dialog font at 96 dpi, whose 52 letters "a" to "z"
// and "A" to "Z" measure kDescribedLettersWidth pixels (6 on average). A
// described width for a font whose letters measure `lettersWidth`: as much
// wider as the font is, never narrower.
constexpr int kDescribedLettersWidth = 312;
int ScaledDefaultWidth(int width, int lettersWidth);

// One width per column, separated by blanks; false (nothing changed) when
// there are too few or one is no number or too wide.
bool ApplyWidths(std::vector<t_columnEntry>& columns, const wxString& text);
// "1" shows a column that is not fixed, anything else hides it; a text
// shorter than the columns changes nothing.
void ApplyShown(std::vector<t_columnEntry>& columns, const wxString& text);
// A permutation of the positions, separated by ","; false (nothing changed)
// when the count differs, a position repeats, is out of range or no number,
// or a fixed column would move.
bool ApplyOrder(std::vector<t_columnEntry>& columns, const wxString& text);

wxString WidthsText(const std::vector<int>& widths);
wxString ShownText(const std::vector<t_columnEntry>& columns);
wxString OrderText(const std::vector<t_columnEntry>& columns);

}  // namespace column_settings
