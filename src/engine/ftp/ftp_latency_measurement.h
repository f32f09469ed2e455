#pragma once

// Round trips of the FTP control connection: from sending a command to the
// first data that comes back. Only one measurement runs at a time. The
// socket's wait thread stops a running one through the synchronous-read
// callback the moment the socket becomes readable; the event-loop thread
// starts them and stops them at the latest with the first received line.

#include "engine/callback.h"

#include <cstdint>
#include <mutex>

class CLatencyMeasurement final : public CCallback
{
public:
    // Starts one unless one runs; true when it started.
    bool Start();
    // Ends the running one and counts it; false when none ran or the clock
    // went back.
    bool Stop();
    // The average round trip in milliseconds, -1 before the first.
    int GetLatency() const;

    void operator()() override { Stop(); }

private:
    mutable std::mutex m_mutex;
    // Monotonic milliseconds; negative when none runs.
    int64_t m_start{-1};
    int64_t m_summed{0};
    int m_measurements{0};
};
