#pragma once

// Progress of a running transfer: bytes moved since the last report (kind
// ":") and activity (kind "5" or "6", which keeps the client's inactivity
// timer from firing), sent at most every 100 ms. It also watches the input,
// so that a transfer stops soon after the client has gone.

#include <chrono>
#include <cstdint>

#include "common/line_reader.h"
#include "zovozo/event_writer.h"

namespace ks::zovozo {

class ProgressReporter
{
public:
    // download: activity kind "5" (received), else "6" (sent).
    ProgressReporter(EventWriter& events, tools::LineReader& input, bool download);

    // Adds moved bytes; false when the client's input has ended.
    bool Add(uint64_t bytes);
    // Reports what is left.
    void Flush();

private:
    EventWriter& events_;
    tools::LineReader& input_;
    EventKind activity_;
    uint64_t unreported_ = 0;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace ks::zovozo
