/*
 * Drives CServer::ParseUrl through a table of inputs and compares the resulting server record and
 * path with the record each row expects. CheckParseUrl first primes a server with a VMS type, the
 * row's logon type and protocol, an account and a "/marker" path, so that values ParseUrl resets
 * can be told apart from values it leaves alone. Failing rows compare only the error text, type
 * and protocol. Passing rows also read the host, port, logon type, user, password and account,
 * switching the logon type to read the stored texts. Two further tests cover the text overload of
 * the port field and check that FormatServer writes parsed URLs back unchanged.
 */
#include "engine/server.h"
#include "engine/server_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Texts ParseUrl must put into its error argument; the tests compare them whole, so any wording
// change has to be copied here.
const char kNoHost[] = "No host given, please enter a host.";
const char kBadPort[] = "Invalid port given. The port has to be a value from 1 to 65535.";
const char kBadUser[] = "Invalid username given.";
const char kNoBracket[] = "Host starts with '[' but no closing bracket found.";
const char kAfterBracket[] = "Invalid host, after closing bracket only colon and port may follow.";
const char kBadProtocol[] =
    "Invalid protocol specified. Valid protocols are:\n"
    "ftp:// for normal FTP with optional encryption,\n"
    "sftp:// for SSH file transfer protocol,\n"
    "ftps:// for FTP over TLS (implicit) and\n"
    "ftpes:// for FTP over TLS (explicit).";
const char kUrlAnon[] = "\x01";  // stands for the fixed anonymous password

// One row of the ParseUrl table: the call's inputs, the record's state before the call, and the
// error, record and path expected after it.
struct UrlCase
{
    // Shown together with the input text in each row's trace.
    const char* name;
    // Input: the host field, the port field, user and password fields and
    // the record's logon type and protocol before the call.
    const char* text;
    // Port field; rows pass 0 when no field port is given, and a port in the text wins over it, so
    // "h:2121" with 22 still yields 2121.
    unsigned int port_arg;
    const char* user_arg;
    // Passed through Expand, so kUrlAnon here means the password
    // CServer::GetUrlAnonymousPassword() returns.
    const char* pass_arg;
    // Also decides, in CheckParseUrl, whether the account "x" can be set before the call.
    LogonType logon_before;
    // UNKNOWN leaves a new CServer's protocol in place instead of calling SetProtocol.
    ServerProtocol protocol_before;
    // nullptr: success.
    const char* error;
    // Expected record (on failure only the protocol is checked).
    ServerProtocol protocol;
    const char* host;
    unsigned int port;
    const char* user;
    const char* pass;
    // For ANONYMOUS, the user and password are only compared after the logon type is switched to
    // NORMAL.
    LogonType logon;
    // nullptr: the path argument is left alone.
    const char* path;
    // Compared only when path is not nullptr; every such row expects UNIX.
    ServerType path_type;
};

