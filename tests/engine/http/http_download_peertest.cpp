// HTTP and HTTPS downloads through the engine against nginx: byte-exact
// files and memory blocks, a resumed download with its transfer status, a
// chunked body, one TLS handshake with its certificate request per download,
// a self-signed server refused, a redirect to a second name whose
// certificate names only that one, downloads through HTTP and SOCKS proxies,
// and a write that the file-size limit cuts short.

#include "engine/net/certificate.h"
#include "engine/net/name_resolution.h"
#include "engine/net/proxy_socket.h"
#include "engine/option_index.h"
#include "engine/reply_codes.h"

#include "engine/support/ftp_client_session.h"
#include "engine/support/http_client_session.h"
#include "support/microsocks_peer.h"
#include "support/nginx_peer.h"
#include "support/test_certificates.h"
#include "support/test_environment.h"
#include "support/tinyproxy_peer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace {

using ks::test::CHttpClientSession;
using ks::test::RandomBytes;
using ks::test::ReadWholeFile;
using ks::test::WriteWholeFile;

// Every test sets the resolver to LoopbackResolve and SSL_CERT_FILE to a test authority before any
// session exists, starts one or more nginx peers, and runs CHttpClientSession downloads. The tests
// then check reply codes, log lines, memory blocks, transfer statuses and certificate
// notifications. HttpDownload runs each test once per protocol through its parameter, with Port
// and Connect choosing the matching nginx port. HttpsCertificates builds its own peers from
// WithCertificate options. kSecondName is a name that only LoopbackResolve knows.
constexpr char kSecondName[] = "second.test";

// localhost and the second name are 127.0.0.1; no query leaves the process.
int LoopbackResolve(const char* host, const char* service, const addrinfo& hints, std::vector<resolved_address>& out)
{
    // AI_NUMERICHOST makes any other name fail instead of reaching a real resolver, so only
    // numeric addresses and the two mapped names resolve; a null host gets EAI_NONAME.
    addrinfo numeric = hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    if (host && (std::strcmp(host, kSecondName) == 0 || std::strcmp(host, "localhost") == 0)) {
        return SystemResolveName("127.0.0.1", service, numeric, out);
    }
    return host ? SystemResolveName(host, service, numeric, out) : EAI_NONAME;
}

class HttpDownload : public ::testing::TestWithParam<ServerProtocol>
{
protected:
    void SetUp() override
    {
        SetNameResolutionFunction(&LoopbackResolve);
        // 300 × 1024 + 17 = 307217 bytes, that is 75 × 4096 + 17, so the size is no multiple of
        // the 4096-byte buffer the memory test checks against.
        data = RandomBytes(300 * 1024 + 17, 7);
        WriteWholeFile(nginx.Root() + "/file.bin", data);
        nginx.Start();
        // The test's CA verifies nginx: the TLS layer reads this.
        setenv("SSL_CERT_FILE", nginx.CaFile().c_str(), 1);
    }

    // Only the resolver is restored; SSL_CERT_FILE stays set after the test.
    void TearDown() override { SetNameResolutionFunction(nullptr); }

    bool Https() const { return GetParam() == HTTPS; }
    int Port() const { return Https() ? nginx.HttpsPort() : nginx.HttpPort(); }

    void Connect(CHttpClientSession& s, const wxString& host = "127.0.0.1") { s.Connect(GetParam(), Port(), host); }

    ks::test::NginxPeer nginx;
    std::string data;
    std::string local = ks::test::MakeTempDir("local");
};

