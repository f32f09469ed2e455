/*
 * Tests CDirectoryCache: storing listings per server and exact path, looking them up, editing them
 * in place, aging them, pruning them by listing and entry count, and sharing them between threads.
 * The helpers build FTP servers, UNIX paths and listings whose entries all have size 10. The
 * fixture gives the cache a clock callback, so a test can set the time and measure a listing's age
 * from its m_firstListTime. Lookups hand out copies, while edits change the cached listing and
 * move its change time. The last test reaches both caches through an engine context.
 */
#include "engine/kestrelon_engine_context.h"
#include "engine/listing/directory_cache.h"
#include "engine/listing/path_cache.h"
#include "engine/support/memory_options.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds an FTP server on port 21. A refused host only records a failure and still returns the
// server. Each distinct host makes a distinct cache key, which several tests use as a second or an
// unknown server.
CServer MakeServer(const char* host)
{
    CServer server;
    server.SetProtocol(FTP);
    EXPECT_TRUE(server.SetHost(host, 21));
    return server;
}

// Every path in these tests is parsed as UNIX, so "/a/b" is the child "b" of "/a".
CServerPath P(const char* text)
{
    return CServerPath(text, UNIX);
}

// Names ending in "/" become directories.
CDirectoryListing MakeListing(const char* path, const std::vector<wxString>& names)
{
    std::deque<CRefcountObject<CDirentry>> entries;
    // The name is taken by value, so RemoveLast changes only the copy: "dir/" becomes the entry
    // "dir" with DIRENTRY_DIR.
    for (wxString name : names) {
        CRefcountObject<CDirentry> entry;
        if (name.EndsWith("/")) {
            name.RemoveLast();
            entry.Get().flags = DIRENTRY_DIR;
        }
        entry.Get().name = name;
        // Every stored entry has size 10, which lets the UpdateFile test tell kept entries from
        // added ones, which get size 1234.
        entry.Get().size = 10;
        entries.push_back(entry);
    }
    CDirectoryListing listing;
    listing.m_path = P(path);
    // The listing's age counts from this stamp; OutdatedAfterHalfAnHour sets the fake clock
    // relative to it, and ListingWithoutTimeIsOutdated clears it.
    listing.m_firstListTime = CUniqueTimestamp::Now();
    listing.Assign(entries);
    return listing;
}

// Returns the file names in listing order, which the tests compare to see positions after edits.
std::vector<wxString> Names(const CDirectoryListing& listing)
{
    std::vector<wxString> names;
    listing.GetFilenames(names);
    return names;
}

class DirectoryCacheTest : public ::testing::Test
{
protected:
    // The wall clock as the cache sees it; 0 follows the real clock.
    std::atomic<int64_t> m_clock{0};
    // The callback returns the fake time whenever m_clock is non-zero and real milliseconds
    // otherwise, so only tests that set m_clock control the age of listings.
    CDirectoryCache m_cache{[this] {
        const int64_t fake = m_clock.load();
        return fake ? fake : CTimestamp::Now().GetMilliseconds();
    }};
    const CServer m_server = MakeServer("ftp.example.test");

    // A failed Lookup records the path and returns an empty listing, so the comparisons that
    // follow fail too instead of reading garbage.
    CDirectoryListing Get(const char* path, const CServer* server = nullptr)
    {
        CDirectoryListing listing;
        bool outdated = true;
        EXPECT_TRUE(m_cache.Lookup(listing, server ? *server : m_server, P(path), outdated)) << path;
        return listing;
    }

    // A presence check only: unsure and outdated are discarded. As
    // PrunesBeyondFiftyThousandListings shows, this DoesExist call also makes the listing the most
    // recent one, so calling Cached changes the pruning order.
    bool Cached(const char* path, const CServer* server = nullptr)
    {
        unsigned int unsure = 0;
        bool outdated = false;
        return m_cache.DoesExist(server ? *server : m_server, P(path), unsure, outdated);
    }

    const CDirentry& EntryOf(const CDirectoryListing& listing, const char* name)
    {
        const int pos = listing.FindFileCaseSensitive(name);
        EXPECT_NE(pos, -1) << name;
        // A missing name gives -1 after the EXPECT above has already failed; falling back to 0
        // keeps the index in range for any non-empty listing.
        return listing[static_cast<unsigned int>(pos < 0 ? 0 : pos)];
    }
};

// The second Store for "/a" replaces the first: one listing, and the total goes from 3 entries to
// 1, while the change time moves forward.
TEST_F(DirectoryCacheTest, StoringAPathAgainReplacesItsListing)
{
    m_cache.Store(MakeListing("/a", {"1", "2", "3"}), m_server);
    CUniqueTimestamp first;
    ASSERT_TRUE(m_cache.GetChangeTime(first, m_server, P("/a")));

    m_cache.Store(MakeListing("/a", {"x"}), m_server);
    EXPECT_EQ(m_cache.GetListingCount(), 1u);
    EXPECT_EQ(m_cache.GetTotalFileCount(), 1);
    EXPECT_EQ(Names(Get("/a")), std::vector<wxString>{"x"});

    CUniqueTimestamp second;
    ASSERT_TRUE(m_cache.GetChangeTime(second, m_server, P("/a")));
    EXPECT_TRUE(first < second);
}

