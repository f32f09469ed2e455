// The addresses the remote views copy: every character that would change
// an address's meaning is percent-encoded, in the path and in the user
// name, and the password never appears.

#include "interface/views/remote/remote_url.h"

#include "engine/server.h"

#include <gtest/gtest.h>

namespace {

// Builds servers, formats an address for each with FormatRemoteUrl and compares the result with an
// expected UTF-8 string byte for byte. Server gives every non-anonymous logon the same password,
// which holds ':' and '@', so the loop can check that no part of it reaches the address. The cases
// cover spaces, '%', '#', '?', a name of multibyte characters, reserved characters in the user
// name, a non-default port, SFTP, anonymous logon without a user, an IPv6 host set in brackets and
// backslashes.
CServer Server(ServerProtocol protocol, const char* host, unsigned int port, LogonType logon, const wxString& user)
{
    CServer server;
    server.SetProtocol(protocol);
    server.SetHost(wxString::FromUTF8(host), port);
    server.SetLogonType(logon);
    if (logon != ANONYMOUS) {
        server.SetUser(user, wxS("pa:ss@word"));
    }
    return server;
}

TEST(RemoteUrl, NamesAndUsersAreEncoded)
{
    struct Case
    {
        CServer server;
        wxString name;
        const char* url;
    };
    // Only the case with port 2121 shows a port, so 21 for FTP and 22 for SFTP are left out of the
    // address.
    const Case cases[] = {
        {Server(FTP, "example.com", 21, NORMAL, "alice"), "/pub/my file.txt", "ftp://alice@example.com/pub/my%20file.txt"},
        {Server(FTP, "example.com", 21, NORMAL, "alice"), "/a%b#c?d", "ftp://alice@example.com/a%25b%23c%3Fd"},
        {Server(FTP, "example.com", 21, NORMAL, "alice"), wxString::FromUTF8("/\xe6\x96\x87\xe4\xbb\xb6.txt"),
         "ftp://alice@example.com/%E6%96%87%E4%BB%B6.txt"},
        {Server(FTP, "example.com", 2121, NORMAL, "bob@home:x"), "/d", "ftp://bob%40home%3Ax@example.com:2121/d"},
        {Server(SFTP, "example.com", 22, NORMAL, "carol"), "/", "sftp://carol@example.com/"},
        {Server(FTP, "example.com", 21, ANONYMOUS, ""), "/pub", "ftp://example.com/pub"},
        {Server(FTP, "::1", 21, NORMAL, "dave"), "/x", "ftp://dave@[::1]/x"},
        {Server(FTP, "example.com", 21, NORMAL, "eve"), "C:\\dir\\f", "ftp://eve@example.com/C%3A%5Cdir%5Cf"},
    };
    for (const Case& c : cases) {
        const wxString url = FormatRemoteUrl(c.server, c.name);
        EXPECT_EQ(url.utf8_string(), c.url) << c.name;
        // Only the raw start of the password is searched for; in the anonymous case no password is
        // set at all.
        EXPECT_EQ(url.Find("pa:ss"), wxNOT_FOUND);
    }
}

}  // namespace
