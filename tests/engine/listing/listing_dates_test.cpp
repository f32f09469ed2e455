/*
 * Tests the listing date helpers: month-name lookup in CListingMonthNames, ParseShortDate for
 * dates of three fields, ParseClockTime, which adds a clock time to a timestamp that already holds
 * a date, and ParseUnixDateTime. ParseUnixDateTime reads the date tokens of a listing line,
 * guesses a missing year from a given today and moves the token index past the date. SetUp pins
 * the listing time zone before each test builds timestamps. Results are compared as text through
 * FormatListingTime, whose expected strings carry only the fields the parsed accuracy holds: a
 * date alone, minutes, or seconds.
 */
#include "engine/listing/listing_dates.h"
#include "engine/listing/listing_line.h"
#include "engine/listing/listing_month_names.h"
#include "engine/listing/listing_token.h"

#include "support/listing_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>

namespace {

using ks::test::FormatListingTime;
using ks::test::W;

// Pinning the zone makes the formatted times independent of the host's zone.
class ListingDates : public ::testing::Test
{
protected:
    void SetUp() override { ks::test::PinListingTimeZone(); }
};

// The token is built from the string's data and length, so callers keep the wstring alive in a
// local while the token is used.
CListingToken Token(const std::wstring& text)
{
    return CListingToken(text.data(), text.size());
}

std::wstring Wide(const char* utf8)
{
    return W(utf8).ToStdWstring();
}

// The count of table entries is fixed at 707, and every value must be a month from 1 to 12.
TEST_F(ListingDates, MonthTableHoldsEveryKeyOnce)
{
    const auto& table = CListingMonthNames::Table();
    EXPECT_EQ(table.size(), 707u);
    size_t base = 0;
    for (const auto& [key, month] : table) {
        EXPECT_GE(month, 1);
        EXPECT_LE(month, 12);
        // Glued keys end in a digit, base keys mostly do not.
        base += key.empty() || key.back() < '0' || key.back() > '9';
    }
    EXPECT_GT(base, 100u);
}

// A key must match in full: "january" is not a key and gives 0, like the out-of-range "13" and
// "jan13" and the empty text. Pure digit strings such as "100" and "0101" are accepted as numbers
// with digits glued on.
TEST_F(ListingDates, MonthNamesInManyLanguagesAndCodePages)
{
    const struct
    {
        const char* text;
        int month;
    } cases[] = {
        {"jan", 1},      {"JAN", 1},        {"Jan", 1},       {"J\xC3\x84N", 1},    {"janv", 1},
        {"ene", 1},      {"sty", 1},        {"tammi", 1},     {"f\xC3\xA9vr", 2},   {"F\xC3\x89V", 2},
        {"m\xC3\xA4rz", 3}, {"mrt", 3},     {"avril", 4},     {"kwi", 4},           {"mai", 5},
        {"touko", 5},    {"juin", 6},       {"kes\xC3\xA4", 6}, {"juil", 7},        {"lip", 7},
        {"ao\xC3\xBBt", 8}, {"\xC3\xA1g", 8}, {"sept", 9},    {"szept", 9},         {"okt", 10},
        {"pa\xC5\xBA", 10}, {"paz", 10},    {"nov", 11},      {"lis", 11},          {"dez", 12},
        {"joulu", 12},   {"grd", 12},
        // Russian abbreviations as Windows-1251 bytes read as ISO-8859-1.
        {"\xC3\xBF\xC3\xAD\xC3\xA2", 1},    {"\xC3\xAC\xC3\xA0\xC3\xA9", 5},
        {"\xC3\xAE\xC3\xAA\xC3\xB2", 10},   {"\xC3\xA4\xC3\xA5\xC3\xAA", 12},
        // "paź" as Windows-1250 and UTF-8 bytes read the same way.
        {"pa\xC2\x9F", 10}, {"pa\xC3\x85\xC2\xBA", 10},
        // Numbers, and numbers glued on.
        {"1", 1},        {"01", 1},         {"12", 12},       {"10", 10},           {"11", 11},
        {"jan01", 1},    {"jan00", 1},      {"jan1", 1},      {"jan0", 1},          {"oct09", 10},
        {"oct0", 10},    {"dec11", 12},     {"DEC2", 12},     {"100", 10},          {"0101", 1},
        // The dotless and the dotted I read as "i".
        {"JU\xC4\xB0", 7}, {"ju\xC4\xB1", 7},
        {"january", 0},  {"13", 0},         {"", 0},          {"jan13", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CListingMonthNames::LookupMonth(W(c.text)), c.month) << c.text;
    }
}

TEST_F(ListingDates, MonthLookupAnswersAsTheTableForEveryKeyInAnyOrder)
{
    // Every key as stored, upper-cased (ASCII keys), and with a letter glued
    // on, asked in turn: no answer may stick to the question after it.
    const auto& table = CListingMonthNames::Table();
    for (const auto& [key, month] : table) {
        // The glued form's answer comes from the table itself, 0 when absent, so the lookup must
        // not drop a trailing letter to reach a shorter key.
        const std::wstring glued = key + L"q";
        const int gluedMonth = table.count(glued) ? table.at(glued) : 0;
        EXPECT_EQ(CListingMonthNames::LookupMonth(key.data(), key.size()), month);
        EXPECT_EQ(CListingMonthNames::LookupMonth(glued.data(), glued.size()), gluedMonth);
        // Only all-ASCII keys are upper-cased, because the loop below folds only a to z.
        if (std::all_of(key.begin(), key.end(), [](wchar_t c) { return c < 0x80; })) {
            std::wstring upper = key;
            for (auto& c : upper) {
                if (c >= 'a' && c <= 'z') {
                    c = static_cast<wchar_t>(c - ('a' - 'A'));
                }
            }
            EXPECT_EQ(CListingMonthNames::LookupMonth(upper.data(), upper.size()), month);
        }
        // Asking for the same key again after the glued and upper-case forms shows that no earlier
        // question changed the answer.
        EXPECT_EQ(CListingMonthNames::LookupMonth(key.data(), key.size()), month);
    }
}

TEST_F(ListingDates, MonthLookupIgnoresTheProcessLocale)
{
    // The locale name is copied into a std::string because the pointer setlocale returns may be
    // overwritten by the next call.
    const std::string saved = setlocale(LC_ALL, nullptr);
    if (setlocale(LC_ALL, "tr_TR.UTF-8")) {
        EXPECT_EQ(CListingMonthNames::LookupMonth(W("JUI")), 7);
        EXPECT_EQ(CListingMonthNames::LookupMonth(W("MAI")), 5);
    }
    setlocale(LC_ALL, "C");
    // Under the C locale the lookup must still fold non-ASCII letters.
    EXPECT_EQ(CListingMonthNames::LookupMonth(W("J\xC3\x84N")), 1);
    setlocale(LC_ALL, saved.c_str());
}

struct ShortDateCase
{
    const char* text;
    bool sane;
    const char* expected;  // "" when the date fails
};

TEST_F(ListingDates, ShortDatesInEveryFieldOrder)
{
    const ShortDateCase cases[] = {
        {"12-25-2020", false, "2020-12-25"},
        {"25-12-2020", false, "2020-12-25"},
        {"25.12.2020", false, "2020-12-25"},
        {"2020-12-25", false, "2020-12-25"},
        {"2020/12/25", false, "2020-12-25"},
        {"2020-dec-25", false, "2020-12-25"},
        {"25-Dec-2020", false, "2020-12-25"},
        {"Dec-25-20", false, "2020-12-25"},
        {"05-06-07", false, "2007-05-06"},
        {"31.12.99", false, "1999-12-31"},
        {"1.2.03", false, "2003-02-01"},
        {"12/31/49", false, "2049-12-31"},
        {"12/31/50", false, "1950-12-31"},
        {"07-05-06", true, "2007-05-06"},
        {"00-01-01", true, "2000-01-01"},
        {"99/12/31", true, "1999-12-31"},
        {"00-01-01", false, ""},
        {"32-01-2020", false, ""},
        {"13-13-2020", false, ""},
        {"02-30-2020", false, ""},
        {"1899-01-01", false, ""},
        {"123-01-01", false, ""},
        {"2020--01", false, ""},
        {"2020-01-", false, ""},
        {"-01-01", false, ""},
        {"20200101", false, ""},
        {"xyz-01-01", false, ""},
        {"25-Foo-2020", false, ""},
        {"12-25-ab", false, ""},
        {"", false, ""},
    };
    // Without sane, a two-digit year is the last field: "05-06-07" reads as 2007-05-06. With sane,
    // it is the first: "07-05-06" gives the same date, and "00-01-01" is accepted only with sane.
    // Two-digit years up to 49 go to 2000 or later, so 49 gives 2049 and 50 gives 1950.
    for (const auto& c : cases) {
        CTimestamp time;
        const std::wstring text = Wide(c.text);
        const bool ok = ParseShortDate(Token(text), time, c.sane);
        // A case passes when success matches a non-empty expected string.
        EXPECT_EQ(ok, *c.expected != 0) << c.text;
        EXPECT_EQ(ok ? FormatListingTime(time) : "", c.expected) << c.text;
    }
}

TEST_F(ListingDates, ClockTimesWithSecondsAndAmPm)
{
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"10:15", "2020-12-25 10:15"},
        {"0:05", "2020-12-25 00:05"},
        {"10:15:30", "2020-12-25 10:15:30"},
        {"10:15PM", "2020-12-25 22:15"},
        {"10:15pm", "2020-12-25 22:15"},
        {"10:15AM", "2020-12-25 10:15"},
        {"12:30AM", "2020-12-25 00:30"},
        {"12:30am", "2020-12-25 00:30"},
        {"12:30PM", "2020-12-25 12:30"},
        {"13:30PM", "2020-12-25 13:30"},
        {"11:59:59PM", "2020-12-25 23:59:59"},
        {"23:59:60", ""},  // the clock reader passes it, the date refuses it
        {"24:00", ""},
        {"10:60", ""},
        {":30", ""},
        {"10:", ""},
        {"10::30", ""},
        {"1a:30", ""},
        {"10:xx", ""},
        {"1015", ""},
    };
    for (const auto& c : cases) {
        CTimestamp time;
        // Each case starts from a timestamp that already holds 2020-12-25. 12:30AM gives 00:30,
        // 12:30PM stays 12:30, and 13:30PM is left at 13:30, so no 12 hours are added to an hour
        // above 12.
        ASSERT_TRUE(time.SetDate(2020, 12, 25));
        const std::wstring text = Wide(c.text);
        const bool ok = ParseClockTime(Token(text), time);
        EXPECT_EQ(ok, *c.expected != 0) << c.text;
        if (ok) {
            EXPECT_EQ(FormatListingTime(time), c.expected) << c.text;
        }
    }

    // A timestamp without a date makes ParseClockTime fail even for a valid time.
    CTimestamp noDate;
    const std::wstring text = L"10:15";
    EXPECT_FALSE(ParseClockTime(Token(text), noDate));
}

