// Directory listings through the whole FTP engine against the scriptable
// server, for what no real server does on demand: PASV replies that name
// another host, carry leading zeros or numbers out of range; the refusals
// some servers give for an empty directory; listed times in the server's
// zone, corrected with the time MDTM gives; the "LIST -a" probe;
// two connections listing one directory at once; directory changes on
// servers without CDUP or PWD; and a stranger at the active-mode listener.

#include "engine/capabilities.h"
#include "engine/commands.h"
#include "engine/listing/directory_listing.h"
#include "engine/net/proxy_socket.h"
#include "engine/option_index.h"
#include "engine/reply_codes.h"

#include "engine/support/ftp_client_session.h"
#include "engine/support/ftp_listing_checks.h"
#include "engine/support/socket_test_helpers.h"
#include "support/microsocks_peer.h"
#include "support/scripted_ftp_peer.h"
#include "support/tinyproxy_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ks::test::CFtpClientSession;
using ks::test::Entries;
using ks::test::Entry;
using ks::test::kListingVerbs;
using ks::test::LastListingNotice;
using ks::test::Lines;
using ks::test::Sent;

int64_t UtcSeconds(int year, int month, int day, int hour, int minute)
{
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return timegm(&t);
}

// Where the data connection of a listing goes for each PASV reply, and what
// happens when the reply cannot be used.
TEST(FtpListingPassiveReplies, DataConnectionsGoOnlyToTheServer)
{
    const char* const foreign = "Server sent passive reply with a different address. Using server address instead.";
    const char* const unroutable = "Server sent passive reply with unroutable address. Using server address instead.";
    const char* const unroutableFailed = "Server sent passive reply with unroutable address. Passive mode failed.";
    const struct
    {
        const char* name;
        const char* masquerade;  // the address pyftpdlib announces; "" for its own
        const char* reply;       // the reply's wording; "" for pyftpdlib's
        int replyFallbackMode;   // "Pasv reply fallback mode"
        int modeFallback;        // "Allow transfermode fallback"
        int result;
        const char* status;  // a status line expected; "" for none of the passive ones
        bool active;         // PORT followed the refused reply
    } cases[] = {
        {"another loopback address", "127.0.0.2", "", 0, 1, KS_REPLY_OK, foreign, false},
        {"a routable foreign address", "192.0.2.7", "", 0, 1, KS_REPLY_OK, foreign, false},
        {"a foreign address, the server always used", "192.0.2.7", "", 2, 1, KS_REPLY_OK, "", false},
        {"leading zeros", "", "227 Entering Passive Mode (127,000,000,001,{p1:03d},{p2:03d}).", 0, 1, KS_REPLY_OK,
         "", false},
        {"no parentheses, leading zeros", "", "227 Entering Passive Mode 0127,0000,0,01,{p1},{p2}", 0, 1,
         KS_REPLY_OK, "", false},
        // Numbers above 255 make the reply unreadable: active mode follows
        // when allowed.
        {"a host number above 255", "", "227 Entering Passive Mode (383,0,0,1,{p1},{p2}).", 0, 1, KS_REPLY_OK, "",
         true},
        {"a port byte above 255", "", "227 Entering Passive Mode (127,0,0,1,256,{p2}).", 0, 1, KS_REPLY_OK, "",
         true},
        {"no address at all", "", "227 Entering Passive Mode.", 0, 1, KS_REPLY_OK, "", true},
        {"a host number above 255, no fallback", "", "227 Entering Passive Mode (383,0,0,1,{p1},{p2}).", 0, 0,
         KS_REPLY_ERROR, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ks::test::ScriptedFtpPeer ftp;
        if (*c.masquerade) {
            ftp.Masquerade(c.masquerade);
        }
        if (*c.reply) {
            ftp.PasvReply(c.reply);
        }
        ftp.Start();
        ks::test::WriteWholeFile(ftp.RootDir() + "/x.txt", "xyz");

        CFtpClientSession session;
        session.options.SetIntOption(OPTION_PASVREPLYFALLBACKMODE, c.replyFallbackMode);
        session.options.SetIntOption(OPTION_ALLOW_TRANSFERMODEFALLBACK, c.modeFallback);
        session.Connect(FTP, ftp.Port(), ftp.User(), ftp.Password());
        EXPECT_EQ(session.Run(CListCommand(CServerPath("/"))), c.result);

        EXPECT_EQ(session.LogLinesStartingWith("PASV").size(), 1u);
        EXPECT_EQ(session.LogLinesStartingWith("PORT ").size(), c.active ? 1u : 0u);
        for (const char* status : {foreign, unroutable, unroutableFailed}) {
            EXPECT_EQ(session.Logged(status), std::string(status) == c.status) << status;
        }
        if (c.result == KS_REPLY_OK) {
            auto listing = session.Cached("/");
            ASSERT_TRUE(listing);
            EXPECT_EQ(Entries(*listing), (std::vector<Entry>{{"x.txt", 3, false}}));
        }
        else {
            EXPECT_TRUE(session.LogLinesStartingWith("MLSD").empty()) << "no listing without a data connection";
            EXPECT_FALSE(session.Cached("/"));
            // The connection stays usable.
            EXPECT_EQ(session.Run(CRawCommand("NOOP")), KS_REPLY_OK);
        }
    }
}

// Through a proxy the data connection goes to the server the user named,
// whatever address the PASV reply gives.
TEST(FtpListingPassiveReplies, ThroughAProxyTheReplyAddressIsIgnored)
{
    ks::test::MicrosocksPeer socks;
    ks::test::TinyproxyPeer http;
    socks.Start();
    http.Start();
    const struct
    {
        const char* name;
        CProxySocket::ProxyType type;
        int port;
    } cases[] = {{"SOCKS 5", CProxySocket::SOCKS5, socks.Port()}, {"HTTP CONNECT", CProxySocket::HTTP, http.Port()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ks::test::ScriptedFtpPeer ftp;
        ftp.Disable("EPSV");
        ftp.Masquerade("192.0.2.7");
        ftp.Start();
        ks::test::WriteWholeFile(ftp.RootDir() + "/x.txt", "xyz");

        CFtpClientSession session;
        session.options.SetIntOption(OPTION_PROXY_TYPE, c.type);
        session.options.SetStringOption(OPTION_PROXY_HOST, "127.0.0.1");
        session.options.SetIntOption(OPTION_PROXY_PORT, c.port);
        session.Connect(FTP, ftp.Port(), ftp.User(), ftp.Password());
        // The server sends the listing and closes at once: both reach the
        // data connection right behind the proxy's reply.
        ASSERT_EQ(session.Run(CListCommand(CServerPath("/"))), KS_REPLY_OK);
        EXPECT_EQ(session.LogLinesStartingWith("PASV").size(), 1u);
        EXPECT_TRUE(session.LogLinesStartingWith("EPSV").empty());
        auto listing = session.Cached("/");
        ASSERT_TRUE(listing);
        EXPECT_EQ(Entries(*listing), (std::vector<Entry>{{"x.txt", 3, false}}));
    }
}

// Some servers refuse the listing of an empty directory with one of three
// texts: an empty listing, not an error. Any other refusal fails.
TEST(FtpListingEmptyReplies, KnownRefusalsAreEmptyListings)
{
    const struct
    {
        const char* reply;
        bool empty;
    } cases[] = {
        {"550 No files found.", true},
        {"550 no members found.", true},
        {"550 NO DATA SETS FOUND.", true},
        {"550 No files found", false},
        {"550 No such file or directory.", false},
        {"450 No files found.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ks::test::ScriptedFtpPeer ftp;
        ftp.Disable("MLSD");
        ftp.Disable("MLST");
        ftp.Reply("LIST", c.reply);
        ftp.Start();
        ks::test::WriteWholeFile(ftp.RootDir() + "/x.txt", "xyz");

        CFtpClientSession session;
        session.Connect(FTP, ftp.Port(), ftp.User(), ftp.Password());
        EXPECT_EQ(session.Run(CListCommand(CServerPath("/"))), c.empty ? KS_REPLY_OK : KS_REPLY_ERROR);
        EXPECT_EQ(session.LogLinesStartingWith("LIST"), Lines{"LIST"});
        auto notice = LastListingNotice(session);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->GetPath().GetPath(), "/");
        EXPECT_EQ(notice->Failed(), !c.empty);
        auto listing = session.Cached("/");
        EXPECT_EQ(static_cast<bool>(listing), c.empty);
        if (listing) {
            EXPECT_EQ(listing->GetCount(), 0u);
        }
    }
}

// The text in IBM code page 037, as far as a Unix listing line needs it.
std::string Ebcdic(const std::string& text)
{
    std::string bytes;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            bytes += static_cast<char>(0xF0 + (c - '0'));
        }
        else if (c >= 'a' && c <= 'z') {
            const int i = c - 'a';
            bytes += static_cast<char>(i < 9 ? 0x81 + i : i < 18 ? 0x91 + i - 9 : 0xA2 + i - 18);
        }
        else if (c >= 'A' && c <= 'Z') {
            const int i = c - 'A';
            bytes += static_cast<char>(i < 9 ? 0xC1 + i : i < 18 ? 0xD1 + i - 9 : 0xE2 + i - 18);
        }
        else {
            bytes += static_cast<char>(c == ' ' ? 0x40 : c == '-' ? 0x60 : 0x25);
        }
    }
    return bytes;
}

