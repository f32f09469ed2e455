// Recognisers of MVS listings: datasets, partitioned-dataset members in two
// forms, migrated and tape datasets.

#include "engine/listing/directory_listing_parser.h"

#include "engine/listing/listing_entry_helpers.h"
#include "engine/listing/listing_line.h"
#include "engine/listing/listing_token.h"

namespace {

// True when every character is an upper-case A–Z letter; an empty token also passes.
bool IsCapitalWord(const CListingToken& token)
{
    for (size_t i = 0; i < token.GetLength(); ++i) {
        const wchar_t c = token.CharAt(i);
        if (c < 'A' || c > 'Z') {
            return false;
        }
    }
    return true;
}

// Matches the mode tokens that end an alternative member line: a plain number or the literal ANY.
bool IsNumberOrAny(const CListingToken& token)
{
    return token.IsAllDigits() || token == L"ANY";
}

}  // namespace

bool CDirectoryListingParser::ParseMvsDataset(CListingLine& line, CDirentry& entry)
{
    // volume, unit, referred date, extents, used, record format, record
    // length, block size, organisation, name
    CListingToken token;
    // After this, `token` holds token 2, the referred date; tokens 0 and 1 only have to exist.
    if (!line.TokenAt(0, token) || !line.TokenAt(1, token) || !line.TokenAt(2, token)) {
        return false;
    }
    entry.flags = 0;

    // A date that parses is stored in entry.time. Otherwise the only other line accepted is a VSAM
    // one, whose name is token 3.
    if (token != L"**NONE**" && !ParseShortDate(token, entry.time)) {
        if (token != L"VSAM" || !line.TokenAt(3, token)) {
            return false;
        }
        entry.name = token.GetText();
        entry.size = -1;
        return true;
    }

    // Token 3 (extents) must be digits. Token 4 then decides where the record format sits and so
    // fixes `pos` for every later field.
    CListingToken extents;
    if (!line.TokenAt(3, extents) || !extents.IsAllDigits() || !line.TokenAt(4, token)) {
        return false;
    }
    size_t pos;
    if (token.IsAllDigits() || token == L"????" || token == L"++++") {
        if (!line.TokenAt(5, token) || token.IsAllDigits()) {
            return false;
        }
        pos = 6;
    }
    else if (extents.GetLength() > 5) {
        // Extents and used tracks run together.
        pos = 5;
    }
    else {
        return false;
    }

    // Record length and block size both have to be numbers, e.g. 80 and 3120 at pos 6 and 7.
    if (!line.TokenAt(pos, token) || !token.IsAllDigits() || !line.TokenAt(pos + 1, token) || !token.IsAllDigits()) {
        return false;
    }
    if (!line.TokenAt(pos + 2, token)) {
        return false;
    }
    // Partitioned organisations become directories without a size. Any other organisation keeps
    // the fixed size below.
    if (token == L"PO" || token == L"PO-E") {
        entry.flags |= DIRENTRY_DIR;
        entry.size = -1;
    }
    else {
        entry.size = 100;
    }
    // The name is taken as the rest of the line, so blanks inside it survive.
    if (!line.TokenAt(pos + 3, token, true)) {
        return false;
    }
    entry.name = token.GetText();
    return true;
}

bool CDirectoryListingParser::ParseMvsPds(CListingLine& line, CDirentry& entry)
{
    // name, version, created, changed, time, size, initial, modified, user
    CListingToken token;
    if (!line.TokenAt(0, token)) {
        return false;
    }
    // The name is stored before the remaining checks, so a rejected line can leave a partly filled
    // entry.
    entry.name = token.GetText();
    if (!line.TokenAt(1, token)) {
        return false;
    }
    entry.flags = 0;
    if (!line.TokenAt(2, token) || !ParseShortDate(token, entry.time)) {
        return false;
    }
    // The changed date overwrites the created date parsed just before, and the clock time in token
    // 4 is added to it.
    if (!line.TokenAt(3, token) || !ParseShortDate(token, entry.time)) {
        return false;
    }
    if (!line.TokenAt(4, token) || !ParseClockTime(token, entry.time)) {
        return false;
    }
    if (!line.TokenAt(5, token) || !token.IsAllDigits()) {
        return false;
    }
    entry.size = token.ToNumber();
    // Tokens 6 and 7 (initial and modified counts) are only checked for digits, and token 8 (user)
    // only has to exist.
    if (!line.TokenAt(6, token) || !token.IsAllDigits() || !line.TokenAt(7, token) || !token.IsAllDigits()) {
        return false;
    }
    if (!line.TokenAt(8, token, true)) {
        return false;
    }
    AddServerTimeOffset(entry);
    return true;
}

bool CDirectoryListingParser::ParseMvsMigrated(CListingLine& line, CDirentry& entry)
{
    CListingToken token;
    if (!line.TokenAt(0, token) || !EqualsNoCaseAscii(token, L"Migrated")) {
        return false;
    }
    if (!line.TokenAt(1, token)) {
        return false;
    }
    entry.name = token.GetText();
    entry.flags = 0;
    entry.size = -1;
    // Accepted only when there is no third token. The entry is filled either way.
    return !line.TokenAt(2, token);
}

bool CDirectoryListingParser::ParseMvsPdsAlt(CListingLine& line, CDirentry& entry)
{
    // name, hex size, hex address, number, attributes, addressing mode,
    // residency mode
    CListingToken token;
    if (!line.TokenAt(0, token)) {
        return false;
    }
    entry.name = token.GetText();
    entry.flags = 0;
    entry.size = -1;
    if (!line.TokenAt(1, token)) {
        // A line with just a name is accepted as a member of unknown size.
        return true;
    }
    entry.size = token.ToHexNumber();
    // -1 from the hex reading is taken as an unreadable size.
    if (entry.size == -1) {
        return false;
    }
    if (!line.TokenAt(2, token) || !token.IsAllHexDigits() || !line.TokenAt(3, token) || !token.IsAllDigits()) {
        return false;
    }

    // Counts all tokens; `count` ends as the total. Fewer than 6 means there are not two mode
    // tokens after token 3.
    size_t count = 4;
    while (line.TokenAt(count, token)) {
        ++count;
    }
    if (count < 6) {
        return false;
    }
    // The last two tokens are the modes. For "M 000A30 00001C 00 FO RN 31 ANY", count is 8, tokens
    // 6 and 7 are 31 and ANY, and tokens 4 and 5 must be capital words.
    if (!line.TokenAt(count - 1, token) || !IsNumberOrAny(token) || !line.TokenAt(count - 2, token) ||
        !IsNumberOrAny(token)) {
        return false;
    }
    for (size_t i = 4; i < count - 2; ++i) {
        if (!line.TokenAt(i, token) || !IsCapitalWord(token)) {
            return false;
        }
    }
    return true;
}

bool CDirectoryListingParser::ParseMvsTape(CListingLine& line, CDirentry& entry)
{
    CListingToken token;
    // Token 0 may be anything; token 1 must read Tape in any case. Exactly three tokens are
    // accepted.
    if (!line.TokenAt(0, token) || !line.TokenAt(1, token) || !EqualsNoCaseAscii(token, L"Tape")) {
        return false;
    }
    if (!line.TokenAt(2, token)) {
        return false;
    }
    entry.name = token.GetText();
    entry.flags = 0;
    entry.size = -1;
    return !line.TokenAt(3, token);
}
