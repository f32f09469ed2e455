// Listings as a real server sent them: proftpd 1.3.8's LIST (with "-a") and
// MLSD of one directory, captured byte for byte from the data connection on
// 2026-12-13 at 15:58 UTC. The directory holds files old and new, a file
// name with two blanks, a UTF-8 name, a directory with a blank in its
// name, a symbolic link and a dangling one.

#include "engine/listing/directory_listing_parser.h"

#include "support/listing_test_helpers.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using ks::test::ExpectedEntry;
using ks::test::ExpectEntry;

constexpr int kDir = DIRENTRY_DIR;
constexpr int kLink = DIRENTRY_DIR | DIRENTRY_LINK;

std::string ReadFixture(const std::string& name)
{
    std::ifstream file(ks::test::SourceDir() + "/tests/engine/fixtures/listings/" + name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void ExpectListing(const std::string& fixture, const std::vector<ExpectedEntry>& expected)
{
    ks::test::ListingOptions options;
    options.today = {2026, 12, 13};
    options.encoding = LISTING_ENCODING_NORMAL;  // the server announced UTF8
    for (size_t chunk : {0u, 1u, 100u}) {
        auto parser = ks::test::MakeListingParser(options);
        ASSERT_TRUE(ks::test::FeedBytes(*parser, ReadFixture(fixture), chunk));
        const CDirectoryListing listing = parser->Parse(CServerPath());
        ASSERT_EQ(listing.GetCount(), expected.size()) << fixture;
        for (size_t i = 0; i < expected.size(); ++i) {
            ExpectEntry(listing[static_cast<unsigned int>(i)], expected[i], fixture + " entry " + std::to_string(i));
        }
    }
}

class CapturedListings : public ::testing::Test
{
protected:
    void SetUp() override { ks::test::PinListingTimeZone(); }
};

TEST_F(CapturedListings, ProftpdList)
{
    const char* owner = "tester 65534";
    ExpectListing("proftpd-list.raw",
                  {
                      {".hidden", 3, 0, "2026-12-13 15:58", "-rw-r--r--", owner, ""},
                      {"big.bin", 123456, 0, "2019-03-05", "-rw-r--r--", owner, ""},
                      {"caf\xC3\xA9.txt", 2, 0, "2026-12-13 15:58", "-rw-r--r--", owner, ""},
                      {"dangling", 12, kLink, "2026-12-13 15:58", "lrwxrwxrwx", owner, "/nonexistent"},
                      {"docs", 4096, kDir, "2026-12-13 15:58", "drwxr-xr-x", owner, ""},
                      {"link_to_readme", 10, kLink, "2020-02-29", "lrwxrwxrwx", owner, "readme.txt"},
                      {"name with  two blanks.txt", 2, 0, "2026-12-13 15:58", "-rw-r--r--", owner, ""},
                      {"readme.txt", 6, 0, "2019-03-05", "-rw-r--r--", owner, ""},
                      {"run.sh", 10, 0, "2026-12-13 15:58", "-rwxr-xr-x", owner, ""},
                      {"sub dir", 4096, kDir, "2001-12-31", "drwxr-xr-x", owner, ""},
                  });
}

TEST_F(CapturedListings, ProftpdMlsd)
{
    // MLSD times are UTC; the zone of the tests is one hour ahead in winter.
    const char* owner = "65534 65534";
    ExpectListing("proftpd-mlsd.raw",
                  {
                      {"readme.txt", 6, 0, "2019-03-05 15:07:00", "adfrw (0644)", owner, ""},
                      {".hidden", 3, 0, "2026-12-13 16:58:33", "adfrw (0644)", owner, ""},
                      {"caf\xC3\xA9.txt", 2, 0, "2026-12-13 16:58:32", "adfrw (0644)", owner, ""},
                      {"run.sh", 10, 0, "2026-12-13 16:58:32", "adfrw (0755)", owner, ""},
                      {"sub dir", -1, kDir, "2002-01-01 00:59:00", "flcdmpe (0755)", owner, ""},
                      {"link_to_readme", 10, kLink, "2020-02-29 09:00:00", "adfrw (0777)", owner, ""},
                      {"docs", -1, kDir, "2026-12-13 16:58:32", "flcdmpe (0755)", owner, ""},
                      {"name with  two blanks.txt", 2, 0, "2026-12-13 16:58:32", "adfrw (0644)", owner, ""},
                      {"big.bin", 123456, 0, "2019-03-05 15:07:00", "adfrw (0644)", owner, ""},
                  });
}

}  // namespace
