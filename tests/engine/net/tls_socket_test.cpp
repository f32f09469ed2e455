// The cipher listing for diagnostics: the default priority and one that
// does not parse.

#include "engine/net/tls_socket.h"

#include <gtest/gtest.h>

namespace {

// One line per suite: name, identifier bytes, and the least version the
// suite works with.
TEST(ListTlsCiphers, DefaultPriority)
{
    const wxString list = ListTlsCiphers(wxString());
    const wxString header = list.BeforeFirst('\n');
    const wxString suites = list.AfterFirst('\n');
    EXPECT_TRUE(header.StartsWith("Ciphers for SECURE256:+SECURE128:")) << header;
    EXPECT_TRUE(header.EndsWith("-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:")) << header;
    EXPECT_TRUE(suites.StartsWith("TLS_AES_256_GCM_SHA384                                0x13, 0x02    TLS1.3\n"))
        << suites;
    EXPECT_NE(suites.Find("\nTLS_ECDHE_RSA_AES_256_GCM_SHA384                      0xc0, 0x30    TLS1.2\n"),
              wxNOT_FOUND);
    EXPECT_EQ(suites.Find("ARCFOUR"), wxNOT_FOUND);
    EXPECT_EQ(suites.Find("3DES"), wxNOT_FOUND);
}

TEST(ListTlsCiphers, PriorityThatDoesNotParseNamesTheFailingPart)
{
    const wxString list = ListTlsCiphers("NORMAL:+BOGUS-CIPHER:-MD5");
    EXPECT_EQ(list,
              "Ciphers for NORMAL:+BOGUS-CIPHER:-MD5:\ngnutls_priority_init failed with code -50: +BOGUS-CIPHER:-MD5")
        << list;
}

}  // namespace
