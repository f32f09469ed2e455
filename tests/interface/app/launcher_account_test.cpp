/*
 * Tests how the launcher's account parameter is split into five fields and turned into a server.
 * Splitting drops a leading scheme only up to its first colon, and only when what comes before
 * that colon looks like a scheme. It then splits on "~", with the password field taking everything
 * after the third "~". Parsing takes those fields, strips the leading blank and any IPv6 brackets
 * from the host, checks the port, and either fills the server or fills error.
 */
#include "interface/app/launcher_account.h"

#include "engine/server.h"
#include "engine/server_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SplitCase
{
    const char* parameter;
    // Five expected fields; in every case here the fifth stays empty.
    const char* fields[5];
};

TEST(LauncherAccount, SplitsTheLaunchersFields)
{
    const SplitCase cases[] = {
        // The launcher's own form: a blank, then host, port, user, password.
        {" ftp.example.com~21~alice~secret", {" ftp.example.com", "21", "alice", "secret", ""}},
        // Only a leading scheme is cut, at its first colon.
        {"x:a:b~c", {"a:b", "c", "", "", ""}},
        {"ftp: h~21~u~p", {" h", "21", "u", "p", ""}},
        // No colon: split whole.
        {"h~21", {"h", "21", "", "", ""}},
        {"hostonly", {"hostonly", "", "", "", ""}},
        {"h~~u~p", {"h", "", "u", "p", ""}},
        // The password is everything after the third "~".
        {" h~21~u~pa~ss:w~rd", {" h", "21", "u", "pa~ss:w~rd", ""}},
        {" h~21~u~", {" h", "21", "u", "", ""}},
        // A colon that does not end a scheme belongs to the field.
        {" ::1~21~u~p", {" ::1", "21", "u", "p", ""}},
        {"1x:h~21", {"1x:h", "21", "", "", ""}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.parameter);
        const LauncherFields fields = SplitLauncherAccount(wxString::FromUTF8(c.parameter));
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(fields[i].utf8_string(), c.fields[i]) << "field " << i;
        }
    }
}

struct ParseCase
{
    const char* parameter;
    bool ok;
    const char* host;
    unsigned int port;
    const char* user;
    const char* password;
};

TEST(LauncherAccount, BuildsTheServerOrSaysWhyNot)
{
    // Ports 0 and 65536 fall outside 1–65535 and fail, as do a non-numeric port and an empty host;
    // "[::1]" loses its brackets.
    const ParseCase cases[] = {
        {" 127.0.0.1~2121~demo~demo123", true, "127.0.0.1", 2121, "demo", "demo123"},
        {" 127.0.0.1~2121~demo~a~b:c@d", true, "127.0.0.1", 2121, "demo", "a~b:c@d"},
        {" ::1~21~u~p", true, "::1", 21, "u", "p"},
        {" [::1]~21~u~p", true, "::1", 21, "u", "p"},
        {" 127.0.0.1~0~u~p", false, "", 0, "", ""},
        {" 127.0.0.1~65536~u~p", false, "", 0, "", ""},
        {" 127.0.0.1~port~u~p", false, "", 0, "", ""},
        {" ~21~u~p", false, "", 0, "", ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.parameter);
        CServer server;
        CServerPath path;
        wxString error;
        const bool ok = ParseLauncherAccount(SplitLauncherAccount(wxString::FromUTF8(c.parameter)), server, path, error);
        ASSERT_EQ(ok, c.ok) << error.utf8_string();
        if (!ok) {
            // Every rejected parameter must come with a message.
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(server.GetHost().utf8_string(), c.host);
        EXPECT_EQ(server.GetPort(), c.port);
        EXPECT_EQ(server.GetUser().utf8_string(), c.user);
        EXPECT_EQ(server.GetPass().utf8_string(), c.password);
        // Each accepted parameter gives a NORMAL logon with the given user and password.
        EXPECT_EQ(server.GetLogonType(), NORMAL);
    }
}

}  // namespace