// The user part ends at the last '@' before the first '/', and its first ':' splits user from
// password: "me@corp:p@ss@h/in@box" gives user "me@corp", password "p@ss", host "h" and path
// "/in@box", while "u:pa:ss@h" gives "u" and "pa:ss". Rows without a port expect the protocol's
// default (FTP 21, SFTP 22, FTPS 990, HTTP 80), a text port with an UNKNOWN protocol picks the
// protocol (443 gives HTTPS, 22 gives SFTP), and "h/.." still succeeds with an empty UNIX path.
const UrlCase kCases[] = {
    {"full url", "ftp://joe:secret@h:2121/dir/file", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, FTP, "h", 2121, "joe",
     "secret", NORMAL, "/dir/file", UNIX},
    {"prefix ignores case", "SFTP://h", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, SFTP, "h", 22, "anonymous", kUrlAnon,
     ANONYMOUS, nullptr, DEFAULT},
    {"ks_ prefix", "ks_sftp://h", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, SFTP, "h", 22, "anonymous", kUrlAnon,
     ANONYMOUS, nullptr, DEFAULT},
    {"ks_ prefix in capitals", "KS_FTPES://h", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, FTPES, "h", 21, "anonymous",
     kUrlAnon, ANONYMOUS, nullptr, DEFAULT},
    {"bare host keeps the protocol", "h", 0, "", "", ANONYMOUS, SFTP, nullptr, SFTP, "h", 22, "anonymous", kUrlAnon,
     ANONYMOUS, nullptr, DEFAULT},
    {"unknown prefix", "gopher://h", 0, "", "", ANONYMOUS, FTP, kBadProtocol, UNKNOWN, "", 0, "", "", ANONYMOUS,
     nullptr, DEFAULT},
    {"empty prefix", "://h", 0, "", "", ANONYMOUS, FTP, kBadProtocol, UNKNOWN, "", 0, "", "", ANONYMOUS, nullptr,
     DEFAULT},
    {"http accepted", "http://h", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, HTTP, "h", 80, "anonymous", kUrlAnon,
     ANONYMOUS, nullptr, DEFAULT},
    {"prefix with port of another protocol", "ftp://h:990", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, FTP, "h", 990,
     "anonymous", kUrlAnon, ANONYMOUS, nullptr, DEFAULT},
    {"@ in user and path", "me@corp:p@ss@h/in@box", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, FTP, "h", 21, "me@corp",
     "p@ss", NORMAL, "/in@box", UNIX},
    {"two colons in user part", "u:pa:ss@h", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, FTP, "h", 21, "u", "pa:ss",
     NORMAL, nullptr, DEFAULT},
    {"user part without password keeps the field", "u@h", 0, "", "field", ANONYMOUS, UNKNOWN, nullptr, FTP, "h", 21,
     "u", "field", NORMAL, nullptr, DEFAULT},
    {"user part trimmed", " u @h", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, FTP, "h", 21, "u", "", NORMAL, nullptr,
     DEFAULT},
    {"blank user part", " @h", 0, "", "", ANONYMOUS, UNKNOWN, kBadUser, UNKNOWN, "", 0, "", "", ANONYMOUS, nullptr,
     DEFAULT},
    {"empty user part", ":pw@h", 0, "", "", ANONYMOUS, UNKNOWN, kBadUser, UNKNOWN, "", 0, "", "", ANONYMOUS, nullptr,
     DEFAULT},
    {"bracketed address and port", "[fe80::1]:21", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, FTP, "fe80::1", 21,
     "anonymous", kUrlAnon, ANONYMOUS, nullptr, DEFAULT},
    {"bracketed address alone", "[fe80::1]", 0, "", "", ANONYMOUS, FTPS, nullptr, FTPS, "fe80::1", 990, "anonymous",
     kUrlAnon, ANONYMOUS, nullptr, DEFAULT},
    {"bracketed address with user and path", "sftp://u@[::1]:2222/home", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, SFTP,
     "::1", 2222, "u", "", NORMAL, "/home", UNIX},
    {"missing closing bracket", "[fe80::1", 0, "", "", ANONYMOUS, UNKNOWN, kNoBracket, UNKNOWN, "", 0, "", "",
     ANONYMOUS, nullptr, DEFAULT},
    {"text after closing bracket", "[fe80::1]x", 0, "", "", ANONYMOUS, UNKNOWN, kAfterBracket, UNKNOWN, "", 0, "", "",
     ANONYMOUS, nullptr, DEFAULT},
    {"empty brackets", "[]", 0, "", "", ANONYMOUS, UNKNOWN, kNoHost, UNKNOWN, "", 0, "", "", ANONYMOUS, nullptr,
     DEFAULT},
    {"colon without port", "h:", 0, "", "", ANONYMOUS, UNKNOWN, kBadPort, UNKNOWN, "", 0, "", "", ANONYMOUS, nullptr,
     DEFAULT},
    {"port 0", "h:0", 0, "", "", ANONYMOUS, UNKNOWN, kBadPort, UNKNOWN, "", 0, "", "", ANONYMOUS, nullptr, DEFAULT},
    {"port 70000", "h:70000", 0, "", "", ANONYMOUS, UNKNOWN, kBadPort, UNKNOWN, "", 0, "", "", ANONYMOUS, nullptr,
     DEFAULT},
    {"port with trailing text", "h:21x", 0, "", "", ANONYMOUS, UNKNOWN, kBadPort, UNKNOWN, "", 0, "", "", ANONYMOUS,
     nullptr, DEFAULT},
    {"negative port", "h:-21", 0, "", "", ANONYMOUS, UNKNOWN, kBadPort, UNKNOWN, "", 0, "", "", ANONYMOUS, nullptr,
     DEFAULT},
    {"port with leading blank and sign", "h: +22", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, SFTP, "h", 22, "anonymous",
     kUrlAnon, ANONYMOUS, nullptr, DEFAULT},
    {"port in text beats the field", "h:2121", 22, "", "", ANONYMOUS, UNKNOWN, nullptr, FTP, "h", 2121, "anonymous",
     kUrlAnon, ANONYMOUS, nullptr, DEFAULT},
    {"port field", "h", 22, "", "", ANONYMOUS, UNKNOWN, nullptr, SFTP, "h", 22, "anonymous", kUrlAnon, ANONYMOUS,
     nullptr, DEFAULT},
    {"port field too big", "h", 65536, "", "", ANONYMOUS, UNKNOWN, kBadPort, UNKNOWN, "", 0, "", "", ANONYMOUS, nullptr,
     DEFAULT},
    {"leading colon", ":21", 0, "", "", ANONYMOUS, UNKNOWN, kNoHost, UNKNOWN, "", 0, "", "", ANONYMOUS, nullptr,
     DEFAULT},
    {"empty text", "", 0, "", "", ANONYMOUS, UNKNOWN, kNoHost, UNKNOWN, "", 0, "", "", ANONYMOUS, nullptr, DEFAULT},
    {"prefix only", "sftp://", 0, "", "", ANONYMOUS, UNKNOWN, kNoHost, SFTP, "", 0, "", "", ANONYMOUS, nullptr,
     DEFAULT},
    {"blank host", "   :21", 0, "", "", ANONYMOUS, UNKNOWN, kNoHost, UNKNOWN, "", 0, "", "", ANONYMOUS, nullptr,
     DEFAULT},
    {"host trimmed", "  h  ", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, FTP, "h", 21, "anonymous", kUrlAnon, ANONYMOUS,
     nullptr, DEFAULT},
    {"default port of FTPS", "h", 0, "", "", ANONYMOUS, FTPS, nullptr, FTPS, "h", 990, "anonymous", kUrlAnon,
     ANONYMOUS, nullptr, DEFAULT},
    {"unknown protocol from port 21", "h", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, FTP, "h", 21, "anonymous", kUrlAnon,
     ANONYMOUS, nullptr, DEFAULT},
    {"unknown protocol from port 443", "h:443", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, HTTPS, "h", 443, "anonymous",
     kUrlAnon, ANONYMOUS, nullptr, DEFAULT},
    {"empty user with ASK", "h", 0, "", "", ASK, UNKNOWN, nullptr, FTP, "h", 21, "", "", ASK, nullptr, DEFAULT},
    {"empty user with INTERACTIVE", "h", 0, " ", "pw", INTERACTIVE, UNKNOWN, nullptr, FTP, "h", 21, "", "pw",
     INTERACTIVE, nullptr, DEFAULT},
    {"empty user with NORMAL", "h", 0, "", "", NORMAL, UNKNOWN, nullptr, FTP, "h", 21, "anonymous", kUrlAnon,
     ANONYMOUS, nullptr, DEFAULT},
    {"user field trimmed", "h", 0, " bob ", "pw", ANONYMOUS, UNKNOWN, nullptr, FTP, "h", 21, "bob", "pw", NORMAL,
     nullptr, DEFAULT},
    {"user in text keeps ASK", "bob@h", 0, "", "", ASK, UNKNOWN, nullptr, FTP, "h", 21, "bob", "", ASK, nullptr,
     DEFAULT},
    {"anonymous with a real password", "h", 0, "anonymous", "secret", ANONYMOUS, UNKNOWN, nullptr, FTP, "h", 21,
     "anonymous", "secret", NORMAL, nullptr, DEFAULT},
    {"anonymous without password", "h", 0, "anonymous", "", NORMAL, UNKNOWN, nullptr, FTP, "h", 21, "anonymous", "",
     ANONYMOUS, nullptr, DEFAULT},
    {"anonymous with the fixed password", "anonymous@h", 0, "", kUrlAnon, NORMAL, UNKNOWN, nullptr, FTP, "h", 21,
     "anonymous", kUrlAnon, ANONYMOUS, nullptr, DEFAULT},
    {"Anonymous is a user", "Anonymous@h", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, FTP, "h", 21, "Anonymous", "",
     NORMAL, nullptr, DEFAULT},
    {"account emptied", "h", 0, "u", "p", ACCOUNT, UNKNOWN, nullptr, FTP, "h", 21, "u", "p", NORMAL, nullptr, DEFAULT},
    {"root path", "h/", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, FTP, "h", 21, "anonymous", kUrlAnon, ANONYMOUS, "/",
     UNIX},
    {"path of another type", "h/:dev:/x", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, FTP, "h", 21, "anonymous", kUrlAnon,
     ANONYMOUS, "/:dev:/x", UNIX},
    {"unparsable path", "h/..", 0, "", "", ANONYMOUS, UNKNOWN, nullptr, FTP, "h", 21, "anonymous", kUrlAnon, ANONYMOUS,
     "", UNIX},
};

