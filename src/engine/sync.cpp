/*
 * Implements CCondition on top of the remembered flag: a wait uses up a signal given earlier
 * instead of sleeping, and every signalled return clears it.
 */
#include "engine/sync.h"

#include <chrono>

void CCondition::wait(CScopedLock& lock)
{
    if (!signalled_) {
        cond_.wait(lock.mutex_);
    }
    signalled_ = false;
}

bool CCondition::wait(CScopedLock& lock, int ms)
{
    if (signalled_) {
        signalled_ = false;
        return true;
    }
    bool woken = cond_.wait_for(lock.mutex_, std::chrono::milliseconds(ms)) == std::cv_status::no_timeout;
    if (woken) {
        signalled_ = false;
    }
    return woken;
}

void CCondition::signal(CScopedLock&)
{
    signalled_ = true;
    cond_.notify_one();
}
