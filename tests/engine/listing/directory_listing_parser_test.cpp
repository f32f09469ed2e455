// The listing parser's frame: cutting bytes into lines, the start of parsing
// at 512 bytes, the line-length limit, EBCDIC, text conversion, the retry of
// failed lines joined with the next, name-only listings, the SFTP form and
// the time offsets.

#include "engine/listing/directory_listing_parser.h"
#include "engine/listing/listing_string_pool.h"

#include "support/listing_test_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ks::test::ExpectEntry;
using ks::test::FeedBytes;
using ks::test::ListingOptions;
using ks::test::MakeListingParser;
using ks::test::ParseListingBytes;
using ks::test::W;

constexpr int kDir = DIRENTRY_DIR;

// Records what the parser logs; converts like a connection whose server
// sends ISO-8859-1, or refuses lines that contain a marker byte.
class RecordingOwner : public CListingParserOwner
{
public:
    wxString ConvertListingLine(const char* bytes, size_t length) override
    {
        const std::string text(bytes, length);
        if (!refuse.empty() && text.find(refuse) != std::string::npos) {
            return wxString();
        }
        return wxString(text.data(), wxConvISO8859_1, text.size());
    }
    void LogListingStatus(const wxString& message) override { status.push_back(message.ToStdString()); }
    void LogListingError(const wxString& message) override { errors.push_back(message.ToStdString()); }
    void LogRawListing(const wxString& line) override { raw.push_back(line.ToStdString(wxConvUTF8)); }

    std::string refuse;
    std::vector<std::string> status;
    std::vector<std::string> errors;
    std::vector<std::string> raw;
};

std::vector<std::string> Names(const CDirectoryListing& listing)
{
    std::vector<std::string> names;
    for (unsigned int i = 0; i < listing.GetCount(); ++i) {
        names.push_back(listing[i].name.ToStdString(wxConvUTF8));
    }
    return names;
}

std::string UnixLine(const std::string& name, int size = 10)
{
    return "-rw-r--r-- 1 user group " + std::to_string(size) + " Jan 1 2020 " + name;
}

class ListingParser : public ::testing::Test
{
protected:
    void SetUp() override { ks::test::PinListingTimeZone(); }
};

TEST_F(ListingParser, EveryLineEndAndBlankLinesAndLeadingBlanks)
{
    const std::string bytes = UnixLine("crlf") + "\r\n" + UnixLine("lf") + "\n" + UnixLine("cr") + "\r" + "\r\n\n  \t\n" +
                              "   \t" + UnixLine("indented") + "\n" + UnixLine("last");
    const auto listing = ParseListingBytes(bytes);
    EXPECT_EQ(Names(listing), (std::vector<std::string>{"crlf", "lf", "cr", "indented", "last"}));
    EXPECT_FALSE(listing.m_flags & LISTING_FAILED);
    EXPECT_TRUE(listing.m_flags & LISTING_HAS_PERMS);
    EXPECT_TRUE(listing.m_flags & LISTING_HAS_OWNER_GROUP);
    EXPECT_FALSE(listing.m_flags & LISTING_HAS_DIRS);
}

TEST_F(ListingParser, TheSameEntriesWhateverTheChunkSize)
{
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
        bytes += UnixLine("file" + std::to_string(i), i) + (i % 2 ? "\r\n" : "\n");
    }
    const auto whole = Names(ParseListingBytes(bytes));
    ASSERT_EQ(whole.size(), 40u);
    for (size_t chunk : {1u, 2u, 7u, 100u, 511u, 512u, 4096u}) {
        auto parser = MakeListingParser({});
        ASSERT_TRUE(FeedBytes(*parser, bytes, chunk));
        EXPECT_EQ(Names(parser->Parse(CServerPath())), whole) << "chunk " << chunk;
    }
}

