// The client's main window inside the test process, against the harness's
// proftpd: the launcher's account connects the first tab, the message log
// and the remote list show what the engine reported, tabs open, switch and
// close through the real notebook (clicks and keys with xdotool), the
// already-connected choice, the pane layouts, the stored splitter
// positions, and a second frame (under a window manager) opening where the
// first one's close left the window and the splitters.

#include "dialog_driver.h"
#include "double_click.h"
#include "main_frame_fixture.h"
#include "host_session.h"
#include "interface_test_support.h"

#include "engine/option_index.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/app/theme_provider.h"
#include "interface/app/window_state_manager.h"
#include "interface/app/xrc_files.h"
#include "interface/filters/filter_manager.h"
#include "interface/frame/aui_notebook_ex.h"
#include "interface/frame/context_control.h"
#include "interface/frame/fast_text_ctrl.h"
#include "interface/frame/main_frame.h"
#include "interface/frame/main_frame_state_event_handler.h"
#include "interface/frame/splitter_window_ex.h"
#include "interface/frame/status_view.h"
#include "interface/queue/queue.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/state.h"
#include "interface/tab/state_event_handler.h"
#include "interface/views/local/local_view_header.h"
#include "interface/views/remote/remote_list_view.h"
#include "interface/views/view.h"
#include "support/proftpd_peer.h"
#include "support/test_certificates.h"
#include "support/test_environment.h"
#include "support/window_manager.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/radiobut.h>
#include <wx/xrc/xmlres.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <set>
#include <string>

