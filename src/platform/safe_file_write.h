#pragma once

// Crash-safe replacement of a file: the new content goes into a temporary
// file beside the target, is flushed to the disk, and is then renamed over
// the target. At every moment the target holds either its old or its new
// content, never a mix; a failure leaves the old file untouched and no
// temporary file behind.

#include <string>
#include <string_view>

namespace ks::platform {

// Writes `data` to `path`. A new file gets `newFileMode`; a file that is
// replaced keeps its permission bits. False with errno set on failure.
bool WriteFileSafely(const std::string& path, std::string_view data, unsigned newFileMode = 0600);

// Copies the regular file `from` to `to` the same way; `to` takes the mode
// bits of `from`. False with errno set on failure.
bool CopyFileSafely(const std::string& from, const std::string& to);

}  // namespace ks::platform
