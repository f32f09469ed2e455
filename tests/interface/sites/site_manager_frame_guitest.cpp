// The Site Manager as the main window runs it, against the harness's
// proftpd: "Connect" connects the current tab to the selected site, and a
// real drag with the pointer moves that connected site into another
// folder; after OK the file holds the move and the tab follows its site,
// so the bookmarks menu still lists the site's bookmarks. Tabs of one site
// share one record of its bookmarks.

#include "dialog_driver.h"
#include "main_frame_fixture.h"
#include "pointer_drag.h"
#include "site_manager_dialog_support.h"

#include "interface/frame/menu_bar.h"
#include "interface/sites/site_manager.h"
#include "interface/sites/site_manager_dialog.h"

#include <wx/menu.h>
#include <wx/radiobut.h>

#include <set>
#include <string>

namespace {

using ks::test::AskGui;
using ks::test::ClickControl;
using ks::test::GuiSession;
using ks::test::RunUntil;

class SiteManagerFrame : public ks::test::MainFrameFixture
{
protected:
    static ks::test::XvfbDisplay& Display() { return GuiSession::Get().Display(); }

    static std::string SitesFile()
    {
        return (COptions::Get()->GetStringOption(OPTION_DEFAULT_SETTINGSDIR) + wxS("sitemanager.xml")).utf8_string();
    }

    void PutSites()
    {
        ks::test::WriteFile(SitesFile(),
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kestrelon3><Servers>\n"
                            "<Folder>Work<Server><Host>127.0.0.1</Host><Port>" +
                                std::to_string(ftp_.Port()) + "</Port><Protocol>0</Protocol><Type>0</Type><User>" +
                                ftp_.User() + "</User><Pass>" + ftp_.Password() +
                                "</Pass><Logontype>1</Logontype>Proftpd"
                                "<Bookmark><Name>docs</Name><LocalDir>/tmp/</LocalDir></Bookmark>"
                                "</Server></Folder>\n<Folder>Archive</Folder>\n</Servers></Kestrelon3>\n");
    }

    // Runs the frame's Site Manager command; `user` answers the dialog.
    std::string RunSiteManager(const std::function<void(const std::string& window)>& user)
    {
        return ks::test::WhileShown(
            [&] {
                wxCommandEvent command(wxEVT_MENU, XRCID("ID_MENU_FILE_SITEMANAGER"));
                frame_->GetEventHandler()->ProcessEvent(command);
            },
            [&] { user(Display().FindWindow("^Site Manager$")); });
    }

    static CSiteManagerDialog& Dialog() { return *static_cast<CSiteManagerDialog*>(ks::test::TopModalDialog()); }

