/*
 * Unit tests for CServer, the record describing one remote server. They cover its default values,
 * Initialise, host and port checks with protocol inference, credentials gated by logon type,
 * range-checked setters, and post-login commands that depend on the protocol. They also cover
 * equality, EqualsNoPass, operator<, and the static lookups between protocols, prefixes, ports,
 * server types and logon types. Most tests loop over a table of cases, building a fresh record for
 * each, so one case cannot leak state into the next.
 */
#include "engine/server.h"
#include "engine/server_path.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// Sets the protocol before the host, so SetHost keeps it instead of inferring one from the port.
// Credentials are only set for non-anonymous logons. For NORMAL and ACCOUNT, the empty default
// user would make SetUser fail. EXPECT rather than ASSERT lets the calling test go on and report
// its own checks.
CServer MakeServer(ServerProtocol protocol, const wxString& host, unsigned int port, LogonType logon,
                   const wxString& user = wxString(), const wxString& pass = wxString())
{
    CServer server;
    server.SetProtocol(protocol);
    EXPECT_TRUE(server.SetHost(host, port));
    server.SetLogonType(logon);
    if (logon != ANONYMOUS) {
        EXPECT_TRUE(server.SetUser(user, pass));
    }
    return server;
}

// A default-constructed record has no protocol, port 21, anonymous logon, and empty host and
// server texts.
TEST(Server, DefaultRecord)
{
    CServer server;
    EXPECT_EQ(server.GetProtocol(), UNKNOWN);
    EXPECT_EQ(server.GetType(), DEFAULT);
    EXPECT_EQ(server.GetPort(), 21u);
    EXPECT_EQ(server.GetLogonType(), ANONYMOUS);
    EXPECT_EQ(server.GetTimezoneOffset(), 0);
    EXPECT_EQ(server.GetPasvMode(), MODE_DEFAULT);
    EXPECT_EQ(server.GetEncodingType(), ENCODING_AUTO);
    EXPECT_FALSE(server.GetBypassProxy());
    EXPECT_EQ(server.FormatHost(), "");
    EXPECT_EQ(server.FormatServer(), "");
}

// Initialise resets the connection fields to their defaults; the timezone of 60 goes back to 0.
// The name and the post-login commands survive the reset.
TEST(Server, InitialiseKeepsNameAndPostLoginCommands)
{
    CServer server = MakeServer(FTP, "h", 2121, NORMAL, "u", "p");
    server.SetName("site");
    // This succeeds only because MakeServer chose FTP. A record without a protocol refuses
    // post-login commands.
    ASSERT_TRUE(server.SetPostLoginCommands({"SITE X"}));
    ASSERT_TRUE(server.SetTimezoneOffset(60));
    server.Initialise();
    EXPECT_EQ(server.GetHost(), "");
    EXPECT_EQ(server.GetPort(), 21u);
    EXPECT_EQ(server.GetLogonType(), ANONYMOUS);
    EXPECT_EQ(server.GetTimezoneOffset(), 0);
    EXPECT_EQ(server.GetName(), "site");
    EXPECT_EQ(server.GetPostLoginCommands().size(), 1u);
}

// host_text is the expected FormatHost(), server_text is FormatServer(), and
// server_text_with_prefix is FormatServer(true).
struct FormatCase
{
    ServerProtocol protocol;
    const char* host;
    unsigned int port;
    LogonType logon;
    const char* host_text;
    const char* server_text;
    const char* server_text_with_prefix;
};

