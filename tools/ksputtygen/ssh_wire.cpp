/*
 * Encodes and decodes the SSH wire format in memory. WireWriter appends big-endian fields to one
 * growing string that Bytes returns, and WireReader consumes a string_view from the front, so each
 * successful read shortens what Rest returns.
 */
#include "ksputtygen/ssh_wire.h"

namespace ks::keygen {

void WireWriter::Uint32(uint32_t value)
{
    // Most significant byte first; char() keeps only the low 8 bits of each shift, so 0x01020304
    // is written as 01 02 03 04.
    out_ += char(value >> 24);
    out_ += char(value >> 16);
    out_ += char(value >> 8);
    out_ += char(value);
}

void WireWriter::String(std::string_view bytes)
{
    Uint32(uint32_t(bytes.size()));
    out_.append(bytes);
}

void WireWriter::Mpint(std::string_view bigEndian)
{
    while (!bigEndian.empty() && bigEndian.front() == '\0') {
        bigEndian.remove_prefix(1);
    }
    // When the first remaining byte has its top bit set, a 00 is prefixed so the mpint stays
    // positive: bytes 80 01 become length 3 with 00 80 01. All-zero or empty input becomes an
    // empty string, the mpint for zero.
    if (!bigEndian.empty() && (uint8_t(bigEndian.front()) & 0x80)) {
        Uint32(uint32_t(bigEndian.size() + 1));
        out_ += '\0';
        out_.append(bigEndian);
        return;
    }
    String(bigEndian);
}

std::optional<uint32_t> WireReader::Uint32()
{
    if (in_.size() < 4) {
        return std::nullopt;
    }
    uint32_t v = (uint32_t(uint8_t(in_[0])) << 24) | (uint32_t(uint8_t(in_[1])) << 16) |
                 (uint32_t(uint8_t(in_[2])) << 8) | uint32_t(uint8_t(in_[3]));
    in_.remove_prefix(4);
    return v;
}

std::optional<std::string_view> WireReader::String()
{
    auto length = Uint32();
    // A length larger than what remains fails, but the four length bytes have already been
    // consumed by then.
    if (!length || *length > in_.size()) {
        return std::nullopt;
    }
    std::string_view s = in_.substr(0, *length);
    in_.remove_prefix(*length);
    return s;
}

}  // namespace ks::keygen
