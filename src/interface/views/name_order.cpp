/*
 * Compares file names in one of three ways: by UTF-16 code units; by case-folded units with case
 * as the tie-break; or naturally. The natural order folds case and compares digit runs by value.
 * CompareNatural walks both strings with one index each. At a pair of digit runs it skips leading
 * zeros, counting their difference in `zeros`, then keeps the first deciding difference in r until
 * the ends of the runs show which number is longer.
 */
#include "interface/views/name_order.h"

#include "engine/utf16.h"

namespace {

bool IsDigit(wxUniChar c)
{
    return c >= '0' && c <= '9';
}

int Difference(wxUniChar a, wxUniChar b)
{
    // A difference of code points, so its sign follows code order.
    return static_cast<int>(a.GetValue()) - static_cast<int>(b.GetValue());
}

}  // namespace

int CompareNatural(const wxString& a, const wxString& b)
{
    const size_t na = a.size();
    const size_t nb = b.size();
    size_t i = 0;
    size_t j = 0;
    int r = 0;
    int zeros = 0;  // leading zeros of a's run minus those of b's
    bool inNumber = false;

    while (i < na && j < nb) {
        const int d = Difference(FoldCase(a[i]), FoldCase(b[j]));
        if (!inNumber) {
            if (IsDigit(a[i]) && IsDigit(b[j])) {
                // Leading zeros are skipped but the run's last digit is kept: "007" becomes "7",
                // while "0" stays "0".
                while (a[i] == '0' && i + 1 < na && IsDigit(a[i + 1])) {
                    ++i;
                    ++zeros;
                }
                while (b[j] == '0' && j + 1 < nb && IsDigit(b[j + 1])) {
                    ++j;
                    --zeros;
                }
                // r starts from the first significant digits; it stays the answer unless one run
                // turns out longer.
                r = Difference(a[i], b[j]);
                inNumber = true;
            }
            else if (d) {
                return d;
            }
            ++i;
            ++j;
            continue;
        }

        // r also takes the character just after equal runs. For "a01b" against "a1c" it becomes
        // 'b' - 'c' = -1, before the zero count is looked at.
        if (!r) {
            r = d;
        }
        const bool digitA = IsDigit(a[i]);
        const bool digitB = IsDigit(b[j]);
        if (!digitA && !digitB) {
            // Both runs end here.
            if (r) {
                break;
            }
            // Equal runs with equal next characters: the run with more leading zeros comes later,
            // so "a01x" sorts after "a1x".
            if (zeros) {
                r = zeros;
                break;
            }
            inNumber = false;
            ++i;
            ++j;
        }
        else if (digitA && digitB) {
            ++i;
            ++j;
        }
        else {
            // One run is longer.
            if (!r) {
                r = zeros;
            }
            break;
        }
    }

    const bool moreA = i < na;
    const bool moreB = j < nb;
    // A string ended inside a run whose digits were all equal; the leading zeros decide, so "a1"
    // comes before "a01".
    if (inNumber && !r && (!moreA || !moreB)) {
        r = zeros;
    }
    if (!moreA && !moreB) {
        return r;
    }
    // A number that still has digits on one side is the longer and so the larger one.
    if (inNumber && r) {
        if (moreA && IsDigit(a[i])) {
            return 1;
        }
        if (moreB && IsDigit(b[j])) {
            return -1;
        }
        return r;
    }
    // Otherwise the string that is a prefix of the other comes first.
    return moreA ? 1 : -1;
}

int CompareNames(const wxString& a, const wxString& b, int mode)
{
    switch (mode) {
    case name_sort_case_sensitive:
        return CompareUtf16(a, b);
    case name_sort_natural:
        return CompareNatural(a, b);
    default:
        // Names equal apart from case are then ordered by case, so distinct names never compare
        // equal.
        if (const int r = CompareUtf16NoCase(a, b)) {
            return r;
        }
        return CompareUtf16(a, b);
    }
}

NameSortMode NameSortModeFromOption(int value)
{
    if (value == name_sort_case_sensitive || value == name_sort_natural) {
        return static_cast<NameSortMode>(value);
    }
    return name_sort_case_insensitive;
}
