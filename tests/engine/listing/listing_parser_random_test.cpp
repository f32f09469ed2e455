// The listing parser on random input: random bytes, and random lines built
// from the pieces real listings are made of, for every server type, fed in
// random chunks. Under the sanitizers this finds out-of-range reads,
// overflows and crashes; the checks below hold for any input.

#include "engine/listing/directory_listing_parser.h"

#include "support/listing_test_helpers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Fragments from the formats the line tests cover, plus an over-long number, bytes that are not
// valid UTF-8, . and .., and an empty piece.
const char* const kPieces[] = {
    "-rw-r--r--", "drwxr-xr-x", "lrwxrwxrwx", "l", "1", "12", "4096", "1.5K", "12KB", "99999999999999999999",
    "user", "group12", "Jan", "jan", "Sept.", "1.", "Dec-25-20", "2020", "2020-01-01", "01.01.2020", "12:00",
    "10:15PM", "12:30:45", "23:59:60", "->", "name", "a;b", "NAME.DIR;1", "[GROUP,OWNER]", "(RWED,RE)", "[",
    "(", "1/4", "12/31/2020", "<DIR>", "DIR", "type=file;", "type=dir;size=5;", "modify=20201225123456;",
    "type=OS.unix=slink:/x;", "type=cdir;", "perm=r;unix.mode=0644;", "=;", "+s280,m1,/,\t", "+m,\t", "**NONE**",
    "VSAM", "PO", "PO-E", "????", "Migrated", "Tape", "ANY", "00001A", "FO", "V", "F", "0.0", "20/01/31",
    "*DIR", "/QSYS.LIB/", "Sun.", "^", "^.", "1577836800", "4294967296", "-", "\xE5\xB9\xB4", "1\xE6\x9C\x88",
    "\xFF\xED\xE2", "\xC3", ".", "..", "",
};
// Each piece is followed by one of these: blanks, tabs, the three line ends, or one of three
// single-byte values.
const char* const kSeparators[] = {" ", "  ", "\t", " \t ", "\r\n", "\n", "\r", "\x25", "\x15", "\x40"};
// All these types are tried, as some recognisers answer only for their own type.
const ServerType kTypes[] = {DEFAULT, UNIX, VMS, DOS, MVS, VXWORKS, ZVM, HPNONSTOP, DOS_VIRTUAL, CYGWIN};

class RandomInput
{
public:
    explicit RandomInput(uint32_t seed)
        : m_random(seed)
    {
    }

    // Uniform from 0 to n-1, for n of 1 or more.
    size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_random); }

    std::string Bytes(size_t length)
    {
        std::string bytes(length, '\0');
        for (auto& b : bytes) {
            b = static_cast<char>(Below(256));
        }
        return bytes;
    }

    std::string Pieces(size_t count)
    {
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            text += kPieces[Below(std::size(kPieces))];
            text += kSeparators[Below(std::size(kSeparators))];
        }
        return text;
    }

private:
    std::mt19937 m_random;
};

// Rules for any input: no . or .. entry, no size below -1 (the value for an unknown size), each
// link also a directory, and no entries once the listing is marked failed.
void CheckListing(const CDirectoryListing& listing)
{
    for (unsigned int i = 0; i < listing.GetCount(); ++i) {
        const CDirentry& entry = listing[i];
        EXPECT_NE(entry.name, wxS("."));
        EXPECT_NE(entry.name, wxS(".."));
        EXPECT_GE(entry.size, -1);
        if (entry.is_link()) {
            EXPECT_TRUE(entry.is_dir());
        }
    }
    if (listing.m_flags & LISTING_FAILED) {
        EXPECT_EQ(listing.GetCount(), 0u);
    }
}

TEST(ListingParserRandom, BytesAndPiecesInRandomChunks)
{
    ks::test::PinListingTimeZone();
    // A fixed seed makes every round repeatable, and the trace names the round that failed.
    RandomInput random(20240611);
    for (int round = 0; round < 1200; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Two rounds in three use up to 149 pieces; every third uses up to 1999 random bytes.
        const std::string input = round % 3 ? random.Pieces(random.Below(150)) : random.Bytes(random.Below(2000));
        ks::test::ListingOptions options;
        options.type = kTypes[random.Below(std::size(kTypes))];
        // One of the first three encoding values.
        options.encoding = static_cast<ListingEncoding>(random.Below(3));
        auto parser = ks::test::MakeListingParser(options);
        // Chunks of 1 to 700 bytes, so lines and multi-byte characters can be split between
        // chunks.
        ks::test::FeedBytes(*parser, input, 1 + random.Below(700));
        CheckListing(parser->Parse(CServerPath()));
    }
}

TEST(ListingParserRandom, SftpLines)
{
    ks::test::PinListingTimeZone();
    RandomInput random(4711);
    for (int round = 0; round < 300; ++round) {
        CServer server;
        server.SetType(kTypes[random.Below(std::size(kTypes))]);
        // These lines go in one at a time through AddLine rather than as bytes.
        CDirectoryListingParser parser(nullptr, server, LISTING_ENCODING_UNKNOWN, true);
        for (size_t line = random.Below(40); line; --line) {
            std::string text = random.Pieces(1 + random.Below(12));
            // Line ends from the pieces become blanks, so each AddLine call gets a single line.
            for (auto& c : text) {
                if (c == '\r' || c == '\n') {
                    c = ' ';
                }
            }
            parser.AddLine(ks::test::W(text));
        }
        CheckListing(parser.Parse(CServerPath()));
    }
}

}  // namespace
