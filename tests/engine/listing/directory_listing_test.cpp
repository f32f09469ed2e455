/*
 * Unit tests for CDirentry and CDirectoryListing. They cover copying entries and listings, the
 * case-sensitive and case-insensitive name lookups, and how RemoveEntry, SetCount, Assign and
 * DropNameIndexes change the count, the flags and later lookups. The helpers build listings whose
 * entries all have size 100, so a test can tell them apart from the default entries that SetCount
 * adds, which have size 0. Several tests check that two copies share entries and name indexes
 * until one copy is written. The last test does this across two threads so a sanitizer build can
 * report shared data that is written or freed under a reader.
 */
#include "engine/listing/directory_listing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Builds names from UTF-8 bytes, so non-ASCII test names do not depend on how the source file is
// read.
wxString U(const char* utf8)
{
    return wxString::FromUTF8(utf8);
}

CRefcountObject<CDirentry> Entry(const wxString& name, int flags = 0, const char* perms = "", const char* owner = "")
{
    CRefcountObject<CDirentry> entry;
    entry.Get().name = name;
    entry.Get().flags = flags;
    entry.Get().size = 100;
    entry.Get().permissions = CRefcountObject<wxString>(perms);
    entry.Get().ownerGroup = CRefcountObject<wxString>(owner);
    return entry;
}

CDirectoryListing Listing(const std::vector<wxString>& names)
{
    std::deque<CRefcountObject<CDirentry>> entries;
    for (const wxString& name : names) {
        entries.push_back(Entry(name));
    }
    CDirectoryListing listing;
    listing.m_path = CServerPath("/dir", UNIX);
    listing.Assign(entries);
    return listing;
}

// GetFilenames appends to the vector, so starting from an empty one yields exactly the listing's
// names, in order.
std::vector<wxString> Names(const CDirectoryListing& listing)
{
    std::vector<wxString> names;
    listing.GetFilenames(names);
    return names;
}

// The permission and owner texts are shared between copies, but the link target is not. Writing
// through the original's permissions.Get() leaves the copy reading the old text, so Get() must
// separate the two before it writes.
TEST(Direntry, CopySharesTextsAndOwnsTheLinkTarget)
{
    CDirentry entry;
    entry.name = "link";
    entry.flags = DIRENTRY_LINK;
    entry.permissions = CRefcountObject<wxString>("lrwxrwxrwx");
    entry.SetLinkTarget("/target");

    CDirentry copy = entry;
    EXPECT_TRUE(copy.permissions.SameObject(entry.permissions));
    EXPECT_TRUE(copy.ownerGroup.SameObject(entry.ownerGroup));
    EXPECT_EQ(copy.GetLinkTarget(), "/target");

    entry.SetLinkTarget("/elsewhere");
    entry.permissions.Get() = "changed";
    EXPECT_EQ(copy.GetLinkTarget(), "/target");
    EXPECT_EQ(*copy.permissions, "lrwxrwxrwx");

    // Copy assignment behaves like copy construction: clearing the source's link target afterwards
    // leaves the assigned entry's target intact.
    CDirentry assigned;
    assigned = copy;
    copy.ClearLinkTarget();
    EXPECT_TRUE(assigned.HasLinkTarget());
    EXPECT_EQ(assigned.GetLinkTarget(), "/target");
    EXPECT_FALSE(copy.HasLinkTarget());
    EXPECT_TRUE(copy.GetLinkTarget().empty());
}

// Two default entries each get their own empty permissions string, and within one entry
// permissions and ownerGroup are separate objects.
TEST(Direntry, DefaultEntriesHaveTextsOfTheirOwn)
{
    const CDirentry a;
    const CDirentry b;
    EXPECT_EQ(a.size, 0);
    EXPECT_EQ(a.flags, 0);
    EXPECT_FALSE(a.HasLinkTarget());
    EXPECT_FALSE(a.HasDate());
    EXPECT_TRUE(a.permissions->empty());
    EXPECT_FALSE(a.permissions.SameObject(b.permissions));
    EXPECT_FALSE(a.permissions.SameObject(a.ownerGroup));
}

