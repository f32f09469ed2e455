/*
 * Parses address text without a name lookup: IPv4 with a strict decimal scanner, IPv6 through
 * inet_pton after stripping brackets. The parsed bytes feed the long IPv6 form and the routable
 * test. That test applies the loopback, private, link-local and unique-local ranges and judges
 * IPv4-mapped IPv6 addresses by their IPv4 part.
 */
#include "engine/net/ip_address.h"

#include <array>
#include <cstdio>

#include <arpa/inet.h>

namespace {

// Parses dotted IPv4 strictly in decimal: no octal or hex forms, no missing
// parts. Leading zeros are read as decimal digits.
bool ParseIpv4(const wxString& address, std::array<int, 4>& octets)
{
    int part = 0;
    int digits = 0;
    long value = 0;
    for (wxUniChar c : address) {
        if (c == '.') {
            // An empty part ("1..2.3") or a fourth dot ends parsing with false.
            if (!digits || part == 3) {
                return false;
            }
            octets[part++] = static_cast<int>(value);
            value = 0;
            digits = 0;
            continue;
        }
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c.GetValue() - '0');
        // Checked after each digit, so a long run of digits fails before value can overflow; "256"
        // fails on its third digit.
        if (value > 255) {
            return false;
        }
        ++digits;
    }
    // Fewer than three dots or a trailing dot fails, so "1.2.3" and "1.2.3." are rejected.
    if (part != 3 || !digits) {
        return false;
    }
    octets[3] = static_cast<int>(value);
    return octets[0] != 0;
}

bool ParseIpv6(const wxString& address, std::array<unsigned char, 16>& bytes)
{
    wxString text = address;
    // Brackets must come as a pair: "[::1]" is checked as "::1", while "[::1" fails.
    if (text.StartsWith("[")) {
        if (!text.EndsWith("]")) {
            return false;
        }
        text = text.Mid(1, text.size() - 2);
    }
    // Empty or non-ASCII text is refused before it is passed to inet_pton as a narrow string.
    if (text.empty() || !text.IsAscii()) {
        return false;
    }
    return inet_pton(AF_INET6, text.ToStdString().c_str(), bytes.data()) == 1;
}

bool IsRoutableIpv4(const std::array<int, 4>& o)
{
    if (o[0] == 127 || o[0] == 10) {
        return false;
    }
    if (o[0] == 192 && o[1] == 168) {
        return false;
    }
    if (o[0] == 169 && o[1] == 254) {
        return false;
    }
    if (o[0] == 172 && o[1] >= 16 && o[1] <= 31) {
        return false;
    }
    return true;
}

}  // namespace

wxString ExpandIpv6Address(const wxString& address)
{
    std::array<unsigned char, 16> bytes{};
    if (!ParseIpv6(address, bytes)) {
        return wxString();
    }
    // Eight groups of four hex digits and seven colons make 39 characters, plus the terminating
    // NUL.
    char buf[40];
    std::snprintf(buf, sizeof(buf), "%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return wxString(buf);
}

bool IsIpv4Address(const wxString& address)
{
    std::array<int, 4> octets{};
    return ParseIpv4(address, octets);
}

bool IsIpAddress(const wxString& address)
{
    // IPv6 is tried first, and IPv4 only when that fails.
    return !ExpandIpv6Address(address).empty() || IsIpv4Address(address);
}

bool IsRoutableAddress(const wxString& address, address_family family)
{
    // Any family other than ipv6, unspec included, is judged as IPv4 text below.
    if (family == address_family::ipv6) {
        std::array<unsigned char, 16> b{};
        if (!ParseIpv6(address, b)) {
            return false;
        }
        bool zeroPrefix = true;
        for (int i = 0; i < 10; ++i) {
            zeroPrefix = zeroPrefix && b[i] == 0;
        }
        if (zeroPrefix && b[10] == 0xff && b[11] == 0xff) {
            return IsRoutableIpv4({b[12], b[13], b[14], b[15]});
        }
        bool allZero = zeroPrefix && b[10] == 0 && b[11] == 0 && b[12] == 0 && b[13] == 0 && b[14] == 0;
        if (allZero && (b[15] == 0 || b[15] == 1)) {
            return false;  // unspecified, loopback
        }
        if ((b[0] & 0xfe) == 0xfc) {
            return false;  // unique local fc00::/7
        }
        if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) {
            return false;  // link-local fe80::/10
        }
        return true;
    }

    std::array<int, 4> octets{};
    if (!ParseIpv4(address, octets)) {
        // Not an address we can judge: the caller treats it as reachable,
        // as the plain text rules did.
        return true;
    }
    return IsRoutableIpv4(octets);
}