TEST(Server, FormatHostAndServer)
{
    const FormatCase cases[] = {
        {FTP, "::1", 2121, ANONYMOUS, "[::1]:2121", "ftp://[::1]:2121", "ftp://[::1]:2121"},
        {FTP, "::1", 21, ANONYMOUS, "[::1]", "[::1]", "ftp://[::1]"},
        {SFTP, "h", 22, NORMAL, "h", "sftp://bob@h", "sftp://bob@h"},
        {SFTP, "h", 21, NORMAL, "h:21", "sftp://bob@h:21", "sftp://bob@h:21"},
        {FTP, "h", 2121, NORMAL, "h:2121", "ftp://bob@h:2121", "ftp://bob@h:2121"},
        {FTP, "h", 21, NORMAL, "h", "bob@h", "ftp://bob@h"},
        {FTP, "h", 21, ANONYMOUS, "h", "h", "ftp://h"},
        {FTPS, "h", 990, ASK, "h", "ftps://bob@h", "ftps://bob@h"},
        {FTPES, "h", 990, NORMAL, "h:990", "ftpes://bob@h:990", "ftpes://bob@h:990"},
        {INSECURE_FTP, "h", 21, NORMAL, "h", "bob@h", "ftp://bob@h"},
        {HTTPS, "h", 443, ANONYMOUS, "h", "https://h", "https://h"},
    };
    for (const auto& c : cases) {
        const CServer server = MakeServer(c.protocol, c.host, c.port, c.logon, "bob", "pw");
        SCOPED_TRACE(c.server_text);
        // FormatHost(true) drops the port in every row but keeps the IPv6 brackets.
        EXPECT_EQ(server.FormatHost(true), server.GetHost() == "::1" ? "[::1]" : "h");
        EXPECT_EQ(server.FormatHost(), c.host_text);
        EXPECT_EQ(server.FormatServer(), c.server_text);
        EXPECT_EQ(server.FormatServer(true), c.server_text_with_prefix);
    }
}

TEST(Server, SetHost)
{
    struct Case
    {
        const char* host;
        unsigned int port;
        bool ok;
        ServerProtocol protocol;  // from an UNKNOWN record
    };
    // Empty host, port 0 and port 65536 are refused, and the record stays at its defaults (host
    // "", port 21). On a record without a protocol, an accepted port picks one: 990 gives FTPS, 22
    // gives SFTP, 443 gives HTTPS. Any other port, such as 1, 5000 or 65535, gives FTP.
    const Case cases[] = {
        {"", 21, false, UNKNOWN},   {"h", 0, false, UNKNOWN},      {"h", 65536, false, UNKNOWN},
        {"h", 990, true, FTPS},     {"h", 5000, true, FTP},        {"h", 22, true, SFTP},
        {"h", 21, true, FTP},       {"h", 443, true, HTTPS},       {"h", 65535, true, FTP},
        {"h", 1, true, FTP},
    };
    for (const auto& c : cases) {
        CServer server;
        EXPECT_EQ(server.SetHost(c.host, c.port), c.ok) << c.host << ":" << c.port;
        EXPECT_EQ(server.GetProtocol(), c.protocol) << c.port;
        EXPECT_EQ(server.GetHost(), c.ok ? c.host : "");
        EXPECT_EQ(server.GetPort(), c.ok ? c.port : 21u);
    }

    // A known protocol is not touched by the port.
    CServer sftp;
    sftp.SetProtocol(SFTP);
    ASSERT_TRUE(sftp.SetHost("h", 990));
    EXPECT_EQ(sftp.GetProtocol(), SFTP);
}

TEST(Server, CredentialsByLogonType)
{
    struct Case
    {
        LogonType logon;
        const char* user;
        const char* pass;
        bool ok;
        const char* stored_user;
        const char* stored_pass;
    };
    // Each record first holds old/oldpw under NORMAL. NORMAL and ACCOUNT refuse an empty user, and
    // the old pair stays. ASK and INTERACTIVE accept an empty user, yet both user and password
    // then read back empty, even though "p" was passed.
    const Case cases[] = {
        {NORMAL, "u", "p", true, "u", "p"},
        {NORMAL, "", "p", false, "old", "oldpw"},
        {ASK, "", "p", true, "", ""},
        {INTERACTIVE, "", "p", true, "", ""},
        {ACCOUNT, "", "p", false, "old", "oldpw"},
        {ACCOUNT, "u", "p", true, "u", "p"},
    };
    for (const auto& c : cases) {
        CServer server;
        server.SetLogonType(NORMAL);
        ASSERT_TRUE(server.SetUser("old", "oldpw"));
        server.SetLogonType(c.logon);
        EXPECT_EQ(server.SetUser(c.user, c.pass), c.ok) << c.logon << " '" << c.user << "'";
        EXPECT_EQ(server.GetUser(), c.stored_user);
        EXPECT_EQ(server.GetPass(), c.stored_pass);
    }
}

