/*
 * Tests CPathCache, which maps a key of server, source path and optional subdirectory name to a
 * stored target path. Entries go in with Store and come back with Lookup, where an empty result
 * means no entry. InvalidateServer drops every entry of one server, and InvalidatePath drops
 * entries by how their source or target paths relate to one directory. Each fixture test starts
 * from an empty cache and one SFTP server.
 */
#include "engine/listing/path_cache.h"

#include <gtest/gtest.h>

namespace {

// EXPECT_TRUE only records a failure, so a rejected host still yields a server and the test goes
// on.
CServer MakeServer(const char* host)
{
    CServer server;
    server.SetProtocol(SFTP);
    EXPECT_TRUE(server.SetHost(host, 22));
    return server;
}

// Every key built here is a UNIX path; the DOS_VIRTUAL lookup below shows the path type is part of
// the key.
CServerPath P(const char* text)
{
    return CServerPath(text, UNIX);
}

class PathCacheTest : public ::testing::Test
{
protected:
    CPathCache m_cache;
    const CServer m_server = MakeServer("sftp.example.test");

    // Returns the target's text, or an empty string when no entry matches the key.
    wxString Resolve(const char* source, const char* subdir = "")
    {
        return m_cache.Lookup(m_server, P(source), subdir).GetPath();
    }
};

TEST_F(PathCacheTest, LookupByServerSourceAndExactSubdirectory)
{
    const CServer other = MakeServer("other.test");
    m_cache.Store(m_server, P("/real/home"), P("/"), "home");
    m_cache.Store(m_server, P("/srv/ftp"), P("/pub"));

    EXPECT_EQ(Resolve("/", "home"), "/real/home");
    EXPECT_EQ(Resolve("/pub"), "/srv/ftp");
    // The subdirectory name must match exactly, so "HOME" misses the entry stored as "home".
    EXPECT_EQ(Resolve("/", "HOME"), "");
    // A key with a subdirectory and the same source without one are separate keys, in both
    // directions.
    EXPECT_EQ(Resolve("/", ""), "");
    EXPECT_EQ(Resolve("/pub", "x"), "");
    EXPECT_TRUE(m_cache.Lookup(other, P("/"), "home").empty());
    // The same text parsed as a DOS_VIRTUAL path is a different key.
    EXPECT_TRUE(m_cache.Lookup(m_server, CServerPath("/", DOS_VIRTUAL), "home").empty());
}

TEST_F(PathCacheTest, StoringAKeyAgainKeepsTheLastTarget)
{
    m_cache.Store(m_server, P("/one"), P("/"), "link");
    m_cache.Store(m_server, P("/two"), P("/"), "link");
    EXPECT_EQ(Resolve("/", "link"), "/two");
}

TEST_F(PathCacheTest, InvalidateServer)
{
    const CServer other = MakeServer("other.test");
    m_cache.Store(m_server, P("/t"), P("/s"));
    m_cache.Store(other, P("/t"), P("/s"));
    // Only m_server's entries go; the same key under the other server survives.
    m_cache.InvalidateServer(m_server);
    EXPECT_EQ(Resolve("/s"), "");
    EXPECT_EQ(m_cache.Lookup(other, P("/s")).GetPath(), "/t");
}

TEST_F(PathCacheTest, InvalidatePathForgetsWhatLiesAtOrBelowTheDirectory)
{
    // Each kept vector lines up with the seven records stored below, index for index.
    const struct
    {
        const char* path;
        const char* subdir;
        std::vector<bool> kept;  // one per record below
    } cases[] = {
        // The record's own target /real/d goes with everything at or below.
        {"/a", "d", {false, false, true, false, true, true, true}},
        // No record for the key: path + name, /a/x, is the directory that
        // goes.
        {"/a", "x", {true, true, true, true, false, false, true}},
        {"", "", {true, true, true, true, true, true, true}},
        {"/a", "", {true, true, true, true, true, true, true}},
    };
    // A fresh cache per case, so one case's invalidation cannot hide another's records.
    for (const auto& c : cases) {
        CPathCache cache;
        cache.Store(m_server, P("/real/d"), P("/a"), "d");             // 0: the key itself
        cache.Store(m_server, P("/elsewhere"), P("/real/d/sub"));      // 1: source below the target
        cache.Store(m_server, P("/real/dd"), P("/a"), "dd");           // 2: sibling with the same start
        cache.Store(m_server, P("/real/d/e"), P("/b"), "e");           // 3: target below
        cache.Store(m_server, P("/target"), P("/a/x"), "y");           // 4: source below /a/x
        cache.Store(m_server, P("/a/x/z"), P("/c"), "z");              // 5: target below /a/x
        cache.Store(m_server, P("/a/xy"), P("/c"), "xy");              // 6: sibling of /a/x

        // For /a with d, the stored target /real/d is what goes: records 0, 1 and 3 sit at or
        // below it, and /real/dd survives because whole segments are compared. An empty
        // subdirectory name removes nothing, even for /a, which is the source of records 0 and 2.
        cache.InvalidatePath(m_server, P(c.path), c.subdir);

        // Listed in record order, to match the kept vectors.
        const bool present[] = {
            !cache.Lookup(m_server, P("/a"), "d").empty(),    !cache.Lookup(m_server, P("/real/d/sub")).empty(),
            !cache.Lookup(m_server, P("/a"), "dd").empty(),   !cache.Lookup(m_server, P("/b"), "e").empty(),
            !cache.Lookup(m_server, P("/a/x"), "y").empty(),  !cache.Lookup(m_server, P("/c"), "z").empty(),
            !cache.Lookup(m_server, P("/c"), "xy").empty(),
        };
        for (size_t i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(present[i], c.kept[i]) << c.path << " " << c.subdir << " record " << i;
        }
    }
}

TEST_F(PathCacheTest, InvalidatePathComparesSegmentsExactly)
{
    m_cache.Store(m_server, P("/t1"), P("/A/B"));
    m_cache.Store(m_server, P("/t2"), P("/a/b"));
    // Segments are compared case by case: /A/B stays while /a/b goes.
    m_cache.InvalidatePath(m_server, P("/a"), "b");
    EXPECT_EQ(Resolve("/A/B"), "/t1");
    EXPECT_EQ(Resolve("/a/b"), "");
}

TEST_F(PathCacheTest, InvalidatePathOfAnUnknownServerChangesNothing)
{
    m_cache.Store(m_server, P("/t"), P("/a"), "b");
    // A server with no entries at all leaves the stored record untouched.
    m_cache.InvalidatePath(MakeServer("unknown.test"), P("/a"), "b");
    EXPECT_EQ(Resolve("/a", "b"), "/t");
}

}  // namespace
