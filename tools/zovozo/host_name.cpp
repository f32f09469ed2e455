/*
 * Converts a host for connecting. Text in brackets loses the brackets and is otherwise left
 * unchecked, pure ASCII passes unchanged, and anything with a byte of 0x80 or above goes through
 * libidn2 to its ASCII form, copied before the library's buffer is freed.
 */
#include "zovozo/host_name.h"

#include <cstdlib>

#include <idn2.h>

namespace ks::zovozo {

std::optional<std::string> HostToAscii(const std::string& host, std::string& error)
{
    std::string name = host;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        return name.substr(1, name.size() - 2);
    }
    bool ascii = true;
    for (unsigned char c : name) {
        if (c >= 0x80) {
            ascii = false;
        }
    }
    if (ascii) {
        return name;
    }
    char* converted = nullptr;
    int rc = idn2_to_ascii_8z(name.c_str(), &converted, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    if (rc != IDN2_OK) {
        error = std::string("Invalid host name: ") + idn2_strerror(rc);
        return std::nullopt;
    }
    std::string result = converted;
    idn2_free(converted);
    return result;
}

}  // namespace ks::zovozo
