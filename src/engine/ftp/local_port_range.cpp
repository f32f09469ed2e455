#include "engine/ftp/local_port_range.h"

#include "engine/random_number.h"

#include <algorithm>
#include <atomic>

namespace
{
// Engines on several threads may listen at once; the value only steers where
// the walk goes on, so a relaxed atomic is enough.
std::atomic<int> g_nextPort{0};
}  // namespace

int CLocalPortRange::TryPorts(int low, int high, const std::function<bool(int port)>& tryListen)
{
    high = std::clamp(high, 1, 65535);
    low = std::clamp(low, 1, high);

    int next = g_nextPort.load(std::memory_order_relaxed);
    if (next < low || next > high) {
        next = GetRandomNumber(low, high);
    }
    for (int attempt = high - low + 1; attempt > 0; --attempt) {
        const int port = next;
        next = port < high ? port + 1 : low;
        g_nextPort.store(next, std::memory_order_relaxed);
        if (tryListen(port)) {
            return port;
        }
    }
    return 0;
}

void CLocalPortRange::SetNextPort(int port)
{
    g_nextPort.store(port, std::memory_order_relaxed);
}
