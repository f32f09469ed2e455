// HTTP downloads against the scriptable server, which sends exactly the
// bytes of each case (broken ones too) in the pieces the case gives: the
// header read line by line, interim responses, codings in any letter case,
// redirects and their limits, range answers, identity and chunked bodies
// with their errors, a TLS server that closes without ending the session,
// and the request target of a path with a blank and non-ASCII letters.

#include "engine/reply_codes.h"

#include "engine/support/ftp_client_session.h"
#include "engine/support/http_client_session.h"
#include "support/http_peer.h"
#include "support/port_lease.h"
#include "support/test_certificates.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ks::test::CHttpClientSession;
using ks::test::FileExists;
using ks::test::ReadWholeFile;
using ks::test::WriteWholeFile;

// Each test adds routes to an HttpPeer, starts it and runs CHttpClientSession downloads. It checks
// the reply code, log lines, the local file afterwards and, through Requests, what the server
// received. Raw makes a route answered with the given pieces, and Redirect builds the 302 that
// many of those pieces are. All routes must be added before Start. The table-driven tests give
// each case its own route, session and local file, so one case's outcome cannot carry into the
// next. kDisconnected is the code expected when the connection ends too early or cannot be made.
constexpr int kDisconnected = KS_REPLY_DISCONNECTED | KS_REPLY_ERROR;

ks::test::HttpRoute Raw(const std::string& target, std::vector<std::string> pieces)
{
    ks::test::HttpRoute route(target, 200, "");
    route.raw_pieces = std::move(pieces);
    return route;
}

std::string Redirect(const std::string& location)
{
    // Content-Length 0 gives the redirect an empty body, so the header alone completes the
    // response.
    return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

class HttpDownloadScripted : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string files = ks::test::MakeTempDir("files");
        WriteWholeFile(files + "/ten.txt", "0123456789");
        // ten.txt is served as a static file; the range cases reach it through redirects, and the
        // resume test reads it directly.
        http.ServeFiles(files);
    }

    ks::test::HttpPeer http;
    // Local files of each test are written under this directory, one per case.
    std::string local = ks::test::MakeTempDir("local");
};

