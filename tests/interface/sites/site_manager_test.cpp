/*
 * Tests the static site-store functions of CSiteManager against fixture sites files. The lookups
 * cover sites, bookmarks, folders and bad paths, and the edits cover adding a server, adding
 * bookmarks and clearing bookmarks. Each StoreCase runs in a fresh SitesTestEnvironment: the
 * fixture is seeded, the call runs through a deferred closure, and the returned string, every
 * message box shown and the file afterward are compared. The file afterward is checked through
 * Outline, a compact text rendering parsed with TinyXML, or byte for byte when no write is
 * expected. Load-error messages are compared with the parser's own error text replaced by
 * "<error>".
 */
#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/app/xml_file.h"
#include "interface/sites/site_manager.h"
#include "sites_test_support.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using ks::test::ReadFile;
using ks::test::ShownBox;

// Style of a plain box with no icon flag; every Invalid box is compared against exactly this
// style.
const long kPlain = wxOK | wxCENTRE;

// Returns the text of the first child element called name, or an empty string when that child is
// missing or has no text, so absent fields compare as empty.
std::string Text(TiXmlElement* element, const char* name)
{
    TiXmlElement* child = element->FirstChildElement(name);
    return child && child->GetText() ? child->GetText() : "";
}

// Cuts spaces, tabs and line breaks from both ends; an empty or all-blank string gives "" because
// find_first_not_of returns npos. Example: "\n  Team\n  " has first=3 and last=6, so substr(3, 4)
// gives "Team".
std::string Trim(std::string s)
{
    const size_t first = s.find_first_not_of(" \t\r\n");
    const size_t last = s.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}

// The element's own text: its first text node.
std::string OwnText(TiXmlElement* element)
{
    // Only direct children are scanned, so text inside nested elements such as Host is never
    // returned; this reads names written as mixed content beside child elements, as in
    // "<Folder>Team<Server>...".
    for (TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        if (TiXmlText* text = child->ToText()) {
            return text->Value();
        }
    }
    return "";
}

// Renders one level as space-separated entries: a folder becomes F:name[its level, recursively],
// and a site becomes S:name, followed by {bookmarks} only when it has any.
std::string OutlineLevel(TiXmlElement* level)
{
    std::string out;
    for (TiXmlElement* e = level->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (!out.empty()) {
            out += " ";
        }
        // Value() is the tag name; every element that is not a Folder is rendered as a site.
        if (!std::strcmp(e->Value(), "Folder")) {
            out += "F:" + Trim(OwnText(e)) + "[" + OutlineLevel(e) + "]";
            continue;
        }
        std::string name = Trim(Text(e, "Name"));
        // A Name child element takes precedence; without one, the element's own mixed-in text
        // names the site.
        out += "S:" + (name.empty() ? Trim(OwnText(e)) : name);
        std::string bookmarks;
        for (TiXmlElement* b = e->FirstChildElement("Bookmark"); b; b = b->NextSiblingElement("Bookmark")) {
            // Each bookmark renders as name=LocalDir,RemoteDir, plus ",SyncBrowsing" only when
            // that field has text, and bookmarks are joined by ';'. Example from kBase: "b=/b/,"
            // has no remote field and no sync field.
            bookmarks += (bookmarks.empty() ? "" : ";") + Text(b, "Name") + "=" + Text(b, "LocalDir") + "," +
                         Text(b, "RemoteDir") + (Text(b, "SyncBrowsing").empty() ? "" : "," + Text(b, "SyncBrowsing"));
        }
        if (!bookmarks.empty()) {
            out += "{" + bookmarks + "}";
        }
    }
    return out;
}

// What the sites file holds: folders and sites by name with their
// bookmarks, in file order.
std::string Outline(const std::string& path)
{
    // A missing or unparsable file gives "(unreadable)" and a missing root or Servers element
    // gives "(no Servers)", so neither can be mistaken for an empty outline.
    TiXmlDocument doc;
    if (!doc.LoadFile(path.c_str())) {
        return "(unreadable)";
    }
    TiXmlElement* root = doc.FirstChildElement("Kestrelon3");
    TiXmlElement* servers = root ? root->FirstChildElement("Servers") : nullptr;
    return servers ? OutlineLevel(servers) : "(no Servers)";
}