// An account is readable and settable only under ACCOUNT. Under ANONYMOUS, SetUser reports success
// but the getters return a fixed user and a fixed 14-character password. That password differs
// from the 21-character URL anonymous password, and both contain "@".
TEST(Server, AnonymousHidesStoredCredentials)
{
    CServer server;
    server.SetLogonType(ACCOUNT);
    ASSERT_TRUE(server.SetUser("u", "p"));
    ASSERT_TRUE(server.SetAccount("acct"));
    EXPECT_EQ(server.GetAccount(), "acct");

    server.SetLogonType(NORMAL);
    EXPECT_EQ(server.GetAccount(), "");
    EXPECT_FALSE(server.SetAccount("other"));
    EXPECT_EQ(server.GetUser(), "u");

    server.SetLogonType(ANONYMOUS);
    EXPECT_TRUE(server.SetUser("ignored", "ignored"));
    EXPECT_EQ(server.GetUser(), "anonymous");
    const wxString pass = server.GetPass();
    EXPECT_EQ(pass.length(), 14u);
    EXPECT_TRUE(pass.Contains("@"));
    EXPECT_EQ(CServer::GetUrlAnonymousPassword().length(), 21u);
    EXPECT_TRUE(CServer::GetUrlAnonymousPassword().Contains("@"));
    EXPECT_NE(pass, CServer::GetUrlAnonymousPassword());

    // The stored texts survive the detour.
    server.SetLogonType(ACCOUNT);
    EXPECT_EQ(server.GetUser(), "u");
    EXPECT_EQ(server.GetPass(), "p");
    EXPECT_EQ(server.GetAccount(), "acct");
}

// The timezone offset must lie in −1440..1440 inclusive. A refused value leaves the previous one,
// so −1440 remains. ENCODING_CUSTOM needs a name. A name given with another encoding is still
// stored and returned by GetCustomEncoding.
TEST(Server, CheckedSetters)
{
    CServer server;
    EXPECT_TRUE(server.SetTimezoneOffset(1440));
    EXPECT_TRUE(server.SetTimezoneOffset(-1440));
    EXPECT_FALSE(server.SetTimezoneOffset(1441));
    EXPECT_FALSE(server.SetTimezoneOffset(-1441));
    EXPECT_EQ(server.GetTimezoneOffset(), -1440);

    EXPECT_FALSE(server.SetEncodingType(ENCODING_CUSTOM));
    EXPECT_EQ(server.GetEncodingType(), ENCODING_AUTO);
    EXPECT_TRUE(server.SetEncodingType(ENCODING_UTF8, "x"));
    EXPECT_EQ(server.GetEncodingType(), ENCODING_UTF8);
    EXPECT_EQ(server.GetCustomEncoding(), "x");
    EXPECT_TRUE(server.SetEncodingType(ENCODING_CUSTOM, "ISO-8859-2"));
    EXPECT_EQ(server.GetCustomEncoding(), "ISO-8859-2");
}

// Only the FTP family (FTP, FTPS, FTPES, INSECURE_FTP) supports post-login commands. Switching to
// SFTP, HTTP or HTTPS makes the getter return none, and setting them is refused.
TEST(Server, PostLoginCommandsFollowTheProtocol)
{
    const std::vector<wxString> commands{"SITE A", "SITE B"};
    struct Case
    {
        ServerProtocol protocol;
        bool supported;
    };
    const Case cases[] = {{FTP, true},   {FTPS, true},   {FTPES, true}, {INSECURE_FTP, true},
                          {SFTP, false}, {HTTP, false},  {HTTPS, false}};
    for (const auto& c : cases) {
        CServer server;
        server.SetProtocol(FTP);
        ASSERT_TRUE(server.SetPostLoginCommands(commands));
        // Commands stored under FTP disappear from the getter as soon as the protocol changes to
        // one without support.
        server.SetProtocol(c.protocol);
        EXPECT_EQ(server.GetPostLoginCommands().size(), c.supported ? 2u : 0u) << c.protocol;
        EXPECT_EQ(CServer::SupportsPostLoginCommands(c.protocol), c.supported);

        // The protocol is already known, so port 21 does not reset it. The following setter is
        // therefore judged by c.protocol.
        ASSERT_TRUE(server.SetHost("h", 21));
        EXPECT_EQ(server.SetPostLoginCommands(commands), c.supported);
        EXPECT_EQ(server.GetPostLoginCommands().size(), c.supported ? 2u : 0u);
    }
    CServer unknown;
    EXPECT_FALSE(unknown.SetPostLoginCommands(commands));
}