namespace {

using ks::test::GuiSession;
using ks::test::ProftpdPeer;

class MainFrameTest : public ks::test::MainFrameFixture
{
};

// Records what the message log held when the listing reached the tab.
class ListingWitness final : public CStateEventHandler
{
public:
    ListingWitness(CState& state, CStatusView& log)
        : CStateEventHandler(&state)
        , log_(log)
    {
        state.RegisterHandler(this, STATECHANGE_REMOTE_DIR);
    }
    void OnStateChange(CState*, t_statechange_notifications, const wxString&, const void*) override
    {
        if (logAtListing.empty()) {
            logAtListing = log_.GetTextCtrl()->GetValue().utf8_string();
        }
    }
    std::string logAtListing;

private:
    CStatusView& log_;
};

TEST_F(MainFrameTest, LauncherAccountConnectsAndTheViewsAndLogShowTheServer)
{
    frame_ = new CMainFrame(wxString::FromUTF8(Account()));
    // The connect of the launcher's account announced the tab's server.
    EXPECT_EQ(frame_->GetTitle(), wxString(CMainFrameStateEventHandler::kProductTitle));
    frame_->Show();
    // The log is hidden at start; its toggle shows it.
    EXPECT_FALSE(frame_->GetStatusView()->IsShown());
    frame_->ToggleLogView();
    EXPECT_TRUE(frame_->GetStatusView()->IsShown());

    ListingWitness witness(*Current(), *frame_->GetStatusView());
    ASSERT_TRUE(ks::test::RunUntil([this] { return Listed(*Current()); })) << LogText();

    const std::string log = LogText();
    EXPECT_NE(log.find("Status:"), std::string::npos) << log;
    EXPECT_NE(log.find("Command:\tUSER " + ftp_.User()), std::string::npos) << log;
    EXPECT_NE(log.find("Command:\tPASS *"), std::string::npos) << log;
    EXPECT_NE(log.find("Response:\t230"), std::string::npos) << log;
    EXPECT_EQ(log.find(ftp_.Password()), std::string::npos) << log;
    // The log lines of the listing's batch came before the listing.
    EXPECT_NE(witness.logAtListing.find("Response:\t226"), std::string::npos)
        << witness.logAtListing;

    EXPECT_TRUE(ks::test::RunUntil([this] { return RemoteNames().size() == 3; }));
    EXPECT_EQ(RemoteNames(), (std::set<std::string>{"..", "readme.txt", "\xe6\x96\x87\xe4\xbb\xb6.dat"}));

    // The fixed pane arrangement: log above the tabs, the queue below.
    EXPECT_TRUE(frame_->GetTopSplitter()->IsSplit());
    EXPECT_EQ(frame_->GetTopSplitter()->GetWindow1(), frame_->GetStatusView());
    EXPECT_TRUE(frame_->GetBottomSplitter()->IsSplit());
    EXPECT_EQ(frame_->GetBottomSplitter()->GetWindow1(), frame_->GetContextControl());
    Settle();
    GuiSession::Get().Display().Screenshot("root", "main-frame-listing");
}

TEST_F(MainFrameTest, TabsOpenSwitchAndCloseThroughTheNotebook)
{
    StartFrame();
    CState* first = Current();
    EXPECT_EQ(Tabs().GetTabCount(), 1);
    EXPECT_EQ(Tabs().GetNotebook(), nullptr);

    // The second tab brings the notebook; the first tab's views are page 0.
    Tabs().CreateTab();
    ASSERT_NE(Tabs().GetNotebook(), nullptr);
    EXPECT_EQ(Tabs().GetTabCount(), 2);
    EXPECT_EQ(Tabs().GetCurrentTab(), 1);
    CState* second = Current();
    EXPECT_NE(second, first);
    // A new tab starts from the current tab's last server.
    EXPECT_EQ(second->GetLastServer(), first->GetLastServer());
    EXPECT_EQ(Tabs().GetControlsFromState(first)->tabIndex, 0);
    Settle();

    // A double click on the empty tab bar opens a third.
    ASSERT_EQ(ks::test::AsUser([this] {
                  ks::test::DoubleClickUntil(
                      GuiSession::Get().Display(),
                      [this] { return TabBarPoint(Tabs().GetNotebook()->GetSize().x / 2); },
                      wxEVT_AUINOTEBOOK_BG_DCLICK);
              }),
              "");
    ASSERT_TRUE(ks::test::RunUntil([this] { return Tabs().GetTabCount() == 3; }));
    EXPECT_EQ(Tabs().GetCurrentTab(), 2);
    Tabs().CreateTab();
    ASSERT_EQ(Tabs().GetTabCount(), 4);
    GuiSession::Get().Display().Screenshot("root", "four-tabs");

    // Selecting a page makes its state current.
    ASSERT_TRUE(Tabs().SelectTab(0));
    ks::test::RunUntil([] { return Current() != nullptr; });
    EXPECT_EQ(Current(), first);

    // A middle click closes the tab under the mouse (the first).
    ClickScreen(TabBarPoint(20), "2");
    ASSERT_TRUE(ks::test::RunUntil([this] { return Tabs().GetTabCount() == 3; }));
    EXPECT_EQ(Tabs().GetControlsFromState(first)->tabIndex, -1);
    EXPECT_EQ(Current(), second) << "the right neighbour of the closed current tab";

    // "Close all other tabs" from the context menu of tab 1 of four.
    Tabs().CreateTab();
    ASSERT_EQ(Tabs().GetTabCount(), 4);
    CState* middle = Tabs().GetControlsFromTabIndex(1)->pState;
    // The tabs' rectangles are those of the last drawing.
    Tabs().GetNotebook()->Refresh();
    Tabs().GetNotebook()->Update();
    wxAuiTabCtrl* tabCtrl = nullptr;
    int tabIdx = -1;
    ASSERT_TRUE(Tabs().GetNotebook()->FindTab(Tabs().GetNotebook()->GetPage(1), &tabCtrl, &tabIdx));
    const wxRect rect = tabCtrl->GetPage(static_cast<size_t>(tabIdx)).rect;
    const wxPoint centre = tabCtrl->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    std::atomic<bool> menuOpen{false};
    Tabs().Bind(wxEVT_MENU_OPEN, [&menuOpen](wxMenuEvent& event) {
        event.Skip();
        menuOpen = true;
    });
    // The menu runs its own loop: the user clicks, waits for it, and picks
    // "Close &all other tabs" by its mnemonic.
    const std::string failure = ks::test::AsUser([&] {
        auto& display = GuiSession::Get().Display();
        display.ClickAt(centre.x, centre.y, "3");
        if (!ks::test::PollUntil([&] { return menuOpen.load(); }, std::chrono::seconds(30))) {
            throw std::runtime_error("the tab context menu did not open");
        }
        display.Screenshot("root", "tab-context-menu");
        display.Key("a");
    });
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(ks::test::RunUntil([this] { return Tabs().GetTabCount() == 1; }));
    EXPECT_EQ(Tabs().GetNotebook(), nullptr);
    EXPECT_EQ(Current(), middle);
    EXPECT_EQ(Tabs().GetControlsFromState(middle)->tabIndex, 0);

    // A new tab reuses a closed, disconnected state: no new engine.
    const size_t engines = CContextManager::Get()->GetAllStates().size();
    ASSERT_TRUE(ks::test::RunUntil([first] { return !first->IsRemoteConnected() && first->IsRemoteIdle(); }));
    Tabs().CreateTab();
    EXPECT_EQ(CContextManager::Get()->GetAllStates().size(), engines);
    EXPECT_EQ(Tabs().GetTabCount(), 2);
}

TEST_F(MainFrameTest, AlreadyConnectedChoice)
{
    StartFrame();
    struct Case
    {
        int stored;
        int answer;  // the dialog's end: wxID_OK, wxID_CANCEL; 0 when not asked
        bool chooseNewTab;
        bool remember;
        bool connected;
        int tabsAfter;  // added tabs
        int storedAfter;
    };
    const Case cases[] = {
        {2, 0, false, false, true, 1, 2},
        {3, 0, false, false, true, 0, 3},
        {0, wxID_CANCEL, true, false, false, 0, 0},
        {1, wxID_OK, false, false, true, 0, 1},
        {1, wxID_OK, true, true, true, 1, 2},
        {0, wxID_OK, false, true, true, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(ks::test::RunUntil([] { return Listed(*Current()); }));
        COptions::Get()->SetIntOption(OPTION_ALREADYCONNECTED_CHOICE, c.stored);
        const int tabsBefore = Tabs().GetTabCount();
        bool preselectedNew = false;
        bool asked = false;
        bool connected = false;
        const std::string failure = ks::test::WhileShown(
            [&] { connected = frame_->ConnectToServer(Server()); },
            [&] {
                if (!c.answer) {
                    return;
                }
                ks::test::PollUntil(
                    [] { return ks::test::AskGui<bool>([] { return ks::test::TopModalDialog() != nullptr; }); },
                    std::chrono::seconds(30));
                ks::test::AskGui<bool>([&] {
                    wxDialog* dialog = ks::test::TopModalDialog();
                    if (!dialog) {
                        return false;
                    }
                    asked = true;
                    preselectedNew = XRCCTRL(*dialog, "ID_NEWTAB", wxRadioButton)->GetValue();
                    XRCCTRL(*dialog, c.chooseNewTab ? "ID_NEWTAB" : "ID_OLDTAB", wxRadioButton)->SetValue(true);
                    XRCCTRL(*dialog, "ID_REMEMBER", wxCheckBox)->SetValue(c.remember);
                    dialog->EndModal(c.answer);
                    return true;
                });
            });
        EXPECT_EQ(failure, "");
        EXPECT_EQ(asked, c.answer != 0);
        if (asked) {
            EXPECT_EQ(preselectedNew, c.stored == 0);
        }
        EXPECT_EQ(connected, c.connected);
        EXPECT_EQ(Tabs().GetTabCount() - tabsBefore, c.tabsAfter);
        EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_ALREADYCONNECTED_CHOICE), c.storedAfter);
    }
}

