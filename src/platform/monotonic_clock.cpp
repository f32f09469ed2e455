/*
 * Reads CLOCK_MONOTONIC as a single nanosecond count, so 2 s and 500 ns give 2000000500.
 * Milliseconds divide this down and drop the remainder.
 */
#include "platform/monotonic_clock.h"

#include <time.h>

namespace ks::platform {

int64_t MonotonicNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t MonotonicMilliseconds()
{
    return MonotonicNanoseconds() / 1000000;
}

}  // namespace ks::platform
