// The main window's commands, toolbar and menu bar inside the test process,
// against the harness's proftpd (its command log shows what reached the
// server): the toolbar shown at run time and its buttons clicked with
// xdotool, raw commands and their "quote" question, the option commands,
// tab keys, the support page through the desktop hook, and the rules of
// the menu bar that is kept but never shown.

#include "dialog_driver.h"
#include "main_frame_fixture.h"
#include "message_box_recorder.h"

#include "engine/commands.h"
#include "engine/kestrelon_engine.h"
#include "engine/listing/directory_listing.h"
#include "interface/edit/open_in_file_manager.h"
#include "interface/frame/menu_bar.h"
#include "interface/frame/tool_bar.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_view.h"
#include "interface/sites/bookmarks_dialog.h"
#include "interface/tab/command_queue.h"
#include "interface/views/local/local_list_view.h"
#include "interface/views/local/local_tree_view.h"
#include "interface/views/local/local_view_header.h"
#include "interface/views/remote/remote_tree_view.h"
#include "interface/views/remote/remote_view_header.h"
#include "support/scripted_ftp_peer.h"

#include <wx/aui/auibook.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

using ks::test::GuiSession;
using ks::test::ProftpdPeer;

// Reads the whole file as bytes. A log that does not exist yet gives an empty string rather than
// an error, so a search in it simply finds nothing until proftpd has written the file.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Adds an ExtendedLog line to the server's configuration so that proftpd writes every command it
// receives to `log`. The tests then search that file for the command text between double quotes.
ProftpdPeer::Options Logging(const std::string& log)
{
    ProftpdPeer::Options options;
    options.extra_config = "  ExtendedLog " + log + " ALL\n";
    return options;
}

// Each test here runs against a proftpd that logs its commands. The tests judge what reached the
// server by reading that log, not by asking the client.
class MainFrameCommands : public ks::test::MainFrameFixture
{
protected:
    // The log path has to exist before the base fixture starts the server, and no member is
    // constructed by then. That is why the path comes from a static function and not from a field.
    MainFrameCommands()
        : MainFrameFixture(Logging(CommandLog()))
    {
    }

    // The function-local static makes one temporary directory the first time it is called. From
    // then on the constructor and every check in the process share the same path, so counts are
    // taken before and after an action rather than from zero.
    static const std::string& CommandLog()
    {
        static const std::string log = ks::test::MakeTempDir("ftp-commands") + "/commands.log";
        return log;
    }

    // Polls because the server writes its log on its own schedule, after the client may already be
    // idle. The result is RunUntil's verdict, so a command that never arrives gives false when the
    // wait runs out.
    bool ServerSaw(const std::string& part)
    {
        return ks::test::RunUntil([&] { return Slurp(CommandLog()).find(part) != std::string::npos; });
    }

    // Posts a command of the frame as the toolbar or a menu raises it.
    void Command(const char* name, int checked = -1) { Command(XRCID(name), checked); }
    // Processes the event synchronously through the frame's handler, so the command's handler has
    // run by the time this returns. A `checked` of zero or more sets the event's int as a check
    // item reports its new state; the default of -1 leaves it unset for plain commands.
    void Command(int id, int checked = -1)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame_);
        if (checked >= 0) {
            event.SetInt(checked);
        }
        frame_->GetEventHandler()->ProcessEvent(event);
    }

    // The toolbar is hidden at every start; the view command shows it.
    CToolBar& ShowToolBar()
    {
        // A checked value of 1 means "show". The option going to 0 confirms that the command was
        // handled before the toolbar pointer is read.
        Command("ID_VIEW_TOOLBAR", 1);
        EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_TOOLBAR_HIDDEN), 0);
        CToolBar* toolbar = frame_->GetMainToolBar();
        // This throws instead of using ASSERT_NE because gtest's fatal assertions only compile in
        // functions that return void, and this one returns a reference.
        if (!toolbar) {
            throw std::runtime_error("no toolbar");
        }
        // Settle gives the newly shown toolbar time to be laid out, so the GTK item positions read
        // afterwards are real.
        Settle();
        return *toolbar;
    }

    // The screen point of a tool's middle, from the GTK item at the tool's
    // position (the framework cannot tell a tool's place on GTK).
    wxPoint ToolCentre(const char* name)
    {
        CToolBar* toolbar = frame_->GetMainToolBar();
        // The framework's tool index is used directly as the GTK toolbar item index. The handle
        // may be a container around the toolbar, in which case its single child is taken.
        const int pos = toolbar->GetToolPos(XRCID(name));
        GtkWidget* widget = toolbar->GetHandle();
        if (!GTK_IS_TOOLBAR(widget) && GTK_IS_BIN(widget)) {
            widget = gtk_bin_get_child(GTK_BIN(widget));
        }
        // Both a missing tool and a handle that is not a GTK toolbar are thrown with the tool's
        // name, so the failing test says which button it was after.
        if (pos == wxNOT_FOUND || !GTK_IS_TOOLBAR(widget)) {
            throw std::runtime_error(std::string("no tool ") + name);
        }
        GtkWidget* item = GTK_WIDGET(gtk_toolbar_get_nth_item(GTK_TOOLBAR(widget), pos));
        GtkAllocation box;
        // The allocation is relative to the item's GDK window, so that window's screen origin is
        // added. Half the box is added too, to hit the middle. For example, origin x 100 with box
        // x 30 and width 24 gives x = 100 + 30 + 12 = 142.
        gtk_widget_get_allocation(item, &box);
        int x = 0;
        int y = 0;
        gdk_window_get_origin(gtk_widget_get_window(item), &x, &y);
        return wxPoint(x + box.x + box.width / 2, y + box.y + box.height / 2);
    }

    // Button "1" is a left click at the tool's middle, sent as real pointer input.
    void ClickTool(const char* name) { ClickScreen(ToolCentre(name), "1"); }

    // These are the six controls whose enabled state is compared in both the toolbar and the menu
    // bar, always in this order. The equality operator compares all six so that EXPECT_EQ can
    // check a whole state at once.
    struct Buttons
    {
        bool disconnect, cancel, reconnect, find, comparison, sync;
        bool operator==(const Buttons& o) const
        {
            return disconnect == o.disconnect && cancel == o.cancel && reconnect == o.reconnect && find == o.find &&
                   comparison == o.comparison && sync == o.sync;
        }
    };
    // Reads each tool's enabled flag by its XRC id, in the same order as the fields of Buttons.
    Buttons ToolStates()
    {
        CToolBar* t = frame_->GetMainToolBar();
        const auto on = [t](const char* name) { return t->GetToolEnabled(XRCID(name)); };
        return {on("ID_TOOLBAR_DISCONNECT"), on("ID_TOOLBAR_CANCEL"), on("ID_TOOLBAR_RECONNECT"),
                on("ID_TOOLBAR_FIND"), on("ID_TOOLBAR_COMPARISON"), on("ID_TOOLBAR_SYNCHRONIZED_BROWSING")};
    }
    // Reads the same six states from the menu bar that is never attached. Each id passed here must
    // exist in the bar, because FindItem's result is used directly.
    Buttons MenuStates()
    {
        CMenuBar* m = frame_->GetMainMenuBar();
        const auto on = [m](const char* name) { return m->FindItem(XRCID(name))->IsEnabled(); };
        return {on("ID_MENU_SERVER_DISCONNECT"), on("ID_CANCEL"),       on("ID_MENU_SERVER_RECONNECT"),
                on("ID_MENU_SERVER_SEARCH"),     on("ID_TOOLBAR_COMPARISON"), on("ID_TOOLBAR_SYNCHRONIZED_BROWSING")};
    }

    // Types `text` into the raw-command dialog and confirms it; answers the
    // "quote" question with `answer` when it comes.
    void RawCommand(const std::string& text, const char* answer, bool* asked)
    {
        // WhileShown runs the first function, which opens the modal input dialog and blocks in it.
        // The second function runs on the user thread and drives the windows. The string it
        // returns is empty when everything went through.
        const std::string failure = ks::test::WhileShown([this] { Command("ID_MENU_SERVER_CMD"); }, [&] {
            auto& display = GuiSession::Get().Display();
            const std::string input = display.FindWindow("^Enter custom command$");
            // Types into the control named ID_STRING of the dialog that is currently open.
            ks::test::TypeInto("ID_STRING", text);
            display.Screenshot(input, "raw-command-input");
            ks::test::ClickControl(input, "wxID_OK");
            // When `answer` is null, no question is expected and `asked` is never touched, so
            // callers may pass null for both.
            if (answer) {
                const std::string question = display.FindWindow("^Raw FTP command$");
                *asked = !question.empty();
                display.Screenshot(question, "raw-command-quote");
                ks::test::ClickControl(question, answer);
            }
        });
        // A fatal assertion inside this void helper only leaves the helper. The calling test goes
        // on, with the failure recorded.
        ASSERT_EQ(failure, "");
    }
};