// Only day accuracy counts as a date without a time; every finer accuracy reports HasTime. The
// streamed accuracy names the failing case.
TEST(Direntry, DateAndTimeFollowTheAccuracy)
{
    const struct
    {
        CTimestamp::accuracy accuracy;
        bool hasTime;
    } cases[] = {{CTimestamp::days, false},
                 {CTimestamp::hours, true},
                 {CTimestamp::minutes, true},
                 {CTimestamp::seconds, true},
                 {CTimestamp::milliseconds, true}};
    for (const auto& c : cases) {
        CDirentry entry;
        entry.time = CTimestamp(int64_t{1700000000000}, c.accuracy);
        EXPECT_TRUE(entry.HasDate());
        EXPECT_EQ(entry.HasTime(), c.hasTime) << int(c.accuracy);
    }
}

TEST(DirectoryListing, DefaultIsEmpty)
{
    const CDirectoryListing listing;
    EXPECT_EQ(listing.GetCount(), 0u);
    EXPECT_EQ(listing.m_flags, 0u);
    EXPECT_TRUE(listing.m_path.empty());
    EXPECT_FALSE(listing.m_firstListTime.GetTime().IsValid());
    EXPECT_EQ(listing.FindFileCaseSensitive(""), -1);
    EXPECT_EQ(listing.FindFileCaseInsensitive("x"), -1);
    EXPECT_TRUE(Names(listing).empty());
}

// "same" sits at 1 and 3, and lookups return the first, 1. Case-insensitive "README" matches
// "ReadMe" at 4 before the exact spelling at 6. A trailing blank is not trimmed, so "readme "
// fails.
TEST(DirectoryListing, LookupsFindTheFirstOfEqualNames)
{
    const CDirectoryListing listing = Listing({"b", "same", "x", "same", "ReadMe", "readme", "README"});

    EXPECT_EQ(listing.FindFileCaseSensitive("same"), 1);
    EXPECT_EQ(listing.FindFileCaseInsensitive("SAME"), 1);
    EXPECT_EQ(listing.FindFileCaseSensitive("readme"), 5);
    EXPECT_EQ(listing.FindFileCaseSensitive("README"), 6);
    EXPECT_EQ(listing.FindFileCaseInsensitive("README"), 4);
    EXPECT_EQ(listing.FindFileCaseSensitive("Same"), -1);
    EXPECT_EQ(listing.FindFileCaseSensitive("sam"), -1);
    EXPECT_EQ(listing.FindFileCaseInsensitive("readme "), -1);

    // Once everything is indexed the answers stay the same.
    EXPECT_EQ(listing.FindFileCaseSensitive("same"), 1);
    EXPECT_EQ(listing.FindFileCaseInsensitive("rEaDmE"), 4);
    EXPECT_EQ(listing.FindFileCaseSensitive("b"), 0);
}

// Case folding must also work for letters outside ASCII. The last check shows that case-sensitive
// lookup does not fold them.
TEST(DirectoryListing, CaseInsensitiveLookupBeyondAscii)
{
    const CDirectoryListing listing = Listing({U("stra\xc3\x9f" "e"), U("\xc3\xa4rger"), U("\xce\xa3\xce\xbf\xcf\x86")});
    EXPECT_EQ(listing.FindFileCaseInsensitive(U("\xc3\x84RGER")), 1);
    EXPECT_EQ(listing.FindFileCaseInsensitive(U("\xcf\x83\xce\x9f\xce\xa6")), 2);
    EXPECT_EQ(listing.FindFileCaseSensitive(U("\xc3\x84rger")), -1);
}

TEST(DirectoryListing, RemoveEntryRenumbersAndMarks)
{
    std::deque<CRefcountObject<CDirentry>> entries{Entry("a"), Entry("b"), Entry("sub", DIRENTRY_DIR)};
    CDirectoryListing listing;
    listing.Assign(entries);
    ASSERT_EQ(listing.FindFileCaseSensitive("b"), 1);  // index built before the removal

    // Index 3 is one past the end: RemoveEntry returns false and changes neither the count nor the
    // unsure flags.
    EXPECT_FALSE(listing.RemoveEntry(3));
    EXPECT_EQ(listing.GetCount(), 3u);
    EXPECT_EQ(listing.m_flags & LISTING_UNSURE_MASK, 0u);

    // Removing the file "a" sets LISTING_FILE_REMOVED, and the index built earlier is renumbered:
    // "b" moves from 1 to 0 and "sub" from 2 to 1.
    EXPECT_TRUE(listing.RemoveEntry(0));
    EXPECT_EQ(listing.m_flags & LISTING_UNSURE_MASK, unsigned(LISTING_FILE_REMOVED));
    EXPECT_EQ(listing.GetCount(), 2u);
    EXPECT_EQ(listing.FindFileCaseSensitive("b"), 0);
    EXPECT_EQ(listing.FindFileCaseInsensitive("SUB"), 1);
    EXPECT_EQ(listing.FindFileCaseSensitive("a"), -1);

    // Removing the directory at 1 adds LISTING_DIR_REMOVED next to the file flag already set.
    EXPECT_TRUE(listing.RemoveEntry(1));
    EXPECT_EQ(listing.m_flags & LISTING_UNSURE_MASK, unsigned(LISTING_FILE_REMOVED | LISTING_DIR_REMOVED));
    EXPECT_EQ(Names(listing), std::vector<wxString>{"b"});
}

