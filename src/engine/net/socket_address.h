#pragma once

// Text forms of socket addresses.

#include <cstddef>

#include <sys/socket.h>
#include <wx/string.h>

// Numeric host, optionally with its port: "127.0.0.1:21", "[::1]:21". The
// IPv6 zone index ("%eth0") is cut off when `strip_zone` is set. Empty when
// the address cannot be rendered.
wxString FormatSocketAddress(const sockaddr* address, socklen_t length, bool with_port, bool strip_zone);

// Four (IPv4) or sixteen (IPv6) raw address bytes, without port; empty for
// any other size.
wxString FormatSocketAddress(const unsigned char* bytes, size_t size);