struct UnixDateCase
{
    const char* date;  // the tokens of the date, then whatever follows
    t_listingDate today;
    const char* expected;  // "" when the date fails
    const char* rest;      // the rest of the line after the date
};

// Year guess: with today at 2021-06-15, "Jun 16" stays in 2021, but "Jun 17" goes back to 2020.
// With today at 2021-01-01, "Jan 2" stays in 2021 and "Jan 3" goes to 2020. So a date more than
// one day past today is taken as last year.
TEST_F(ListingDates, UnixDatesAndTheYearGuess)
{
    const t_listingDate jun15{2021, 6, 15};
    const t_listingDate jan1{2021, 1, 1};
    const t_listingDate dec31{2021, 12, 31};
    const UnixDateCase cases[] = {
        {"Jan 1 2020 name", jun15, "2020-01-01", "name"},
        {"Jan 1 12:00 name", jun15, "2021-01-01 12:00", "name"},
        {"Jun 16 10:00 name", jun15, "2021-06-16 10:00", "name"},
        {"Jun 17 10:00 name", jun15, "2020-06-17 10:00", "name"},
        {"Dec 31 23:59 name", jan1, "2020-12-31 23:59", "name"},
        {"Jan 2 10:00 name", jan1, "2021-01-02 10:00", "name"},
        {"Jan 3 10:00 name", jan1, "2020-01-03 10:00", "name"},
        {"Jan 1 12:00 name", dec31, "2021-01-01 12:00", "name"},
        {"1. Jan 2020 name", jun15, "2020-01-01", "name"},
        {"1 jan 2020 name", jun15, "2020-01-01", "name"},
        {"Jan 1, 2020 10:30 name", jun15, "2020-01-01 10:30", "name"},
        {"Jan 1, 2020 name", jun15, "2020-01-01", "name"},
        {"2020-01-01 10:30 name", jun15, "2020-01-01 10:30", "name"},
        {"2020-01-01 name", jun15, "2020-01-01", "name"},
        {"Jan-1 2020 name", jun15, "2020-01-01", "name"},
        {"01.01.2020 10:30 name", jun15, "2020-01-01", "10:30 name"},
        {"2020 Jan 1 10:30 name", jun15, "2020-01-01", "10:30 name"},
        {"Sept. 5 2019 name", jun15, "2019-09-05", "name"},
        {"Sept, 5 2019 name", jun15, "2019-09-05", "name"},
        {"JAN 1 99 name", jun15, "1999-01-01", "name"},
        {"1. M\xC3\xA4r 2020 name", jun15, "2020-03-01", "name"},
        {"2020\xE5\xB9\xB4 1\xE6\x9C\x88 5\xE6\x97\xA5 name", jun15, "2020-01-05", "name"},
        {"1\xE6\x9C\x88 5 12:00 name", jun15, "2021-01-05 12:00", "name"},
        {"Jan 12:30 name", jun15, "", ""},
        {"Jan 1 12:30:45 name", jun15, "", ""},
        {"Jan 1 25:00 name", jun15, "", ""},
        {"Jan 32 2020 name", jun15, "", ""},
        {"Foo 1 2020 name", jun15, "", ""},
        {"Jan 1 3001 name", jun15, "", ""},
        {"2020-01/01 name", jun15, "", ""},
        {"Jan 1", jun15, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        // The date follows a leading "123" token. After a successful parse, the token after index,
        // read to the end of the line, must equal the expected rest. The "10:30 name" rests show
        // that a time after a dotted or year-first date is not consumed.
        CListingLine line(L"123 " + Wide(c.date));
        size_t index = 0;
        CTimestamp time;
        const bool ok = ParseUnixDateTime(line, index, time, c.today);
        EXPECT_EQ(ok, *c.expected != 0);
        if (!ok) {
            continue;
        }
        EXPECT_EQ(FormatListingTime(time), c.expected);
        CListingToken rest;
        ASSERT_TRUE(line.TokenAt(index + 1, rest, true));
        EXPECT_EQ(std::wstring(rest.GetData(), rest.GetLength()), Wide(c.rest));
    }
}

}  // namespace
