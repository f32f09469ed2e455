// Every XRC name the code looks up (dialogs, panels, menus, toolbars) must
// be defined by the resources: a missing one would only show at run time,
// as a dialog that does not open.

#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Reads the file in binary mode, so the regexes see its bytes unchanged, including any non-ASCII
// text.
std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Names passed to wxDialogEx::Load and to the resource object's loaders, and
// the panels that settings pages name in GetResourceName(). A numbered
// family ("NAME%d") stands for its first member, NAME1.
std::set<std::string> LookedUpNames(const fs::path& sourceDir)
{
    // The lazy [^;"]*? takes the first string literal after the call's parenthesis within the same
    // statement, so Load(parent, wxS("X")) and wxString::Format("X%d", i) both match; the optional
    // (%d) group marks a numbered family.
    static const std::regex lookup(
        R"re(\b(?:Load|LoadDialog|LoadPanel|LoadMenu|LoadMenuBar|LoadToolBar|LoadFrame|LoadObject)\s*\([^;"]*?"([A-Za-z_][A-Za-z0-9_]*)(%d)?")re");
    // Only a GetResourceName() body that returns a literal at once, optionally wrapped in wxS or
    // wxT, is matched; a name built in any other way is not collected.
    static const std::regex page(
        R"re(\bGetResourceName\s*\(\s*\)[^{;]*\{\s*return\s+(?:wxS|wxT)?\(?\s*"([A-Za-z_][A-Za-z0-9_]*)")re");
    std::set<std::string> names;
    // The source tree is walked recursively, and only regular .cpp and .h files are read.
    for (const auto& entry : fs::recursive_directory_iterator(sourceDir)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) {
            continue;
        }
        const std::string text = Slurp(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), lookup), end; it != end; ++it) {
            // Example: "ID_PAGE%d" captures ID_PAGE with group 2 matched, so ID_PAGE1 is inserted;
            // a plain "ID_X" is inserted as it stands.
            names.insert((*it)[1].str() + ((*it)[2].matched ? "1" : ""));
        }
        for (std::sregex_iterator it(text.begin(), text.end(), page), end; it != end; ++it) {
            names.insert((*it)[1].str());
        }
    }
    return names;
}

std::set<std::string> DefinedNames(const fs::path& xrcDir)
{
    // A name counts as defined only for these six classes, and only when name follows class
    // directly, apart from whitespace.
    static const std::regex object(
        R"re(<object\s+class="(?:wxDialog|wxPanel|wxMenu|wxMenuBar|wxToolBar|wxFrame)"\s+name="([^"]+)")re");
    std::set<std::string> names;
    // Unlike the source scan, this reads only the top level of the folder, not its subfolders.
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

// The set difference of looked-up and defined names; an empty result means every lookup resolves.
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
    // These two known names are checked first, so a scan that silently matched nothing cannot pass
    // with an empty missing set.
    EXPECT_TRUE(looked.count("ID_INPUTDIALOG")) << "the scan finds the lookups";
    EXPECT_TRUE(looked.count("ID_SETTINGS_CONNECTION_FTP")) << "the scan finds the settings pages";
    EXPECT_EQ(MissingNames(source / "src", source / "resources" / "xrc"), std::set<std::string>{});
}

TEST(XrcNames, AMissingNameIsFound)
{
    const fs::path dir = ks::test::MakeTempDir("xrc-names");
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "xrc");
    std::ofstream(dir / "src" / "a.cpp") << "bool ok = Load(parent, wxS(\"ID_PRESENT\"));\n"
                                            "wxXmlResource::Get()->LoadPanel(this, wxT(\"ID_ABSENT\"));\n"
                                            "wxXmlResource::Get()->LoadToolBar(frame, \"ID_TOOLBAR\");\n"
                                            "LoadPanel(page, wxString::Format(\"ID_PAGE%d\", i));\n"
                                            "wxString GetResourceName() const override { return wxS(\"ID_SETTINGS_X\"); }\n";
    std::ofstream(dir / "xrc" / "a.xrc") << "<resource><object class=\"wxDialog\" name=\"ID_PRESENT\"/>"
                                            "<object class=\"wxToolBar\" name=\"ID_TOOLBAR\"/></resource>";
    // ID_PRESENT and ID_TOOLBAR are defined, so the missing names are ID_ABSENT through wxT,
    // ID_PAGE1 through the %d family and ID_SETTINGS_X through GetResourceName.
    EXPECT_EQ(MissingNames(dir / "src", dir / "xrc"), (std::set<std::string>{"ID_ABSENT", "ID_PAGE1", "ID_SETTINGS_X"}));
}

}  // namespace