// Outline of the sites.xml fixture as it stands, the baseline for edits. It has two top-level "New
// site" entries, a "New site 2", a "New site 3" inside Team, and a last name holding a slash and a
// backslash.
const char kBase[] =
    "S:Alpha{b=/b/,;d=/d/,1 0 1 d,1} S:New site S:New site 2 S:New site F:Team[S:New site 3 S:Beta] S:a/b\\c";

// Summarises a looked-up site as name, formatted host, [local|remote|sync] and @site path, or
// "null" when the lookup returned nothing; the path shown is the site's own even when a bookmark
// path was looked up.
std::string Describe(const std::unique_ptr<CSiteManagerItemData_Site>& site)
{
    if (!site) {
        return "null";
    }
    return site->server.GetName().utf8_string() + " " + site->server.FormatHost().utf8_string() + " [" +
           site->local_dir.utf8_string() + "|" + site->remote_dir.GetPath().utf8_string() + "|" +
           (site->sync ? "sync" : "-") + "] @" + site->path.utf8_string();
}

// Renders the bool and the vector in order. Callers seed the vector with "kept", so "true kept b
// d" shows that names are appended, and "false kept" shows that a failure leaves the vector as it
// was.
std::string Describe(bool ok, const std::vector<wxString>& names)
{
    std::string out = ok ? "true" : "false";
    for (const wxString& name : names) {
        out += " " + name.utf8_string();
    }
    return out;
}

// The server handed to AddServer; the cases check only the site path the store returns, not these
// fields.
CServer NewServer()
{
    CServer server;
    server.SetHost("new.example", 2121);
    server.SetLogonType(NORMAL);
    server.SetUser("user", "secret");
    return server;
}

// Each helper returns a closure so that RunStoreCases can prepare the environment before the call
// runs; paths are captured as pointers to string literals, which outlive the cases.
std::function<std::string()> GetSite(const char* path)
{
    return [path] { return Describe(CSiteManager::GetSiteByPath(wxString::FromUTF8(path))); };
}

std::function<std::string()> GetBookmarks(const char* path)
{
    return [path] {
        std::vector<wxString> names{"kept"};
        const bool ok = CSiteManager::GetBookmarks(wxString::FromUTF8(path), names);
        return Describe(ok, names);
    };
}

// The result is the new site's path, which is empty when the server could not be added.
std::function<std::string()> AddServer()
{
    return [] { return CSiteManager::AddServer(NewServer()).utf8_string(); };
}

// An empty remote leaves remotePath default-constructed; any other value is set as a UNIX path.
// The bool result comes back as "true" or "false".
std::function<std::string()> AddBookmark(const char* path, const char* name, const char* local,
                                         const char* remote = "", bool sync = false)
{
    return [=] {
        CServerPath remotePath;
        if (*remote) {
            remotePath.SetType(UNIX);
            remotePath.SetPath(remote);
        }
        return std::string(CSiteManager::AddBookmark(wxString::FromUTF8(path), wxString::FromUTF8(name),
                                                     wxString::FromUTF8(local), remotePath, sync)
                               ? "true"
                               : "false");
    };
}

std::function<std::string()> ClearBookmarks(const char* path)
{
    return [path] { return std::string(CSiteManager::ClearBookmarks(wxString::FromUTF8(path)) ? "true" : "false"); };
}

// The box expected when a site path is rejected or names nothing usable, always with the plain
// style.
ShownBox Invalid(const char* text)
{
    return {text, "Invalid site path", kPlain};
}

const char kMissing[] = "";  // no sitemanager file

