// Every XRC name the code looks up (dialogs, panels, menus, toolbars) must
// be defined by the resources: a missing one would only show at run time,
// as a dialog that does not open.

#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes, so the regexes see the source exactly as stored.
std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Calls `found` with each match of `pattern` in the statements of `text`
// (the pieces between semicolons) that hold `keyword`. None of the patterns
// here spans a semicolon, and std::regex is slow enough that scanning only
// the pieces that can match matters.
void ForEachMatch(const std::string& text, const std::string& keyword, const std::regex& pattern,
                  const std::function<void(const std::smatch&)>& found)
{
    // Each round, end is the next semicolon (or the end of the text) and at is the next keyword
    // from start; once no keyword is left the scan stops. Example: in "a;b;Load(x);" with start 0,
    // end is 1 and at is 4, so start jumps to 4 and the next round scans "Load(x)".
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const size_t at = text.find(keyword, start);
        if (at == std::string::npos) {
            return;
        }
        // The piece leaves out the semicolon, and start moves past it, so no statement is scanned
        // twice.
        if (at < end) {
            const std::string piece = text.substr(start, end - start);
            for (std::sregex_iterator it(piece.begin(), piece.end(), pattern), none; it != none; ++it) {
                found(*it);
            }
            start = end + 1;
        }
        else {
            // Straight to the statement that holds the keyword.
            const size_t before = text.rfind(';', at);
            start = before == std::string::npos ? 0 : before + 1;
        }
    }
}

// Names passed to wxDialogEx::Load and to the resource object's loaders, and
// the panels that settings pages name in GetResourceName(). A numbered
// family ("NAME%d") stands for its first member, NAME1.
std::set<std::string> LookedUpNames(const fs::path& sourceDir)
{
    // The optional %d group marks a numbered family. The arguments before the first string literal
    // may hold anything but a semicolon or quote, so wrappers such as wxS( or wxString::Format(
    // are passed over. The keyword "Load" covers every loader name, since each one contains it.
    static const std::regex lookup(
        R"re(\b(?:Load|LoadDialog|LoadPanel|LoadMenu|LoadMenuBar|LoadToolBar|LoadFrame|LoadObject)\s*\([^;"]*?"([A-Za-z_][A-Za-z0-9_]*)(%d)?")re");
    // Matches only an inline body whose return statement starts with the literal, optionally
    // wrapped in wxS or wxT.
    static const std::regex page(
        R"re(\bGetResourceName\s*\(\s*\)[^{;]*\{\s*return\s+(?:wxS|wxT)?\(?\s*"([A-Za-z_][A-Za-z0-9_]*)")re");
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(sourceDir)) {
        const std::string ext = entry.path().extension().string();
        // Only regular .cpp and .h files anywhere below the source folder are read.
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) {
            continue;
        }
        const std::string text = Slurp(entry.path());
        ForEachMatch(text, "Load", lookup,
                     [&](const std::smatch& m) { names.insert(m[1].str() + (m[2].matched ? "1" : "")); });
        ForEachMatch(text, "GetResourceName", page, [&](const std::smatch& m) { names.insert(m[1].str()); });
    }
    return names;
}

std::set<std::string> DefinedNames(const fs::path& xrcDir)
{
    // The class attribute must come right before the name attribute, and only these six classes
    // define a looked-up name.
    static const std::regex object(
        R"re(<object\s+class="(?:wxDialog|wxPanel|wxMenu|wxMenuBar|wxToolBar|wxFrame)"\s+name="([^"]+)")re");
    std::set<std::string> names;
    // Only the folder itself is listed, not its subfolders, and only entries ending exactly in
    // .xrc count.
    for (const auto& entry : fs::directory_iterator(xrcDir)) {
        if (entry.path().extension() != ".xrc") {
            continue;
        }
        const std::string text = Slurp(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), object), end; it != end; ++it) {
            names.insert((*it)[1].str());
        }
    }
    return names;
}

// Ids looked up by name (XRCID("NAME")), and names kept in tables of
// menu ids ("ID_..." strings beside a GetXRCID lookup in the same file).
std::set<std::string> LookedUpIds(const fs::path& sourceDir)
{
    // The \b keeps GetXRCID( from counting as an XRCID lookup, and the literal must be the first
    // thing inside the call.
    static const std::regex xrcid(R"re(\bXRCID\s*\(\s*(?:wxS|wxT)?\(?\s*"([A-Za-z_][A-Za-z0-9_]*)")re");
    // Matches any literal made of ID_ followed by upper-case letters, digits and underscores; it
    // is applied only in files that call GetXRCID.
    static const std::regex tableEntry(R"re("(ID_[A-Z0-9_]+)")re");
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(sourceDir)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) {
            continue;
        }
        const std::string text = Slurp(entry.path());
        ForEachMatch(text, "XRCID", xrcid, [&](const std::smatch& m) { names.insert(m[1].str()); });
        // Files without a GetXRCID call skip the table scan, so ID_ strings elsewhere are not
        // taken as menu ids.
        if (text.find("GetXRCID(") == std::string::npos) {
            continue;
        }
        // The keyword includes the opening quote, so only statements holding an ID_ literal are
        // scanned.
        ForEachMatch(text, "\"ID_", tableEntry, [&](const std::smatch& m) { names.insert(m[1].str()); });
    }
    return names;
}

