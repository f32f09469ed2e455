#include "engine/activity_flags.h"

#include <atomic>

namespace {

std::atomic<int> activity[2]{};

}  // namespace

bool CActivityFlags::MarkActive(int direction)
{
    return activity[direction ? 1 : 0].fetch_or(1) == 0;
}

bool CActivityFlags::Poll(int direction)
{
    std::atomic<int>& flag = activity[direction ? 1 : 0];
    if (flag.exchange(2) & 1) {
        return true;
    }
    // Activity that arrives between the two steps must not be wiped out:
    // its marker saw a polled flag and announced nothing.
    int polled = 2;
    return !flag.compare_exchange_strong(polled, 0);
}