TEST_F(DirectoryCacheTest, ListingsAreKeptPerServerAndExactPath)
{
    // A second host with the same path must get its own listing.
    const CServer other = MakeServer("other.example.test");
    m_cache.Store(MakeListing("/a", {"mine"}), m_server);
    m_cache.Store(MakeListing("/a", {"theirs"}), other);

    EXPECT_EQ(Names(Get("/a")), std::vector<wxString>{"mine"});
    EXPECT_EQ(Names(Get("/a", &other)), std::vector<wxString>{"theirs"});
    // Paths match exactly and case-sensitively on lookup: neither "/A" nor the child "/a/b" is
    // found.
    EXPECT_FALSE(Cached("/A"));
    EXPECT_FALSE(Cached("/a/b"));

    CServer otherUser = m_server;
    // The same host with NORMAL logon and user "bob" is a different server, so it sees nothing of
    // m_server's listings.
    otherUser.SetLogonType(NORMAL);
    ASSERT_TRUE(otherUser.SetUser("bob", "pw"));
    EXPECT_FALSE(Cached("/a", &otherUser));

    // Only m_server's listings go; the other server's "/a" and its single entry remain, giving a
    // total of 1.
    m_cache.InvalidateServer(m_server);
    EXPECT_FALSE(Cached("/a"));
    EXPECT_TRUE(Cached("/a", &other));
    EXPECT_EQ(m_cache.GetTotalFileCount(), 1);
    // The server is unknown now.
    EXPECT_FALSE(m_cache.UpdateFile(m_server, P("/a"), "f", true, CDirectoryCache::file));
}

// 1,800,000 ms is thirty minutes. The cases put the boundary between 1,800,999 ms, still fresh,
// and 1,801,000 ms, outdated.
TEST_F(DirectoryCacheTest, OutdatedAfterHalfAnHour)
{
    const CDirectoryListing listing = MakeListing("/a", {"f"});
    m_cache.Store(listing, m_server);
    const int64_t listed = listing.m_firstListTime.GetTime().GetMilliseconds();

    const struct
    {
        int64_t elapsedMs;
        bool outdated;
    } cases[] = {{0, false}, {1800000, false}, {1800900, false}, {1800999, false}, {1801000, true}, {86400000, true}};
    for (const auto& c : cases) {
        // The sum is never zero here, so the callback returns it instead of the real clock.
        m_clock = listed + c.elapsedMs;
        CDirectoryListing found;
        // Presetting outdated to the opposite of the expected answer proves that Lookup writes it
        // in both directions.
        bool outdated = !c.outdated;
        ASSERT_TRUE(m_cache.Lookup(found, m_server, P("/a"), outdated));
        EXPECT_EQ(outdated, c.outdated) << c.elapsedMs;

        // 99 proves that DoesExist resets unsure to 0 for a listing with no unsure entries.
        unsigned int unsure = 99;
        outdated = !c.outdated;
        ASSERT_TRUE(m_cache.DoesExist(m_server, P("/a"), unsure, outdated));
        EXPECT_EQ(outdated, c.outdated) << c.elapsedMs;
        EXPECT_EQ(unsure, 0u);
    }

    // Edits do not make a listing younger: its age counts from the listing.
    m_cache.UpdateFile(m_server, P("/a"), "new", true, CDirectoryCache::file);
    // m_clock still holds the last case, a day past the listing time, so this lookup checks that
    // the UpdateFile above did not restart the age.
    CDirectoryListing found;
    bool outdated = false;
    ASSERT_TRUE(m_cache.Lookup(found, m_server, P("/a"), outdated));
    EXPECT_TRUE(outdated);
}

TEST_F(DirectoryCacheTest, ListingWithoutTimeIsOutdated)
{
    CDirectoryListing listing = MakeListing("/a", {});
    // A default CUniqueTimestamp carries no time; the listing counts as outdated even against the
    // real clock.
    listing.m_firstListTime = CUniqueTimestamp();
    m_cache.Store(listing, m_server);
    unsigned int unsure = 0;
    bool outdated = false;
    ASSERT_TRUE(m_cache.DoesExist(m_server, P("/a"), unsure, outdated));
    EXPECT_TRUE(outdated);
}