TEST_F(MainFrameCommands, ToolbarButtonsFollowTheTabAndAct)
{
    StartFrame();
    // No menu strip: the bar exists but is never attached.
    EXPECT_EQ(frame_->GetMenuBar(), nullptr);
    ASSERT_NE(frame_->GetMainMenuBar(), nullptr);
    EXPECT_EQ(frame_->GetMainToolBar(), nullptr) << "hidden at every start";

    ShowToolBar();
    // When connected, disconnect, find, comparison and synchronized browsing are enabled. When
    // disconnected, only reconnect is enabled. Cancel is off in both states because nothing is
    // running.
    const Buttons connected{true, false, false, true, true, true};
    const Buttons disconnected{false, false, true, false, false, false};
    EXPECT_EQ(ToolStates(), connected);
    EXPECT_EQ(MenuStates(), connected);
    GuiSession::Get().Display().Screenshot("root", "main-frame-toolbar");

    ClickTool("ID_TOOLBAR_DISCONNECT");
    // The test waits for both the connection to end and the tab to be idle before it compares
    // button states.
    ASSERT_TRUE(ks::test::RunUntil([] { return !Current()->IsRemoteConnected() && Current()->IsRemoteIdle(); }));
    EXPECT_TRUE(ks::test::RunUntil([&] { return ToolStates() == disconnected; }));
    EXPECT_EQ(MenuStates(), disconnected);

    ClickTool("ID_TOOLBAR_RECONNECT");
    ASSERT_TRUE(ks::test::RunUntil([] { return Listed(*Current()); })) << LogText();
    EXPECT_EQ(ToolStates(), connected);

    // The file is written straight into the server's home after the listing was taken, so only the
    // refresh button can make it appear in the remote list.
    ks::test::WriteFile(ftp_.HomeDir() + "/added.txt", "new\n");
    ClickTool("ID_TOOLBAR_REFRESH");
    EXPECT_TRUE(ks::test::RunUntil([this] { return RemoteNames().count("added.txt") == 1; }));
}

TEST_F(MainFrameCommands, CancelAsksAndStopsTheBusyTab)
{
    // A peer that holds back NOOP keeps the raw command running long enough to read the busy
    // button states and to click cancel while the command is still in progress.
    ks::test::ScriptedFtpPeer slow;
    slow.Delay("NOOP", 600);
    slow.Start();
    StartFrame();
    ShowToolBar();
    CServer server;
    server.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(slow.Port()));
    server.SetProtocol(INSECURE_FTP);
    server.SetLogonType(NORMAL);
    server.SetUser(wxString::FromUTF8(slow.User()), wxString::FromUTF8(slow.Password()));
    // With a new tab for the slow server, that tab becomes the current one, and the buttons follow
    // it.
    COptions::Get()->SetIntOption(OPTION_ALREADYCONNECTED_CHOICE, 2);  // a new tab, without asking
    ASSERT_TRUE(frame_->ConnectToServer(server));
    ASSERT_TRUE(ks::test::RunUntil([] { return Listed(*Current()); })) << LogText();

    // The raw NOOP goes through the tab's command queue, just as the raw-command dialog would send
    // it.
    Current()->GetCommandQueue()->ProcessCommand(std::make_unique<CRawCommand>(wxS("NOOP")));
    // While busy, only cancel, comparison and synchronized browsing are enabled; disconnect and
    // reconnect wait until the operation ends.
    const Buttons busy{false, true, false, false, true, true};
    EXPECT_TRUE(ks::test::RunUntil([&] { return ToolStates() == busy; }));
    EXPECT_EQ(MenuStates(), busy);

    // The recorder stands in for the message box and answers yes. The confirmation therefore
    // returns at once instead of blocking the click's handler.
    ks::test::MessageBoxRecorder boxes;
    boxes.answer = wxYES;
    ClickTool("ID_TOOLBAR_CANCEL");
    ASSERT_TRUE(ks::test::RunUntil([] { return Current()->IsRemoteIdle(); }));
    // Exactly one box means cancel asked once, and the text and caption identify the confirmation.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Really cancel current operation?");
    EXPECT_EQ(boxes.boxes[0].caption, "Kestrelon");
}