// A refused SetPostLoginCommands does more than fail: it also clears the commands set earlier
// under FTP.
TEST(Server, RefusedPostLoginCommandsEmptyTheList)
{
    CServer server;
    server.SetProtocol(FTP);
    ASSERT_TRUE(server.SetPostLoginCommands({"SITE A"}));
    // ParseUrl may change the protocol behind SetProtocol's back.
    CServerPath path;
    wxString error;
    ASSERT_TRUE(server.ParseUrl("sftp://h", 0, "", "", error, path));
    EXPECT_FALSE(server.SetPostLoginCommands({"SITE B"}));
    EXPECT_TRUE(server.GetPostLoginCommands().empty());
}

// Each case changes one field of a copy; equality, equality without
// passwords and the map order must judge the change as listed.
struct CompareCase
{
    const char* name;
    LogonType logon;
    // Applied only to the copy b, so a keeps the record built by MakeServer.
    std::function<void(CServer&)> change;
    bool equal;
    bool equal_no_pass;
    bool same_key;  // neither is less than the other
};

TEST(Server, EqualityAndOrder)
{
    // Notable rows: the password counts for NORMAL and ACCOUNT but not for ASK, INTERACTIVE or
    // ANONYMOUS. NORMAL vs ASK differs under == but not under EqualsNoPass. Host comparison is
    // case-sensitive. The custom encoding name is ignored unless the encoding is CUSTOM.
    // Post-login commands break equality but keep the same map key. Name and connection limit are
    // ignored by all three checks.
    const CompareCase cases[] = {
        {"nothing", NORMAL, [](CServer&) {}, true, true, true},
        {"password NORMAL", NORMAL, [](CServer& s) { s.SetUser("u", "other"); }, false, true, false},
        {"password ACCOUNT", ACCOUNT, [](CServer& s) { s.SetUser("u", "other"); }, false, true, false},
        {"password ASK", ASK, [](CServer& s) { s.SetUser("u", "other"); }, true, true, true},
        {"password INTERACTIVE", INTERACTIVE, [](CServer& s) { s.SetUser("u", "other"); }, true, true, true},
        {"password ANONYMOUS", ANONYMOUS, [](CServer& s) { s.SetLogonType(NORMAL); s.SetUser("x", "y"); s.SetLogonType(ANONYMOUS); },
         true, true, true},
        {"user NORMAL", NORMAL, [](CServer& s) { s.SetUser("v", "p"); }, false, false, false},
        {"user ASK", ASK, [](CServer& s) { s.SetUser("v", "p"); }, false, false, false},
        {"account", ACCOUNT, [](CServer& s) { s.SetAccount("other"); }, false, false, false},
        {"account ignored for NORMAL", NORMAL,
         [](CServer& s) { s.SetLogonType(ACCOUNT); s.SetAccount("z"); s.SetLogonType(NORMAL); }, true, true, true},
        {"NORMAL vs ASK", NORMAL, [](CServer& s) { s.SetLogonType(ASK); }, false, true, false},
        {"NORMAL vs ACCOUNT", NORMAL, [](CServer& s) { s.SetLogonType(ACCOUNT); }, false, false, false},
        {"host case", NORMAL, [](CServer& s) { s.SetHost("H", 21); }, false, false, false},
        {"port", NORMAL, [](CServer& s) { s.SetHost("h", 2121); }, false, false, false},
        {"protocol", NORMAL, [](CServer& s) { s.SetProtocol(FTPES); }, false, false, false},
        {"type", NORMAL, [](CServer& s) { s.SetType(UNIX); }, false, false, false},
        {"timezone", NORMAL, [](CServer& s) { s.SetTimezoneOffset(60); }, false, false, false},
        {"pasv", NORMAL, [](CServer& s) { s.SetPasvMode(MODE_ACTIVE); }, false, false, false},
        {"encoding", NORMAL, [](CServer& s) { s.SetEncodingType(ENCODING_UTF8); }, false, false, false},
        {"custom encoding name ignored", NORMAL, [](CServer& s) { s.SetEncodingType(ENCODING_AUTO, "x"); },
         true, true, true},
        {"bypass proxy", NORMAL, [](CServer& s) { s.SetBypassProxy(true); }, false, false, false},
        {"post-login commands", NORMAL, [](CServer& s) { s.SetPostLoginCommands({"SITE A"}); }, false, false,
         true},
        {"name", NORMAL, [](CServer& s) { s.SetName("site"); }, true, true, true},
        {"connection limit", NORMAL, [](CServer& s) { s.SetMaximumMultipleConnections(3); }, true, true, true},
    };
    // For ACCOUNT cases the account is set before copying, so both records start equal and only
    // the change can tell them apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CServer a = MakeServer(FTP, "h", 21, c.logon, "u", "p");
        if (c.logon == ACCOUNT) {
            ASSERT_TRUE(a.SetAccount("acct"));
        }
        CServer b = a;
        c.change(b);
        EXPECT_EQ(a == b, c.equal);
        EXPECT_EQ(b == a, c.equal);
        EXPECT_EQ(a != b, !c.equal);
        EXPECT_EQ(a.EqualsNoPass(b), c.equal_no_pass);
        EXPECT_EQ(b.EqualsNoPass(a), c.equal_no_pass);
        // Neither a<b nor b<a is how std::map decides two records are one key. The next line
        // checks that the order is never symmetric.
        EXPECT_EQ(!(a < b) && !(b < a), c.same_key);
        EXPECT_FALSE(a < b && b < a);
    }
}

