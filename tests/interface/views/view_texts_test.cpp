// Date, time and size texts of the views, and the name orders of lists and
// trees.

#include "interface/app/option_table.h"
#include "interface/app/size_format.h"
#include "interface/app/time_format.h"
#include "interface/views/name_order.h"
#include "queue_test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Checks the text helpers the views use for times, sizes and name orders under a pinned
// environment: SetUp sets TZ to Berlin and the C time locale and fixes the size separators to
// comma for thousands and point for decimals, so the expected strings stay stable. The time tests
// set the date and time format options, process pending events so the formatter sees the change,
// then render one fixed local moment at several accuracies. The other tests cover size texts by
// option, the natural comparison of names, and the three name sort modes.
class ViewTexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("TZ", "Europe/Berlin", 1);
        // tzset makes the C library reread TZ, which setenv alone does not do for a running
        // process.
        tzset();
        setenv("LC_TIME", "C", 1);
        // Both the environment and the process's current locale are set, so the locale forms use
        // the C layout.
        std::setlocale(LC_TIME, "C");
        CSizeFormatBase::SetSeparators(",", ".");
    }

    // 2014-03-05 17:04 in Berlin.
    static wxDateTime Moment() { return wxDateTime(5, wxDateTime::Mar, 2014, 17, 4, 0); }

    static std::string Text(CTimestamp::accuracy accuracy)
    {
        // Renders Moment() at the given accuracy through the formatter that follows the format
        // options.
        return CTimeFormat::Format(CTimestamp(Moment(), accuracy)).utf8_string();
    }

    // The option store the tests write to; the formatters read their settings from it.
    ks::test::QueueOptions options_;
};

TEST_F(ViewTexts, DatesAndTimesByTheFormatOptions)
{
    // Option values: "1" picks the fixed year-month-day form, "2" followed by text is a custom
    // pattern, and anything else falls back to the locale's forms.
    struct Case
    {
        const char* date;
        const char* time;
        CTimestamp::accuracy accuracy;
        const char* expected;
    } cases[] = {
        {"1", "1", CTimestamp::minutes, "2014-03-05 17:04"},
        {"1", "1", CTimestamp::days, "2014-03-05"},
        // The format does not shrink with the accuracy.
        {"1", "1", CTimestamp::hours, "2014-03-05 17:04"},
        {"2%d.%m.%Y", "1", CTimestamp::days, "05.03.2014"},
        {"2%d.%m.%Y", "2%H.%M.%S", CTimestamp::seconds, "05.03.2014 17.04.00"},
        // "2" alone, an unknown value or nothing: the locale's forms.
        {"2", "2", CTimestamp::minutes, "03/05/14 17:04:00"},
        {"", "", CTimestamp::days, "03/05/14"},
        {"3", "1", CTimestamp::minutes, "03/05/14 17:04"},
    };
    for (const Case& c : cases) {
        options_->SetStringOption(OPTION_DATE_FORMAT, c.date);
        options_->SetStringOption(OPTION_TIME_FORMAT, c.time);
        // Option changes reach the formatter through events, so those are processed before each
        // format.
        ks::test::ProcessPendingEvents();
        EXPECT_EQ(Text(c.accuracy), c.expected) << c.date << " / " << c.time;
    }
    // A default-constructed timestamp formats to an empty string.
    EXPECT_EQ(CTimeFormat::Format(CTimestamp()), wxString()) << "an unset stamp";
}

TEST_F(ViewTexts, TheFormatsFollowTheLocalTimeZone)
{
    options_->SetStringOption(OPTION_DATE_FORMAT, "1");
    options_->SetStringOption(OPTION_TIME_FORMAT, "1");
    ks::test::ProcessPendingEvents();
    const CTimestamp utcMidnight(int64_t{1394064000000}, CTimestamp::minutes);  // 2014-03-06 00:00 UTC
    // The Berlin zone is one hour ahead of UTC at this moment, so the UTC midnight stamp renders
    // as 01:00 local time.
    EXPECT_EQ(CTimeFormat::Format(utcMidnight), wxString("2014-03-06 01:00"));
}

TEST_F(ViewTexts, EveryAcceptedConversionRenders)
{
    // Also before 1970; %n and %t render as blanks.
    const wxDateTime moments[] = {Moment(), wxDateTime(20, wxDateTime::Jul, 1969, 20, 17, 40)};
    for (const wxDateTime& moment : moments) {
        // Every conversion that VerifyTimeFormat accepts must give a non-empty date, both for the
        // fixed moment and for one before the Unix epoch.
        for (wxUniChar c : TimeFormatConversions()) {
            const wxString format = wxString("%") + c;
            ASSERT_TRUE(VerifyTimeFormat(format)) << static_cast<char>(c.GetValue());
            options_->SetStringOption(OPTION_DATE_FORMAT, wxS("2") + format);
            ks::test::ProcessPendingEvents();
            EXPECT_FALSE(CTimeFormat::FormatDate(moment).empty()) << static_cast<char>(c.GetValue());
        }
    }
    options_->SetStringOption(OPTION_DATE_FORMAT, wxS("2%e.%m.%Y"));
    ks::test::ProcessPendingEvents();
    // The moment before the epoch must render its own day, month and year, not a clamped value.
    EXPECT_EQ(CTimeFormat::FormatDate(moments[1]), wxS("20.07.1969"));
}

