/*
 * Parses the client's quota answers and keeps the byte budget of a transfer. Ask sends the quota
 * signal and blocks on the input for an answer, Available says how much may move now, and Consume
 * takes moved bytes off. An unlimited answer suspends the budget for one second; after that,
 * Available falls back to budget_, and the caller must ask again.
 */
#include "zovozo/quota.h"

#include <string>

namespace ks::zovozo {
namespace {

constexpr auto kUnlimitedFor = std::chrono::seconds(1);

std::optional<uint64_t> ReadDecimal(std::string_view text)
{
    // No more than 18 digits keeps the value below 10^18, so the sum cannot overflow a uint64_t.
    if (text.empty() || text.size() > 18) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + uint64_t(c - '0');
    }
    return value;
}

}  // namespace

std::optional<QuotaAnswer> ParseQuotaAnswer(std::string_view line)
{
    if (line.size() < 3 || line[0] != '-' || (line[1] != '0' && line[1] != '1')) {
        return std::nullopt;
    }
    QuotaAnswer answer;
    answer.direction = line[1] - '0';
    std::string_view rest = line.substr(2);
    if (rest == "-") {
        answer.unlimited = true;
        return answer;
    }
    size_t comma = rest.find(',');
    // The limit after the comma must be a number but is not kept: "-132768,100000" grants 32768
    // bytes for an upload.
    if (comma == std::string_view::npos || !ReadDecimal(rest.substr(comma + 1))) {
        return std::nullopt;
    }
    auto bytes = ReadDecimal(rest.substr(0, comma));
    if (!bytes) {
        return std::nullopt;
    }
    answer.bytes = *bytes;
    return answer;
}

QuotaGate::QuotaGate(EventWriter& events, tools::LineReader& input, int direction)
    : events_(events), input_(input), direction_(direction)
{
}

uint64_t QuotaGate::Available() const
{
    if (unlimitedUntil_ && std::chrono::steady_clock::now() < *unlimitedUntil_) {
        return UINT64_MAX;
    }
    return budget_;
}

std::optional<uint64_t> QuotaGate::Ask()
{
    while (true) {
        events_.Signal(direction_ == 0 ? EventKind::InboundQuota : EventKind::OutboundQuota);
        auto line = input_.ReadLine();
        if (!line) {
            return std::nullopt;
        }
        auto answer = ParseQuotaAnswer(*line);
        if (!answer || answer->direction != direction_) {
            return std::nullopt;
        }
        if (answer->unlimited) {
            unlimitedUntil_ = std::chrono::steady_clock::now() + kUnlimitedFor;
            return UINT64_MAX;
        }
        unlimitedUntil_.reset();
        budget_ += answer->bytes;
        // A grant of 0 with nothing left in the budget sends the question again instead of
        // returning.
        if (budget_ > 0) {
            return budget_;
        }
    }
}

void QuotaGate::Consume(uint64_t bytes)
{
    if (unlimitedUntil_) {
        return;
    }
    // Saturates at zero when more was moved than granted.
    budget_ = bytes > budget_ ? 0 : budget_ - bytes;
}

}  // namespace ks::zovozo
