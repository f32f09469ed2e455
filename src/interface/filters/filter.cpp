/*
 * Holds the queries the filter code shares: whether a filter uses a condition type, and the string
 * test of name and path conditions. Case-insensitive comparison goes through EqualAt, which takes
 * one character pair at a time and folds only pairs that differ, so no folded copy of either
 * string is built.
 */
#include "interface/filters/filter.h"

#include "engine/utf16.h"

#include <wx/regex.h>

#include <algorithm>

namespace {

// Whether `value` stands in `subject` at `pos`; the caller checks the length.
bool EqualAt(const wxString& subject, size_t pos, const wxString& value, bool matchCase)
{
    for (size_t i = 0; i < value.length(); ++i) {
        const wxUniChar a = subject[pos + i];
        const wxUniChar b = value[i];
        if (a != b && (matchCase || FoldCase(a) != FoldCase(b))) {
            return false;
        }
    }
    return true;
}

// Without matchCase, tries every start position from 0 to the subject length minus the value
// length; an empty value matches at position 0.
bool Contains(const wxString& subject, const wxString& value, bool matchCase)
{
    if (matchCase) {
        return subject.find(value) != wxString::npos;
    }
    if (value.length() > subject.length()) {
        return false;
    }
    for (size_t pos = 0; pos + value.length() <= subject.length(); ++pos) {
        if (EqualAt(subject, pos, value, false)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool CFilter::HasConditionOfType(FilterType type) const
{
    return std::any_of(filters.begin(), filters.end(),
                       [type](const CFilterCondition& condition) { return condition.type == type; });
}

bool StringMatch(const wxString& subject, const wxString& value, int32_t op, bool matchCase,
                 const std::shared_ptr<const wxRegEx>& pRegEx)
{
    if (op == 4) {
        return pRegEx && pRegEx->Matches(subject);
    }
    if (op < 0 || op > 5) {
        return false;
    }

    // Case folding works character by character, without the process locale.
    const size_t n = value.length();
    switch (op) {
    case 0:
        return Contains(subject, value, matchCase);
    case 1:
        // Equality needs the same length and the same characters from position 0. The begins-with
        // and ends-with cases check the length first, so EqualAt never reads past the subject;
        // "a.txt" ends with ".txt" by comparing from position 5 - 4 = 1.
        return subject.length() == n && EqualAt(subject, 0, value, matchCase);
    case 2:
        return subject.length() >= n && EqualAt(subject, 0, value, matchCase);
    case 3:
        return subject.length() >= n && EqualAt(subject, subject.length() - n, value, matchCase);
    default:  // 5
        return !Contains(subject, value, matchCase);
    }
}
