/*
 * Checks which XRC files XrcFilesToLoad picks from a temporary resources/xrc folder. A regular
 * file named resources.xrc is picked alone when present; otherwise every entry whose name ends in
 * lower-case .xrc is picked, in name order.
 */
#include "interface/app/xrc_files.h"
#include "interface_test_support.h"
#include "platform/xdg_dirs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ks::test::WriteFile;

// Strips the folder prefix from each path, failing the check when a path lies outside that folder.
std::vector<std::string> Names(const std::vector<wxString>& files, const std::string& dir)
{
    std::vector<std::string> names;
    for (const wxString& f : files) {
        std::string s = f.utf8_string();
        EXPECT_EQ(s.rfind(dir, 0), 0u) << s;
        names.push_back(s.substr(dir.size()));
    }
    return names;
}

TEST(XrcFiles, ResourcesXrcAloneOrEveryXrcFile)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> files;  // below resources/xrc
        std::vector<std::string> dirs;
        std::vector<std::string> loaded;
    };
    // A folder named resources.xrc is listed like any .xrc entry but does not switch to the
    // single-file rule; ".xrc" on its own counts.
    const std::vector<Case> cases = {
        {"every .xrc file in name order", {"main.xrc", "dialogs.xrc", "notes.txt"}, {}, {"dialogs.xrc", "main.xrc"}},
        {"resources.xrc alone", {"resources.xrc", "main.xrc", "dialogs.xrc"}, {}, {"resources.xrc"}},
        {"exact lower-case ending", {"upper.XRC", "x.xrc.bak", "mixed.Xrc", "ok.xrc", ".xrc"}, {}, {".xrc", "ok.xrc"}},
        {"resources.xrc that is a folder does not count", {"main.xrc"}, {"resources.xrc"},
         {"main.xrc", "resources.xrc"}},
        {"no xrc folder", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string resources = ks::test::MakeTempDir("resources") + "/";
        const std::string xrc = resources + "xrc/";
        // The xrc folder is made only when a case puts something in it, so the last case sees
        // none.
        if (!c.files.empty() || !c.dirs.empty()) {
            ks::platform::MakeDirs(xrc, 0755);
        }
        for (const std::string& f : c.files) {
            WriteFile(xrc + f, "<resource/>");
        }
        for (const std::string& d : c.dirs) {
            ks::platform::MakeDirs(xrc + d, 0755);
        }
        EXPECT_EQ(Names(XrcFilesToLoad(CLocalPath(wxString::FromUTF8(resources))), xrc), c.loaded);
    }
}

}  // namespace