TEST_F(MainFrameCommands, RawCommandsReachTheServerAndQuoteAsksFirst)
{
    StartFrame();
    struct Case
    {
        std::string text;
        const char* answer;  // null: no question expected
        bool sent;
    };
    // "SITE HELP" goes out without a question. Texts that start with "quote" in any letter case
    // ask first: No keeps them from the server and Yes sends them. "QuOtEs" still asks, because
    // only the first five letters are compared.
    const Case cases[] = {
        {"SITE HELP", nullptr, true},
        {"quote SITE CHMOD", "wxID_NO", false},
        {"QUOTE SYST", "wxID_YES", true},
        {"QuOtEs", "wxID_NO", false},  // the first five letters decide
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool asked = false;
        RawCommand(c.text, c.answer, &asked);
        EXPECT_EQ(asked, c.answer != nullptr);
        // Waiting for idle keeps one case's command from overlapping the next case's dialog.
        ASSERT_TRUE(ks::test::RunUntil([] { return Current()->IsRemoteIdle(); }));
        // A sent command shows up in the log exactly as typed, "quote" included. For example, the
        // log contains "QUOTE SYST" in quotes.
        if (c.sent) {
            EXPECT_TRUE(ServerSaw("\"" + c.text + "\"")) << Slurp(CommandLog());
        }
        else {
            EXPECT_EQ(Slurp(CommandLog()).find("\"" + c.text + "\""), std::string::npos);
        }
    }
}

// The input dialog warns that a raw command clears the directory cache, and
// it does: a directory that was listed from the cache before is fetched from
// the server again afterwards.
TEST_F(MainFrameCommands, RawCommandEmptiesTheDirectoryCache)
{
    // The subdirectory exists on the server before the frame starts, so the first listing of the
    // home directory already includes it.
    std::filesystem::create_directory(ftp_.HomeDir() + "/sub");
    ks::test::WriteFile(ftp_.HomeDir() + "/sub/inner.txt", "inner\n");
    StartFrame();
    const CServerPath root = Current()->GetRemotePath();
    CServerPath sub = root;
    ASSERT_TRUE(sub.AddSegment(wxS("sub")));
    // Counts the MLSD commands in the log; each one is a listing fetched from the server. The
    // search resumes one character past each hit, so every occurrence is counted exactly once.
    const auto listings = [] {
        const std::string log = Slurp(CommandLog());
        size_t count = 0;
        for (size_t at = log.find("\"MLSD"); at != std::string::npos; at = log.find("\"MLSD", at + 1)) {
            ++count;
        }
        return count;
    };
    // A fatal assertion inside this lambda only ends the lambda. The test keeps going with the
    // failure recorded.
    const auto enter = [](const CServerPath& path) {
        ASSERT_TRUE(Current()->ChangeRemoteDir(path));
        ASSERT_TRUE(ks::test::RunUntil([&] { return Listed(*Current()) && Current()->GetRemotePath() == path; }));
    };
    // A CacheLookup result of 0 is taken to mean that a listing for the path is in the cache.
    const auto cached = [](const CServerPath& path) {
        CDirectoryListing listing;
        return Current()->GetEngine()->CacheLookup(path, listing) == 0;
    };

    // Entering the subdirectory and then going back up leaves both listings cached before the
    // baseline count is taken.
    enter(sub);
    enter(root);
    const size_t before = listings();
    EXPECT_TRUE(cached(root));
    EXPECT_TRUE(cached(sub));
    // Entering the subdirectory again adds no MLSD, which shows the listing came from the cache.
    enter(sub);
    EXPECT_EQ(listings(), before) << "listed from the cache";
    enter(root);

    // NOOP does not start with "quote", so no question comes and both pointers may be null.
    RawCommand("NOOP", nullptr, nullptr);
    ASSERT_TRUE(ServerSaw("\"NOOP\""));
    ASSERT_TRUE(ks::test::RunUntil([] { return Current()->IsRemoteIdle(); }));
    // After the raw command both entries are gone from the cache, not just the one for the current
    // directory.
    EXPECT_FALSE(cached(root));
    EXPECT_FALSE(cached(sub));
    enter(sub);
    // Exactly one more MLSD: entering the subdirectory went to the server because its cached
    // listing was dropped.
    EXPECT_TRUE(ks::test::RunUntil([&] { return listings() == before + 1; })) << Slurp(CommandLog());
    EXPECT_EQ(RemoteNames().count("inner.txt"), 1u);
}