// Builds a wxString from UTF-8 bytes for the trace text.
wxString U(const char* utf8)
{
    return wxString::FromUTF8(utf8);
}

// Text equal to kUrlAnon becomes CServer::GetUrlAnonymousPassword(); any other text is returned as
// given.
wxString Expand(const char* text)
{
    return wxString(text) == kUrlAnon ? CServer::GetUrlAnonymousPassword() : wxString(text);
}

// Runs one row; an ASSERT failure returns from this function only, so the calling loop goes on to
// the next row.
void CheckParseUrl(const UrlCase& c)
{
    CServer server;
    // VMS differs from DEFAULT, so the check after the call shows that ParseUrl sets the type to
    // DEFAULT whether it succeeds or fails.
    server.SetType(VMS);
    server.SetLogonType(c.logon_before);
    if (c.protocol_before != UNKNOWN) {
        server.SetProtocol(c.protocol_before);
    }
    // Precondition: SetAccount is expected to succeed only under ACCOUNT logon; the "account
    // emptied" row sets "x" this way and expects it gone after the parse.
    ASSERT_TRUE(server.SetAccount("x") == (c.logon_before == ACCOUNT));
    // If ParseUrl leaves the path argument alone, it still reads "/marker" at the end.
    CServerPath path("/marker");
    wxString error;

    const bool ok = server.ParseUrl(c.text, c.port_arg, c.user_arg, Expand(c.pass_arg), error, path);

    EXPECT_EQ(server.GetType(), DEFAULT);
    EXPECT_EQ(server.GetProtocol(), c.protocol);
    if (c.error) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
        return;
    }
    // ASSERT stops the row here, with ParseUrl's error text streamed into the failure message.
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(server.GetHost(), c.host);
    EXPECT_EQ(server.GetPort(), c.port);
    EXPECT_EQ(server.GetLogonType(), c.logon);
    // Under ANONYMOUS the getters are not compared; the stored texts are read below under NORMAL.
    if (c.logon != ANONYMOUS) {
        EXPECT_EQ(server.GetUser(), c.user);
        EXPECT_EQ(server.GetPass(), Expand(c.pass));
    }
    // The stored texts, whatever the logon type makes of them.
    server.SetLogonType(NORMAL);
    EXPECT_EQ(server.GetUser(), c.user);
    EXPECT_EQ(server.GetPass(), Expand(c.pass));
    // The account is read with the logon type set to ACCOUNT; the "x" set before the call must be
    // gone after every successful parse.
    server.SetLogonType(ACCOUNT);
    EXPECT_EQ(server.GetAccount(), "");
    // A written path must match both its text and its type; otherwise the marker shows the
    // argument was left untouched.
    if (c.path) {
        EXPECT_EQ(path.GetPath(), c.path);
        EXPECT_EQ(path.GetType(), c.path_type);
    }
    else {
        EXPECT_EQ(path.GetPath(), "/marker");
    }
}

