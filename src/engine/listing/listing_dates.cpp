/*
 * Turns the date and time texts of listing lines into CTimestamp values. ReadShortDate splits a
 * token with two separators into year, month and day, using which fields are already known to
 * decide the order of the rest. It serves both ParseShortDate and the three-field branch of
 * ParseUnixDateTime. ParseClockTime only adds hours and minutes to a timestamp that already has a
 * date, so it must run after a date reader. ParseUnixDateTime walks the line from `index`, reading
 * as many tokens as the form needs. When no year is given it guesses one from `today`.
 */
#include "engine/listing/listing_dates.h"

#include "engine/listing/listing_line.h"
#include "engine/listing/listing_month_names.h"
#include "engine/listing/listing_token.h"

#include <ctime>

namespace {

const wchar_t kDateSeparators[] = L"-./";

// -1 marks a field not read yet; ReadShortDate chooses how to read the next field from which
// fields are still -1.
struct t_dateFields
{
    int year{-1};
    int month{-1};
    int day{-1};
};

// Caps large numbers at 100000 so the int cast cannot overflow, and every range check below still
// rejects them. Smaller values, negatives included, pass unchanged.
int Clamp(int64_t value)
{
    return value > 100000 ? 100000 : static_cast<int>(value);
}

// The three fields of a numeric date. False when they do not make one.
bool ReadShortDate(const CListingToken& token, bool saneOrder, t_dateFields& date)
{
    if (token.empty()) {
        return false;
    }
    const int p = token.FindAnyOf(kDateSeparators);
    // No separator at all, or one in the very first place, cannot start a date.
    if (p <= 0) {
        return false;
    }

    bool monthFromNumber = false;
    if (!token.DigitsOnlyIn(0, p)) {
        // A non-numeric first field is a month name; LookupMonth gives 0 when it knows none.
        date.month = CListingMonthNames::LookupMonth(token.GetData(), p);
        if (!date.month) {
            return false;
        }
    }
    else if (p == 4) {
        date.year = Clamp(token.NumberAt(0, 4));
        if (date.year < 1900 || date.year > 3000) {
            return false;
        }
    }
    else if (p > 2) {
        return false;
    }
    else {
        // One or two digits. With "." it is the day; with `saneOrder` it is the year, 07 giving
        // 2007 and 98 giving 1998. Otherwise a value up to 12 is taken as the month for now, and
        // 13 to 31 as the day.
        const int v = Clamp(token.NumberAt(0, p));
        if (token.CharAt(p) == '.') {
            if (v < 1 || v > 31) {
                return false;
            }
            date.day = v;
        }
        else if (saneOrder) {
            date.year = v < 50 ? v + 2000 : v + 1900;
        }
        else if (v < 1 || v > 31) {
            return false;
        }
        else if (v <= 12) {
            date.month = v;
            monthFromNumber = true;
        }
        else {
            date.day = v;
        }
    }

    const int q = token.FindAnyOf(kDateSeparators, p + 1);
    // The second separator must exist and leave a non-empty middle field and a non-empty last
    // field.
    if (q < 0 || q == p + 1 || static_cast<size_t>(q) == token.GetLength() - 1) {
        return false;
    }

    const bool secondIsNumber = token.DigitsOnlyIn(p + 1, q - p - 1);
    // For 05 followed by a month name, 5 was first taken as the month; it moves to the day so the
    // name can fill the month.
    if (!secondIsNumber && monthFromNumber && date.day == -1) {
        // The first number was the day and the month comes by name.
        date.day = date.month;
        date.month = -1;
    }
    if (date.year != -1 || date.day != -1) {
        // The year or day came first, so the middle field is the month; the month table also holds
        // numbers such as 3 and 03.
        date.month = CListingMonthNames::LookupMonth(token.GetData() + p + 1, q - p - 1);
        if (!date.month) {
            return false;
        }
    }
    else {
        if (!secondIsNumber) {
            return false;
        }
        date.day = Clamp(token.NumberAt(p + 1, q - p - 1));
        if (date.day < 1 || date.day > 31) {
            return false;
        }
    }

    // The rest of the token after the second separator. It is the day when the year came first,
    // otherwise the year: 21 gives 2021, 99 gives 1999, 123 gives 2023, and four digits stay as
    // they are.
    const int w = Clamp(token.NumberAt(q + 1));
    if (w < 0) {
        return false;
    }
    if (date.year != -1) {
        if (w < 1 || w > 31) {
            return false;
        }
        date.day = w;
    }
    else if (w < 50) {
        date.year = w + 2000;
    }
    else if (w < 1000) {
        date.year = w + 1900;
    }
    else {
        date.year = w;
    }
    return true;
}

// A whole decimal integer with an optional sign; anything else fails.
bool ReadWholeNumber(const wchar_t* text, size_t length, int& value)
{
    size_t i = 0;
    bool negative = false;
    if (length && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == length) {
        return false;
    }
    int64_t v = 0;
    for (; i < length; ++i) {
        if (!IsAsciiDigit(text[i])) {
            return false;
        }
        v = AppendDigit(v, text[i] - '0');
    }
    value = negative ? -Clamp(v) : Clamp(v);
    return true;
}

// hh?mm where ? is the character at `p`, both parts whole numbers in range.
bool ReadHourMinute(const CListingToken& token, int p, int& hour, int& minute)
{
    // The separator must have at least one character on each side.
    if (p <= 0 || static_cast<size_t>(p) >= token.GetLength() - 1) {
        return false;
    }
    if (!ReadWholeNumber(token.GetData(), p, hour) ||
        !ReadWholeNumber(token.GetData() + p + 1, token.GetLength() - p - 1, minute)) {
        return false;
    }
    // A sign is accepted by ReadWholeNumber, but any negative hour or minute fails here.
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

// Shape only, as in 12:30: five characters, a colon in the middle and digits at both ends.
bool LooksLikeTime(const CListingToken& token)
{
    return token.GetLength() == 5 && token.CharAt(2) == ':' && IsAsciiDigit(token.CharAt(0)) &&
           IsAsciiDigit(token.CharAt(4));
}

}  // namespace

t_listingDate t_listingDate::Today()
{
    const time_t now = time(nullptr);
    tm local{};
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections.
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

bool ParseShortDate(const CListingToken& token, CTimestamp& time, bool saneOrder)
{
    t_dateFields date;
    if (!ReadShortDate(token, saneOrder, date)) {
        return false;
    }
    return time.SetDate(date.year, date.month, date.day);
}

bool ParseClockTime(const CListingToken& token, CTimestamp& time)
{
    // Requires a date already set, e.g. by ParseShortDate, because only the time is added.
    if (!time.IsValid()) {
        return false;
    }
    const int c1 = token.FindChar(':');
    // The first colon must have the hour before it and something after it; the hour must be digits
    // only and at most 23.
    if (c1 <= 0 || static_cast<size_t>(c1) == token.GetLength() - 1) {
        return false;
    }
    if (!token.DigitsOnlyIn(0, c1)) {
        return false;
    }
    int hour = Clamp(token.NumberAt(0, c1));
    if (hour > 23) {
        return false;
    }

    const int c2 = token.FindChar(':', c1 + 1);
    int minute;
    // Stays -1 when the token has only hours and minutes.
    int second = -1;
    if (c2 != -1) {
        if (c2 == c1 + 1) {
            return false;
        }
        minute = Clamp(token.NumberAt(c1 + 1, c2 - c1 - 1));
        second = Clamp(token.NumberAt(c2 + 1));
        // 60 is allowed for a leap second.
        if (second < 0 || second > 60) {
            return false;
        }
    }
    else {
        minute = Clamp(token.NumberAt(c1 + 1));
    }
    if (minute < 0 || minute > 59) {
        return false;
    }

    // A non-digit at the end means an AM/PM marker, judged by the second-to-last character. 1:05PM
    // gives 13:05, 12:10AM gives 0:10, and 12 PM stays 12.
    if (!IsAsciiDigit(token.Last())) {
        const wchar_t marker = token.CharAt(token.GetLength() - 2);
        if ((marker == 'P' || marker == 'p') && hour < 12) {
            hour += 12;
        }
        else if ((marker == 'A' || marker == 'a') && hour == 12) {
            hour = 0;
        }
    }
    return time.ImbueTime(hour, minute, second);
}

bool ParseUnixDateTime(CListingLine& line, size_t& index, CTimestamp& time, const t_listingDate& today)
{
    int year = -1;
    int month = -1;
    int day = -1;
    int hour = -1;
    int minute = -1;
    bool timeAllowed = true;
    bool dayEndsWithComma = false;

    CListingToken w;
    // `index` points before the date; every read moves it forward first, so on success it rests on
    // the date's last token.
    if (!line.TokenAt(++index, w)) {
        return false;
    }

    CListingToken monthToken;
    bool readDay = true;
    const int p = w.FindAnyOf(kDateSeparators);
    if (p == -1) {
        int64_t value = -1;
        // A number from 1001 to 9999 is a year that comes first. In that form the next token is
        // the month and no clock time is read.
        if (w.IsAllDigits()) {
            value = w.ToNumber();
            if (value <= 1000 || value >= 10000) {
                value = -1;
            }
        }
        else if (w.StartsWithDigit() && w.Last() > 0x7f) {
            value = w.ToNumber();
            if (value > 10000) {
                return false;
            }
            if (value <= 1000) {
                value = -1;
            }
        }
        if (value != -1) {
            year = static_cast<int>(value);
            timeAllowed = false;
            if (!line.TokenAt(++index, monthToken)) {
                return false;
            }
        }
        else {
            monthToken = w;
        }
    }
    else {
        const int q = w.FindAnyOf(kDateSeparators, p + 1);
        if (q == -1) {
            // A single "." keeps the whole token as the month text; the day-first branch below
            // reads it as the day. Other separators give month, separator and day in one token, as
            // in Jan-05.
            if (w.CharAt(p) == '.') {
                monthToken = w;
            }
            else {
                day = Clamp(w.NumberAt(p + 1));
                if (day < 1 || day > 31) {
                    return false;
                }
                monthToken = CListingToken(w.GetData(), p);
                readDay = false;
            }
        }
        else {
            // Three fields with different separators are refused. With "." the token is a complete
            // date without time, so parsing ends on it.
            if (w.CharAt(p) != w.CharAt(q)) {
                return false;
            }
            t_dateFields date;
            if (!ReadShortDate(w, false, date) || !time.SetDate(date.year, date.month, date.day)) {
                return false;
            }
            if (w.CharAt(p) == '.') {
                return true;
            }
            year = date.year;
            month = date.month;
            day = date.day;
            readDay = false;
        }
    }

    if (readDay) {
        if (!line.TokenAt(++index, w)) {
            return false;
        }
        if (w.IsAllDigits() || w.StartsWithDigit()) {
            // A day must not be a time: 12:30 in the day position refuses the line.
            if (LooksLikeTime(w) || (w.GetLength() == 5 && w.CharAt(2) == ':' && IsAsciiDigit(w.Last()))) {
                return false;
            }
            day = Clamp(w.ToNumber());
            // A trailing comma on the day means the year follows and a time may come after it.
            dayEndsWithComma = w.Last() == ',';
        }
        else {
            // Day first, then the month name.
            size_t digits = monthToken.GetLength();
            // Day first: the earlier token is digits with an optional ".", as in 5. Mar, and the
            // current token is the month.
            if (digits && monthToken.Last() == '.') {
                --digits;
            }
            if (!digits || !monthToken.DigitsOnlyIn(0, static_cast<int>(digits))) {
                return false;
            }
            day = Clamp(monthToken.NumberAt(0, static_cast<int>(digits)));
            monthToken = w;
        }
        if (day < 1 || day > 31) {
            return false;
        }
    }

    if (month == -1) {
        size_t length = monthToken.GetLength();
        if (monthToken.StartsWithDigit() && monthToken.Last() > 0x7f) {
            // A month number followed by a non-ASCII marker keeps only its digits, which the month
            // table knows.
            while (length && !IsAsciiDigit(monthToken.CharAt(length - 1))) {
                --length;
            }
        }
        while (length && (monthToken.CharAt(length - 1) == ',' || monthToken.CharAt(length - 1) == '.')) {
            --length;
        }
        month = CListingMonthNames::LookupMonth(monthToken.GetData(), length);
        if (!month) {
            return false;
        }
    }

    if (!line.TokenAt(++index, w)) {
        return false;
    }
    const int sep = w.FindAnyOf(L":.-");
    // A time is read only when this form allows one. Without a year the date falls in this year
    // unless it is more than a day later than today. With today as month 1, day 10, the limit is
    // 0*31+10+1 = 11, and month 12, day 20 scores 11*31+20 = 361, so it falls in the previous
    // year.
    if (sep != -1 && timeAllowed) {
        if (!ReadHourMinute(w, sep, hour, minute)) {
            return false;
        }
        if (year == -1) {
            year = today.year;
            if ((month - 1) * 31 + day > (today.month - 1) * 31 + today.day + 1) {
                --year;
            }
        }
    }
    else if (year != -1) {
        // The year is already known and this token is not a time, so it belongs to the next field;
        // `index` goes back to the date's last token.
        --index;
    }
    else {
        if (!w.IsAllDigits() && !w.StartsWithDigit()) {
            return false;
        }
        year = Clamp(w.ToNumber());
        if (year > 3000) {
            return false;
        }
        // A year of up to three digits counts from 1900, so 99 gives 1999.
        if (year < 1000) {
            year += 1900;
        }
        if (dayEndsWithComma) {
            CListingToken next;
            // After "Day, year" an optional hh:mm may follow; `index` advances only when the next
            // token looks like one.
            if (line.TokenAt(index + 1, next) && LooksLikeTime(next)) {
                ++index;
                if (!ReadHourMinute(next, 2, hour, minute)) {
                    return false;
                }
            }
        }
    }

    // The hour and minute stay -1 when no time was read.
    return time.SetDate(year, month, day, hour, minute);
}