TEST_F(MainFrameCommands, OptionCommands)
{
    StartFrame();
    COptions& options = *COptions::Get();
    struct Case
    {
        const char* command;
        unsigned int option;
        int before;
        int after;
    };
    // Each case sets its own starting value, so order does not matter. The transfer type items set
    // 1, 2 and 0; the comparison items set date to 1 and size to 0; hide-identical and speed-limit
    // enabling flip their option.
    const Case cases[] = {
        {"ID_MENU_TRANSFER_TYPE_ASCII", OPTION_ASCIIBINARY, 0, 1},
        {"ID_MENU_TRANSFER_TYPE_BINARY", OPTION_ASCIIBINARY, 1, 2},
        {"ID_MENU_TRANSFER_TYPE_AUTO", OPTION_ASCIIBINARY, 2, 0},
        {"ID_COMPARE_DATE", OPTION_COMPARISONMODE, 0, 1},
        {"ID_COMPARE_SIZE", OPTION_COMPARISONMODE, 1, 0},
        {"ID_COMPARE_HIDEIDENTICAL", OPTION_COMPARE_HIDEIDENTICAL, 0, 1},
        {"ID_MENU_TRANSFER_SPEEDLIMITS_ENABLE", OPTION_SPEEDLIMIT_ENABLE, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        options.SetIntOption(c.option, c.before);
        Command(c.command);
        EXPECT_EQ(options.GetIntOption(c.option), c.after);
    }

    // Ctrl+Shift+O: 5 counts as "not 0".
    for (const auto& [before, after] : {std::pair{5, 0}, std::pair{0, 1}}) {
        // The toggle turns any nonzero mode into 0 and 0 into 1, so a mode of 5 counts as on and
        // is switched off.
        options.SetIntOption(OPTION_COMPARISONMODE, before);
        Command(frame_->GetComparisonToggleId());
        EXPECT_EQ(options.GetIntOption(OPTION_COMPARISONMODE), after) << before;
    }

    // With no limits set the dialog opens instead; the option stays off.
    options.SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 0);
    // With both limits at 0, enabling has nothing to apply. The command opens the dialog instead,
    // and Cancel leaves the option at 0.
    options.SetIntOption(OPTION_SPEEDLIMIT_INBOUND, 0);
    options.SetIntOption(OPTION_SPEEDLIMIT_OUTBOUND, 0);
    std::string title;
    const std::string failure =
        ks::test::WhileShown([this] { Command("ID_MENU_TRANSFER_SPEEDLIMITS_ENABLE"); }, [&] {
            const std::string window = GuiSession::Get().Display().FindWindow("^Speed limits$");
            // The title is recorded only if the window was found, so an empty title shows that the
            // dialog never appeared.
            title = window.empty() ? "" : "Speed limits";
            ks::test::ClickControl(window, "wxID_CANCEL");
        });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(title, "Speed limits");
    EXPECT_EQ(options.GetIntOption(OPTION_SPEEDLIMIT_ENABLE), 0);

    // Preserving timestamps follows the item; its notice comes once, as
    // its box starts ticked.
    int notices = 0;
    // A checked value of 1 turns preserving on. The first time this is done, a notice is shown,
    // which is why WhileShown is needed to close it.
    EXPECT_EQ(ks::test::WhileShown([this] { Command("ID_MENU_TRANSFER_PRESERVETIMES", 1); }, [&] {
        const std::string window = GuiSession::Get().Display().FindWindow("^Preserving file timestamps$");
        notices += window.empty() ? 0 : 1;
        ks::test::ClickControl(window, "wxID_OK");
    }), "");
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(options.GetIntOption(OPTION_PRESERVE_TIMESTAMPS), 1);
    Command("ID_MENU_TRANSFER_PRESERVETIMES", 0);
    // This is called without WhileShown. If the notice came again, its modal loop would hold this
    // call and the test would not go on.
    Command("ID_MENU_TRANSFER_PRESERVETIMES", 1);  // no notice any more
    EXPECT_EQ(options.GetIntOption(OPTION_PRESERVE_TIMESTAMPS), 1);
    Command("ID_MENU_TRANSFER_PRESERVETIMES", 0);
    EXPECT_EQ(options.GetIntOption(OPTION_PRESERVE_TIMESTAMPS), 0);

    // The menu bar follows the options it watches.
    // The menu bar follows the options it watches (announced in a deferred
    // batch).
    options.SetIntOption(OPTION_ASCIIBINARY, 2);
    // The menu bar learns of option changes later, so the check items are polled for up to 20
    // seconds.
    options.SetIntOption(OPTION_SHOW_QUICKCONNECT, 1);
    CMenuBar& bar = *frame_->GetMainMenuBar();
    EXPECT_TRUE(ks::test::RunUntil([&] {
        return bar.IsChecked(XRCID("ID_MENU_TRANSFER_TYPE_BINARY")) && bar.IsChecked(XRCID("ID_VIEW_QUICKCONNECT"));
    }, std::chrono::seconds(20)));
}

TEST_F(MainFrameCommands, HiddenFilesAskOnceAndListEveryTabAgain)
{
    StartFrame();
    // Counts MLSD commands in the log the same way as in the cache test.
    const auto lists = [] {
        const std::string log = Slurp(CommandLog());
        size_t count = 0;
        for (size_t at = log.find("\"MLSD"); at != std::string::npos; at = log.find("\"MLSD", at + 1)) {
            ++count;
        }
        return count;
    };
    const size_t before = lists();
    std::string title;
    // Switching hidden files on asks first. After OK the option is 1 and the tab is listed again,
    // which shows up as more MLSD commands.
    const std::string failure = ks::test::WhileShown([this] { Command("ID_MENU_SERVER_VIEWHIDDEN"); }, [&] {
        const std::string window = GuiSession::Get().Display().FindWindow("^Force showing hidden files$");
        title = window.empty() ? "" : "Force showing hidden files";
        GuiSession::Get().Display().Screenshot(window, "force-hidden-files");
        ks::test::ClickControl(window, "wxID_OK");
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(title, "Force showing hidden files");
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_VIEW_HIDDEN_FILES), 1);
    EXPECT_TRUE(ks::test::RunUntil([&] { return lists() > before; })) << Slurp(CommandLog());

    // Switching it off asks nothing.
    Command("ID_MENU_SERVER_VIEWHIDDEN");
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_VIEW_HIDDEN_FILES), 0);
}

