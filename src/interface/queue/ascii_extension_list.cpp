/*
 * Converts the stored text of the ASCII extension list to entries and back. Encoding escapes each
 * "\" and "|", so decoding gives the entries back, except for empty entries that are not last.
 */
#include "interface/queue/ascii_extension_list.h"

std::vector<wxString> DecodeAsciiExtensionList(const wxString& text)
{
    std::vector<wxString> entries;
    wxString entry;
    for (auto it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        if (c == '\\') {
            auto next = it;
            ++next;
            if (next == text.end()) {
                entry += c;
            }
            else {
                entry += *next;
                // The escaped character is taken and then skipped, so "a\|b" is one entry, "a|b".
                it = next;
            }
        }
        else if (c == '|') {
            if (!entry.empty()) {
                entries.push_back(entry);
                entry.clear();
            }
        }
        else {
            entry += c;
        }
    }
    entries.push_back(entry);
    return entries;
}

wxString EncodeAsciiExtensionList(const std::vector<wxString>& entries)
{
    wxString text;
    for (size_t i = 0; i < entries.size(); ++i) {
        // A separator goes only between entries, with none after the last.
        if (i) {
            text += '|';
        }
        for (const wxUniChar c : entries[i]) {
            if (c == '\\' || c == '|') {
                text += '\\';
            }
            text += c;
        }
    }
    return text;
}