TEST(DirectoryListing, SetCountKeepsOrDropsTheIndexes)
{
    CDirectoryListing listing = Listing({"a", "b", "c"});
    ASSERT_EQ(listing.FindFileCaseSensitive("c"), 2);
    ASSERT_EQ(listing.FindFileCaseInsensitive("C"), 2);

    // Growing keeps earlier answers; the new entry is found once named.
    listing.SetCount(4);
    EXPECT_EQ(listing.FindFileCaseSensitive("b"), 1);
    EXPECT_EQ(listing[3].name, "");
    EXPECT_EQ(listing[3].size, 0);
    // Renaming through non-const operator[] is enough for later lookups in both indexes to find
    // the new name.
    listing[3].name = "d";
    EXPECT_EQ(listing.FindFileCaseSensitive("d"), 3);
    EXPECT_EQ(listing.FindFileCaseInsensitive("D"), 3);

    // Shrinking forgets names that are gone, also after growing again.
    listing.SetCount(2);
    EXPECT_EQ(listing.FindFileCaseSensitive("c"), -1);
    EXPECT_EQ(listing.FindFileCaseInsensitive("D"), -1);
    // The entry that comes back at 2 is a new default one, so the old name "c" stays unknown.
    listing.SetCount(3);
    EXPECT_EQ(listing.FindFileCaseSensitive("c"), -1);
    EXPECT_EQ(listing.FindFileCaseSensitive("b"), 1);

    listing.SetCount(0);
    EXPECT_EQ(listing.GetCount(), 0u);
    EXPECT_EQ(listing.FindFileCaseSensitive("a"), -1);
    listing.SetCount(1);
    EXPECT_EQ(listing.FindFileCaseSensitive("a"), -1);
    // After shrinking to 0 and growing to 1, the only entry has an empty name, so "" matches at 0.
    EXPECT_EQ(listing.FindFileCaseSensitive(""), 0);
}

TEST(DirectoryListing, AssignRecomputesTheHasFlags)
{
    CDirectoryListing listing;
    std::deque<CRefcountObject<CDirentry>> first{Entry("d", DIRENTRY_DIR, "drwxr-xr-x", "ftp ftp")};
    // The first Assign sets all three HAS flags from the single directory entry, which has both
    // permissions and owner text.
    listing.Assign(first);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(listing.m_flags, unsigned(LISTING_HAS_DIRS | LISTING_HAS_PERMS | LISTING_HAS_OWNER_GROUP));

    listing.m_flags |= LISTING_FAILED | LISTING_FILE_ADDED;
    std::deque<CRefcountObject<CDirentry>> second{Entry("f1"), Entry("f2", 0, "", "ftp ftp")};
    // Assign recomputes the HAS flags from the new entries: neither file is a directory or has
    // permissions, and only f2 has an owner. The hand-set LISTING_FAILED and LISTING_FILE_ADDED
    // survive.
    listing.Assign(second);
    EXPECT_EQ(listing.GetCount(), 2u);
    EXPECT_EQ(listing.m_flags, unsigned(LISTING_FAILED | LISTING_FILE_ADDED | LISTING_HAS_OWNER_GROUP));
    EXPECT_EQ(Names(listing), (std::vector<wxString>{"f1", "f2"}));
    EXPECT_EQ(listing.FindFileCaseSensitive("d"), -1);
}

TEST(DirectoryListing, GetFilenamesAppends)
{
    const CDirectoryListing listing = Listing({"x", "y"});
    std::vector<wxString> names{"before"};
    listing.GetFilenames(names);
    EXPECT_EQ(names, (std::vector<wxString>{"before", "x", "y"}));
}

