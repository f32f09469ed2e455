#pragma once

// The service address from "server.ini" beside the launcher: section
// "Server", key "server", written as it follows "http://" in a URL.

#include <optional>
#include <string>

namespace ks::launcher {

class CServerConfig final
{
public:
    // Used when the file has no "server" key in its "Server" section.
    static constexpr char kDefaultAddress[] = "127.0.0.1:8080";
    // Longer values are cut to this many characters.
    static constexpr size_t kMaxAddressLength = 99;

    static std::string FilePath(const std::string& programDir);

    // Nothing when the file does not exist; otherwise the address (the
    // default when the key is missing, empty when the key is empty).
    static std::optional<std::string> ReadAddress(const std::string& programDir);
};

}  // namespace ks::launcher
