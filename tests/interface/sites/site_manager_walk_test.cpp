/*
 * Tests the walks that feed a CSiteManagerXmlHandler: LoadMySites over the user's sites file,
 * LoadPredefined over the defaults directory, and HasSites. RecordingHandler logs each callback as
 * one line, so the order of folders, sites, bookmarks and level ends can be compared. It can also
 * stop the walk by refusing a named folder or the n-th LevelUp. Of a missing file, a file without
 * Servers and a malformed file, only the malformed one shows a load-error box, and a walk leaves
 * the file unchanged. CSiteManagerXmlHandler_Stats counts the same walk.
 */
#include "interface/sites/site_manager.h"
#include "interface/sites/site_manager_xml_handler.h"
#include "interface/sites/site_manager_xml_handler_stats.h"
#include "sites_test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ks::test::ShownBox;

// Renders directories in the same " [local|remote|sync]" form used by the store tests.
std::string Directories(const CSiteManagerItemData& data)
{
    return " [" + data.local_dir.utf8_string() + "|" + data.remote_dir.GetPath().utf8_string() + "|" +
           (data.sync ? "sync" : "-") + "]";
}

// Writes every call down as one line; can refuse a folder by name or the
// n-th level change.
class RecordingHandler final : public CSiteManagerXmlHandler
{
public:
    bool AddFolder(const wxString& name, bool expanded) override
    {
        calls.push_back("folder " + name.utf8_string() + (expanded ? "" : " (collapsed)"));
        // The name is compared exactly; returning false for it stops the walk.
        return name != refuseFolder;
    }
    bool AddSite(std::unique_ptr<CSiteManagerItemData_Site> data) override
    {
        calls.push_back("site " + data->server.GetName().utf8_string() + Directories(*data) +
                        (data->comments.empty() ? "" : " {" + data->comments.utf8_string() + "}"));
        return false;  // not looked at
    }
    bool AddBookmark(const wxString& name, std::unique_ptr<CSiteManagerItemData> data) override
    {
        EXPECT_EQ(data->type, CSiteManagerItemData::BOOKMARK);
        calls.push_back("bookmark " + name.utf8_string() + Directories(*data));
        return false;  // not looked at
    }
    bool LevelUp() override
    {
        calls.push_back("up");
        // Level ends are counted from 1, so refuseLevelUp = 1 refuses the first "up", and -1 never
        // matches because the count only grows.
        return ++levelUps != refuseLevelUp;
    }

    wxString refuseFolder;
    int refuseLevelUp{-1};
    int levelUps{};
    std::vector<std::string> calls;
};

// Every site and every folder ends with one "up", and bookmarks come after their site but before
// its "up". Deeper lies inside Closed, hence the three closing "up" lines in a row.
const std::vector<std::string> kWalkCalls = {
    "site Top site [/home/|/pub|sync] { kept as written }",
    "bookmark both [/l/|/r|sync]",
    "bookmark local only [/l/||-]",
    "up",
    "folder Closed (collapsed)",
    "site Inner [||-]",
    "up",
    "folder Deeper",
    "site Deep [||-]",
    "up",
    "up",
    "up",
    "folder Empty",
    "up",
    "site Last [||-]",
    "up",
};

