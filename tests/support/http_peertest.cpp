/*
 * Tests the scriptable HTTP peer by driving it with raw sockets and curl, then checking both what
 * the client received and what the peer recorded. The cases cover the login endpoint with raw and
 * percent-encoded credentials, exact and path-only routes, chunked, dropped and cut answers, byte
 * ranges and resumed downloads from a served folder, and HTTPS with good and bad certificates.
 */
#include "support/http_peer.h"
#include "support/tcp_client.h"
#include "support/test_certificates.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using ks::test::HttpPeer;
using ks::test::HttpRoute;
using ks::test::RunProgram;

const char* const kLogin = "/ry/ryUserAction_userLoginBackFtpInfo.action";

// curl's answer: "<status> <bytes>" on the first line, the body after it.
std::string Curl(const std::vector<std::string>& args)
{
    // The body goes to /dev/null and -w prints only the status and the downloaded size, so the
    // output is one line such as "206 100\n".
    std::vector<std::string> argv{"curl", "-sS", "--max-time", "10", "-w", "%{http_code} %{size_download}\n", "-o",
                                  "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The exit code is dropped here; only the output line is compared.
    auto r = RunProgram(argv);
    return r.out;
}

// The launcher sends name and password as typed (code page 936 bytes, not
// percent-encoded); a sound client encodes them. The peer takes either,
// compares the decoded bytes, and records the target exactly as it came.
TEST(HttpPeer, LoginEndpointChecksCredentialsAndRecordsTheRawTarget)
{
    HttpPeer peer;
    const std::string name_gbk = "\xd5\xc5\xc8\xfd";  // a two-character name in GBK
    peer.ExpectLogin(name_gbk, "p&w", "loginSuccess_127.0.0.1_2121", "inputError_2");
    peer.Start();

    // The password's & is sent as %26, which the peer decodes to "p&w"; a bare & would end the
    // parameter. The name bytes go out unescaped, as the launcher sends them.
    const std::string raw_target = std::string(kLogin) + "?ryUserVB.loginName=" + name_gbk + "&ryUserVB.loginPassword=p%26w";
    ks::test::TcpClient client;
    ASSERT_TRUE(client.Connect(peer.Port()));
    client.Send("GET " + raw_target + " HTTP/1.1\r\nHost: " + peer.Address() + "\r\nUser-Agent: HttpClient\r\n"
                "Connection: close\r\n\r\n");
    const std::string answer = client.ReadAll();
    // The first 15 bytes are exactly "HTTP/1.1 200 OK"; the body is checked at the end because
    // headers come between.
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.substr(answer.size() - 27), "loginSuccess_127.0.0.1_2121");

    // The same name percent-encoded, with a wrong password, must give the fail line.
    auto r = RunProgram({"curl", "-sS", peer.BaseUrl() + kLogin + "?ryUserVB.loginName=%D5%C5%C8%FD&ryUserVB.loginPassword=wrong"});
    EXPECT_EQ(r.out, "inputError_2");

    const auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    // The recorded target keeps the raw name bytes and the undecoded %26.
    EXPECT_EQ(requests[0].target, raw_target);
    EXPECT_EQ(requests[0].Header("user-agent"), "HttpClient");
    EXPECT_EQ(requests[0].line, "GET " + raw_target + " HTTP/1.1");
    EXPECT_EQ(requests[1].target, std::string(kLogin) + "?ryUserVB.loginName=%D5%C5%C8%FD&ryUserVB.loginPassword=wrong");
}

