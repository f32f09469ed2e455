/*
 * Checks the FTP data-connection helpers. ReadPasvAddress and ReadEpsvPort parse passive-mode
 * replies and must leave their outputs untouched on failure. FormatActiveModeArgument builds the
 * active-mode argument. ChoosePasvHost decides whether to use the host named in a reply or the
 * control connection's peer. CLocalPortRange walks a local port range from a position that is
 * stored between calls.
 */
#include "engine/ftp/ftp_data_address.h"
#include "engine/ftp/local_port_range.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

struct PasvCase
{
    const char* reply;
    bool ok;
    const char* host;
    int port;
};

TEST(FtpDataAddress, PasvReplies)
{
    // The six numbers are four host bytes, then the port's high and low bytes: 19,136 gives 19*256
    // + 136 = 5000. Any number above 255 or fewer than six numbers fails. Text after a closing
    // parenthesis is ignored, but an unclosed one with trailing text fails.
    const PasvCase cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,19,136).", true, "127.0.0.1", 5000},
        {"227 Entering Passive Mode 10,0,0,5,19,136", true, "10.0.0.5", 5000},
        {"227 =(192,168,1,2,0,21)", true, "192.168.1.2", 21},
        // Leading zeros are decimal: "010" is ten, not eight.
        {"227 Entering Passive Mode (010,001,002,003,000,021)", true, "10.1.2.3", 21},
        {"227 Entering Passive Mode (0010,0,0,1,0,0021)", true, "10.0.0.1", 21},
        {"227 Entering Passive Mode (255,255,255,255,255,255)", true, "255.255.255.255", 65535},
        {"227 Entering Passive Mode (256,0,0,1,19,136)", false, "", 0},
        {"227 Entering Passive Mode (1,2,3,999,19,136)", false, "", 0},
        {"227 Entering Passive Mode (127,0,0,1,256,0)", false, "", 0},
        {"227 Entering Passive Mode (127,0,0,1,1,300)", false, "", 0},
        {"227 Entering Passive Mode (127,0,0,1,19)", false, "", 0},
        {"227 Entering Passive Mode (127,0,0,1,19,1367)", false, "", 0},
        {"227 Entering Passive Mode(127,0,0,1,19,136)x", true, "127.0.0.1", 5000},
        {"227 Entering Passive Mode (127,0,0,1,19,136x", false, "", 0},
        {"227 Entering Passive Mode", false, "", 0},
        {"", false, "", 0},
    };
    for (const PasvCase& c : cases) {
        // Sentinel values show whether a failed parse wrote anything.
        wxString host = "unchanged";
        int port = -1;
        EXPECT_EQ(ReadPasvAddress(c.reply, host, port), c.ok) << c.reply;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.reply;
            EXPECT_EQ(port, c.port) << c.reply;
        }
        else {
            EXPECT_EQ(host, "unchanged") << c.reply;
            EXPECT_EQ(port, -1) << c.reply;
        }
    }
}

TEST(FtpDataAddress, EpsvReplies)
{
    // The port sits between the last two delimiters and is read as a decimal from 1 to 65535, with
    // leading zeros allowed. Zero, an overflow, non-digits, a sign, a missing closing delimiter or
    // a non-empty field before the port fails.
    const PasvCase cases[] = {
        {"229 Entering Extended Passive Mode (|||6446|)", true, "", 6446},
        {"229 Entering Extended Passive Mode (|||65535|).", true, "", 65535},
        {"229 Entering Extended Passive Mode (|||00021|)", true, "", 21},
        {"229 Entering Extended Passive Mode (|||0|)", false, "", 0},
        {"229 Entering Extended Passive Mode (|||70000|)", false, "", 0},
        {"229 Entering Extended Passive Mode (||||)", false, "", 0},
        {"229 Entering Extended Passive Mode (|||12a|)", false, "", 0},
        {"229 Entering Extended Passive Mode (|||-5|)", false, "", 0},
        {"229 Entering Extended Passive Mode (|||6446)", false, "", 0},
        {"229 Entering Extended Passive Mode (|1|6446|)", false, "", 0},
    };
    for (const PasvCase& c : cases) {
        int port = -1;
        EXPECT_EQ(ReadEpsvPort(c.reply, port), c.ok) << c.reply;
        EXPECT_EQ(port, c.ok ? c.port : -1) << c.reply;
    }
}

TEST(FtpDataAddress, ActiveModeArguments)
{
    // 0x1234 splits into 0x12 = 18 and 0x34 = 52. With the last argument true, the form becomes
    // |2|address|port| with the port in decimal, where 4660 is 0x1234.
    EXPECT_EQ(FormatActiveModeArgument("192.168.1.2", 0x1234, false), "192,168,1,2,18,52");
    EXPECT_EQ(FormatActiveModeArgument("127.0.0.1", 65535, false), "127,0,0,1,255,255");
    EXPECT_EQ(FormatActiveModeArgument("::1", 4660, true), "|2|::1|4660|");
    EXPECT_EQ(FormatActiveModeArgument("fe80::1:2", 21, true), "|2|fe80::1:2|21|");
}