// Every named object of the resources, whatever its class.
std::set<std::string> ObjectNames(const fs::path& xrcDir)
{
    // Unlike DefinedNames, this accepts any class, since an id may name an object of any class.
    static const std::regex object(R"re(<object\s+class="[^"]+"\s+name="([^"]+)")re");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(xrcDir)) {
        if (entry.path().extension() != ".xrc") {
            continue;
        }
        const std::string text = Slurp(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), object), end; it != end; ++it) {
            names.insert((*it)[1].str());
        }
    }
    return names;
}

// Returns the ids looked up in the sources that no object of the resources names.
std::set<std::string> MissingIds(const fs::path& sourceDir, const fs::path& xrcDir)
{
    std::set<std::string> missing;
    const std::set<std::string> defined = ObjectNames(xrcDir);
    for (const std::string& name : LookedUpIds(sourceDir)) {
        if (!defined.count(name)) {
            missing.insert(name);
        }
    }
    return missing;
}

// The items of one menu of a resource file, "class name kind" each in
// document order, submenus ("wxMenu name") with their items after them.
std::vector<std::string> MenuItems(const fs::path& xrcFile, const std::string& menu)
{
    const std::string text = Slurp(xrcFile);
    // The opening tag must match this exact spelling and spacing; when it is not found the result
    // is empty.
    const std::string open = "<object class=\"wxMenu\" name=\"" + menu + "\">";
    size_t pos = text.find(open);
    if (pos == std::string::npos) {
        return {};
    }
    pos += open.size();
    // A separator tag is matched and ignored, adding neither an item nor depth. Radio and
    // checkable flags mark the item opened last.
    static const std::regex tag(R"re(<object\s+class="(wxMenu|wxMenuItem)"\s+name="([^"]+)"|</object>|<object class="separator"/>|<radio>1</radio>|<checkable>1</checkable>)re");
    std::vector<std::string> items;
    // Counts the wxMenu and wxMenuItem objects opened inside the menu and not yet closed.
    int depth = 0;
    for (std::sregex_iterator it(text.begin() + static_cast<std::ptrdiff_t>(pos), text.end(), tag), end; it != end;
         ++it) {
        const std::string match = (*it)[0].str();
        if (match == "</object>") {
            // The post-decrement tests the depth before closing, so a close at depth 0 is the
            // menu's own end tag. For example, item A opens depth 1, its </object> brings it back
            // to 0, and the next </object> ends the scan.
            if (depth-- == 0) {
                break;
            }
        }
        else if (match == "<radio>1</radio>") {
            items.back() += " radio";
        }
        else if (match == "<checkable>1</checkable>") {
            items.back() += " check";
        }
        else if ((*it)[1].matched) {
            items.push_back((*it)[1].str() + " " + (*it)[2].str());
            ++depth;
        }
    }
    return items;
}

// Returns the looked-up names that no object of the six classes defines.
std::set<std::string> MissingNames(const fs::path& sourceDir, const fs::path& xrcDir)
{
    std::set<std::string> missing;
    const std::set<std::string> defined = DefinedNames(xrcDir);
    for (const std::string& name : LookedUpNames(sourceDir)) {
        if (!defined.count(name)) {
            missing.insert(name);
        }
    }
    return missing;
}

TEST(XrcNames, EveryLookedUpNameIsDefined)
{
    const fs::path source = ks::test::SourceDir();
    const std::set<std::string> looked = LookedUpNames(source / "src");
    // These checks fail if the scan finds nothing, so an empty scan cannot pass the comparison
    // below.
    EXPECT_TRUE(looked.count("ID_INPUTDIALOG")) << "the scan finds the lookups";
    EXPECT_TRUE(looked.count("ID_SETTINGS_CONNECTION_FTP")) << "the scan finds the settings pages";
    EXPECT_EQ(MissingNames(source / "src", source / "resources" / "xrc"), std::set<std::string>{});
}

TEST(XrcNames, EveryIdLookedUpByNameIsDefined)
{
    const fs::path source = ks::test::SourceDir();
    const std::set<std::string> looked = LookedUpIds(source / "src");
    EXPECT_TRUE(looked.count("ID_AUTOCLEAR")) << "the scan finds XRCID lookups";
    // ID_ACTIONAFTER_SLEEP is expected to be found only through the table scan.
    EXPECT_TRUE(looked.count("ID_ACTIONAFTER_SLEEP")) << "the scan finds tables of menu ids";
    EXPECT_EQ(MissingIds(source / "src", source / "resources" / "xrc"), std::set<std::string>{});

    // A small project checks the scan itself. ID_PRESENT is defined, ID_ABSENT is looked up
    // through XRCID, and ID_TABLE_ABSENT is found only as a table entry, because the file also
    // calls GetXRCID.
    const fs::path dir = ks::test::MakeTempDir("xrc-ids");
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "xrc");
    std::ofstream(dir / "src" / "a.cpp") << "Bind(wxEVT_MENU, f, this, XRCID(\"ID_PRESENT\"));\n"
                                            "menu->Enable(XRCID(\"ID_ABSENT\"), true);\n"
                                            "const char* ids[] = {\"ID_TABLE_ABSENT\"};\n"
                                            "int id = wxXmlResource::GetXRCID(ids[0]);\n";
    std::ofstream(dir / "xrc" / "a.xrc") << "<resource><object class=\"wxMenuItem\" name=\"ID_PRESENT\"/></resource>";
    EXPECT_EQ(MissingIds(dir / "src", dir / "xrc"), (std::set<std::string>{"ID_ABSENT", "ID_TABLE_ABSENT"}));
}

// The queued files' context menu: exactly these items, of these kinds.
TEST(XrcNames, QueueMenuHasItsItems)
{
    // Each entry is "class name" with an optional kind. ID_PRIORITY and ID_ACTIONAFTER are
    // submenus whose items follow them.
    const std::vector<std::string> expected = {
        "wxMenuItem ID_PROCESSQUEUE check",
        "wxMenuItem ID_REMOVEALL",
        "wxMenuItem ID_REMOVE",
        "wxMenuItem ID_DEFAULT_FILEEXISTSACTION",
        "wxMenu ID_PRIORITY",
        "wxMenuItem ID_PRIORITY_HIGHEST",
        "wxMenuItem ID_PRIORITY_HIGH",
        "wxMenuItem ID_PRIORITY_NORMAL",
        "wxMenuItem ID_PRIORITY_LOW",
        "wxMenuItem ID_PRIORITY_LOWEST",
        "wxMenu ID_ACTIONAFTER",
        "wxMenuItem ID_ACTIONAFTER_DISABLE radio",
        "wxMenuItem ID_ACTIONAFTER_CLOSE radio",
        "wxMenuItem ID_ACTIONAFTER_DISCONNECT radio",
        "wxMenuItem ID_ACTIONAFTER_RUNCOMMAND radio",
        "wxMenuItem ID_ACTIONAFTER_SHOWMESSAGE radio",
        "wxMenuItem ID_ACTIONAFTER_PLAYSOUND radio",
        "wxMenuItem ID_ACTIONAFTER_REBOOT radio",
        "wxMenuItem ID_ACTIONAFTER_SHUTDOWN radio",
        "wxMenuItem ID_ACTIONAFTER_SLEEP radio"};
    // An empty result here means the menu's opening tag was not found in the exact spelling
    // MenuItems searches for.
    EXPECT_EQ(MenuItems(ks::test::SourceDir() + "/resources/xrc/queue.xrc", "ID_MENU_QUEUE"), expected);
}

TEST(XrcNames, AMissingNameIsFound)
{
    const fs::path dir = ks::test::MakeTempDir("xrc-names");
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "xrc");
    // Each lookup form appears once: Load with wxS, LoadPanel with wxT, LoadToolBar with a bare
    // literal, a numbered family and a settings page. Only ID_PRESENT and ID_TOOLBAR are defined,
    // so the other three are missing, the family as ID_PAGE1.
    std::ofstream(dir / "src" / "a.cpp") << "bool ok = Load(parent, wxS(\"ID_PRESENT\"));\n"
                                            "wxXmlResource::Get()->LoadPanel(this, wxT(\"ID_ABSENT\"));\n"
                                            "wxXmlResource::Get()->LoadToolBar(frame, \"ID_TOOLBAR\");\n"
                                            "LoadPanel(page, wxString::Format(\"ID_PAGE%d\", i));\n"
                                            "wxString GetResourceName() const override { return wxS(\"ID_SETTINGS_X\"); }\n";
    std::ofstream(dir / "xrc" / "a.xrc") << "<resource><object class=\"wxDialog\" name=\"ID_PRESENT\"/>"
                                            "<object class=\"wxToolBar\" name=\"ID_TOOLBAR\"/></resource>";
    EXPECT_EQ(MissingNames(dir / "src", dir / "xrc"), (std::set<std::string>{"ID_ABSENT", "ID_PAGE1", "ID_SETTINGS_X"}));
}

}  // namespace