TEST_F(DirectoryCacheTest, LookupFileByExactNameThenIgnoringCase)
{
    // "Readme" and "readme" differ only in case, so an exact match can be told from a
    // case-insensitive one.
    m_cache.Store(MakeListing("/a", {"Readme", "readme", "sub/"}), m_server);

    const struct
    {
        const char* path;
        const char* name;
        bool found;
        bool dirDidExist;
        bool matchedCase;
        const char* foundName;
    } cases[] = {
        {"/a", "readme", true, true, true, "readme"},
        {"/a", "README", true, true, false, "Readme"},
        {"/a", "SUB", true, true, false, "sub"},
        {"/a", "missing", false, true, false, ""},
        {"/b", "readme", false, false, false, ""},
        {"/A", "readme", false, false, false, ""},
    };
    // In the table, an exact name is preferred ("readme"), and otherwise the first
    // case-insensitive match in listing order is returned ("README" gives "Readme"). dirDidExist
    // is true whenever the path itself is cached, even when the file is missing.
    for (const auto& c : cases) {
        CDirentry entry;
        // Both outputs start at the opposite of the expected value, so the test sees that
        // LookupFile writes them.
        bool dirDidExist = !c.dirDidExist;
        bool matchedCase = !c.matchedCase;
        EXPECT_EQ(m_cache.LookupFile(entry, m_server, P(c.path), c.name, dirDidExist, matchedCase), c.found)
            << c.path << " " << c.name;
        EXPECT_EQ(dirDidExist, c.dirDidExist) << c.path << " " << c.name;
        if (c.found) {
            EXPECT_EQ(matchedCase, c.matchedCase) << c.name;
            EXPECT_EQ(entry.name, c.foundName);
        }
    }

    // For a server the cache does not know, dirDidExist must be cleared even though it starts
    // true.
    CDirentry entry;
    bool dirDidExist = true;
    bool matchedCase = false;
    EXPECT_FALSE(
        m_cache.LookupFile(entry, MakeServer("unknown.test"), P("/a"), "readme", dirDidExist, matchedCase));
    EXPECT_FALSE(dirDidExist);
}

TEST_F(DirectoryCacheTest, UpdateFile)
{
    // The flags of "other" are an int, so the zero is compared through int(none).
    const unsigned int none = 0;
    const struct
    {
        const char* name;
        bool mayCreate;
        CDirectoryCache::Filetype type;
        unsigned int listingFlags;
        unsigned int count;
        int entryFlags;  // of the entry named exactly `name` afterwards; -1: none
    } cases[] = {
        {"file", false, CDirectoryCache::file, LISTING_FILE_CHANGED, 3, DIRENTRY_UNSURE},
        {"file", true, CDirectoryCache::file, LISTING_FILE_CHANGED, 3, DIRENTRY_UNSURE},
        {"dir", true, CDirectoryCache::dir, LISTING_DIR_CHANGED, 3, DIRENTRY_DIR | DIRENTRY_UNSURE},
        {"file", true, CDirectoryCache::dir, LISTING_INCONSISTENT, 3, DIRENTRY_UNSURE},
        {"dir", true, CDirectoryCache::file, LISTING_INCONSISTENT, 3, DIRENTRY_DIR | DIRENTRY_UNSURE},
        {"file", false, CDirectoryCache::unknown, LISTING_INCONSISTENT, 3, DIRENTRY_UNSURE},
        {"new", true, CDirectoryCache::file, LISTING_FILE_ADDED, 4, DIRENTRY_UNSURE},
        {"newdir", true, CDirectoryCache::dir, LISTING_DIR_ADDED, 4, DIRENTRY_DIR | DIRENTRY_UNSURE},
        {"new", false, CDirectoryCache::file, LISTING_UNSURE_ENTRIES, 3, -1},
        {"new", true, CDirectoryCache::unknown, LISTING_UNSURE_ENTRIES, 3, -1},
        // Another case is not the same name: a new entry, the other marked.
        {"FILE", true, CDirectoryCache::file, LISTING_FILE_ADDED, 4, DIRENTRY_UNSURE},
        {"FILE", false, CDirectoryCache::file, LISTING_UNSURE_ENTRIES, 3, -1},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh "file", "dir/", "other" listing, so the cases do not
        // affect each other. The table shows the rules: an existing name of the given type gives
        // *_CHANGED; a type that does not match, or unknown, gives LISTING_INCONSISTENT; a new
        // name with mayCreate and a known type is appended as *_ADDED; otherwise only
        // LISTING_UNSURE_ENTRIES is set and nothing is added.
        m_cache.Store(MakeListing("/a", {"file", "dir/", "other"}), m_server);
        // 1234 is the size an added entry takes.
        ASSERT_TRUE(m_cache.UpdateFile(m_server, P("/a"), c.name, c.mayCreate, c.type, 1234)) << c.name;

        const CDirectoryListing listing = Get("/a");
        // Only the unsure bits of the listing flags are compared; other flag bits are ignored.
        EXPECT_EQ(listing.m_flags & LISTING_UNSURE_MASK, c.listingFlags) << c.name << " " << int(c.type);
        EXPECT_EQ(listing.GetCount(), c.count) << c.name;
        EXPECT_EQ(m_cache.GetTotalFileCount(), int64_t(c.count));
        const int pos = listing.FindFileCaseSensitive(c.name);
        if (c.entryFlags < 0) {
            EXPECT_EQ(pos, -1) << c.name;
        }
        else {
            ASSERT_NE(pos, -1) << c.name;
            EXPECT_EQ(listing[unsigned(pos)].flags, c.entryFlags) << c.name << " " << int(c.type);
            // Sizes of existing entries stay; added entries take the size.
            EXPECT_EQ(listing[unsigned(pos)].size, unsigned(pos) == 3 ? 1234 : 10);
        }
        if (wxString(c.name) == "FILE") {
            // Both "FILE" cases also mark the lowercase "file" unsure, whether or not the new
            // entry was added.
            EXPECT_EQ(EntryOf(listing, "file").flags, DIRENTRY_UNSURE);
        }
        // "other" matches no case in any spelling and must stay untouched.
        EXPECT_EQ(EntryOf(listing, "other").flags, int(none));
    }
}

