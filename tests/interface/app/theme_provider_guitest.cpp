// Icons from themes: the order of the size folders, sizes served from
// other sizes, the resources' own icons as the fallback, theme data, and
// toolbars built from XRC at the theme's icon size.

#include "interface/app/theme_provider.h"
#include "interface/frame/toolbar_xml_handler.h"

#include "engine/local/local_path.h"
#include "interface/app/options.h"

#include "gui_session.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/toolbar.h>
#include <wx/xrc/xmlres.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ks::test::GuiSession;

// The "%s" takes the theme's display name. Of the three size entries only the two non-empty ones
// reach GetThemeSizes, which returns {"16x16", "32x32"} for "painted/".
const char* kThemeXml = "<Kestrelon3><Theme><Name>%s</Name><Author>A. Painter</Author><Mail>a@example.org</Mail>"
                        "<size>16x16</size><size>32x32</size><size></size></Theme></Kestrelon3>";

// Builds a temporary resource directory holding the resources' own icons, two themes and a folder
// without "theme.xml". It points CThemeProvider at that directory and selects "painted/" before
// the provider is created.
class ThemeGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Called for what it sets up; the returned session is not needed here.
        GuiSession::Get();
        // Without the image handlers, Icon could not save PNG files and the provider could not
        // load them.
        wxInitAllImageHandlers();
        // The options must exist before the provider is built, since the test sets OPTION_THEME in
        // them just before.
        COptions::Create(CLocalPath());
        // The trailing "/" lets every path below be formed by plain concatenation.
        dir_ = ks::test::MakeTempDir("resources") + "/";
        // The resources' own icons: blue; theme "painted/": red at 16 and
        // green at 32; "other/": white.
        WriteTheme("", "Default");
        Icon("16x16/folder.png", 16, *wxBLUE);
        Icon("16x16/server.png", 16, *wxBLUE);
        WriteTheme("painted/", "Painted");
        Icon("painted/16x16/folder.png", 16, *wxRED);
        Icon("painted/32x32/folder.png", 32, *wxGREEN);
        // The "_disabled" file is left out by GetAllImages, so "painted/" counts two images at 32,
        // not three.
        Icon("painted/32x32/folder_disabled.png", 32, *wxLIGHT_GREY);
        Icon("painted/32x32/.hidden.png", 32, *wxGREEN);
        WriteTheme("other/", "Other");
        Icon("other/16x16/folder.png", 16, *wxWHITE);
        // Has no "theme.xml", so GetThemes leaves it out.
        fs::create_directories(dir_ + "not-a-theme");

        // The lambda captures this, so TearDown must clear it before the fixture is gone.
        CThemeProvider::SetResourceDirSource([this] { return CLocalPath(wxString::FromUTF8(dir_)); });
        COptions::Get()->SetStringOption(OPTION_THEME, wxS("painted/"));
        provider_ = new CThemeProvider;
    }
    void TearDown() override
    {
        // wxArtProvider::Delete takes the provider out of the art provider stack, if it is there,
        // and deletes it.
        wxArtProvider::Delete(provider_);
        CThemeProvider::SetResourceDirSource({});
        COptions::Destroy();
    }

    void WriteTheme(const std::string& theme, const char* name)
    {
        fs::create_directories(dir_ + theme);
        std::ofstream(dir_ + theme + "theme.xml") << wxString::Format(kThemeXml, name).utf8_string();
    }
    // Writes a one-colour square PNG. ASSERT_TRUE in this void helper returns only from the
    // helper, not from the test.
    void Icon(const std::string& file, int size, const wxColour& colour)
    {
        fs::create_directories(fs::path(dir_ + file).parent_path());
        wxImage image(size, size);
        image.SetRGB(wxRect(0, 0, size, size), colour.Red(), colour.Green(), colour.Blue());
        ASSERT_TRUE(image.SaveFile(wxString::FromUTF8(dir_ + file), wxBITMAP_TYPE_PNG));
    }
    // Samples the pixel at (width/2, width/2), which is the centre for the square bitmaps used
    // here.
    static wxColour Centre(const wxBitmap& bitmap)
    {
        const wxImage image = bitmap.ConvertToImage();
        const int c = image.GetWidth() / 2;
        return wxColour(image.GetRed(c, c), image.GetGreen(c, c), image.GetBlue(c, c));
    }

    std::string dir_;
    CThemeProvider* provider_{};
};

