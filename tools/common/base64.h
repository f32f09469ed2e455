#pragma once

// Standard base64 (RFC 4648, with padding) for key files and proxy logins.

#include <optional>
#include <string>
#include <string_view>

namespace ks::tools {

std::string Base64Encode(std::string_view bytes);

// Ignores line breaks and blanks; nullopt for any other character outside
// the alphabet or a malformed end.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace ks::tools
