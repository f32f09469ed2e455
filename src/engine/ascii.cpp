/*
 * Locale-free helpers: ASCII lower-casing by code point arithmetic, and hex digit values by range
 * tests.
 */
#include "engine/ascii.h"

void MakeLowerAscii(wxString& text)
{
    for (auto it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        if (c >= 'A' && c <= 'Z') {
            *it = wxUniChar(c.GetValue() + ('a' - 'A'));
        }
        else if (c == 0x130 || c == 0x131) {
            *it = 'i';
        }
    }
}

int HexDigitValue(wxUniChar c)
{
    // Tests run from high to low: 'c' gives 12, 'C' 12, '7' 7.
    if (c >= 'a') {
        return c.GetValue() - 'a' + 10;
    }
    if (c >= 'A') {
        return c.GetValue() - 'A' + 10;
    }
    return c.GetValue() - '0';
}