TEST(SiteManagerWalk, CallsByFile)
{
    ks::test::EnsureWx();
    // With refuseLevelUp = 2, the refused "up" is the one ending Inner. Deeper and its content are
    // never reported, Closed's own "up" follows, and Empty and Last come as usual. A refused
    // folder stops the walk right after its own line, which leaves 5 calls.
    const struct
    {
        const char* name;
        std::optional<std::string> fixture;  // nullopt: no file
        wxString refuseFolder;
        int refuseLevelUp;
        bool result;
        std::vector<std::string> calls;
        bool loadErrorBox;
    } cases[] = {
        {"every element kind", "walk.xml", "", -1, true, kWalkCalls, false},
        {"a refused folder stops the walk", "walk.xml", "Closed", -1, false,
         {kWalkCalls.begin(), kWalkCalls.begin() + 5}, false},
        {"a refused site end stops the walk", "walk.xml", "", 1, false, {kWalkCalls.begin(), kWalkCalls.begin() + 4},
         false},
        // Inside a folder the inner walk's stop is not looked at: the folder
        // still ends, and the walk goes on.
        {"a refused level change inside a folder", "walk.xml", "", 2, true,
         {"site Top site [/home/|/pub|sync] { kept as written }", "bookmark both [/l/|/r|sync]",
          "bookmark local only [/l/||-]", "up", "folder Closed (collapsed)", "site Inner [||-]", "up", "up",
          "folder Empty", "up", "site Last [||-]", "up"},
         false},
        {"no file", std::nullopt, "", -1, false, {}, false},
        {"no Servers", "no_servers.xml", "", -1, false, {}, false},
        {"malformed file", "malformed.xml", "", -1, false, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ks::test::SitesTestEnvironment env;
        if (c.fixture) {
            env.PutSitesFixture(*c.fixture);
        }
        RecordingHandler handler;
        handler.refuseFolder = c.refuseFolder;
        handler.refuseLevelUp = c.refuseLevelUp;
        EXPECT_EQ(CSiteManager::LoadMySites(handler), c.result);
        EXPECT_EQ(handler.calls, c.calls);
        if (c.loadErrorBox) {
            ASSERT_EQ(env.boxes.size(), 1u);
            EXPECT_EQ(env.boxes[0].caption, "Error loading xml file");
            EXPECT_EQ(env.boxes[0].style, wxICON_ERROR);
            EXPECT_NE(env.boxes[0].message.find("sitemanager.xml"), std::string::npos) << env.boxes[0].message;
        }
        else {
            EXPECT_EQ(env.boxes, std::vector<ShownBox>{});
        }
        EXPECT_TRUE(env.errorBoxes.boxes.empty());
        // A walk never writes: a damaged file stays as it was.
        if (c.fixture) {
            EXPECT_EQ(ks::test::ReadFile(env.SitesFile()), ks::test::ReadFile(ks::test::SitesFixture(*c.fixture)));
        }
    }
}

TEST(SiteManagerWalk, PredefinedSitesAreSilentAndHasSitesCountsOnlyMySites)
{
    ks::test::EnsureWx();
    ks::test::SitesTestEnvironment env;
    {
        RecordingHandler handler;
        // Both calls fail before any callback, and the box check at the end shows that neither the
        // missing nor the malformed predefined file raised a box.
        EXPECT_FALSE(CSiteManager::LoadPredefined(handler));  // no file in the defaults directory
        env.PutPredefinedFixture("malformed.xml");
        EXPECT_FALSE(CSiteManager::LoadPredefined(handler));
        env.PutPredefinedFixture("predefined.xml");
        EXPECT_TRUE(CSiteManager::LoadPredefined(handler));
        EXPECT_EQ(handler.calls, (std::vector<std::string>{"site Mirror [|/pub|-]", "bookmark docs [|/docs|-]", "up",
                                                          "folder Vendors", "site Vendor & Partner [||-]", "up",
                                                          "site 晨帆云盘 [||-]", "up", "up"}));
    }
    // HasSites is false even though predefined sites load, so predefined sites are not counted.
    EXPECT_FALSE(CSiteManager::HasSites());

    const struct
    {
        const char* content;
        bool hasSites;
    } files[] = {
        {"<Kestrelon3><Servers><Folder>Only a folder</Folder></Servers></Kestrelon3>", false},
        {"<Kestrelon3><Servers><Server><Host>h</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type>"
         "<Logontype>0</Logontype></Server></Servers></Kestrelon3>",
         false},  // nameless
        {"<Kestrelon3><Servers><Folder>F<Folder>G<Server><Host>h</Host><Port>21</Port><Protocol>0</Protocol>"
         "<Type>0</Type><Logontype>0</Logontype>Deep</Server></Folder></Folder></Servers></Kestrelon3>",
         true},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.content);
        env.PutSites(f.content);
        EXPECT_EQ(CSiteManager::HasSites(), f.hasSites);
    }

    CSiteManagerXmlHandler_Stats stats;
    env.PutSitesFixture("walk.xml");
    EXPECT_TRUE(CSiteManager::LoadMySites(stats));
    // The counts match kWalkCalls: 4 sites, 3 folders (Closed, Deeper and Empty) and 2 bookmarks.
    EXPECT_EQ(stats.sites_, 4);
    EXPECT_EQ(stats.folders_, 3);
    EXPECT_EQ(stats.bookmarks_, 2);
    EXPECT_TRUE(env.boxes.empty());
}

}  // namespace