TEST_F(DirectoryCacheTest, EditsFindTheListingIgnoringCaseOfThePath)
{
    // Unlike Lookup, edits find the listing when the path differs only in case: "/data", "/DATA"
    // and "/dAtA" all reach "/Data".
    m_cache.Store(MakeListing("/Data", {"f"}), m_server);
    EXPECT_TRUE(m_cache.UpdateFile(m_server, P("/data"), "g", true, CDirectoryCache::file));
    EXPECT_TRUE(m_cache.InvalidateFile(m_server, P("/DATA"), "f"));
    EXPECT_EQ(Names(Get("/Data")), (std::vector<wxString>{"f", "g"}));
    // Index 0 is "f", marked unsure by the InvalidateFile call above; "g" was appended after it.
    EXPECT_TRUE(Get("/Data")[0].is_unsure());

    EXPECT_TRUE(m_cache.RemoveFile(m_server, P("/dAtA"), "g"));
    EXPECT_EQ(Names(Get("/Data")), std::vector<wxString>{"f"});

    // A known server answers true even when the path is not cached.
    EXPECT_TRUE(m_cache.RemoveFile(m_server, P("/nowhere"), "f"));
    EXPECT_TRUE(m_cache.InvalidateFile(m_server, P("/nowhere"), "f"));
    // Only an unknown server makes RemoveFile answer false.
    EXPECT_FALSE(m_cache.RemoveFile(MakeServer("x.test"), P("/Data"), "f"));
}

TEST_F(DirectoryCacheTest, InvalidateFileMarksEveryCaseOfTheName)
{
    // "Name" and "name/" match "NAME" when case is ignored; "other" matches nothing.
    m_cache.Store(MakeListing("/a", {"Name", "name/", "other"}), m_server);
    CUniqueTimestamp before;
    ASSERT_TRUE(m_cache.GetChangeTime(before, m_server, P("/a")));

    bool wasDir = false;
    ASSERT_TRUE(m_cache.InvalidateFile(m_server, P("/a"), "NAME", &wasDir));
    // wasDir reports the last matching entry, here the directory "name", rather than the first.
    EXPECT_TRUE(wasDir);  // the last one matched
    const CDirectoryListing listing = Get("/a");
    EXPECT_EQ(listing[0].flags, DIRENTRY_UNSURE);
    EXPECT_EQ(listing[1].flags, DIRENTRY_DIR | DIRENTRY_UNSURE);
    EXPECT_EQ(listing[2].flags, 0);
    EXPECT_EQ(listing.m_flags & LISTING_UNSURE_MASK, unsigned(LISTING_UNSURE_ENTRIES));

    CUniqueTimestamp after;
    ASSERT_TRUE(m_cache.GetChangeTime(after, m_server, P("/a")));
    EXPECT_TRUE(before < after);

    // No match still marks the listing.
    m_cache.Store(MakeListing("/b", {"x"}), m_server);
    ASSERT_TRUE(m_cache.InvalidateFile(m_server, P("/b"), "y"));
    EXPECT_EQ(Get("/b").m_flags & LISTING_UNSURE_MASK, unsigned(LISTING_UNSURE_ENTRIES));
    EXPECT_EQ(Get("/b")[0].flags, 0);
}

TEST_F(DirectoryCacheTest, RemoveFile)
{
    // Removal needs the exact name. Removing "file" leaves "File" and sets LISTING_FILE_REMOVED. A
    // name matching only in case, such as "FILE", removes nothing, sets LISTING_INCONSISTENT and
    // marks the variants unsure. A name matching nothing sets LISTING_INCONSISTENT and marks
    // nothing.
    const struct
    {
        const char* name;
        std::vector<wxString> remaining;
        unsigned int listingFlags;
        bool caseVariantsUnsure;  // "file" and "File" are marked
    } cases[] = {
        {"file", {"File", "dir"}, LISTING_FILE_REMOVED, false},
        {"dir", {"file", "File"}, LISTING_DIR_REMOVED, false},
        {"FILE", {"file", "File", "dir"}, LISTING_INCONSISTENT, true},
        {"gone", {"file", "File", "dir"}, LISTING_INCONSISTENT, false},
    };
    for (const auto& c : cases) {
        m_cache.Store(MakeListing("/a", {"file", "File", "dir/"}), m_server);
        ASSERT_TRUE(m_cache.RemoveFile(m_server, P("/a"), c.name));
        const CDirectoryListing listing = Get("/a");
        ASSERT_EQ(Names(listing), c.remaining) << c.name;
        EXPECT_EQ(listing.m_flags & LISTING_UNSURE_MASK, c.listingFlags) << c.name;
        EXPECT_EQ(m_cache.GetTotalFileCount(), int64_t(c.remaining.size())) << c.name;
        // In the "FILE" and "gone" cases, indexes 0 and 1 are "file" and "File". In the other two
        // cases they are the remaining entries, which must not be marked.
        EXPECT_EQ(listing[0].is_unsure(), c.caseVariantsUnsure) << c.name;
        EXPECT_EQ(listing[1].is_unsure(), c.caseVariantsUnsure) << c.name;
        EXPECT_FALSE(listing[c.remaining.size() - 1].is_unsure()) << c.name;
    }

    // Even an empty listing is flagged LISTING_INCONSISTENT when asked to remove a name it cannot
    // hold.
    m_cache.Store(MakeListing("/empty", {}), m_server);
    ASSERT_TRUE(m_cache.RemoveFile(m_server, P("/empty"), "x"));
    EXPECT_EQ(Get("/empty").m_flags & LISTING_UNSURE_MASK, unsigned(LISTING_INCONSISTENT));
}

