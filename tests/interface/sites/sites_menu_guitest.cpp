// The sites menu in a test frame: its shape for the cases of the menu's
// build, and a site chosen with the keyboard in the popped-up menu.

#include "interface/sites/site_manager.h"
#include "sites_test_support.h"
#include "support/wx_gui_session.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <glib-object.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace {

using ks::test::ShownBox;

// Labels as the menu holds them ("&&" for an ampersand), submenus in
// brackets, disabled items marked.
std::string Shape(wxMenu* menu)
{
    std::string out;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (!out.empty()) {
            out += " | ";
        }
        out += item->GetItemLabel().utf8_string();
        if (item->GetSubMenu()) {
            out += "[" + Shape(item->GetSubMenu()) + "]";
        }
        if (!item->IsEnabled()) {
            out += " (disabled)";
        }
    }
    return out;
}

// The id of the item reached by following labels through submenus.
int FindId(wxMenu* menu, const std::vector<std::string>& labels)
{
    for (size_t i = 0; i < labels.size(); ++i) {
        wxMenuItem* found = nullptr;
        for (wxMenuItem* item : menu->GetMenuItems()) {
            if (item->GetItemLabelText().utf8_string() == labels[i]) {
                found = item;
                break;
            }
        }
        if (!found) {
            return wxID_NONE;
        }
        if (i + 1 == labels.size()) {
            return found->GetId();
        }
        menu = found->GetSubMenu();
        if (!menu) {
            return wxID_NONE;
        }
    }
    return wxID_NONE;
}

const char kSorting[] = R"(<Kestrelon3><Servers>
<Folder>beta<Server><Host>x.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>x</Server></Folder>
<Server><Host>z.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>zeta</Server>
<Server><Host>b.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>BETA</Server>
<Server><Host>a.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>Alpha &amp; Omega</Server>
<Folder>Outer<Folder>Inner</Folder></Folder>
<Server><Host></Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>Unreadable</Server>
</Servers></Kestrelon3>)";

const char kOnlyEmptyFolders[] = "<Kestrelon3><Servers><Folder>Empty</Folder><Folder>Outer<Folder>Inner</Folder>"
                                 "</Folder></Servers></Kestrelon3>";

const char kOwnShape[] = "a/b\\c | Alpha | New site | New site | New site 2 | Team[Beta | New site 3]";
const char kPredefinedShape[] = "Mirror | Vendors[Vendor && Partner | 晨帆云盘]";

class SitesMenuGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gui_.Start()) << "GTK did not start on " << display_.Name();
        frame_ = new wxFrame(nullptr, wxID_ANY, "Sites Menu Test", wxPoint(0, 0), wxSize(400, 300));
        frame_->Show();
    }

    void TearDown() override
    {
        CSiteManager::ClearIdMap();
        if (frame_) {
            frame_->Destroy();
            gui_.Pump();
        }
        gui_.Stop();
    }

    ks::test::XvfbDisplay display_{800, 600};
    ks::test::WxGuiSession gui_{display_};
    wxFrame* frame_{nullptr};
};