TEST_F(ViewTexts, SizesFollowTheSizeOptions)
{
    // With true the exact byte count is shown, grouped by the comma separator set in SetUp.
    EXPECT_EQ(FormatSize(1234567, true), wxString("1,234,567 bytes"));
    options_->SetIntOption(OPTION_SIZE_USETHOUSANDSEP, 0);
    EXPECT_EQ(FormatSize(1234567, true), wxString("1234567 bytes"));
    options_->SetIntOption(OPTION_SIZE_FORMAT, CSizeFormatBase::SIZE_FORMAT_IEC);
    // 1536 times 1024 bytes is 1.5 MiB in IEC units; with the decimal places set to 0 it rounds to
    // 2 MiB.
    EXPECT_EQ(FormatSize(1536 * 1024), wxString("1.5 MiB"));
    options_->SetIntOption(OPTION_SIZE_DECIMALPLACES, 0);
    EXPECT_EQ(FormatSize(1536 * 1024), wxString("2 MiB"));
    // The explicit variant ignores the options: decimal units with two places turn 1500 bytes into
    // 1.50 KB.
    EXPECT_EQ(FormatSizeExplicit(1500, false, CSizeFormatBase::SIZE_FORMAT_DECIMAL, false, 2), wxString("1.50 KB"));
    EXPECT_EQ(FormatSizeInUnit(100, 1), wxString("100 KiB"));
    EXPECT_EQ(GetSizeUnitName(1), wxString("KiB"));
    options_->SetIntOption(OPTION_SIZE_FORMAT, CSizeFormatBase::SIZE_FORMAT_BINARY_SHORT);
    // The unit name follows the size format option: KiB under IEC, KB under the short binary
    // format.
    EXPECT_EQ(GetSizeUnitName(1), wxString("KB"));
}

int Sign(int v)
{
    // Maps a comparison result to -1, 0 or 1, since the tests check only its sign.
    return (v > 0) - (v < 0);
}

TEST(CompareNatural, DigitRunsByValueLettersWithoutCase)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"file9", "file10", -1}, {"file10", "file9", 1},   {"a1", "a01", -1},   {"a01", "a1", 1},
        {"a01b", "a1c", -1},     {"a01bx", "a1by", 1},     {"abc", "abc1", -1}, {"abc1", "abc", 1},
        {"ABC", "abd", -1},      {"Abc", "aBC", 0},        {"x2y3", "x2y10", -1}, {"x007", "x7", 1},
        {"", "", 0},             {"", "a", -1},            {"10", "9", 1},      {"a", "B", -1},
    };
    // Digit runs compare by value, so file9 comes before file10 and 10 after 9; when the values
    // are equal, as in a1 and a01, the run with fewer leading zeros comes first.
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(CompareNatural(wxString::FromUTF8(c.a), wxString::FromUTF8(c.b))), c.expected)
            << c.a << " vs " << c.b;
    }
}

TEST(CompareNatural, NonAsciiLettersAreFoldedWhateverTheLocale)
{
    const wxString upper = wxString::FromUTF8("\xC3\x89t\xC3\xA9");  // Été
    const wxString lower = wxString::FromUTF8("\xC3\xA9t\xC3\xA9");  // été
    const wxString later = wxString::FromUTF8("\xC3\xA9t\xC3\xA9s");  // étés
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        // The test stops here if the locale is not installed on the machine.
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
        EXPECT_EQ(CompareNatural(upper, lower), 0) << locale;
        EXPECT_LT(CompareNatural(upper, later), 0) << locale;
        EXPECT_LT(CompareNames(upper, later, name_sort_case_insensitive), 0) << locale;
        // Equal under case folding, the case-insensitive mode still orders the two names one way,
        // so a sort over them is total.
        EXPECT_GT(CompareNames(lower, upper, name_sort_case_insensitive), 0) << locale;
    }
    // Restores the C locale so later tests run under the default.
    std::setlocale(LC_ALL, "C");
}

TEST(NameOrders, TheThreeModes)
{
    auto sorted = [](int mode) {
        std::vector<wxString> names{"b", "file10", "B", "file9", "a"};
        std::sort(names.begin(), names.end(),
                  [mode](const wxString& x, const wxString& y) { return CompareNames(x, y, mode) < 0; });
        std::string joined;
        for (const wxString& n : names) {
            joined += n.utf8_string() + " ";
        }
        return joined;
    };
    // Mode 0 ignores case but puts B before b, and digits compare as text, so file10 precedes
    // file9; mode 1 is case-sensitive, so B comes before a.
    EXPECT_EQ(sorted(0), "a B b file10 file9 ");
    EXPECT_EQ(sorted(1), "B a b file10 file9 ");
    EXPECT_EQ(sorted(5), sorted(0)) << "other values count as 0";
    EXPECT_EQ(Sign(CompareNames("file9", "file10", 2)), -1);
    EXPECT_EQ(CompareNames("b", "B", 2), 0) << "no case tie-break in the natural order";
    // Option value 2 maps to the natural order, and a value out of range such as -1 maps to
    // case-insensitive.
    EXPECT_EQ(NameSortModeFromOption(2), name_sort_natural);
    EXPECT_EQ(NameSortModeFromOption(-1), name_sort_case_insensitive);
}

}  // namespace
