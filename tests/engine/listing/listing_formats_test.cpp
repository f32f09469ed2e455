// The common listing formats line by line: Unix ls, MLSD facts, DOS and
// EPLF. Each row is a real listing line and the entry it must give.

#include "engine/listing/directory_listing_parser.h"
#include "engine/listing/listing_token.h"

#include "support/listing_test_helpers.h"

#include <gtest/gtest.h>

namespace {

using ks::test::ExpectLine;
using ks::test::LineCase;

// The flag the rows expect for a directory; any other file expects 0.
constexpr int kDir = DIRENTRY_DIR;
// A link is expected with both the link bit and the directory bit, which is the rule the random
// test checks for every link entry.
constexpr int kLink = DIRENTRY_DIR | DIRENTRY_LINK;

class ListingFormats : public ::testing::Test
{
protected:
    // Expected times are local, so the zone is pinned before each test. MLSD modify times, read as
    // UTC, then convert the same way everywhere: 12:34:56 in December gives 13:34:56, and 12:00 in
    // July gives 14:00.
    void SetUp() override { ks::test::PinListingTimeZone(); }
};

TEST_F(ListingFormats, UnixLs)
{
    // Each row gives a line and the entry it must give: name, size, flags, time, permissions,
    // owner and group, link target. An empty entry means the line gives none. Here a yearless
    // date's year depends on its month and day: Jan 1 gives 2021 and Jun 17 gives 2020. Only a
    // link splits at the first " -> ", so a -> b -> c has target "b -> c". A device line takes the
    // minor number 3 as its size and keeps "1," with the owner. After 01.01.2020 the clock is not
    // read and stays in the name.
    const LineCase cases[] = {
        {"drwxr-xr-x 2 user group 4096 Jan 1 2020 dir",
         {"dir", 4096, kDir, "2020-01-01", "drwxr-xr-x", "user group", ""}},
        {"-rw-r--r-- 1 user 123 Jan 1 12:00 file",
         {"file", 123, 0, "2021-01-01 12:00", "-rw-r--r--", "user", ""}},
        {"-rw-r--r--   1 owner    group        17 Jun 17 09:30 last year",
         {"last year", 17, 0, "2020-06-17 09:30", "-rw-r--r--", "owner group", ""}},
        {"lrwxrwxrwx 1 u g 7 Jan 1 2020 lnk -> target",
         {"lnk", 7, kLink, "2020-01-01", "lrwxrwxrwx", "u g", "target"}},
        {"lrwxrwxrwx 1 u g 7 Jan 1 2020 a -> b -> c",
         {"a", 7, kLink, "2020-01-01", "lrwxrwxrwx", "u g", "b -> c"}},
        {"-rw-r--r-- 1 u g 10 Jan 1 2020 a -> b", {"a -> b", 10, 0, "2020-01-01", "-rw-r--r--", "u g", ""}},
        {"-rwxr-xr-x 1 u g 10 Jan 1 2020 prog*", {"prog", 10, 0, "2020-01-01", "-rwxr-xr-x", "u g", ""}},
        {"drwxr-xr-x 1 u g 10 Jan 1 2020 sub/", {"sub", 10, kDir, "2020-01-01", "drwxr-xr-x", "u g", ""}},
        {"prw-r--r-- 1 u g 0 Jan 1 2020 fifo|", {"fifo", 0, 0, "2020-01-01", "prw-r--r--", "u g", ""}},
        // Owner or group running into the size.
        {"-rw-r--r-- 1 owner group12345678 Jan 1 2020 f",
         {"f", 12345678, 0, "2020-01-01", "-rw-r--r--", "owner group", ""}},
        // No link count.
        {"-rw-r--r-- user group 10 Jan 1 2020 f", {"f", 10, 0, "2020-01-01", "-rw-r--r--", "user group", ""}},
        // No group.
        {"-rw-r--r-- 1 user 10 Jan 1 2020 f", {"f", 10, 0, "2020-01-01", "-rw-r--r--", "user", ""}},
        // Sizes with units, as ls -h prints them.
        {"drwxr-xr-x 2 u g 1.5K Jan 1 2020 d", {"d", 1536, kDir, "2020-01-01", "drwxr-xr-x", "u g", ""}},
        {"-rw-r--r-- 1 u g 12KB Jan 1 2020 f", {"f", 12288, 0, "2020-01-01", "-rw-r--r--", "u g", ""}},
        {"-rw-r--r-- 1 u g 2G Jan 1 2020 f", {"f", 2147483648LL, 0, "2020-01-01", "-rw-r--r--", "u g", ""}},
        {"crw-rw-rw- 1 root root 1, 3 Jan 1 2020 null",
         {"null", 3, 0, "2020-01-01", "crw-rw-rw-", "root root 1,", ""}},
        {"- rw-r--r-- u g 10 Jan 1 2020 f", {"f", 10, 0, "2020-01-01", "- rw-r--r--", "u g", ""}},
        // Dates in other languages and orders.
        {"-rw-r--r-- 1 u g 10 1. M\xC3\xA4r 2020 f", {"f", 10, 0, "2020-03-01", "-rw-r--r--", "u g", ""}},
        {"-rw-r--r-- 1 u g 10 5 sept. 2019 f", {"f", 10, 0, "2019-09-05", "-rw-r--r--", "u g", ""}},
        {"-rw-r--r-- 1 u g 10 2020-01-01 10:30 f", {"f", 10, 0, "2020-01-01 10:30", "-rw-r--r--", "u g", ""}},
        {"-rw-r--r-- 1 u g 10 Jan 1, 2020 10:30 f", {"f", 10, 0, "2020-01-01 10:30", "-rw-r--r--", "u g", ""}},
        {"-rw-r--r-- 1 u g 10 01.01.2020 10:30 f", {"10:30 f", 10, 0, "2020-01-01", "-rw-r--r--", "u g", ""}},
        {"-rw-r--r-- 1 u g 10 2020\xE5\xB9\xB4 1\xE6\x9C\x88 5\xE6\x97\xA5 f",
         {"f", 10, 0, "2020-01-05", "-rw-r--r--", "u g", ""}},
        // Cyrillic month names in UTF-8 are not in the table: the date is
        // not read and the line goes to the recogniser without a date.
        {"-rw-r--r-- 1 u g 10 \xD1\x8F\xD0\xBD\xD0\xB2 1 2020 f",
         {"\xD1\x8F\xD0\xBD\xD0\xB2 1 2020 f", 10, 0, "", "-rw-r--r--", "u g", ""}},
        // Without a date: the last resort.
        {"-rw-r--r-- 1 u g 10 name", {"name", 10, 0, "", "-rw-r--r--", "u g", ""}},
        // Rejected.
        {"-rw-r--r-- 1 user 5 file", {}},
        {"xrw-r--r-- 1 u g 10 Jan 1 2020 f", {}},
        {"drwxr-xr-x 2 u g 4096 Jan 1 2020 .", {}},
        {"drwxr-xr-x 2 u g 4096 Jan 1 2020 ..", {}},
    };
    for (const auto& c : cases) {
        ExpectLine(c);
    }
}

TEST_F(ListingFormats, MlsdFacts)
{
    // Fact names match in any case, and the last fact needs no semicolon. A modify time keeps the
    // precision it is given, from 14 digits giving seconds down to 8 giving a date, and drops a
    // fraction. Modify wins over create in either order. unix.mode joins perm in parentheses in
    // either order, unix.user is kept over unix.uid, and a lone group leaves a leading blank. Only
    // the one blank after the facts is cut from the name. cdir, pdir, a bad size or time, or a
    // fact with no '=' or no name rejects the line.
    const LineCase cases[] = {
        {"type=file;size=1024;modify=20201225123456;perm=r; notes.txt",
         {"notes.txt", 1024, 0, "2020-12-25 13:34:56", "r", "", ""}},
        {"type=file;modify=20200701120000; summer", {"summer", -1, 0, "2020-07-01 14:00:00", "", "", ""}},
        {"type=file;modify=20201225123456.789; fraction", {"fraction", -1, 0, "2020-12-25 13:34:56", "", "", ""}},
        {"type=file;modify=202012251234; minutes", {"minutes", -1, 0, "2020-12-25 13:34", "", "", ""}},
        {"type=file;modify=2020122512; hours", {"hours", -1, 0, "2020-12-25 13", "", "", ""}},
        {"type=dir;modify=20200101; sub", {"sub", -1, kDir, "2020-01-01", "", "", ""}},
        {"Type=DIR;Size=0; Upper", {"Upper", 0, kDir, "", "", "", ""}},
        {"type=OS.unix=slink:/usr/lib;size=10; lib", {"lib", 10, kLink, "", "", "", "/usr/lib"}},
        {"type=OS.unix=symlink; nolink", {"nolink", -1, kLink, "", "", "", ""}},
        {"perm=r;unix.mode=0644; a", {"a", -1, 0, "", "r (0644)", "", ""}},
        {"unix.mode=0644;perm=r; b", {"b", -1, 0, "", "r (0644)", "", ""}},
        {"type=file;unix.owner=alice;unix.group=staff; c", {"c", -1, 0, "", "", "alice staff", ""}},
        {"type=file;unix.uid=1000;unix.gid=100; d", {"d", -1, 0, "", "", "1000 100", ""}},
        {"type=file;unix.user=bob;unix.uid=1000;unix.gid=100; e", {"e", -1, 0, "", "", "bob 100", ""}},
        {"type=file;unix.group=staff; f", {"f", -1, 0, "", "", " staff", ""}},
        {"type=file;create=20200101000000;modify=20201225123456; g",
         {"g", -1, 0, "2020-12-25 13:34:56", "", "", ""}},
        {"type=file;modify=20201225123456;create=20200101000000; h",
         {"h", -1, 0, "2020-12-25 13:34:56", "", "", ""}},
        {"type=file;create=20200101; i", {"i", -1, 0, "2020-01-01", "", "", ""}},
        {"type=file;x.unknown=1; j", {"j", -1, 0, "", "", "", ""}},
        {"size=5 k", {"k", 5, 0, "", "", "", ""}},
        {"type=file;   spaced name", {"  spaced name", -1, 0, "", "", "", ""}},
        {"type=file; a;b=c", {"a;b=c", -1, 0, "", "", "", ""}},
        {"type=cdir;modify=20200101000000; /home/user", {}},
        {"type=pdir; ..", {}},
        {"type=file;size=1x; bad size", {}},
        {"type=file;modify=2020; bad time", {}},
        {"type=file;modify=20201301; bad month", {}},
        {"ab;type=file; too short", {}},
        {"abc;type=file; no equals", {}},
        {"=xyz;type=file; empty fact name", {}},
    };
    for (const auto& c : cases) {
        ExpectLine(c);
    }
}

TEST_F(ListingFormats, DosDir)
{
    // Dates come month-first, year-first or day-first, with ',' or '.' grouping thousands in the
    // size. 12:30AM gives 00:30 and 12:30PM stays 12:30. pm may be lowercase, but <dir> may not.
    const LineCase cases[] = {
        {"01-31-20 10:15PM <DIR> My Folder", {"My Folder", -1, kDir, "2020-01-31 22:15", "", "", ""}},
        {"2020-01-31 22:15 1,234,567 a.txt", {"a.txt", 1234567, 0, "2020-01-31 22:15", "", "", ""}},
        {"31.01.2020 10:15 1.234.567 b.txt", {"b.txt", 1234567, 0, "2020-01-31 10:15", "", "", ""}},
        {"12-25-2020  12:30AM        10 midnight", {"midnight", 10, 0, "2020-12-25 00:30", "", "", ""}},
        {"12-25-2020  12:30PM        10 noon", {"noon", 10, 0, "2020-12-25 12:30", "", "", ""}},
        {"12-25-2020  10:15pm        10 lower", {"lower", 10, 0, "2020-12-25 22:15", "", "", ""}},
        {"12-25-2020  10:15:30       0 secs", {"secs", 0, 0, "2020-12-25 10:15:30", "", "", ""}},
        {"12-25-2020 10:15 <dir> lowercase", {}},
        {"12-25-2020 10:15 1x2 bad", {}},
    };
    for (const auto& c : cases) {
        ExpectLine(c);
    }
}

TEST_F(ListingFormats, Eplf)
{
    // After '+' come comma-separated facts, then a tab and the name with its blanks kept. s is the
    // size, / a directory, m a time in seconds, and up the permissions without its prefix; i and r
    // leave the entry unchanged. An m with no digits rejects the line.
    const LineCase cases[] = {
        {"+s280,r,,\tnotes.txt", {"notes.txt", 280, 0, "", "", "", ""}},
        {"+/,m1577836800,\tdocs", {"docs", -1, kDir, "2020-01-01 01:00:00", "", "", ""}},
        {"+i8388621.48594,m825718503,r,s280,up644,\tdjb.html",
         {"djb.html", 280, 0, "1996-03-01 23:15:03", "644", "", ""}},
        {"+s12\tname with  blanks", {"name with  blanks", 12, 0, "", "", "", ""}},
        {"+m,\tno digits", {}},
    };
    for (const auto& c : cases) {
        ExpectLine(c);
    }
}

TEST_F(ListingFormats, SizeWithUnit)
{
    // Units are powers of 1024, so 1.5K gives 1536 and 1m gives 1048576. A bare fraction is cut,
    // 2.5 giving 2. A lone KB gives 0, but a lone B or K fails. A comma is no decimal point, and a
    // value past the int64 range fails.
    const struct
    {
        const wchar_t* text;
        // -1 means none. With 512, a bare number or one with B counts blocks: 100 gives 51200, 1.5
        // gives 768 and 12B gives 6144.
        int64_t blockSize;
        int64_t expected;  // -2: rejected
    } cases[] = {
        {L"100", -1, 100},   {L"100", 512, 51200}, {L"1.5K", -1, 1536}, {L"12KB", -1, 12288},
        {L"2.5", -1, 2},     {L"1.5", 512, 768},   {L"KB", -1, 0},      {L"12B", -1, 12},
        {L"12B", 512, 6144}, {L"1m", -1, 1048576}, {L"1T", -1, 1099511627776LL},
        {L"1.2.3", -1, -2},  {L"12X", -1, -2},     {L"B", -1, -2},      {L"K", -1, -2},
        {L"1,5K", -1, -2},   {L"99999999999T", -1, -2}, {L"99999999999999999999", -1, -2},
    };
    for (const auto& c : cases) {
        const CListingToken token(c.text, wcslen(c.text));
        // Starts at the rejection mark, so a failing row also proves the call left size unwritten.
        int64_t size = -2;
        const bool ok = ParseSizeWithUnit(token, size, c.blockSize);
        EXPECT_EQ(ok, c.expected != -2) << wxString(c.text);
        EXPECT_EQ(size, c.expected) << wxString(c.text);
    }
}

}  // namespace
