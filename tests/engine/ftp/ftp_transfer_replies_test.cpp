/*
 * Checks the helpers that read FTP replies to SIZE, MDTM and MKD, and the helper that writes the
 * MFMT time. Each helper takes only reply text, names and times, so the tables test them without
 * any connection. In several cases a phrase appears inside the file name or path; those cases
 * check that only the server's own words count.
 */
#include "engine/ftp/ftp_transfer_replies.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(FtpTransferReplies, SizeReply)
{
    const struct
    {
        wxString reply;
        bool valid;
        int64_t size;
    } cases[] = {
        {"213 1234", true, 1234},
        {"213 5368709120", true, 5368709120},
        {"213 0", true, 0},
        {"213 77 bytes", true, 77},
        {"213 x", true, 0},  // no digit: 0
        {"213 ", false, -1},
        {"213-1234", false, -1},
        {"250 1234", false, -1},
        {"550 No such file", false, -1},
        {"213 99999999999999999999", false, -1},  // beyond 64 bits
    };
    // A valid reply needs code 213 followed by a space and at least one character; leading digits
    // are read, so "213 77 bytes" gives 77 and "213 x" gives 0.
    for (const auto& c : cases) {
        // Starting at -1 means the invalid cases confirm that the call leaves no other value in
        // size.
        int64_t size = -1;
        EXPECT_EQ(ParseSizeReply(c.reply, size), c.valid) << c.reply;
        EXPECT_EQ(size, c.size) << c.reply;
    }
}

TEST(FtpTransferReplies, RefusedSizeShowsAMissingFile)
{
    const struct
    {
        wxString reply, name;
        bool sizeSupported, missing;
    } cases[] = {
        {"550 File not found", "a.txt", false, true},
        {"550 FILE NOT FOUND", "a.txt", false, true},
        {"550 a.txt: file not found here", "a.txt", false, true},
        // The words come from the name, not from the server.
        {"550 file not found.txt: file not found", "/d/File Not Found.txt", false, false},
        {"550 Permission denied", "a.txt", false, false},
        {"550 Permission denied", "a.txt", true, true},
        {"500 Unknown command", "a.txt", false, false},
    };
    // "file not found" is matched in any case, but not where the words are part of the name. When
    // SIZE is known to be supported, the "550 Permission denied" case also means missing.
    for (const auto& c : cases) {
        EXPECT_EQ(SizeRefusalMeansMissing(c.reply, c.name, c.sizeSupported), c.missing) << c.reply;
    }
}

TEST(FtpTransferReplies, MdtmReplyIsReadAsUtc)
{
    const struct
    {
        wxString reply;
        int64_t seconds;  // since the epoch; -1: invalid
        CTimestamp::accuracy accuracy;
    } cases[] = {
        {"213 20240229123456", 1709210096, CTimestamp::seconds},
        {"213 20240229123456.789", 1709210096, CTimestamp::seconds},
        {"213 19700101000000", 0, CTimestamp::seconds},
        // Seconds out of range: read to the minute.
        {"213 20240229123499", 1709210040, CTimestamp::minutes},
        {"213 202402291234 x", 1709210040, CTimestamp::minutes},
        // Twelve digits are 16 characters in all: not read.
        {"213 202402291234", -1, CTimestamp::days},
        {"213 20230229123456", -1, CTimestamp::days},  // no 29 February
        {"213 2024022912345x", 1709210040, CTimestamp::minutes},
        {"550 20240229123456", -1, CTimestamp::days},
        {"213 not a date at all", -1, CTimestamp::days},
    };
    // Out-of-range seconds and the "2024022912345x" case drop to minute accuracy, so the expected
    // value is 1709210040, the same instant without its 56 seconds.
    for (const auto& c : cases) {
        const CTimestamp t = ParseMdtmReply(c.reply);
        if (c.seconds < 0) {
            EXPECT_FALSE(t.IsValid()) << c.reply;
            continue;
        }
        ASSERT_TRUE(t.IsValid()) << c.reply;
        EXPECT_EQ(t.GetMilliseconds(), c.seconds * 1000) << c.reply;
        EXPECT_EQ(t.GetAccuracy(), c.accuracy) << c.reply;
    }
}

TEST(FtpTransferReplies, MfmtTimeIsUtcWhateverTheLocalZone)
{
    // The local zone is set eight hours from UTC, so any local-time conversion would shift the
    // formatted hour.
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    // The 999 ms are dropped, and -500 ms formats as the second before the epoch, so milliseconds
    // round toward the earlier second; an invalid timestamp gives an empty string.
    EXPECT_EQ(FormatMfmtTime(CTimestamp(int64_t{1709210096} * 1000 + 999, CTimestamp::milliseconds)),
              "20240229123456");
    EXPECT_EQ(FormatMfmtTime(CTimestamp(0, CTimestamp::seconds)), "19700101000000");
    EXPECT_EQ(FormatMfmtTime(CTimestamp(-500, CTimestamp::milliseconds)), "19691231235959");
    EXPECT_EQ(FormatMfmtTime(CTimestamp()), "");
    // What MDTM reads, MFMT writes back.
    EXPECT_EQ(FormatMfmtTime(ParseMdtmReply("213 20991231235959")), "20991231235959");
}

TEST(FtpTransferReplies, RefusedMkdirSaysTheDirectoryExists)
{
    const struct
    {
        wxString reply, path;
        bool exists;
    } cases[] = {
        {"550 Directory already exists", "/a/b", true},
        {"550 /a/b: File exists", "/a/b", true},
        {"550 /a/b: FILE EXISTS", "/a/b", true},
        {"521 \"/a/b\" already exists", "/a/b", true},
        // The words come from the path itself.
        {"550 /a/file exists: Permission denied", "/a/file exists", false},
        {"550 /a/already exists: No such file or directory", "/a/already exists", false},
        {"550 Permission denied", "/a/b", false},
        {"550", "/a/b", false},
    };
    for (const auto& c : cases) {
        // The "exists" phrases are matched in any case, with reply code 521 accepted as well as
        // 550; words that only repeat the path do not count, and a bare "550" is not enough.
        EXPECT_EQ(MkdirReplySaysExists(c.reply, c.path), c.exists) << c.reply;
    }
}

}  // namespace