// One table row. It holds the trace name, the fixture to seed, the deferred call, its expected
// string, the exact boxes in order and the expected outline. withPredefined seeds the predefined
// sites file, and otherwise the defaults directory is removed.
struct StoreCase
{
    const char* name;
    const char* fixture;  // kMissing: no file
    std::function<std::string()> call;
    std::string result;
    std::vector<ShownBox> boxes;
    std::optional<std::string> outlineAfter;  // nullopt: the file is unchanged byte for byte
    bool withPredefined = false;
};

// Runs each case in its own environment, so no file, box or setting carries over from one case to
// the next.
void RunStoreCases(const std::vector<StoreCase>& cases)
{
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        ks::test::SitesTestEnvironment env;
        if (*c.fixture) {
            env.PutSitesFixture(c.fixture);
            // As a settings folder restored from a backup that kept no modes.
            ASSERT_EQ(chmod(env.SitesFile().c_str(), 0644), 0);
        }
        if (c.withPredefined) {
            env.PutPredefinedFixture("predefined.xml");
        }
        else {
            env.DropDefaultsDir();
        }
        // The fixture bytes before the call, compared afterward when no outline is expected.
        const std::string before = *c.fixture ? ReadFile(env.SitesFile()) : "";
        std::string loadError;
        {
            // A separate CXmlFile loads the file first only to learn the parse error text that the
            // store's boxes begin with; the inner scope releases it before the call under test
            // runs.
            CXmlFile probe(wxString::FromUTF8(env.SitesFile()));
            probe.Load(true);
            loadError = probe.GetError().utf8_string();
        }

        // The call runs only after seeding and probing, so any boxes recorded come from the call
        // itself.
        EXPECT_EQ(c.call(), c.result);

        // Messages of the load errors start with the file's own error text.
        std::vector<ShownBox> boxes = env.boxes;
        // rfind(loadError, 0) == 0 tests for a prefix. Only that prefix is replaced, so
        // "<error>\nThe server could not be added." still checks the rest of the message.
        for (ShownBox& box : boxes) {
            if (!loadError.empty() && box.message.rfind(loadError, 0) == 0) {
                box.message = "<error>" + box.message.substr(loadError.size());
            }
        }
        EXPECT_EQ(boxes, c.boxes);
        // The separate errorBoxes channel must stay empty in every case.
        EXPECT_TRUE(env.errorBoxes.boxes.empty());
        // When a write is expected, the file must also end at mode 0600 even though the fixture
        // was set to 0644, so every write resets the permissions.
        if (c.outlineAfter) {
            EXPECT_EQ(Outline(env.SitesFile()), *c.outlineAfter);
            // The passwords in it are the user's alone after every write.
            EXPECT_EQ(ks::test::Mode(env.SitesFile()), 0600u);
        }
        else if (*c.fixture) {
            EXPECT_EQ(ReadFile(env.SitesFile()), before);
        }
        else {
            EXPECT_FALSE(ks::test::Exists(env.SitesFile()));
        }
    }
}

// After normalisation, a load-error box whose message is only the parser's error text.
const ShownBox kLoadError{"<error>", "Error loading xml file", wxICON_ERROR};

