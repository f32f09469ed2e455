/*
 * Checks the timestamp types against a pinned local zone. The tests cover how CTimestamp checks a
 * date and records an accuracy, how it turns local fields into UTC milliseconds, and how later
 * calls (ImbueTime, +=, Compare, <, ==, -) respect that accuracy. The fixture fixes TZ before each
 * test, so each expected millisecond value in these tests depends on that zone. CUniqueTimestamp,
 * CMonotonicClock and VerifyTimeFormat are each checked on their own without the fixture.
 */
#include "engine/timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

namespace {

// Local-time rules run with a pinned zone (no tzdata needed: a POSIX rule).
class TimestampTest : public ::testing::Test
{
protected:
    // TZ is process-wide and one test below changes it, so setting it before every test keeps
    // results independent of test order; tzset() makes the C library reread it.
    void SetUp() override
    {
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }

    // A value of -1 for h or min leaves that field out, which sets a coarser accuracy. The
    // EXPECT_TRUE flags a rejected date but still returns the object, so the caller's check then
    // fails too.
    static CTimestamp Date(int y, int m, int d, int h = -1, int min = -1)
    {
        CTimestamp t;
        EXPECT_TRUE(t.SetDate(y, m, d, h, min));
        return t;
    }
};

TEST_F(TimestampTest, DefaultIsInvalidAndSortsFirst)
{
    CTimestamp invalid;
    EXPECT_FALSE(invalid.IsValid());
    EXPECT_EQ(invalid.GetAccuracy(), CTimestamp::days);
    CTimestamp valid = Date(2020, 1, 1);
    EXPECT_TRUE(invalid < valid);
    EXPECT_FALSE(valid < invalid);
    // Two invalid stamps are equal, not less than each other, so the ordering stays strict.
    EXPECT_FALSE(invalid < CTimestamp());
    EXPECT_EQ(invalid.Compare(valid), -1);
    EXPECT_EQ(valid.Compare(invalid), 1);
    EXPECT_EQ(invalid.Compare(CTimestamp()), 0);
}

struct SetDateCase
{
    int y, m, d, h, min;
    bool ok;
    CTimestamp::accuracy accuracy;
};

// Each SetDateCase gives one call; the accuracy is checked only when the date is accepted.
class TimestampSetDate : public TimestampTest, public ::testing::WithParamInterface<SetDateCase>
{
};

TEST_P(TimestampSetDate, ChecksEveryField)
{
    const auto& c = GetParam();
    CTimestamp t;
    EXPECT_EQ(t.SetDate(c.y, c.m, c.d, c.h, c.min), c.ok);
    if (c.ok) {
        EXPECT_EQ(t.GetAccuracy(), c.accuracy);
    }
}

// The cases cover the leap-year rule (2000 is a leap year, 1900 is not), the accepted range from
// 1900-01-01 to 3000-12-31, month lengths, and hour and minute limits. The accuracy follows the
// last field given: no time means days, hour only means hours, hour and minute means minutes.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimestampSetDate,
    ::testing::Values(SetDateCase{2020, 2, 29, -1, -1, true, CTimestamp::days},
                      SetDateCase{2021, 2, 29, -1, -1, false, CTimestamp::days},
                      SetDateCase{2000, 2, 29, -1, -1, true, CTimestamp::days},
                      SetDateCase{1900, 2, 29, -1, -1, false, CTimestamp::days},
                      SetDateCase{1899, 12, 31, -1, -1, false, CTimestamp::days},
                      SetDateCase{3001, 1, 1, -1, -1, false, CTimestamp::days},
                      SetDateCase{3000, 12, 31, 23, 59, true, CTimestamp::minutes},
                      SetDateCase{1900, 1, 1, -1, -1, true, CTimestamp::days},
                      SetDateCase{2020, 13, 1, -1, -1, false, CTimestamp::days},
                      SetDateCase{2020, 4, 31, -1, -1, false, CTimestamp::days},
                      SetDateCase{2020, 1, 0, -1, -1, false, CTimestamp::days},
                      SetDateCase{2020, 1, 1, 24, 0, false, CTimestamp::days},
                      SetDateCase{2020, 1, 1, 10, 60, false, CTimestamp::days},
                      SetDateCase{2020, 1, 1, 10, -1, true, CTimestamp::hours},
                      SetDateCase{2020, 1, 1, 10, 5, true, CTimestamp::minutes}));

// Under the pinned zone, local noon is one hour ahead of UTC in January and two hours ahead in
// July.
TEST_F(TimestampTest, SetDateIsLocalTime)
{
    CTimestamp winter = Date(2020, 1, 15, 12, 0);
    CTimestamp summer = Date(2020, 7, 15, 12, 0);
    EXPECT_EQ(winter.GetMilliseconds(), 1579086000000LL);  // 11:00 UTC
    EXPECT_EQ(summer.GetMilliseconds(), 1594807200000LL);  // 10:00 UTC
}