// The tabs a notebook selects while this lives, in order (GUI thread).
class TabsSelected final
{
public:
    // Binds on construction and unbinds in the destructor, so each loop iteration records only the
    // selections made during its own scope.
    explicit TabsSelected(wxWindow* notebook)
        : notebook_(notebook)
    {
        notebook_->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, &TabsSelected::OnChanged, this);
    }
    ~TabsSelected() { notebook_->Unbind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, &TabsSelected::OnChanged, this); }
    // Copying is deleted: the handler is bound with this object's address, and a copy would unbind
    // a handler it never bound.
    TabsSelected(const TabsSelected&) = delete;
    TabsSelected& operator=(const TabsSelected&) = delete;

    std::vector<int> tabs;

private:
    void OnChanged(wxBookCtrlEvent& event)
    {
        // Skip lets the notebook's own handling of the page change go on after the index is
        // recorded.
        tabs.push_back(event.GetSelection());
        event.Skip();
    }

    wxWindow* notebook_;
};

TEST_F(MainFrameCommands, TabKeysAndFocusRing)
{
    StartFrame();
    // Nine more tabs make ten. The newest, index 9, is current, which the following ASSERT checks.
    for (int i = 1; i < 10; ++i) {
        Tabs().CreateTab();
    }
    ASSERT_EQ(Tabs().GetTabCount(), 10);
    Settle();
    auto& display = GuiSession::Get().Display();
    // Typed ahead: the second key waits in the queue while the first is
    // handled, before the window has had an idle moment. The first tab's
    // views, moved into the notebook when the second tab opened, take it as
    // soon as their tab is selected. Each key selects a tab of its own.
    ASSERT_EQ(Tabs().GetCurrentTab(), 9);
    {
        TabsSelected selected(Tabs().GetNotebook());
        // Both keys go out in one xdotool call, so the second one is queued while the first is
        // being handled. HandleInputSentSoFar then works through everything sent.
        display.Xdotool({"key", "ctrl+1", "ctrl+5"});
        ks::test::HandleInputSentSoFar();
        // Exactly two selections, 0 then 4. A doubled or lost selection would show up in this
        // list.
        EXPECT_EQ(selected.tabs, (std::vector<int>{0, 4}));
        EXPECT_EQ(Tabs().GetCurrentTab(), 4);
    }
    // One key at a time, each to a tab other than the one before.
    struct Case
    {
        const char* keys;
        int tab;
    };
    // Ctrl+0 selects the tenth tab (index 9) and Ctrl+9 the ninth (index 8). Ctrl+Tab moves from 4
    // to 5 and Ctrl+Shift+Tab back to 4. Each target differs from the tab before it, so every key
    // must raise a selection.
    const Case cases[] = {{"ctrl+1", 0}, {"ctrl+0", 9}, {"ctrl+5", 4}, {"ctrl+Tab", 5}, {"ctrl+shift+Tab", 4},
                          {"ctrl+9", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TabsSelected selected(Tabs().GetNotebook());
        ASSERT_EQ(ks::test::AsUser([&] { display.Key(c.keys); }), "");
        // The test waits for the first selection and then handles the rest of the input, so that
        // any extra selection is caught in the list.
        EXPECT_TRUE(ks::test::RunUntil([&] { return !selected.tabs.empty(); }, std::chrono::seconds(20)));
        ks::test::HandleInputSentSoFar();
        EXPECT_EQ(selected.tabs, std::vector<int>{c.tab});
        EXPECT_EQ(Tabs().GetCurrentTab(), c.tab);
    }

    // F6 goes round the current tab's two headers, Shift+F6 backwards; on
    // a tab that is not connected the remote header is disabled and F6
    // stays where it is.
    const auto focusedIn = [](wxWindow* header) {
        for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent()) {
            if (w == header) {
                return true;
            }
        }
        return false;
    };
    // After the loop the current tab is index 8, one of the new tabs, which is not connected.
    auto* unconnected = Tabs().GetCurrentControls();
    ASSERT_FALSE(unconnected->remoteHeader->IsEnabled());
    unconnected->localHeader->SetFocus();
    ASSERT_TRUE(ks::test::RunUntil([&] { return focusedIn(unconnected->localHeader); }, std::chrono::seconds(20)));
    ASSERT_EQ(ks::test::AsUser([&] { display.Key("F6"); }), "");
    // There is no event to wait for when the focus should stay put, so the test drains the pending
    // events and then checks that the focus did not move.
    ks::test::RunUntil([] { return !wxEventLoopBase::GetActive()->Pending(); }, std::chrono::seconds(5));
    EXPECT_TRUE(focusedIn(unconnected->localHeader));

    // Tab 0 is the one connected by the fixture, so its remote header is enabled.
    ASSERT_TRUE(Tabs().SelectTab(0));
    auto* controls = Tabs().GetCurrentControls();
    controls->localHeader->SetFocus();
    ASSERT_TRUE(ks::test::RunUntil([&] { return focusedIn(controls->localHeader); }, std::chrono::seconds(20)));
    // With two headers, F6 alternates: remote, then local. Shift+F6 from local goes back to
    // remote.
    const std::pair<const char*, wxWindow*> steps[] = {
        {"F6", controls->remoteHeader}, {"F6", controls->localHeader}, {"shift+F6", controls->remoteHeader}};
    for (const auto& [keys, header] : steps) {
        ASSERT_EQ(ks::test::AsUser([&] { display.Key(keys); }), "");
        EXPECT_TRUE(ks::test::RunUntil([&] { return focusedIn(header); }, std::chrono::seconds(20))) << keys;
    }
}

// A window whose Ctrl+Tab switches tabs: the window watched and the one
// inside it that takes the focus, on the tab the case runs on.
using WatchedAndFocus = std::pair<wxWindow*, wxWindow*>;
// `windows` is called only after the case's tab is selected, so the controls it receives belong to
// that tab.
struct WatchedWindowCase
{
    const char* name;
    int tab;
    std::function<WatchedAndFocus(CMainFrame&, CContextControl::_context_controls&)> windows;
};

