#pragma once

// Lock and condition wrappers used by every thread-shared object.

#include <condition_variable>
#include <mutex>

// A recursive lock: the thread that holds it may lock it again and must
// unlock as often as it locked.
class CMutex final
{
public:
    CMutex() = default;
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool try_lock() { return m_.try_lock(); }

private:
    std::recursive_mutex m_;
};

// Guard over one CMutex that may be released and taken again during its life.
class CScopedLock final
{
public:
    explicit CScopedLock(CMutex& mutex)
        : mutex_(mutex)
    {
        mutex_.lock();
        locked_ = true;
    }
    ~CScopedLock()
    {
        if (locked_) {
            mutex_.unlock();
        }
    }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

    void lock()
    {
        mutex_.lock();
        locked_ = true;
    }
    void unlock()
    {
        locked_ = false;
        mutex_.unlock();
    }

    CMutex& mutex() { return mutex_; }

private:
    friend class CCondition;
    CMutex& mutex_;
    bool locked_{false};
};

// A condition variable that remembers a signal given while nobody waits, so a
// signal that comes before the wait is not lost.
class CCondition final
{
public:
    // Sleeps unless a signal is remembered; returns with the lock held and
    // the signal cleared. A wake-up without a signal counts as a wake-up.
    void wait(CScopedLock& lock);

    // As wait(), for at most `ms` milliseconds. Returns true when woken by a
    // signal (or when one was already remembered).
    bool wait(CScopedLock& lock, int ms);

    // Call with the mutex held.
    void signal(CScopedLock& lock);

    bool signalled(const CScopedLock&) const { return signalled_; }

private:
    std::condition_variable_any cond_;
    bool signalled_{false};
};