TEST_F(DirectoryCacheTest, RemoveDirDropsTheSubtreeButNotSiblings)
{
    for (const char* path : {"/a", "/a/b", "/a/b/c", "/a/B/d", "/a/bc", "/a/x"}) {
        m_cache.Store(MakeListing(path, {"f"}), m_server);
    }
    // "/a" is stored again, so its listing holds the three subdirectories that RemoveDir edits.
    m_cache.Store(MakeListing("/a", {"b/", "bc/", "x/"}), m_server);

    // Removing "b" drops "/a/b" and every cached listing under it, including "/a/B/d", which
    // differs in case, but not "/a/bc", which only shares the text prefix. That leaves 3 listings:
    // "/a" with "bc" and "x", plus "/a/bc" and "/a/x" with one entry each, 4 entries in all.
    m_cache.RemoveDir(m_server, P("/a"), "b");
    EXPECT_FALSE(Cached("/a/b"));
    EXPECT_FALSE(Cached("/a/b/c"));
    EXPECT_FALSE(Cached("/a/B/d"));
    EXPECT_TRUE(Cached("/a/bc"));
    EXPECT_TRUE(Cached("/a/x"));
    EXPECT_EQ(Names(Get("/a")), (std::vector<wxString>{"bc", "x"}));
    EXPECT_EQ(Get("/a").m_flags & LISTING_UNSURE_MASK, unsigned(LISTING_DIR_REMOVED));
    EXPECT_EQ(m_cache.GetListingCount(), 3u);
    EXPECT_EQ(m_cache.GetTotalFileCount(), 4);
}

TEST_F(DirectoryCacheTest, RenameInOneDirectory)
{
    m_cache.Store(MakeListing("/a", {"old", "target", "other"}), m_server);
    // The renamed entry keeps its position at index 0 and is marked unsure; the listing gets
    // LISTING_UNSURE_ENTRIES and LISTING_INCONSISTENT.
    m_cache.Rename(m_server, P("/a"), "old", P("/a"), "new");
    CDirectoryListing listing = Get("/a");
    EXPECT_EQ(Names(listing), (std::vector<wxString>{"new", "target", "other"}));
    EXPECT_EQ(listing.FindFileCaseSensitive("old"), -1);
    EXPECT_EQ(listing.FindFileCaseInsensitive("NEW"), 0);
    EXPECT_TRUE(listing[0].is_unsure());
    EXPECT_EQ(listing.m_flags & LISTING_UNSURE_MASK, unsigned(LISTING_UNSURE_ENTRIES | LISTING_INCONSISTENT));

    // Onto an existing name: the old holder of the name goes.
    m_cache.Store(MakeListing("/a", {"old", "target", "other"}), m_server);
    // "old" at index 0 takes the name "target", and the former "target" entry is removed: 3
    // entries become 2, flagged LISTING_FILE_REMOVED as well.
    m_cache.Rename(m_server, P("/a"), "old", P("/a"), "target");
    listing = Get("/a");
    EXPECT_EQ(Names(listing), (std::vector<wxString>{"target", "other"}));
    EXPECT_EQ(listing.m_flags & LISTING_UNSURE_MASK, unsigned(LISTING_UNSURE_ENTRIES | LISTING_FILE_REMOVED));
    EXPECT_EQ(m_cache.GetTotalFileCount(), 2);
}

TEST_F(DirectoryCacheTest, RenameToOtherCaseOfTheSameName)
{
    m_cache.Store(MakeListing("/a", {"name", "x"}), m_server);
    // "NAME" differs from "name" only in case, so the entry is renamed in place and no other entry
    // is removed.
    m_cache.Rename(m_server, P("/a"), "name", P("/a"), "NAME");
    const CDirectoryListing listing = Get("/a");
    EXPECT_EQ(Names(listing), (std::vector<wxString>{"NAME", "x"}));
    EXPECT_TRUE(listing[0].is_unsure());
    EXPECT_EQ(listing.m_flags & LISTING_UNSURE_MASK, unsigned(LISTING_INCONSISTENT | LISTING_UNSURE_ENTRIES));
}