// Each date differs from the one before in one field only, or in the zone:
// a remembered conversion must never stand in for another.
TEST_F(TimestampTest, SetDateFollowsEveryFieldAndTheZone)
{
    struct Case
    {
        const char* zone;
        int y, m, d, h, min;
    };
    const char* cet = "CET-1CEST,M3.5.0,M10.5.0/3";
    const Case cases[] = {
        {cet, 2020, 3, 29, 1, 30},   {cet, 2020, 3, 29, 1, 31},  {cet, 2020, 3, 29, 3, 31},
        {cet, 2020, 3, 30, 3, 31},   {cet, 2020, 4, 30, 3, 31},  {cet, 2021, 4, 30, 3, 31},
        {cet, 2021, 4, 30, -1, -1},  {"UTC0", 2021, 4, 30, -1, -1}, {"UTC0", 2021, 4, 30, 3, 31},
        {cet, 2021, 4, 30, 3, 31},
    };
    // The expected value comes from mktime on the same fields. tm_isdst = -1 lets the C library
    // choose summer or winter time, and fields that are left out count as 0.
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        tm local{};
        local.tm_year = c.y - 1900;
        local.tm_mon = c.m - 1;
        local.tm_mday = c.d;
        local.tm_hour = c.h < 0 ? 0 : c.h;
        local.tm_min = c.min < 0 ? 0 : c.min;
        local.tm_isdst = -1;
        const int64_t expected = static_cast<int64_t>(mktime(&local)) * 1000;
        EXPECT_EQ(Date(c.y, c.m, c.d, c.h, c.min).GetMilliseconds(), expected)
            << c.zone << " " << c.y << "-" << c.m << "-" << c.d << " " << c.h << ":" << c.min;
    }
}

TEST_F(TimestampTest, ImbueTimeRefinesOnlyADate)
{
    CTimestamp t = Date(2020, 3, 1);
    EXPECT_TRUE(t.ImbueTime(12, 30));
    EXPECT_EQ(t.GetAccuracy(), CTimestamp::minutes);
    EXPECT_FALSE(t.ImbueTime(1, 2)) << "already has a time";

    // ImbueTime with seconds gives seconds accuracy, yet Compare against a minutes stamp at 12:30
    // still finds them equal.
    CTimestamp s = Date(2020, 3, 1);
    EXPECT_TRUE(s.ImbueTime(12, 30, 15));
    EXPECT_EQ(s.GetAccuracy(), CTimestamp::seconds);
    EXPECT_EQ(s.Compare(Date(2020, 3, 1, 12, 30)), 0);

    CTimestamp bad = Date(2020, 3, 1);
    EXPECT_FALSE(bad.ImbueTime(24, 0));
    EXPECT_FALSE(bad.ImbueTime(-1, 0));
    EXPECT_FALSE(bad.ImbueTime(1, 60));
    EXPECT_FALSE(bad.ImbueTime(1, 1, 60));
    EXPECT_FALSE(CTimestamp().ImbueTime(1, 1));
}

// Adding the time as a fixed offset from midnight would land an hour off on these days. The
// expected values show that the fields are resolved as local time instead.
TEST_F(TimestampTest, ImbueTimeGivesTheLocalTimeOfDayOnDaysTheClocksChange)
{
    // 2003-10-26: CEST ends at 03:00, the day has 25 hours.
    CTimestamp autumn = Date(2003, 10, 26);
    ASSERT_TRUE(autumn.ImbueTime(22, 26));
    EXPECT_EQ(autumn, Date(2003, 10, 26, 22, 26));
    // 2003-03-30: CET ends at 02:00, the day has 23 hours.
    CTimestamp spring = Date(2003, 3, 30);
    ASSERT_TRUE(spring.ImbueTime(12, 0, 30));
    EXPECT_EQ(spring.GetMilliseconds(), Date(2003, 3, 30, 12, 0).GetMilliseconds() + 30000);
}

// At hours accuracy, 90 minutes is cut down to whole hours: 90 min becomes 1 h, which is 3600000
// ms. At days accuracy, a 90-minute span adds nothing.
TEST_F(TimestampTest, AddingASpanKeepsTheAccuracy)
{
    const wxTimeSpan ninetyMinutes = wxTimeSpan::Minutes(90);
    CTimestamp hours = Date(2020, 1, 1, 10);
    hours += ninetyMinutes;
    EXPECT_EQ(hours.GetMilliseconds() - Date(2020, 1, 1, 10).GetMilliseconds(), 3600000);

    CTimestamp days = Date(2020, 1, 1);
    days += ninetyMinutes;
    EXPECT_EQ(days, Date(2020, 1, 1));

    CTimestamp negative = Date(2020, 1, 1, 10, 0);
    negative += wxTimeSpan::Seconds(-90);  // truncates toward zero: one minute back
    EXPECT_EQ(negative, Date(2020, 1, 1, 9, 59));

    CTimestamp invalid;
    invalid += ninetyMinutes;
    EXPECT_FALSE(invalid.IsValid());
}

