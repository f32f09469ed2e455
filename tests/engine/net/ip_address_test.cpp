/*
 * Checks three address helpers from the included header with value-parameterized gtest suites:
 * IPv6 expansion, IP text recognition and routability. Each suite pairs a case struct, an empty
 * TestWithParam fixture, one TEST_P that compares the helper's result with the case, and an
 * INSTANTIATE_TEST_SUITE_P table. The input text is streamed into every failure message, so a
 * failing row names itself.
 */
#include "engine/net/ip_address.h"

#include <gtest/gtest.h>

namespace {

struct ExpandCase
{
    const char* text;
    const char* expanded;  // empty: no IPv6 address
};

class ExpandIpv6 : public ::testing::TestWithParam<ExpandCase>
{
};

TEST_P(ExpandIpv6, LongForm)
{
    // The expected C string is wrapped in wxString so both sides compare as wxString; an empty
    // expectation means the helper must return an empty string.
    EXPECT_EQ(ExpandIpv6Address(GetParam().text), wxString(GetParam().expanded)) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandIpv6,
    ::testing::Values(ExpandCase{"::1", "0000:0000:0000:0000:0000:0000:0000:0001"},
                      ExpandCase{"[FE80::1:2]", "fe80:0000:0000:0000:0000:0000:0001:0002"},
                      ExpandCase{"1:2:3:4:5:6:7:8", "0001:0002:0003:0004:0005:0006:0007:0008"},
                      ExpandCase{"fe80::", "fe80:0000:0000:0000:0000:0000:0000:0000"},
                      ExpandCase{"::", "0000:0000:0000:0000:0000:0000:0000:0000"},
                      ExpandCase{"::ffff:1.2.3.4", "0000:0000:0000:0000:0000:ffff:0102:0304"},
                      ExpandCase{"2001:DB8::8:800:200C:417A", "2001:0db8:0000:0000:0008:0800:200c:417a"},
                      ExpandCase{"1::2::3", ""},
                      ExpandCase{"12345::1", ""},
                      ExpandCase{"[::1", ""},
                      ExpandCase{"::1]", ""},
                      ExpandCase{"1:2:3", ""},
                      ExpandCase{"1:2:3:4:5:6:7:8:9", ""},
                      ExpandCase{"g::1", ""},
                      ExpandCase{"1.2.3.4", ""},
                      ExpandCase{"", ""},
                      ExpandCase{"[]", ""}));

struct Ipv4Case
{
    const char* text;
    bool valid;
};

class Ipv4Text : public ::testing::TestWithParam<Ipv4Case>
{
};

TEST_P(Ipv4Text, DottedDecimalOnly)
{
    EXPECT_EQ(IsIpAddress(GetParam().text), GetParam().valid) << GetParam().text;
}

// "::1" passes, so IPv6 text counts as well. A first octet of 0 fails, while leading zeros, even
// many of them, pass. A value past 255 or one that overflows fails, as do hex, a sign, an empty
// octet and a wrong octet count.
INSTANTIATE_TEST_SUITE_P(Cases, Ipv4Text,
                         ::testing::Values(Ipv4Case{"1.2.3.4", true}, Ipv4Case{"255.255.255.255", true},
                                           Ipv4Case{"01.2.3.4", true}, Ipv4Case{"0.1.2.3", false},
                                           Ipv4Case{"1..2.3", false}, Ipv4Case{"1.2.3", false},
                                           Ipv4Case{"1.2.3.4.5", false}, Ipv4Case{"1.2.3.256", false},
                                           Ipv4Case{"1.2.3.", false}, Ipv4Case{".1.2.3", false},
                                           Ipv4Case{"1.2.3.00000000000000000000004", true},
                                           Ipv4Case{"1.2.3.99999999999999999999", false},
                                           Ipv4Case{"0x7f.0.0.1", false}, Ipv4Case{"1.2.3.-4", false},
                                           Ipv4Case{"localhost", false}, Ipv4Case{"::1", true}));

struct RoutableCase
{
    const char* text;
    address_family family;
    bool routable;
};

class Routable : public ::testing::TestWithParam<RoutableCase>
{
};

TEST_P(Routable, PrivateAndLocalAddressesAreNot)
{
    EXPECT_EQ(IsRoutableAddress(GetParam().text, GetParam().family), GetParam().routable) << GetParam().text;
}

constexpr auto v4 = address_family::ipv4;
constexpr auto v6 = address_family::ipv6;

INSTANTIATE_TEST_SUITE_P(
    Cases, Routable,
    ::testing::Values(RoutableCase{"192.168.0.1", v4, false}, RoutableCase{"10.0.0.1", v4, false},
                      RoutableCase{"010.0.0.1", v4, false}, RoutableCase{"172.16.0.1", v4, false},
                      RoutableCase{"172.31.255.255", v4, false}, RoutableCase{"169.254.1.1", v4, false},
                      RoutableCase{"127.0.0.1", v4, false}, RoutableCase{"172.32.0.1", v4, true},
                      RoutableCase{"172.15.0.1", v4, true}, RoutableCase{"8.8.8.8", v4, true},
                      RoutableCase{"100.10.0.1", v4, true}, RoutableCase{"::1", v6, false},
                      RoutableCase{"::", v6, false}, RoutableCase{"fd00::1", v6, false},
                      RoutableCase{"fc00::1", v6, false}, RoutableCase{"fe80::1", v6, false},
                      RoutableCase{"febf::1", v6, false}, RoutableCase{"fec0::1", v6, true},
                      RoutableCase{"::ffff:a01:203", v6, false}, RoutableCase{"::ffff:10.1.2.3", v6, false},
                      RoutableCase{"::ffff:8.8.8.8", v6, true}, RoutableCase{"2001:db8::1", v6, true},
                      RoutableCase{"::2", v6, true}, RoutableCase{"not an address", v6, false}));

}  // namespace
