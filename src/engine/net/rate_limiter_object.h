#pragma once

// A holder of a byte budget per direction: every object that moves bytes
// (socket backends, TLS and proxy layers, the SFTP connection) registers with
// the process's CRateLimiter, spends its budget as it reads or writes, and
// waits to be woken by the next tick when the budget is used up.
//
// Usage, per read or write in one direction:
//   budget == 0:  Wait(direction) and report "would block"
//   budget > 0:   move at most that many bytes
//   afterwards, unless the budget is -1 (no limit): UpdateUsage(direction, moved)

#include <cstdint>

enum class RateDirection : int
{
    inbound = 0,   // downloads
    outbound = 1,  // uploads
};

class CRateLimiterObject
{
public:
    // Not waiting, no limit in either direction.
    CRateLimiterObject() = default;
    virtual ~CRateLimiterObject() = default;

    CRateLimiterObject(const CRateLimiterObject&) = delete;
    CRateLimiterObject& operator=(const CRateLimiterObject&) = delete;

    // Bytes that may still move in this tick; -1 means no limit.
    int64_t GetAvailableBytes(RateDirection direction) const { return m_bytesAvailable[Index(direction)]; }
    bool IsWaiting(RateDirection direction) const { return m_waiting[Index(direction)]; }

    // The holder moved `usedBytes` in a limited direction. The budget never
    // goes below 0; a budget of -1 (no limit) stays as it is.
    void UpdateUsage(RateDirection direction, int64_t usedBytes);

    // The holder found its budget at 0 and wants OnRateAvailable() after the
    // next tick.
    void Wait(RateDirection direction);

    // Called by the limiter on the event-loop thread, without its lock held,
    // once the budget of a waiting direction was refilled. The holder retries
    // its blocked operation here; it may read, write, wait again or even
    // unregister.
    virtual void OnRateAvailable(RateDirection direction) {}

    static int Index(RateDirection direction) { return static_cast<int>(direction); }

private:
    friend class CRateLimiter;

    bool m_waiting[2]{false, false};
    int64_t m_bytesAvailable[2]{-1, -1};
};