    // The middle of an item's label on the screen (user thread).
    static wxPoint ItemOnScreen(const std::string& path)
    {
        return AskGui<wxPoint>([path] {
            wxRect rect;
            Dialog().GetTree()->GetBoundingRect(ks::test::Item(Dialog(), path), rect, true);
            return Dialog().GetTree()->ClientToScreen(rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
        });
    }

    std::string SitePath()
    {
        auto* controls = Tabs().GetCurrentControls();
        return controls && controls->site_bookmarks ? controls->site_bookmarks->path.utf8_string() : std::string();
    }

    std::set<std::string> BookmarkMenuLabels()
    {
        std::set<std::string> labels;
        wxMenu* bookmarks = nullptr;
        if (!frame_->GetMainMenuBar()->FindItem(XRCID("ID_BOOKMARK_ADD"), &bookmarks)) {
            return labels;
        }
        for (const wxMenuItem* item : bookmarks->GetMenuItems()) {
            labels.insert(item->GetItemLabelText().utf8_string());
        }
        return labels;
    }
};

TEST_F(SiteManagerFrame, ConnectThenDragTheConnectedSiteIntoAnotherFolder)
{
    PutSites();
    StartFrame();
    // A new tab, not connected: Connect uses it.
    Tabs().CreateTab();
    ASSERT_EQ(Tabs().GetTabCount(), 2);
    CState* tab = Current();
    ASSERT_FALSE(tab->IsRemoteConnected());

    std::string failure = RunSiteManager([&](const std::string& window) {
        AskGui<bool>([] {
            Dialog().GetTree()->SelectItem(ks::test::Item(Dialog(), "My Sites/Work/Proftpd"));
            return true;
        });
        ASSERT_TRUE(ks::test::PollUntil([] { return ks::test::ControlEnabled("ID_CONNECT"); },
                                        std::chrono::seconds(10)));
        Display().Screenshot(window, "site-manager-connect");
        ClickControl(window, "ID_CONNECT");
    });
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(ks::test::RunUntil([&] { return Listed(*tab); })) << LogText();
    EXPECT_EQ(Current(), tab);
    EXPECT_EQ(RemoteNames().count("readme.txt"), 1u);
    EXPECT_EQ(SitePath(), "0/Work/Proftpd");
    EXPECT_EQ(BookmarkMenuLabels().count("docs"), 1u);

    // The drag: press on the site, move onto the other folder, release.
    failure = RunSiteManager([&](const std::string& window) {
        const wxPoint from = ItemOnScreen("My Sites/Work/Proftpd");
        const wxPoint to = ItemOnScreen("My Sites/Archive");
        // The dialog's drag is the toolkit's, with no drag manager.
        ks::test::PointerDragSteps(
            from, to, [] { return ks::test::Item(Dialog(), "My Sites/Archive/Proftpd").IsOk(); }, "",
            [] { return ks::test::DragMotions::Get().OwnDragRuns(); });
        EXPECT_FALSE(AskGui<bool>([] { return ks::test::Item(Dialog(), "My Sites/Work/Proftpd").IsOk(); }));
        Display().Screenshot(window, "site-manager-dragged");
        ClickControl(window, "wxID_OK");
    });
    ASSERT_EQ(failure, "");

    // The file holds the move, and the tab follows its site.
    EXPECT_TRUE(CSiteManager::GetSiteByPath(wxS("0/Archive/Proftpd")));
    const std::string file = ks::test::ReadFile(SitesFile());
    const size_t work = file.find(">Work");
    ASSERT_NE(work, std::string::npos) << file;
    EXPECT_EQ(file.substr(work, file.find("</Folder>", work) - work).find("<Server>"), std::string::npos)
        << "the site left its folder: " << file;
    EXPECT_EQ(SitePath(), "0/Archive/Proftpd");
    EXPECT_EQ(BookmarkMenuLabels().count("docs"), 1u);
    EXPECT_TRUE(tab->IsRemoteConnected());
}

// Two tabs of one site: a bookmark added in one is in the other's bookmarks
// menu as well, and each connect shows the tab's own entries at once.
TEST_F(SiteManagerFrame, TabsOfOneSiteShareItsBookmarks)
{
    PutSites();
    StartFrame();
    COptions::Get()->SetIntOption(OPTION_ALREADYCONNECTED_CHOICE, 3);  // the current tab, without asking
    std::unique_ptr<CSiteManagerItemData_Site> site = CSiteManager::GetSiteByPath(wxS("0/Work/Proftpd"));
    ASSERT_TRUE(site);

    CState* first = Current();
    ASSERT_TRUE(frame_->ConnectToSite(*site, false));
    EXPECT_EQ(SitePath(), "0/Work/Proftpd");
    EXPECT_EQ(BookmarkMenuLabels().count("docs"), 1u) << "the site's bookmarks are in the menu";
    ASSERT_TRUE(RunUntil([&] { return Listed(*first); })) << LogText();

    ASSERT_TRUE(frame_->ConnectToSite(*site, true));
    CState* second = Current();
    ASSERT_NE(second, first);
    ASSERT_TRUE(RunUntil([&] { return Listed(*second); })) << LogText();
    EXPECT_EQ(SitePath(), "0/Work/Proftpd");

    // The user adds a bookmark of the site in the second tab.
    const std::string failure = ks::test::WhileShown(
        [&] {
            wxCommandEvent command(wxEVT_MENU, XRCID("ID_BOOKMARK_ADD"));
            frame_->GetEventHandler()->ProcessEvent(command);
        },
        [&] {
            const std::string window = Display().FindWindow("^New bookmark$");
            ks::test::TypeInto("ID_NAME", "pub");
            ClickControl(window, "ID_TYPE_SITE");
            ASSERT_TRUE(ks::test::PollUntil(
                [] {
                    return AskGui<bool>([] {
                        auto* site = dynamic_cast<wxRadioButton*>(ks::test::TopControl("ID_TYPE_SITE"));
                        return site && site->GetValue();
                    });
                },
                std::chrono::seconds(10)));
            ClickControl(window, "wxID_OK");
        });
    ASSERT_EQ(failure, "");
    std::vector<wxString> names;
    ASSERT_TRUE(CSiteManager::GetBookmarks(wxS("0/Work/Proftpd"), names));
    EXPECT_EQ(names, (std::vector<wxString>{"docs", "pub"}));
    EXPECT_EQ(BookmarkMenuLabels().count("pub"), 1u);

    // The first tab sees it too.
    ASSERT_TRUE(Tabs().SelectTab(0));
    ASSERT_TRUE(RunUntil([&] { return Current() == first; }));
    EXPECT_EQ(BookmarkMenuLabels().count("pub"), 1u) << "the first tab shares the site's record";
    EXPECT_EQ(BookmarkMenuLabels().count("docs"), 1u);

    // A server that is no site: the tab's menu loses the site's bookmarks,
    // the other tab keeps them.
    ASSERT_TRUE(frame_->ConnectToServer(Server()));
    EXPECT_EQ(SitePath(), "");
    EXPECT_EQ(BookmarkMenuLabels().count("docs"), 0u);
    ASSERT_TRUE(Tabs().SelectTab(1));
    ASSERT_TRUE(RunUntil([&] { return Current() == second; }));
    EXPECT_EQ(SitePath(), "0/Work/Proftpd");
    EXPECT_EQ(BookmarkMenuLabels().count("pub"), 1u);
}

}  // namespace