TEST_F(DirectoryCacheTest, RenameOntoItselfKeepsTheEntry)
{
    m_cache.Store(MakeListing("/a", {"same", "dir/"}), m_server);
    m_cache.Store(MakeListing("/a/dir", {"inner"}), m_server);

    // A rename onto the same name only marks the entry unsure. "dir" keeps its directory flag, and
    // its own listing "/a/dir" stays cached: 2 + 1 = 3 entries.
    m_cache.Rename(m_server, P("/a"), "same", P("/a"), "same");
    m_cache.Rename(m_server, P("/a"), "dir", P("/a"), "dir");
    const CDirectoryListing listing = Get("/a");
    ASSERT_EQ(Names(listing), (std::vector<wxString>{"same", "dir"}));
    EXPECT_TRUE(listing[0].is_unsure());
    EXPECT_TRUE(listing[1].is_dir());
    EXPECT_EQ(m_cache.GetTotalFileCount(), 3);
    EXPECT_TRUE(Cached("/a/dir"));
}

TEST_F(DirectoryCacheTest, RenameMovesFilesAndDirectories)
{
    m_cache.Store(MakeListing("/src", {"file", "dir/", "stay"}), m_server);
    m_cache.Store(MakeListing("/src/dir", {"inner"}), m_server);
    m_cache.Store(MakeListing("/dst", {"x"}), m_server);

    // A move removes the entry from the source and appends it to the destination, unsure and with
    // size -1. Moving a directory also drops its own cached listing "/src/dir". Totals: "/src"
    // with 1 entry plus "/dst" with 3 give 4.
    m_cache.Rename(m_server, P("/src"), "file", P("/dst"), "moved");
    m_cache.Rename(m_server, P("/src"), "dir", P("/dst"), "movedDir");
    // A name the source listing does not hold changes nothing.
    m_cache.Rename(m_server, P("/src"), "unknown", P("/dst"), "y");

    EXPECT_EQ(Names(Get("/src")), std::vector<wxString>{"stay"});
    EXPECT_FALSE(Cached("/src/dir"));
    const CDirectoryListing dst = Get("/dst");
    ASSERT_EQ(Names(dst), (std::vector<wxString>{"x", "moved", "movedDir"}));
    EXPECT_EQ(dst[1].flags, DIRENTRY_UNSURE);
    EXPECT_EQ(dst[1].size, -1);
    EXPECT_EQ(dst[2].flags, DIRENTRY_DIR | DIRENTRY_UNSURE);
    EXPECT_EQ(dst.m_flags & LISTING_UNSURE_MASK, unsigned(LISTING_FILE_ADDED | LISTING_DIR_ADDED));
    EXPECT_EQ(m_cache.GetTotalFileCount(), 4);
}

TEST_F(DirectoryCacheTest, RenameDirectoryInPlaceDropsBothSubtrees)
{
    m_cache.Store(MakeListing("/a", {"d/", "e/"}), m_server);
    m_cache.Store(MakeListing("/a/d", {"1"}), m_server);
    m_cache.Store(MakeListing("/a/e", {"2"}), m_server);
    // Renaming directory "d" onto "e" drops the listings of both "/a/d" and "/a/e", and leaves a
    // single unsure directory entry "e".
    m_cache.Rename(m_server, P("/a"), "d", P("/a"), "e");
    EXPECT_FALSE(Cached("/a/d"));
    EXPECT_FALSE(Cached("/a/e"));
    const CDirectoryListing listing = Get("/a");
    EXPECT_EQ(Names(listing), std::vector<wxString>{"e"});
    EXPECT_EQ(listing[0].flags, DIRENTRY_DIR | DIRENTRY_UNSURE);
}

TEST_F(DirectoryCacheTest, RenameFromAnUncachedDirectoryForgetsTheServer)
{
    const CServer other = MakeServer("other.test");
    m_cache.Store(MakeListing("/a", {"f"}), m_server);
    m_cache.Store(MakeListing("/b", {"g"}), m_server);
    m_cache.Store(MakeListing("/a", {"f"}), other);

    // The source "/unknown" is not cached, so every listing of m_server goes, even "/b", which
    // takes no part in the rename. The other server keeps its "/a" with 1 entry.
    m_cache.Rename(m_server, P("/unknown"), "f", P("/a"), "g");
    EXPECT_FALSE(Cached("/a"));
    EXPECT_FALSE(Cached("/b"));
    EXPECT_TRUE(Cached("/a", &other));
    EXPECT_EQ(m_cache.GetTotalFileCount(), 1);
}