TEST_F(ListingParser, ParsingStartsAt512BytesAndLeavesTheUnfinishedLine)
{
    RecordingOwner owner;
    ListingOptions options;
    options.owner = &owner;
    auto parser = MakeListingParser(options);

    const std::string first = UnixLine("first") + "\r\n";
    std::string bytes = first + UnixLine(std::string(511 - first.size() - UnixLine("").size(), 'x'));
    ASSERT_EQ(bytes.size(), 511u);
    ASSERT_TRUE(FeedBytes(*parser, bytes));
    EXPECT_TRUE(owner.raw.empty());  // 511 bytes: nothing parsed yet

    ASSERT_TRUE(FeedBytes(*parser, "y"));
    ASSERT_EQ(owner.raw.size(), 1u);  // the last line has no end yet
    EXPECT_EQ(owner.raw[0], UnixLine("first"));

    ASSERT_TRUE(FeedBytes(*parser, "z\r\n" + UnixLine("tail")));
    EXPECT_EQ(owner.raw.size(), 2u);
    const auto listing = parser->Parse(CServerPath(wxS("/dir")));
    EXPECT_EQ(owner.raw.size(), 3u);
    ASSERT_EQ(listing.GetCount(), 3u);
    EXPECT_EQ(listing[1].name, wxString(std::string(511 - first.size() - UnixLine("").size(), 'x') + "yz"));
    EXPECT_EQ(listing[2].name, wxS("tail"));
    EXPECT_EQ(listing.m_path.GetPath(), wxS("/dir"));
    EXPECT_TRUE(listing.m_firstListTime.GetTime().IsValid());
}

TEST_F(ListingParser, LinesAbove10000BytesFailTheListing)
{
    const std::string prefix = UnixLine("");
    const std::string longest = prefix + std::string(10000 - prefix.size(), 'n');
    ASSERT_EQ(longest.size(), 10000u);

    const auto ok = ParseListingBytes(UnixLine("a") + "\n" + longest + "\n");
    EXPECT_FALSE(ok.m_flags & LISTING_FAILED);
    ASSERT_EQ(ok.GetCount(), 2u);
    EXPECT_EQ(ok[1].name.length(), 10000 - prefix.size());

    struct
    {
        std::string bytes;
        size_t chunk;
    } failing[] = {
        {UnixLine("a") + "\n" + longest + "n\n" + UnixLine("b") + "\n", 0},
        {UnixLine("a") + "\n" + longest + "n", 0},   // last line without an end
        {UnixLine("a") + "\n" + longest + "nn", 4096},  // found while data still arrives
    };
    for (const auto& c : failing) {
        RecordingOwner owner;
        ListingOptions options;
        options.owner = &owner;
        auto parser = MakeListingParser(options);
        const bool added = FeedBytes(*parser, c.bytes, c.chunk);
        const auto listing = parser->Parse(CServerPath());
        EXPECT_TRUE(listing.m_flags & LISTING_FAILED);
        EXPECT_EQ(listing.GetCount(), 0u);
        ASSERT_FALSE(owner.errors.empty());
        EXPECT_EQ(owner.errors[0], "Received a line exceeding 10000 characters, aborting.");
        if (c.chunk) {
            EXPECT_FALSE(added);
        }
    }
}

// Our own code page 037 encoder for the characters the tests use.
std::string ToEbcdic(const std::string& ascii)
{
    std::string out;
    for (char ch : ascii) {
        const unsigned char c = static_cast<unsigned char>(ch);
        unsigned char e = 0x40;
        if (c >= 'a' && c <= 'i') {
            e = 0x81 + (c - 'a');
        }
        else if (c >= 'j' && c <= 'r') {
            e = 0x91 + (c - 'j');
        }
        else if (c >= 's' && c <= 'z') {
            e = 0xa2 + (c - 's');
        }
        else if (c >= 'A' && c <= 'I') {
            e = 0xc1 + (c - 'A');
        }
        else if (c >= 'J' && c <= 'R') {
            e = 0xd1 + (c - 'J');
        }
        else if (c >= 'S' && c <= 'Z') {
            e = 0xe2 + (c - 'S');
        }
        else if (c >= '0' && c <= '9') {
            e = 0xf0 + (c - '0');
        }
        else {
            switch (c) {
            case '.': e = 0x4b; break;
            case '-': e = 0x60; break;
            case '/': e = 0x61; break;
            case ':': e = 0x7a; break;
            case '\n': e = 0x25; break;
            case '*': e = 0x5c; break;
            case '|': e = 0x4f; break;
            default: e = 0x40; break;
            }
        }
        out += static_cast<char>(e);
    }
    return out;
}

