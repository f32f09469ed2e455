/*
 * Keeps one process-wide interval in an atomic so any thread can read or change it. It also
 * decides from the connection's state whether the keep-alive timer may be armed, and maps a random
 * draw to the command to send.
 */
#include "engine/ftp/ftp_keep_alive.h"

#include <atomic>

namespace {

std::atomic<int64_t> g_intervalMs{CFtpKeepAlive::kDefaultIntervalMs};

}  // namespace

int64_t CFtpKeepAlive::Interval()
{
    return g_intervalMs.load();
}

void CFtpKeepAlive::SetInterval(int64_t milliseconds)
{
    // A zero or negative interval falls back to the 30-second default.
    g_intervalMs.store(milliseconds > 0 ? milliseconds : kDefaultIntervalMs);
}

bool CFtpKeepAlive::ShouldArm(bool enabled, int repliesToSkip, int pendingReplies, int64_t lastCompletionMs,
                              int64_t nowMs)
{
    if (!enabled || repliesToSkip || pendingReplies || lastCompletionMs < 0) {
        return false;
    }
    // Elapsed time is cut to whole seconds: 1,799,999 ms gives 1799 and arms, while 1,800,000 ms
    // gives 1800 and does not.
    return (nowMs - lastCompletionMs) / 1000 < kWindowSeconds;
}

wxString CFtpKeepAlive::Command(int draw, int typeInForce)
{
    switch (draw) {
    case 0:
        return "NOOP";
    case 1:
        return typeInForce == 0 ? "TYPE A" : "TYPE I";
    default:
        return "PWD";
    }
}
