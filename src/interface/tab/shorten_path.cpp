/*
 * Shortens a path to a pixel limit by cutting it in half and trimming characters next to the cut,
 * from whichever half measures wider, until both halves and the filler fit.
 */
#include "interface/tab/shorten_path.h"

wxString ShortenToWidth(const wxString& path, int limit, const std::function<int(const wxString&)>& width)
{
    if (path.size() < 20 || width(path) <= limit) {
        return path;
    }
    const wxString filler = wxString(wxS(" ")) + wxUniChar(0x2026) + wxS(" ");
    const int fillerWidth = width(filler);
    wxString left = path.Left(path.size() / 2);
    wxString right = path.Mid(path.size() / 2);
    int leftWidth = width(left);
    int rightWidth = width(right);
    while (leftWidth + fillerWidth + rightWidth > limit) {
        // Trimming stops once the right half is down to 10 characters; the result may then still
        // be wider than `limit`.
        if (leftWidth > rightWidth && left.size() > 10) {
            left.RemoveLast();
            leftWidth = width(left);
        }
        else if (right.size() <= 10) {
            break;
        }
        else {
            right.Remove(0, 1);
            rightWidth = width(right);
        }
    }
    return left + filler + right;
}