TEST_F(DirectoryCacheTest, HandedOutListingsKeepTheirContents)
{
    m_cache.Store(MakeListing("/a", {"f", "g"}), m_server);
    // Lookup hands out a copy, so none of the edits below may show in it.
    const CDirectoryListing before = Get("/a");

    m_cache.InvalidateFile(m_server, P("/a"), "f");
    m_cache.UpdateFile(m_server, P("/a"), "h", true, CDirectoryCache::file);
    m_cache.Rename(m_server, P("/a"), "g", P("/a"), "k");
    m_cache.RemoveFile(m_server, P("/a"), "f");

    EXPECT_EQ(Names(before), (std::vector<wxString>{"f", "g"}));
    EXPECT_EQ(before[0].flags, 0);
    EXPECT_EQ(before.m_flags & LISTING_UNSURE_MASK, 0u);
    // "g" renamed to "k" keeps its place, "h" was appended, and "f" was removed, giving "k", "h".
    EXPECT_EQ(Names(Get("/a")), (std::vector<wxString>{"k", "h"}));
}

TEST_F(DirectoryCacheTest, ChangeTimeFollowsEditsNotLookups)
{
    m_cache.Store(MakeListing("/a", {"f"}), m_server);
    CUniqueTimestamp t1;
    CUniqueTimestamp t2;
    ASSERT_TRUE(m_cache.GetChangeTime(t1, m_server, P("/a")));
    // A lookup does not count as a change, so the change time stays the same.
    Get("/a");
    ASSERT_TRUE(m_cache.GetChangeTime(t2, m_server, P("/a")));
    EXPECT_EQ(t1, t2);

    m_cache.RemoveFile(m_server, P("/a"), "f");
    ASSERT_TRUE(m_cache.GetChangeTime(t2, m_server, P("/a")));
    EXPECT_TRUE(t1 < t2);
    // No change time exists for a path that is not cached.
    EXPECT_FALSE(m_cache.GetChangeTime(t2, m_server, P("/b")));
}

// The bounds are tested at their real values; the large listings share one
// entry vector, so millions of cached entries cost little memory.
TEST_F(DirectoryCacheTest, PrunesBeyondFiftyThousandListings)
{
    const CServer early = MakeServer("early.test");
    // The listing stored first, on its own server, so it is the oldest until a lookup touches it.
    m_cache.Store(MakeListing("/first", {}), early);

    CDirectoryListing listing = MakeListing("/", {});
    // The 49,999 stores for i = 1 to 49,999, plus "/first", bring the count to exactly 50,000. The
    // listing is empty, so entry counts play no part.
    for (int i = 1; i < 50000; ++i) {
        // The path is reset each round because AddSegment appends to whatever path the listing
        // already has.
        listing.m_path = P("/d");
        listing.m_path.AddSegment(std::to_string(i));
        m_cache.Store(listing, m_server);
    }
    EXPECT_EQ(m_cache.GetListingCount(), 50000u);
    EXPECT_TRUE(Cached("/first", &early));  // a lookup makes it the most recent

    listing.m_path = P("/d/last");
    // One listing over the bound evicts the least recently used one, "/d/1", because the Cached
    // call above made "/first" the most recent.
    m_cache.Store(listing, m_server);
    EXPECT_EQ(m_cache.GetListingCount(), 50000u);
    EXPECT_TRUE(Cached("/first", &early));
    EXPECT_FALSE(Cached("/d/1"));
    EXPECT_TRUE(Cached("/d/2"));

    // Replacing a cached path adds no listing.
    listing.m_path = P("/d/2");
    m_cache.Store(listing, m_server);
    EXPECT_EQ(m_cache.GetListingCount(), 50000u);
    EXPECT_TRUE(Cached("/d/3"));
}

TEST_F(DirectoryCacheTest, PrunesToAThousandBeyondAMillionEntries)
{
    // 1,000 listings of 1,000 entries each are exactly 1,000,000 entries, the most that causes no
    // pruning.
    std::vector<wxString> names(1000, "f");
    CDirectoryListing listing = MakeListing("/", names);
    for (int i = 0; i < 1000; ++i) {
        listing.m_path = P("/d");
        listing.m_path.AddSegment(std::to_string(i));
        m_cache.Store(listing, m_server);
    }
    // 1,000 listings, 1,000,000 entries: within bounds.
    EXPECT_EQ(m_cache.GetListingCount(), 1000u);
    EXPECT_EQ(m_cache.GetTotalFileCount(), 1000000);

    // An edit that adds an entry does not prune by itself.
    m_cache.UpdateFile(m_server, P("/d/0"), "new", true, CDirectoryCache::file);
    EXPECT_EQ(m_cache.GetTotalFileCount(), 1000001);
    EXPECT_EQ(m_cache.GetListingCount(), 1000u);

    listing.m_path = P("/d/more");
    // Shrinks the reused listing to one entry. Storing it gives 1,001 listings and 1,000,002
    // entries; pruning to 1,000 listings drops the least recent, "/d/1" with 1,000 entries,
    // leaving 999,002.
    listing.SetCount(1);
    m_cache.Store(listing, m_server);
    EXPECT_EQ(m_cache.GetListingCount(), 1000u);
    EXPECT_EQ(m_cache.GetTotalFileCount(), 999002);
    EXPECT_FALSE(Cached("/d/1"));
    EXPECT_TRUE(Cached("/d/0"));  // the edit made it recent
}

