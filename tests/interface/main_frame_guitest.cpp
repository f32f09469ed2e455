// The client's main window inside the test process, against the harness's
// proftpd: the launcher's account connects the first tab, the message log
// and the remote list show what the engine reported, tabs open, switch and
// close through the real notebook (clicks and keys with xdotool), the
// already-connected choice, the pane layouts and the stored splitter
// positions.

#include "dialog_driver.h"
#include "host_session.h"
#include "interface_test_support.h"

#include "engine/option_index.h"
#include "interface/aui_notebook_ex.h"
#include "interface/context_control.h"
#include "interface/context_manager.h"
#include "interface/fast_text_ctrl.h"
#include "interface/filter_manager.h"
#include "interface/local_view_header.h"
#include "interface/main_frame.h"
#include "interface/main_frame_state_event_handler.h"
#include "interface/options.h"
#include "interface/queue.h"
#include "interface/remote_list_view.h"
#include "interface/settings_locations.h"
#include "interface/splitter_window_ex.h"
#include "interface/state.h"
#include "interface/state_event_handler.h"
#include "interface/status_view.h"
#include "interface/theme_provider.h"
#include "interface/view.h"
#include "interface/xrc_files.h"
#include "support/proftpd_peer.h"
#include "support/test_certificates.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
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

// Each test gets a fresh options store and settings locations under the store's settings folder,
// and a proftpd started with two files in its home; the destructor undoes the options store and
// the settings locations in reverse order, so tests in one process do not see each other's
// settings.
class MainFrameTest : public ::testing::Test
{
protected:
    MainFrameTest()
    {
        // The first call in the process starts the GUI in an environment that trusts the shared
        // test certificates; a later call applies that environment over the GUI already running.
        ks::test::StartHostGui([](ks::test::PrivateEnvironment& env) { env.Trust(ks::test::SharedCertificates()); });
        // The XRC resources and the theme's resource folder are process-wide, so they are set up
        // by the first fixture only and reused by every later test in the same process.
        static bool loaded = false;
        if (!loaded) {
            wxXmlResource::Get()->InitAllHandlers();
            CLocalPath resources;
            resources.SetPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/"));
            for (const wxString& file : XrcFilesToLoad(resources)) {
                wxXmlResource::Get()->Load(file);
            }
            // The theme provider looks up its resources in the same source-tree folder; the lambda
            // keeps its own copy of the path.
            CThemeProvider::SetResourceDirSource([resources] { return resources; });
            loaded = true;
        }
        // Destroy before Create drops the store a previous test left behind, so every option
        // starts from its default here.
        COptions::Destroy();
        COptions* options = COptions::Create(CLocalPath());
        // A failed connect is not retried.
        options->SetIntOption(OPTION_RECONNECTCOUNT, 0);
        // Command and response lines are shown, not held back.
        options->SetIntOption(OPTION_LOGGING_SHOW_DETAILED_LOGS, 1);
        // The store files below are kept in the folder the fresh options store reports as its
        // settings folder.
        const wxString dir = options->GetStringOption(OPTION_DEFAULT_SETTINGSDIR);
        // SetSettingsLocations hands back the locations it replaces; they are kept in previous_
        // for the destructor. A kind maps to a file in the settings folder, e.g. kind "queue"
        // gives dir + "queue.xml"; the second member is left empty.
        previous_ = std::make_unique<SettingsLocations>(
            SetSettingsLocations({[dir](const wxString& kind) { return dir + kind + wxS(".xml"); }, {}}));
        // Filters are written to filters.xml in the settings folder, while the defaults are read
        // from the source tree's resources.
        CFilterManager::SetStoreFiles(dir + wxS("filters.xml"),
                                      wxString::FromUTF8(ks::test::SourceDir() + "/resources/defaultfilters.xml"));

        // The two files give the remote listing exactly three rows with "..": a plain ASCII name
        // and a name of multi-byte UTF-8 bytes, which checks that names reach the list intact.
        ftp_.Start();
        ks::test::WriteFile(ftp_.HomeDir() + "/readme.txt", "hello\n");
        ks::test::WriteFile(ftp_.HomeDir() + "/\xe6\x96\x87\xe4\xbb\xb6.dat", "data\n");
    }

