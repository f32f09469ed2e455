/*
 * Interprets the replies to the commands around an FTP transfer and writes the argument of MFMT.
 * SIZE and MDTM replies are parsed by hand from the fifth character on. The refusal texts of SIZE
 * and MKD are matched, in lower case, against fixed phrases. A phrase found inside a longer text
 * is ignored when the file or directory name holds the same words. ReadUtcTime combines the digit
 * reader with the calendar checks and rejects an impossible date before timegm, so a bad reply
 * gives an invalid CTimestamp and timegm never moves it to another day.
 */
#include "engine/ftp/ftp_transfer_replies.h"

#include "engine/ascii.h"

#include <ctime>
#include <limits>

namespace {

// The reply's text after the code and its separator, in lower case.
wxString LowerText(const wxString& reply)
{
    // Mid(4) drops the three-digit code and its separator, so "550 File not found" gives "file not
    // found"; a reply of four characters or fewer gives an empty text.
    wxString text = reply.Mid(4);
    MakeLowerAscii(text);
    return text;
}

wxString Lower(wxString text)
{
    MakeLowerAscii(text);
    return text;
}

bool IsDigit(wxUniChar c)
{
    return c >= '0' && c <= '9';
}

// `count` digits at `pos` as a number; -1 when one is no digit.
int Digits(const wxString& text, size_t pos, size_t count)
{
    // The length is checked before any digit is read, so a cut-off reply gives -1 and is never
    // indexed past its end.
    if (pos + count > text.length()) {
        return -1;
    }
    int value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (!IsDigit(text[i])) {
            return -1;
        }
        // Builds the number left to right: "0415" gives 0, 4, 41, 415.
        value = value * 10 + static_cast<int>(text[i].GetValue() - '0');
    }
    return value;
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Needs month in 1-12; ReadUtcTime checks the month before it calls this.
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// The UTC time at `pos`: YYYYMMDDHHMM and, with `withSeconds`, SS.
CTimestamp ReadUtcTime(const wxString& text, size_t pos, bool withSeconds)
{
    const int year = Digits(text, pos, 4);
    const int month = Digits(text, pos + 4, 2);
    const int day = Digits(text, pos + 6, 2);
    const int hour = Digits(text, pos + 8, 2);
    const int minute = Digits(text, pos + 10, 2);
    const int second = withSeconds ? Digits(text, pos + 12, 2) : 0;
    // Digits gives -1 for a non-digit, so the negative checks also reject letters. Thanks to
    // short-circuit order the month is known to be in 1-12 before DaysInMonth indexes its table.
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return CTimestamp();
    }
    tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm reads the fields as UTC. Because they were checked, no field gets normalised into
    // another day.
    const time_t t = timegm(&utc);
    return CTimestamp(static_cast<int64_t>(t) * 1000, withSeconds ? CTimestamp::seconds : CTimestamp::minutes);
}

}  // namespace

bool ParseSizeReply(const wxString& reply, int64_t& size)
{
    if (reply.length() <= 4 || !reply.StartsWith("213 ")) {
        return false;
    }
    int64_t value = 0;
    for (size_t i = 4; i < reply.length() && IsDigit(reply[i]); ++i) {
        const int digit = static_cast<int>(reply[i].GetValue() - '0');
        // Rejects a digit that would push value * 10 + digit past the int64_t maximum, before that
        // product is formed.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    // Reading stops at the first non-digit, so trailing text is ignored, and "213 x" gives a size
    // of 0.
    size = value;
    return true;
}

bool SizeRefusalMeansMissing(const wxString& reply, const wxString& remoteName, bool sizeSupported)
{
    if (sizeSupported) {
        // The server says it supports SIZE, so any refusal is taken to mean the file is missing.
        return true;
    }
    const wxString text = LowerText(reply);
    // For the remote name "/docs/file not found.txt", a reply of "550 /docs/file not found.txt:
    // error" counts only if its whole text is exactly "file not found".
    return text == "file not found" ||
           (text.Contains("file not found") && !Lower(remoteName).Contains("file not found"));
}

CTimestamp ParseMdtmReply(const wxString& reply)
{
    // The reply needs at least seventeen characters, so at least thirteen follow "213 ".
    if (reply.length() <= 16 || !reply.StartsWith("213 ")) {
        return CTimestamp();
    }
    CTimestamp time = ReadUtcTime(reply, 4, true);
    if (!time.IsValid()) {
        // The seconds read failed (chars 12-13 missing, not digits or out of range), so a
        // minute-precision read of the first twelve digits is tried.
        time = ReadUtcTime(reply, 4, false);
    }
    return time;
}

wxString FormatMfmtTime(const CTimestamp& time)
{
    if (!time.IsValid()) {
        return wxString();
    }
    int64_t ms = time.GetMilliseconds();
    // Whole seconds, rounded down also before 1970.
    time_t t = static_cast<time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    tm utc{};
    if (!gmtime_r(&t, &utc)) {
        return wxString();
    }
    char buffer[32];
    // strftime returns 0 when the text does not fit; fourteen digits fit easily in 32 bytes.
    if (!strftime(buffer, sizeof(buffer), "%Y%m%d%H%M%S", &utc)) {
        return wxString();
    }
    return wxString::FromAscii(buffer);
}

bool MkdirReplySaysExists(const wxString& reply, const wxString& path)
{
    const wxString text = LowerText(reply);
    if (text == "directory already exists") {
        return true;
    }
    const wxString lowerPath = Lower(path);
    // As with SIZE, a phrase that also appears in the path may only be an echo of the name, so it
    // is not trusted.
    return (text.Contains("already exists") && !lowerPath.Contains("already exists")) ||
           (text.Contains("file exists") && !lowerPath.Contains("file exists"));
}