TEST_P(HttpDownload, IntoAFileAndIntoMemory)
{
    CHttpClientSession s;
    Connect(s);

    // Nothing in the test creates the sub directory, so this download must create it as well as
    // the file.
    ASSERT_EQ(s.Download(local + "/sub/file.bin", "/file.bin"), KS_REPLY_OK);
    EXPECT_TRUE(ReadWholeFile(local + "/sub/file.bin") == data);
    EXPECT_TRUE(s.Logged("GET /file.bin HTTP/1.1"));
    EXPECT_TRUE(s.Logged("HTTP/1.1 200 OK"));
    EXPECT_FALSE(s.LogLinesStartingWith("File transfer successful").empty());
    // A download into a file delivers no memory blocks.
    EXPECT_TRUE(s.blocks.empty());

    // An empty local path downloads into memory: the data arrives in s.blocks, and Joined puts it
    // back together for comparison.
    ASSERT_EQ(s.Download("", "/file.bin"), KS_REPLY_OK);
    EXPECT_TRUE(s.Joined() == data);
    ASSERT_FALSE(s.blocks.empty());
    for (const auto& block : s.blocks) {
        // One read of the 4096-byte buffer each.
        EXPECT_GT(block.size(), 0u);
        EXPECT_LE(block.size(), 4096u);
    }

    // The connection is made per download: nothing lives in between.
    EXPECT_EQ(s.LogLinesStartingWith("Disconnected from server").size(), 2u);

    // A server's error ends the download with its status line.
    EXPECT_EQ(s.Download(local + "/missing", "/no/such/file"), KS_REPLY_ERROR);
    EXPECT_TRUE(s.Logged("HTTP/1.1 404 Not Found"));
}

TEST_P(HttpDownload, ResumedDownloadAppendsTheRemainderAndReportsTheResponsesBody)
{
    CHttpClientSession s;
    Connect(s);
    // Resumption starts at the local size, so 307217 − 100000 = 207217 bytes remain for the 206
    // response to bring.
    const size_t prefix = 100000;
    WriteWholeFile(local + "/file.bin", data.substr(0, prefix));
    s.fileExistsAnswer = CFileExistsNotification::action_resume;

    ASSERT_EQ(s.Download(local + "/file.bin", "/file.bin"), KS_REPLY_OK);
    // The file present beforehand raises exactly one file-exists question, which fileExistsAnswer
    // answers with resume.
    EXPECT_EQ(s.fileExistsQuestions, 1);
    EXPECT_TRUE(ReadWholeFile(local + "/file.bin") == data);
    EXPECT_TRUE(s.Logged("HTTP/1.1 206 Partial Content"));
    ASSERT_FALSE(s.statuses.empty());
    // The status counts what this response brings, from 0 to its length.
    const auto remainder = static_cast<int64_t>(data.size() - prefix);
    for (const auto& status : s.statuses) {
        // startOffset is 0 here, not the 100000 bytes already on disk, and totalSize is the
        // remainder of 207217 rather than the file's full size.
        EXPECT_EQ(status.startOffset, 0);
        EXPECT_EQ(status.totalSize, remainder);
        EXPECT_GE(status.currentOffset, 0);
        EXPECT_LE(status.currentOffset, remainder);
    }
    // The last status shows progress above zero, so at least one report came after bytes arrived.
    EXPECT_GT(s.statuses.back().currentOffset, 0);
}

TEST_P(HttpDownload, ChunkedBody)
{
    CHttpClientSession s;
    Connect(s);
    ASSERT_EQ(s.Download(local + "/chunked.txt", "/chunked"), KS_REPLY_OK);
    EXPECT_EQ(ReadWholeFile(local + "/chunked.txt"), "first line\nsecond line\n");
    // The log line shows the body came chunked rather than with a Content-Length.
    EXPECT_TRUE(s.Logged("Transfer-Encoding: chunked"));
}

TEST_P(HttpDownload, RelativeRedirectIsFollowed)
{
    CHttpClientSession s;
    Connect(s);
    ASSERT_EQ(s.Download(local + "/file.bin", "/redirect/file.bin"), KS_REPLY_OK);
    EXPECT_TRUE(ReadWholeFile(local + "/file.bin") == data);
    EXPECT_TRUE(s.Logged("GET /redirect/file.bin HTTP/1.1"));
    EXPECT_TRUE(s.Logged("GET /file.bin HTTP/1.1"));
    // Each hop of the redirect is a connection of its own, so HTTPS makes one handshake and one
    // certificate notification per request: two here, none over plain HTTP.
    EXPECT_EQ(s.certificates.size(), Https() ? 2u : 0u);
}

