#pragma once

// The process's speed limits, one for inbound and one for outbound data,
// shared by every connection of every engine. Every 250 ms the limiter hands
// each registered CRateLimiterObject a share of the bytes allowed per
// direction; budgets that would exceed the burst cap are trimmed and the
// excess goes to the others. The tick runs only while at least one object is
// registered and at least one direction is limited.

#include "engine/event_handler.h"
#include "engine/net/rate_limiter_object.h"
#include "engine/option_change_event_handler.h"
#include "engine/sync.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

class COptionsBase;

struct ratelimit_changed_event_type {};
using CRateLimitChangedEvent = CEvent<ratelimit_changed_event_type>;

class CRateLimiter final : public CEventHandler, public COptionChangeEventHandler
{
public:
    static constexpr int kTickInterval = 250;  // milliseconds

    // Watches the options that switch and set the limits; no tick runs yet.
    CRateLimiter(CEventLoop& loop, COptionsBase& options);
    // Leaves the loop; objects still registered are not told.
    ~CRateLimiter() override;

    // Registers an object and gives it its first share of each limited
    // direction, less what objects that left during this tick had used.
    void AddObject(CRateLimiterObject* object);
    // Unregisters an object. What it used of its share in this tick stays
    // used: it becomes a debt on the next object that registers. Returns
    // once the object's wake-up is not running on another thread: after it,
    // the limiter never calls the object again, so its owner may close what
    // the wake-up writes to and destroy it.
    void RemoveObject(CRateLimiterObject* object);

    // Posts a limit change to the loop; nothing else on the calling thread.
    void OnOptionsChanged(const changed_options_t& options) override;

private:
    void operator()(const CEventBase& ev) override;
    void OnTimer(uint64_t id);
    void OnRateChanged();

    // The limit of a direction in bytes per second; 0 means none.
    int64_t GetLimit(RateDirection direction);
    void StartTimer();
    void StopTimer();
    void DistributeShares(int direction, int64_t limit, int burstTolerance);
    void WakeupWaitingObjects(CScopedLock& lock);

    std::vector<CRateLimiterObject*> m_objectList;
    std::deque<CRateLimiterObject*> m_wakeupList[2];
    // The object being woken, outside the lock, and the thread that wakes it.
    CRateLimiterObject* m_waking{nullptr};
    std::thread::id m_wakingThread;
    std::condition_variable_any m_wakeDone;
    uint64_t m_timer{};
    int64_t m_debt[2]{};
    COptionsBase& m_options;
    CMutex m_sync;
};
