/*
 * Locates server.ini in the program folder and reads the address from it. A missing file gives
 * nothing, while a missing key gives the default.
 */
#include "server_config.h"

#include "ini_file.h"
#include "text_encoding.h"

#include <sys/stat.h>

namespace ks::launcher {

std::string CServerConfig::FilePath(const std::string& programDir)
{
    return programDir + "/server.ini";
}

std::optional<std::string> CServerConfig::ReadAddress(const std::string& programDir)
{
    const std::string path = FilePath(programDir);
    struct stat st{};
    // Existence is tested separately because ReadProfileString also returns nothing when only the
    // key is missing.
    if (stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    std::string address = ReadProfileString(path, "Server", "server").value_or(kDefaultAddress);
    return CutUtf8(address, kMaxAddressLength);
}

}  // namespace ks::launcher
