/*
 * Checks ParseFtpProxyHost, which splits a proxy setting into host and port: the port defaults to
 * 21, an IPv6 literal must be in brackets to carry a port, and each rejected form comes with a
 * fixed error text.
 */
#include "engine/ftp/ftp_proxy_host.h"

#include <gtest/gtest.h>

namespace {

TEST(FtpProxyHost, HostAndPortForms)
{
    struct Case
    {
        const char* text;
        const char* host;
        unsigned int port;
    };
    // Brackets are removed from IPv6 literals, a zone suffix after % stays part of the host, and
    // ports 1 and 65535 are both accepted.
    const Case cases[] = {
        {"proxy.example.com", "proxy.example.com", 21},
        {"proxy.example.com:2121", "proxy.example.com", 2121},
        {"10.0.0.1:65535", "10.0.0.1", 65535},
        {"[::1]", "::1", 21},
        {"[::1]:2121", "::1", 2121},
        {"[fe80::1%eth0]:1", "fe80::1%eth0", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        wxString host, error;
        unsigned int port = 0;
        // The error text is printed only if parsing fails.
        ASSERT_TRUE(ParseFtpProxyHost(c.text, host, port, error)) << error;
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

TEST(FtpProxyHost, BadFormsAreRefusedWithTheirReason)
{
    const char* const invalid = "Proxy set but proxy host or port invalid";
    struct Case
    {
        const char* text;
        const char* error;
    };
    // Only misplaced brackets get their own messages. Every other bad form gets the common text:
    // an empty host, port 0, a port above 65535, a sign, trailing characters, or too many digits.
    const Case cases[] = {
        {"[::1", "Proxy host starts with '[' but no closing bracket found."},
        {"[::1]x", "Invalid proxy host, after closing bracket only colon and port may follow."},
        {"[::1] :21", "Invalid proxy host, after closing bracket only colon and port may follow."},
        {"[::1]:", invalid},
        {"[::1]:0", invalid},
        {"[::1]:65536", invalid},
        {"[]:21", invalid},
        {"", invalid},
        {":21", invalid},
        {"host:", invalid},
        {"host:0", invalid},
        {"host:70000", invalid},
        {"host:21x", invalid},
        {"host:+21", invalid},
        {"host:99999999999999999999", invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        wxString host, error;
        unsigned int port = 0;
        EXPECT_FALSE(ParseFtpProxyHost(c.text, host, port, error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