// Compare works at the coarser of the two accuracies. The < and == operators also take the
// accuracy into account, so the date alone sorts before the same date with a time.
TEST_F(TimestampTest, CompareStopsAtTheCoarserAccuracy)
{
    const CTimestamp day = Date(2020, 1, 1);
    const CTimestamp morning = Date(2020, 1, 1, 10, 0);
    EXPECT_EQ(day.Compare(morning), 0);
    EXPECT_EQ(morning.Compare(day), 0);
    EXPECT_TRUE(day < morning);
    EXPECT_FALSE(day == morning);

    EXPECT_EQ(day.Compare(Date(2020, 1, 4, 0, 0)), -1);
    // At day accuracy, 23:59 on the 1st is still the 1st, which is earlier than the 2nd.
    EXPECT_EQ(Date(2020, 1, 1, 23, 59).Compare(Date(2020, 1, 2)), -1);
    EXPECT_EQ(Date(2020, 1, 2).Compare(Date(2020, 1, 1, 23, 59)), 1);

    const CTimestamp a(1577872800000LL, CTimestamp::milliseconds);
    const CTimestamp b(1577872800001LL, CTimestamp::milliseconds);
    EXPECT_EQ(a.Compare(b), -1);
    // At seconds accuracy, a 1 ms difference disappears, so the two stamps compare equal.
    const CTimestamp bSeconds(1577872800001LL, CTimestamp::seconds);
    EXPECT_EQ(a.Compare(bSeconds), 0);
}

TEST_F(TimestampTest, CompareAcrossMidnightUsesTheLocalDay)
{
    // 23:30 local on the 1st is 22:30 UTC: still the 1st locally.
    const CTimestamp lateEvening = Date(2020, 1, 1, 23, 30);
    EXPECT_EQ(lateEvening.Compare(Date(2020, 1, 1)), 0);
    EXPECT_EQ(lateEvening.Compare(Date(2020, 1, 2)), -1);
}

TEST_F(TimestampTest, DifferenceIsSignedMilliseconds)
{
    const CTimestamp a(1000, CTimestamp::milliseconds);
    const CTimestamp b(3500, CTimestamp::milliseconds);
    EXPECT_EQ((b - a).GetMilliseconds().GetValue(), 2500);
    EXPECT_EQ((a - b).GetMilliseconds().GetValue(), -2500);
}

// 4 threads each take 2000 stamps, 8000 in all. Stamps may share a millisecond, but the pair of
// millisecond and counter must never repeat.
TEST(UniqueTimestamp, StampsDifferAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<CUniqueTimestamp>> stamps(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&stamps, t] {
            for (int i = 0; i < kPerThread; ++i) {
                stamps[t].push_back(CUniqueTimestamp::Now());
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::set<std::pair<int64_t, uint32_t>> seen;
    for (const auto& list : stamps) {
        for (const auto& s : list) {
            // The emplace result's .second is false when the same pair has already been seen.
            EXPECT_TRUE(seen.emplace(s.GetTime().GetMilliseconds(), s.GetCounter()).second);
        }
    }
}

// The third argument is the number of ticks per second. Here 25000000 ticks at 10000000 per second
// is 2.5 s, or 2500 ms, and swapping the endpoints gives the negative value.
TEST(MonotonicClock, ElapsedMilliseconds)
{
    EXPECT_EQ(CMonotonicClock::ElapsedMilliseconds(0, 25000000, 10000000), 2500);
    EXPECT_EQ(CMonotonicClock::ElapsedMilliseconds(25000000, 0, 10000000), -2500);
    // A year in nanosecond ticks does not overflow.
    const int64_t year = 365LL * 24 * 3600 * 1000000000;
    EXPECT_EQ(CMonotonicClock::ElapsedMilliseconds(0, year), 365LL * 24 * 3600 * 1000);
    const int64_t before = CMonotonicClock::Now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(CMonotonicClock::ElapsedMilliseconds(before, CMonotonicClock::Now()), 20);
}

// Only conversions on the accepted list pass. An empty format is rejected, and so is a lone % at
// the end.
TEST(VerifyTimeFormat, OnlyTheRenderedConversions)
{
    const struct
    {
        const char* format;
        bool accepted;
    } cases[] = {
        {"%Y-%m-%d", true},
        {"%H:%M", true},
        {"%e", true},
        {"%F", true},
        {"%T", true},
        {"100%%", true},
        {"plain text", true},
        {"", false},
        {"%Q", false},   // unknown to the C library, which would print it as it is
        {"%k", false},   // a GNU extension
        {"%Ey", false},  // the locale's alternative form
        {"%H:%M %", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VerifyTimeFormat(c.format), c.accepted) << c.format;
    }
}

}  // namespace
