#include "interface/tab/local_file_name_cleaning.h"

#include "engine/local/local_target_name.h"
#include "interface/app/options.h"

namespace {

bool IsFilteredChar(wxUniChar c)
{
    if (c < 32) {
        return true;
    }
    switch (c.GetValue()) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
        return true;
    default:
        return false;
    }
}

// The name that stands in for one that names no file of its own.
wxString StandInName(bool filter, const wxString& replacement)
{
    if (!replacement.empty()) {
        const wxUniChar c = replacement[0];
        const bool refused = c == '.' || c == '/' || c == 0 || (filter && IsFilteredChar(c));
        if (!refused) {
            return wxString(c);
        }
    }
    return "_";
}

}  // namespace

wxString SanitizeLocalFileName(const wxString& name)
{
    COptions* options = COptions::Get();
    const bool filter = !options || options->GetIntOption(OPTION_INVALID_CHAR_REPLACE_ENABLE) != 0;
    const wxString replaceOption = options ? options->GetStringOption(OPTION_INVALID_CHAR_REPLACE) : wxString("_");

    // "/" and NUL would end or cut the name: they never replace anything.
    wxString replacement;
    if (!replaceOption.empty()) {
        const wxUniChar c = replaceOption[0];
        replacement = (c == '/' || c == 0) ? wxString("_") : wxString(c);
    }

    wxString result;
    result.reserve(name.size());
    for (const wxUniChar c : name) {
        const bool unsafe = c == '/' || c == 0;
        if (unsafe || (filter && IsFilteredChar(c))) {
            result += replacement;
        }
        else {
            result += c;
        }
    }

    if (!IsPlainLocalName(result)) {
        // Empty, "." or "..": the cleaning leaves no other way to fail.
        result = StandInName(filter, replaceOption);
    }
    return result;
}