std::vector<WatchedWindowCase> WatchedWindowCases()
{
    using Controls = CContextControl::_context_controls;
    // For plain views the window watched and the window that takes the focus are the same.
    const auto same = [](wxWindow* w) { return WatchedAndFocus(w, w); };
    // Tab 0 is connected (its remote header is enabled only then); tabs 1
    // and 2 were opened after the frame stood.
    return {
        {"message log", 0,
         [](CMainFrame& f, Controls&) { return WatchedAndFocus(f.GetStatusView(), f.GetStatusView()->GetTextCtrl()); }},
        {"queue", 2, [](CMainFrame& f, Controls&) { return WatchedAndFocus(f.GetQueuePane(), f.GetQueueView()); }},
        {"local list", 1, [same](CMainFrame&, Controls& c) { return same(c.localList); }},
        {"remote list", 2, [same](CMainFrame&, Controls& c) { return same(c.remoteList); }},
        {"local tree", 2, [same](CMainFrame&, Controls& c) { return same(c.localTree); }},
        {"remote tree", 0, [same](CMainFrame&, Controls& c) { return same(c.remoteTree); }},
        {"local header", 1, [same](CMainFrame&, Controls& c) { return same(c.localHeader); }},
        {"remote header", 0, [same](CMainFrame&, Controls& c) { return same(c.remoteHeader); }},
    };
}

bool FocusIsWithin(wxWindow* window)
{
    for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent()) {
        if (w == window) {
            return true;
        }
    }
    return false;
}

class WatchedNavigationKeys : public MainFrameCommands
{
protected:
    // Three tabs, the message log shown above them; the queue is shown.
    void StartWithThreeTabs()
    {
        // The option is set before the frame starts, so the message log is shown from the start.
        COptions::Get()->SetIntOption(OPTION_SHOW_MESSAGELOG, 1);
        StartFrame();
        Tabs().CreateTab();
        Tabs().CreateTab();
        ASSERT_EQ(Tabs().GetTabCount(), 3);
        Settle();
    }

    // Selects the case's tab; returns the watched window, the focus put in
    // the window inside it.
    wxWindow* FocusInto(const WatchedWindowCase& c)
    {
        // EXPECT is used instead of ASSERT because this helper returns a pointer.
        EXPECT_TRUE(Tabs().SelectTab(c.tab));
        EXPECT_TRUE(ks::test::RunUntil([&] { return Tabs().GetCurrentTab() == c.tab; }, std::chrono::seconds(20)));
        // The controls are read after the selection is confirmed, so they are the selected tab's.
        auto [watched, focus] = c.windows(*frame_, *Tabs().GetCurrentControls());
        focus->SetFocus();
        EXPECT_TRUE(ks::test::RunUntil([&] { return FocusIsWithin(watched); }, std::chrono::seconds(20)))
            << "the focus did not go into the " << c.name;
        return watched;
    }

    bool TabBecomes(int tab)
    {
        return ks::test::RunUntil([&] { return Tabs().GetCurrentTab() == tab; }, std::chrono::seconds(20));
    }
};

TEST_F(WatchedNavigationKeys, CtrlTabSwitchesTabsWithTheFocusInEveryWatchedWindow)
{
    StartWithThreeTabs();
    auto& display = GuiSession::Get().Display();
    // Ctrl+Tab goes to (tab + 1) % 3, so from tab 2 it goes to 0. Ctrl+Shift+Tab goes to (tab + 2)
    // % 3, one back, so from tab 0 it goes to 2. The focus is placed again before each key because
    // switching tabs may move it.
    for (const WatchedWindowCase& c : WatchedWindowCases()) {
        SCOPED_TRACE(c.name);
        FocusInto(c);
        ASSERT_EQ(ks::test::AsUser([&] { display.Key("ctrl+Tab"); }), "");
        EXPECT_TRUE(TabBecomes((c.tab + 1) % 3)) << Tabs().GetCurrentTab();

        FocusInto(c);
        ASSERT_EQ(ks::test::AsUser([&] { display.Key("ctrl+shift+Tab"); }), "");
        EXPECT_TRUE(TabBecomes((c.tab + 2) % 3)) << Tabs().GetCurrentTab();
    }
    Settle();
    display.Screenshot("root", "watched-navigation-keys");
}

TEST_F(WatchedNavigationKeys, WindowChangesOfWatchedWindowsSwitchTabsOnlyWithCtrlHeld)
{
    StartWithThreeTabs();
    auto& display = GuiSession::Get().Display();
    // A navigation event as a control raises it for a key of the user's,
    // handed to the watched window; true when a handler took it.
    const auto navigate = [](wxWindow* window, bool windowChange, bool forward) {
        // With SetWindowChange(true) this is the event a control raises for Ctrl+Tab; the
        // direction chooses forward or back. The result is whether some handler took it.
        wxNavigationKeyEvent event;
        event.SetWindowChange(windowChange);
        event.SetDirection(forward);
        event.SetEventObject(window);
        return window->GetEventHandler()->ProcessEvent(event);
    };
    for (const WatchedWindowCase& c : WatchedWindowCases()) {
        SCOPED_TRACE(c.name);
        wxWindow* watched = FocusInto(c);
        // The handler reads the real keyboard state, so Ctrl is held down with an actual key
        // press. The test waits until wxGetKeyState reports it before it sends the events.
        ASSERT_EQ(ks::test::AsUser([&] { display.Xdotool({"keydown", "ctrl"}); }), "");
        ASSERT_TRUE(ks::test::RunUntil([] { return wxGetKeyState(WXK_CONTROL); }, std::chrono::seconds(20)));
        EXPECT_TRUE(navigate(watched, true, true));
        EXPECT_EQ(Tabs().GetCurrentTab(), (c.tab + 1) % 3);
        EXPECT_TRUE(navigate(watched, true, false));
        EXPECT_EQ(Tabs().GetCurrentTab(), c.tab);
        // Plain Tab navigation is not a tab switch.
        navigate(watched, false, true);
        EXPECT_EQ(Tabs().GetCurrentTab(), c.tab);
        ASSERT_EQ(ks::test::AsUser([&] { display.Xdotool({"keyup", "ctrl"}); }), "");
        ASSERT_TRUE(ks::test::RunUntil([] { return !wxGetKeyState(WXK_CONTROL); }, std::chrono::seconds(20)));

        // Without Ctrl the window's own handling goes on.
        navigate(watched, true, true);
        EXPECT_EQ(Tabs().GetCurrentTab(), c.tab);
    }

    // The queue's notebook takes a window change without Ctrl as its own:
    // the next queue list.
    CQueue* queue = frame_->GetQueuePane();
    // In the queue pane, a window change without Ctrl moves from list 0 to list 1. Meanwhile the
    // tab left by the last case, 0, stays current.
    queue->SetSelection(0);
    EXPECT_TRUE(navigate(queue, true, true));
    EXPECT_EQ(queue->GetSelection(), 1);
    EXPECT_EQ(Tabs().GetCurrentTab(), WatchedWindowCases().back().tab);
}

