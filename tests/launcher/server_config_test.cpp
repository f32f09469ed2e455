/*
 * CServerConfig::ReadAddress reads the server key of the [Server] section in a folder's
 * server.ini. Names match without case; blanks and quotes around the value are dropped; comments
 * and a byte-order mark are skipped; the first key wins. The value is cut to 99 characters,
 * counted as characters, not bytes. A missing key or section gives kDefaultAddress, and a missing
 * file gives nothing.
 */
#include "server_config.h"

#include "launcher/launcher_fixture.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <fstream>

using ks::launcher::CServerConfig;

namespace {

std::optional<std::string> ReadFrom(const std::string& content)
{
    const std::string dir = ks::test::MakeTempDir("program");
    // Written in binary so CRLF and the byte-order mark reach the parser unchanged.
    std::ofstream(dir + "/server.ini", std::ios::binary) << content;
    return CServerConfig::ReadAddress(dir);
}

TEST(ServerConfig, ReadsTheAddressAsTheProfileReaderDoes)
{
    const std::string longValue(150, 'a');
    const struct
    {
        const char* name;
        std::string content;
        std::string address;
    } cases[] = {
        {"plain", "[Server]\nserver=svc.example:8080/base\n", "svc.example:8080/base"},
        {"crlf and blanks", "[Server]\r\n  server =  10.0.0.1:81  \r\n", "10.0.0.1:81"},
        {"names without case", "[SERVER]\nSeRvEr=h\n", "h"},
        {"quotes dropped", "[Server]\nserver=\"h:1\"\n", "h:1"},
        {"empty key", "[Server]\nserver=\n", ""},
        {"missing key", "[Server]\nother=x\n", CServerConfig::kDefaultAddress},
        {"missing section", "[Client]\nserver=x\n", CServerConfig::kDefaultAddress},
        {"empty file", "", CServerConfig::kDefaultAddress},
        {"key of a later section", "[Server]\n[Other]\nserver=x\n", CServerConfig::kDefaultAddress},
        {"comment", "[Server]\n;server=x\nserver=y\n", "y"},
        {"byte-order mark", "\xEF\xBB\xBF[Server]\nserver=z\n", "z"},
        {"first key wins", "[Server]\nserver=a\nserver=b\n", "a"},
        {"cut to 99", "[Server]\nserver=" + longValue + "\n", std::string(99, 'a')},
        {"cut counts characters", "[Server]\nserver=" + std::string(98, 'a') + "晨帆\n", std::string(98, 'a') + "晨"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadFrom(c.content), std::optional<std::string>(c.address)) << c.name;
    }
}

TEST(ServerConfig, MissingFileGivesNothing)
{
    EXPECT_EQ(CServerConfig::ReadAddress(ks::test::MakeTempDir("program")), std::nullopt);
}

}  // namespace
