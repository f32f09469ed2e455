#pragma once

// The network configuration test server: where the wizard's test connects,
// the pages its verdict names, and how long a reply may take. Build
// settings (KS_NETCONF_HOST, KS_NETCONF_PORT, KS_NETCONF_STATUS_URL,
// KS_NETCONF_HELP_URL); in a build without a host the wizard says so and
// skips the test.

#include <wx/string.h>

struct CNetConfService
{
    wxString host;
    int port{21};
    wxString statusPage;
    wxString helpPage;
    // Milliseconds from a command to its reply.
    int replyTimeout{15000};

    static CNetConfService Get();

    bool Configured() const { return !host.empty(); }

    // Defined in test builds only (KS_BUILD_TESTS): the server the wizard
    // tests against from now on; null restores the build's own.
    static void OverrideForTests(const CNetConfService* service);
};

// The form of an IPv4 address in the IP command that routers do not take
// for an address: each digit becomes its own letter, the dot a hyphen. The
// test server applies it in reverse.
wxString EncodeNetConfAddress(const wxString& address);