    // The frame goes first, while the options store it was built against still exists; delete is a
    // no-op when the test never made a frame.
    ~MainFrameTest() override
    {
        delete frame_;
        COptions::Destroy();
        // previous_ is always set by the constructor, so the dereference has a value to restore.
        SetSettingsLocations(std::move(*previous_));
    }

    std::string Account() const
    {
        return " 127.0.0.1~" + std::to_string(ftp_.Port()) + "~" + ftp_.User() + "~" + ftp_.Password();
    }

    // The same credentials as a CServer, for ConnectToServer calls made while the first tab is
    // already connected.
    CServer Server() const
    {
        CServer server;
        server.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(ftp_.Port()));
        server.SetLogonType(NORMAL);
        server.SetUser(wxString::FromUTF8(ftp_.User()), wxString::FromUTF8(ftp_.Password()));
        return server;
    }

    // The frame as start-up makes it; runs until its first tab has listed.
    void StartFrame()
    {
        frame_ = new CMainFrame(wxString::FromUTF8(Account()));
        frame_->Show();
        // RunUntil gives the connect and listing up to 60 s; on a timeout the message log is
        // printed with the failure and the test body returns early.
        ASSERT_TRUE(ks::test::RunUntil([this] { return Listed(*Current()); })) << LogText();
    }

    // Runs what is pending and draws the frame, for a screenshot.
    void Settle()
    {
        // The wait's result is ignored: after at most 5 s the frame is redrawn anyway, so the
        // screenshot shows the state reached so far.
        ks::test::RunUntil([] { return !wxEventLoopBase::GetActive()->Pending(); }, std::chrono::seconds(5));
        frame_->Refresh();
        frame_->Update();
    }

    // May be null for a moment, e.g. between a tab being selected and its state becoming current.
    static CState* Current() { return CContextManager::Get()->GetCurrentContext(); }

    static bool Listed(const CState& state)
    {
        // Listed means connected, idle and holding a remote directory, so a listing has been
        // received, not just a login.
        return state.IsRemoteConnected() && state.IsRemoteIdle() && state.GetRemoteDir() != nullptr;
    }

    std::string LogText() const
    {
        // Empty when no frame exists yet, so failure messages can always call it.
        return frame_ ? frame_->GetStatusView()->GetTextCtrl()->GetValue().utf8_string() : std::string();
    }

    CContextControl& Tabs() { return *frame_->GetContextControl(); }

    // The names of the current tab's remote list, row by row, into a set so their order does not
    // matter; ".." counts as a row.
    std::set<std::string> RemoteNames()
    {
        std::set<std::string> names;
        CRemoteListView* list = Tabs().GetCurrentControls()->remoteList;
        for (long row = 0; row < list->GetItemCount(); ++row) {
            names.insert(list->GetItemText(row).utf8_string());
        }
        return names;
    }

    // Screen coordinates of a point in the notebook's tab bar.
    wxPoint TabBarPoint(int x)
    {
        wxAuiNotebookEx* notebook = Tabs().GetNotebook();
        // Half the tab bar's height puts the point on the tab row; it is turned into screen
        // coordinates because xdotool works on the whole display.
        return notebook->ClientToScreen(wxPoint(x, notebook->GetTabCtrlHeight() / 2));
    }

    // The clicks come from the user thread while the test's thread keeps dispatching, so the GUI
    // sees them as it would a person's. "--sync" waits until the pointer has arrived; with a
    // repeat of 2 the 80 ms delay makes a double click. Buttons use X numbering: "1" left, "2"
    // middle, "3" right.
    void ClickScreen(const wxPoint& at, const std::string& button, int repeat = 1)
    {
        ks::test::AsUser([&] {
            GuiSession::Get().Display().Xdotool({"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y)});
            GuiSession::Get().Display().Xdotool(
                {"click", "--repeat", std::to_string(repeat), "--delay", "80", button});
        });
    }

    ProftpdPeer ftp_;
    CMainFrame* frame_{};
    std::unique_ptr<SettingsLocations> previous_;
};

// Records what the message log held when the listing reached the tab.
class ListingWitness final : public CStateEventHandler
{
public:
    // Registers only for remote directory changes, so it wakes when a listing reaches the tab.
    ListingWitness(CState& state, CStatusView& log)
        : CStateEventHandler(&state)
        , log_(log)
    {
        state.RegisterHandler(this, STATECHANGE_REMOTE_DIR);
    }
    // Keeps the first snapshot only, so later listings do not overwrite what the log held at the
    // first one.
    void OnStateChange(CState*, t_statechange_notifications, const wxString&, const void*) override
    {
        if (logAtListing.empty()) {
            logAtListing = log_.GetTextCtrl()->GetValue().utf8_string();
        }
    }
    std::string logAtListing;

private:
    // The status view belongs to the frame, which outlives the witness: the witness dies at the
    // end of the test body, before the fixture deletes the frame.
    CStatusView& log_;
};

TEST_F(MainFrameTest, LauncherAccountConnectsAndTheViewsAndLogShowTheServer)
{
    // Built but not shown, so the title is checked as the constructor left it.
    frame_ = new CMainFrame(wxString::FromUTF8(Account()));
    // The connect of the launcher's account announced the tab's server.
    EXPECT_EQ(frame_->GetTitle(), wxString(CMainFrameStateEventHandler::kProductTitle));
    frame_->Show();
    // The log is hidden at start; its toggle shows it.
    EXPECT_FALSE(frame_->GetStatusView()->IsShown());
    frame_->ToggleLogView();
    EXPECT_TRUE(frame_->GetStatusView()->IsShown());

    // Registered before any event is dispatched, so the first listing cannot slip by unseen.
    ListingWitness witness(*Current(), *frame_->GetStatusView());
    ASSERT_TRUE(ks::test::RunUntil([this] { return Listed(*Current()); })) << LogText();

    const std::string log = LogText();
    EXPECT_NE(log.find("Status:"), std::string::npos) << log;
    EXPECT_NE(log.find("Command:\tUSER " + ftp_.User()), std::string::npos) << log;
    EXPECT_NE(log.find("Command:\tPASS *"), std::string::npos) << log;
    EXPECT_NE(log.find("Response:\t230"), std::string::npos) << log;
    // Only a masked PASS line may appear; the password itself must be nowhere in the log.
    EXPECT_EQ(log.find(ftp_.Password()), std::string::npos) << log;
    // The log lines of the listing's batch came before the listing.
    EXPECT_NE(witness.logAtListing.find("Response:\t226"), std::string::npos)
        << witness.logAtListing;

    // The list fills after the state reports the listing, so it is awaited rather than read at
    // once.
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
    // A single tab has no notebook at all.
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
    ClickScreen(TabBarPoint(Tabs().GetNotebook()->GetSize().x / 2), "1", 2);
    ASSERT_TRUE(ks::test::RunUntil([this] { return Tabs().GetTabCount() == 3; }));
    EXPECT_EQ(Tabs().GetCurrentTab(), 2);
    // CreateTab finishes at once, so the count is asserted without running the GUI.
    Tabs().CreateTab();
    ASSERT_EQ(Tabs().GetTabCount(), 4);
    GuiSession::Get().Display().Screenshot("root", "four-tabs");

    // Selecting a page makes its state current.
    ASSERT_TRUE(Tabs().SelectTab(0));
    // Selecting a page changes the current state through events; this waits until one is current.
    ks::test::RunUntil([] { return Current() != nullptr; });
    EXPECT_EQ(Current(), first);

    // A middle click closes the tab under the mouse (the first).
    ClickScreen(TabBarPoint(20), "2");
    ASSERT_TRUE(ks::test::RunUntil([this] { return Tabs().GetTabCount() == 3; }));
    // A closed tab's controls remain known with tabIndex -1.
    EXPECT_EQ(Tabs().GetControlsFromState(first)->tabIndex, -1);
    EXPECT_EQ(Current(), second) << "the right neighbour of the closed current tab";

    // "Close all other tabs" from the context menu of tab 1 of four.
    Tabs().CreateTab();
    ASSERT_EQ(Tabs().GetTabCount(), 4);
    // Taken before the menu's action, to check which state survives.
    CState* middle = Tabs().GetControlsFromTabIndex(1)->pState;
    // The tabs' rectangles are those of the last drawing.
    Tabs().GetNotebook()->Refresh();
    Tabs().GetNotebook()->Update();
    wxAuiTabCtrl* tabCtrl = nullptr;
    int tabIdx = -1;
    ASSERT_TRUE(Tabs().GetNotebook()->FindTab(Tabs().GetNotebook()->GetPage(1), &tabCtrl, &tabIdx));
    const wxRect rect = tabCtrl->GetPage(static_cast<size_t>(tabIdx)).rect;
    // The centre of tab 1's rectangle, in screen coordinates, is where the right click goes.
    const wxPoint centre = tabCtrl->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    // Written on the GUI thread by the handler and read on the user thread.
    std::atomic<bool> menuOpen{false};
    Tabs().Bind(wxEVT_MENU_OPEN, [&menuOpen](wxMenuEvent& event) {
        // Skip lets the notebook's own handling of the menu go on.
        event.Skip();
        menuOpen = true;
    });
    // The menu runs its own loop: the user clicks, waits for it, and picks
    // "Close &all other tabs" by its mnemonic.
    const std::string failure = ks::test::AsUser([&] {
        auto& display = GuiSession::Get().Display();
        display.Xdotool({"mousemove", "--sync", std::to_string(centre.x), std::to_string(centre.y)});
        display.Xdotool({"click", "3"});
        // A timeout throws; AsUser turns it into the failure string checked below.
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
    // The state of the first tab, closed earlier, disconnects in the background; CreateTab can
    // only reuse it once it is disconnected and idle.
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
    // Traced for {1, wxID_OK, true, true, true, 1, 2}: stored 1 asks, the user picks the new tab
    // and ticks remember, the connect succeeds in one added tab and the stored choice becomes 2.
    // With 2 or 3 stored the table expects no dialog, with 2 adding a tab and 3 not.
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
        // A previous case may have opened a tab that is still connecting; each case starts from a
        // listed current tab.
        ASSERT_TRUE(ks::test::RunUntil([] { return Listed(*Current()); }));
        COptions::Get()->SetIntOption(OPTION_ALREADYCONNECTED_CHOICE, c.stored);
        const int tabsBefore = Tabs().GetTabCount();
        bool preselectedNew = false;
        bool asked = false;
        bool connected = false;
        // ConnectToServer runs on the test's thread and holds any dialog's modal loop; the user
        // thread answers it. For answer 0 the user does nothing, and WhileShown then fails the
        // case if the connect still shows a dialog after 30 s.
        const std::string failure = ks::test::WhileShown(
            [&] { connected = frame_->ConnectToServer(Server()); },
            [&] {
                if (!c.answer) {
                    return;
                }
                // The dialog is looked up on the GUI thread through AskGui; the wait's result is
                // ignored since the next call returns false when no dialog appeared.
                ks::test::PollUntil(
                    [] { return ks::test::AskGui<bool>([] { return ks::test::TopModalDialog() != nullptr; }); },
                    std::chrono::seconds(30));
                ks::test::AskGui<bool>([&] {
                    wxDialog* dialog = ks::test::TopModalDialog();
                    if (!dialog) {
                        return false;
                    }
                    asked = true;
                    // Read before the radio buttons are changed, to check what the stored choice
                    // preselected.
                    preselectedNew = XRCCTRL(*dialog, "ID_NEWTAB", wxRadioButton)->GetValue();
                    XRCCTRL(*dialog, c.chooseNewTab ? "ID_NEWTAB" : "ID_OLDTAB", wxRadioButton)->SetValue(true);
                    XRCCTRL(*dialog, "ID_REMEMBER", wxCheckBox)->SetValue(c.remember);
                    // Ending the dialog with the case's answer lets ConnectToServer return on the
                    // test's thread.
                    dialog->EndModal(c.answer);
                    return true;
                });
            });
        EXPECT_EQ(failure, "");
        EXPECT_EQ(asked, c.answer != 0);
        if (asked) {
            // Only a stored choice of 0 preselects the new-tab button.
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
        // The third argument 0 is the log position that places the log above the tabs, as later in
        // MessageLogPlacesAndToggles.
        frame_->UpdateLayout(c.layout, c.swap, 0);
        // Both tabs are checked, so a layout change must reach tabs other than the current one.
        for (const auto& tab : Tabs().GetAllControls()) {
            EXPECT_EQ(tab.viewSplitter->GetSplitMode(), c.vertical ? wxSPLIT_VERTICAL : wxSPLIT_HORIZONTAL);
            EXPECT_EQ(tab.viewSplitter->GetWindow1(), c.remoteFirst ? tab.remoteSplitter : tab.localSplitter);
            // Layout 0 puts each tree above its list.
            EXPECT_EQ(tab.localSplitter->GetSplitMode(), c.layout == 0 ? wxSPLIT_HORIZONTAL : wxSPLIT_VERTICAL);
            EXPECT_EQ(tab.localSplitter->GetWindow1(), c.localListFirst ? tab.localListPanel : tab.localTreePanel);
            EXPECT_EQ(tab.remoteSplitter->GetWindow1(),
                      c.remoteListFirst ? tab.remoteListPanel : tab.remoteTreePanel);
            // Only layout 3 sets a gravity of 1.0, and on the side whose list comes first: with
            // swap 0 that is the remote side, with swap 1 the local side.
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
    // Counted first, since the queue pane holds pages of its own.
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
    // Two toggles return to the start, and the shown-log option must not have moved.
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
    // Beside the queue the log leaves the top splitter, which is then unsplit.
    EXPECT_FALSE(frame_->GetTopSplitter()->IsSplit());
    EXPECT_EQ(log->GetParent(), frame_->GetQueueLogSplitter());
    EXPECT_TRUE(frame_->GetQueueLogSplitter()->IsSplit());
    EXPECT_EQ(frame_->GetQueueLogSplitter()->GetWindow2(), log);
    Settle();
    GuiSession::Get().Display().Screenshot("root", "log-beside-queue");
    frame_->ToggleLogView();
    // Hiding the log unsplits the queue/log splitter and stores 0.
    EXPECT_FALSE(frame_->GetQueueLogSplitter()->IsSplit());
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_SHOW_MESSAGELOG), 0);
    frame_->ToggleQueueView();
    // The queue toggle splits and unsplits the bottom splitter and stores 0 or 1.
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
    // Afterwards every tab's local side is unsplit while the remote side stays split, and the
    // local header moves onto the list panel.
    frame_->ToggleTreeView(true);
    for (const auto& tab : Tabs().GetAllControls()) {
        EXPECT_FALSE(tab.localSplitter->IsSplit());
        EXPECT_EQ(tab.localListPanel->GetHeader(), static_cast<CViewHeader*>(tab.localHeader));
        EXPECT_TRUE(tab.remoteSplitter->IsSplit());
    }
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_SHOW_TREE_LOCAL), 0);
    // The second call restores the local tree and moves the header back onto the tree panel.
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

    // Taken before loading, to show that an out-of-range value leaves the sash where it was.
    const double view = tab->viewSplitter->GetRelativeSashPosition();
    // The third and sixth numbers are relative positions in billionths: 1500000000 is 1.5, refused
    // for the view splitter, and 500000000 is 0.5 for the queue/log splitter. The second number is
    // not checked here.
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
    // The saved string starts with the top splitter's 100 set by the load above.
    EXPECT_TRUE(saved.StartsWith(wxS("100 "))) << saved;
    // Moving the local sash to 150 and reloading must bring back the 120 the saved string holds.
    tab->localSplitter->SetSashPosition(150);
    ASSERT_TRUE(frame_->LoadSplitterPositions());
    EXPECT_EQ(tab->localSplitter->GetSashPosition(), 120);
}

}  // namespace