TEST_F(MainFrameTest, LayoutOptionsArrangeEveryTabsPanes)
{
    StartFrame();
    Tabs().CreateTab();
    struct Case
    {
        int layout;
        int swap;
        bool vertical;        // the view splitter: sides beside each other
        bool remoteFirst;     // the remote side left of (or above) the local one
        bool localListFirst;  // the local side's list before its tree
        bool remoteListFirst;
        double localGravity;
        double remoteGravity;
    };
    const Case cases[] = {
        {0, 0, true, false, false, false, 0.0, 0.0},  {0, 1, true, true, false, false, 0.0, 0.0},
        {1, 0, false, false, false, false, 0.0, 0.0}, {1, 1, false, true, false, false, 0.0, 0.0},
        {2, 0, true, false, false, false, 0.0, 0.0},  {2, 1, true, true, false, false, 0.0, 0.0},
        {3, 0, true, false, false, true, 0.0, 1.0},   {3, 1, true, true, true, false, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.layout) + "/" + std::to_string(c.swap));
        frame_->UpdateLayout(c.layout, c.swap, 0);
        for (const auto& tab : Tabs().GetAllControls()) {
            EXPECT_EQ(tab.viewSplitter->GetSplitMode(), c.vertical ? wxSPLIT_VERTICAL : wxSPLIT_HORIZONTAL);
            EXPECT_EQ(tab.viewSplitter->GetWindow1(), c.remoteFirst ? tab.remoteSplitter : tab.localSplitter);
            // Layout 0 puts each tree above its list.
            EXPECT_EQ(tab.localSplitter->GetSplitMode(), c.layout == 0 ? wxSPLIT_HORIZONTAL : wxSPLIT_VERTICAL);
            EXPECT_EQ(tab.localSplitter->GetWindow1(), c.localListFirst ? tab.localListPanel : tab.localTreePanel);
            EXPECT_EQ(tab.remoteSplitter->GetWindow1(),
                      c.remoteListFirst ? tab.remoteListPanel : tab.remoteTreePanel);
            EXPECT_EQ(tab.localSplitter->GetSashGravity(), c.localGravity);
            EXPECT_EQ(tab.remoteSplitter->GetSashGravity(), c.remoteGravity);
        }
        Settle();
        GuiSession::Get().Display().Screenshot(
            "root", "layout-" + std::to_string(c.layout) + "-swap-" + std::to_string(c.swap));
    }
}

