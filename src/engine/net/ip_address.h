#pragma once

// Telling addresses from host names, the long form of IPv6 addresses, and
// whether an address is reachable from the internet.

#include <wx/string.h>

enum class address_family
{
    unspec,
    ipv4,
    ipv6
};

// The 39-character long form ("2001:0db8:0000:...:0001"), lower case, or
// empty when the text is no IPv6 address. Brackets around it are allowed.
// Every RFC 4291 text form is accepted, "::" and IPv4-mapped dotted tails too.
wxString ExpandIpv6Address(const wxString& address);

// Four decimal numbers 0-255 separated by three dots, the first not 0.
bool IsIpv4Address(const wxString& address);

bool IsIpAddress(const wxString& address);

// False for loopback, private, link-local and unique-local addresses (the FTP
// data channel ignores such addresses in a passive reply from a server that
// sits behind a router).
bool IsRoutableAddress(const wxString& address, address_family family);
