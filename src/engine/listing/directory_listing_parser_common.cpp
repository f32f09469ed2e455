// Recognisers of the listing formats most servers print: Unix ls -l, the
// facts of MLSD and MLST, DOS and Windows dir, and EPLF.

#include "engine/listing/directory_listing_parser.h"

#include "engine/ascii.h"
#include "engine/listing/listing_entry_helpers.h"
#include "engine/listing/listing_line.h"
#include "engine/listing/listing_string_pool.h"
#include "engine/listing/listing_token.h"

#include <cwchar>
#include <limits>

namespace {

// The largest int64_t. The size checks below treat a parsed value equal to it as an overflow, so
// no size can be exactly this value.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Multiplies in place unless the product would pass kMax, in which case value is left as it was
// and false is returned. For example, 2^62 times 2 fails, since kMax / 2 is 2^62 - 1. A factor of
// zero or below is applied unchecked.
bool MultiplyChecked(int64_t& value, int64_t factor)
{
    if (factor > 0 && value > kMax / factor) {
        return false;
    }
    value *= factor;
    return true;
}

// Binary multiples of a unit letter in either case, K being 1024 and T 1024^4. Any other letter
// gives 0, which ParseSizeWithUnit takes as a failure.
int64_t UnitFactor(wchar_t unit)
{
    switch (unit) {
    case 'B':
    case 'b':
        return 1;
    case 'K':
    case 'k':
        return 1024;
    case 'M':
    case 'm':
        return 1024LL * 1024;
    case 'G':
    case 'g':
        return 1024LL * 1024 * 1024;
    case 'T':
    case 't':
        return 1024LL * 1024 * 1024 * 1024;
    default:
        return 0;
    }
}

// Whole fields of fixed width, all digits.
bool ReadField(const wxString& text, size_t pos, size_t width, int& value)
{
    // Reads width characters from pos as a decimal number, so "0712" gives 712. The caller must
    // make sure the text holds pos + width characters, as ParseMlsdTime does by checking its
    // length first.
    value = 0;
    for (size_t i = pos; i < pos + width; ++i) {
        const wxUniChar c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<int>(c.GetValue() - '0');
    }
    return true;
}

// Days since the first day of 1970 in the proleptic Gregorian calendar. The year is taken to start
// in March, so a leap day falls last and January and February count towards the year before.
// Tracing the first day of 1970: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 *
// 146097 + 135080 - 719468 is 0.
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The time of an MLSD modify or create fact: YYYYMMDD[HH[MM[SS]]], anything
// after the last field ignored. With an hour the value is UTC.
bool ParseMlsdTime(const wxString& value, CTimestamp& time)
{
    const size_t len = value.length();
    if (len < 8) {
        return false;
    }
    int year, month, day;
    if (!ReadField(value, 0, 4, year) || !ReadField(value, 4, 2, month) || !ReadField(value, 6, 2, day)) {
        return false;
    }
    // Day ranges per month. February allows day 29 only in a leap year, so the 29th of February is
    // rejected in 1900 but allowed in 2000.
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 ||
        day > (month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1])) {
        return false;
    }
    // Eight or nine characters give a date without a time, set through SetDate and so not placed
    // as UTC seconds here.
    if (len < 10) {
        return time.SetDate(year, month, day);
    }

    int hour = 0, minute = 0, second = 0;
    // Accuracy grows with the fields present: 10 or 11 characters give hours, 12 or 13 give
    // minutes, 14 and more give seconds. Fields left out stay 0.
    CTimestamp::accuracy accuracy = CTimestamp::hours;
    if (!ReadField(value, 8, 2, hour)) {
        return false;
    }
    if (len >= 12) {
        accuracy = CTimestamp::minutes;
        if (!ReadField(value, 10, 2, minute)) {
            return false;
        }
    }
    if (len >= 14) {
        accuracy = CTimestamp::seconds;
        if (!ReadField(value, 12, 2, second)) {
            return false;
        }
    }
    if (hour > 23 || minute > 59 || second > 59) {
        return false;
    }
    // Seconds since 1970 in UTC. CTimestamp is given milliseconds, hence the factor 1000.
    const int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    time = CTimestamp(seconds * 1000, accuracy);
    return true;
}