TEST_F(MainFrameTest, MessageLogPlacesAndToggles)
{
    StartFrame();
    CStatusView* log = frame_->GetStatusView();
    const size_t pages = frame_->GetQueuePane()->GetPageCount();

    // Hidden at start (option 82 forced off); a queue page from position 2.
    frame_->UpdateLayout(-1, -1, 2);
    EXPECT_EQ(frame_->GetQueuePane()->GetPageCount(), pages + 1);
    EXPECT_EQ(frame_->GetQueuePane()->GetPage(3), log);
    // Toggling the log while it is a page leaves option 82 alone.
    COptions::Get()->SetIntOption(OPTION_MESSAGELOG_POSITION, 2);
    const int shownOption = COptions::Get()->GetIntOption(OPTION_SHOW_MESSAGELOG);
    frame_->ToggleLogView();
    frame_->ToggleLogView();
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_SHOW_MESSAGELOG), shownOption);

    // Back above the tabs: the page goes and the log, counting as shown,
    // splits the top splitter.
    frame_->UpdateLayout(-1, -1, 0);
    EXPECT_EQ(frame_->GetQueuePane()->GetPageCount(), pages);
    EXPECT_TRUE(frame_->GetTopSplitter()->IsSplit());
    EXPECT_EQ(frame_->GetTopSplitter()->GetWindow1(), log);

    // Beside the queue.
    COptions::Get()->SetIntOption(OPTION_MESSAGELOG_POSITION, 1);
    frame_->UpdateLayout(-1, -1, 1);
    EXPECT_FALSE(frame_->GetTopSplitter()->IsSplit());
    EXPECT_EQ(log->GetParent(), frame_->GetQueueLogSplitter());
    EXPECT_TRUE(frame_->GetQueueLogSplitter()->IsSplit());
    EXPECT_EQ(frame_->GetQueueLogSplitter()->GetWindow2(), log);
    Settle();
    GuiSession::Get().Display().Screenshot("root", "log-beside-queue");
    frame_->ToggleLogView();
    EXPECT_FALSE(frame_->GetQueueLogSplitter()->IsSplit());
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_SHOW_MESSAGELOG), 0);
    frame_->ToggleQueueView();
    EXPECT_FALSE(frame_->GetBottomSplitter()->IsSplit());
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_SHOW_QUEUE), 0);
    frame_->ToggleQueueView();
    EXPECT_TRUE(frame_->GetBottomSplitter()->IsSplit());
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_SHOW_QUEUE), 1);
}

TEST_F(MainFrameTest, TreeToggleAppliesToEveryTab)
{
    StartFrame();
    Tabs().CreateTab();
    frame_->ToggleTreeView(true);
    for (const auto& tab : Tabs().GetAllControls()) {
        EXPECT_FALSE(tab.localSplitter->IsSplit());
        EXPECT_EQ(tab.localListPanel->GetHeader(), static_cast<CViewHeader*>(tab.localHeader));
        EXPECT_TRUE(tab.remoteSplitter->IsSplit());
    }
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_SHOW_TREE_LOCAL), 0);
    frame_->ToggleTreeView(true);
    for (const auto& tab : Tabs().GetAllControls()) {
        EXPECT_TRUE(tab.localSplitter->IsSplit());
        EXPECT_EQ(tab.localTreePanel->GetHeader(), static_cast<CViewHeader*>(tab.localHeader));
    }
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_SHOW_TREE_LOCAL), 1);
}

