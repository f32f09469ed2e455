/*
 * Keeps points in time as milliseconds since the Unix epoch, each with an accuracy, and converts
 * between them and local calendar fields through localtime_r and mktime. SetDate and ImbueTime
 * build values from local fields. operator+= moves a value in whole units of its accuracy. Compare
 * orders two stamps only down to the coarser of their accuracies, and compares local fields one by
 * one when the raw values are close. CUniqueTimestamp adds a counter, shared by all threads under
 * a mutex, to tell apart stamps from the same millisecond; the rest converts monotonic ticks to
 * milliseconds and checks user strftime formats.
 */
#include "engine/timestamp.h"

#include "platform/monotonic_clock.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Unit sizes used by operator+= and by the two-day window in Compare.
constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kMsPerMinute = 60 * kMsPerSecond;
constexpr int64_t kMsPerHour = 60 * kMsPerMinute;
constexpr int64_t kMsPerDay = 24 * kMsPerHour;

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month is 1-based, and SetDate has already checked it is 1..12.
    return (month == 2 && IsLeapYear(year)) ? 29 : days[month - 1];
}

struct LocalFields
{
    int year, month, day, hour, minute, second, ms;
};

LocalFields ToLocal(int64_t ms)
{
    // Floor division so times before 1970 keep a positive millisecond part.
    int64_t secs = ms / 1000;
    int64_t rest = ms % 1000;
    // Example: -1500 ms gives secs -1 and rest -500, adjusted to secs -2 and rest 500.
    if (rest < 0) {
        rest += 1000;
        --secs;
    }
    time_t t = static_cast<time_t>(secs);
    tm local{};
    // The fields are in the process's local zone as TZ sets it, not UTC.
    localtime_r(&t, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_min, local.tm_sec, static_cast<int>(rest)};
}

// mktime() with the daylight saving time left to the zone's rules; false
// when the local time cannot be converted. mktime() looks at the zone file
// on every call, which shows in listings of many thousand entries, where
// many entries share their time: each thread keeps the conversions of the
// last times it saw (a small table indexed by the time), for at most a
// second and only while TZ stays the same.
bool LocalToTime(int year, int month, int day, int hour, int minute, int second, time_t& result)
{
    struct Conversion
    {
        bool valid{false};
        int fields[6]{};
        time_t result{};
    };
    struct Memo
    {
        std::string zone;
        std::chrono::steady_clock::time_point when;
        Conversion slots[256];
    };
    // Each thread has its own table, so no lock is needed.
    thread_local Memo memo;

    const char* zone = std::getenv("TZ");
    const auto now = std::chrono::steady_clock::now();
    // An unset TZ is kept as the empty string, so setting or unsetting TZ clears the table too.
    if ((zone ? zone : "") != memo.zone || now - memo.when >= std::chrono::seconds(1)) {
        memo.zone = zone ? zone : "";
        memo.when = now;
        for (Conversion& c : memo.slots) {
            c.valid = false;
        }
    }

    const int fields[6] = {year, month, day, hour, minute, second};
    unsigned index = 0;
    for (int field : fields) {
        // A base-61 fold of the six fields. Different fields can share a slot, so a hit must also
        // match all six stored fields, and a new conversion overwrites the slot.
        index = index * 61 + static_cast<unsigned>(field);
    }
    Conversion& slot = memo.slots[index % std::size(memo.slots)];
    if (slot.valid && std::equal(fields, fields + 6, slot.fields)) {
        result = slot.result;
        return true;
    }

    tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const time_t t = mktime(&local);
    // -1 is also the last second of 1969.
    if (t == static_cast<time_t>(-1) && !(local.tm_year == 69 && local.tm_mon == 11 && local.tm_mday == 31)) {
        return false;
    }
    slot.valid = true;
    std::copy(fields, fields + 6, slot.fields);
    slot.result = t;
    result = t;
    return true;
}

}  // namespace

CTimestamp::CTimestamp(int64_t ms_since_epoch, accuracy a)
    : m_time(ms_since_epoch)
    , m_accuracy(a)
{
}

// wxDateTime's value is milliseconds since the epoch, so it is stored as is; an invalid wxDateTime
// gives the invalid stamp.
CTimestamp::CTimestamp(const wxDateTime& time, accuracy a)
    : m_time(time.IsValid() ? time.GetValue().GetValue() : kInvalid)
    , m_accuracy(a)
{
}