TEST_F(ListingParser, EbcdicIsDetectedAndConverted)
{
    RecordingOwner owner;
    ListingOptions options;
    options.owner = &owner;
    auto parser = MakeListingParser(options);
    // The example bytes: "12 FILE" and an EBCDIC line end.
    ASSERT_TRUE(FeedBytes(*parser, std::string("\xF1\xF2\x40\xC6\xC9\xD3\xC5\x25", 8)));
    parser->Parse(CServerPath());
    EXPECT_EQ(owner.raw, std::vector<std::string>{"12 FILE"});
    EXPECT_EQ(owner.status,
              std::vector<std::string>{"Received a directory listing which appears to be encoded in EBCDIC."});

    // A whole MVS listing, the decision taken at 512 bytes and applied to
    // the chunks that follow.
    std::string listing;
    for (int i = 0; i < 20; ++i) {
        listing += "WYOSPT 3390   2003/05/21  1  200  FB      80  8000  PS  USER.DATA" + std::to_string(i) + "\n";
    }
    ListingOptions mvs;
    mvs.type = MVS;
    auto mvsParser = MakeListingParser(mvs);
    ASSERT_TRUE(FeedBytes(*mvsParser, ToEbcdic(listing), 600));
    const auto parsed = mvsParser->Parse(CServerPath());
    ASSERT_EQ(parsed.GetCount(), 20u);
    EXPECT_EQ(parsed[19].name, wxS("USER.DATA19"));
    EXPECT_EQ(parsed[19].size, 100);
}

TEST_F(ListingParser, EbcdicLooksAreNotEnough)
{
    // Line feeds, or blanks in the majority, keep a listing ASCII.
    const struct
    {
        std::string bytes;
    } cases[] = {
        {std::string("\xF1\xF2\x40\xC6\xC9\xD3\xC5\x25\n", 9)},
        {std::string("\xF1\xF2\x40\xC6\xC9\xD3\xC5\x25  ", 10)},
        {std::string("\xF1\xF2\x40\xC6\xC9\xD3\xC5\x40 abcdefghijk", 20)},
        {std::string("\xF1\x25\x40\x40" "ab", 6)},
    };
    for (const auto& c : cases) {
        RecordingOwner owner;
        ListingOptions options;
        options.owner = &owner;
        auto parser = MakeListingParser(options);
        FeedBytes(*parser, c.bytes);
        parser->Parse(CServerPath());
        EXPECT_TRUE(owner.status.empty());
    }

    // A parser told the encoding is normal does not look at all.
    RecordingOwner owner;
    ListingOptions options;
    options.owner = &owner;
    options.encoding = LISTING_ENCODING_NORMAL;
    auto parser = MakeListingParser(options);
    FeedBytes(*parser, std::string("\xF1\xF2\x40\xC6\xC9\xD3\xC5\x25", 8));
    parser->Parse(CServerPath());
    EXPECT_TRUE(owner.status.empty());
}

TEST_F(ListingParser, TextConversionWithAndWithoutOwner)
{
    // Without an owner: UTF-8 when the bytes are valid UTF-8, else ISO-8859-1.
    const auto listing = ParseListingBytes(UnixLine("caf\xC3\xA9") + "\n" + UnixLine("caf\xE9") + "\n" +
                                           UnixLine("a\xED\xA0\x80") + "\n");
    EXPECT_EQ(Names(listing), (std::vector<std::string>{"caf\xC3\xA9", "caf\xC3\xA9", "a\xC3\xAD\xC2\xA0\xC2\x80"}));

    // With an owner: its conversion, each line logged as received; lines
    // it cannot convert are dropped.
    RecordingOwner owner;
    owner.refuse = "BAD";
    ListingOptions options;
    options.owner = &owner;
    auto parser = MakeListingParser(options);
    FeedBytes(*parser, UnixLine("caf\xC3\xA9") + "\n" + UnixLine("BAD") + "\n" + UnixLine("ok") + "\n");
    const auto converted = parser->Parse(CServerPath());
    EXPECT_EQ(Names(converted), (std::vector<std::string>{"caf\xC3\x83\xC2\xA9", "ok"}));
    EXPECT_EQ(owner.raw.size(), 2u);

    // A NUL ends the text of a line.
    const auto nul = ParseListingBytes(UnixLine("name") + std::string("\0rest", 5) + "\n");
    EXPECT_EQ(Names(nul), std::vector<std::string>{"name"});
}

TEST_F(ListingParser, RussianMonthsSentAsWindows1251)
{
    const auto listing = ParseListingBytes("-rw-r--r-- 1 u g 10 \xFF\xED\xE2 5 2020 jan\n"
                                           "-rw-r--r-- 1 u g 10 \xEE\xEA\xF2 5 2020 oct\n");
    ASSERT_EQ(listing.GetCount(), 2u);
    EXPECT_EQ(ks::test::FormatListingTime(listing[0].time), "2020-01-05");
    EXPECT_EQ(ks::test::FormatListingTime(listing[1].time), "2020-10-05");
}