TEST_F(MainFrameTest, StoredSplitterPositions)
{
    StartFrame();
    auto* tab = Tabs().GetCurrentControls();
    COptions* options = COptions::Get();

    // Malformed: fewer than six numbers, or not numbers.
    for (const char* text : {"100 200 300 120 130", "100 200 x 120 130 500000000", ""}) {
        SCOPED_TRACE(text);
        options->SetStringOption(OPTION_MAINWINDOW_SPLITTER_POSITION, wxString::FromUTF8(text));
        EXPECT_FALSE(frame_->LoadSplitterPositions());
    }

    const double view = tab->viewSplitter->GetRelativeSashPosition();
    options->SetStringOption(OPTION_MAINWINDOW_SPLITTER_POSITION, wxS("100 200 1500000000 120 130 500000000"));
    ASSERT_TRUE(frame_->LoadSplitterPositions());
    EXPECT_EQ(frame_->GetTopSplitter()->GetSashPosition(), 100);
    EXPECT_EQ(tab->localSplitter->GetSashPosition(), 120);
    EXPECT_EQ(tab->remoteSplitter->GetSashPosition(), 130);
    EXPECT_EQ(tab->viewSplitter->GetRelativeSashPosition(), view) << "1.5 lies outside 0 to 1";
    EXPECT_EQ(frame_->GetQueueLogSplitter()->GetRelativeSashPosition(), 0.5);

    // What the frame saves, it restores.
    frame_->SaveSplitterPositions();
    const wxString saved = options->GetStringOption(OPTION_MAINWINDOW_SPLITTER_POSITION);
    EXPECT_TRUE(saved.StartsWith(wxS("100 "))) << saved;
    tab->localSplitter->SetSashPosition(150);
    ASSERT_TRUE(frame_->LoadSplitterPositions());
    EXPECT_EQ(tab->localSplitter->GetSashPosition(), 120);
}

// A second start, under a window manager: the first frame, maximised as
// the launcher's start makes it, is given a normal place and size and
// splitter positions, and ends through its close sequence, which stores
// them; the next frame opens maximised at those splitter positions and,
// restored, at that place and size. A malformed option 77 gives the
// defaults.
class MainFrameSecondStart : public ks::test::MainFrameFixture
{
protected:
    MainFrameSecondStart() { wm_.Start([] { ks::test::PumpOnce(); }); }

    // Waits until the window manager has made the change and the frame
    // has taken it in.
    bool Maximised(bool value)
    {
        return ks::test::RunUntil(
            [&] { return frame_->IsMaximized() == value && frame_->GetWindowStateManager()->Settled(); },
            std::chrono::seconds(30));
    }
    // Closes the frame as the user does and waits until it is gone.
    void CloseFrame()
    {
        bool destroyed = false;
        frame_->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
            event.Skip();
            destroyed = destroyed || event.GetEventObject() == frame_;
        });
        frame_->Close(false);
        ASSERT_TRUE(ks::test::RunUntil([&] { return destroyed; }));
        frame_ = nullptr;
    }
    struct Splitters
    {
        int top, bottom, local, remote;
        double view;
        bool operator==(const Splitters& o) const
        {
            return top == o.top && bottom == o.bottom && local == o.local && remote == o.remote && view == o.view;
        }
    };
    Splitters Positions()
    {
        auto* tab = Tabs().GetCurrentControls();
        return {frame_->GetTopSplitter()->GetSashPosition(), frame_->GetBottomSplitter()->GetSashPosition(),
                tab->localSplitter->GetSashPosition(), tab->remoteSplitter->GetSashPosition(),
                tab->viewSplitter->GetRelativeSashPosition()};
    }
    static std::string Text(const Splitters& s)
    {
        return std::to_string(s.top) + " " + std::to_string(s.bottom) + " " + std::to_string(s.local) + " " +
               std::to_string(s.remote) + " " + std::to_string(s.view);
    }

    ks::test::WindowManager wm_{GuiSession::Get().Display()};
};

