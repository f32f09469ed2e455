// Writes of the sites and bookmarks files that fail, kiosk modes, the
// replacement of a site's bookmarks, and two clients writing at once.

#include "engine/server.h"
#include "interface/app/options.h"
#include "interface/sites/bookmarks_dialog.h"
#include "interface/sites/site_manager.h"
#include "sites_test_support.h"
#include "support/root_cases.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using ks::test::ReadFile;
using ks::test::ShownBox;

CServerPath UnixPath(const char* path)
{
    CServerPath p;
    p.SetType(UNIX);
    p.SetPath(path);
    return p;
}

// The names of the bookmarks of the first site in the file, or of the
// root's bookmarks for the bookmarks file.
std::vector<std::string> BookmarkNames(const std::string& file, bool ofFirstSite)
{
    // Returns an empty list when the file cannot be loaded or parsed; otherwise the names come in
    // document order, taken from the direct "Bookmark" children only.
    std::vector<std::string> names;
    TiXmlDocument doc;
    if (!doc.LoadFile(file.c_str())) {
        return names;
    }
    TiXmlElement* parent = doc.FirstChildElement("Kestrelon3");
    // For a site, descends from the root to the first "Server" of "Servers"; the bookmarks file
    // keeps its bookmarks right under the root.
    if (ofFirstSite) {
        parent = parent->FirstChildElement("Servers")->FirstChildElement("Server");
    }
    for (TiXmlElement* b = parent->FirstChildElement("Bookmark"); b; b = b->NextSiblingElement("Bookmark")) {
        names.push_back(b->FirstChildElement("Name")->GetText());
    }
    return names;
}

class OptionsForKiosk
{
public:
    // Creates the options store with an empty local path and sets the default kiosk mode for as
    // long as this object lives.
    explicit OptionsForKiosk(int mode)
    {
        COptions::Create(CLocalPath())->SetIntOption(OPTION_DEFAULT_KIOSKMODE, mode);
    }
    ~OptionsForKiosk()
    {
        // Destroys the store and drains pending events, so the next loop iteration starts with a
        // fresh store.
        COptions::Destroy();
        ks::test::ProcessPendingEvents();
    }
};

// Every case of this fixture is registered as needing root, because it mounts a small tmpfs.
KS_CASES_NEED_ROOT("SitesFullDisk.*", ks::test::kSmallTmpfsNeedsRoot);

class SitesFullDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ks::test::EnsureWx();
        // Without a mounted tmpfs the disk cannot be filled, so the case is skipped and the mount
        // error is shown.
        if (!disk_.Mount()) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << disk_.Error();
        }
    }

    ks::test::SmallTmpfs disk_;
};

// Runs in kiosk modes 0 and 2. Each of five writes hits a disk with no free byte. The test checks
// their return values and the boxes recorded in call order, and that neither file changes.
TEST_F(SitesFullDisk, FailedWritesChangeNothingAndAreReported)
{
    const std::string kSiteWrite = "Could not write \"%f\", any changes to the Site Manager could not be saved: %e";
    const std::string kBookmarkWrite = "Could not write \"%f\", the bookmark could not be added: %e";
    for (int kiosk : {0, 2}) {
        SCOPED_TRACE("kiosk mode " + std::to_string(kiosk));
        OptionsForKiosk options(kiosk);
        ks::test::SitesTestEnvironment env;
        // Only the settings files move onto the small disk; the lock files stay in the temporary
        // directory, so locking still works while the disk is full.
        env.SetSettingsDir(disk_.Dir() + "/");
        env.PutSitesFixture("sites.xml");
        ks::test::WriteFile(env.BookmarksFile(), "<Kestrelon3/>");
        const std::string sitesBefore = ReadFile(env.SitesFile());
        // Fills the tmpfs leaving zero bytes, so even the backup copy made before a save fails.
        ASSERT_TRUE(disk_.FillLeaving(0));

        // Substitutes the first "%f" with the file path and the first "%e" with the backup error
        // text.
        auto expand = [&](std::string text, const std::string& file) {
            text.replace(text.find("%f"), 2, file);
            text.replace(text.find("%e"), 2, "Failed to create backup copy of xml file");
            return text;
        };
        // Kiosk mode 2 silences the sites file's write errors, never the
        // global bookmarks'.
        const bool siteBoxes = kiosk != 2;

        EXPECT_EQ(CSiteManager::AddServer(CServer()), "");
        EXPECT_FALSE(CSiteManager::AddBookmark("0/Alpha", "c", "/c/", CServerPath(), false));
        EXPECT_FALSE(CSiteManager::ClearBookmarks("0/Alpha"));
        wxString error;
        EXPECT_EQ(CSiteManager::ReplaceBookmarks("0/Alpha", {}, &error), CSiteManager::ReplaceResult::write_failed);
        EXPECT_EQ(error, "Failed to create backup copy of xml file");
        EXPECT_FALSE(CBookmarksDialog::AddBookmark("g", "/g/", CServerPath(), false));

        // Expected order for the non-silenced case: AddServer gives a site box, AddBookmark a
        // bookmark box and ClearBookmarks a site box. ReplaceBookmarks only fills its error
        // argument. The global bookmark box comes last and is always present.
        std::vector<ShownBox> expected;
        if (siteBoxes) {
            expected.push_back({expand(kSiteWrite, env.SitesFile()), "Error writing xml file", wxICON_ERROR});
            expected.push_back({expand(kBookmarkWrite, env.SitesFile()), "Error writing xml file", wxICON_ERROR});
            expected.push_back({expand(kSiteWrite, env.SitesFile()), "Error writing xml file", wxICON_ERROR});
        }
        expected.push_back({expand(kBookmarkWrite, env.BookmarksFile()), "Error writing xml file", wxICON_ERROR});
        EXPECT_EQ(env.boxes, expected);
        EXPECT_EQ(ReadFile(env.SitesFile()), sitesBefore);
        EXPECT_EQ(ReadFile(env.BookmarksFile()), "<Kestrelon3/>");

        // Removing the filler frees the tmpfs for the next kiosk mode.
        unlink((disk_.Dir() + "/filler").c_str());
    }
}