TEST_F(MainFrameCommands, SupportPageGoesToTheDesktopWithTheVersionKept)
{
    struct Case
    {
        const char* version;
        const char* tail;
    };
    // Spaces, brackets, "<", ">", "&" and "=" are removed from the version, while letters, digits,
    // dots, dashes and underscores are kept. A version such as "custom build" gives no version
    // parameter at all.
    const Case cases[] = {
        {"3.0.1", "&version=3.0.1"},
        {"3.1.0-beta1 (x86_64)", "&version=3.1.0-beta1x86_64"},
        {"1.0_rc<script>&x=1", "&version=1.0_rcscriptx1"},
        {"custom build", ""},
    };
    for (const Case& c : cases) {
        const std::string address = CMainFrame::SupportAddress(wxS("bugreport"), c.version).utf8_string();
        const std::string expected = std::string("support.php?type=client&mode=bugreport") + c.tail;
        EXPECT_EQ(address.substr(address.size() - expected.size()), expected) << c.version;
        // rfind from position 0 equal to 0 is a starts-with check.
        EXPECT_EQ(address.rfind("https://", 0), 0u) << address;
    }

    StartFrame();
    std::vector<std::vector<std::string>> started;
    // The hook records the argument list and reports success. The previous hook is put back right
    // after the command, which runs synchronously.
    DesktopStartHook previous = SetDesktopStartHook([&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return true;
    });
    Command("ID_MENU_HELP_GETTINGHELP");
    SetDesktopStartHook(std::move(previous));
    ASSERT_EQ(started.size(), 1u);
    // Three arguments: the first is gio and the last holds the address with the help mode.
    ASSERT_EQ(started[0].size(), 3u);
    EXPECT_EQ(started[0][0], "gio");
    EXPECT_NE(started[0][2].find("support.php?type=client&mode=help"), std::string::npos) << started[0][2];
}

TEST_F(MainFrameCommands, MenuEntriesHideAndComeBackInPlace)
{
    StartFrame();
    CMenuBar& bar = *frame_->GetMainMenuBar();
    wxMenu* view = nullptr;
    ASSERT_NE(bar.FindItem(XRCID("ID_VIEW_MESSAGELOG"), &view), nullptr);
    std::vector<int> original;
    // The item ids in their original order are the reference that every case must get back.
    for (size_t i = 0; i < view->GetMenuItemCount(); ++i) {
        original.push_back(view->FindItemByPosition(i)->GetId());
    }
    const int log = XRCID("ID_VIEW_MESSAGELOG");
    const int toolbar = XRCID("ID_VIEW_TOOLBAR");
    const int queue = XRCID("ID_VIEW_QUEUE");
    const int refresh = XRCID("ID_REFRESH");
    // Each row hides, then restores, in its order; every order gives the
    // original menu back.
    struct Case
    {
        std::vector<int> hide;
        std::vector<int> restore;
    };
    // Hide and restore orders differ from case to case, including reversed and shuffled ones.
    // Restoring in any order must put every item back in its original place.
    const Case cases[] = {
        {{log}, {log}},
        {{log, toolbar}, {log, toolbar}},
        {{log, toolbar}, {toolbar, log}},
        {{queue, refresh, log}, {log, refresh, queue}},
        {{refresh, queue, toolbar, log}, {queue, log, refresh, toolbar}},
    };
    for (const Case& c : cases) {
        for (int id : c.hide) {
            EXPECT_TRUE(bar.HideMenuItem(id));
            EXPECT_EQ(view->FindItem(id), nullptr);
        }
        // Hiding an item that is already hidden returns false, and restoring an item that is not
        // hidden returns false too.
        EXPECT_FALSE(bar.HideMenuItem(c.hide.front())) << "hidden already";
        for (int id : c.restore) {
            EXPECT_TRUE(bar.RestoreMenuItem(id));
        }
        EXPECT_FALSE(bar.RestoreMenuItem(c.restore.front())) << "not hidden";
        std::vector<int> now;
        for (size_t i = 0; i < view->GetMenuItemCount(); ++i) {
            now.push_back(view->FindItemByPosition(i)->GetId());
        }
        EXPECT_EQ(now, original);
    }

    // Option 101 = 2 hides the log entry and its toolbar button; back at 0
    // both return to their places.
    CToolBar& tools = ShowToolBar();
    const int logTool = XRCID("ID_TOOLBAR_LOGVIEW");
    const int toolPos = tools.GetToolPos(logTool);
    ASSERT_NE(toolPos, wxNOT_FOUND);
    // The bar and the toolbar follow the option later, so each change is polled for. The RunUntil
    // result is ignored, and the EXPECT that follows reports the state either way.
    COptions::Get()->SetIntOption(OPTION_MESSAGELOG_POSITION, 2);
    ks::test::RunUntil([&] { return tools.GetToolPos(logTool) == wxNOT_FOUND; }, std::chrono::seconds(10));
    EXPECT_EQ(tools.GetToolPos(logTool), wxNOT_FOUND);
    EXPECT_EQ(view->FindItem(log), nullptr);
    COptions::Get()->SetIntOption(OPTION_MESSAGELOG_POSITION, 0);
    ks::test::RunUntil([&] { return tools.GetToolPos(logTool) != wxNOT_FOUND; }, std::chrono::seconds(10));
    // The tool comes back at the position it had before it was hidden.
    EXPECT_EQ(tools.GetToolPos(logTool), toolPos);
    EXPECT_NE(view->FindItem(log), nullptr);
}

