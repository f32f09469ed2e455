// Listings of host systems line by line: VMS, IBM, the MVS family, z/VM,
// HP NonStop, OS-9, WFTP and the "other" shapes. Recognisers that belong to
// one server type must stay silent for every other type.

#include "engine/listing/directory_listing_parser.h"

#include "support/listing_test_helpers.h"

#include <gtest/gtest.h>

namespace {

using ks::test::ExpectLine;
using ks::test::LineCase;

// The flag the directory rows expect; other files expect 0.
constexpr int kDir = DIRENTRY_DIR;

class ListingHostFormats : public ::testing::Test
{
protected:
    // Pinned so that times given in seconds, as in the first Other rows, give the same local text
    // on every machine.
    void SetUp() override { ks::test::PinListingTimeZone(); }
};

TEST_F(ListingHostFormats, Vms)
{
    // Rows naming a server type are parsed as that type. Sizes count 512-byte blocks unless they
    // carry a unit: 1/4 uses the 1 and gives 512, 12 gives 6144, and 1.5KB gives 1536. A .DIR
    // suffix marks a directory and is cut, along with a version ;1; a ;2 stays unless the type is
    // VMS. ^. is a dot in the name, and words after the permissions join the owner.
    const LineCase cases[] = {
        {"NAME.DIR;1 1/4 25-DEC-2020 12:34:56 [GROUP,OWNER] (RWED,RWED,RE,)",
         {"NAME", 512, kDir, "2020-12-25 12:34:56", "RWED,RWED,RE,", "GROUP,OWNER", ""}},
        {"FILE.TXT;3 12 25-DEC-2020", {"FILE.TXT;3", 6144, 0, "2020-12-25", "", "", ""}},
        {"A^.B.TXT;1 1 1-JAN-2020 10:00", {"A.B.TXT;1", 512, 0, "2020-01-01 10:00", "", "", ""}},
        {"NAME.DIR;2 1 25-DEC-2020 10:00", {"NAME;2", 512, kDir, "2020-12-25 10:00", "", "", ""}},
        {"NAME.DIR;2 1 25-DEC-2020 10:00", {"NAME", 512, kDir, "2020-12-25 10:00", "", "", ""}, VMS},
        {"FILE.TXT;1 [SYSTEM] 5 25-DEC-2020 10:00", {"FILE.TXT;1", 2560, 0, "2020-12-25 10:00", "", "SYSTEM", ""}},
        {"FILE.TXT;1 1.5KB 25-DEC-2020 10:00 [A,B] (RWED)",
         {"FILE.TXT;1", 1536, 0, "2020-12-25 10:00", "RWED", "A,B", ""}},
        {"FILE.TXT;1 12/31/2020 10:00 5 [A]", {"FILE.TXT;1", 2560, 0, "2020-12-31 10:00", "", "A", ""}},
        {"FILE.TXT;1 5 25-DEC-2020 10:00 SYSTEM (RWED,RWED,,)",
         {"FILE.TXT;1", 2560, 0, "2020-12-25 10:00", "RWED,RWED,,", "SYSTEM", ""}},
        {"FILE.TXT;1 5/10 25-DEC-2020 10:00:00 [GROUP,OWNER] (RWED) extra",
         {"FILE.TXT;1", 2560, 0, "2020-12-25 10:00:00", "RWED", "GROUP,OWNER extra", ""}},
        {"FILE.TXT;1 5 25-DEC-2020 [A", {}},
        {"FILE.TXT;1 /5 25-DEC-2020 10:00", {}},
        {"FILE.TXT;1 OWNER 5 25-DEC-2020", {}},
    };
    for (const auto& c : cases) {
        ExpectLine(c);
    }
}

TEST_F(ListingHostFormats, Other)
{
    // A mode starting 040 marks a directory, as do DIR and a trailing <DIR>. With two unknown
    // words before the date, <DIR> stays in the name. Two-digit years 20 and 19 read as 2020 and
    // 2019. A time that is not a number, or day 32, rejects the line.
    const LineCase cases[] = {
        {"100644 1000 100 4096 1577836800 file", {"file", 4096, 0, "2020-01-01 01:00:00", "100644", "1000 100", ""}},
        {"040755 1000 100 4096 1577836800 dir", {"dir", 4096, kDir, "2020-01-01 01:00:00", "040755", "1000 100", ""}},
        {"1234 Jan 15 2020 10:00 file.txt", {"file.txt", 1234, 0, "2020-01-15 10:00", "", "", ""}},
        {"1234 Jan 15 20 10:00 dir/", {"dir", 1234, kDir, "2020-01-15 10:00", "", "", ""}},
        {"0 DIR 12-31-19 10:00 Folder", {"Folder", 0, kDir, "2019-12-31 10:00", "", "", ""}},
        {"345 12-31-19 10:00 Notes <DIR>", {"Notes", 345, kDir, "2019-12-31 10:00", "", "", ""}},
        {"345 A B 12-31-19 10:00 Notes <DIR>", {"Notes <DIR>", 345, 0, "2019-12-31 10:00", "", "", ""}},
        {"100644 1000 100 4096 x file", {}},
        {"1234 Jan 32 2020 10:00 file", {}},
    };
    for (const auto& c : cases) {
        ExpectLine(c);
    }
}

TEST_F(ListingHostFormats, IbmWftpAndOs9)
{
    // IBM rows take the owner from the first word and cut the slash after a *DIR name. OS-9 rows
    // read a yy/mm/dd date with 99 as 1999, drop the clock, and take the d in the permissions as a
    // directory. They fail unless the first word is two numbers joined by a dot.
    const LineCase cases[] = {
        {"QSYS 8192 01/01/20 10:00:00 *DIR /QSYS.LIB/",
         {"/QSYS.LIB", 8192, kDir, "2020-01-01 10:00:00", "", "QSYS", ""}},
        {"USER1 1024 12/25/20 10:00:00 *STMF /home/user1/file.txt",
         {"/home/user1/file.txt", 1024, 0, "2020-12-25 10:00:00", "", "USER1", ""}},
        {"readme.txt 1234 10/19/03 Sun. 10:26PM", {"readme.txt", 1234, 0, "2003-10-19 22:26", "", "", ""}},
        {"0.0 20/01/31 1000 d-ewrewr 2 512 DIRNAME", {"DIRNAME", 512, kDir, "2020-01-31", "d-ewrewr", "0.0", ""}},
        {"3.11 99/12/31 2359 ----r-wr 0 1234 file.txt",
         {"file.txt", 1234, 0, "1999-12-31", "----r-wr", "3.11", ""}},
        {"3.x 99/12/31 2359 ----r-wr 0 1234 file.txt", {}},
    };
    for (const auto& c : cases) {
        ExpectLine(c);
    }
}

TEST_F(ListingHostFormats, MvsDatasetsAndMembers)
{
    // PO and PO-E datasets are directories without a size. **NONE** leaves the time empty, and Ext
    // may run into Used, but a missing Used rejects the line. The member row takes its time from
    // the second date and the clock.
    const LineCase cases[] = {
        {"Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname", {}},
        {"WYOSPT 3390   2003/05/21  1  200  FB      80  8000  PS  WYOSPT.PAYROLL",
         {"WYOSPT.PAYROLL", 100, 0, "2003-05-21", "", "", ""}},
        {"WYOSPT 3390   2003/05/21  1  200  FB      80  8000  PO  WYOSPT.LIB",
         {"WYOSPT.LIB", -1, kDir, "2003-05-21", "", "", ""}},
        {"WYOSPT 3390   2003/05/21  1  200  U        0  6160  PO-E  WYOSPT.LOADLIB",
         {"WYOSPT.LOADLIB", -1, kDir, "2003-05-21", "", "", ""}},
        {"WYOSPT 3390 **NONE** 1 ???? FB 80 8000 PS NO.DATE", {"NO.DATE", 100, 0, "", "", "", ""}},
        {"WYOSPT 3390 2003/05/21 123456 FB 80 8000 PS RUN.TOGETHER",
         {"RUN.TOGETHER", 100, 0, "2003-05-21", "", "", ""}},
        {"SYSVOL 3390 VSAM MY.CLUSTER", {"MY.CLUSTER", -1, 0, "", "", "", ""}},
        {"WYOSPT 3390 2003/05/21 1 FB 80 8000 PS X", {}},
        {"MEMBER1 01.01 2020/01/31 2020/02/01 10:00 100 100 0 USER1",
         {"MEMBER1", 100, 0, "2020-02-01 10:00", "", "", ""}},
    };
    for (const auto& c : cases) {
        ExpectLine(c);
    }
}

TEST_F(ListingHostFormats, MvsOnlyShapesNeedTheMvsServerType)
{
    // Migrated must be capitalised and followed by one name. The record rows read the size as hex,
    // 00001A giving 26, so 00001G fails; FO must be letters, not F and zero. Tape matches in any
    // case, and an extra word fails.
    const LineCase cases[] = {
        {"Migrated SOME.DATASET", {"SOME.DATASET", -1, 0, "", "", "", ""}, MVS},
        {"Migrated SOME.DATASET", {}, DEFAULT},
        {"Migrated SOME.DATASET", {}, UNIX},
        {"migrated A B", {}, MVS},
        {"ABCD 00001A 000010 00 FO 31 ANY", {"ABCD", 26, 0, "", "", "", ""}, MVS},
        {"ABCD 00001A 000010 00 FO RN ANY 24", {"ABCD", 26, 0, "", "", "", ""}, MVS},
        {"ABCD 00001A 000010 00 FO 31 ANY", {}, DEFAULT},
        {"ABCD 00001A 000010 00 F0 31 ANY", {}, MVS},
        {"ABCD 00001G 000010 00 FO 31 ANY", {}, MVS},
        {"MEMBER", {"MEMBER", -1, 0, "", "", "", ""}, MVS},
        {"VOL001 Tape DATASET.NAME", {"DATASET.NAME", -1, 0, "", "", "", ""}, MVS},
        {"VOL001 TAPE DATASET.NAME", {"DATASET.NAME", -1, 0, "", "", "", ""}, MVS},
        {"VOL001 Tape DATASET.NAME", {}, DEFAULT},
        {"VOL001 Tape DATASET.NAME X", {}, MVS},
    };
    for (const auto& c : cases) {
        ExpectLine(c);
    }
}

TEST_F(ListingHostFormats, ZvmAndNonStopOnlyForTheirServerTypes)
{
    // z/VM rows join name and type with a dot and multiply record length by record count, 80 times
    // 25 giving 2000. NonStop rows take owner and group from one or two words and the permissions
    // from the last word. An extra word fails on either type.
    const LineCase cases[] = {
        {"PROFILE EXEC V 80 25 1 2020-01-31 10:00:00 OWNER",
         {"PROFILE.EXEC", 2000, 0, "2020-01-31 10:00:00", "", "OWNER", ""}, ZVM},
        {"PROFILE EXEC F 80 25 1 20/01/31 10:00:00 OWNER",
         {"PROFILE.EXEC", 2000, 0, "2020-01-31 10:00:00", "", "OWNER", ""}, ZVM},
        {"PROFILE EXEC V 80 25 1 2020-01-31 10:00:00 OWNER", {}, DEFAULT},
        {"PROFILE EXEC V 80 25 1 2020-01-31 10:00:00 OWNER EXTRA", {}, ZVM},
        {"PROFILE EXEC X 80 25 1 2020-01-31 10:00:00 OWNER", {}, ZVM},
        {"EMPFILE 101 4096 25-Dec-20 10:00:00 1,2 NUNU",
         {"EMPFILE", 4096, 0, "2020-12-25 10:00:00", "NUNU", "1,2", ""}, HPNONSTOP},
        {"EMPFILE 101 4096 25-Dec-20 10:00:00 SUPER, SUPER NUNU",
         {"EMPFILE", 4096, 0, "2020-12-25 10:00:00", "NUNU", "SUPER, SUPER", ""}, HPNONSTOP},
        {"EMPFILE 101 4096 25-Dec-20 10:00:00 1,2 NUNU", {}, DEFAULT},
        {"EMPFILE 101 4096 25-Dec-20 10:00:00 1,2 NUNU X", {}, HPNONSTOP},
        // Other formats still work on these servers.
        {"-rw-r--r-- 1 u g 10 Jan 1 2020 f", {"f", 10, 0, "2020-01-01", "-rw-r--r--", "u g", ""}, ZVM},
    };
    for (const auto& c : cases) {
        ExpectLine(c);
    }
}

}  // namespace
