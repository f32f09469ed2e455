#pragma once

// The data-connection addresses of FTP: the address a server offers in its
// reply to PASV or EPSV, which host the client really connects to, and the
// argument the client offers with PORT or EPRT.

#include "engine/net/ip_address.h"

#include <wx/string.h>

// Finds the six numbers "h1,h2,h3,h4,p1,p2" of a PASV reply (after a blank or
// "(", before a blank, ")" or the end). Each number may carry leading zeros
// and must lie in 0-255; `host` becomes the plain decimal dotted address
// ("010" is ten) and `port` p1 * 256 + p2. False when no such group exists or
// a number is out of range; the outputs are then unchanged.
bool ReadPasvAddress(const wxString& reply, wxString& host, int& port);

// Reads the port of an EPSV reply, "(|||port|)": a decimal number 1-65535.
bool ReadEpsvPort(const wxString& reply, int& port);

// The argument of the active-mode command for a listener on `localAddress`
// and `port`: "|2|<address>|<port>|" (EPRT) for an IPv6 listener, else the
// address and port in PORT's comma form ("127,0,0,1,18,52").
wxString FormatActiveModeArgument(const wxString& localAddress, int port, bool ipv6);

// Where a passive data connection goes when the server is reached directly.
enum class PasvHostChoice
{
    // The address in the reply.
    reply,
    // The control connection's peer, without a word.
    peer,
    // The peer, because the reply named an unroutable address.
    peer_for_unroutable,
    // The peer, because the reply named some other host.
    peer_for_foreign,
    // Passive mode fails: the reply named an unroutable address.
    fail_unroutable
};

// `fallbackMode` is the "Pasv reply fallback mode" option: 0 uses the peer
// whenever the reply names another address (data connections go only to the
// server the user connected to); 1 gives up passive mode for an unroutable
// address while active mode is untried; 2 always uses the peer.
PasvHostChoice ChoosePasvHost(const wxString& replyHost, const wxString& peerAddress, address_family family,
                              int fallbackMode, bool activeTried);
