/*
 * Batches moved bytes and sends one progress event and one activity signal at most once per
 * interval; Add also checks whether the client's input has ended, so a transfer can stop.
 */
#include "zovozo/progress_reporter.h"

namespace ks::zovozo {

namespace {
constexpr auto kInterval = std::chrono::milliseconds(100);
}

ProgressReporter::ProgressReporter(EventWriter& events, tools::LineReader& input, bool download)
    : events_(events),
      input_(input),
      activity_(download ? EventKind::Received : EventKind::Sent),
      last_(std::chrono::steady_clock::now())
{
}

bool ProgressReporter::Add(uint64_t bytes)
{
    unreported_ += bytes;
    auto now = std::chrono::steady_clock::now();
    // Three 32 KiB blocks added within 100 ms of the last report are only summed; the first Add
    // after the interval reports all 98304 bytes at once.
    if (now - last_ < kInterval) {
        return true;
    }
    last_ = now;
    Flush();
    return !input_.InputEnded();
}

void ProgressReporter::Flush()
{
    if (unreported_ > 0) {
        events_.Progress(unreported_);
        unreported_ = 0;
    }
    events_.Signal(activity_);
}

}  // namespace ks::zovozo