// Returns a lower-cased copy, so fact names and type values compare without regard to ASCII case.
wxString LowerFactName(const wxString& text)
{
    wxString lower = text;
    MakeLowerAscii(lower);
    return lower;
}

}  // namespace

bool ParseSizeWithUnit(const CListingToken& token, int64_t& size, int64_t blockSize)
{
    // A bare number. The block size, when given, turns a count of blocks into bytes, so "100" with
    // 512 gives 51200.
    if (token.IsAllDigits()) {
        int64_t value = token.ToNumber();
        if (value == kMax || (blockSize > 0 && !MultiplyChecked(value, blockSize))) {
            return false;
        }
        size = value;
        return true;
    }

    // Peels the unit off the end. In "12KB" the B goes and K becomes the unit, leaving "12"; in
    // "1.5K" the K is the unit. A lone "B" or unit letter fails. A B right after a digit, as in
    // "12B", is dropped without setting a unit.
    size_t len = token.GetLength();
    wchar_t unit = 0;
    const wchar_t last = token.Last();
    if (last == 'B' || last == 'b') {
        if (len == 1) {
            return false;
        }
        --len;
        if (!IsAsciiDigit(token.CharAt(len - 1))) {
            unit = token.CharAt(len - 1);
            --len;
        }
    }
    else if (!IsAsciiDigit(last)) {
        if (len == 1) {
            return false;
        }
        unit = last;
        --len;
    }

    int64_t value = 0;
    int decimals = 0;
    bool point = false;
    // Collects all digits into one integer, skipping the single allowed point but counting the
    // digits after it, so "1.5" yields value 15 with one decimal.
    for (size_t i = 0; i < len; ++i) {
        const wchar_t c = token.CharAt(i);
        if (c == '.') {
            if (point) {
                return false;
            }
            point = true;
            continue;
        }
        if (!IsAsciiDigit(c)) {
            return false;
        }
        value = AppendDigit(value, c - '0');
        if (value == kMax) {
            return false;
        }
        if (point) {
            ++decimals;
        }
    }

    if (!unit) {
        if (blockSize > 0 && !MultiplyChecked(value, blockSize)) {
            return false;
        }
    }
    else {
        const int64_t factor = UnitFactor(unit);
        if (!factor || !MultiplyChecked(value, factor)) {
            return false;
        }
    }
    // The decimals are divided out only after the unit is applied, so the fraction is not lost:
    // "1.5K" is 15 * 1024 = 15360, then 1536. Any remaining fraction of a byte is cut off.
    for (int i = 0; i < decimals; ++i) {
        value /= 10;
    }
    size = value;
    return true;
}

