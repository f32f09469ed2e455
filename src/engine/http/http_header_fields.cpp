/*
 * Parses the parts of an HTTP response header that a download uses. It works on wxString for
 * header fields and on raw bytes for the status line and chunk sizes. Case folding touches only
 * ASCII A to Z, so results do not depend on the locale. Both number parsers check each digit
 * against int64_t's maximum before adding it, and ParseHttpContentRangeStart builds on
 * ParseHttpDecimal and EqualsAsciiNoCase.
 */
#include "engine/http/http_header_fields.h"

#include "engine/ascii.h"

#include <cstring>
#include <limits>

namespace {

constexpr int64_t kMaxLength = std::numeric_limits<int64_t>::max();

wxUniChar LowerAscii(wxUniChar c)
{
    // Only 'A' to 'Z' are shifted; every other character, ASCII or not, is returned unchanged.
    return c >= 'A' && c <= 'Z' ? wxUniChar(c.GetValue() + ('a' - 'A')) : c;
}

bool IsBlank(wxUniChar c)
{
    return c == ' ' || c == '\t';
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

HttpStatusLine ParseHttpStatusLine(const char* line, size_t length, size_t received, int& code)
{
    static const char version[] = "HTTP/1.";
    // "HTTP/1.1 200 OK" is 15 bytes and its CR LF brings it to 17, so a complete minimal status
    // line passes the 16-byte check.
    if (received < 16 || length < sizeof(version) - 1 || std::memcmp(line, version, sizeof(version) - 1) != 0) {
        return HttpStatusLine::invalid_response;
    }
    // Index 8 is not checked. Indexes 9 to 11 must be digits, the first of them from 1 to 5.
    if (length < 12 || line[9] < '1' || line[9] > '5' || line[10] < '0' || line[10] > '9' || line[11] < '0' ||
        line[11] > '9') {
        return HttpStatusLine::invalid_code;
    }
    code = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    return HttpStatusLine::valid;
}

bool SplitHttpHeaderLine(const wxString& line, wxString& name, wxString& value)
{
    const size_t colon = line.find(':');
    if (colon == wxString::npos) {
        return false;
    }
    name = line.Left(colon);
    size_t begin = colon + 1;
    size_t end = line.size();
    // Blanks and tabs around the value are cut, so "Name:  v \t" gives "v". The name keeps any
    // blanks before the colon.
    while (begin < end && IsBlank(line[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(line[end - 1])) {
        --end;
    }
    value = line.Mid(begin, end - begin);
    return true;
}

bool EqualsAsciiNoCase(const wxString& text, const char* other)
{
    const size_t length = std::strlen(other);
    // A difference in length decides at once; otherwise the characters are compared one by one
    // after folding.
    if (text.size() != length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (LowerAscii(text[i]) != LowerAscii(wxUniChar(other[i]))) {
            return false;
        }
    }
    return true;
}

bool ParseHttpDecimal(const wxString& text, int64_t& value)
{
    if (text.empty()) {
        return false;
    }
    int64_t result = 0;
    for (const wxUniChar c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const int digit = static_cast<int>(c.GetValue() - '0');
        // Refuses before multiplying. With result at or below (max - digit) / 10, result * 10 +
        // digit still fits: 9223372036854775807 passes and 9223372036854775808 fails.
        if (result > (kMaxLength - digit) / 10) {
            return false;
        }
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

bool ParseHttpChunkSize(const char* line, size_t length, int64_t& size)
{
    int64_t result = 0;
    // Parsing stops at ';', a blank or the line's end, so "ff;ext" gives 255.
    for (size_t i = 0; i < length && line[i] != ';' && line[i] != ' '; ++i) {
        if (!IsHexDigit(line[i])) {
            return false;
        }
        const int digit = HexDigitValue(static_cast<unsigned char>(line[i]));
        // The same overflow rule as for decimals, with 16 in place of 10.
        if (result > (kMaxLength - digit) / 16) {
            return false;
        }
        result = result * 16 + digit;
    }
    size = result;
    return true;
}

bool ParseHttpContentRangeStart(const wxString& value, int64_t& first)
{
    wxString rest;
    const size_t blank = value.find(' ');
    // The unit before the first blank must be "bytes", in any case, so "bytes=0-1" fails.
    if (blank == wxString::npos || !EqualsAsciiNoCase(value.Left(blank), "bytes")) {
        return false;
    }
    rest = value.Mid(blank + 1);
    // Blanks after the unit are dropped from the left side.
    rest.Trim(false);
    const size_t dash = rest.find('-');
    const size_t slash = rest.find('/');
    if (dash == wxString::npos || slash == wxString::npos || slash < dash) {
        return false;
    }
    int64_t start = 0;
    int64_t last = 0;
    // "bytes 100-199/200" gives 100; "bytes 200-100/300" fails because its last position precedes
    // its first.
    if (!ParseHttpDecimal(rest.Left(dash), start) || !ParseHttpDecimal(rest.Mid(dash + 1, slash - dash - 1), last) ||
        last < start) {
        return false;
    }
    const wxString total = rest.Mid(slash + 1);
    int64_t totalSize = 0;
    if (total != "*" && (!ParseHttpDecimal(total, totalSize) || totalSize <= last)) {
        return false;
    }
    first = start;
    return true;
}
