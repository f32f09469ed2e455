/*
 * Builds local file names for edited copies, either by cutting a name to fit a length limit while
 * keeping its extension, or by numbering duplicates.
 */
#include "interface/edit/edit_file_name.h"

namespace {

size_t Utf8Length(const wxString& text)
{
    return text.utf8_str().length();
}

}  // namespace

wxString TruncateEditFileName(const wxString& dir, const wxString& name, size_t limit)
{
    wxString stem = name;
    wxString extension;
    const int dot = name.Find('.', true);
    if (dot != wxNOT_FOUND) {
        stem = name.Left(dot);
        extension = name.Mid(dot);
    }
    // The first cut is by characters. With a dir of 40 characters, a 254-character name ending in
    // ".txt" and a limit of 255, the stem keeps 255 - 4 - 40 = 211 characters.
    if (dir.size() + name.size() > limit) {
        if (extension.size() + dir.size() >= limit) {
            return wxString();
        }
        stem = stem.Left(limit - extension.size() - dir.size());
    }
    // The second cut is by bytes: each character removed frees one to four UTF-8 bytes, until stem
    // and extension fit in the limit.
    while (Utf8Length(stem + extension) > limit) {
        if (stem.empty()) {
            return wxString();
        }
        stem.RemoveLast();
    }
    const wxString result = stem + extension;
    return result.empty() ? wxString() : result;
}

wxString NumberedEditFileName(const wxString& name, int n)
{
    const int dot = name.Find('.', true);
    // A leading dot is not treated as an extension, so ".profile" becomes ".profile 2" rather than
    // " 2.profile".
    if (dot == wxNOT_FOUND || dot == 0) {
        return wxString::Format(wxS("%s %d"), name, n);
    }
    return wxString::Format(wxS("%s %d%s"), name.Left(dot), n, name.Mid(dot));
}