// Order: the exact size, then larger sizes ascending, then smaller ones descending. For 40 that
// gives 40, then 48, then 32, 24, 20, 16. An unknown size (-1) lists all sizes ascending after its
// own folder.
TEST_F(ThemeGui, SizeFoldersInOrder)
{
    struct Case
    {
        int size;
        std::vector<wxString> expected;
    };
    const Case cases[] = {
        {24, {"24x24/", "32x32/", "48x48/", "20x20/", "16x16/"}},
        {40, {"40x40/", "48x48/", "32x32/", "24x24/", "20x20/", "16x16/"}},
        {-1, {"-1x-1/", "16x16/", "20x20/", "24x24/", "32x32/", "48x48/"}},
        {16, {"16x16/", "20x20/", "24x24/", "32x32/", "48x48/"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CThemeProvider::GetSearchDirs(wxSize(c.size, c.size)), c.expected) << c.size;
    }
}

// The colour shows which file served the icon and the width shows the scaling. For 24 the search
// tries 24 (absent), then 32, where "painted/" has green, which is scaled to 24. ART_SERVER is
// absent from the theme, so the resources' blue 16-pixel icon is used.
TEST_F(ThemeGui, IconsComeFromTheNearestSizeAndTheResources)
{
    struct Case
    {
        const char* id;
        int size;
        wxColour colour;
        int width;
    };
    const Case cases[] = {
        {"ART_FOLDER", 16, *wxRED, 16},
        {"ART_FOLDER", 24, *wxGREEN, 24},  // larger sizes before smaller ones, scaled down
        {"ART_FOLDER", 48, *wxGREEN, 48},  // scaled up from the nearest size
        {"ART_Folder", 32, *wxGREEN, 32},  // the id's case does not matter
        {"ART_FOLDER", -1, *wxRED, 16},    // the file's own size
        {"ART_SERVER", 24, *wxBLUE, 24},   // missing from the theme: the resources' icon
    };
    for (const Case& c : cases) {
        const wxBitmap bitmap = wxArtProvider::GetBitmap(c.id, wxART_OTHER, wxSize(c.size, c.size));
        ASSERT_TRUE(bitmap.IsOk()) << c.id << " " << c.size;
        EXPECT_EQ(bitmap.GetWidth(), c.width) << c.id << " " << c.size;
        EXPECT_EQ(Centre(bitmap), c.colour) << c.id << " " << c.size;
    }
    // Called directly on the provider: a "wxART_" id, an unknown id and an animation all give an
    // invalid result.
    EXPECT_FALSE(provider_->CreateBitmap(wxS("wxART_FOLDER"), wxART_OTHER, wxSize(16, 16)).IsOk());
    EXPECT_FALSE(provider_->CreateBitmap(wxS("ART_NOSUCHICON"), wxART_OTHER, wxSize(16, 16)).IsOk());
    EXPECT_FALSE(provider_->CreateAnimation(wxS("ART_THROBBER"), wxSize(16, 16)).IsOk());
}

TEST_F(ThemeGui, ThemesTheirDataAndImages)
{
    std::vector<wxString> themes = CThemeProvider::GetThemes();
    ASSERT_FALSE(themes.empty());
    EXPECT_EQ(themes.front(), wxS(""));
    // Only the empty name's place is fixed; the rest are sorted before comparing.
    std::sort(themes.begin() + 1, themes.end());
    EXPECT_EQ(themes, (std::vector<wxString>{"", "other/", "painted/"}));

    wxString name, author, mail;
    ASSERT_TRUE(CThemeProvider::GetThemeData(wxS("painted/"), name, author, mail));
    EXPECT_EQ(name, wxS("Painted"));
    EXPECT_EQ(author, wxS("A. Painter"));
    EXPECT_EQ(mail, wxS("a@example.org"));
    EXPECT_EQ(CThemeProvider::GetThemeSizes(wxS("painted/")), (std::vector<wxString>{"16x16", "32x32"}));

    // A truncated "theme.xml" makes GetThemeData fail and GetThemeSizes return nothing.
    std::ofstream(dir_ + "other/theme.xml") << "<Kestrelon3><Theme>";
    EXPECT_FALSE(CThemeProvider::GetThemeData(wxS("other/"), name, author, mail));
    EXPECT_TRUE(CThemeProvider::GetThemeSizes(wxS("other/")).empty());

    // The disabled variant is left out, hidden files are not; 24 takes the
    // 32-pixel folder, unscaled.
    EXPECT_EQ(CThemeProvider::GetAllImages(wxS("painted/"), wxSize(32, 32)).size(), 2u);
    const auto at24 = CThemeProvider::GetAllImages(wxS("painted/"), wxSize(24, 24));
    ASSERT_EQ(at24.size(), 2u);
    EXPECT_EQ(at24.front()->GetWidth(), 32);
    // Although a 32-pixel folder exists, nothing is found at 48, so GetAllImages uses no folder
    // smaller than the requested size.
    EXPECT_TRUE(CThemeProvider::GetAllImages(wxS("painted/"), wxSize(48, 48)).empty());

    // An empty size name gives the same size as "16x16".
    EXPECT_EQ(CThemeProvider::GetIconSizeForName(wxS("16x16")), CThemeProvider::GetIconSizeForName(wxS("")));
    EXPECT_EQ(CThemeProvider::GetIconSizeForName(wxS("32x32")), CThemeProvider::GetIconSize(2));
}

TEST_F(ThemeGui, ChangingTheThemeOptionSwitchesIcons)
{
    EXPECT_EQ(Centre(wxArtProvider::GetBitmap(wxS("ART_FOLDER"), wxART_OTHER, wxSize(16, 16))), *wxRED);
    COptions::Get()->SetStringOption(OPTION_THEME, wxS("other/"));
    // Lets any queued handling of the option change run before the next lookup.
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(Centre(wxArtProvider::GetBitmap(wxS("ART_FOLDER"), wxART_OTHER, wxSize(16, 16))), *wxWHITE);
    // A theme without "theme.xml" falls back to the resources' icons (no
    // "opencrystal/" here).
    COptions::Get()->SetStringOption(OPTION_THEME, wxS("not-a-theme/"));
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(Centre(wxArtProvider::GetBitmap(wxS("ART_FOLDER"), wxART_OTHER, wxSize(16, 16))), *wxBLUE);
}

TEST_F(ThemeGui, TheProjectsOwnIconsAtEverySize)
{
    // Uses the project's real resource tree instead of the temporary one.
    CThemeProvider::SetResourceDirSource(
        [] { return CLocalPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/")); });
    COptions::Get()->SetStringOption(OPTION_THEME, wxS("opencrystal/"));
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(CThemeProvider::GetThemes(), (std::vector<wxString>{"", "opencrystal/"}));
    for (const char* id : {"ART_FOLDER", "ART_FILE", "ART_SERVER", "ART_BOOKMARK", "ART_KESTRELON"}) {
        for (int size : {16, 24, 32, 48}) {
            const wxBitmap bitmap = wxArtProvider::GetBitmap(id, wxART_OTHER, wxSize(size, size));
            EXPECT_TRUE(bitmap.IsOk() && bitmap.GetWidth() == size) << id << " " << size;
        }
    }
}

class ToolbarGui : public ThemeGui
{
protected:
    void SetUp() override
    {
        ThemeGui::SetUp();
        // wxXmlResource is a process-wide singleton, so the handlers are registered only once
        // across all tests of this fixture.
        static bool added = false;
        if (!added) {
            wxXmlResource::Get()->InitAllHandlers();
            // InsertHandler puts the handler at the front of the list, so it is tried before the
            // stock toolbar handler.
            wxXmlResource::Get()->InsertHandler(new wxToolBarXmlHandlerEx);
            added = true;
        }
        const std::string xrc = dir_ + "toolbar.xrc";
        // The second toolbar has no tools, which tests the empty case.
        std::ofstream(xrc) << R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxToolBar" name="ID_TOOLBAR">
    <style>wxTB_FLAT|wxTB_HORIZONTAL</style>
    <object class="tool" name="ID_TOOLBAR_SITEMANAGER">
      <bitmap stock_id="ART_SERVER"/>
      <tooltip>Open the Site Manager</tooltip>
    </object>
    <object class="separator"/>
    <object class="tool" name="ID_TOOLBAR_FOLDER">
      <bitmap stock_id="ART_FOLDER"/>
      <toggle>1</toggle>
      <checked>1</checked>
    </object>
  </object>
  <object class="wxToolBar" name="ID_EMPTY_TOOLBAR"/>
</resource>)";
        ASSERT_TRUE(wxXmlResource::Get()->Load(wxString::FromUTF8(xrc)));
    }
};

TEST_F(ToolbarGui, ToolsAtTheSetIconSize)
{
    for (int size : {24, 32}) {
        auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::Format(wxS("Toolbar %d"), size));
        // Must be set before LoadToolBar, which reads it when building the tools.
        wxToolBarXmlHandlerEx::SetIconSize(wxSize(size, size));
        wxToolBar* toolbar = wxXmlResource::Get()->LoadToolBar(frame, wxS("ID_TOOLBAR"));
        ASSERT_NE(toolbar, nullptr);
        EXPECT_EQ(frame->GetToolBar(), toolbar);
        // The separator counts as a tool.
        EXPECT_EQ(toolbar->GetToolsCount(), 3u);
        EXPECT_EQ(toolbar->GetToolBitmapSize(), wxSize(size, size));
        const wxToolBarToolBase* tool = toolbar->FindById(XRCID("ID_TOOLBAR_SITEMANAGER"));
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(tool->GetNormalBitmap().GetWidth(), size);
        // Blue, because "painted/" has no server icon and the resources' own is used.
        EXPECT_EQ(Centre(tool->GetNormalBitmap()), *wxBLUE);
        EXPECT_EQ(tool->GetShortHelp(), wxS("Open the Site Manager"));
        // The folder tool is a toggle loaded as checked.
        EXPECT_TRUE(toolbar->GetToolState(XRCID("ID_TOOLBAR_FOLDER")));
        frame->Show();
        // Lets the frame be mapped before the window manager is searched for its title.
        wxTheApp->Yield();
        auto& display = GuiSession::Get().Display();
        const auto pump = [] { wxTheApp->Yield(); };
        const std::string window =
            display.FindWindow("^Toolbar " + std::to_string(size) + "$", std::chrono::seconds(30), pump);
        display.Screenshot(window, "toolbar-" + std::to_string(size), pump);
        frame->Destroy();
    }

    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("Empty"));
    wxToolBar* empty = wxXmlResource::Get()->LoadToolBar(frame, wxS("ID_EMPTY_TOOLBAR"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(frame->GetToolBar(), nullptr) << "a toolbar without tools is not attached";
    EXPECT_EQ(empty->GetToolsCount(), 0u);
    frame->Destroy();
}

}  // namespace