// Checks kiosk modes 1 and 2 against mode 0. In modes 1 and 2 no Pass element is written and
// Logontype is stored as 2 instead of 1. In mode 0 the password is kept base64-encoded.
TEST(SiteManagerKiosk, NewSitesKeepNoPasswordInKioskModes)
{
    ks::test::EnsureWx();
    for (int kiosk : {0, 1, 2}) {
        SCOPED_TRACE("kiosk mode " + std::to_string(kiosk));
        OptionsForKiosk options(kiosk);
        ks::test::SitesTestEnvironment env;
        CServer server;
        server.SetHost("new.example", 21);
        server.SetLogonType(NORMAL);
        server.SetUser("user", "secret");
        // Into an empty settings directory, the first new site lands under root "0" with the
        // default name.
        ASSERT_EQ(CSiteManager::AddServer(server), "0/New site");

        TiXmlDocument doc;
        ASSERT_TRUE(doc.LoadFile(env.SitesFile().c_str()));
        TiXmlElement* site = doc.FirstChildElement("Kestrelon3")->FirstChildElement("Servers")->FirstChildElement("Server");
        TiXmlElement* pass = site->FirstChildElement("Pass");
        if (kiosk == 0) {
            ASSERT_NE(pass, nullptr);
            EXPECT_STREQ(pass->Attribute("encoding"), "base64");
            EXPECT_STREQ(pass->GetText(), "c2VjcmV0");
            EXPECT_STREQ(site->FirstChildElement("Logontype")->GetText(), "1");
        }
        else {
            EXPECT_EQ(pass, nullptr);
            EXPECT_STREQ(site->FirstChildElement("Logontype")->GetText(), "2");
        }
        // The new sites file is readable and writable by its owner only.
        EXPECT_EQ(ks::test::Mode(env.SitesFile()), 0600u);

        // The new site reads back under its name.
        const std::unique_ptr<CSiteManagerItemData_Site> read = CSiteManager::GetSiteByPath("0/New site");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->server.GetHost(), "new.example");
        // Reading back returns the password only when it was stored.
        EXPECT_EQ(read->server.GetPass(), kiosk == 0 ? "secret" : "");
        EXPECT_TRUE(env.boxes.empty());
    }
}

