// Recognisers of listings from host systems: VMS, IBM, z/VM, HP NonStop,
// OS-9, WFTP and a few further shapes grouped as "other".

#include "engine/listing/directory_listing_parser.h"

#include "engine/listing/listing_entry_helpers.h"
#include "engine/listing/listing_line.h"
#include "engine/listing/listing_month_names.h"
#include "engine/listing/listing_string_pool.h"
#include "engine/listing/listing_token.h"

namespace {

// VMS escapes special characters in names with "^".
wxString UnescapeVmsName(const wxString& name)
{
    // Each ^ is dropped and the character after it kept as is, so "A^.B" becomes "A.B" and "^^"
    // becomes a single ^. A ^ at the very end is dropped.
    wxString result;
    result.reserve(name.length());
    for (size_t i = 0; i < name.length(); ++i) {
        if (name[i] == '^') {
            if (++i == name.length()) {
                break;
            }
        }
        result += name[i];
    }
    return result;
}

int CountChar(const CListingToken& token, wchar_t c)
{
    int count = 0;
    for (size_t i = 0; i < token.GetLength(); ++i) {
        count += token.CharAt(i) == c;
    }
    return count;
}

bool Enclosed(const CListingToken& token, wchar_t open, wchar_t close)
{
    // Compares the first and last characters only. Callers check for more than two characters so
    // the brackets enclose something.
    return token.CharAt(0) == open && token.Last() == close;
}

bool DigitsOrStartsWithDigit(const CListingToken& token)
{
    return token.IsAllDigits() || token.StartsWithDigit();
}

void AppendWord(wxString& text, const wxString& word)
{
    // Joins words with one blank, none before the first.
    if (!text.empty()) {
        text += ' ';
    }
    text += word;
}

}  // namespace

bool CDirectoryListingParser::ParseVmsLine(CListingLine& line, CDirentry& entry)
{
    CListingToken token;
    if (!line.TokenAt(0, token)) {
        return false;
    }
    // The name carries its version after a semicolon; without one the line is not in this format.
    const int semicolon = token.FindChar(';');
    if (semicolon == -1) {
        return false;
    }

    entry.flags = 0;
    entry.size = -1;
    wxString name = token.GetText();
    // A .DIR extension right before the version marks a directory. The extension is cut, version
    // ;1 is dropped and any other version kept, so "SUB.DIR;1" becomes "SUB" and "SUB.DIR;2"
    // becomes "SUB;2". Other names keep their version.
    if (semicolon >= 5 && token.Mid(static_cast<size_t>(semicolon) - 4, 4) == wxS(".DIR")) {
        entry.flags |= DIRENTRY_DIR;
        const wxString version = token.Mid(static_cast<size_t>(semicolon));
        name = token.Mid(0, semicolon - 4);
        if (version != wxS(";1")) {
            name += version;
        }
    }
    entry.name = UnescapeVmsName(name);

    wxString owner;
    wxString permissions;
    size_t index = 1;
    if (!line.TokenAt(index, token)) {
        return false;
    }
    // Token 1 is either the size or date, starting with a digit, or an owner in brackets that
    // comes before them; the brackets are stripped.
    if (!DigitsOrStartsWithDigit(token)) {
        if (token.GetLength() <= 2 || !Enclosed(token, '[', ']')) {
            return false;
        }
        owner = token.Mid(1, static_cast<int>(token.GetLength()) - 2);
        if (!line.TokenAt(++index, token) || !DigitsOrStartsWithDigit(token)) {
            return false;
        }
    }

    // Size, possibly with the allocated size after a "/", or the date in
    // its place.
    if (token.CharAt(0) == '/') {
        return false;
    }
    bool sizeKnown = false;
    const int slashes = CountChar(token, '/');
    CListingToken dateToken = token;
    // A count, alone or before a slash, is in 512-byte blocks, and only the part before the slash
    // counts: "12/16" gives 12 * 512 = 6144. The date then follows in the next token.
    if (token.IsAllDigits() || slashes == 1) {
        const int slash = token.FindChar('/');
        const CListingToken used(token.GetData(), slash == -1 ? token.GetLength() : static_cast<size_t>(slash));
        if (!ParseSizeWithUnit(used, entry.size, 512)) {
            return false;
        }
        sizeKnown = true;
        if (!line.TokenAt(++index, dateToken)) {
            return false;
        }
    }
    else if (slashes == 0 && token.StartsWithDigit() && ParseSizeWithUnit(token, entry.size, 512)) {
        sizeKnown = true;
        if (!line.TokenAt(++index, dateToken)) {
            return false;
        }
    }

    if (!ParseShortDate(dateToken, entry.time)) {
        return false;
    }
    // A line that ends at the date is accepted. The size then stays -1 when it was not read before
    // the date.
    if (!line.TokenAt(++index, token)) {
        return true;
    }

    // An optional clock time follows the date. A token with only one of a pair of brackets or
    // parentheses rejects the line.
    if (ParseClockTime(token, entry.time)) {
        ++index;
    }
    else if ((token.CharAt(0) == '[' && token.Last() != ']') || (token.CharAt(0) == '(' && token.Last() != ')') ||
             (token.Last() == ']' && token.CharAt(0) != '[') || (token.Last() == ')' && token.CharAt(0) != '(')) {
        return false;
    }

    // When the size did not come before the date, it must come now, read the same way in 512-byte
    // blocks.
    if (!sizeKnown) {
        if (!line.TokenAt(index++, token) || !DigitsOrStartsWithDigit(token) || token.CharAt(0) == '/') {
            return false;
        }
        const int slash = token.FindChar('/');
        const CListingToken used(token.GetData(), slash == -1 ? token.GetLength() : static_cast<size_t>(slash));
        if (!ParseSizeWithUnit(used, entry.size, 512)) {
            return false;
        }
    }

    // In the remaining tokens, parenthesised ones are permissions, while bracketed ones and plain
    // words go to the owner text.
    while (line.TokenAt(index++, token)) {
        if (token.GetLength() > 2 && Enclosed(token, '(', ')')) {
            AppendWord(permissions, token.Mid(1, static_cast<int>(token.GetLength()) - 2));
        }
        else if (token.GetLength() > 2 && Enclosed(token, '[', ']')) {
            AppendWord(owner, token.Mid(1, static_cast<int>(token.GetLength()) - 2));
        }
        else {
            AppendWord(owner, token.GetText());
        }
    }
    entry.permissions = CListingStringPool::GetPooledString(permissions);
    entry.ownerGroup = CListingStringPool::GetPooledString(owner);
    AddServerTimeOffset(entry);
    return true;
}