// With ENCODING_CUSTOM on both sides, the encoding names themselves are compared. Exactly one
// direction of < holds for the two different names.
TEST(Server, CustomEncodingNameCountsForCustomEncoding)
{
    CServer a = MakeServer(FTP, "h", 21, NORMAL, "u", "p");
    ASSERT_TRUE(a.SetEncodingType(ENCODING_CUSTOM, "KOI8-R"));
    CServer b = a;
    ASSERT_TRUE(b.SetEncodingType(ENCODING_CUSTOM, "CP1251"));
    EXPECT_NE(a, b);
    EXPECT_TRUE((a < b) != (b < a));
}

TEST(Server, OrderDecidesAtTheFirstDifferingField)
{
    // The protocol decides before the host; the host before the port.
    const CServer ftpZ = MakeServer(FTP, "z", 21, ANONYMOUS);
    const CServer sftpA = MakeServer(SFTP, "a", 21, ANONYMOUS);
    EXPECT_TRUE(ftpZ < sftpA);
    // Host "a" sorts before "ab" even though its port 9999 is larger than 1, because the host is
    // compared before the port.
    const CServer hostA = MakeServer(FTP, "a", 9999, ANONYMOUS);
    const CServer hostAb = MakeServer(FTP, "ab", 1, ANONYMOUS);
    EXPECT_TRUE(hostA < hostAb);
    EXPECT_FALSE(hostAb < hostA);
    // Host texts order by UTF-16 code units: a character beyond U+FFFF
    // (a surrogate pair) comes before U+FFFD.
    const CServer emoji = MakeServer(FTP, wxString::FromUTF8("\xF0\x9F\x98\x80"), 21, ANONYMOUS);
    const CServer replacement = MakeServer(FTP, wxString::FromUTF8("\xEF\xBF\xBD"), 21, ANONYMOUS);
    EXPECT_TRUE(emoji < replacement);
    EXPECT_FALSE(replacement < emoji);

    // Records that differ only in ignored fields are one map key.
    std::map<CServer, int> map;
    CServer named = hostA;
    named.SetName("first");
    // operator[] finds the key already stored, because < ignores post-login commands and
    // connection limit. The key keeps its first copy, so the name stays "first" and the value
    // becomes 2.
    map[named] = 1;
    CServer other = hostA;
    other.SetPostLoginCommands({"SITE A"});
    other.SetMaximumMultipleConnections(2);
    map[other] = 2;
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first.GetName(), "first");
}

TEST(Server, ProtocolTable)
{
    struct Row
    {
        ServerProtocol protocol;
        const char* prefix;
        unsigned int port;
        const char* description;
    };
    // UNKNOWN has default port 21 and an empty prefix and description. FTPES and INSECURE_FTP
    // share port 21 with FTP, and INSECURE_FTP also shares its "ftp" prefix.
    const Row rows[] = {
        {FTP, "ftp", 21, "FTP - File Transfer Protocol with optional encryption"},
        {SFTP, "sftp", 22, "SFTP - SSH File Transfer Protocol"},
        {HTTP, "http", 80, "HTTP - Hypertext Transfer Protocol"},
        {HTTPS, "https", 443, "HTTPS - HTTP over TLS"},
        {FTPS, "ftps", 990, "FTPS - FTP over implicit TLS"},
        {FTPES, "ftpes", 21, "FTPES - FTP over explicit TLS"},
        {INSECURE_FTP, "ftp", 21, "FTP - Insecure File Transfer Protocol"},
        {UNKNOWN, "", 21, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.protocol);
        EXPECT_EQ(CServer::GetPrefixFromProtocol(r.protocol), r.prefix);
        EXPECT_EQ(CServer::GetDefaultPort(r.protocol), r.port);
        EXPECT_EQ(CServer::GetProtocolName(r.protocol), r.description);
        EXPECT_EQ(CServer::FindProtocolInfo(r.protocol).defaultPort, r.port);
        // Names map back only by the full description; "FTP" alone gives UNKNOWN. The empty
        // UNKNOWN name is checked separately below.
        if (*r.description) {
            EXPECT_EQ(CServer::GetProtocolFromName(r.description), r.protocol);
        }
    }
    EXPECT_EQ(CServer::GetProtocolFromName(""), UNKNOWN);
    EXPECT_EQ(CServer::GetProtocolFromName("FTP"), UNKNOWN);
    EXPECT_TRUE(CServer::FindProtocolInfo(SFTP).alwaysShowPrefix);
    EXPECT_FALSE(CServer::FindProtocolInfo(FTP).alwaysShowPrefix);
}

