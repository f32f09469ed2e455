/*
 * Builds the login URL. Each field is converted from UTF-8 to code page 936, then every byte
 * outside the unreserved set is percent-encoded. A character that takes two bytes in that code
 * page therefore becomes two %XX groups.
 */
#include "login_url.h"

#include "text_encoding.h"

namespace ks::launcher {

std::string PercentEncode(const std::string& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            // The high nibble comes first: a blank (0x20) gives "%20", and byte 0xC4 gives "%C4".
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string EncodeLoginField(const std::string& utf8)
{
    return PercentEncode(Utf8ToCodePage936(utf8));
}

std::string BuildLoginUrl(const std::string& address, const std::string& user, const std::string& password)
{
    // The address is inserted as it stands, unencoded, and may include a port.
    return "http://" + address + "/ry/ryUserAction_userLoginBackFtpInfo.action?ryUserVB.loginName=" +
           EncodeLoginField(user) + "&ryUserVB.loginPassword=" + EncodeLoginField(password);
}

}  // namespace ks::launcher
