#pragma once

// Standard Base64 (RFC 4648 alphabet, "=" padding): key files, proxy logins,
// passwords in the settings files.

#include <optional>
#include <string>
#include <string_view>

namespace ks::platform {

std::string Base64Encode(std::string_view bytes);

// Ignores line breaks and blanks; nullopt for any other character outside
// the alphabet or a malformed end.
std::optional<std::string> Base64Decode(std::string_view text);

// Whole groups of four, padding only at the end; any other character, a line
// break or a blank included, fails the decoding.
std::optional<std::string> Base64DecodeStrict(std::string_view text);

}  // namespace ks::platform