TEST(Server, ProtocolLookupsTakeTheFirstRow)
{
    // Prefix lookup ignores case. "ftp" returns FTP, not INSECURE_FTP, because the earlier row
    // wins. Unknown or longer prefixes such as "ftpx" return UNKNOWN.
    const std::pair<const char*, ServerProtocol> prefixes[] = {
        {"ftp", FTP},     {"FTP", FTP},     {"FTPES", FTPES}, {"sftp", SFTP}, {"Https", HTTPS},
        {"ftps", FTPS},   {"http", HTTP},   {"", UNKNOWN},    {"gopher", UNKNOWN}, {"ftpx", UNKNOWN},
    };
    for (const auto& [prefix, protocol] : prefixes) {
        EXPECT_EQ(CServer::GetProtocolFromPrefix(prefix), protocol) << prefix;
    }

    struct PortCase
    {
        unsigned int port;
        ServerProtocol normal;
        ServerProtocol default_only;
    };
    // Port 21 returns FTP rather than FTPES or INSECURE_FTP. An unmatched port such as 8080 or 0
    // falls back to FTP by default and gives UNKNOWN when the second argument is true.
    const PortCase ports[] = {
        {21, FTP, FTP},     {22, SFTP, SFTP},     {80, HTTP, HTTP},        {443, HTTPS, HTTPS},
        {990, FTPS, FTPS},  {8080, FTP, UNKNOWN}, {0, FTP, UNKNOWN},
    };
    for (const auto& p : ports) {
        EXPECT_EQ(CServer::GetProtocolFromPort(p.port), p.normal) << p.port;
        EXPECT_EQ(CServer::GetProtocolFromPort(p.port, true), p.default_only) << p.port;
    }
}

TEST(Server, ServerAndLogonTypeNames)
{
    // One name per ServerType in enum order; the loop indexes this array up to SERVERTYPE_MAX, so
    // a new type needs a new entry here.
    const char* const names[] = {"Default (Autodetect)", "Unix", "VMS", "DOS", "MVS, OS/390, z/OS",
                                 "VxWorks", "z/VM", "HP NonStop", "DOS-like with virtual paths", "Cygwin"};
    for (int i = 0; i < SERVERTYPE_MAX; ++i) {
        const auto type = static_cast<ServerType>(i);
        EXPECT_EQ(CServer::GetNameFromServerType(type), names[i]);
        EXPECT_EQ(CServer::GetServerTypeFromName(names[i]), type);
    }
    // Server type names match case-sensitively, and an unknown name such as "cygwin" falls back to
    // DEFAULT.
    EXPECT_EQ(CServer::GetServerTypeFromName("cygwin"), DEFAULT);
    EXPECT_EQ(CServer::GetServerTypeFromName("Windows"), DEFAULT);

    const std::pair<LogonType, const char*> logons[] = {
        {ANONYMOUS, "Anonymous"}, {NORMAL, "Normal"}, {ASK, "Ask for password"},
        {INTERACTIVE, "Interactive"}, {ACCOUNT, "Account"},
    };
    for (const auto& [type, name] : logons) {
        EXPECT_EQ(CServer::GetNameFromLogonType(type), name);
        EXPECT_EQ(CServer::GetLogonTypeFromName(name), type);
    }
    // Logon type names also match case-sensitively; an unknown name gives ANONYMOUS, not NORMAL.
    EXPECT_EQ(CServer::GetLogonTypeFromName("normal"), ANONYMOUS);
}

}  // namespace
