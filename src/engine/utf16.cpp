#include "engine/utf16.h"

#include <locale.h>
#include <wctype.h>

namespace {

constexpr wxUint32 kFirstSupplementary = 0x10000;

// First UTF-16 code unit of a code point: the high surrogate for characters
// beyond the Basic Multilingual Plane.
wxUint32 FirstUnit(wxUint32 c)
{
    if (c < kFirstSupplementary) {
        return c;
    }
    return 0xD800 + ((c - kFirstSupplementary) >> 10);
}

int CompareCodePoints(wxUint32 a, wxUint32 b)
{
    if (a == b) {
        return 0;
    }
    const wxUint32 fa = FirstUnit(a);
    const wxUint32 fb = FirstUnit(b);
    if (fa != fb) {
        return fa < fb ? -1 : 1;
    }
    // Both beyond the BMP with one high surrogate: the low surrogates
    // order as the code points do.
    return a < b ? -1 : 1;
}

template<typename Map>
int Compare(const wxString& a, const wxString& b, Map map)
{
    const size_t len_a = a.length();
    const size_t len_b = b.length();
    const size_t n = len_a < len_b ? len_a : len_b;
    for (size_t i = 0; i < n; ++i) {
        const int r = CompareCodePoints(map(a[i]).GetValue(), map(b[i]).GetValue());
        if (r) {
            return r;
        }
    }
    if (len_a == len_b) {
        return 0;
    }
    return len_a < len_b ? -1 : 1;
}

// The built-in C.UTF-8 locale carries the full Unicode case tables; it is
// fixed, so results do not change with the user's language.
locale_t CaseLocale()
{
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        if (!l) {
            l = newlocale(LC_CTYPE_MASK, "C", nullptr);
        }
        return l;
    }();
    return loc;
}

}  // namespace

size_t Utf16Length(const wxString& text)
{
    size_t units = 0;
    for (wxUniChar c : text) {
        units += c.GetValue() >= kFirstSupplementary ? 2 : 1;
    }
    return units;
}

bool AdvanceUtf16Units(const wxString& text, size_t& pos, size_t units)
{
    size_t p = pos;
    const size_t len = text.length();
    while (units) {
        if (p >= len) {
            return false;
        }
        const size_t width = text[p].GetValue() >= kFirstSupplementary ? 2 : 1;
        if (width > units) {
            return false;
        }
        units -= width;
        ++p;
    }
    pos = p;
    return true;
}

int CompareUtf16(const wxString& a, const wxString& b)
{
    return Compare(a, b, [](wxUniChar c) { return c; });
}

int CompareUtf16NoCase(const wxString& a, const wxString& b)
{
    return Compare(a, b, FoldCase);
}

wxUniChar FoldCase(wxUniChar c)
{
    const wxUint32 v = c.GetValue();
    if (v < 0x80) {
        return (v >= 'A' && v <= 'Z') ? wxUniChar(v + ('a' - 'A')) : c;
    }
    const locale_t loc = CaseLocale();
    if (!loc) {
        return c;
    }
    return wxUniChar(static_cast<wxUint32>(towlower_l(static_cast<wint_t>(v), loc)));
}