TEST_F(DirectoryCacheTest, PrunesToAHundredBeyondFiveMillionEntries)
{
    const CServer early = MakeServer("early.test");
    // 100 listings of 50,001 entries are 5,000,100 entries. With only 100 listings, pruning down
    // to 100 removes nothing.
    std::vector<wxString> names(50001, "f");
    CDirectoryListing big = MakeListing("/", names);
    for (int i = 0; i < 100; ++i) {
        big.m_path = P("/big");
        big.m_path.AddSegment(std::to_string(i));
        // Only "/big/0" belongs to the early server, and it is the least recently used.
        m_cache.Store(big, i ? m_server : early);
    }
    EXPECT_EQ(m_cache.GetListingCount(), 100u);
    EXPECT_EQ(m_cache.GetTotalFileCount(), 5000100);

    // The 101st listing over five million entries prunes back to 100 listings: "/big/0" goes, so
    // 5,000,100 − 50,001 + 10 = 4,950,109 entries remain.
    m_cache.Store(MakeListing("/small", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}), m_server);
    EXPECT_EQ(m_cache.GetListingCount(), 100u);
    EXPECT_EQ(m_cache.GetTotalFileCount(), 5000100 - 50001 + 10);
    EXPECT_FALSE(Cached("/big/0", &early));
    EXPECT_TRUE(Cached("/big/1"));
    // The server record went with its last listing.
    EXPECT_FALSE(m_cache.UpdateFile(early, P("/big/0"), "f", true, CDirectoryCache::file));
    EXPECT_TRUE(Cached("/small"));
}

// Engines store and edit on the loop thread while the interface looks up on
// the GUI thread; the sanitizer build checks the lock and the shared data.
TEST_F(DirectoryCacheTest, TwoThreadsShareTheCache)
{
    // One hundred names "f0" to "f99" give the writer's renames something to rename; i % 100
    // reuses them after the Store every 50 rounds restores them.
    std::vector<wxString> names;
    for (int i = 0; i < 100; ++i) {
        names.push_back(wxString::Format("f%d", i));
    }
    m_cache.Store(MakeListing("/shared", names), m_server);
    std::atomic<bool> done{false};

    // The writer adds, renames and removes entries and sometimes stores "/shared" again, while
    // this thread keeps looking it up.
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            m_cache.UpdateFile(m_server, P("/shared"), wxString::Format("new%d", i), true, CDirectoryCache::file);
            m_cache.Rename(m_server, P("/shared"), wxString::Format("f%d", i % 100), P("/shared"),
                           wxString::Format("r%d", i));
            m_cache.RemoveFile(m_server, P("/shared"), wxString::Format("new%d", i));
            if (i % 50 == 0) {
                m_cache.Store(MakeListing("/shared", names), m_server);
            }
        }
        done = true;
    });

    int lookups = 0;
    // The loop runs until the writer is done and at least ten lookups have been made, even if the
    // writer finishes first.
    while (!done || lookups < 10) {
        CDirectoryListing listing;
        bool outdated = true;
        ASSERT_TRUE(m_cache.Lookup(listing, m_server, P("/shared"), outdated));
        const unsigned int count = listing.GetCount();
        const CDirectoryListing& view = listing;
        for (unsigned int i = 0; i < count; ++i) {
            EXPECT_FALSE(view[i].name.empty());
        }
        listing.FindFileCaseInsensitive("F99");
        CDirentry entry;
        bool dirDidExist = false;
        bool matchedCase = false;
        m_cache.LookupFile(entry, m_server, P("/shared"), "f50", dirDidExist, matchedCase);
        // "/shared" must stay cached throughout, even while the writer replaces it, so dirDidExist
        // is true on every pass.
        EXPECT_TRUE(dirDidExist);
        ++lookups;
    }
    writer.join();
    // "/shared" is the only listing, so the running total must equal its entry count once the
    // writer has joined.
    EXPECT_EQ(m_cache.GetTotalFileCount(), int64_t(Get("/shared").GetCount()));
}

// Every engine of a process reaches the same caches through the context,
// which drops whatever they still hold when it goes.
TEST(EngineContextCaches, OneOfEachKind)
{
    // The context is built from in-memory options, and the caches it gives access to start empty.
    ks::test::CMemoryOptions options;
    CKestrelonEngineContext context(options);
    const CServer server = MakeServer("ftp.example.test");

    context.GetDirectoryCache().Store(MakeListing("/a", {"f"}), server);
    // Stores that "link" under "/" resolves to "/real", which the Lookup below reads back.
    context.GetPathCache().Store(server, P("/real"), P("/"), "link");

    CDirectoryListing listing;
    bool outdated = true;
    EXPECT_TRUE(context.GetDirectoryCache().Lookup(listing, server, P("/a"), outdated));
    // m_clock plays no part here; with the real clock, a listing stored just now is fresh.
    EXPECT_FALSE(outdated);
    EXPECT_EQ(context.GetPathCache().Lookup(server, P("/"), "link").GetPath(), "/real");
}

}  // namespace
