/*
 * Tests reading and adding global bookmarks through CBookmarksDialog's static functions.
 * SitesTestEnvironment supplies the bookmarks file path and records message boxes in `env.boxes`.
 * kBookmarks covers a duplicate name, a padded name, a missing directory, an unparsable remote
 * path, an empty name and a non-bookmark element. Lookup, Names and FileNames turn the results and
 * the file's order into strings, so each expectation is a plain comparison.
 */
#include "interface/app/xml_file.h"
#include "interface/sites/bookmarks_dialog.h"
#include "interface/sites/site_manager.h"
#include "sites_test_support.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ks::test::ReadFile;
using ks::test::ShownBox;

const char kBookmarks[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Kestrelon3>
    <Bookmark><Name>Docs</Name><LocalDir>/docs/</LocalDir><RemoteDir>1 0 4 docs</RemoteDir><SyncBrowsing>1</SyncBrowsing></Bookmark>
    <Other>left alone</Other>
    <Bookmark><Name>  padded</Name><RemoteDir>1 0 1 p</RemoteDir></Bookmark>
    <Bookmark><Name>local sync</Name><LocalDir>/l/</LocalDir><SyncBrowsing>1</SyncBrowsing></Bookmark>
    <Bookmark><Name>bad remote</Name><LocalDir>/l/</LocalDir><RemoteDir>not a path</RemoteDir></Bookmark>
    <Bookmark><Name>empty</Name></Bookmark>
    <Bookmark><Name></Name><LocalDir>/nameless/</LocalDir></Bookmark>
    <Bookmark><Name>Docs</Name><LocalDir>/second/</LocalDir></Bookmark>
</Kestrelon3>
)";

// Returns "local|remote path|sync or -", or "none" when the lookup fails.
std::string Lookup(const char* name)
{
    wxString local;
    CServerPath remote;
    bool sync = false;
    if (!CBookmarksDialog::GetGlobalBookmark(wxString::FromUTF8(name), local, remote, sync)) {
        return "none";
    }
    return local.utf8_string() + "|" + remote.GetPath().utf8_string() + "|" + (sync ? "sync" : "-");
}

std::vector<std::string> Names()
{
    // Starts with "kept" to show that names are appended to the vector rather than replacing it.
    std::vector<wxString> names{"kept"};
    EXPECT_TRUE(CBookmarksDialog::GetGlobalBookmarkNames(names));
    std::vector<std::string> out;
    for (const wxString& name : names) {
        out.push_back(name.utf8_string());
    }
    return out;
}

std::vector<std::string> FileNames(const std::string& path)
{
    std::vector<std::string> names;
    TiXmlDocument doc;
    EXPECT_TRUE(doc.LoadFile(path.c_str()));
    for (TiXmlElement* e = doc.FirstChildElement("Kestrelon3")->FirstChildElement(); e; e = e->NextSiblingElement()) {
        TiXmlElement* name = e->FirstChildElement("Name");
        // An element with no Name text appears as its tag in angle brackets. For example, the
        // nameless bookmark gives "<Bookmark>" and the other element gives "<Other>".
        names.push_back(name && name->GetText() ? name->GetText() : std::string("<") + e->Value() + ">");
    }
    return names;
}

CServerPath UnixPath(const char* path)
{
    CServerPath p;
    p.SetType(UNIX);
    p.SetPath(path);
    return p;
}