TEST_P(HttpDownload, ThroughHttpAndSocksProxies)
{
    ks::test::TinyproxyPeer http;
    ks::test::MicrosocksPeer socks5;
    http.Start();
    socks5.Start();
    const struct
    {
        const char* name;
        CProxySocket::ProxyType type;
        int port;
    } cases[] = {{"HTTP CONNECT", CProxySocket::HTTP, http.Port()}, {"SOCKS 5", CProxySocket::SOCKS5, socks5.Port()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHttpClientSession s;
        // The proxy options are set on the session before it connects.
        s.options.SetIntOption(OPTION_PROXY_TYPE, c.type);
        s.options.SetStringOption(OPTION_PROXY_HOST, "127.0.0.1");
        s.options.SetIntOption(OPTION_PROXY_PORT, c.port);
        Connect(s, "localhost");
        // The file name carries the numeric proxy type, so the two cases never write the same
        // file.
        const std::string file = local + "/" + std::to_string(c.type) + ".bin";
        ASSERT_EQ(s.Download(file, "/redirect/file.bin"), KS_REPLY_OK);
        EXPECT_TRUE(ReadWholeFile(file) == data);
        // Both the first request and the redirected one go through the proxy, and each logs the
        // target localhost and nginx port rather than the proxy's address.
        EXPECT_EQ(s.LogLinesStartingWith(wxString::Format("Connecting to localhost:%d through proxy", Port())).size(),
                  2u);
        if (Https()) {
            // The certificate was checked for the address, not the proxy.
            ASSERT_EQ(s.certificates.size(), 2u);
            EXPECT_TRUE(s.certificates[0].verified);
            EXPECT_EQ(s.certificates[0].host, "localhost");
        }
    }
}

TEST_P(HttpDownload, AShortWriteFailsAndKeepsWhatWasWritten)
{
    CHttpClientSession s;
    Connect(s);

    // This test's process alone gets the limit; past it write() answers
    // EFBIG instead of the signal ending the process.
    const rlim_t limit = 65536 + 100;
    struct rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // SIGXFSZ is ignored before the limit applies; under its default action the first write over
    // the limit would end the whole test process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    limited.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int result = s.Download(local + "/cut.bin", "/file.bin");
    // Limit and handler are restored before any check runs, so later writes of the test binary are
    // not capped.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, KS_REPLY_ERROR);
    EXPECT_TRUE(s.Logged(wxString::FromUTF8(("Failed to write to file " + local + "/cut.bin").c_str())));
    // The file keeps exactly the first 65636 bytes of the data and nothing beyond.
    EXPECT_TRUE(ReadWholeFile(local + "/cut.bin") == data.substr(0, limit));
}

// The name generator turns the two parameters into the suffixes Http and Https of the test names.
INSTANTIATE_TEST_SUITE_P(Protocols, HttpDownload, ::testing::Values(HTTP, HTTPS),
                         [](const auto& info) { return info.param == HTTP ? "Http" : "Https"; });

// Certificates: each HTTPS download makes a handshake of its own, a server
// that no trusted authority signed is refused, and after a redirect the
// host name checked is the new address's.
class HttpsCertificates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetNameResolutionFunction(&LoopbackResolve);
        // The certificates that the peers in these tests serve come from certs, and this makes its
        // authority the one that is trusted.
        setenv("SSL_CERT_FILE", certs.CaFile().c_str(), 1);
    }
    void TearDown() override { SetNameResolutionFunction(nullptr); }

    // Builds nginx options that serve certificate c, with extra given as additional server
    // configuration such as a redirect location.
    static ks::test::NginxPeer::Options WithCertificate(const ks::test::ServerCertificate& c,
                                                        const std::string& extra = {})
    {
        ks::test::NginxPeer::Options o;
        o.cert_file = c.cert_file;
        o.key_file = c.key_file;
        o.extra_server_config = extra;
        return o;
    }

    ks::test::TestCertificates certs;
    std::string local = ks::test::MakeTempDir("local");
};