TEST(DirectoryListing, WritingOneCopyLeavesTheOtherAlone)
{
    CDirectoryListing original = Listing({"a", "b", "c"});
    // Reads go through const references because non-const operator[] is the path that writes and
    // separates the copies.
    ASSERT_EQ(original.FindFileCaseSensitive("c"), 2);  // both copies share a full index
    CDirectoryListing copy = original;
    const CDirectoryListing& view = original;
    const CDirectoryListing& copyView = copy;
    EXPECT_EQ(&copyView[0], &view[0]);

    copy[1].name = "renamed";
    copy[1].size = 7;
    copy.DropNameIndexes();
    // On the copy, SetCount(4) then RemoveEntry(0) gives 3 + 1 - 1 = 3 entries, while the original
    // keeps its 3 and no unsure flags.
    copy.SetCount(4);
    copy.RemoveEntry(0);

    EXPECT_EQ(Names(original), (std::vector<wxString>{"a", "b", "c"}));
    EXPECT_EQ(view[1].size, 100);
    EXPECT_EQ(original.FindFileCaseSensitive("b"), 1);
    EXPECT_EQ(original.FindFileCaseSensitive("renamed"), -1);
    EXPECT_EQ(copy.FindFileCaseSensitive("renamed"), 0);
    EXPECT_EQ(copy.GetCount(), 3u);
    EXPECT_EQ(original.GetCount(), 3u);
    EXPECT_EQ(original.m_flags & LISTING_UNSURE_MASK, 0u);

    // Entries that were not written stay shared.
    EXPECT_EQ(&copyView[1], &view[2]);
}

TEST(DirectoryListing, LookupsInOneCopyDoNotDisturbTheOther)
{
    CDirectoryListing original = Listing({"a", "b", "c", "d"});
    // The original's index reaches only "b" when copied, so the copy's lookup of "d" must extend
    // the index without touching the original's.
    ASSERT_EQ(original.FindFileCaseSensitive("b"), 1);  // indexed as far as "b"
    CDirectoryListing copy = original;

    // The copy extends the shared index privately and renames in place.
    EXPECT_EQ(copy.FindFileCaseSensitive("d"), 3);
    copy[0].name = "z";
    // Once the copy's indexes are dropped it no longer finds "a", while the original still maps
    // "a" to 0 and "d" to 3 and knows no "z".
    copy.DropNameIndexes();
    EXPECT_EQ(copy.FindFileCaseSensitive("a"), -1);
    EXPECT_EQ(original.FindFileCaseSensitive("a"), 0);
    EXPECT_EQ(original.FindFileCaseSensitive("d"), 3);
    EXPECT_EQ(original.FindFileCaseSensitive("z"), -1);
}

// Copies live on different threads: one reads its copy again and again
// while the other edits and drops its own. The sanitizer build catches
// shared data written or freed under the reader.
TEST(DirectoryListing, CopiesOnTwoThreads)
{
    std::vector<wxString> names;
    for (int i = 0; i < 200; ++i) {
        names.push_back(wxString::Format("file%03d", i));
    }
    const CDirectoryListing master = Listing(names);

    for (int round = 0; round < 20; ++round) {
        // Each round makes two fresh copies of master that start out sharing its entries and
        // index.
        CDirectoryListing readerCopy = master;
        CDirectoryListing writerCopy = master;
        std::atomic<bool> go{false};

        std::thread reader([&] {
            // Both threads spin on the flag so they start at about the same time and their work
            // overlaps.
            while (!go) {
            }
            for (int pass = 0; pass < 5; ++pass) {
                const CDirectoryListing& view = readerCopy;
                for (unsigned int i = 0; i < view.GetCount(); ++i) {
                    EXPECT_EQ(view[i].name, names[i]);
                }
                EXPECT_EQ(readerCopy.FindFileCaseInsensitive("FILE199"), 199);
                // Making and destroying a copy on each pass changes the shared reference counts
                // while the writer is working.
                CDirectoryListing again = readerCopy;
            }
        });
        std::thread writer([&] {
            while (!go) {
            }
            for (unsigned int i = 0; i < writerCopy.GetCount(); i += 3) {
                // Every third entry is renamed, starting at 0, so "file000-w" is found at 0 once
                // the indexes are dropped.
                writerCopy[i].name += "-w";
            }
            writerCopy.DropNameIndexes();
            EXPECT_EQ(writerCopy.FindFileCaseSensitive("file000-w"), 0);
            writerCopy.RemoveEntry(5);
            // Assigning an empty listing releases the writer's share of the data while the reader
            // may still be using it.
            writerCopy = CDirectoryListing();
        });
        go = true;
        reader.join();
        writer.join();
    }
    // After all rounds master still holds the original 200 names in order.
    EXPECT_EQ(Names(master), names);
}

}  // namespace