bool CDirectoryListingParser::ParseUnixLs(CListingLine& line, CDirentry& entry, bool expectDate)
{
    CListingToken token;
    // Token 0 starts with the ls file type letter. d is a directory, l is a link that may lead to
    // a directory, and the other listed types are plain entries.
    if (!line.TokenAt(0, token) || token.empty()) {
        return false;
    }
    const wchar_t type = token.CharAt(0);
    if (!std::wcschr(L"bcdlps-", type)) {
        return false;
    }
    entry.flags = 0;
    if (type == 'd') {
        entry.flags = DIRENTRY_DIR;
    }
    else if (type == 'l') {
        entry.flags = DIRENTRY_DIR | DIRENTRY_LINK;
    }

    size_t index;
    CListingToken second;
    if (!line.TokenAt(1, second)) {
        return false;
    }
    // A type letter standing alone is joined with the permission bits in token 1. index names the
    // last token before the owner and group: 1 after the link count or the split permissions, 0
    // when token 1 is already the owner.
    if (token.GetLength() == 1) {
        wxString permissions = token.GetText();
        permissions += ' ';
        permissions += second.GetText();
        entry.permissions = CListingStringPool::GetPooledString(permissions);
        index = 1;
    }
    else {
        entry.permissions = CListingStringPool::GetPooledString(token.GetData(), token.GetLength());
        // Without a link count, token 1 already belongs to the owner.
        index = second.IsAllDigits() ? 1 : 0;
    }

    // Tries 3, 2, 1 and then 0 owner and group tokens; after 0 the unsigned count wraps to its
    // largest value and ends the loop. A try that finds no fitting size, date or name moves on to
    // one token fewer, so the first layout in which everything reads wins.
    for (size_t count = 3; count != static_cast<size_t>(-1); --count) {
        // Owner and group: the tokens up to index + count (the text is built
        // only for the count that fits).
        CListingToken lastPart;
        if (count && !line.TokenAt(index + count, lastPart)) {
            return false;
        }

        size_t pos = index + count + 1;
        CListingToken sizeToken;
        if (!line.TokenAt(pos, sizeToken)) {
            return false;
        }
        // A size that does not read as one is still taken when it ends in a digit. Any other token
        // means the owner and group were counted wrong for this try.
        if (!ParseSizeWithUnit(sizeToken, entry.size)) {
            if (!sizeToken.EndsWithDigit()) {
                continue;
            }
            // Owner or group glued to the size when the columns overflow.
            entry.size = sizeToken.ToNumber();
        }
        if (expectDate) {
            entry.time.clear();
            if (!ParseUnixDateTime(line, pos, entry.time, m_today)) {
                continue;
            }
        }

        CListingToken name;
        // The name takes the rest of the line, blanks included.
        if (!line.TokenAt(pos + 1, name, true)) {
            continue;
        }

        entry.name.assign(name.GetData(), name.GetLength());
        const wchar_t last = name.Last();
        // Removes one trailing ls -F classifier character: / for directories, | for pipes, * for
        // executables.
        if (last == '/' || last == '|' || last == '*') {
            entry.name.RemoveLast();
        }
        // Only links are split at " -> ". The text after its four characters becomes the target,
        // and the name ends before it.
        if (entry.is_link()) {
            const int arrow = entry.name.Find(wxS(" -> "));
            if (arrow != wxNOT_FOUND) {
                entry.SetLinkTarget(entry.name.Mid(static_cast<size_t>(arrow) + 4));
                entry.name.Truncate(static_cast<size_t>(arrow));
            }
        }
        AddServerTimeOffset(entry);

        // The owner and group text is built only now, for the count that succeeded, in a member
        // string whose storage is reused across lines. It joins tokens index + 1 to index + count
        // with blanks and is empty when count is 0.
        std::wstring& ownerGroup = m_ownerGroupText;
        ownerGroup.clear();
        for (size_t i = index + 1; i <= index + count; ++i) {
            CListingToken part;
            line.TokenAt(i, part);
            if (!ownerGroup.empty()) {
                ownerGroup += L' ';
            }
            ownerGroup.append(part.GetData(), part.GetLength());
        }
        // For a glued token such as "staff1024", the trailing digits are cut back and "staff"
        // joins the owner and group text.
        if (!sizeToken.IsAllDigits() && sizeToken.EndsWithDigit()) {
            // Owner or group glued to the size: its letters belong here.
            size_t end = sizeToken.GetLength();
            while (end && IsAsciiDigit(sizeToken.CharAt(end - 1))) {
                --end;
            }
            if (!ownerGroup.empty()) {
                ownerGroup += L' ';
            }
            ownerGroup.append(sizeToken.GetData(), end);
        }
        entry.ownerGroup = CListingStringPool::GetPooledString(ownerGroup.data(), ownerGroup.size());
        return true;
    }
    // No count from 3 down to 0 gave a full entry.
    return false;
}