// A listing that looks like EBCDIC is read as EBCDIC only from a server
// that does not speak UTF-8.
TEST(FtpListingEncoding, EbcdicOnlyFromServersWithoutUtf8)
{
    for (bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF8 in FEAT" : "no UTF8");
        ks::test::ScriptedFtpPeer ftp;
        ftp.Disable("MLSD");
        ftp.Disable("MLST");
        if (!utf8) {
            ftp.Reply("FEAT", "211 No features.");
        }
        ftp.SetListing(Ebcdic("-rw-r--r-- 1 user group 123 Jan 01 2020 FILE\n"));
        ftp.Start();

        CFtpClientSession session;
        session.Connect(FTP, ftp.Port(), ftp.User(), ftp.Password());
        EXPECT_EQ(session.Run(CListCommand(CServerPath("/"))), KS_REPLY_OK);
        auto listing = session.Cached("/");
        ASSERT_TRUE(listing);
        const std::vector<Entry> ebcdic{{"FILE", 123, false}};
        if (utf8) {
            // Bytes of another character set: nothing like the EBCDIC entry.
            EXPECT_NE(Entries(*listing), ebcdic);
        }
        else {
            EXPECT_EQ(Entries(*listing), ebcdic);
        }
    }
}

// A listing cut short is no listing: nothing is cached, the interface hears
// of the failure, and an aborted data connection leaves the control
// connection usable.
TEST(FtpListingFailures, ACutListingIsNotCached)
{
    std::string many;
    for (int i = 0; i < 200; ++i) {
        many += "-rw-r--r-- 1 u g 10 2025-06-10 12:00 file" + std::to_string(i) + ".txt\r\n";
    }
    for (bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "the server hangs up" : "the server aborts the data connection");
        ks::test::ScriptedFtpPeer ftp;
        ftp.Disable("MLSD");
        ftp.Disable("MLST");
        ftp.SetListing(many);
        if (hangUp) {
            ftp.HangUpAfter(1000);
        }
        else {
            ftp.AbortTransfersAfter(1000);
        }
        ftp.Start();

        CFtpClientSession session;
        session.Connect(FTP, ftp.Port(), ftp.User(), ftp.Password());
        const int result = session.Run(CListCommand(CServerPath("/")));
        EXPECT_TRUE(result & KS_REPLY_ERROR) << result;
        EXPECT_EQ((result & KS_REPLY_DISCONNECTED) != 0, hangUp) << result;
        EXPECT_FALSE(session.Cached("/"));
        if (!hangUp) {
            auto notice = LastListingNotice(session);
            ASSERT_TRUE(notice);
            EXPECT_TRUE(notice->Failed());
            EXPECT_EQ(session.Run(CRawCommand("NOOP")), KS_REPLY_OK);
        }
    }
}