struct HostCase
{
    const char* reply;
    const char* peer;
    int mode;
    bool activeTried;
    PasvHostChoice choice;
};

TEST(FtpDataAddress, PassiveHostChoice)
{
    using C = PasvHostChoice;
    // When the peer is loopback, any different reply counts as foreign, even a private one. In
    // mode 2, an unroutable reply still gets its own result, although the peer is used either way.
    const HostCase cases[] = {
        // Mode 0: only the peer, whatever the reply names.
        {"203.0.113.7", "203.0.113.7", 0, false, C::reply},
        {"198.51.100.9", "203.0.113.7", 0, false, C::peer_for_foreign},
        {"10.0.0.5", "203.0.113.7", 0, false, C::peer_for_unroutable},
        {"10.0.0.5", "203.0.113.7", 0, true, C::peer_for_unroutable},
        {"127.0.0.1", "127.0.0.1", 0, false, C::reply},
        {"10.0.0.5", "127.0.0.1", 0, false, C::peer_for_foreign},
        {"203.0.113.7", "127.0.0.1", 0, false, C::peer_for_foreign},
        // Mode 1: an unroutable reply fails passive mode while active is left.
        {"10.0.0.5", "203.0.113.7", 1, false, C::fail_unroutable},
        {"10.0.0.5", "203.0.113.7", 1, true, C::peer_for_unroutable},
        {"198.51.100.9", "203.0.113.7", 1, false, C::reply},
        {"10.0.0.5", "192.168.0.1", 1, false, C::reply},
        // Mode 2: always the peer.
        {"198.51.100.9", "203.0.113.7", 2, false, C::peer},
        {"203.0.113.7", "203.0.113.7", 2, false, C::peer},
        {"10.0.0.5", "203.0.113.7", 2, false, C::peer_for_unroutable},
    };
    for (const HostCase& c : cases) {
        EXPECT_EQ(ChoosePasvHost(c.reply, c.peer, address_family::ipv4, c.mode, c.activeTried), c.choice)
            << c.reply << " from " << c.peer << " mode " << c.mode;
    }
}

TEST(LocalPortRange, WalksTheRangeAndWraps)
{
    // The next port is static state shared by all calls, so each test sets it first.
    CLocalPortRange::SetNextPort(6999);
    std::vector<int> tried;
    auto take = [&](int port) {
        tried.push_back(port);
        return true;
    };
    // The range 6000 to 7000 includes both ends. After 7000 the walk wraps to 6000, and each call
    // starts just past the previous result.
    EXPECT_EQ(CLocalPortRange::TryPorts(6000, 7000, take), 6999);
    EXPECT_EQ(CLocalPortRange::TryPorts(6000, 7000, take), 7000);
    EXPECT_EQ(CLocalPortRange::TryPorts(6000, 7000, take), 6000);
    EXPECT_EQ(CLocalPortRange::TryPorts(6000, 7000, take), 6001);
    EXPECT_EQ(tried, (std::vector<int>{6999, 7000, 6000, 6001}));
}

TEST(LocalPortRange, SkipsPortsInUseAndGivesUpAfterOneRound)
{
    CLocalPortRange::SetNextPort(7000);
    std::vector<int> tried;
    EXPECT_EQ(CLocalPortRange::TryPorts(6998, 7000,
                                        [&](int port) {
                                            tried.push_back(port);
                                            return port == 6999;
                                        }),
              6999);
    // The walk starts at 7000, which is refused, wraps to 6998, which is refused, and 6999 is
    // taken.
    EXPECT_EQ(tried, (std::vector<int>{7000, 6998, 6999}));

    tried.clear();
    EXPECT_EQ(CLocalPortRange::TryPorts(6998, 7000,
                                        [&](int port) {
                                            tried.push_back(port);
                                            return false;
                                        }),
              0);
    // When every port is refused, the result is 0 and each port in the range was tried exactly
    // once.
    EXPECT_EQ(std::set<int>(tried.begin(), tried.end()), (std::set<int>{6998, 6999, 7000}));
    EXPECT_EQ(tried.size(), 3u);
}

TEST(LocalPortRange, OutOfRangeStartIsRandomAndLowAboveHighIsLowered)
{
    CLocalPortRange::SetNextPort(0);
    // A start of 0 lies outside the range, so the first port is picked at random within it.
    int got = CLocalPortRange::TryPorts(6000, 6010, [](int) { return true; });
    EXPECT_GE(got, 6000);
    EXPECT_LE(got, 6010);

    std::vector<int> tried;
    EXPECT_EQ(CLocalPortRange::TryPorts(8000, 7000,
                                        [&](int port) {
                                            tried.push_back(port);
                                            return false;
                                        }),
              0);
    // The low end 8000 is above the high end 7000, so it is lowered to 7000 and only that one port
    // is tried.
    EXPECT_EQ(tried, (std::vector<int>{7000}));
}

}  // namespace
