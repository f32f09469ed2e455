#pragma once

// A date and time together with the accuracy it is known to. Two stamps are
// compared only as far as both are known.

#include <wx/datetime.h>
#include <wx/string.h>

#include <cstdint>

class CTimestamp
{
public:
    enum accuracy : int8_t
    {
        days,
        hours,
        minutes,
        seconds,
        milliseconds
    };

    CTimestamp() = default;
    CTimestamp(int64_t ms_since_epoch, accuracy a);
    CTimestamp(const wxDateTime& time, accuracy a);

    static CTimestamp Now();

    void clear();
    bool IsValid() const { return m_time != kInvalid; }
    // Milliseconds since 1970-01-01 00:00:00 UTC.
    int64_t GetMilliseconds() const { return m_time; }
    wxDateTime GetTime() const;
    accuracy GetAccuracy() const { return m_accuracy; }

    // A local date; with an hour (and minute) the accuracy is hours (minutes).
    bool SetDate(int year, int month, int day, int hour = -1, int minute = -1);
    // Adds a local time of day to a value that holds only a date.
    bool ImbueTime(int hour, int minute, int second = -1);

    // Adds the span cut to this value's accuracy, truncating toward zero.
    CTimestamp& operator+=(const wxTimeSpan& span);

    bool operator==(const CTimestamp& op) const;
    bool operator!=(const CTimestamp& op) const { return !(*this == op); }
    // Invalid first; equal times order coarser accuracy first.
    bool operator<(const CTimestamp& op) const;
    // -1, 0 or 1, comparing only as far as the coarser accuracy allows.
    int Compare(const CTimestamp& op) const;

private:
    static constexpr int64_t kInvalid = INT64_MIN;
    int CompareSlow(const CTimestamp& op) const;

    int64_t m_time{kInvalid};
    accuracy m_accuracy{days};
};

using TimestampAccuracy = CTimestamp::accuracy;

// The later minus the earlier, both valid.
wxTimeSpan operator-(const CTimestamp& a, const CTimestamp& b);

// A stamp for the moment a listing or cache entry was made: stamps taken in
// the same millisecond differ by their counter, across threads too.
class CUniqueTimestamp
{
public:
    static CUniqueTimestamp Now();

    const CTimestamp& GetTime() const { return m_time; }
    uint32_t GetCounter() const { return m_counter; }

    bool operator==(const CUniqueTimestamp& op) const
    {
        return m_time == op.m_time && m_counter == op.m_counter;
    }
    bool operator!=(const CUniqueTimestamp& op) const { return !(*this == op); }
    bool operator<(const CUniqueTimestamp& op) const
    {
        return m_time < op.m_time || (m_time == op.m_time && m_counter < op.m_counter);
    }

private:
    CTimestamp m_time;
    uint32_t m_counter{};
};

// The monotonic clock: readings in ticks, converted to elapsed milliseconds.
class CMonotonicClock
{
public:
    static int64_t Now();
    static int64_t Frequency();  // ticks per second
    static int64_t ElapsedMilliseconds(int64_t earlier, int64_t later, int64_t frequency = Frequency());
};

// The strftime conversions (the character after "%") that the client renders
// in dates and times; a user's own format may use these and "%%" only.
const wxString& TimeFormatConversions();

// Whether a user's strftime format uses only those conversions (a "%" at
// the end is none) and gives some output; the settings accept a date or
// time format only then.
bool VerifyTimeFormat(const wxString& format);