// The listed times are the server's wall clock; the first file listed with
// a time of day is asked for its UTC time with MDTM, and the difference
// moves every listed time, in this listing and the later ones.
TEST(FtpListingTimeOffset, ListedTimesFollowTheMdtmTime)
{
    const std::string listing =
        "drwxr-xr-x 2 u g 4096 2025-06-10 09:00 dir\r\n"
        "-rw-r--r-- 1 u g 5 Jun 10  2024 dated.txt\r\n"
        "-rw-r--r-- 1 u g 10 2025-06-10 12:00 probe.txt\r\n"
        "-rw-r--r-- 1 u g 20 2025-06-10 13:30 other.txt\r\n";
    const struct
    {
        const char* name;
        const char* zone;  // the client's TZ
        const char* reply;  // the reply to MDTM probe.txt
        CapabilityState offsetKnown;
        int offset;           // seconds added to the listed times
        int probeUtcHour;     // probe.txt's time afterwards (UTC, 2025-06-10, :00)
        const char* status;   // "" for none
        CapabilityState mdtm;  // the MDTM capability afterwards
        int configuredMinutes = 0;  // the server's configured offset, on top of all
    } cases[] = {
        {"server one hour east, client two hours east", "XXX-2", "213 20250610110000", yes, 3600, 11,
         "Timezone offsets: Server: 3600 seconds. Local: 7200 seconds. Difference: 3600 seconds.", yes},
        {"server five hours west, client at UTC", "UTC0", "213 20250610170000", yes, 5 * 3600, 17,
         "Timezone offsets: Server: -18000 seconds. Local: 0 seconds. Difference: 18000 seconds.", yes},
        {"both two hours east", "XXX-2", "213 20250610100000", yes, 0, 10,
         "Timezone offsets: Server: 7200 seconds. Local: 7200 seconds. Difference: 0 seconds.", yes},
        {"MDTM with seconds, listing with minutes", "XXX-2", "213 20250610110042", yes, 3600, 11,
         "Timezone offsets: Server: 3600 seconds. Local: 7200 seconds. Difference: 3600 seconds.", yes},
        {"MDTM refused", "XXX-2", "550 Not allowed.", no, 0, 10, "", yes},
        {"MDTM unreadable", "XXX-2", "213 2025x610110000", no, 0, 10, "", no},
        {"server one hour east, client two hours east, 30 minutes configured", "XXX-2", "213 20250610110000", yes,
         3600, 11, "Timezone offsets: Server: 3600 seconds. Local: 7200 seconds. Difference: 3600 seconds.", yes, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("TZ", c.zone, 1);
        tzset();
        ks::test::ScriptedFtpPeer ftp;
        ftp.Disable("MLSD");
        ftp.Disable("MLST");
        ftp.SetListing(listing);
        ftp.Reply("MDTM", c.reply);
        ftp.Start();

        CFtpClientSession session;
        ASSERT_TRUE(session.server.SetTimezoneOffset(c.configuredMinutes));
        session.Connect(FTP, ftp.Port(), ftp.User(), ftp.Password());
        ASSERT_EQ(session.Run(CListCommand(CServerPath("/"))), KS_REPLY_OK);
        // Neither the directory nor the file dated without a time serves.
        EXPECT_EQ(session.LogLinesStartingWith("MDTM"), Lines{"MDTM probe.txt"});
        int offset = -1;
        EXPECT_EQ(CServerCapabilities::GetCapability(session.server, cap_timezone_offset, &offset), c.offsetKnown);
        if (c.offsetKnown == yes) {
            EXPECT_EQ(offset, c.offset);
        }
        EXPECT_EQ(CServerCapabilities::GetCapability(session.server, cap_mdtm), c.mdtm);
        if (*c.status) {
            EXPECT_TRUE(session.Logged(c.status));
        }
        else {
            EXPECT_TRUE(session.LogLinesStartingWith("Timezone offsets:").empty());
        }
        Sent(session, {});

        // The probe runs once; the next listing gets the same correction.
        for (int flags : {0, static_cast<int>(LIST_FLAG_REFRESH)}) {
            SCOPED_TRACE(flags ? "listed again" : "first listing");
            if (flags) {
                ASSERT_EQ(session.Run(CListCommand(CServerPath("/"), wxString(), flags)), KS_REPLY_OK);
                EXPECT_EQ(Sent(session, kListingVerbs), Lines{"LIST"});
            }
            auto probe = session.CachedEntry("/", "probe.txt");
            auto other = session.CachedEntry("/", "other.txt");
            auto dated = session.CachedEntry("/", "dated.txt");
            ASSERT_TRUE(probe && other && dated);
            EXPECT_EQ(probe->time.GetMilliseconds() / 1000,
                      UtcSeconds(2025, 6, 10, c.probeUtcHour, 0) + c.configuredMinutes * 60);
            EXPECT_EQ(other->time.GetMilliseconds() / 1000,
                      UtcSeconds(2025, 6, 10, c.probeUtcHour + 1, 30) + c.configuredMinutes * 60);
            EXPECT_EQ(probe->time.GetAccuracy(), CTimestamp::minutes);
            EXPECT_EQ(dated->time.GetAccuracy(), CTimestamp::days);
        }
    }
}

// With hidden files wanted, a server not known yet is asked for "LIST" and
// then "LIST -a"; the second listing is kept only when it holds every name
// of the first, and the answer holds for the later listings.
TEST(FtpListingHiddenFiles, ListDashAIsProbedOnce)
{
    const struct
    {
        const char* name;
        const char* verb;   // "LIST -a", or "LIST" for both
        const char* reply;  // the answer to it; "" for the listing
        CapabilityState supported;
        bool empty;  // the listing kept is empty
    } cases[] = {
        {"the server takes it", "LIST -a", "", yes, false},
        {"the server refuses it", "LIST -a", "501 Unknown option -a.", no, false},
        {"the server finds nothing with it", "LIST -a", "550 No files found.", no, false},
        {"the server finds nothing either way", "LIST", "550 No files found.", yes, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ks::test::ScriptedFtpPeer ftp;
        ftp.Disable("MLSD");
        ftp.Disable("MLST");
        ftp.Disable("MDTM");
        ftp.SetListing("-rw-r--r-- 1 u g 3 2025-06-10 12:00 x.txt\r\n");
        if (*c.reply) {
            ftp.Reply(c.verb, c.reply);
        }
        ftp.Start();

        CFtpClientSession session;
        session.options.SetIntOption(OPTION_VIEW_HIDDEN_FILES, 1);
        session.Connect(FTP, ftp.Port(), ftp.User(), ftp.Password());
        ASSERT_EQ(session.Run(CListCommand(CServerPath("/"))), KS_REPLY_OK);
        EXPECT_EQ(Sent(session, {"LIST"}), (Lines{"LIST", "LIST -a"}));
        EXPECT_EQ(CServerCapabilities::GetCapability(session.server, cap_list_hidden), c.supported);
        auto listing = session.Cached("/");
        ASSERT_TRUE(listing);
        EXPECT_EQ(Entries(*listing), (c.empty ? std::vector<Entry>{} : std::vector<Entry>{{"x.txt", 3, false}}));

        ASSERT_EQ(session.Run(CListCommand(CServerPath("/"), wxString(), LIST_FLAG_REFRESH)), KS_REPLY_OK);
        EXPECT_EQ(Sent(session, {"LIST"}), Lines{c.supported == yes ? "LIST -a" : "LIST"});
    }
}

// Two connections to one server list the same directory at once: one lists
// under the directory's lock, the other takes its listing from the cache.
TEST(FtpListingLock, ConcurrentListingsOfOneDirectoryFetchItOnce)
{
    ks::test::ScriptedFtpPeer ftp;
    ftp.Delay("MLSD", 0.5);
    ftp.Start();
    ks::test::WriteWholeFile(ftp.RootDir() + "/x.txt", "xyz");

    CFtpClientSession first;
    first.Connect(FTP, ftp.Port(), ftp.User(), ftp.Password());
    // The second engine shares the first one's caches.
    ks::test::CEngineHarness second(first.context);
    ASSERT_EQ(second.engine.Execute(CConnectCommand(first.server, false)), KS_REPLY_WOULDBLOCK);
    ASSERT_EQ(second.WaitForReply(nullptr, 30000), KS_REPLY_OK);

    ASSERT_EQ(first.harness.engine.Execute(CListCommand(CServerPath("/"))), KS_REPLY_WOULDBLOCK);
    ASSERT_EQ(second.engine.Execute(CListCommand(CServerPath("/"))), KS_REPLY_WOULDBLOCK);
    EXPECT_EQ(first.harness.WaitForReply(nullptr, 30000), KS_REPLY_OK);
    EXPECT_EQ(second.WaitForReply(nullptr, 30000), KS_REPLY_OK);

    const std::vector<std::string> commands = ftp.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "MLSD"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "PASV"), 1);
    auto notice = second.WaitFor<CDirectoryListingNotification>(NotificationId::listing, 0);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->GetPath().GetPath(), "/");
    EXPECT_FALSE(notice->Failed());
    ASSERT_TRUE(first.Cached("/"));
    EXPECT_EQ(Entries(*first.Cached("/")), (std::vector<Entry>{{"x.txt", 3, false}}));
}

