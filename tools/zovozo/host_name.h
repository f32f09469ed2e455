#pragma once

// Host names as the network needs them: internationalised names in their
// ASCII form, IPv6 literals without brackets.

#include <optional>
#include <string>

namespace ks::zovozo {

// nullopt (with a reason) when the name cannot be converted.
std::optional<std::string> HostToAscii(const std::string& host, std::string& error);

}  // namespace ks::zovozo