TEST_F(SitesMenuGui, ShapeByFiles)
{
    const struct
    {
        const char* name;
        std::optional<std::string> sites;       // content of "sitemanager.xml"
        bool predefined;
        std::string shape;
        std::vector<std::string> pick;          // labels down to a site item
        std::string pickedPath;
        bool loadErrorBox;
    } cases[] = {
        {"no sites", std::nullopt, false, "No sites available (disabled)", {}, "", false},
        {"only empty folders", kOnlyEmptyFolders, false, "No sites available (disabled)", {}, "", false},
        {"only predefined", std::nullopt, true, kPredefinedShape, {"Vendors", "Vendor & Partner"},
         "1/Vendors/Vendor & Partner", false},
        {"only own", ks::test::ReadFile(ks::test::SitesFixture("sites.xml")), false, kOwnShape, {"Team", "Beta"},
         "0/Team/Beta", false},
        {"both", ks::test::ReadFile(ks::test::SitesFixture("sites.xml")), true,
         std::string("Predefined Sites[") + kPredefinedShape + "] | My Sites[" + kOwnShape + "]",
         {"My Sites", "a/b\\c"}, "0/a\\/b\\\\c", false},
        // Sorted ignoring case in the order of insertion: the folder "beta"
        // is placed when it ends, before the site "BETA" comes.
        {"sorting, ampersands, empty folders and an unreadable site", kSorting, false,
         "Alpha && Omega | beta[x] | BETA | zeta", {"beta", "x"}, "0/beta/x", false},
        {"a malformed own file beside predefined sites",
         ks::test::ReadFile(ks::test::SitesFixture("malformed.xml")), true, kPredefinedShape, {"Mirror"}, "1/Mirror",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ks::test::SitesTestEnvironment env;
        if (c.sites) {
            env.PutSites(*c.sites);
        }
        if (c.predefined) {
            env.PutPredefinedFixture("predefined.xml");
        }
        std::unique_ptr<wxMenu> menu(CSiteManager::GetSitesMenu());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(Shape(menu.get()), c.shape);
        EXPECT_EQ(env.boxes.size(), c.loadErrorBox ? 1u : 0u);
        if (c.loadErrorBox && !env.boxes.empty()) {
            EXPECT_EQ(env.boxes[0].caption, "Error loading xml file");
        }
        if (c.pick.empty()) {
            EXPECT_EQ(CSiteManager::GetSiteById(menu->FindItemByPosition(0)->GetId()), nullptr);
            continue;
        }
        const int id = FindId(menu.get(), c.pick);
        ASSERT_NE(id, wxID_NONE);
        const std::unique_ptr<CSiteManagerItemData_Site> site = CSiteManager::GetSiteById(id);
        ASSERT_NE(site, nullptr);
        EXPECT_EQ(site->path.utf8_string(), c.pickedPath);
        EXPECT_EQ(site->server.GetName().utf8_string(), c.pick.back());
        // One menu, one choice.
        EXPECT_EQ(CSiteManager::GetSiteById(id), nullptr);
    }

    // Every build starts a new map: the ids of an older menu lead nowhere.
    ks::test::SitesTestEnvironment env;
    env.PutSitesFixture("sites.xml");
    std::unique_ptr<wxMenu> first(CSiteManager::GetSitesMenu());
    const int oldId = FindId(first.get(), {"Alpha"});
    std::unique_ptr<wxMenu> second(CSiteManager::GetSitesMenu());
    EXPECT_EQ(CSiteManager::GetSiteById(oldId), nullptr);
    const int newId = FindId(second.get(), {"Alpha"});
    std::unique_ptr<wxMenu> third(CSiteManager::GetSitesMenu());
    CSiteManager::ClearIdMap();
    EXPECT_EQ(CSiteManager::GetSiteById(FindId(third.get(), {"Alpha"})), nullptr);
    EXPECT_NE(newId, wxID_NONE);
}

TEST_F(SitesMenuGui, SiteChosenInThePoppedUpMenu)
{
    ks::test::SitesTestEnvironment env;
    env.PutSitesFixture("sites.xml");
    env.PutPredefinedFixture("predefined.xml");
    std::unique_ptr<wxMenu> menu(CSiteManager::GetSitesMenu());
    // The way to the site: each item in turn, entered with Right.
    const std::vector<int> way = {
        FindId(menu.get(), {"Predefined Sites"}),
        FindId(menu.get(), {"Predefined Sites", "Vendors"}),
        FindId(menu.get(), {"Predefined Sites", "Vendors", "Vendor & Partner"}),
    };
    const int site = way.back();
    ASSERT_NE(site, wxID_NONE);

    // The screenshot waits until the innermost submenu was drawn.
    bool siteMenuDrawn = false;
    wxMenu* siteMenu = menu->FindItem(way[1])->GetSubMenu();
    g_signal_connect(siteMenu->m_menu, "draw",
                     G_CALLBACK(+[](void*, void*, gpointer drawn) -> gboolean {
                         *static_cast<bool*>(drawn) = true;
                         return FALSE;
                     }),
                     &siteMenuDrawn);

    int chosen = wxID_NONE;
    int highlighted = wxID_NONE;
    bool opened = false;
    frame_->Bind(wxEVT_MENU, [&](wxCommandEvent& event) { chosen = event.GetId(); });
    frame_->Bind(wxEVT_MENU_HIGHLIGHT, [&](wxMenuEvent& event) { highlighted = event.GetMenuId(); });
    frame_->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent&) { opened = true; });

    display_.FindWindow("^Sites Menu Test$", std::chrono::seconds(30), gui_.AsPump());

    // The keys go in while the menu runs its own loop, once it is open
    // (it holds the keyboard by then), each after the previous one moved
    // the highlight: Down until the next item of the way is highlighted,
    // Right into its submenu; at the site, once its submenu was drawn, a
    // screenshot, and Return.
    std::string screenshot;
    size_t step = 0;
    bool atSite = false;
    bool keyPending = false;  // a key was sent and has not moved the highlight yet
    int lastHighlight = wxID_NONE;
    int ticks = 0;
    wxTimer driver;
    auto send = [&](const char* key) {
        keyPending = true;
        lastHighlight = highlighted;
        display_.Key(key);
    };
    driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (++ticks > 600) {
            // Bounds a failure: the menu did not follow the keys.
            display_.Key("Escape");
            driver.Stop();
            return;
        }
        if (!opened || (keyPending && highlighted == lastHighlight)) {
            return;
        }
        keyPending = false;
        if (highlighted != way[step]) {
            send("Down");
        }
        else if (step + 1 < way.size()) {
            ++step;
            send("Right");
        }
        else if (!siteMenuDrawn || !atSite) {
            // One more turn of the loop after the drawing reaches the screen.
            atSite = siteMenuDrawn;
        }
        else {
            screenshot = display_.Screenshot("root", "sites-menu");
            display_.Key("Return");
            driver.Stop();
        }
    });
    driver.Start(50);
    frame_->PopupMenu(menu.get(), 20, 20);
    driver.Stop();

    ASSERT_TRUE(gui_.PumpUntil([&] { return chosen != wxID_NONE; })) << "no item was chosen";
    EXPECT_EQ(chosen, site);
    EXPECT_FALSE(screenshot.empty());

    const std::unique_ptr<CSiteManagerItemData_Site> data = CSiteManager::GetSiteById(chosen);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->path, "1/Vendors/Vendor & Partner");
    EXPECT_EQ(data->server.GetHost(), "vendor.example");
    EXPECT_EQ(CSiteManager::GetSiteById(chosen), nullptr);
    EXPECT_TRUE(env.boxes.empty());
}

}  // namespace
