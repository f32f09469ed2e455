#include "engine/net/rate_limiter.h"

#include "engine/event_loop.h"
#include "engine/option_index.h"
#include "engine/options_base.h"

#include <algorithm>

namespace {

// Budgets may hold this many ticks' worth of the whole limit, by the burst
// tolerance option.
int64_t BurstFactor(int burstTolerance)
{
    switch (burstTolerance) {
    case 1:
        return 8;
    case 2:
        return 20;
    default:
        return 4;
    }
}

// Adds `amount` to a budget, capped at `cap`; the excess goes to `overflow`.
// True when the budget stayed below the cap and can take more.
bool AddCapped(int64_t& budget, int64_t amount, int64_t cap, int64_t& overflow)
{
    budget += amount;
    if (budget > cap) {
        overflow += budget - cap;
        budget = cap;
        return false;
    }
    return true;
}

}  // namespace

CRateLimiter::CRateLimiter(CEventLoop& loop, COptionsBase& options)
    : CEventHandler(loop)
    , m_options(options)
{
    RegisterOption(OPTION_SPEEDLIMIT_ENABLE);
    RegisterOption(OPTION_SPEEDLIMIT_INBOUND);
    RegisterOption(OPTION_SPEEDLIMIT_OUTBOUND);
}

CRateLimiter::~CRateLimiter()
{
    RemoveHandler();
}

int64_t CRateLimiter::GetLimit(RateDirection direction)
{
    if (!m_options.GetIntOption(OPTION_SPEEDLIMIT_ENABLE)) {
        return 0;
    }
    const int kib = m_options.GetIntOption(direction == RateDirection::inbound ? OPTION_SPEEDLIMIT_INBOUND
                                                                                 : OPTION_SPEEDLIMIT_OUTBOUND);
    return kib > 0 ? static_cast<int64_t>(kib) * 1024 : 0;
}

void CRateLimiter::AddObject(CRateLimiterObject* object)
{
    CScopedLock lock(m_sync);
    if (std::find(m_objectList.begin(), m_objectList.end(), object) != m_objectList.end()) {
        return;
    }
    m_objectList.push_back(object);
    const int64_t count = static_cast<int64_t>(m_objectList.size());

    for (int d = 0; d < 2; ++d) {
        const int64_t limit = GetLimit(static_cast<RateDirection>(d));
        if (limit <= 0) {
            object->m_bytesAvailable[d] = -1;
            continue;
        }
        int64_t budget = limit / 4 / count;
        if (budget >= m_debt[d]) {
            budget -= m_debt[d];
            m_debt[d] = 0;
        }
        else {
            budget = 0;
        }
        object->m_bytesAvailable[d] = budget;
        StartTimer();
    }
}

void CRateLimiter::RemoveObject(CRateLimiterObject* object)
{
    CScopedLock lock(m_sync);
    auto it = std::find(m_objectList.begin(), m_objectList.end(), object);
    if (it == m_objectList.end()) {
        return;
    }
    m_objectList.erase(it);
    for (auto& list : m_wakeupList) {
        list.erase(std::remove(list.begin(), list.end(), object), list.end());
    }
    // The owner ends the object (on its own thread) right after this: a
    // wake-up still running on the loop thread would write to what the owner
    // closes. It also spends the budget, without the lock: what it used is
    // known only once it is over. An object that leaves from inside its own
    // wake-up waits for nothing.
    while (m_waking == object && m_wakingThread != std::this_thread::get_id()) {
        m_wakeDone.wait(lock);
    }

    // Its share among those there, itself included.
    const int64_t count = static_cast<int64_t>(m_objectList.size()) + 1;
    for (int d = 0; d < 2; ++d) {
        // An unlimited budget (-1) used nothing that could be owed.
        const int64_t budget = object->m_bytesAvailable[d];
        if (budget < 0) {
            continue;
        }
        const int64_t share = GetLimit(static_cast<RateDirection>(d)) / 4 / count;
        if (budget < share) {
            m_debt[d] += share - budget;
        }
    }
}

void CRateLimiter::OnOptionsChanged(const changed_options_t&)
{
    event_loop_.SendEvent(this, new CRateLimitChangedEvent());
}

