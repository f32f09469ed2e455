/*
 * Starts one nginx peer with a 10000-byte file and a protected file, then runs curl over a table
 * of cases covering ranges, redirects, Basic auth, chunked bodies and HTTPS. Each case checks the
 * status and, when given, the downloaded size.
 */
#include "support/nginx_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using ks::test::NginxPeer;
using ks::test::RunProgram;

TEST(NginxPeer, RangesRedirectsChunkedBodiesBasicAuthAndHttps)
{
    NginxPeer nginx;
    std::ofstream(nginx.Root() + "/file.bin", std::ios::binary) << std::string(10000, 'n');
    std::ofstream(nginx.Root() + "/private/secret.txt") << "secret\n";
    nginx.Start();

    struct Case
    {
        std::vector<std::string> args;
        std::string status;
        long size;             // -1: any
        std::string config{};  // curl's options on its standard input (-K -): a password stays off its command line
    };
    const std::string auth = NginxPeer::BasicUser() + ":" + nginx.BasicPassword();
    const Case cases[] = {
        {{nginx.HttpUrl("/file.bin")}, "200", 10000},
        {{"-r", "100-199", nginx.HttpUrl("/file.bin")}, "206", 100},
        {{"-r", "20000-", nginx.HttpUrl("/file.bin")}, "416", -1},
        {{nginx.HttpUrl("/redirect/file.bin")}, "302", -1},
        {{"-L", nginx.HttpUrl("/redirect/file.bin")}, "200", 10000},
        {{nginx.HttpUrl("/moved/file.bin")}, "301", -1},
        {{nginx.HttpUrl("/private/secret.txt")}, "401", -1},
        {{"-K", "-", nginx.HttpUrl("/private/secret.txt")}, "200", 7, "user = \"" + auth + "\"\n"},
        {{nginx.HttpUrl("/chunked")}, "200", 23},
        {{"--cacert", nginx.CaFile(), "-r", "9000-", nginx.HttpsUrl("/file.bin")}, "206", 1000},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{"curl", "-sS", "--max-time", "10", "-o", "/dev/null", "-w",
                                      "%{http_code} %{size_download}"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = RunProgram(argv, {}, c.config);
        // The output is "<status> <size>", so the first three characters are the status and the
        // size starts at index 4.
        EXPECT_EQ(r.out.substr(0, 3), c.status) << c.args.back() << ": " << r.out << r.err;
        if (c.size >= 0) {
            EXPECT_EQ(r.out.substr(4), std::to_string(c.size)) << c.args.back();
        }
    }
    // "-D -" writes the response headers to standard output while the body is discarded.
    auto headers = RunProgram({"curl", "-sS", "-D", "-", "-o", "/dev/null", nginx.HttpUrl("/chunked")});
    EXPECT_NE(headers.out.find("Transfer-Encoding: chunked"), std::string::npos) << headers.out;
}

}  // namespace
