#pragma once

// Month names as FTP servers print them in listings, in many languages and
// code pages, plus month numbers, each also with a number glued on.

#include <wx/string.h>

#include <map>
#include <string>

class CListingMonthNames
{
public:
    // The process-wide table (lower-case keys, ordered by code units), built
    // on first use and only read afterwards.
    static const std::map<std::wstring, int>& Table();

    // Month 1 to 12, or 0 when the text names none. Tries the text lower-cased
    // by the Unicode tables first, then with only A-Z lower-cased (and the
    // dotted and dotless I made "i"). Never depends on the process locale.
    static int LookupMonth(const wxString& text);
    static int LookupMonth(const wchar_t* text, size_t length);
};