// A single test over the whole table; SCOPED_TRACE names the row and its text so that a failure
// points to it.
TEST(ParseUrl, Cases)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(wxString(c.name) + ": " + U(c.text));
        CheckParseUrl(c);
    }
}

// The port field given as text: trimmed digits from 1 to 65535 are taken, an empty field means the
// protocol's default, and anything else fails with kBadPort plus a hint line.
TEST(ParseUrlPortField, TextPorts)
{
    // The expected error: kBadPort followed by a line about leaving the field empty.
    const std::string bad = std::string(kBadPort) + "\nYou can leave the port field empty to use the default port.";
    struct Case
    {
        const char* port;
        const char* error;  // nullptr: success
        unsigned int result;
    };
    // Leading zeros are taken in "00021" (21), but "000021", six characters, is refused like
    // "123456". " 80 " is trimmed to 80, while "   " is refused rather than treated as empty.
    const Case cases[] = {
        {"", nullptr, 990},        {" 80 ", nullptr, 80},          {"65535", nullptr, 65535},
        {"00021", nullptr, 21},    {"123456", bad.c_str(), 0},     {"000021", bad.c_str(), 0},
        {"0", bad.c_str(), 0},     {"65536", bad.c_str(), 0},      {"-1", bad.c_str(), 0},
        {"8o", bad.c_str(), 0},    {"   ", bad.c_str(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        CServer server;
        // FTPS makes the default 990, which cannot be confused with FTP's 21 in the empty-field
        // row.
        server.SetProtocol(FTPS);
        // A type other than DEFAULT, so the refusal checks can see whether ParseUrl got as far as
        // resetting the record.
        server.SetType(UNIX);
        CServerPath path;
        wxString error;
        const bool ok = server.ParseUrl("h", wxString(c.port), "", "", error, path);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.error);
            // Refused before anything was touched.
            EXPECT_EQ(server.GetType(), UNIX);
            EXPECT_EQ(server.GetHost(), "");
        }
        else {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(server.GetPort(), c.result);
        }
    }
}

// A port in the URL text beats the text port field, as it beats the numeric field in the table.
TEST(ParseUrlPortField, UrlPortStillWins)
{
    CServer server;
    CServerPath path;
    wxString error;
    ASSERT_TRUE(server.ParseUrl("ftp://h:2121", wxString("21"), "", "", error, path));
    EXPECT_EQ(server.GetPort(), 2121u);
}

// FormatServer must write each parsed URL back exactly. A non-FTP prefix, a user, a port off the
// default and brackets around an IPv6 address are kept, while FTP on port 21 formats without a
// prefix, as "bob@h" and "h" show.
TEST(ParseUrlRoundTrip, FormatServerParsesBack)
{
    const char* const urls[] = {"sftp://bob@h", "ftp://bob@h:2121", "bob@h", "ftps://[::1]", "ftpes://u@[fe80::2]:2100",
                                "h"};
    for (const char* url : urls) {
        CServer server;
        CServerPath path;
        wxString error;
        ASSERT_TRUE(server.ParseUrl(url, 0, "", "", error, path)) << url;
        EXPECT_EQ(server.FormatServer(), url);
    }
}

}  // namespace