TEST_F(HttpDownloadScripted, WhatTheServerSendsAndWhatComesOfIt)
{
    // The header shared by the chunked cases, which append their chunk lines to it or send them as
    // later pieces.
    const std::string chunkedHeader = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The chain /c2 -> /c3 ... -> /c8.
    for (int i = 2; i <= 7; ++i) {
        // i = 2..7 makes six redirecting routes ending at /c8. A case redirecting to /c3 then
        // takes c3→c4→c5→c6→c7→c8, six redirects in all; starting at /c2 adds a seventh, which is
        // refused.
        http.AddRoute(Raw("/c" + std::to_string(i), {Redirect("/c" + std::to_string(i + 1))}));
    }
    http.AddRoute({"/c8", 200, "end of the chain"});
    http.AddRoute({"/dir/ok", 200, "fine"});
    http.AddRoute({"/whole", 200, "the whole body"});

    const struct
    {
        const char* name;
        std::vector<std::string> pieces;
        // A local file of these bytes, resumed; empty: none.
        std::string resumeFrom;
        // The exact reply Download must return. For example, "Content-Length of 20 digits" expects
        // an error because 12345678901234567890 is larger than 9223372036854775807, the int64
        // maximum.
        int code;
        // A line the log must hold; empty: none.
        std::string message;
        // The exact content ReadWholeFile must give afterwards; bytes written before an error
        // stay, as "ab", "abc" and the 60 x's show.
        std::string fileAfter;
    } cases[] = {
        {"status, headers and body in one write",
         {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Extra: yes\r\n\r\nhello"}, "", KS_REPLY_OK, "X-Extra: yes", "hello"},
        {"short status line alone", {"HTTP/1.1 200 \r\n", "Content-Length: 2\r\n\r\n", "hi"}, "", KS_REPLY_ERROR,
         "Invalid HTTP Response", ""},
        {"short status line with the header", {"HTTP/1.1 200\r\nContent-Length: 2\r\n\r\n", "hi"}, "", KS_REPLY_OK,
         "HTTP/1.1 200", "hi"},
        {"four digits after the version", {"HTTP/1.1 2000 OK\r\nContent-Length: 2\r\n\r\nhi"}, "", KS_REPLY_OK, "",
         "hi"},
        {"100 and 103 before 200",
         {"HTTP/1.1 100 Continue\r\n\r\n",
          "HTTP/1.1 103 Early Hints\r\nLink: </x>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"},
         "", KS_REPLY_OK, "HTTP/1.1 103 Early Hints", "abc"},
        {"coding name in lower case",
         {"HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}, "", KS_REPLY_OK, "", "abc"},
        {"no blank after the colon",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding:chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}, "", KS_REPLY_OK, "", "abc"},
        {"relative 302", {Redirect("ok")}, "", KS_REPLY_OK, "GET /dir/ok HTTP/1.1", "fine"},
        {"six redirects followed", {Redirect("/c3")}, "", KS_REPLY_OK, "", "end of the chain"},
        {"seventh redirect refused", {Redirect("/c2")}, "", KS_REPLY_ERROR, "Too many redirects", ""},
        {"redirect to ftp", {Redirect("ftp://127.0.0.1/x")}, "", KS_REPLY_ERROR,
         "Redirection to invalid or unsupported address: ftp://127.0.0.1/x", ""},
        {"redirect to port 0", {Redirect("http://127.0.0.1:0/x")}, "", KS_REPLY_ERROR,
         "Redirection to invalid or unsupported address: http://127.0.0.1:0/x", ""},
        {"redirect to port 70000", {Redirect("http://127.0.0.1:70000/x")}, "", KS_REPLY_ERROR,
         "Redirection to invalid or unsupported address: http://127.0.0.1:70000/x", ""},
        {"redirect without an address", {"HTTP/1.1 301 Moved\r\n\r\n"}, "", KS_REPLY_ERROR, "", ""},
        {"use proxy", {"HTTP/1.1 305 Use Proxy\r\n\r\n"}, "", KS_REPLY_ERROR, "Unsupported redirect", ""},
        {"200 to a range request", {Redirect("/whole")}, "old", KS_REPLY_OK, "", "the whole body"},
        {"416 to a range request", {Redirect("/ten.txt")}, "0123456789ABC", KS_REPLY_OK,
         "HTTP/1.1 416 Requested Range Not Satisfiable", "0123456789"},
        {"206 from the local size", {Redirect("/ten.txt")}, "01234", KS_REPLY_OK, "", "0123456789"},
        {"206 from another position",
         {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\nContent-Length: 5\r\n\r\n56789"}, "abc",
         KS_REPLY_ERROR, "Malformed header: Invalid Content-Range", "abc"},
        {"206 without Content-Range", {"HTTP/1.1 206 Partial Content\r\nContent-Length: 7\r\n\r\n3456789"}, "abc",
         KS_REPLY_ERROR, "Malformed header: Invalid Content-Range", "abc"},
        {"header line filling the buffer", {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(5000, 'a') + "\r\n\r\n"}, "",
         KS_REPLY_ERROR, "Too long header line", ""},
        {"CR without LF", {"HTTP/1.1 200 OK\r\nX-A: b\rX-C: d\r\n\r\n"}, "", KS_REPLY_ERROR,
         "Malformed reply, server not sending proper line endings", ""},
        {"not HTTP", {"ICY 200 OK\r\n\r\n"}, "", KS_REPLY_ERROR, "Invalid HTTP Response", ""},
        {"bad status code", {"HTTP/1.1 2x0 OK\r\n\r\n"}, "", KS_REPLY_ERROR, "Invalid response code", ""},
        {"Content-Length 100, 60 bytes", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(60, 'x')},
         "", kDisconnected, "", std::string(60, 'x')},
        {"no Content-Length", {"HTTP/1.1 200 OK\r\n\r\n", "until ", "the end"}, "", KS_REPLY_OK, "",
         "until the end"},
        {"Content-Length of 20 digits", {"HTTP/1.1 200 OK\r\nContent-Length: 12345678901234567890\r\n\r\nx"}, "",
         KS_REPLY_ERROR, "Malformed header: Invalid Content-Length", ""},
        {"chunk extensions", {chunkedHeader + "3;name=value\r\nabc\r\n2 ext\r\nde\r\n0\r\n\r\n"}, "", KS_REPLY_OK, "",
         "abcde"},
        {"tab in a size line", {chunkedHeader + "3\t\r\nabc\r\n0\r\n\r\n"}, "", KS_REPLY_ERROR,
         "Malformed chunk data: Invalid chunk size", ""},
        {"chunk data without CRLF", {chunkedHeader + "3\r\nabcX\r\n0\r\n\r\n"}, "", KS_REPLY_ERROR,
         "Malformed chunk data: Chunk data improperly terminated", "abc"},
        {"trailer lines", {chunkedHeader, "3\r\nabc\r\n0\r\nX-Trailer: 1\r\n", "X-Other: 2\r\n\r\n"}, "", KS_REPLY_OK,
         "", "abc"},
        {"chunked body cut off", {chunkedHeader + "5\r\nab"}, "", kDisconnected, "", "ab"},
    };

    // Case routes live under /dir/ so a relative Location such as "ok" resolves to /dir/ok; all
    // are added before Start.
    std::vector<std::string> targets;
    for (size_t i = 0; i < std::size(cases); ++i) {
        targets.push_back("/dir/case" + std::to_string(i));
        http.AddRoute(Raw(targets.back(), cases[i].pieces));
    }
    http.Start();

    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        CHttpClientSession s;
        s.Connect(HTTP, http.Port());
        const std::string file = local + "/case" + std::to_string(i);
        // The resumed file's length sets the range: "01234" asks from 5 and gets 56789 appended,
        // "old" gets a whole 200 body that replaces it, and "0123456789ABC" asks from 13, past
        // ten.txt's 10 bytes, which brings the 416.
        if (!c.resumeFrom.empty()) {
            WriteWholeFile(file, c.resumeFrom);
            // In "206 from another position" the Content-Range starts at 5 while the local file
            // holds 3 bytes, so the answer is refused and "abc" stays as it was.
            s.fileExistsAnswer = CFileExistsNotification::action_resume;
        }
        // A fresh session per case, so redirect counts and connection state start over each time.
        EXPECT_EQ(s.Download(file, targets[i]), c.code);
        if (!c.message.empty()) {
            EXPECT_TRUE(s.Logged(wxString::FromUTF8(c.message.c_str()))) << c.message;
        }
        EXPECT_EQ(ReadWholeFile(file), c.fileAfter);
    }
}

TEST_F(HttpDownloadScripted, ResumeSendsTheLocalSizeAsRange)
{
    // No routes of its own: /ten.txt comes from the static files.
    http.Start();
    CHttpClientSession s;
    s.Connect(HTTP, http.Port());
    WriteWholeFile(local + "/ten.txt", "0123");
    s.fileExistsAnswer = CFileExistsNotification::action_resume;
    ASSERT_EQ(s.Download(local + "/ten.txt", "/ten.txt"), KS_REPLY_OK);
    EXPECT_EQ(ReadWholeFile(local + "/ten.txt"), "0123456789");

    const auto requests = http.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].line, "GET /ten.txt HTTP/1.1");
    // The local file holds 4 bytes ("0123"), so the range starts at offset 4 with no end given.
    EXPECT_EQ(requests[0].Header("Range"), "bytes=4-");
    EXPECT_EQ(requests[0].Header("Host"), http.Address());
    EXPECT_EQ(requests[0].Header("User-Agent"), "Kestrelon 3");
    EXPECT_EQ(requests[0].Header("Connection"), "close");
}