TEST_F(ListingParser, FailedLinesAreRetriedJoinedWithTheNext)
{
    // A VMS name alone on its line, the rest on the next.
    const auto vms = ParseListingBytes("Directory DISK$USER:[HOME]\r\n\r\n"
                                       "A_VERY_LONG_FILE_NAME_THAT_WRAPS.TXT;1\r\n"
                                       "        5  25-DEC-2020 10:00:00  [GROUP,OWNER]  (RWED,RWED,RE,)\r\n"
                                       "SHORT.TXT;1  1  25-DEC-2020 10:00:00  [GROUP,OWNER]  (RWED,RWED,RE,)\r\n"
                                       "\r\nTotal of 2 files, 6 blocks.\r\n");
    ASSERT_EQ(vms.GetCount(), 2u);
    ExpectEntry(vms[0], {"A_VERY_LONG_FILE_NAME_THAT_WRAPS.TXT;1", 2560, 0, "2020-12-25 10:00:00", "RWED,RWED,RE,",
                         "GROUP,OWNER", ""},
                "joined");
    EXPECT_EQ(vms[1].name, wxS("SHORT.TXT;1"));

    // Only once: a line that fails alone and joined becomes the one retried
    // with the next.
    const auto chain = ParseListingBytes("junk one\nLONG.TXT;1\n5 25-DEC-2020 10:00\n");
    EXPECT_EQ(Names(chain), std::vector<std::string>{"LONG.TXT;1"});
    const auto twice = ParseListingBytes("NAME.TXT;1\njunk two\n5 25-DEC-2020 10:00\n");
    EXPECT_TRUE(Names(twice).empty());

    // After a VMS name alone, the next line is not read as "other" but
    // joined with the name.
    const auto other = ParseListingBytes("NAME.TXT;1\n100 12-31-19 10:00 x\n");
    ASSERT_EQ(other.GetCount(), 1u);
    ExpectEntry(other[0], {"NAME.TXT;1", 51200, 0, "2019-12-31 10:00", "", "x", ""}, "vms");
}

TEST_F(ListingParser, NameOnlyListings)
{
    const auto names = ParseListingBytes("file1\r\nfile2\r\n.hidden\r\n");
    ASSERT_EQ(names.GetCount(), 3u);
    for (unsigned int i = 0; i < names.GetCount(); ++i) {
        ExpectEntry(names[i], {i == 0 ? "file1" : i == 1 ? "file2" : ".hidden", -1, 0, "", "", "", ""}, "names");
    }
    EXPECT_FALSE(names.m_flags & LISTING_HAS_PERMS);

    // The directory and its parent are left out here too.
    EXPECT_EQ(Names(ParseListingBytes(".\n..\nfile1\n")), std::vector<std::string>{"file1"});

    // One line of two words makes it an ordinary listing of nothing.
    EXPECT_EQ(ParseListingBytes("file1\nfile two\nfile3\n").GetCount(), 0u);
    // One recognised line: only that entry.
    EXPECT_EQ(Names(ParseListingBytes("file1\n" + UnixLine("x") + "\nfile3\n")), std::vector<std::string>{"x"});
    // The MLSD lines for the directory itself count as recognised.
    EXPECT_EQ(ParseListingBytes("type=cdir; /home\nfile1\n").GetCount(), 0u);
}

TEST_F(ListingParser, DotEntriesNeverAppear)
{
    const auto listing = ParseListingBytes("drwxr-xr-x 2 u g 4096 Jan 1 2020 .\n"
                                           "drwxr-xr-x 2 u g 4096 Jan 1 2020 ..\n"
                                           "type=dir; .\n" + UnixLine("real") + "\n");
    EXPECT_EQ(Names(listing), std::vector<std::string>{"real"});

    // Nor after the version is cut from a VMS directory name.
    ListingOptions vms;
    vms.type = VMS;
    EXPECT_EQ(Names(ParseListingBytes("..DIR;2 1 25-DEC-2020 10:00\nA.DIR;3 1 25-DEC-2020 10:00\n", vms)),
              std::vector<std::string>{"A"});
}