void CRateLimiter::operator()(const CEventBase& ev)
{
    dispatch<CTimerEvent, CRateLimitChangedEvent>(ev, this, &CRateLimiter::OnTimer, &CRateLimiter::OnRateChanged);
}

void CRateLimiter::OnTimer(uint64_t id)
{
    CScopedLock lock(m_sync);
    if (id != m_timer) {
        return;
    }

    const int64_t limits[2] = {GetLimit(RateDirection::inbound), GetLimit(RateDirection::outbound)};
    const int burstTolerance = m_options.GetIntOption(OPTION_SPEEDLIMIT_BURSTTOLERANCE);
    for (int d = 0; d < 2; ++d) {
        m_debt[d] = 0;
        if (m_objectList.empty()) {
            continue;
        }
        if (!limits[d]) {
            for (CRateLimiterObject* object : m_objectList) {
                object->m_bytesAvailable[d] = -1;
                if (object->m_waiting[d]) {
                    m_wakeupList[d].push_back(object);
                }
            }
            continue;
        }
        DistributeShares(d, limits[d], burstTolerance);
    }

    WakeupWaitingObjects(lock);

    if (m_objectList.empty() || (!limits[0] && !limits[1])) {
        StopTimer();
    }
}

void CRateLimiter::DistributeShares(int d, int64_t limit, int burstTolerance)
{
    const int64_t perTick = limit * kTickInterval / 1000;
    const int64_t cap = BurstFactor(burstTolerance) * perTick;
    const int64_t share = std::max<int64_t>(perTick / static_cast<int64_t>(m_objectList.size()), 1);

    int64_t overflow = 0;
    std::vector<CRateLimiterObject*> open;
    for (CRateLimiterObject* object : m_objectList) {
        int64_t& budget = object->m_bytesAvailable[d];
        if (budget == -1) {
            // The limit has just been switched on.
            budget = share;
            open.push_back(object);
            continue;
        }
        if (AddCapped(budget, share, cap, overflow)) {
            open.push_back(object);
        }
        if (object->m_waiting[d]) {
            m_wakeupList[d].push_back(object);
        }
    }

    // What capped budgets could not take goes to the others in equal parts,
    // as long as every one of them still gets at least a byte.
    while (overflow && !open.empty()) {
        const int64_t part = overflow / static_cast<int64_t>(open.size());
        if (!part) {
            break;
        }
        overflow = 0;
        std::vector<CRateLimiterObject*> stillOpen;
        for (CRateLimiterObject* object : open) {
            if (AddCapped(object->m_bytesAvailable[d], part, cap, overflow)) {
                stillOpen.push_back(object);
            }
        }
        open.swap(stillOpen);
    }
}

void CRateLimiter::WakeupWaitingObjects(CScopedLock& lock)
{
    for (int d = 0; d < 2; ++d) {
        while (!m_wakeupList[d].empty()) {
            CRateLimiterObject* object = m_wakeupList[d].front();
            m_wakeupList[d].pop_front();
            if (!object->m_waiting[d]) {
                continue;
            }
            object->m_waiting[d] = false;

            // Free while the object works: it may call back into the limiter.
            m_waking = object;
            m_wakingThread = std::this_thread::get_id();
            lock.unlock();
            object->OnRateAvailable(static_cast<RateDirection>(d));
            lock.lock();
            m_waking = nullptr;
            m_wakeDone.notify_all();
        }
    }
}

void CRateLimiter::OnRateChanged()
{
    CScopedLock lock(m_sync);
    if (m_options.GetIntOption(OPTION_SPEEDLIMIT_ENABLE)
        && (m_options.GetIntOption(OPTION_SPEEDLIMIT_INBOUND) > 0
            || m_options.GetIntOption(OPTION_SPEEDLIMIT_OUTBOUND) > 0)) {
        StartTimer();
    }
}

void CRateLimiter::StartTimer()
{
    if (!m_timer) {
        m_timer = event_loop_.AddTimer(this, kTickInterval, false);
    }
}

void CRateLimiter::StopTimer()
{
    event_loop_.StopTimer(m_timer);
    m_timer = 0;
}
