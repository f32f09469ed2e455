#pragma once

#include <string>

namespace ks::launcher {

// `text` with every occurrence of `secret` replaced by "******"; an empty
// secret changes nothing.
std::string MaskSecret(const std::string& text, const std::string& secret);

}  // namespace ks::launcher
