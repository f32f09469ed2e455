#pragma once

// Crash-safe replacement of a file: the new content goes into a temporary
// file beside the target, is flushed to the disk, and is then renamed over
// the target. At every moment the target holds either its old or its new
// content, never a mix; a failure leaves the old file untouched and no
// temporary file behind.

#include <string>
#include <string_view>

namespace ks::platform {

// Writes `data` to `path`, which then has the permission bits `mode`,
// whether it is new or replaces a file of another mode (the new content
// never stands in a file wider than `mode`). False with errno set on
// failure.
bool WriteFileSafely(const std::string& path, std::string_view data, unsigned mode);

// Copies the regular file `from` to `to` the same way; `to` gets `mode`.
// False with errno set on failure.
bool CopyFileSafely(const std::string& from, const std::string& to, unsigned mode);

}  // namespace ks::platform
