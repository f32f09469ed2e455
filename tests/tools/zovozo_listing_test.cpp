// Listing lines: each must give the client's facts reader the entry back
// exactly, whatever the name holds.

#include <gtest/gtest.h>

#include "zovozo/listing_format.h"

namespace ks::zovozo {
namespace {

// A regular file with every fact set; mode 0100644 carries file-type bits that the line drops,
// writing only 0644.
ListingEntry File(const std::string& name)
{
    ListingEntry e;
    e.name = name;
    e.size = 1234;
    e.modified = 1700000000;   // 2023-11-14 22:13:20 UTC
    e.mode = 0100644;
    e.owner = "alice";
    e.group = "staff";
    return e;
}

TEST(ZovozoListing, LinesCarryTimeFactsAndTheExactName)
{
    struct Case
    {
        ListingEntry entry;
        const char* line;
    };
    ListingEntry dir = File("sub dir/");
    dir.type = ListingEntry::Type::Directory;
    dir.mode = 040755;
    ListingEntry link = File("lnk -> x");
    link.type = ListingEntry::Type::Link;
    link.linkTarget = "/usr/lib";
    // A link target holding ';' or a blank would break the facts, so that line gives only
    // type=OS.unix=slink with no target.
    ListingEntry awkwardLink = File("l2");
    awkwardLink.type = ListingEntry::Type::Link;
    awkwardLink.linkTarget = "a;b c";
    // An entry with only a name yields just "0 type=file;" with no size, time or mode facts, and
    // the name keeps its outer blanks after the one separating space.
    ListingEntry bare;
    bare.name = "  lead and trail  ";
    // An owner with a blank and a group with ';' are left out; mode 0104755 keeps its set-user-ID
    // bit as 4755.
    ListingEntry odd = File("x");
    odd.owner = "domain users";
    odd.group = "g;1";
    odd.mode = 0104755;
    // The modify fact is the leading seconds again, as UTC digits YYYYMMDDHHMMSS; a directory line
    // has no size fact.
    const Case cases[] = {
        {File("plain.txt"),
         "1700000000 type=file;size=1234;modify=20231114221320;UNIX.mode=0644;UNIX.owner=alice;UNIX.group=staff; plain.txt"},
        {File("star*"), "1700000000 type=file;size=1234;modify=20231114221320;UNIX.mode=0644;UNIX.owner=alice;UNIX.group=staff; star*"},
        {File("q\"uote |"),
         "1700000000 type=file;size=1234;modify=20231114221320;UNIX.mode=0644;UNIX.owner=alice;UNIX.group=staff; q\"uote |"},
        {dir, "1700000000 type=dir;modify=20231114221320;UNIX.mode=0755;UNIX.owner=alice;UNIX.group=staff; sub dir/"},
        {link,
         "1700000000 type=OS.unix=slink:/usr/lib;size=1234;modify=20231114221320;UNIX.mode=0644;UNIX.owner=alice;"
         "UNIX.group=staff; lnk -> x"},
        {awkwardLink,
         "1700000000 type=OS.unix=slink;size=1234;modify=20231114221320;UNIX.mode=0644;UNIX.owner=alice;UNIX.group=staff; l2"},
        {bare, "0 type=file; " "  lead and trail  "},
        {odd, "1700000000 type=file;size=1234;modify=20231114221320;UNIX.mode=4755; x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatListingLine(c.entry), c.line) << c.entry.name;
    }
}

}  // namespace
}  // namespace ks::zovozo
