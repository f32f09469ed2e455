/*
 * Spends and parks the budgets the limiter refills: spending lowers a limited budget toward 0, and
 * a holder may ask to wait only at 0.
 */
#include "engine/net/rate_limiter_object.h"

#include <cassert>

void CRateLimiterObject::UpdateUsage(RateDirection direction, int64_t usedBytes)
{
    // -1 marks an unlimited direction and is left as it is, so unlimited holders may report any
    // count. For example, a budget of 100 with 40 used becomes 60, and with 100 used becomes 0.
    int64_t& available = m_bytesAvailable[Index(direction)];
    if (available < 0) {
        return;
    }
    assert(usedBytes <= available);
    available = usedBytes < available ? available - usedBytes : 0;
}

void CRateLimiterObject::Wait(RateDirection direction)
{
    assert(m_bytesAvailable[Index(direction)] == 0);
    m_waiting[Index(direction)] = true;
}