bool CDirectoryListingParser::ParseOtherLine(CListingLine& line, CDirentry& entry)
{
    CListingToken first;
    CListingToken second;
    if (!line.TokenAt(0, first) || !first.IsAllDigits() || !line.TokenAt(1, second)) {
        return false;
    }
    entry.flags = 0;
    CListingToken token;

    if (second.IsAllDigits()) {
        // mode, uid, gid, size, seconds since 1970, name
        entry.permissions = CListingStringPool::GetPooledString(first.GetText());
        // A mode whose second character is 4, as in 040755, marks a directory.
        if (first.GetLength() >= 2 && first.CharAt(1) == '4') {
            entry.flags |= DIRENTRY_DIR;
        }
        if (!line.TokenAt(2, token)) {
            return false;
        }
        // uid and gid, joined by a blank.
        entry.ownerGroup = CListingStringPool::GetPooledString(second.GetText() + wxS(" ") + token.GetText());
        if (!line.TokenAt(3, token) || !token.IsAllDigits()) {
            return false;
        }
        entry.size = token.ToNumber();
        // A time of -1 from ToNumber, or one SetListingEpochTime refuses, rejects the line. No
        // server offset is added to these absolute times.
        if (!line.TokenAt(4, token) || token.ToNumber() == -1 || !SetListingEpochTime(entry, token.ToNumber())) {
            return false;
        }
        if (!line.TokenAt(5, token, true)) {
            return false;
        }
        entry.name = token.GetText();
        return true;
    }

    if (m_vmsNameOnly) {
        // The size and date of a VMS name printed on the line before.
        return false;
    }
    // The two remaining shapes start with the size.
    entry.size = first.ToNumber();

    if (const int month = CListingMonthNames::LookupMonth(second.GetData(), second.GetLength())) {
        // size, month, day, year, time, name
        if (!line.TokenAt(2, token) || !DigitsOrStartsWithDigit(token)) {
            return false;
        }
        const int64_t day = token.ToNumber();
        if (day > 31) {
            return false;
        }
        if (!line.TokenAt(3, token) || !token.IsAllDigits()) {
            return false;
        }
        // Years below 1000 are placed in a century: below 50 in the 2000s, 50 to 999 in the 1900s,
        // so 98 gives 1998 and 07 gives 2007. Years above 3000 fail.
        int64_t year = token.ToNumber();
        if (year < 50) {
            year += 2000;
        }
        else if (year < 1000) {
            year += 1900;
        }
        if (year > 3000 || !entry.time.SetDate(static_cast<int>(year), month, static_cast<int>(day))) {
            return false;
        }
        if (!line.TokenAt(4, token) || !ParseClockTime(token, entry.time)) {
            return false;
        }
        if (!line.TokenAt(5, token, true)) {
            return false;
        }
        entry.name = token.GetText();
        const wchar_t last = token.Last();
        if (last == '/' || last == '\\') {
            entry.flags |= DIRENTRY_DIR;
            entry.name.RemoveLast();
        }
    }
    else {
        // size, words and "DIR", date, time, name
        size_t passed = 0;
        size_t index = 1;
        // Scans from token 1. DIR sets the directory flag, and the first token holding a dash,
        // slash or point is taken as the date, followed by the time and the name. Other words are
        // passed over; running out of tokens fails.
        while (true) {
            if (!line.TokenAt(index, token)) {
                return false;
            }
            if (token == L"DIR") {
                entry.flags |= DIRENTRY_DIR;
            }
            else if (token.FindAnyOf(L"-/.") != -1) {
                if (!ParseShortDate(token, entry.time)) {
                    return false;
                }
                if (!line.TokenAt(index + 1, token) || !ParseClockTime(token, entry.time)) {
                    return false;
                }
                if (!line.TokenAt(index + 2, token, true)) {
                    return false;
                }
                entry.name = token.GetText();
                // Only when the date follows the size directly may the name end in <dir>, in any
                // case. The suffix and the blanks before it are cut, so "foo <DIR>" becomes "foo".
                if (!passed && entry.name.length() >= 5) {
                    wxString tail = entry.name.Right(5);
                    for (auto it = tail.begin(); it != tail.end(); ++it) {
                        if (*it >= 'A' && *it <= 'Z') {
                            *it = wxUniChar((*it).GetValue() + ('a' - 'A'));
                        }
                    }
                    if (tail == wxS("<dir>")) {
                        entry.flags |= DIRENTRY_DIR;
                        entry.name.RemoveLast(5);
                        while (!entry.name.empty() && entry.name.Last() == ' ') {
                            entry.name.RemoveLast();
                        }
                    }
                }
                break;
            }
            ++passed;
            ++index;
        }
    }

    AddServerTimeOffset(entry);
    return true;
}

