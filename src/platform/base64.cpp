/*
 * Converts bytes to and from Base64 text. Encoding packs each three bytes into four six-bit
 * digits, and "=" fills out a short last group. Base64Decode shifts digits into an accumulator and
 * emits a byte whenever eight bits have gathered. Base64DecodeStrict only checks the layout and
 * then hands the text to Base64Decode.
 */
#include "platform/base64.h"

#include <cstdint>

namespace ks::platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitValue(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

std::string Base64Encode(std::string_view bytes)
{
    std::string out;
    // Each started group of three bytes gives four characters: 4 bytes reserve (4 + 2) / 3 * 4 =
    // 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Example: "ab" leaves rest 2 and v = 0x616200, whose digits 24, 22 and 8 give "YWI", then
        // "=": "YWI=".
        uint32_t v = uint8_t(bytes[i]) << 16;
        if (rest == 2) {
            v |= uint8_t(bytes[i + 1]) << 8;
        }
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text)
{
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    int padding = 0;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == ' ' || c == '\t') {
            continue;
        }
        if (c == '=') {
            ++padding;
            continue;
        }
        int d = DigitValue(c);
        if (d < 0 || padding > 0) {
            return std::nullopt;
        }
        // After each step bits stays below 8, so only the newest 14 bits of acc are ever read;
        // older bits shifted out of the 32 bits do not matter.
        acc = (acc << 6) | uint32_t(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xff);
        }
    }
    // A lone leftover digit (6 bits, no byte) fails, as do three "=". The count of "=" is not
    // matched to the leftover bits, so "YQ" and "YQ==" both give "a".
    if (padding > 2 || bits >= 6) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> Base64DecodeStrict(std::string_view text)
{
    if (text.size() % 4) {
        return std::nullopt;
    }
    const size_t firstPad = text.find('=');
    if (firstPad != std::string_view::npos && firstPad < text.size() - 2) {
        return std::nullopt;
    }
    for (char c : text) {
        if (c != '=' && DigitValue(c) < 0) {
            return std::nullopt;
        }
    }
    // The first "=" may stand only in the last two places; if it is third to last, the last must
    // be "=" too, so "YQ=A" fails.
    if (firstPad != std::string_view::npos && text.back() != '=') {
        return std::nullopt;  // data after padding
    }
    return Base64Decode(text);
}

}  // namespace ks::platform
