/*
 * Converts between a plain password and the older site list's stored form, using a fixed key whose
 * starting position depends on the password's length. Decoding rejects text that is not made of
 * three-digit groups of at most 255, or whose bytes are not UTF-8.
 */
#include "interface/sites/legacy_password.h"

#include "interface/app/xml_helpers.h"

namespace {

// A constant of the file format, not a secret.
constexpr char kKey[] = "K7QX2M9RT4VB8NZ1PLC6WD3HF5JYG0SAE2UKM8TQ4XR7B";
static_assert(sizeof(kKey) - 1 == 45, "the older format's key has 45 characters");

unsigned char KeyAt(size_t position, size_t length)
{
    // Wraps at 45. Example: for a 3-byte password the bytes use key positions 3, 4 and 5.
    return static_cast<unsigned char>(kKey[(position + length) % 45]);
}

}  // namespace

std::optional<wxString> DecodeLegacyPassword(const std::string& stored)
{
    // Empty text passes this check and decodes to an empty password.
    if (stored.size() % 3 != 0) {
        return std::nullopt;
    }
    const size_t length = stored.size() / 3;
    std::string plain;
    for (size_t i = 0; i < length; ++i) {
        int value = 0;
        for (size_t d = 0; d < 3; ++d) {
            const char c = stored[i * 3 + d];
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
        // "256" has three digits but is no byte, so it is rejected.
        if (value > 255) {
            return std::nullopt;
        }
        plain += static_cast<char>(value ^ KeyAt(i, length));
    }
    const wxString password = ConvertFromUtf8(plain);
    // An empty result from non-empty bytes is taken to mean the conversion from UTF-8 failed.
    if (password.empty() && !plain.empty()) {
        return std::nullopt;  // not UTF-8
    }
    return password;
}

std::string EncodeLegacyPassword(const wxString& password)
{
    std::string plain;
    ConvertToUtf8(password, plain);
    std::string stored;
    for (size_t i = 0; i < plain.size(); ++i) {
        const int value = static_cast<unsigned char>(plain[i]) ^ KeyAt(i, plain.size());
        char digits[4];
        // "%03d" always fits in 4 characters, since the exclusive or of two bytes is at most 255.
        snprintf(digits, sizeof(digits), "%03d", value);
        stored += digits;
    }
    return stored;
}