TEST_F(HttpDownloadScripted, PathWithBlankAndNonAsciiLettersIsPercentEncoded)
{
    http.Start();
    CHttpClientSession s;
    s.Connect(HTTP, http.Port());
    // Not found: the static files hold no such name.
    EXPECT_EQ(s.Download("", "/dir/a b/d\xC3\xBC\xE6\x99\xA8.txt"), KS_REPLY_ERROR);
    const auto requests = http.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The blank and each byte of the UTF-8 letters become uppercase %XX escapes, while the slashes
    // stay.
    EXPECT_EQ(requests[0].line, "GET /dir/a%20b/d%C3%BC%E6%99%A8.txt HTTP/1.1");
}

TEST_F(HttpDownloadScripted, RedirectFromHttpsToHttpIsRefusedAndTheOtherWayFollowed)
{
    http.AddRoute({"/plain", 200, "unprotected"});
    http.Start();
    ks::test::HttpPeer https;
    const auto certificate = ks::test::SharedCertificates().Valid();
    // The TLS peer's certificate verifies against SharedCertificates' authority, set in
    // SSL_CERT_FILE before any session is made.
    https.UseTls(certificate.cert_file, certificate.key_file);
    const std::string target = http.BaseUrl() + "/plain";
    https.AddRoute(Raw("/down", {Redirect(target)}));
    https.AddRoute({"/secure", 200, "protected"});
    https.Start();
    ks::test::HttpPeer upgrading;
    upgrading.AddRoute(Raw("/up", {Redirect(https.BaseUrl() + "/secure")}));
    upgrading.Start();
    setenv("SSL_CERT_FILE", ks::test::SharedCertificates().CaFile().c_str(), 1);

    CHttpClientSession s;
    s.Connect(HTTPS, https.Port());
    // The redirect from HTTPS to plain HTTP is refused before any request goes out: the file ends
    // empty and the plain server records nothing.
    EXPECT_EQ(s.Download(local + "/down", "/down"), KS_REPLY_ERROR);
    EXPECT_TRUE(s.Logged(wxString::FromUTF8(("Redirection to invalid or unsupported address: " + target).c_str())));
    EXPECT_EQ(ReadWholeFile(local + "/down"), "");
    EXPECT_TRUE(http.Requests().empty());

    CHttpClientSession plain;
    plain.Connect(HTTP, upgrading.Port());
    // The step from plain HTTP up to HTTPS is followed, and its single handshake shows as one
    // verified certificate.
    ASSERT_EQ(plain.Download(local + "/up", "/up"), KS_REPLY_OK);
    EXPECT_EQ(ReadWholeFile(local + "/up"), "protected");
    ASSERT_EQ(plain.certificates.size(), 1u);
    EXPECT_TRUE(plain.certificates[0].verified);
}

