#pragma once

#include <cstdint>

namespace ks::platform {

// CLOCK_MONOTONIC: timers, time-outs and inactivity never follow the wall
// clock when it is set back or forward.
int64_t MonotonicNanoseconds();
int64_t MonotonicMilliseconds();

}  // namespace ks::platform