CTimestamp CTimestamp::Now()
{
    using namespace std::chrono;
    int64_t ms = duration_cast<std::chrono::milliseconds>(system_clock::now().time_since_epoch()).count();
    return CTimestamp(ms, milliseconds);
}

void CTimestamp::clear()
{
    m_time = kInvalid;
    // The same state as a default-constructed stamp.
    m_accuracy = days;
}

wxDateTime CTimestamp::GetTime() const
{
    if (!IsValid()) {
        return wxDateTime();
    }
    return wxDateTime(wxLongLong(m_time));
}

bool CTimestamp::SetDate(int year, int month, int day, int hour, int minute)
{
    // The day is checked against the month's real length, so 29 February passes only in leap
    // years.
    if (year < 1900 || year > 3000 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        return false;
    }
    accuracy a = days;
    // Hour -1 means a date alone: local midnight at accuracy days, whatever minute holds.
    if (hour == -1) {
        hour = 0;
        minute = 0;
    }
    else {
        if (minute == -1) {
            a = hours;
            minute = 0;
        }
        else {
            a = minutes;
        }
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
            return false;
        }
    }

    time_t t;
    if (!LocalToTime(year, month, day, hour, minute, 0, t)) {
        clear();
        return false;
    }
    // mktime gives whole seconds, so the millisecond part is always 0.
    m_time = static_cast<int64_t>(t) * 1000;
    m_accuracy = a;
    return true;
}

bool CTimestamp::ImbueTime(int hour, int minute, int second)
{
    // Only a value that holds just a date (accuracy days) takes a time of day.
    if (!IsValid() || m_accuracy > days) {
        return false;
    }
    accuracy a = seconds;
    if (second == -1) {
        a = minutes;
        second = 0;
    }
    // Casting to unsigned turns negative values into huge ones, so one test rejects both ends.
    if (static_cast<unsigned>(hour) > 23 || static_cast<unsigned>(minute) > 59 || static_cast<unsigned>(second) > 59) {
        return false;
    }
    // The local time of day on the value's local date. Adding the span as
    // elapsed time would be an hour off on the days the clocks change.
    const LocalFields date = ToLocal(m_time);
    tm local{};
    local.tm_year = date.year - 1900;
    local.tm_mon = date.month - 1;
    local.tm_mday = date.day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const time_t t = mktime(&local);
    if (t == static_cast<time_t>(-1)) {
        return false;
    }
    m_time = static_cast<int64_t>(t) * 1000;
    m_accuracy = a;
    return true;
}

CTimestamp& CTimestamp::operator+=(const wxTimeSpan& span)
{
    if (!IsValid()) {
        return *this;
    }
    const int64_t ms = span.GetValue().GetValue();
    int64_t unit = 1;
    switch (m_accuracy) {
    case days:
        unit = kMsPerDay;
        break;
    case hours:
        unit = kMsPerHour;
        break;
    case minutes:
        unit = kMsPerMinute;
        break;
    case seconds:
        unit = kMsPerSecond;
        break;
    case milliseconds:
        unit = 1;
        break;
    }
    // Truncating division keeps whole units only. At accuracy hours, a span of 90 minutes
    // (5,400,000 ms) adds 3,600,000 ms, and a span under one hour adds nothing.
    m_time += (ms / unit) * unit;
    return *this;
}

bool CTimestamp::operator==(const CTimestamp& op) const
{
    // The same instant at two accuracies is unequal here, although Compare may return 0 for it.
    return m_time == op.m_time && m_accuracy == op.m_accuracy;
}

bool CTimestamp::operator<(const CTimestamp& op) const
{
    // Invalid stamps sort before every valid one, and neither of two invalid stamps is less than
    // the other.
    if (!IsValid()) {
        return op.IsValid();
    }
    if (!op.IsValid()) {
        return false;
    }
    if (m_time != op.m_time) {
        return m_time < op.m_time;
    }
    return m_accuracy < op.m_accuracy;
}