TEST_F(HttpDownloadScripted, TlsServerThatClosesWithoutEndingTheSession)
{
    // Every raw answer of the TLS server ends with the TCP connection shut
    // and no TLS close alert: the read after the body fails. The body is
    // whole only when it came to the length the header announced.
    ks::test::HttpPeer https;
    const auto certificate = ks::test::SharedCertificates().Valid();
    https.UseTls(certificate.cert_file, certificate.key_file);
    const struct
    {
        const char* name;
        std::vector<std::string> pieces;
        int code;
        std::string fileAfter;
    } cases[] = {
        {"Content-Length reached", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", "hello"}, KS_REPLY_OK, "hello"},
        // The body is read before the connection ends: its end comes alone,
        // as a close of the TLS layer.
        {"Content-Length reached, the end a moment later",
         {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", "hello", ""},
         KS_REPLY_OK,
         "hello"},
        {"empty body", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, KS_REPLY_OK, ""},
        {"Content-Length not reached", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", "hello"}, kDisconnected,
         "hello"},
        {"no Content-Length", {"HTTP/1.1 200 OK\r\n\r\n", "hello"}, kDisconnected, "hello"},
        {"chunked body to its end", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "5\r\nhello\r\n0\r\n\r\n"},
         KS_REPLY_OK, "hello"},
        {"chunked body cut off", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "5\r\nhello\r\n"},
         kDisconnected, "hello"},
    };
    // Each case gets its route /tlsN before the server starts.
    for (size_t i = 0; i < std::size(cases); ++i) {
        https.AddRoute(Raw("/tls" + std::to_string(i), cases[i].pieces));
    }
    https.Start();
    setenv("SSL_CERT_FILE", ks::test::SharedCertificates().CaFile().c_str(), 1);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        CHttpClientSession s;
        s.Connect(HTTPS, https.Port());
        const std::string file = local + "/tls" + std::to_string(i);
        EXPECT_EQ(s.Download(file, "/tls" + std::to_string(i)), c.code);
        EXPECT_EQ(ReadWholeFile(file), c.fileAfter);
        // The success line is logged once exactly when the code is OK, and never for a disconnect.
        EXPECT_EQ(s.LogLinesStartingWith("File transfer successful").size(), c.code == KS_REPLY_OK ? 1u : 0u);
    }
}