bool CDirectoryListingParser::ParseIbmLine(CListingLine& line, CDirentry& entry)
{
    CListingToken token;
    if (!line.TokenAt(0, token)) {
        return false;
    }
    // Token 0 is the owner.
    entry.ownerGroup = CListingStringPool::GetPooledString(token.GetText());
    if (!line.TokenAt(1, token) || !token.IsAllDigits()) {
        return false;
    }
    entry.size = token.ToNumber();
    entry.flags = 0;
    if (!line.TokenAt(2, token) || !ParseShortDate(token, entry.time)) {
        return false;
    }
    if (!line.TokenAt(3, token) || !ParseClockTime(token, entry.time)) {
        return false;
    }
    // Token 4 is not read. The name runs from token 5 to the end of the line, and a trailing /
    // marks a directory.
    if (!line.TokenAt(5, token, true)) {
        return false;
    }
    entry.name = token.GetText();
    if (token.Last() == '/') {
        entry.name.RemoveLast();
        entry.flags |= DIRENTRY_DIR;
    }
    AddServerTimeOffset(entry);
    return true;
}

bool CDirectoryListingParser::ParseWftpLine(CListingLine& line, CDirentry& entry)
{
    CListingToken token;
    if (!line.TokenAt(0, token)) {
        return false;
    }
    // A single-token name comes first, then the size, the date, a token ending in a point, and the
    // clock time as the rest of the line.
    entry.name = token.GetText();
    if (!line.TokenAt(1, token) || !token.IsAllDigits()) {
        return false;
    }
    entry.size = token.ToNumber();
    entry.flags = 0;
    if (!line.TokenAt(2, token) || !ParseShortDate(token, entry.time)) {
        return false;
    }
    if (!line.TokenAt(3, token) || token.Last() != '.') {
        return false;
    }
    if (!line.TokenAt(4, token, true) || !ParseClockTime(token, entry.time)) {
        return false;
    }
    AddServerTimeOffset(entry);
    return true;
}