TEST(SiteManagerReplaceBookmarks, WholeListInOneChangeOrNothing)
{
    ks::test::EnsureWx();
    ks::test::SitesTestEnvironment env;
    env.PutSitesFixture("sites.xml");

    const std::vector<CSiteBookmark> list = {
        {"zeta", "/z/", CServerPath(), false},
        {"alpha", "/a/", UnixPath("/a"), true},
    };
    // The list is stored in the order given ("zeta" before "alpha"), not sorted.
    EXPECT_EQ(CSiteManager::ReplaceBookmarks("0/Alpha", list), CSiteManager::ReplaceResult::replaced);
    EXPECT_EQ(BookmarkNames(env.SitesFile(), true), (std::vector<std::string>{"zeta", "alpha"}));
    // The site itself stays as it was.
    const std::unique_ptr<CSiteManagerItemData_Site> site = CSiteManager::GetSiteByPath("0/Alpha");
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->comments, "hand-made");
    EXPECT_EQ(site->local_dir, "/site/");
    EXPECT_TRUE(site->sync);
    // A bookmark is addressed as a child of its site's path and keeps its remote path and sync
    // flag.
    const std::unique_ptr<CSiteManagerItemData_Site> bookmark = CSiteManager::GetSiteByPath("0/Alpha/alpha");
    ASSERT_NE(bookmark, nullptr);
    EXPECT_EQ(bookmark->remote_dir.GetPath(), "/a");
    EXPECT_TRUE(bookmark->sync);

    // The site was renamed meanwhile: nothing changes.
    const std::string before = ReadFile(env.SitesFile());
    // Each of these paths names no site the call accepts. They are a name that is absent, "Team"
    // (which the menu test shows as a folder), and a site under root "1". Each returns
    // site_missing without touching the file.
    EXPECT_EQ(CSiteManager::ReplaceBookmarks("0/Renamed", list), CSiteManager::ReplaceResult::site_missing);
    EXPECT_EQ(CSiteManager::ReplaceBookmarks("0/Team", list), CSiteManager::ReplaceResult::site_missing);
    EXPECT_EQ(CSiteManager::ReplaceBookmarks("1/Mirror", list), CSiteManager::ReplaceResult::site_missing);
    EXPECT_EQ(ReadFile(env.SitesFile()), before);

    // An empty list clears.
    EXPECT_EQ(CSiteManager::ReplaceBookmarks("0/Alpha", {}), CSiteManager::ReplaceResult::replaced);
    EXPECT_TRUE(BookmarkNames(env.SitesFile(), true).empty());

    // A malformed file yields load_failed with an error text and no box, and it is left byte for
    // byte as it was.
    env.PutSitesFixture("malformed.xml");
    wxString error;
    EXPECT_EQ(CSiteManager::ReplaceBookmarks("0/Alpha", list, &error), CSiteManager::ReplaceResult::load_failed);
    EXPECT_NE(error.Find("could not be loaded"), wxNOT_FOUND);
    EXPECT_EQ(ReadFile(env.SitesFile()), ReadFile(ks::test::SitesFixture("malformed.xml")));
    EXPECT_TRUE(env.boxes.empty());
}

// Two clients add bookmarks to one site and to the global bookmarks at the
// same moment: the lock makes each load-change-save whole, so every one is
// kept.
TEST(SiteManagerConcurrency, TwoProcessesAddingBookmarksKeepAll)
{
    ks::test::EnsureWx();
    ks::test::SitesTestEnvironment env;
    env.PutSitesFixture("sites.xml");
    constexpr int kPerChild = 15;

    // The pipe is a start gate: each child blocks in read until every write end is closed, and
    // then read returns 0.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            // The child must drop its inherited write end, or its own copy would keep EOF from
            // ever arriving.
            close(start[1]);
            char go;
            // Any result other than EOF means the gate failed, so the child exits with 3.
            if (read(start[0], &go, 1) != 0) {
                _exit(3);
            }
            bool ok = true;
            for (int i = 0; i < kPerChild; ++i) {
                const wxString name = wxString::Format("p%d-%02d", child, i);
                // The call comes before "&& ok", so every add still runs after an earlier failure.
                ok = CSiteManager::AddBookmark("0/Alpha", name, "/" + name + "/", CServerPath(), false) && ok;
                ok = CBookmarksDialog::AddBookmark(name, "/" + name + "/", CServerPath(), false) && ok;
            }
            // _exit leaves without running the test framework's teardown in the child.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(start[0]);
    // With the child copies already closed, closing the parent's write end releases both children
    // together.
    close(start[1]);  // both start now
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child's status is 0 only when all 30 of its adds reported success.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    std::set<std::string> expected;
    for (int child = 0; child < 2; ++child) {
        for (int i = 0; i < kPerChild; ++i) {
            expected.insert(wxString::Format("p%d-%02d", child, i).utf8_string());
        }
    }
    const std::vector<std::string> global = BookmarkNames(env.BookmarksFile(), false);
    EXPECT_EQ(std::set<std::string>(global.begin(), global.end()), expected);
    // The global bookmarks are kept sorted by name; the fixed-width numbers make "p0-00" through
    // "p1-14" sort as expected.
    EXPECT_TRUE(std::is_sorted(global.begin(), global.end()));
    std::set<std::string> site = expected;
    // "b" and "d" are the fixture's own bookmarks of the site. The size check below proves that no
    // name was written twice.
    site.insert({"b", "d"});
    const std::vector<std::string> names = BookmarkNames(env.SitesFile(), true);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), site);
    EXPECT_EQ(names.size(), site.size());
    EXPECT_EQ(ks::test::Mode(env.BookmarksFile()), 0600u);
}

}  // namespace
