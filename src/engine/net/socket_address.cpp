/*
 * Renders socket addresses as numeric text. The sockaddr overload asks getnameinfo for a numeric
 * host and service, cuts the IPv6 zone if asked, then brackets IPv6 hosts before adding ":port".
 * The raw-bytes overload builds a zeroed sockaddr of the family matching the byte count and passes
 * it to the first overload without port.
 */
#include "engine/net/socket_address.h"

#include <cstring>

#include <netdb.h>
#include <netinet/in.h>

wxString FormatSocketAddress(const sockaddr* address, socklen_t length, bool with_port, bool strip_zone)
{
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (getnameinfo(address, length, host, sizeof(host), service, sizeof(service),
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return wxString();
    }
    wxString text = wxString::FromUTF8(host);
    const bool ipv6 = address->sa_family == AF_INET6;
    if (ipv6 && strip_zone) {
        // Everything from the first '%' on is the zone, so truncating there leaves the bare
        // address: "fe80::1%eth0" becomes "fe80::1".
        const int zone = text.Find('%');
        if (zone != wxNOT_FOUND) {
            text.Truncate(zone);
        }
    }
    if (!with_port) {
        return text;
    }
    if (ipv6) {
        text = "[" + text + "]";
    }
    return text + ":" + wxString::FromUTF8(service);
}

wxString FormatSocketAddress(const unsigned char* bytes, size_t size)
{
    if (size == 4) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        std::memcpy(&in.sin_addr, bytes, 4);
        return FormatSocketAddress(reinterpret_cast<const sockaddr*>(&in), sizeof(in), false, true);
    }
    if (size == 16) {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        std::memcpy(&in6.sin6_addr, bytes, 16);
        return FormatSocketAddress(reinterpret_cast<const sockaddr*>(&in6), sizeof(in6), false, true);
    }
    return wxString();
}