TEST(SiteManagerStore, Lookups)
{
    ks::test::EnsureWx();
    // Paths start with the root digit, 0 for My Sites or 1 for predefined, and a backslash escapes
    // the next character, so "0/a\\/b\\\\c" names the site "a/b\c". A trailing lone backslash is
    // malformed. GetBookmarks shows a box only for a malformed path or file and stays silent for
    // folders, missing sites and bad roots.
    RunStoreCases({
        {"a site", "sites.xml", GetSite("0/Alpha"), "Alpha alpha.example [/site/|/site|sync] @0/Alpha", {}, {}},
        {"a bookmark with both directories", "sites.xml", GetSite("0/Alpha/d"),
         "Alpha alpha.example [/d/|/d|sync] @0/Alpha", {}, {}},
        {"a bookmark with only a local directory", "sites.xml", GetSite("0/Alpha/b"),
         "Alpha alpha.example [/b/||-] @0/Alpha", {}, {}},
        {"a site in a folder", "sites.xml", GetSite("0/Team/Beta"), "Beta beta.example:2121 [||-] @0/Team/Beta", {}, {}},
        {"doubled and trailing slashes", "sites.xml", GetSite("0//Team///Beta/"),
         "Beta beta.example:2121 [||-] @0/Team/Beta", {}, {}},
        {"a name with a slash and a backslash", "sites.xml", GetSite("0/a\\/b\\\\c"),
         "a/b\\c slash.example [||-] @0/a\\/b\\\\c", {}, {}},
        {"the first of two equal names", "sites.xml", GetSite("0/New site"),
         "New site first.example [||-] @0/New site", {}, {}},
        {"a predefined site's bookmark", "sites.xml", GetSite("1/Mirror/docs"),
         "Mirror mirror.example [|/docs|-] @1/Mirror", {}, {}, true},
        {"a folder", "sites.xml", GetSite("0/Team"), "null", {Invalid("Could not read server item.")}, {}},
        {"names are matched exactly", "sites.xml", GetSite("0/alpha"), "null", {Invalid("Site does not exist.")}, {}},
        {"the root digit alone", "sites.xml", GetSite("0"), "null", {Invalid("Site path is malformed.")}, {}},
        {"a trailing lone backslash", "sites.xml", GetSite("0/Alpha\\"), "null", {Invalid("Site path is malformed.")},
         {}},
        {"an empty path", "sites.xml", GetSite(""), "null", {Invalid("Site path has to begin with 0 or 1.")}, {}},
        {"another root digit", "sites.xml", GetSite("2/Alpha"), "null",
         {Invalid("Site path has to begin with 0 or 1.")}, {}},
        {"predefined without a defaults directory", "sites.xml", GetSite("1/Mirror"), "null",
         {Invalid("Site does not exist.")}, {}},
        {"no file", kMissing, GetSite("0/Alpha"), "null", {Invalid("Site does not exist.")}, {}},
        {"no Servers", "no_servers.xml", GetSite("0/Alpha"), "null", {Invalid("Site does not exist.")}, {}},
        {"a malformed file", "malformed.xml", GetSite("0/Alpha"), "null", {kLoadError}, {}},

        {"bookmarks of a site", "sites.xml", GetBookmarks("0/Alpha"), "true kept b d", {}, {}},
        {"bookmarks through a bookmark's path", "sites.xml", GetBookmarks("0/Alpha/d"), "true kept b d", {}, {}},
        {"a site without bookmarks", "sites.xml", GetBookmarks("0/Team/Beta"), "true kept", {}, {}},
        {"bookmarks of a predefined site", "sites.xml", GetBookmarks("1/Mirror"), "true kept docs", {}, {}, true},
        {"bookmarks of a folder", "sites.xml", GetBookmarks("0/Team"), "false kept", {}, {}},
        {"bookmarks of a missing site", "sites.xml", GetBookmarks("0/Nobody"), "false kept", {}, {}},
        {"bookmarks with a bad root digit", "sites.xml", GetBookmarks("x/Alpha"), "false kept", {}, {}},
        {"bookmarks of a malformed path", "sites.xml", GetBookmarks("0///"), "false kept",
         {Invalid("Site path is malformed.")}, {}},
        {"bookmarks without a file", kMissing, GetBookmarks("0/Alpha"), "false kept", {}, {}},
        {"bookmarks of a malformed file", "malformed.xml", GetBookmarks("0/Alpha"), "false kept", {kLoadError}, {}},
    });
}

