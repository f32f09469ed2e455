/*
 * Checks names and paths for local downloads, and swaps the file name of a path that passes the
 * check.
 */
#include "engine/local/local_target_name.h"

bool IsPlainLocalName(const wxString& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == wxString::npos &&
           name.find(wxUniChar(0)) == wxString::npos;
}

bool IsSafeLocalDownloadPath(const wxString& path)
{
    // Example: "/dl/a.txt" passes; "/dl/", "dl/a" and "/dl/../a" fail. The empty segment from "//"
    // passes.
    if (path.empty() || path[0] != '/' || path.Last() == '/' || path.find(wxUniChar(0)) != wxString::npos) {
        return false;
    }
    size_t start = 1;
    while (start <= path.length()) {
        size_t end = path.find('/', start);
        if (end == wxString::npos) {
            end = path.length();
        }
        const wxString segment = path.Mid(start, end - start);
        if (segment == "." || segment == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

wxString ReplaceLocalFileName(const wxString& path, const wxString& newName)
{
    if (!IsPlainLocalName(newName) || !IsSafeLocalDownloadPath(path)) {
        return wxString();
    }
    // Everything through the last "/" is kept: "/dl/a.txt" with "b.txt" gives "/dl/b.txt". A
    // refused name or path gives an empty text.
    return path.Left(path.rfind('/') + 1) + newName;
}