TEST_F(MainFrameSecondStart, RestoresWhereTheFirstFrameLeftItsWindowAndSplitters)
{
    StartFrame();
    ASSERT_TRUE(Maximised(true));

    // A normal place and size of the user's, then maximised again.
    frame_->Maximize(false);
    ASSERT_TRUE(Maximised(false));
    const wxPoint place(60, 40);
    const wxSize size(640, 480);
    frame_->SetClientSize(size);
    frame_->Move(place);
    ASSERT_TRUE(ks::test::RunUntil([&] {
        return frame_->GetPosition() == place && frame_->GetClientSize() == size &&
               frame_->GetWindowStateManager()->Settled();
    }, std::chrono::seconds(30))) << frame_->GetPosition().x << "," << frame_->GetPosition().y;
    frame_->Maximize();
    ASSERT_TRUE(Maximised(true));
    Settle();

    // Splitters the user moved.
    auto* tab = Tabs().GetCurrentControls();
    frame_->GetTopSplitter()->SetSashPosition(130);
    frame_->GetBottomSplitter()->SetSashPosition(frame_->GetBottomSplitter()->GetSashPosition() - 40);
    tab->localSplitter->SetSashPosition(170);
    tab->remoteSplitter->SetSashPosition(190);
    Settle();
    const Splitters first = Positions();
    CloseFrame();
    const wxString stored = COptions::Get()->GetStringOption(OPTION_MAINWINDOW_SPLITTER_POSITION);
    EXPECT_TRUE(stored.StartsWith(wxString::Format(wxS("130 %d "), first.bottom))) << stored;
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_MAINWINDOW_POSITION), wxS("1 60 40 640 480 "));

    // The second start.
    StartFrame();
    ASSERT_TRUE(Maximised(true));
    Settle();
    EXPECT_EQ(frame_->GetTitle(), wxString::FromUTF8("\xe6\x99\xa8\xe5\xb8\x86\xe4\xba\x91\xe7\x9b\x98"));
    GuiSession::Get().Display().Screenshot(
        GuiSession::Get().Display().FindWindow("^(Kestrelon|\xe6\x99\xa8\xe5\xb8\x86\xe4\xba\x91\xe7\x9b\x98)$",
                                               std::chrono::seconds(30), [] { ks::test::PumpOnce(); }),
        "second-start", [] { ks::test::PumpOnce(); });
    EXPECT_EQ(Text(Positions()), Text(first));
    frame_->Maximize(false);
    ASSERT_TRUE(Maximised(false));
    EXPECT_TRUE(ks::test::RunUntil([&] {
        return frame_->GetPosition() == place && frame_->GetClientSize() == size;
    }, std::chrono::seconds(30))) << frame_->GetPosition().x << "," << frame_->GetPosition().y << " "
                                  << frame_->GetClientSize().x << "x" << frame_->GetClientSize().y;
    delete frame_;
    frame_ = nullptr;

    // Malformed: the defaults.
    COptions::Get()->SetStringOption(OPTION_MAINWINDOW_SPLITTER_POSITION, wxS("130 200 x 170 190 0"));
    StartFrame();
    ASSERT_TRUE(Maximised(true));
    Settle();
    EXPECT_EQ(frame_->GetTopSplitter()->GetSashPosition(), 97);
    EXPECT_EQ(Tabs().GetCurrentControls()->localSplitter->GetRelativeSashPosition(), 0.4);
}

// The window manager maximises the frame only once it is shown; the panes
// are laid out for that size: the queue keeps its rows and the trees their
// share, as on a first start and on the next one.
TEST_F(MainFrameTest, MaximisedByTheWindowManagerQueueAndTreesKeepTheirShare)
{
    ks::test::WindowManager wm(GuiSession::Get().Display());
    wm.Start();
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        StartFrame();
        const wxSize area = wxDisplay(frame_).GetClientArea().GetSize();
        // Maximised, with the size settled into the panes.
        ASSERT_TRUE(ks::test::RunUntil([&] {
            return frame_->IsMaximized() && frame_->GetSize().y > area.y * 9 / 10 &&
                   frame_->GetTopSplitter()->GetSize() == frame_->GetClientSize();
        }));
        Settle();
        auto* tab = Tabs().GetCurrentControls();
        EXPECT_GE(frame_->GetQueuePane()->GetSize().y, 120);
        EXPECT_GE(tab->localSplitter->GetSashPosition(), tab->localSplitter->GetSize().y / 4);
        EXPECT_GE(tab->remoteSplitter->GetSashPosition(), tab->remoteSplitter->GetSize().y / 4);
        GuiSession::Get().Display().Screenshot("root", "maximised-" + std::to_string(start));
        // The close stores window and splitters for the next start.
        bool destroyed = false;
        frame_->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
            event.Skip();
            destroyed |= event.GetEventObject() == frame_;
        });
        frame_->Close(true);
        ASSERT_TRUE(ks::test::RunUntil([&] { return destroyed; }));
        frame_ = nullptr;
    }
}

}  // namespace