TEST_F(MainFrameCommands, BookmarksMenuReusesIdsAndShowsNamesLiterally)
{
    // Both bookmarks exist before the frame starts, so the first bookmark menu is built with them.
    ASSERT_TRUE(CBookmarksDialog::AddBookmark(wxS("Tom & Jerry"), wxS("/tmp"), CServerPath(), false));
    ASSERT_TRUE(CBookmarksDialog::AddBookmark(wxS("plain"), wxS("/tmp"), CServerPath(), false));
    StartFrame();
    CMenuBar& bar = *frame_->GetMainMenuBar();
    wxMenu* bookmarks = nullptr;
    ASSERT_NE(bar.FindItem(XRCID("ID_BOOKMARK_ADD"), &bookmarks), nullptr);
    // The two fixed entries, a separator, the two bookmarks.
    ASSERT_EQ(bookmarks->GetMenuItemCount(), 5u);
    const std::vector<int> pool = bar.GetBookmarkIdPool();
    ASSERT_EQ(pool.size(), 2u);
    std::set<std::string> labels;
    // Positions 3 and 4 come after the two fixed entries and the separator, so they are the
    // bookmarks.
    for (size_t i = 3; i < 5; ++i) {
        labels.insert(bookmarks->FindItemByPosition(i)->GetItemLabel().utf8_string());
    }
    // The "&" is doubled in the label, so the menu shows it as a literal character and not as a
    // mnemonic marker.
    EXPECT_EQ(labels, (std::set<std::string>{"Tom && Jerry", "plain"}));

    // A rebuild with the same bookmarks reuses the same ids. After a third is added, the pool
    // grows to three and the first two ids are kept in front.
    bar.RebuildBookmarkMenu();
    EXPECT_EQ(bar.GetBookmarkIdPool(), pool) << "the same ids again";
    ASSERT_TRUE(CBookmarksDialog::AddBookmark(wxS("third"), wxS("/tmp"), CServerPath(), false));
    bar.RebuildBookmarkMenu();
    ASSERT_EQ(bar.GetBookmarkIdPool().size(), 3u);
    EXPECT_TRUE(std::equal(pool.begin(), pool.end(), bar.GetBookmarkIdPool().begin()));

    struct Case
    {
        const char* name;
        const char* path;
    };
    // A "/" in the name becomes "\/" and a "\" becomes "\\". For example, "both\/" becomes "both",
    // then "\\", then "\/".
    const Case cases[] = {
        {"docs", "0/site/docs"},
        {"a/b", "0/site/a\\/b"},
        {"back\\slash", "0/site/back\\\\slash"},
        {"both\\/", "0/site/both\\\\\\/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMenuBar::SiteBookmarkPath(wxS("0/site"), wxString::FromUTF8(c.name)).utf8_string(), c.path);
    }
}

TEST_F(MainFrameCommands, GlobalBookmarkOfAnotherServerTypeIsRefused)
{
    // A VMS-style path makes the bookmark's server type differ from the connected server's.
    CServerPath vms(wxS("DISK:[DIR]"), VMS);
    ASSERT_TRUE(CBookmarksDialog::AddBookmark(wxS("vms"), wxS("/tmp"), vms, false));
    StartFrame();
    CMenuBar& bar = *frame_->GetMainMenuBar();
    // The only bookmark has the first id in the pool.
    const int id = bar.GetBookmarkIdPool().at(0);
    const CLocalPath localBefore = Current()->GetLocalDir();
    ks::test::MessageBoxRecorder boxes;
    // The command runs synchronously, so the refusal box has been recorded by the time it returns.
    Command(id);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Bookmark");
    EXPECT_EQ(Current()->GetLocalDir().GetPath(), localBefore.GetPath()) << "nothing changes";
}

TEST_F(MainFrameCommands, TheSearchOpensFromTheMenuCommandAndTheToolbarButton)
{
    StartFrame();
    // `raise` runs on the test's thread and opens the search; the user
    // thread finds it, takes a picture and closes it.
    const auto opens = [&](const std::function<void(std::atomic<bool>&)>& raise) {
        // Atomic because the user thread sets it while this thread reads it.
        std::atomic<bool> seen{false};
        const std::string failure = ks::test::WhileShown([&] { raise(seen); }, [&] {
            auto& display = GuiSession::Get().Display();
            const std::string window = display.FindWindow("^Remote file search$");
            if (window.empty()) {
                throw std::runtime_error("no search dialog");
            }
            display.Screenshot(window, "search-from-main-frame");
            seen = true;
            // EndModal has to run on the GUI thread, so the user thread passes it there.
            ks::test::OnGuiThread([] {
                if (wxDialog* dialog = ks::test::TopModalDialog()) {
                    dialog->EndModal(wxID_CANCEL);
                }
            });
        });
        EXPECT_EQ(failure, "");
        return seen.load();
    };

    // The menu command opens the search without waiting for the listing. The next step makes sure
    // the tab is listed before the toolbar is used.
    EXPECT_TRUE(opens([&](std::atomic<bool>&) { Command("ID_MENU_SERVER_SEARCH"); }));
    ASSERT_TRUE(ks::test::RunUntil([] { return Listed(*Current()); }));

    ShowToolBar();
    const wxPoint at = ToolCentre("ID_TOOLBAR_FIND");
    EXPECT_TRUE(opens([&](std::atomic<bool>& seen) {
        // The click comes from another thread: the dialog's own loop runs
        // on this one until the user thread closed it.
        std::thread click([at] {
            GuiSession::Get().Display().ClickAt(at.x, at.y);
        });
        ks::test::RunUntil([&] { return seen.load() && !ks::test::TopModalDialog(); });
        click.join();
    }));
    EXPECT_TRUE(ks::test::RunUntil([] { return Listed(*Current()); }));
}

}  // namespace