bool CDirectoryListingParser::ParseOs9Line(CListingLine& line, CDirentry& entry)
{
    CListingToken token;
    if (!line.TokenAt(0, token)) {
        return false;
    }
    // group.user
    const int dot = token.FindChar('.');
    // The point may be neither first nor last, and both sides of it must be digits.
    if (dot <= 0 || static_cast<size_t>(dot) == token.GetLength() - 1 || !token.DigitsOnlyIn(0, dot) ||
        !token.DigitsOnlyIn(static_cast<size_t>(dot) + 1)) {
        return false;
    }
    entry.ownerGroup = CListingStringPool::GetPooledString(token.GetText());
    entry.flags = 0;
    if (!line.TokenAt(1, token) || !ParseShortDate(token, entry.time, true)) {
        return false;
    }
    // Token 2 is skipped. Token 3 holds the permissions, and a leading d marks a directory.
    if (!line.TokenAt(2, token) || !line.TokenAt(3, token)) {
        return false;
    }
    entry.permissions = CListingStringPool::GetPooledString(token.GetText());
    if (token.CharAt(0) == 'd') {
        entry.flags |= DIRENTRY_DIR;
    }
    // Token 4 is skipped. The size is token 5, the name runs from token 6, and no server offset is
    // added.
    if (!line.TokenAt(4, token) || !line.TokenAt(5, token) || !token.IsAllDigits()) {
        return false;
    }
    entry.size = token.ToNumber();
    if (!line.TokenAt(6, token, true)) {
        return false;
    }
    entry.name = token.GetText();
    return true;
}

bool CDirectoryListingParser::ParseZvmLine(CListingLine& line, CDirentry& entry)
{
    CListingToken token;
    CListingToken type;
    if (!line.TokenAt(0, token) || !line.TokenAt(1, type)) {
        return false;
    }
    // The file name and file type are joined with a point.
    entry.name = token.GetText() + wxS(".") + type.GetText();

    // Token 2 must be V or F.
    if (!line.TokenAt(2, token) || (token != L"V" && token != L"F")) {
        return false;
    }
    if (!line.TokenAt(3, token) || !token.IsAllDigits()) {
        return false;
    }
    const int64_t recordLength = token.ToNumber();
    if (!line.TokenAt(4, token) || !token.IsAllDigits()) {
        return false;
    }
    const int64_t records = token.ToNumber();
    // The size is record length times record count, with an overflow check, so 80 * 100 gives
    // 8000.
    if (records && recordLength > INT64_MAX / records) {
        return false;
    }
    entry.size = recordLength * records;
    // Token 5 must be digits but is not used.
    if (!line.TokenAt(5, token) || !token.IsAllDigits()) {
        return false;
    }

    entry.flags = 0;
    if (!line.TokenAt(6, token) || !ParseShortDate(token, entry.time, true)) {
        return false;
    }
    if (!line.TokenAt(7, token) || !ParseClockTime(token, entry.time)) {
        return false;
    }
    if (!line.TokenAt(8, token)) {
        return false;
    }
    entry.ownerGroup = CListingStringPool::GetPooledString(token.GetText());
    // Any token after the owner means the line is not in this format.
    if (line.TokenAt(9, token)) {
        return false;
    }
    AddServerTimeOffset(entry);
    return true;
}

bool CDirectoryListingParser::ParseNonStopLine(CListingLine& line, CDirentry& entry)
{
    CListingToken token;
    if (!line.TokenAt(0, token)) {
        return false;
    }
    entry.name = token.GetText();
    // Token 1 must be digits but is not used; token 2 is the size.
    if (!line.TokenAt(1, token) || !token.IsAllDigits()) {
        return false;
    }
    if (!line.TokenAt(2, token) || !token.IsAllDigits()) {
        return false;
    }
    entry.size = token.ToNumber();
    entry.flags = 0;
    if (!line.TokenAt(3, token) || !ParseShortDate(token, entry.time)) {
        return false;
    }
    if (!line.TokenAt(4, token) || !ParseClockTime(token, entry.time)) {
        return false;
    }

    size_t index = 5;
    if (!line.TokenAt(index, token)) {
        return false;
    }
    wxString owner = token.GetText();
    // An owner ending in a comma continues into the next token, joined with a blank.
    if (token.Last() == ',') {
        if (!line.TokenAt(++index, token)) {
            return false;
        }
        owner += ' ';
        owner += token.GetText();
    }
    if (!line.TokenAt(++index, token)) {
        return false;
    }
    entry.permissions = CListingStringPool::GetPooledString(token.GetText());
    entry.ownerGroup = CListingStringPool::GetPooledString(owner);
    // The permissions must be the last token, and no server offset is added.
    return !line.TokenAt(index + 1, token);
}