TEST(GlobalBookmarks, Reading)
{
    ks::test::EnsureWx();
    ks::test::SitesTestEnvironment env;
    ks::test::WriteFile(env.BookmarksFile(), kBookmarks);

    // Only usable bookmarks are listed: "bad remote", "empty" and the nameless one are left out,
    // while both "Docs" entries stay.
    EXPECT_EQ(Names(), (std::vector<std::string>{"kept", "Docs", "  padded", "local sync", "Docs"}));
    const struct
    {
        const char* name;
        const char* found;
    } cases[] = {
        {"Docs", "/docs/|/docs|sync"},  // the first of two
        {"docs", "none"},               // exact case only
        {"  padded", "|/p|-"},          // untrimmed
        {"padded", "none"},
        {"local sync", "/l/||-"},       // sync needs both directories
        {"bad remote", "none"},         // an unparsable remote directory spoils the bookmark
        {"empty", "none"},
        {"", "none"},
        {"missing", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Lookup(c.name), c.found);
    }
    EXPECT_TRUE(env.boxes.empty());

    // Without a file there are no bookmarks and no message.
    unlink(env.BookmarksFile().c_str());
    EXPECT_EQ(Names(), std::vector<std::string>{"kept"});
    EXPECT_EQ(Lookup("Docs"), "none");
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_FALSE(ks::test::Exists(env.BookmarksFile()));

    // A malformed file: a box, and nothing read.
    ks::test::WriteFile(env.BookmarksFile(), "<Kestrelon3><Bookmark>");
    // Loads the same malformed file separately to obtain the exact error text that the boxes must
    // show.
    CXmlFile probe(wxString::FromUTF8(env.BookmarksFile()));
    probe.Load(true);
    const std::string loadError = probe.GetError().utf8_string();
    std::vector<wxString> names;
    EXPECT_FALSE(CBookmarksDialog::GetGlobalBookmarkNames(names));
    EXPECT_EQ(Lookup("Docs"), "none");
    const ShownBox box{loadError, "Error loading xml file", wxICON_ERROR};
    // Each of the two calls above shows its own error box.
    EXPECT_EQ(env.boxes, (std::vector<ShownBox>{box, box}));
}

TEST(GlobalBookmarks, Adding)
{
    ks::test::EnsureWx();
    ks::test::SitesTestEnvironment env;

    // The first bookmark creates the file, private to the user.
    EXPECT_TRUE(CBookmarksDialog::AddBookmark("m", "/m/", CServerPath(), false));
    EXPECT_EQ(ks::test::Mode(env.BookmarksFile()), 0600u);
    ks::test::WriteFile(env.BookmarksFile(), kBookmarks);

    const struct
    {
        const char* name;
        const char* local;
        const char* remote;
        bool sync;
        bool added;
        std::vector<ShownBox> boxes;
    } cases[] = {
        {"Beta", "/b/", "", false, true, {}},
        {"docs", "/x/", "", false, false, {{"Name of bookmark already exists.", "New bookmark", wxICON_EXCLAMATION}}},
        {"PADDED", "/x/", "", false, true, {}},  // "  padded" keeps its blanks
        {"zz", "", "/zz", false, true, {}},
        {"both", "/x/", "/x", true, true, {}},
        {"no directories", "", "", false, false, {}},
        {"sync with one directory", "/x/", "", true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.boxes.clear();
        EXPECT_EQ(CBookmarksDialog::AddBookmark(wxString::FromUTF8(c.name), wxString::FromUTF8(c.local),
                                                *c.remote ? UnixPath(c.remote) : CServerPath(), c.sync),
                  c.added);
        EXPECT_EQ(env.boxes, c.boxes);
    }
    // Each went before the first greater name, by character code; the
    // other root children stay where they were.
    EXPECT_EQ(FileNames(env.BookmarksFile()),
              (std::vector<std::string>{"Beta", "Docs", "<Other>", "  padded", "PADDED", "both", "local sync",
                                        "bad remote", "empty", "<Bookmark>", "Docs", "zz"}));
    EXPECT_EQ(Lookup("both"), "/x/|/x|sync");
    EXPECT_EQ(Lookup("zz"), "|/zz|-");

    // Global names differ ignoring case; a site's only exactly.
    env.PutSitesFixture("sites.xml");
    EXPECT_TRUE(CSiteManager::AddBookmark("0/Alpha", "B", "/x/", CServerPath(), false));
    EXPECT_FALSE(CBookmarksDialog::AddBookmark("beta", "/x/", CServerPath(), false));

    // With a malformed file, the add fails with a single box whose message ends with the added
    // sentence, and the file is left byte for byte as it was.
    ks::test::WriteFile(env.BookmarksFile(), "<Kestrelon3><Bookmark>");
    env.boxes.clear();
    EXPECT_FALSE(CBookmarksDialog::AddBookmark("new", "/n/", CServerPath(), false));
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].caption, "Error loading xml file");
    EXPECT_NE(env.boxes[0].message.find("\n\nThe bookmark could not be added."), std::string::npos);
    EXPECT_EQ(ReadFile(env.BookmarksFile()), "<Kestrelon3><Bookmark>");
}

}  // namespace
