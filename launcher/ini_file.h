#pragma once

// Reads one value from a Windows-style profile (INI) file the way the
// system's profile reader does: section and key names match without regard
// to ASCII case, blanks around names and values are dropped, a value wrapped
// in a matching pair of quotes loses them, lines starting with ";" are
// comments, and the first matching section and key win.

#include <optional>
#include <string>

namespace ks::launcher {

// The value, or nothing when the file cannot be read or holds no such key.
std::optional<std::string> ReadProfileString(const std::string& path, const std::string& section,
                                             const std::string& key);

}  // namespace ks::launcher