TEST_F(ListingParser, SftpLinesCarryTheirTimeInFront)
{
    CServer server;
    CDirectoryListingParser parser(nullptr, server, LISTING_ENCODING_UNKNOWN, true);
    parser.SetToday({2021, 6, 15});
    EXPECT_TRUE(parser.AddLine(wxS("1577836800 -rw-r--r-- 1 u g 10 Jan 1 2019 withtime")));
    EXPECT_TRUE(parser.AddLine(wxS("0 -rw-r--r-- 1 u g 10 Jan 1 2019 zero")));
    EXPECT_TRUE(parser.AddLine(wxS("  4294967296 -rw-r--r-- 1 u g 10 Jan 1 2019 toolarge")));
    EXPECT_TRUE(parser.AddLine(wxS("1577836800 not a listing line")));
    EXPECT_TRUE(parser.AddLine(wxS("1577836800 NAME.TXT;1")));
    EXPECT_TRUE(parser.AddLine(wxS("1577836800 5 25-DEC-2020 10:00")));
    EXPECT_FALSE(parser.AddLine(wxS(" \t ")));
    const auto listing = parser.Parse(CServerPath());
    ASSERT_EQ(listing.GetCount(), 3u);
    ExpectEntry(listing[0], {"withtime", 10, 0, "2020-01-01 01:00:00", "-rw-r--r--", "u g", ""}, "sftp");
    ExpectEntry(listing[1], {"zero", 10, 0, "2019-01-01", "-rw-r--r--", "u g", ""}, "sftp");
    EXPECT_EQ(ks::test::FormatListingTime(listing[2].time), "2019-01-01");
}

TEST_F(ListingParser, TimeOffsets)
{
    const std::string lines = "-rw-r--r-- 1 u g 10 Jan 1 2020 days\n"
                              "-rw-r--r-- 1 u g 10 Jan 1 12:00 minutes\n"
                              "type=file;modify=20200101120000; mlsd\n"
                              "01-31-20 10:15PM 5 dos\n";
    ListingOptions options;
    options.timeOffset = wxTimeSpan::Hours(2);
    auto offset = ParseListingBytes(lines, options);
    ASSERT_EQ(offset.GetCount(), 4u);
    EXPECT_EQ(ks::test::FormatListingTime(offset[0].time), "2020-01-01");
    EXPECT_EQ(ks::test::FormatListingTime(offset[1].time), "2021-01-01 14:00");
    EXPECT_EQ(ks::test::FormatListingTime(offset[2].time), "2020-01-01 13:00:00");  // MLSD is UTC already
    EXPECT_EQ(ks::test::FormatListingTime(offset[3].time), "2020-02-01 00:15");

    // The server record's own offset applies to every entry.
    ListingOptions server;
    server.serverTimezoneMinutes = -90;
    auto shifted = ParseListingBytes(lines, server);
    ASSERT_EQ(shifted.GetCount(), 4u);
    EXPECT_EQ(ks::test::FormatListingTime(shifted[1].time), "2021-01-01 10:30");
    EXPECT_EQ(ks::test::FormatListingTime(shifted[2].time), "2020-01-01 11:30:00");
}

TEST_F(ListingParser, ResetKeepsTheEncodingDecision)
{
    RecordingOwner owner;
    ListingOptions options;
    options.owner = &owner;
    auto parser = MakeListingParser(options);
    std::string ebcdic = ToEbcdic("12 FILE\n");
    FeedBytes(*parser, ebcdic);
    parser->Parse(CServerPath());
    EXPECT_EQ(owner.status.size(), 1u);

    parser->ResetParser();
    FeedBytes(*parser, ToEbcdic(UnixLine("after") + "\n"));
    const auto listing = parser->Parse(CServerPath());
    EXPECT_EQ(Names(listing), std::vector<std::string>{"after"});
    EXPECT_EQ(owner.status.size(), 1u);
}