int CTimestamp::Compare(const CTimestamp& op) const
{
    if (!IsValid()) {
        return op.IsValid() ? -1 : 0;
    }
    if (!op.IsValid()) {
        return 1;
    }
    if (m_accuracy == op.m_accuracy) {
        return m_time < op.m_time ? -1 : (m_time > op.m_time ? 1 : 0);
    }
    const int64_t d = m_time - op.m_time;
    // More than two days apart, the local fields order the same way as the raw values under any
    // zone offset, so the conversions are skipped.
    if (d > 2 * kMsPerDay) {
        return 1;
    }
    if (d < -2 * kMsPerDay) {
        return -1;
    }
    return CompareSlow(op);
}

int CTimestamp::CompareSlow(const CTimestamp& op) const
{
    const LocalFields a = ToLocal(m_time);
    const LocalFields b = ToLocal(op.m_time);
    // The enum grows finer from days to milliseconds, so min picks the coarser accuracy.
    const accuracy coarse = std::min(m_accuracy, op.m_accuracy);

    const int fieldsA[] = {a.year, a.month, a.day, a.hour, a.minute, a.second, a.ms};
    const int fieldsB[] = {b.year, b.month, b.day, b.hour, b.minute, b.second, b.ms};
    // The day (index 2) is the last field compared at accuracy `days`, the
    // hour at `hours`, and so on.
    const int last = 2 + static_cast<int>(coarse);
    // Example: with days and minutes, last is 2, so two times on the same local date compare as 0.
    for (int i = 0; i <= last; ++i) {
        if (fieldsA[i] < fieldsB[i]) {
            return -1;
        }
        if (fieldsA[i] > fieldsB[i]) {
            return 1;
        }
    }
    return 0;
}

wxTimeSpan operator-(const CTimestamp& a, const CTimestamp& b)
{
    return wxTimeSpan::Milliseconds(a.GetMilliseconds() - b.GetMilliseconds());
}

CUniqueTimestamp CUniqueTimestamp::Now()
{
    static std::mutex mutex;
    static CTimestamp last = CTimestamp::Now();
    static uint32_t counter = 0;

    CUniqueTimestamp stamp;
    // This clock reading is taken before the lock, so it can be older than last; the clamp below
    // then folds it into last's millisecond.
    stamp.m_time = CTimestamp::Now();

    std::lock_guard<std::mutex> lock(mutex);
    // A clock that steps back must not hand out a stamp that was given before.
    if (stamp.m_time < last) {
        stamp.m_time = last;
    }
    if (stamp.m_time == last) {
        // The first stamp in a millisecond has counter 0, and later ones get 1, 2 and so on.
        stamp.m_counter = ++counter;
    }
    else {
        last = stamp.m_time;
        counter = 0;
    }
    return stamp;
}

int64_t CMonotonicClock::Now()
{
    return ks::platform::MonotonicNanoseconds();
}

int64_t CMonotonicClock::Frequency()
{
    return 1000000000;
}

int64_t CMonotonicClock::ElapsedMilliseconds(int64_t earlier, int64_t later, int64_t frequency)
{
    // Split so that long spans in nanosecond ticks do not overflow.
    const int64_t diff = later - earlier;
    // Example: a diff of 2,500,000,000 ns gives 2 * 1000 + 500,000,000 * 1000 / 1,000,000,000 =
    // 2500 ms. Computing diff * 1000 in one step would overflow past about 106 days of
    // nanoseconds.
    return diff / frequency * 1000 + diff % frequency * 1000 / frequency;
}

const wxString& TimeFormatConversions()
{
    // The C library's conversions without the locale's alternative forms
    // (%E, %O) and the GNU extensions.
    static const wxString conversions = wxS("aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ");
    return conversions;
}

bool VerifyTimeFormat(const wxString& format)
{
    if (format.empty()) {
        return false;
    }
    const wxString& known = TimeFormatConversions();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            continue;
        }
        if (++i >= format.size()) {
            return false;
        }
        // "%%" is accepted as a literal percent sign.
        if (format[i] != '%' && known.Find(format[i]) == wxNOT_FOUND) {
            return false;
        }
    }
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    std::vector<wchar_t> buffer(4096);
    const std::wstring wide = format.ToStdWstring();
    // wcsftime returns 0 when the output is empty or does not fit in 4096 wide characters, so such
    // formats are rejected.
    return wcsftime(buffer.data(), buffer.size(), wide.c_str(), &local) > 0;
}
