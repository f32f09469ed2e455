#pragma once

// When an idle FTP control connection sends a keep-alive command, and which
// one. Keep-alive commands go out every interval while nothing else runs,
// for half an hour after the last operation ended, no longer.

#include <wx/string.h>

#include <cstdint>

class CFtpKeepAlive
{
public:
    static constexpr int64_t kDefaultIntervalMs = 30000;
    static constexpr int64_t kWindowSeconds = 1800;

    // The time between keep-alive commands (process-wide; tests shorten it).
    static int64_t Interval();
    static void SetInterval(int64_t milliseconds);

    // Whether to arm the keep-alive timer: the option is on, no reply is
    // owed or to be skipped, and the last operation ended (monotonic
    // milliseconds, negative: never) less than half an hour before `now`.
    static bool ShouldArm(bool enabled, int repliesToSkip, int pendingReplies, int64_t lastCompletionMs,
                          int64_t nowMs);

    // The command for a random draw of 0, 1 or 2: "NOOP", the transfer type
    // in force again ("TYPE A" for ASCII, else "TYPE I"), or "PWD".
    static wxString Command(int draw, int typeInForce);
};
