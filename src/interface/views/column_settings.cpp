/*
 * Parses and formats the stored column-layout texts against a vector of column entries, and scales
 * described widths to a font. ApplyWidths and ApplyOrder check every piece into a scratch vector
 * and copy it into the entries only when all pieces pass. ApplyShown writes as it goes. The Text
 * functions produce the forms the Apply functions read back.
 */
#include "interface/views/column_settings.h"

#include <wx/tokenzr.h>

#include <algorithm>
#include <cstdint>

namespace column_settings {

namespace {

// Unsigned decimal digits only.
bool ParseUnsigned(const wxString& text, unsigned long& value)
{
    // Only digits pass, so a sign or blank never reaches ToULong. ToULong still fails on a value
    // too large for unsigned long.
    if (text.empty() || text.find_first_not_of(wxS("0123456789")) != wxString::npos) {
        return false;
    }
    return text.ToULong(&value);
}

}  // namespace

int ScaledDefaultWidth(int width, int lettersWidth)
{
    // The 64-bit product cannot overflow, and adding the divisor minus one rounds up. For example,
    // width 100 and lettersWidth 350 give 35311 / 312 = 113.
    const int64_t scaled = (static_cast<int64_t>(width) * lettersWidth + kDescribedLettersWidth - 1) /
                           kDescribedLettersWidth;
    return scaled > width ? static_cast<int>(std::min<int64_t>(scaled, kMaxWidth)) : width;
}

bool ApplyWidths(std::vector<t_columnEntry>& columns, const wxString& text)
{
    const wxArrayString pieces = wxStringTokenize(text, wxS(" "), wxTOKEN_STRTOK);
    // Extra pieces beyond the column count are ignored.
    if (pieces.size() < columns.size()) {
        return false;
    }
    std::vector<int> widths;
    for (size_t i = 0; i < columns.size(); ++i) {
        unsigned long width = 0;
        if (!ParseUnsigned(pieces[i], width) || width > static_cast<unsigned long>(kMaxWidth)) {
            return false;
        }
        // Widths below kMinWidth are raised rather than refused, so 5 becomes 12.
        widths.push_back(width < static_cast<unsigned long>(kMinWidth) ? kMinWidth : static_cast<int>(width));
    }
    for (size_t i = 0; i < columns.size(); ++i) {
        columns[i].width = widths[i];
    }
    return true;
}

void ApplyShown(std::vector<t_columnEntry>& columns, const wxString& text)
{
    // Extra characters are ignored, and fixed columns keep their shown flag.
    if (text.size() < columns.size()) {
        return;
    }
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i].fixed) {
            columns[i].shown = text[i] == '1';
        }
    }
}

bool ApplyOrder(std::vector<t_columnEntry>& columns, const wxString& text)
{
    // RET_EMPTY_ALL keeps empty pieces, so "0,,1" counts three and its empty piece fails
    // ParseUnsigned.
    const wxArrayString pieces = wxStringTokenize(text, wxS(","), wxTOKEN_RET_EMPTY_ALL);
    const size_t count = columns.size();
    if (pieces.size() != count) {
        return false;
    }
    std::vector<unsigned int> order;
    // Refusing repeats among count values below count leaves only a permutation.
    std::vector<bool> used(count);
    for (const wxString& piece : pieces) {
        unsigned long pos = 0;
        if (!ParseUnsigned(piece, pos) || pos >= count || used[pos]) {
            return false;
        }
        used[pos] = true;
        order.push_back(static_cast<unsigned int>(pos));
    }
    for (size_t i = 0; i < count; ++i) {
        // A fixed column must keep its own index. For example, "1,0" is refused when column 0 is
        // fixed.
        if (columns[i].fixed && order[i] != i) {
            return false;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        columns[i].order = order[i];
    }
    return true;
}

wxString WidthsText(const std::vector<int>& widths)
{
    // Single blanks separate the numbers, and an empty vector gives an empty text.
    wxString text;
    for (int width : widths) {
        if (!text.empty()) {
            text += ' ';
        }
        text << width;
    }
    return text;
}

wxString ShownText(const std::vector<t_columnEntry>& columns)
{
    wxString text;
    for (const t_columnEntry& column : columns) {
        text += column.shown ? '1' : '0';
    }
    return text;
}

wxString OrderText(const std::vector<t_columnEntry>& columns)
{
    wxString text;
    for (const t_columnEntry& column : columns) {
        if (!text.empty()) {
            text += ',';
        }
        text << column.order;
    }
    return text;
}

}  // namespace column_settings
