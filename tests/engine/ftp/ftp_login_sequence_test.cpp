/*
 * Tests that turn a server and FTP proxy settings into the list of login steps, and that put the
 * password into a step's command last. Describe prints each t_loginCommand as three flag
 * characters, the step type and the command text, so every case compares one vector of short
 * strings and checks order and flags together. The fixed proxy types, custom sequence lines, the
 * rule that values are never expanded a second time, and the failing inputs each get one table of
 * cases. BuildFtpLoginSequence reports success as a bool and puts the reason for a failure into
 * the wxString it is given.
 */
#include "engine/ftp/ftp_login_sequence.h"

#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One step as text: flags (o optional, h hidden, p password still to put
// in), type and command.
std::string Describe(const t_loginCommand& step)
{
    // Indexed by the numeric value of step.type, so the four names assume the type takes the
    // values 0 to 3 in this order.
    static const char* const types[] = {"user", "pass", "account", "other"};
    std::string out;
    // The flags always take three fixed places, so an optional, hidden step with no password still
    // to fill reads "oh-", as in "oh- pass".
    out += step.optional ? 'o' : '-';
    out += step.hide_arguments ? 'h' : '-';
    out += step.fillPassword ? 'p' : '-';
    out += ' ';
    out += types[static_cast<int>(step.type)];
    // A step without command text prints only its flags and type, such as "--- user", which the
    // cases use for a plain USER with the server's own user name.
    if (!step.command.empty()) {
        out += ' ' + step.command.ToStdString(wxConvUTF8);
    }
    return out;
}

// One string per step, in sequence order, so EXPECT_EQ also catches steps that are swapped or
// missing.
std::vector<std::string> Describe(const std::deque<t_loginCommand>& sequence)
{
    std::vector<std::string> out;
    for (const auto& step : sequence) {
        out.push_back(Describe(step));
    }
    return out;
}

// Without an account the logon type is NORMAL; with one it is ACCOUNT. The password is always
// "secret" and the port defaults to 21. A failed setter is recorded by EXPECT_TRUE, but the server
// is still returned.
CServer MakeServer(const wxString& user, const wxString& account = wxString(), unsigned int port = 21)
{
    CServer server;
    server.SetProtocol(FTP);
    EXPECT_TRUE(server.SetHost("ftp.example.com", port));
    if (account.empty()) {
        server.SetLogonType(NORMAL);
        EXPECT_TRUE(server.SetUser(user, "secret"));
    }
    else {
        server.SetLogonType(ACCOUNT);
        EXPECT_TRUE(server.SetUser(user, "secret"));
        EXPECT_TRUE(server.SetAccount(account));
    }
    return server;
}

using Steps = std::vector<std::string>;