CDirectoryListingParser::MlsdResult CDirectoryListingParser::ParseMlsdFacts(CListingLine& line, CDirentry& entry)
{
    CListingToken factsToken;
    if (!line.TokenAt(0, factsToken) || factsToken.empty()) {
        return MlsdResult::rejected;
    }
    // Facts are name=value pairs: a word without "=" holds none.
    if (factsToken.FindChar('=') == -1) {
        return MlsdResult::rejected;
    }
    // size stays -1 when no size fact is present, and flags gain bits only from a type fact.
    entry.flags = 0;
    entry.size = -1;
    wxString owner, group, uid, gid, permissions;

    wxString facts = factsToken.GetText();
    while (!facts.empty()) {
        int d = facts.Find(';');
        // A fact of two characters or fewer, as in "a=;", cannot hold a name, an equals sign and a
        // value, so the line is rejected.
        if (d >= 0 && d <= 2) {
            return MlsdResult::rejected;
        }
        // The last fact may end without a semicolon; it then runs to the end of the token.
        if (d < 0) {
            d = static_cast<int>(facts.length());
        }
        const int e = facts.Find('=');
        // The equals sign must follow at least one name character and lie inside this fact, not in
        // a later one.
        if (e < 1 || e > d) {
            return MlsdResult::rejected;
        }
        const wxString name = LowerFactName(facts.Left(static_cast<size_t>(e)));
        const wxString value = facts.Mid(static_cast<size_t>(e) + 1, static_cast<size_t>(d - e - 1));

        if (name == wxS("type")) {
            // Only the part before a colon is compared, lower-cased. A plain dir marks a
            // directory. A Unix symlink type marks a link that may be a directory, with the text
            // after the colon as its target. cdir and pdir skip the line. Other types leave the
            // flags clear.
            const int colon = value.Find(':');
            const wxString type = LowerFactName(colon < 0 ? value : value.Left(static_cast<size_t>(colon)));
            if (type == wxS("dir") && colon < 0) {
                entry.flags |= DIRENTRY_DIR;
            }
            else if (type == wxS("os.unix=slink") || type == wxS("os.unix=symlink")) {
                entry.flags |= DIRENTRY_DIR | DIRENTRY_LINK;
                if (colon >= 0) {
                    entry.SetLinkTarget(value.Mid(static_cast<size_t>(colon) + 1));
                }
            }
            else if ((type == wxS("cdir") || type == wxS("pdir")) && colon < 0) {
                return MlsdResult::skip;
            }
        }
        else if (name == wxS("size")) {
            // Digits only; an empty value gives size 0.
            int64_t size = 0;
            for (wxUniChar c : value) {
                if (c < '0' || c > '9') {
                    return MlsdResult::rejected;
                }
                size = AppendDigit(size, static_cast<int>(c.GetValue() - '0'));
            }
            entry.size = size;
        }
        else if (name == wxS("modify") || (name == wxS("create") && !entry.time.IsValid())) {
            if (!ParseMlsdTime(value, entry.time)) {
                return MlsdResult::rejected;
            }
        }
        else if (name == wxS("perm")) {
            // perm goes first and unix.mode into parentheses after it, in whichever order they
            // arrive, giving for example "el (0644)". An empty perm value is ignored.
            if (!value.empty()) {
                permissions = permissions.empty() ? value : value + wxS(" (") + permissions + wxS(")");
            }
        }
        else if (name == wxS("unix.mode")) {
            permissions = permissions.empty() ? value : permissions + wxS(" (") + value + wxS(")");
        }
        else if (name == wxS("unix.owner") || name == wxS("unix.user")) {
            owner = value;
        }
        else if (name == wxS("unix.group")) {
            group = value;
        }
        else if (name == wxS("unix.uid")) {
            uid = value;
        }
        else if (name == wxS("unix.gid")) {
            gid = value;
        }

        // Drops the fact just read and its semicolon. After the last fact the text is empty, which
        // ends the loop.
        facts = static_cast<size_t>(d) < facts.length() ? facts.Mid(static_cast<size_t>(d) + 1) : wxString();
    }

    // Names are preferred over numeric ids: owner, else uid, then group, else gid, joined by a
    // blank.
    wxString ownerGroup = owner.empty() ? uid : owner;
    if (!group.empty()) {
        ownerGroup += ' ';
        ownerGroup += group;
    }
    else if (!gid.empty()) {
        ownerGroup += ' ';
        ownerGroup += gid;
    }
    entry.permissions = CListingStringPool::GetPooledString(permissions);
    entry.ownerGroup = CListingStringPool::GetPooledString(ownerGroup);

    // One blank follows the facts; any further blanks belong to the name.
    CListingToken name;
    // The first call only checks that a name token exists.
    if (!line.TokenAt(1, name) || !line.TokenAt(1, name, true, true)) {
        return MlsdResult::rejected;
    }
    entry.name = name.GetText();
    return MlsdResult::accepted;
}