TEST_F(ListingParser, AListingAfterAFailedOneStartsClean)
{
    // The first listing fails in the middle of a line (one above the
    // limit) after a link was parsed; the parser is reset and used for
    // the next listing, as a connection does for "LIST -a" after LIST.
    auto parser = MakeListingParser({});
    const std::string failing =
        "lrwxrwxrwx 1 u g 7 Jan 1 2020 lnk -> target\n" + UnixLine(std::string(10001, 'n')) + "\n";
    EXPECT_FALSE(FeedBytes(*parser, failing, 700));
    EXPECT_TRUE(parser->Parse(CServerPath()).m_flags & LISTING_FAILED);

    parser->ResetParser();
    ASSERT_TRUE(FeedBytes(*parser, UnixLine("after", 5) + "\n" + "01-31-20 10:15PM <DIR> dos\n", 7));
    const auto listing = parser->Parse(CServerPath());
    EXPECT_FALSE(listing.m_flags & LISTING_FAILED);
    ASSERT_EQ(Names(listing), (std::vector<std::string>{"after", "dos"}));
    ExpectEntry(listing[0], {"after", 5, 0, "2020-01-01", "-rw-r--r--", "user group", ""}, "after");
    EXPECT_FALSE(listing[1].HasLinkTarget());
    EXPECT_EQ(listing[1].flags, kDir);
}

TEST_F(ListingParser, EqualTextsShareOneObject)
{
    const auto listing = ParseListingBytes(UnixLine("a") + "\n" + UnixLine("b") + "\n");
    ASSERT_EQ(listing.GetCount(), 2u);
    EXPECT_TRUE(listing[0].permissions.SameObject(listing[1].permissions));
    EXPECT_TRUE(listing[0].ownerGroup.SameObject(listing[1].ownerGroup));

    // Ever new texts do not make the pool grow without bound.
    for (size_t i = 0; i < CListingStringPool::kMaxTexts + 10; ++i) {
        CListingStringPool::GetPooledString(wxString::Format("owner%zu", i));
    }
    EXPECT_LE(CListingStringPool::Size(), CListingStringPool::kMaxTexts);
    EXPECT_EQ(*CListingStringPool::GetPooledString(wxS("owner1")), wxS("owner1"));
}

TEST_F(ListingParser, DirectoryListingOfMixedFormats)
{
    // Each line is recognised on its own.
    const auto listing = ParseListingBytes("drwxr-xr-x 2 u g 4096 Jan 1 2020 unix\r\n"
                                           "01-31-20 10:15PM <DIR> dos\r\n"
                                           "type=file;size=3; mlsd\r\n"
                                           "+/,\teplf\r\n");
    EXPECT_EQ(Names(listing), (std::vector<std::string>{"unix", "dos", "mlsd", "eplf"}));
    EXPECT_EQ(listing[1].flags, kDir);
    EXPECT_TRUE(listing.m_flags & LISTING_HAS_DIRS);
}

TEST_F(ListingParser, EachLineGivesTheSameEntryInAnyCompany)
{
    // Lines of different formats and kinds one after the other: what one
    // line set (a link target, permissions, owner, a time, the directory
    // flag) must not carry over into the entry of the next, and each entry
    // must keep what its line gave.
    const std::vector<std::string> lines = {
        "lrwxrwxrwx 1 u g 7 Jan 1 2020 lnk -> target",
        "01-31-20 10:15PM <DIR> dos",
        "type=file;size=3;modify=20200102030405;perm=r;UNIX.mode=0640;UNIX.owner=o;UNIX.group=gr; mlsd",
        "-rw-r--r-- 1 user group 10 Feb 2 2021 plain",
        "+i8388621.48594,m825718503,r,s280,\teplf",
        "drwxr-xr-x 2 u g 4096 Mar 3 12:00 dir",
        "lrwxrwxrwx 1 u g 7 Jan 1 2020 second -> elsewhere",
        "-rw-r--r-- 1 user group 11 Feb 2 2021 after-link",
    };
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\r\n";
    }
    const CDirectoryListing together = ParseListingBytes(all);
    ASSERT_EQ(together.GetCount(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const CDirectoryListing alone = ParseListingBytes(lines[i] + "\r\n");
        ASSERT_EQ(alone.GetCount(), 1u) << lines[i];
        const CDirentry& a = alone[0];
        ExpectEntry(together[static_cast<unsigned int>(i)],
                    {a.name.ToStdString(wxConvUTF8), a.size, a.flags, ks::test::FormatListingTime(a.time),
                     a.permissions->ToStdString(wxConvUTF8), a.ownerGroup->ToStdString(wxConvUTF8),
                     a.GetLinkTarget().ToStdString(wxConvUTF8)},
                    lines[i]);
    }
    EXPECT_EQ(together[0].GetLinkTarget(), wxString("target"));
    EXPECT_FALSE(together[1].HasLinkTarget());
    EXPECT_EQ(together[6].GetLinkTarget(), wxString("elsewhere"));
    EXPECT_FALSE(together[7].HasLinkTarget());
}

}  // namespace