TEST_F(HttpDownloadScripted, ServerThatHangsUpOrIsNotThere)
{
    ks::test::HttpRoute silent("/silent", 200, "");
    silent.drop = true;
    http.AddRoute(silent);
    http.Start();
    CHttpClientSession s;
    s.Connect(HTTP, http.Port());
    // The silent route ends the download with the same disconnected code as a refused connection
    // below.
    EXPECT_EQ(s.Download(local + "/silent", "/silent"), kDisconnected);

    // Nobody listens on the leased port.
    ks::test::PortLease lease(1);
    CHttpClientSession refused;
    refused.Connect(HTTP, lease.Port(0));
    // An empty local path downloads into memory; the connect itself fails here.
    EXPECT_EQ(refused.Download("", "/x"), kDisconnected);
    // The failed connect is reported by one disconnect line, not several.
    EXPECT_EQ(refused.LogLinesStartingWith("Disconnected from server: ").size(), 1u);
    // The connection of the engine stays: the next download may try again.
    EXPECT_TRUE(refused.harness.engine.IsConnected());
}

TEST_F(HttpDownloadScripted, OnlyDownloadsAreAccepted)
{
    http.Start();
    CHttpClientSession s;
    s.Connect(HTTP, http.Port());
    // Both bits must be set: not supported and error.
    const int notSupported = KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR;
    WriteWholeFile(local + "/up", "x");
    // The upload has a real local source file, so its refusal comes from the kind of command, not
    // from a missing file.
    EXPECT_EQ(s.Run(CFileTransferCommand(wxString::FromUTF8((local + "/up").c_str()), CServerPath("/"), "up", false,
                                         t_transferSettings())),
              notSupported);
    EXPECT_EQ(s.Run(CListCommand(CServerPath("/"), wxString(), 0)), notSupported);
    EXPECT_EQ(s.Run(CRawCommand("SITE x")), notSupported);
    EXPECT_EQ(s.Run(CMkdirCommand(CServerPath("/a/"))), notSupported);
    EXPECT_EQ(s.Run(CDeleteCommand(CServerPath("/"), {"f"})), notSupported);
    EXPECT_EQ(s.Run(CRemoveDirCommand(CServerPath("/"), "d")), notSupported);
    EXPECT_EQ(s.Run(CRenameCommand(CServerPath("/"), "a", CServerPath("/"), "b")), notSupported);
    EXPECT_EQ(s.Run(CChmodCommand(CServerPath("/"), "f", "644")), notSupported);
    // None of the refused commands reached the server.
    EXPECT_TRUE(http.Requests().empty());
}

}  // namespace