// Servers without CDUP or with a PWD that answers nothing: the directory
// change retries CDUP as "CWD ..", or assumes the path it asked for, step
// by step on one connection.
TEST(FtpListingChangeDir, ServersWithoutCdupOrPwd)
{
    struct Step
    {
        const char* path;
        const char* subDir;
        int result;
        Lines sent;
        const char* cached;  // the listing then cached; "" for none expected
    };
    const struct
    {
        const char* name;
        const char* disable;  // "" for nothing
        const char* command;  // answered with `reply`; "" for none
        const char* reply;
        std::vector<Step> steps;
    } cases[] = {
        {"CDUP unknown",
         "CDUP",
         "",
         "",
         {{"/a/b", "", KS_REPLY_OK, {"CWD /a/b", "PWD", "MLSD"}, "/a/b"},
          {"/a/b", "..", KS_REPLY_OK, {"CDUP", "CWD ..", "PWD", "MLSD"}, "/a"}}},
        {"CDUP refused",
         "",
         "CDUP",
         "550 Not from here.",
         {{"/a/b", "", KS_REPLY_OK, {"CWD /a/b", "PWD", "MLSD"}, "/a/b"}, {"/a/b", "..", KS_REPLY_ERROR, {"CDUP"}, ""}}},
        {"PWD refused",
         "",
         "PWD",
         "550 Not telling.",
         {{"/a", "", KS_REPLY_OK, {"CWD /a", "PWD", "MLSD"}, "/a"},
          {"/a", "b", KS_REPLY_OK, {"CWD b", "PWD", "MLSD"}, "/a/b"},
          // Listed before: from the cache.
          {"/a/b", "..", KS_REPLY_OK, {"CDUP", "PWD"}, "/a"},
          // Above the root nothing can be assumed.
          {"/", "..", KS_REPLY_ERROR, {"CWD /", "PWD", "CDUP", "PWD"}, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ks::test::ScriptedFtpPeer ftp;
        if (*c.disable) {
            ftp.Disable(c.disable);
        }
        if (*c.command) {
            ftp.Reply(c.command, c.reply);
        }
        ftp.Start();
        ASSERT_EQ(::mkdir((ftp.RootDir() + "/a").c_str(), 0777), 0);
        ASSERT_EQ(::mkdir((ftp.RootDir() + "/a/b").c_str(), 0777), 0);
        ks::test::WriteWholeFile(ftp.RootDir() + "/a/b/in-b.txt", "b");

        CFtpClientSession session;
        session.Connect(FTP, ftp.Port(), ftp.User(), ftp.Password());
        Sent(session, {});
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string(step.path) + " " + step.subDir);
            EXPECT_EQ(session.Run(CListCommand(CServerPath(step.path), step.subDir)), step.result);
            EXPECT_EQ(Sent(session, kListingVerbs), step.sent);
            if (*step.cached) {
                EXPECT_TRUE(session.Cached(step.cached));
            }
        }
        auto b = session.CachedEntry("/a/b", "in-b.txt");
        ASSERT_TRUE(b);
        EXPECT_EQ(b->size, 1);
    }
}

// Active mode: a data connection from another address than the server's
// reaches the listener first and is closed; the server's own comes through.
TEST(FtpListingActiveMode, AStrangerIsTurnedAway)
{
    ks::test::ScriptedFtpPeer ftp;
    // The server connects only after this pause: room for the stranger.
    ftp.Delay("PORT", 2.0);
    ftp.Start();
    ks::test::WriteWholeFile(ftp.RootDir() + "/x.txt", "xyz");

    CFtpClientSession session;
    session.server.SetPasvMode(MODE_ACTIVE);
    session.Connect(FTP, ftp.Port(), ftp.User(), ftp.Password());
    ASSERT_EQ(session.harness.engine.Execute(CListCommand(CServerPath("/"))), KS_REPLY_WOULDBLOCK);
    wxString argument;
    for (int i = 0; i < 3000 && argument.empty(); ++i) {
        const Lines port = session.LogLinesStartingWith("PORT ");
        if (!port.empty()) {
            argument = port.front().Mid(5);
        }
        else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_TRUE(argument.StartsWith("127,0,0,1,")) << argument;
    const int port = wxAtoi(argument.AfterLast(',')) + 256 * wxAtoi(argument.BeforeLast(',').AfterLast(','));

    const int stranger = ks::test::ConnectAsStranger(port, 30);
    ASSERT_GE(stranger, 0);
    char byte = 0;
    EXPECT_EQ(recv(stranger, &byte, 1, 0), 0) << "closed without a byte";
    close(stranger);

    EXPECT_EQ(session.harness.WaitForReply(nullptr, 60000), KS_REPLY_OK);
    bool refused = false;
    for (const wxString& line : session.harness.log) {
        refused = refused || line.Contains("Refused a data connection from 127.0.0.2");
    }
    EXPECT_TRUE(refused);
    auto listing = session.Cached("/");
    ASSERT_TRUE(listing);
    EXPECT_EQ(Entries(*listing), (std::vector<Entry>{{"x.txt", 3, false}}));
}

}  // namespace