TEST(HttpPeer, RoutesGiveExactAnswers)
{
    HttpPeer peer;
    peer.AddRoute({"/text", 200, "one line"});
    // With "?", this route matches only this exact target and wins over "/text"; "/text?v=1" still
    // falls to the path route.
    peer.AddRoute({"/text?v=2", 503, "busy"});
    peer.AddRoute({"/moved", 302, "", {{"Location", "/text"}}});
    HttpRoute chunked{"/chunked", 200, "first\nsecond\n"};
    chunked.chunked = true;
    // The body has two lines, so it goes out as two chunks.
    peer.AddRoute(chunked);
    HttpRoute dropped{"/dropped", 200, "never sent"};
    dropped.drop = true;
    peer.AddRoute(dropped);
    HttpRoute cut{"/cut", 200, std::string(1000, 'x')};
    // Only the first 100 of the 1000 bytes are sent; curl reports the shortfall.
    cut.truncate_at = 100;
    peer.AddRoute(cut);
    peer.Start();
    const std::string base = peer.BaseUrl();

    struct Case
    {
        std::vector<std::string> args;
        std::string expected;  // what curl printed: status and size
        int exit_code;
    };
    const Case cases[] = {
        {{base + "/text?v=1"}, "200 8\n", 0},         // path route, any query
        {{base + "/text?v=2"}, "503 4\n", 0},         // exact target route wins
        {{"-L", base + "/moved"}, "200 8\n", 0},      // redirect followed
        {{base + "/chunked"}, "200 13\n", 0},
        {{base + "/dropped"}, "000 0\n", 52},         // empty reply
        {{base + "/cut"}, "200 100\n", 18},           // partial file
        {{base + "/unknown"}, "404 10\n", 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{"curl", "-sS", "--max-time", "10", "-w", "%{http_code} %{size_download}\n",
                                      "-o", "/dev/null"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = RunProgram(argv);
        // The URL is printed with a failure, to tell the cases apart.
        EXPECT_EQ(r.out, c.expected) << c.args.back();
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back() << ": " << r.err;
    }

    // --raw keeps the chunk framing: "first\n" is 6 bytes and "second\n" is 7, hence the "6" and
    // "7" size lines before the final zero chunk.
    auto raw = RunProgram({"curl", "-sS", "--raw", base + "/chunked"});
    EXPECT_EQ(raw.out, "6\r\nfirst\n\r\n7\r\nsecond\n\r\n0\r\n\r\n");
}

TEST(HttpPeer, StaticFilesHonourRanges)
{
    const std::string root = ks::test::MakeTempDir("web");
    std::string data;
    for (int i = 0; i < 5000; ++i) {
        // Neighbouring bytes always differ, so a download joined at a wrong offset shows up in the
        // comparison.
        data += static_cast<char>(i * 7);
    }
    std::ofstream(root + "/file.bin", std::ios::binary) << data;
    HttpPeer peer;
    peer.ServeFiles(root);
    peer.Start();
    const std::string url = peer.BaseUrl() + "/file.bin";

    EXPECT_EQ(Curl({url}), "200 5000\n");
    // An inclusive range, so 100-199 is 100 bytes; "-10" asks for the last 10 bytes.
    EXPECT_EQ(Curl({"-r", "100-199", url}), "206 100\n");
    EXPECT_EQ(Curl({"-r", "-10", url}), "206 10\n");
    // The start lies beyond the 5000-byte file, so no range can be satisfied.
    EXPECT_EQ(Curl({"-r", "6000-", url}), "416 0\n");

    const std::string part = ks::test::MakeTempDir("download") + "/file.bin";
    std::ofstream(part, std::ios::binary) << data.substr(0, 1234);
    // "-C -" resumes from the size of the partial file, 1234, which the last recorded request must
    // show as its Range header.
    auto r = RunProgram({"curl", "-sS", "-C", "-", "-o", part, url});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::ifstream in(part, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, data);
    EXPECT_EQ(peer.Requests().back().Header("Range"), "bytes=1234-");
}

// HTTPS with the test CA's certificates: curl trusts the CA and checks the
// host, as the client under test does with SSL_CERT_FILE.
TEST(HttpPeer, ServesHttpsWithTheGivenCertificate)
{
    ks::test::TestCertificates certs;
    struct Case
    {
        ks::test::ServerCertificate cert;
        int curl_exit;  // 60: peer certificate cannot be authenticated
    };
    const Case cases[] = {{certs.Valid(), 0}, {certs.SelfSigned(), 60}, {certs.WrongHost(), 60}, {certs.Expired(), 60}};
    for (const auto& c : cases) {
        HttpPeer peer;
        peer.AddRoute({"/hello", 200, "hello over TLS"});
        peer.UseTls(c.cert.cert_file, c.cert.key_file);
        peer.Start();
        // rfind at position 0 is a prefix test, confirming that UseTls switched the scheme.
        ASSERT_EQ(peer.BaseUrl().rfind("https://127.0.0.1:", 0), 0u);
        // The URL names localhost, so curl's host check runs against that name while trusting only
        // the test CA.
        auto r = RunProgram({"curl", "-sS", "--max-time", "10", "--cacert", certs.CaFile(),
                             "https://localhost:" + std::to_string(peer.Port()) + "/hello"});
        EXPECT_EQ(r.exit_code, c.curl_exit) << c.cert.cert_file << ": " << r.err;
        if (c.curl_exit == 0) {
            EXPECT_EQ(r.out, "hello over TLS");
        }
    }
}

}  // namespace
