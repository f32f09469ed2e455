/*
 * Answers whether a filter has a condition of a given type, and tests the text of name and path
 * conditions. Without matchCase, both strings are first copied with each character folded by
 * FoldCase, and only then compared by operator.
 */
#include "interface/filter.h"

#include "engine/utf16.h"

#include <wx/regex.h>

#include <algorithm>

namespace {

wxString Folded(const wxString& text)
{
    wxString folded;
    folded.reserve(text.length());
    for (const wxUniChar c : text) {
        folded += FoldCase(c);
    }
    return folded;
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
    // The regex operator ignores value and matchCase, and fails when no expression was compiled.
    if (op == 4) {
        return pRegEx && pRegEx->Matches(subject);
    }
    // Unknown operators match nothing.
    if (op < 0 || op > 5) {
        return false;
    }

    const wxString s = matchCase ? subject : Folded(subject);
    const wxString v = matchCase ? value : Folded(value);
    switch (op) {
    case 0:
        return s.find(v) != wxString::npos;
    case 1:
        return s == v;
    case 2:
        return s.Left(v.length()) == v;
    case 3:
        return s.Right(v.length()) == v;
    default:  // 5
        return s.find(v) == wxString::npos;
    }
}