TEST(FtpLoginSequence, FixedSequencesByProxyType)
{
    struct Case
    {
        const char* name;
        int type;
        CServer server;
        t_ftpProxyLogin proxy;
        Steps steps;
    };
    // With the default port 21 the host stands alone, while 2121 is appended as ":2121". A proxy
    // user puts two "other" steps in front. An empty proxy password still gives "PASS " with a
    // trailing space.
    const Case cases[] = {
        {"direct", FTP_PROXY_NONE, MakeServer("alice"), {}, {"--- user", "oh- pass"}},
        {"direct with account", FTP_PROXY_NONE, MakeServer("alice", "acct"), {},
         {"--- user", "oh- pass", "oh- account"}},
        {"user at host", FTP_PROXY_USER_AT_HOST, MakeServer("alice"), {},
         {"--- user USER alice@ftp.example.com", "oh- pass"}},
        {"user at host, other port, proxy login", FTP_PROXY_USER_AT_HOST, MakeServer("alice", wxString(), 2121),
         {"puser", "ppass", ""},
         {"--- other USER puser", "oh- other PASS ppass", "--- user USER alice@ftp.example.com:2121", "oh- pass"}},
        {"site", FTP_PROXY_SITE, MakeServer("alice", "acct"), {},
         {"--- user SITE ftp.example.com", "--- user", "oh- pass", "oh- account"}},
        {"open with proxy login", FTP_PROXY_OPEN, MakeServer("alice"), {"puser", "", ""},
         {"--- other USER puser", "oh- other PASS ", "--- user OPEN ftp.example.com", "--- user", "oh- pass"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The deque starts with one default step, and no case expects it, so a successful build
        // replaces what the deque held before rather than appending to it.
        std::deque<t_loginCommand> sequence{t_loginCommand{}};
        wxString error;
        ASSERT_TRUE(BuildFtpLoginSequence(c.server, c.type, c.proxy, sequence, error));
        EXPECT_EQ(Describe(sequence), c.steps);
    }
}

TEST(FtpLoginSequence, CustomSequenceLines)
{
    struct Case
    {
        const char* name;
        const char* sequence;
        const char* proxyUser;
        const char* account;
        Steps steps;
    };
    // %u is the user, %h the host, %s and %w the proxy user and password, and %a the account. %p
    // stays in the text with the 'p' flag set. Blank lines and surrounding white space are
    // dropped. A line with %s or %w is dropped when the proxy user is empty, unless it also holds
    // %h. A %a line is dropped when there is no account. "%%" becomes "%" except on password
    // lines.
    const Case cases[] = {
        {"user and host in one line", "USER %u@%h\nPASS %p", "", "",
         {"--- user USER alice@ftp.example.com", "ohp pass PASS %p"}},
        {"blank lines and white space", "  \r\n\tUSER %s\r\n\n PASS %w \r\nUSER %u\r\n", "proxy", "",
         {"--- other USER proxy", "-h- other PASS pw", "--- user USER alice"}},
        {"proxy lines skipped without proxy user", "USER %s\nPASS %w\nUSER %u@%h\nPASS %p", "", "",
         {"--- user USER alice@ftp.example.com", "ohp pass PASS %p"}},
        {"proxy user with host is kept", "USER %s@%h", "", "", {"--- other USER @ftp.example.com"}},
        {"account line skipped without account", "USER %u\nACCT %a", "", "", {"--- user USER alice"}},
        {"account line", "USER %u\nACCT %a", "", "acct", {"--- user USER alice", "oh- account ACCT acct"}},
        {"mixed line", "LOGIN %u %p", "", "", {"-hp other LOGIN alice %p"}},
        {"percent escapes", "SITE 100%% %h\nPASS %p%%", "", "",
         {"--- other SITE 100% ftp.example.com", "ohp pass PASS %p%%"}},
        {"unknown placeholder stays", "SITE %x %u", "", "", {"--- user SITE %x alice"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CServer server = MakeServer("alice", c.account);
        // Proxy user from the case, proxy password "pw" and the custom sequence text.
        const t_ftpProxyLogin proxy{c.proxyUser, "pw", c.sequence};
        std::deque<t_loginCommand> sequence;
        wxString error;
        ASSERT_TRUE(BuildFtpLoginSequence(server, FTP_PROXY_CUSTOM, proxy, sequence, error));
        EXPECT_EQ(Describe(sequence), c.steps);
    }
}

TEST(FtpLoginSequence, ValuesAreNeverExpandedTwice)
{
    // A "%" in a value is text, also when a placeholder letter follows it.
    const CServer server = MakeServer("al%aice", "ac%uct");
    // The proxy user and password also look like placeholders, which checks that %s and %w are not
    // expanded a second time either.
    const t_ftpProxyLogin proxy{"p%h", "w%%", "USER %u %a\nPASS %p\nPROXY %s %w"};
    std::deque<t_loginCommand> sequence;
    wxString error;
    ASSERT_TRUE(BuildFtpLoginSequence(server, FTP_PROXY_CUSTOM, proxy, sequence, error));
    // Three steps: the USER line, the PASS line that still holds %p, and the PROXY line.
    ASSERT_EQ(sequence.size(), 3u);
    EXPECT_EQ(sequence[0].command, "USER al%aice ac%uct");
    EXPECT_EQ(sequence[2].command, "PROXY p%h w%%");

    // The password goes in last, "%%" of the line becomes "%".
    struct Case
    {
        const char* command;
        const char* password;
        const char* sent;
    };
    // In "PASS %p%%x" with password "a", %p becomes "a" and the line's "%%" becomes "%", giving
    // "PASS a%x". An unknown "%q" and a lone trailing "%" stay as they are. Text coming from the
    // password itself is never touched.
    const Case cases[] = {
        {"PASS %p", "s3cret", "PASS s3cret"},
        {"PASS %p", "50%p%%", "PASS 50%p%%"},
        {"PASS %p%%x", "a", "PASS a%x"},
        {"PASS %p %q %", "a", "PASS a %q %"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(FillPasswordIntoCommand(c.command, c.password), c.sent);
    }
}

TEST(FtpLoginSequence, FailsForUnknownTypeAndEmptyCustomSequence)
{
    const CServer server = MakeServer("alice");
    struct Case
    {
        int type;
        const char* sequence;
        const char* error;
    };
    // Types 5 and -1 lie outside the known proxy types. A custom sequence fails when it is empty,
    // holds only white space, or every line is dropped, as here, where there is no proxy user and
    // no account.
    const Case cases[] = {
        {5, "", "Unknown FTP proxy type, cannot generate login sequence."},
        {-1, "", "Unknown FTP proxy type, cannot generate login sequence."},
        {FTP_PROXY_CUSTOM, "", "Could not generate custom login sequence."},
        {FTP_PROXY_CUSTOM, " \r\n\n\t", "Could not generate custom login sequence."},
        {FTP_PROXY_CUSTOM, "USER %s\nACCT %a", "Could not generate custom login sequence."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sequence);
        std::deque<t_loginCommand> sequence;
        wxString error;
        EXPECT_FALSE(BuildFtpLoginSequence(server, c.type, {"", "", c.sequence}, sequence, error));
        EXPECT_EQ(error, c.error);
        // On failure the output deque is left empty.
        EXPECT_TRUE(sequence.empty());
    }
}

}  // namespace