TEST(SiteManagerStore, Edits)
{
    ks::test::EnsureWx();
    // Equals the first entry of kBase; withAlpha swaps only that entry. For example,
    // withAlpha("S:Alpha") is kBase with Alpha's bookmarks gone.
    const std::string kAlphaBookmarks = "S:Alpha{b=/b/,;d=/d/,1 0 1 d,1}";
    auto withAlpha = [&](const std::string& bookmarks) {
        std::string outline = kBase;
        outline.replace(0, kAlphaBookmarks.size(), bookmarks);
        return outline;
    };
    // Bookmarks are inserted in sorted place. "B" differs from "b" in case only, so it is accepted
    // and lands before it, while an exact duplicate name gets an exclamation box. A bookmark
    // without directories, or one for a predefined site, is refused with no box.
    RunStoreCases({
        // Only the top level counts: "New site 3" lies in a folder.
        {"a new site", "sites.xml", AddServer(), "0/New site 3", {}, std::string(kBase) + " S:New site 3"},
        {"a new site in a fresh installation", kMissing, AddServer(), "0/New site", {}, "S:New site"},
        {"a new site in a file without Servers", "no_servers.xml", AddServer(), "0/New site", {}, "S:New site"},
        {"a new site in a malformed file", "malformed.xml", AddServer(), "",
         {{"<error>\nThe server could not be added.", "Error loading xml file", wxICON_ERROR}}, {}},

        {"a bookmark in sorted place", "sites.xml", AddBookmark("0/Alpha", "c", "/c/", "/c", true), "true", {},
         withAlpha("S:Alpha{b=/b/,;c=/c/,1 0 1 c,1;d=/d/,1 0 1 d,1}")},
        {"a name differing in case only", "sites.xml", AddBookmark("0/Alpha", "B", "", "/x"), "true", {},
         withAlpha("S:Alpha{B=,1 0 1 x;b=/b/,;d=/d/,1 0 1 d,1}")},
        {"a bookmark after all others", "sites.xml", AddBookmark("0/Alpha", "z", "/z/"), "true", {},
         withAlpha("S:Alpha{b=/b/,;d=/d/,1 0 1 d,1;z=/z/,}")},
        {"the first bookmark of a site in a folder", "sites.xml", AddBookmark("0/Team/Beta", "x", "/x/"), "true", {},
         "S:Alpha{b=/b/,;d=/d/,1 0 1 d,1} S:New site S:New site 2 S:New site F:Team[S:New site 3 S:Beta{x=/x/,}] "
         "S:a/b\\c"},
        {"an existing bookmark name", "sites.xml", AddBookmark("0/Alpha", "b", "/other/"), "false",
         {{"Name of bookmark already exists.", "New bookmark", wxICON_EXCLAMATION}}, {}},
        {"a bookmark without directories", "sites.xml", AddBookmark("0/Alpha", "e", ""), "false", {}, {}},
        {"a bookmark for a predefined site", "sites.xml", AddBookmark("1/Mirror", "e", "/e/"), "false", {}, {}, true},
        {"a bookmark below a bookmark", "sites.xml", AddBookmark("0/Alpha/b", "e", "/e/"), "false",
         {Invalid("Site does not exist.")}, {}},
        {"a bookmark for a folder", "sites.xml", AddBookmark("0/Team", "e", "/e/"), "false",
         {Invalid("Site does not exist.")}, {}},
        {"a bookmark for a malformed path", "sites.xml", AddBookmark("0/Alpha\\", "e", "/e/"), "false",
         {Invalid("Site path is malformed.")}, {}},
        {"a bookmark without a file", kMissing, AddBookmark("0/Alpha", "e", "/e/"), "false", {}, {}},
        {"a bookmark in a malformed file", "malformed.xml", AddBookmark("0/Alpha", "e", "/e/"), "false",
         {{"<error>\nThe bookmark could not be added.", "Error loading xml file", wxICON_ERROR}}, {}},

        {"clearing bookmarks", "sites.xml", ClearBookmarks("0/Alpha"), "true", {}, withAlpha("S:Alpha")},
        {"clearing bookmarks of a predefined site", "sites.xml", ClearBookmarks("1/Mirror"), "false", {}, {}, true},
        {"clearing bookmarks of a missing site", "sites.xml", ClearBookmarks("0/Nobody"), "false",
         {Invalid("Site does not exist.")}, {}},
        {"clearing bookmarks in a malformed file", "malformed.xml", ClearBookmarks("0/Alpha"), "false",
         {{"<error>\nThe bookmarks could not be cleared.", "Error loading xml file", wxICON_ERROR}}, {}},
    });
}

}  // namespace
