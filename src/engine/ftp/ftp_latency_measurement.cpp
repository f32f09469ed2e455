/*
 * Each call takes the mutex because the socket's wait thread and the event-loop thread can both
 * reach Stop. The average is a running sum divided by a count of finished measurements.
 */
#include "engine/ftp/ftp_latency_measurement.h"

#include "platform/monotonic_clock.h"

bool CLatencyMeasurement::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_start >= 0) {
        return false;
    }
    m_start = ks::platform::MonotonicMilliseconds();
    return true;
}

bool CLatencyMeasurement::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_start < 0) {
        return false;
    }
    const int64_t diff = ks::platform::MonotonicMilliseconds() - m_start;
    // Cleared before the check, so a clock that went back still ends the measurement without
    // counting it.
    m_start = -1;
    if (diff < 0) {
        return false;
    }
    m_summed += diff;
    ++m_measurements;
    return true;
}

int CLatencyMeasurement::GetLatency() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_measurements) {
        return -1;
    }
    // Integer average: 100 and 151 ms give 251 / 2 = 125.
    return static_cast<int>(m_summed / m_measurements);
}