bool CDirectoryListingParser::ParseDosDir(CListingLine& line, CDirentry& entry)
{
    entry.flags = 0;
    CListingToken token;
    // The date in token 0 and the clock time in token 1 both fill entry.time.
    if (!line.TokenAt(0, token) || !ParseShortDate(token, entry.time)) {
        return false;
    }
    if (!line.TokenAt(1, token) || !ParseClockTime(token, entry.time)) {
        return false;
    }
    if (!line.TokenAt(2, token)) {
        return false;
    }
    // The literal <DIR> in the size column marks a directory of unknown size.
    if (token == L"<DIR>") {
        entry.flags |= DIRENTRY_DIR;
        entry.size = -1;
    }
    else {
        // Digits with thousands separators. Commas and points are skipped, so "1,234,567" gives
        // 1234567; any other character rejects the line.
        if (!token.IsAllDigits() && !token.StartsWithDigit()) {
            return false;
        }
        int64_t size = 0;
        for (size_t i = 0; i < token.GetLength(); ++i) {
            const wchar_t c = token.CharAt(i);
            if (IsAsciiDigit(c)) {
                size = AppendDigit(size, c - '0');
            }
            else if (c != ',' && c != '.') {
                return false;
            }
        }
        entry.size = size;
    }
    // The name runs from token 3 to the end of the line.
    if (!line.TokenAt(3, token, true)) {
        return false;
    }
    entry.name = token.GetText();
    AddServerTimeOffset(entry);
    return true;
}

bool CDirectoryListingParser::ParseEplfLine(CListingLine& line, CDirentry& entry)
{
    CListingToken token;
    // The whole line is read as one token, since the name after the tab may contain blanks.
    if (!line.TokenAt(0, token, true)) {
        return false;
    }
    const int tab = token.FindChar('\t');
    // The line must start with +, and a tab that is not the last character must separate the facts
    // from the name.
    if (token.CharAt(0) != '+' || tab == -1 || static_cast<size_t>(tab) == token.GetLength() - 1) {
        return false;
    }
    entry.name = token.Mid(static_cast<size_t>(tab) + 1);
    entry.flags = 0;
    entry.size = -1;

    size_t pos = 1;
    // Facts are comma-separated between the + and the tab. Empty ones, as from two commas in a
    // row, are skipped.
    while (pos < static_cast<size_t>(tab)) {
        int end = token.FindChar(',', pos);
        if (end == -1) {
            end = tab;
        }
        const CListingToken fact(token.GetData() + pos, static_cast<size_t>(end) - pos);
        pos = static_cast<size_t>(end) + 1;
        if (fact.empty()) {
            continue;
        }
        // The first letter selects the fact: / is a directory, s the size, m the modification time
        // in seconds since 1970, up the permissions after those two letters; others are ignored. A
        // negative or refused time rejects the line. No server time offset is added, since the
        // time is absolute seconds.
        switch (fact.CharAt(0)) {
        case '/':
            entry.flags |= DIRENTRY_DIR;
            break;
        case 's':
            entry.size = fact.NumberAt(1);
            break;
        case 'm': {
            const int64_t seconds = fact.NumberAt(1);
            if (seconds < 0 || !SetListingEpochTime(entry, seconds)) {
                return false;
            }
            break;
        }
        case 'u':
            if (fact.GetLength() >= 3 && fact.CharAt(1) == 'p') {
                entry.permissions = CListingStringPool::GetPooledString(fact.Mid(2));
            }
            break;
        default:
            break;
        }
    }
    return true;
}