TEST_F(HttpsCertificates, EveryDownloadMakesItsOwnVerifiedHandshake)
{
    ks::test::NginxPeer nginx(WithCertificate(certs.Valid()));
    WriteWholeFile(nginx.Root() + "/a.txt", "first");
    nginx.Start();
    CHttpClientSession s;
    // Connect without a host, so the certificate checks below expect the host 127.0.0.1.
    s.Connect(HTTPS, nginx.HttpsPort());

    ASSERT_EQ(s.Download(local + "/a1", "/a.txt"), KS_REPLY_OK);
    ASSERT_EQ(s.Download(local + "/a2", "/a.txt"), KS_REPLY_OK);
    EXPECT_EQ(ReadWholeFile(local + "/a2"), "first");
    // Two downloads give two handshakes: nothing of the first TLS connection is reused by the
    // second.
    ASSERT_EQ(s.certificates.size(), 2u);
    for (const auto& c : s.certificates) {
        EXPECT_TRUE(c.verified);
        EXPECT_EQ(c.failures, 0u);
        EXPECT_EQ(c.host, "127.0.0.1");
        EXPECT_EQ(c.port, nginx.HttpsPort());
    }
    // The log confirms the count: one TLS start per download.
    EXPECT_EQ(s.LogLinesStartingWith("Connection established, initializing TLS...").size(), 2u);
}

TEST_F(HttpsCertificates, SelfSignedServerIsAskedAboutAndRefused)
{
    ks::test::NginxPeer nginx(WithCertificate(certs.SelfSigned()));
    WriteWholeFile(nginx.Root() + "/a.txt", "secret");
    nginx.Start();
    CHttpClientSession s;
    s.Connect(HTTPS, nginx.HttpsPort());

    const int result = s.Download(local + "/a.txt", "/a.txt");
    // Only the error bit is required; the result may carry further flags as well.
    EXPECT_EQ(result & KS_REPLY_ERROR, KS_REPLY_ERROR);
    ASSERT_EQ(s.certificates.size(), 1u);
    EXPECT_FALSE(s.certificates[0].verified);
    EXPECT_TRUE(s.certificates[0].failures & CERTVERIFY_UNKNOWN_ISSUER);
    // Whatever the file holds, the body of the refused server never reached it.
    EXPECT_NE(ReadWholeFile(local + "/a.txt"), "secret");
    EXPECT_TRUE(s.Logged("Remote certificate not trusted."));

    // The connection stays usable: a later answer of trust downloads.
    s.trust = [](const CCertificateNotification&) { return true; };
    // The first attempt may have left a file behind, so any file-exists question is answered with
    // overwrite.
    s.fileExistsAnswer = CFileExistsNotification::action_overwrite;
    ASSERT_EQ(s.Download(local + "/a.txt", "/a.txt"), KS_REPLY_OK);
    EXPECT_EQ(ReadWholeFile(local + "/a.txt"), "secret");
}

TEST_F(HttpsCertificates, RedirectToASecondNameChecksThatName)
{
    // The issued certificate names only kSecondName and no IP address, so it verifies only when
    // kSecondName is the host checked.
    ks::test::TestCertificates::Spec spec;
    spec.name = "second";
    spec.common_name = kSecondName;
    spec.dns_names = {kSecondName};
    spec.ip_addresses = {};
    ks::test::NginxPeer second(WithCertificate(certs.Issue(spec)));
    WriteWholeFile(second.Root() + "/target.txt", "from the second server");
    // second starts first because its HTTPS port goes into first's redirect configuration.
    second.Start();

    ks::test::NginxPeer first(WithCertificate(
        certs.Valid(), "location = /go { return 302 https://" + std::string(kSecondName) + ":" +
                           std::to_string(second.HttpsPort()) + "/target.txt; }"));
    first.Start();

    CHttpClientSession s;
    s.Connect(HTTPS, first.HttpsPort(), "localhost");
    ASSERT_EQ(s.Download(local + "/t.txt", "/go"), KS_REPLY_OK);
    EXPECT_EQ(ReadWholeFile(local + "/t.txt"), "from the second server");
    ASSERT_EQ(s.certificates.size(), 2u);
    EXPECT_TRUE(s.certificates[0].verified);
    EXPECT_EQ(s.certificates[0].host, "localhost");
    // Verified: the name checked (and sent as server name) was the second.
    EXPECT_TRUE(s.certificates[1].verified);
    EXPECT_EQ(s.certificates[1].failures, 0u);
    EXPECT_EQ(s.certificates[1].host, kSecondName);
    // The port reported is the redirect target's, not the port of the first connection.
    EXPECT_EQ(s.certificates[1].port, second.HttpsPort());
}

}  // namespace
