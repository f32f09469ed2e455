#pragma once

// The SSH wire encoding (RFC 4251): 32-bit numbers, strings with their
// length, and mpints, as key files use them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ks::keygen {

class WireWriter
{
public:
    void Uint32(uint32_t value);
    void String(std::string_view bytes);
    // An unsigned big-endian number as mpint: no leading zero bytes, one 0x00
    // added when the top bit is set.
    void Mpint(std::string_view bigEndian);
    void Raw(std::string_view bytes) { out_.append(bytes); }
    const std::string& Bytes() const { return out_; }

private:
    std::string out_;
};

class WireReader
{
public:
    explicit WireReader(std::string_view bytes) : in_(bytes) {}
    std::optional<uint32_t> Uint32();
    std::optional<std::string_view> String();
    // What has not been read yet.
    std::string_view Rest() const { return in_; }
    size_t Position(std::string_view whole) const { return size_t(in_.data() - whole.data()); }

private:
    std::string_view in_;
};

}  // namespace ks::keygen
