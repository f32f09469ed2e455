#pragma once

// The byte budget of a transfer. Before moving data the program asks the
// client (event "=" for downloads, ">" for uploads) and waits for its answer
// "-<d><n>,<limit>" (n bytes granted) or "-<d>-" (no limit). The client
// holds the answer back while its speed limit allows no more bytes; that is
// how the limit slows the transfer down.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/line_reader.h"
#include "zovozo/event_writer.h"

namespace ks::zovozo {

struct QuotaAnswer
{
    int direction = 0;
    bool unlimited = false;
    uint64_t bytes = 0;
};

// Reads one quota answer line; nullopt when it is not one.
std::optional<QuotaAnswer> ParseQuotaAnswer(std::string_view line);

class QuotaGate
{
public:
    // direction 0: download, 1: upload.
    QuotaGate(EventWriter& events, tools::LineReader& input, int direction);

    // Bytes that may be moved now without asking (may be 0).
    uint64_t Available() const;
    // Asks the client and waits for the answer. Returns the bytes now
    // available (> 0), or nullopt when the input ended or the answer was
    // not a quota answer for this direction.
    std::optional<uint64_t> Ask();
    void Consume(uint64_t bytes);

private:
    EventWriter& events_;
    tools::LineReader& input_;
    int direction_;
    uint64_t budget_ = 0;
    // "No limit" holds for a while; then the client is asked again, so that
    // a speed limit set meanwhile takes effect in a running transfer.
    std::optional<std::chrono::steady_clock::time_point> unlimitedUntil_;
};

}  // namespace ks::zovozo
