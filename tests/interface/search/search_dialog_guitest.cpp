// The remote search in the test host against proftpd: a tree with nested
// directories, a link, blanks and Chinese names searched with and without
// conditions, stopping and closing during a search, the conditions kept in
// "search.xml", and the actions on results (download, delete, edit) with
// their refusals, also from the result list's menu opened by a right click;
// and the search over SFTP.

#include "host_session.h"

#include "edit_test_support.h"
#include "interface_test_support.h"
#include "message_box_recorder.h"
#include "transfer_tree.h"

#include "engine/commands.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/edit/edit_handler.h"
#include "interface/queue/queue_view.h"
#include "interface/search/search_dialog.h"
#include "interface/search/search_dialog_file_list.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/state.h"
#include "support/proftpd_peer.h"
#include "support/server_account.h"
#include "support/root_cases.h"
#include "support/sshd_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ks::test::AskGui;
using ks::test::GuiSession;
using ks::test::OnGuiThread;
using ks::test::PollUntil;
using ks::test::WhileShown;

// Every entry of the tree below the server's home, as the search shows it.
const std::set<std::string> kEveryEntry = {
    "/top.txt",           "/link.txt",          "/docs",
    "/docs/readme.txt",   "/docs/sub",          "/docs/sub/a b.bin",
    "/docs/sub/deep",     "/docs/sub/deep/报告 2024.txt", "/docs/sub/deep/x.txt",
    "/中文目录",          "/中文目录/照片.jpg", "/what?dir",
    "/what?dir/f.txt",    "/empty",             "/old.txt",
};

// Builds one filter element the way the search reads it from "search.xml". `files` and `dirs`
// become 1 or 0, the match type is fixed at All and matching ignores case. `conditions` is spliced
// in as it is, so an empty string gives a filter that chooses by kind alone.
std::string FilterXml(const std::string& conditions, bool files = true, bool dirs = true)
{
    return std::string("<Filter><Name></Name><ApplyToFiles>") + (files ? "1" : "0") + "</ApplyToFiles><ApplyToDirs>" +
           (dirs ? "1" : "0") + "</ApplyToDirs><MatchType>All</MatchType><MatchCase>0</MatchCase><Conditions>" +
           conditions + "</Conditions></Filter>";
}

// One condition element from a type, an operator and a value. The numbers are written in decimal.
// The value is inserted without escaping, so a value holding markup characters would change the
// document's structure.
std::string Condition(int type, int op, const std::string& value)
{
    return "<Condition><Type>" + std::to_string(type) + "</Type><Condition>" + std::to_string(op) +
           "</Condition><Value>" + value + "</Value></Condition>";
}

// Each test gets its own host GUI and one tab whose local directory is a fresh temporary folder.
// SetUp adds an FTP server over a fixed tree that matches kEveryEntry. Message boxes land in
// `boxes_` instead of being shown.
class SearchDialogHost : public ::testing::Test
{
protected:
    SearchDialogHost()
    {
        // The recorder folder has to exist before the host GUI starts. The private environment
        // hands its path on as KS_RECORDER_DIR, which is where the recording editor of the editing
        // test writes.
        records_ = ks::test::MakeTempDir("edit-records");
        ks::test::StartHostGui([&](ks::test::PrivateEnvironment& env) { env.Set("KS_RECORDER_DIR", records_); });
        host_ = std::make_unique<ks::test::TestHost>();
        tab_ = &host_->NewTab();
        local_ = ks::test::MakeTempDir("local");
        tab_->SetLocalDir(wxString::FromUTF8(local_ + "/"));
    }
    // The edit handler is global, and only a test that created one finds it here. The destructor
    // runs even when a test body stopped at a failed assertion.
    ~SearchDialogHost() override
    {
        if (CEditHandler::Get()) {
            CEditHandler::Get()->Release();
        }
    }

    void SetUp() override
    {
        ks::test::ProftpdPeer::Options o;
        o.tls = false;
        // The extended log records every command the server receives into `commandLog_`. ServerSaw
        // reads that file later to check what was sent.
        commandLog_ = ks::test::MakeTempDir("ftp-commands") + "/commands.log";
        o.extra_config = "  ExtendedLog " + commandLog_ + " ALL\n";
        ftp_ = std::make_unique<ks::test::ProftpdPeer>(o);
        root_ = ftp_->HomeDir();
        // Each file holds "content of " followed by its own name, so the contents differ and Files
        // can be compared entry by entry with Remote.
        for (const char* file : {"top.txt", "docs/readme.txt", "docs/sub/deep/报告 2024.txt", "docs/sub/deep/x.txt",
                                 "中文目录/照片.jpg", "what?dir/f.txt", "old.txt"}) {
            Write(file, std::string("content of ") + file);
        }
        // At 5000 bytes this is the one file larger than the size value 1000 used in the
        // conditions test.
        Write("docs/sub/a b.bin", std::string(5000, 'b'));
        fs::create_directories(root_ + "/empty");
        // The link's target is relative, "top.txt". The server lists it as a link, and the
        // conditions test shows it among the directories.
        fs::create_symlink("top.txt", root_ + "/link.txt");
        const timeval old[2] = {{1104537600, 0}, {1104537600, 0}};  // 2005-01-01
        // Only old.txt gets an old modification time, so the date condition picks it alone.
        ASSERT_EQ(utimes((root_ + "/old.txt").c_str(), old), 0);
        ks::test::GiveToServers(root_);
        ftp_->Start();

        server_.SetProtocol(INSECURE_FTP);
        server_.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(ftp_->Port()));
        server_.SetLogonType(NORMAL);
        server_.SetUser(wxString::FromUTF8(ftp_->User()), wxString::FromUTF8(ftp_->Password()));
        // Everything after this point assumes the tab is logged in. An ASSERT in SetUp leaves
        // SetUp itself, and gtest then skips the test body.
        ASSERT_TRUE(host_->Connect(*tab_, server_));
    }

    // Names are relative to `root_`, and missing parent folders are created, so one call is enough
    // for a deep name like "docs/sub/deep/x.txt". The SFTP fixture points `root_` elsewhere before
    // it calls this.
    void Write(const std::string& name, const std::string& content)
    {
        const fs::path path = fs::path(root_) / name;
        fs::create_directories(path.parent_path());
        ks::test::WriteFile(path.string(), content);
    }

    // Wraps a filter in the settings file's root element. The tests write it before WithSearch, so
    // the dialog that WithSearch loads starts from this filter.
    void WriteSearchFile(const std::string& filter)
    {
        ks::test::WriteFile(host_->SettingsFile("search"),
                            "<?xml version=\"1.0\"?>\n<Kestrelon3>" + filter + "</Kestrelon3>\n");
    }

    // Opens the search on the tab and runs `user` on the user thread while
    // it is shown; the steps end it themselves.
    void WithSearch(const std::function<void(CSearchDialog&)>& user)
    {
        // The dialog lives on this stack frame. Load must succeed before Run.
        CSearchDialog dialog(&host_->Frame(), *tab_, &host_->QueueView());
        ASSERT_TRUE(dialog.Load());
        // WhileShown runs the modal loop on the GUI side and `user` on the user thread. It returns
        // a description of any failure, and an empty string when both sides finished.
        const std::string failure = WhileShown([&] { dialog.Run(); }, [&] { user(dialog); });
        ASSERT_EQ(failure, "");
    }

    // Sends a button event straight to the control's handlers instead of clicking on the screen,
    // so visibility and focus do not matter. Every caller runs it inside AskGui, on the GUI
    // thread.
    static void Press(wxWindow& dialog, const char* name)
    {
        wxWindow* button = dialog.FindWindow(XRCID(name));
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->ProcessWindowEvent(event);
    }

    // Starts a search at `path` and waits until it ended (user thread).
    void Search(CSearchDialog& dialog, const std::string& path = "/")
    {
        AskGui<bool>([&] {
            // ChangeValue sets the path without sending a text-change event. The start press then
            // reads whatever is in the field.
            XRCCTRL(dialog, "ID_PATH", wxTextCtrl)->ChangeValue(wxString::FromUTF8(path));
            Press(dialog, "ID_START");
            return true;
        });
        // The search sends its listings through the tab, so the wait needs both: the dialog no
        // longer searching and the tab idle. When no search starts, such as for a refused path,
        // the condition holds at once.
        ASSERT_TRUE(PollUntil(
            [&] { return AskGui<bool>([&] { return !dialog.IsSearching() && tab_->IsRemoteIdle(); }); },
            std::chrono::seconds(60)));
    }

    static std::string FullName(const CSearchFileData& item)
    {
        // For an entry directly in the root the directory part is dropped, so the name becomes
        // "/top.txt" and not "//top.txt".
        const std::string dir = item.path.GetPath().utf8_string();
        return (dir == "/" ? "" : dir) + "/" + item.name.utf8_string();
    }

    // The full names of the results, each once, and how many there are.
    static std::multiset<std::string> Found(CSearchDialog& dialog)
    {
        // A multiset keeps duplicates. A result listed twice shows up as a larger size than the
        // matching set of names.
        return AskGui<std::multiset<std::string>>([&] {
            std::multiset<std::string> names;
            for (const CSearchFileData& item : dialog.GetResults()->Results()) {
                names.insert(FullName(item));
            }
            return names;
        });
    }

    // Selects exactly the rows of these full names (user thread).
    static void Select(CSearchDialog& dialog, const std::set<std::string>& names)
    {
        AskGui<bool>([&] {
            CSearchDialogFileList& list = *dialog.GetResults();
            // Goes through every row and sets or clears its selection, so rows selected earlier
            // but not named here end up unselected. Column 1 holds the path and column 0 the name,
            // joined as in FullName. Names that match no row are ignored.
            for (long row = 0; row < list.GetItemCount(); ++row) {
                const std::string dir = list.GetItemText(row, 1).utf8_string();
                const std::string name = (dir == "/" ? "" : dir) + "/" + list.GetItemText(row, 0).utf8_string();
                list.SetItemState(row, names.count(name) ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
            }
            return true;
        });
    }

    // A real right click on the row of this full name; returns once the
    // menu is up (`opened` counts the menus shown).
    static void RightClick(CSearchDialog& dialog, const std::string& name, const std::atomic<int>& opened)
    {
        // The count is taken before the click, so a menu seen earlier cannot satisfy the wait
        // below.
        const int before = opened;
        const wxPoint at = AskGui<wxPoint>([&] {
            CSearchDialogFileList& list = *dialog.GetResults();
            for (long row = 0; row < list.GetItemCount(); ++row) {
                const std::string dir = list.GetItemText(row, 1).utf8_string();
                if ((dir == "/" ? "" : dir) + "/" + list.GetItemText(row, 0).utf8_string() == name) {
                    list.EnsureVisible(row);
                    wxRect rect;
                    list.GetItemRect(row, rect);
                    // Aims 20 pixels into the row, at its vertical middle. The point is converted
                    // to screen coordinates because the display's click works in screen positions.
                    return list.ClientToScreen(rect.GetPosition() + wxPoint(20, rect.height / 2));
                }
            }
            // A point no row can have, used to mean "name not listed". The ASSERT below turns it
            // into a failure that names the entry.
            return wxPoint(-1, -1);
        });
        ASSERT_NE(at, wxPoint(-1, -1)) << name;
        auto& display = GuiSession::Get().Display();
        // The click goes through the display server, so the list receives real mouse events, as it
        // would from a user.
        display.ClickAt(at.x, at.y, "3");
        // `opened` is raised by the menu-open handler the test binds on the dialog. Its rise means
        // the menu is on screen.
        ASSERT_TRUE(PollUntil([&] { return opened.load() > before; }, std::chrono::seconds(30)));
    }

    static void Close(CSearchDialog& dialog)
    {
        // EndModal is queued to the GUI thread and not waited for. WithSearch returns once the
        // modal loop ends.
        OnGuiThread([&dialog] { dialog.EndModal(wxID_CANCEL); });
    }

    // Raises a result action; it may open a dialog of its own, so the call
    // does not wait. The flag says when the action has done its work.
    static std::shared_ptr<std::atomic<bool>> Action(CSearchDialog& dialog, const char* id)
    {
        // The flag is shared because the lambda runs later on the GUI thread, after Action has
        // returned. Both the lambda and the caller hold a copy, so neither is left with a dangling
        // reference.
        auto done = std::make_shared<std::atomic<bool>>(false);
        OnGuiThread([&dialog, id, done] {
            wxCommandEvent event(wxEVT_MENU, XRCID(id));
            event.SetEventObject(&dialog);
            // ProcessEvent returns only after the action's handlers return, including any modal
            // dialog they open. The flag is therefore set once, for example, the download dialog
            // has been answered.
            dialog.GetEventHandler()->ProcessEvent(event);
            *done = true;
        });
        return done;
    }
    static bool Done(const std::shared_ptr<std::atomic<bool>>& action)
    {
        return PollUntil([&] { return action->load(); }, std::chrono::seconds(60));
    }

    // Answers the download dialog once it is up (user thread).
    static void AnswerDownload(const std::string& target, bool start, bool flatten, std::string* desc = nullptr)
    {
        // The download dialog counts as up once a control named ID_PATHS_FLATTEN belongs to the
        // top window. All three fields are then set on the top modal dialog.
        ASSERT_TRUE(PollUntil([] { return AskGui<bool>([] { return ks::test::TopControl("ID_PATHS_FLATTEN"); }); },
                              std::chrono::seconds(30)));
        AskGui<bool>([&] {
            XRCCTRL(*ks::test::TopModalDialog(), "ID_LOCALPATH", wxTextCtrl)->ChangeValue(wxString::FromUTF8(target));
            XRCCTRL(*ks::test::TopModalDialog(), "ID_QUEUE_START", wxCheckBox)->SetValue(start);
            XRCCTRL(*ks::test::TopModalDialog(), "ID_PATHS_FLATTEN", wxCheckBox)->SetValue(flatten);
            if (desc) {
                *desc = XRCCTRL(*ks::test::TopModalDialog(), "ID_DESC", wxStaticText)->GetLabel().utf8_string();
            }
            return true;
        });
        // The screenshot is taken only when a caller asks for the description, and before OK is
        // pressed, so it shows the filled-in dialog.
        if (desc) {
            auto& display = GuiSession::Get().Display();
            display.Screenshot(display.FindWindow("^Download search results$"), "search-download-dialog");
        }
        AskGui<bool>([] {
            Press(*ks::test::TopModalDialog(), "wxID_OK");
            return true;
        });
    }

    bool WaitIdle()
    {
        return PollUntil([&] { return AskGui<bool>([&] { return tab_->IsRemoteIdle(); }); }, std::chrono::seconds(60));
    }
    // The queue counts as done only when no file items remain and none are active.
    bool WaitQueueDone()
    {
        return PollUntil(
            [&] {
                return AskGui<bool>([&] {
                    return host_->QueueView().GetFileCount() == 0 && !host_->QueueView().GetActiveCount();
                });
            },
            std::chrono::seconds(60));
    }

    // Regular files below `dir`, relative name to content.
    static std::map<std::string, std::string> Files(const std::string& dir)
    {
        // A folder that was never created gives an empty map, where the directory iterator would
        // otherwise throw. Keys are relative to `dir`, and values are file contents.
        std::map<std::string, std::string> files;
        if (!fs::exists(dir)) {
            return files;
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (entry.is_regular_file()) {
                files[fs::relative(entry.path(), dir).string()] = ks::test::ReadFile(entry.path().string());
            }
        }
        return files;
    }
    // Reads the server's copy straight from its disk, as the reference for what a download must
    // produce.
    std::string Remote(const std::string& name) { return ks::test::ReadFile(root_ + "/" + name); }

    std::string Screenshot(const std::string& name)
    {
        auto& display = GuiSession::Get().Display();
        return display.Screenshot(display.FindWindow("^Remote file search$"), name);
    }

    // What proftpd was sent.
    bool ServerSaw(const std::string& command) const
    {
        // A substring search over the whole log, read fresh on each call. "DELE top.txt" would
        // also match a longer line that contains it.
        return ks::test::ReadFile(commandLog_).find(command) != std::string::npos;
    }

    std::string records_;
    std::string commandLog_;
    // Members are destroyed in reverse order. The FTP server and the message box recorder
    // therefore go before `host_`, and `tab_` points into it.
    std::unique_ptr<ks::test::TestHost> host_;
    CState* tab_{};
    std::string local_;
    std::unique_ptr<ks::test::ProftpdPeer> ftp_;
    std::string root_;
    CServer server_;
    // Every message box shown during a test is recorded here, with caption and text. `answer` sets
    // the reply that confirmations receive.
    ks::test::MessageBoxRecorder boxes_;
};

TEST_F(SearchDialogHost, WithoutConditionsEveryEntryIsFoundOnceAndThePathColumnKeepsDirectoriesTogether)
{
    WithSearch([&](CSearchDialog& dialog) {
        EXPECT_EQ(AskGui<std::string>([&] { return XRCCTRL(dialog, "ID_PATH", wxTextCtrl)->GetValue().utf8_string(); }),
                  "/");
        Search(dialog);
        const std::multiset<std::string> found = Found(dialog);
        // Comparing the set checks which names appear. Comparing the multiset's size with the
        // set's checks that none appears twice.
        EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), kEveryEntry);
        EXPECT_EQ(found.size(), kEveryEntry.size());

        // Sorted by path: the rows of one directory are together, in the
        // order of the paths, by name inside.
        const std::vector<std::string> rows = AskGui<std::vector<std::string>>([&] {
            CSearchDialogFileList& list = *dialog.GetResults();
            // Sorts by the path column. RefreshList redraws the rows in that order before their
            // texts are read.
            list.SortList(1, 0);
            list.RefreshList();
            std::vector<std::string> texts;
            for (long row = 0; row < list.GetItemCount(); ++row) {
                texts.push_back(list.GetItemText(row, 1).utf8_string() + "|" + list.GetItemText(row, 0).utf8_string());
            }
            return texts;
        });
        const std::vector<std::string> expected = {
            "/|docs", "/|empty", "/|link.txt", "/|old.txt", "/|top.txt", "/|what?dir", "/|中文目录",
            "/docs|readme.txt", "/docs|sub", "/docs/sub|a b.bin", "/docs/sub|deep", "/docs/sub/deep|x.txt",
            "/docs/sub/deep|报告 2024.txt", "/what?dir|f.txt", "/中文目录|照片.jpg"};
        EXPECT_EQ(rows, expected);
        Screenshot("search-results-by-path");
        AskGui<bool>([&] {
            // The list goes back to the name column, so the second screenshot shows the other
            // order.
            dialog.GetResults()->SortList(0, 0);
            dialog.GetResults()->RefreshList();
            return true;
        });
        Screenshot("search-results");
        Close(dialog);
    });
    // The tab lists the directory it showed before.
    EXPECT_TRUE(host_->RunUntil([&] { return tab_->IsRemoteIdle(); }));
    // Once the dialog is closed, the tab is idle and still lists "/", the directory it showed
    // before the search.
    EXPECT_EQ(tab_->GetRemotePath().GetPath(), wxS("/"));
}

TEST_F(SearchDialogHost, ConditionsAndKindsChooseTheResults)
{
    // Each case writes its own "search.xml" and opens a fresh dialog, so every search starts from
    // that case's filter alone.
    struct Case
    {
        const char* what;
        std::string filter;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {"name contains", FilterXml(Condition(0, 0, "报告")), {"/docs/sub/deep/报告 2024.txt"}},
        // proftpd lists a link as a link, which the client takes for a
        // directory until it was entered.
        {"name ends with, files only", FilterXml(Condition(0, 3, ".txt"), true, false),
         {"/top.txt", "/docs/readme.txt", "/docs/sub/deep/报告 2024.txt", "/docs/sub/deep/x.txt",
          "/what?dir/f.txt", "/old.txt"}},
        {"directories only", FilterXml("", false, true),
         {"/docs", "/docs/sub", "/docs/sub/deep", "/中文目录", "/what?dir", "/empty", "/link.txt"}},
        {"neither kind", FilterXml("", false, false), {}},
        {"size above 1000, files only", FilterXml(Condition(1, 0, "1000"), true, false), {"/docs/sub/a b.bin"}},
        {"path contains", FilterXml(Condition(4, 0, "deep")), {"/docs/sub/deep/x.txt", "/docs/sub/deep/报告 2024.txt"}},
        {"date before", FilterXml(Condition(5, 0, "2010-07-18"), true, false), {"/old.txt"}},
    };
    for (const Case& c : cases) {
        WriteSearchFile(c.filter);
        WithSearch([&](CSearchDialog& dialog) {
            Search(dialog);
            const std::multiset<std::string> found = Found(dialog);
            EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), c.expected) << c.what;
            EXPECT_EQ(found.size(), c.expected.size()) << c.what;
            Close(dialog);
        });
    }
    // The last search started is what the file keeps, and what the next
    // dialog shows.
    const std::string file = ks::test::ReadFile(host_->SettingsFile("search"));
    // Both lookups are substrings of the saved file and match the last case's filter: its date
    // value and directories switched off.
    EXPECT_NE(file.find("<Value>2010-07-18</Value>"), std::string::npos) << file;
    EXPECT_NE(file.find("<ApplyToDirs>0</ApplyToDirs>"), std::string::npos) << file;
    WithSearch([&](CSearchDialog& dialog) {
        // The directories checkbox is unchecked because the last saved filter applied to files
        // only.
        EXPECT_FALSE(AskGui<bool>([&] { return XRCCTRL(dialog, "ID_FIND_DIRS", wxCheckBox)->GetValue(); }));
        Close(dialog);
    });
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(SearchDialogHost, RefusedSearchesSayWhy)
{
    // The condition value "([a" does not close its groups. The second search below is refused for
    // that reason.
    WriteSearchFile(FilterXml(Condition(0, 4, "([a")));
    WithSearch([&](CSearchDialog& dialog) {
        // An empty path is refused before any search starts, so this first box comes before the
        // one about the expression.
        Search(dialog, "");
        Search(dialog);
        Close(dialog);
    });
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Remote file search");
    EXPECT_EQ(boxes_.boxes[0].text, "Need to enter valid remote path");
    EXPECT_EQ(boxes_.boxes[1].text, "Invalid regular expression in search conditions.");
}

TEST_F(SearchDialogHost, StoppingAndClosingDuringASearchLeaveTheTabIdleInItsDirectory)
{
    // The tab moves to "/docs" first. The end of the test can then show that a stopped or closed
    // search leaves the tab there, not in the searched "/".
    ASSERT_TRUE(tab_->ChangeRemoteDir(CServerPath(wxS("/docs"))));
    ASSERT_TRUE(host_->RunUntil([&] { return tab_->IsRemoteIdle(); }));

    WithSearch([&](CSearchDialog& dialog) {
        AskGui<bool>([&] {
            XRCCTRL(dialog, "ID_PATH", wxTextCtrl)->ChangeValue(wxS("/"));
            Press(dialog, "ID_START");
            // The start button disables itself and the stop button becomes enabled within the same
            // GUI call as the press. Stop is then pressed before any reply can arrive.
            EXPECT_FALSE(XRCCTRL(dialog, "ID_START", wxWindow)->IsEnabled());
            EXPECT_TRUE(XRCCTRL(dialog, "ID_STOP", wxWindow)->IsEnabled());
            Press(dialog, "ID_STOP");
            return true;
        });
        EXPECT_TRUE(PollUntil(
            [&] { return AskGui<bool>([&] { return !dialog.IsSearching() && tab_->IsRemoteIdle(); }); },
            std::chrono::seconds(60)));
        EXPECT_TRUE(AskGui<bool>([&] { return XRCCTRL(dialog, "ID_START", wxWindow)->IsEnabled(); }));

        // Escape closes the dialog in the middle of the next search.
        AskGui<bool>([&] {
            Press(dialog, "ID_START");
            // Escape reaches the dialog as a char-hook event while the second search runs. It ends
            // the dialog, so this step needs no Close.
            wxKeyEvent escape(wxEVT_CHAR_HOOK);
            escape.m_keyCode = WXK_ESCAPE;
            escape.SetEventObject(&dialog);
            dialog.GetEventHandler()->ProcessEvent(escape);
            return true;
        });
    });
    // Waits until the tab is idle and holds a listing again, then checks that the listing is of
    // "/docs".
    EXPECT_TRUE(host_->RunUntil([&] { return tab_->IsRemoteIdle() && tab_->GetRemoteDir(); }));
    EXPECT_EQ(tab_->GetRemotePath().GetPath(), wxS("/docs"));
}

TEST_F(SearchDialogHost, DownloadsKeepTheStructureBelowTheRootUnlessFlattened)
{
    const std::string kept = ks::test::MakeTempDir("kept");
    const std::string flat = ks::test::MakeTempDir("flat");
    const std::string queued = ks::test::MakeTempDir("queued");
    const std::string directory = ks::test::MakeTempDir("directory");
    WithSearch([&](CSearchDialog& dialog) {
        Search(dialog, "/");

        // Four files from different depths, downloaded without flattening. They keep their folders
        // below "/", and "what?dir" arrives as "what_dir", as the expected map shows.
        Select(dialog, {"/top.txt", "/docs/readme.txt", "/docs/sub/deep/x.txt", "/what?dir/f.txt"});
        std::string desc;
        auto action = Action(dialog, "ID_MENU_SEARCH_DOWNLOAD");
        AnswerDownload(kept, true, false, &desc);
        ASSERT_TRUE(Done(action));
        EXPECT_EQ(desc, "Selected 4 files for transfer.");
        ASSERT_TRUE(WaitQueueDone());

        // One directory whose name the cleaning changes.
        Select(dialog, {"/what?dir"});
        action = Action(dialog, "ID_MENU_SEARCH_DOWNLOAD");
        AnswerDownload(directory, true, false);
        ASSERT_TRUE(Done(action));
        // Directory selections wait for the tab to go idle as well as for the queue to empty.
        ASSERT_TRUE(WaitIdle());
        ASSERT_TRUE(WaitQueueDone());

        // x.txt lies inside the selected "/docs/sub". The description counts one file and one
        // directory, so the file is not counted separately. With flattening, every file lands
        // directly in `flat`.
        Select(dialog, {"/docs/sub", "/docs/sub/deep/x.txt", "/top.txt"});
        action = Action(dialog, "ID_MENU_SEARCH_DOWNLOAD");
        AnswerDownload(flat, true, true, &desc);
        ASSERT_TRUE(Done(action));
        EXPECT_EQ(desc, "Selected 1 file and 1 directory with its contents for transfer.");
        ASSERT_TRUE(WaitIdle());
        ASSERT_TRUE(WaitQueueDone());

        // Not started: only queued.
        Select(dialog, {"/docs/readme.txt"});
        action = Action(dialog, "ID_MENU_SEARCH_DOWNLOAD");
        // When the queue is not started, the item only waits in the queue: the folder stays empty
        // and the file count stays at one.
        AnswerDownload(queued, false, false);
        ASSERT_TRUE(Done(action));
        EXPECT_TRUE(PollUntil([&] { return AskGui<bool>([&] { return host_->QueueView().GetFileCount() == 1; }); },
                              std::chrono::seconds(30)));

        // Two unrelated directories are refused.
        Select(dialog, {"/docs", "/empty"});
        // This refusal opens only a recorded message box, so the event is processed synchronously
        // instead of through Action.
        AskGui<bool>([&] {
            wxCommandEvent event(wxEVT_MENU, XRCID("ID_MENU_SEARCH_DOWNLOAD"));
            dialog.GetEventHandler()->ProcessEvent(event);
            return true;
        });
        Close(dialog);
    });

    EXPECT_EQ(Files(kept), (std::map<std::string, std::string>{
                               {"top.txt", Remote("top.txt")},
                               {"docs/readme.txt", Remote("docs/readme.txt")},
                               {"docs/sub/deep/x.txt", Remote("docs/sub/deep/x.txt")},
                               {"what_dir/f.txt", Remote("what?dir/f.txt")},
                           }));
    EXPECT_EQ(Files(directory), (std::map<std::string, std::string>{{"what_dir/f.txt", Remote("what?dir/f.txt")}}));
    EXPECT_EQ(Files(flat), (std::map<std::string, std::string>{
                               {"top.txt", Remote("top.txt")},
                               {"a b.bin", Remote("docs/sub/a b.bin")},
                               {"x.txt", Remote("docs/sub/deep/x.txt")},
                               {"报告 2024.txt", Remote("docs/sub/deep/报告 2024.txt")},
                           }));
    EXPECT_TRUE(Files(queued).empty());
    // The item that was never started is still queued after the dialog closed.
    EXPECT_EQ(host_->QueueView().GetFileCount(), 1);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Downloading search results");
    EXPECT_EQ(boxes_.boxes[0].text, "Downloading multiple unrelated directories is not yet supported");
}

TEST_F(SearchDialogHost, DeletingFilesAndADirectoryKeepsTheResultsListed)
{
    // Every recorded confirmation is answered Yes.
    boxes_.answer = wxYES;
    WithSearch([&](CSearchDialog& dialog) {
        Search(dialog, "/");
        const size_t count = Found(dialog).size();

        // Selecting two top-level directories produces only the "Deleting directories" box.
        // Nothing is removed, since both are checked to still exist at the end.
        Select(dialog, {"/docs", "/empty"});
        AskGui<bool>([&] {
            wxCommandEvent event(wxEVT_MENU, XRCID("ID_MENU_SEARCH_DELETE"));
            dialog.GetEventHandler()->ProcessEvent(event);
            return true;
        });

        // x.txt lies inside the selected "/docs/sub". The confirmation counts 2 files and 1
        // directory, so the file is not counted apart from its directory.
        Select(dialog, {"/top.txt", "/中文目录/照片.jpg", "/docs/sub", "/docs/sub/deep/x.txt"});
        AskGui<bool>([&] {
            wxCommandEvent event(wxEVT_MENU, XRCID("ID_MENU_SEARCH_DELETE"));
            dialog.GetEventHandler()->ProcessEvent(event);
            return true;
        });
        ASSERT_TRUE(WaitIdle());
        // Deleting does not remove rows: the result count stays what the search found.
        EXPECT_EQ(Found(dialog).size(), count);
        Close(dialog);
    });
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Deleting directories");
    EXPECT_EQ(boxes_.boxes[1].caption, "Confirm deletion");
    EXPECT_EQ(boxes_.boxes[1].text, "Really delete 2 files and 1 directory with its contents from the server?");
    EXPECT_FALSE(fs::exists(root_ + "/top.txt"));
    EXPECT_FALSE(fs::exists(root_ + "/中文目录/照片.jpg"));
    EXPECT_FALSE(fs::exists(root_ + "/docs/sub"));
    EXPECT_TRUE(fs::exists(root_ + "/docs/readme.txt"));
    EXPECT_TRUE(fs::exists(root_ + "/empty"));
    // The log shows names relative to their directory, such as "DELE top.txt". On failure the
    // whole log is printed.
    EXPECT_TRUE(ServerSaw("DELE top.txt")) << ks::test::ReadFile(commandLog_);
    EXPECT_TRUE(ServerSaw("DELE 照片.jpg"));
    EXPECT_TRUE(ServerSaw("RMD sub"));
}

TEST_F(SearchDialogHost, EditingOpensTheEditorAndAsksAboveTenFiles)
{
    // Eleven files, one more than the count above which editing asks first.
    for (int i = 0; i < 11; ++i) {
        Write("many/f" + std::to_string(i) + ".txt", "text " + std::to_string(i));
    }
    ks::test::GiveToServers(root_ + "/many");
    // The last argument joins the extension txt with the recording editor's path, so a .txt file
    // opens in the recorder.
    ks::test::SetEditOptions(wxS("0"), 0, 1, wxS("txt ") + wxString::FromUTF8(ks::test::RecordingEditor()));
    // The handler is global and is released in the fixture's destructor.
    CEditHandler::Create()->SetQueue(&host_->QueueView());

    std::set<std::string> many;
    for (int i = 0; i < 11; ++i) {
        many.insert("/many/f" + std::to_string(i) + ".txt");
    }
    WithSearch([&](CSearchDialog& dialog) {
        Search(dialog, "/");

        // A directory is refused.
        Select(dialog, {"/docs", "/top.txt"});
        AskGui<bool>([&] {
            wxCommandEvent event(wxEVT_MENU, XRCID("ID_MENU_SEARCH_EDIT"));
            dialog.GetEventHandler()->ProcessEvent(event);
            return true;
        });

        // The tab listed the home before "many" was made, and the walk
        // takes that listing from the cache: search below "many" itself.
        Search(dialog, "/many");
        ASSERT_EQ(Found(dialog).size(), 11u);

        // Eleven files: the question comes first, and No opens nothing.
        Select(dialog, many);
        // Not waited on, because the question is modal. The test finds its window by title and
        // clicks No through the display.
        Action(dialog, "ID_MENU_SEARCH_EDIT");
        const std::string question = GuiSession::Get().Display().FindWindow("^Confirmation needed$");
        ASSERT_FALSE(question.empty());
        ks::test::ClickControl(question, "wxID_NO");
        // Done once the top modal dialog no longer has a No button: the question has closed and
        // the search dialog is on top again.
        ASSERT_TRUE(PollUntil([] { return AskGui<bool>([] { return ks::test::TopModalDialog() &&
                                                                    !ks::test::TopControl("wxID_NO"); }); },
                              std::chrono::seconds(30)));

        Select(dialog, {"/many/f3.txt"});
        AskGui<bool>([&] {
            wxCommandEvent event(wxEVT_MENU, XRCID("ID_MENU_SEARCH_EDIT"));
            dialog.GetEventHandler()->ProcessEvent(event);
            return true;
        });
        // The recorder renames its record into place, so a non-empty folder means a launch
        // finished writing. Only ".args" files are counted below.
        ASSERT_TRUE(PollUntil([&] { return fs::exists(records_) && !fs::is_empty(records_); },
                              std::chrono::seconds(60)));
        Close(dialog);
    });
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Editing search results");
    EXPECT_EQ(boxes_.boxes[0].text, "Editing directories is not supported");
    std::vector<std::string> opened;
    for (const auto& entry : fs::directory_iterator(records_)) {
        if (entry.path().extension() == ".args") {
            opened.push_back(ks::test::ReadFile(entry.path().string()));
        }
    }
    // Exactly one launch, for f3.txt: answering No to the question opened none of the eleven.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("f3.txt"), std::string::npos);
}

// The result list's menu opened by a real right click on a row: download
// and delete wait while the tab is busy, edit does not; a pick acts.
TEST_F(SearchDialogHost, RightClickMenuOffersDownloadAndDeleteOnlyWhileTheTabIsIdle)
{
    // A download through the tab at 1 KiB/s keeps it busy until stopped.
    Write("big.bin", "");
    // A 4 MiB file, made by resizing. Under the inbound limit set next it stays busy far longer
    // than the test needs.
    fs::resize_file(root_ + "/big.bin", 4 << 20);
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_INBOUND, 1);
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    boxes_.answer = wxYES;

    struct Menu
    {
        bool busy;
        std::map<std::string, bool> enabled;
    };
    // `menus` is filled only on the GUI thread and read after WithSearch returns. The counters are
    // atomic because the user thread polls them.
    std::vector<Menu> menus;  // GUI thread
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};

    WithSearch([&](CSearchDialog& dialog) {
        Search(dialog, "/");
        AskGui<bool>([&] {
            // Skip lets the dialog's own handling go on. The tab's busy state and each item's
            // enabled state are read when the menu opens.
            dialog.Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
                event.Skip();
                if (wxMenu* menu = event.GetMenu()) {
                    Menu seen{!tab_->IsRemoteIdle(), {}};
                    for (const char* id : {"ID_MENU_SEARCH_DOWNLOAD", "ID_MENU_SEARCH_EDIT", "ID_MENU_SEARCH_DELETE"}) {
                        seen.enabled[id] = menu->FindItem(XRCID(id)) && menu->IsEnabled(XRCID(id));
                    }
                    menus.push_back(seen);
                    ++opened;
                }
            });
            dialog.Bind(wxEVT_MENU_CLOSE, [&](wxMenuEvent& event) {
                event.Skip();
                ++closed;
            });
            return true;
        });
        auto& display = GuiSession::Get().Display();

        // The download starts on the GUI thread. The call reports whether the tab went busy at
        // once, so the first menu is sure to open on a busy tab.
        ASSERT_TRUE(AskGui<bool>([&] {
            tab_->GetCommandQueue()->ProcessCommand(std::make_unique<CFileTransferCommand>(
                wxString::FromUTF8(local_ + "/big.bin"), CServerPath(wxS("/")), wxS("big.bin"), true,
                t_transferSettings()));
            return !tab_->IsRemoteIdle();
        }));
        RightClick(dialog, "/top.txt", opened);
        display.Screenshot("root", "search-results-menu-busy");
        display.Key("Escape");
        // The menu must be closed before the next step, or later clicks and keys would reach it.
        ASSERT_TRUE(PollUntil([&] { return closed.load() == 1; }, std::chrono::seconds(30)));

        AskGui<bool>([&] {
            // Pressing Stop ends the tab's download here, which the wait for idle that follows
            // relies on.
            Press(dialog, "ID_STOP");
            return true;
        });
        ASSERT_TRUE(WaitIdle());
        AskGui<bool>([] {
            // The speed limit is switched off, so the delete that follows is not slowed down.
            COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 0);
            return true;
        });

        // Idle: everything is offered, and "Delete" picked by its key
        // deletes the file under the pointer.
        Select(dialog, {"/old.txt"});
        RightClick(dialog, "/old.txt", opened);
        display.Screenshot("root", "search-results-menu");
        display.Key("l");
        ASSERT_TRUE(PollUntil([&] { return !fs::exists(root_ + "/old.txt"); }, std::chrono::seconds(60)));
        ASSERT_TRUE(WaitIdle());
        Close(dialog);
    });
    // Exactly two menus were opened, one per right click.
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_TRUE(menus[0].busy);
    EXPECT_EQ(menus[0].enabled, (std::map<std::string, bool>{{"ID_MENU_SEARCH_DOWNLOAD", false},
                                                              {"ID_MENU_SEARCH_EDIT", true},
                                                              {"ID_MENU_SEARCH_DELETE", false}}));
    EXPECT_FALSE(menus[1].busy);
    EXPECT_EQ(menus[1].enabled, (std::map<std::string, bool>{{"ID_MENU_SEARCH_DOWNLOAD", true},
                                                              {"ID_MENU_SEARCH_EDIT", true},
                                                              {"ID_MENU_SEARCH_DELETE", true}}));
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Confirm deletion");
    EXPECT_EQ(boxes_.boxes[0].text, "Really delete 1 file from the server?");
    EXPECT_TRUE(ServerSaw("DELE old.txt"));
    // top.txt was only right-clicked while the tab was busy, and that menu was dismissed with
    // Escape, so the file remains.
    EXPECT_TRUE(fs::exists(root_ + "/top.txt"));
}

// Cases of the SFTP fixture are tied to the condition in kSshdPeerNeedsRoot.
KS_CASES_NEED_ROOT("SearchDialogOverSftp.*", ks::test::kSshdPeerNeedsRoot);

// The search over SFTP: zovozo against OpenSSH's server, the host key known
// beforehand, a small tree below the session's start folder.
class SearchDialogOverSftp : public SearchDialogHost
{
protected:
    // This overrides the base SetUp, so no FTP server starts and `ftp_` stays empty. `root_` is
    // set to the session's start folder before any Write.
    void SetUp() override
    {
        sshd_.Start();
        root_ = sshd_.StartDir();
        Write("top.txt", "top");
        // A larger patterned file, so the download can be checked byte for byte.
        Write("docs/sub/deep/报告 2024.txt", ks::test::Pattern(70000, 3));
        Write("docs/sub/a b.bin", std::string(5000, 'b'));
        Write("中文目录/照片.jpg", "jpeg");
        fs::create_directories(root_ + "/empty dir");
        // The key line is written into the settings folder beforehand, so the connection accepts
        // the server's host key without asking.
        ks::test::WriteFile(host_->SettingsDir() + "sftp_known_hosts", sshd_.KnownHostsLine() + "\n");
        // The SFTP helper program is taken from the test programs' folder.
        COptions::Get()->SetStringOption(OPTION_ZOVOZO_PATH, wxString::FromUTF8(ks::test::ProgramDir() + "/zovozo"));

        server_.SetProtocol(SFTP);
        server_.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(sshd_.Port()));
        server_.SetLogonType(NORMAL);
        server_.SetUser(wxString::FromUTF8(sshd_.User()), wxString::FromUTF8(sshd_.Password()));
        // The search starts where the tab is: in the start folder.
        ASSERT_TRUE(tab_->Connect(server_, CServerPath(wxString::FromUTF8(root_))));
        ASSERT_TRUE(host_->RunUntil([&] { return tab_->IsRemoteIdle(); }));
        // The tab must be in `root_`, because the default search path and every result name start
        // with it.
        ASSERT_EQ(tab_->GetRemotePath().GetPath().utf8_string(), root_);
    }

    ks::test::SshdPeer sshd_;
};

TEST_F(SearchDialogOverSftp, EveryEntryIsFoundOnceAndAResultDownloadsByteExact)
{
    const std::string target = ks::test::MakeTempDir("sftp-target");
    std::multiset<std::string> found;
    WithSearch([&](CSearchDialog& dialog) {
        EXPECT_EQ(AskGui<std::string>([&] { return XRCCTRL(dialog, "ID_PATH", wxTextCtrl)->GetValue().utf8_string(); }),
                  root_);
        Search(dialog, root_);
        found = Found(dialog);
        Select(dialog, {root_ + "/docs/sub/deep/报告 2024.txt"});
        auto action = Action(dialog, "ID_MENU_SEARCH_DOWNLOAD");
        AnswerDownload(target, true, false);
        ASSERT_TRUE(Done(action));
        ASSERT_TRUE(WaitQueueDone());
        Close(dialog);
    });
    std::multiset<std::string> below;
    for (const std::string& name : found) {
        // `rfind` at position 0 tests for the prefix. Names below `root_` lose it, and any other
        // name stays whole and fails the comparison.
        below.insert(name.rfind(root_ + "/", 0) == 0 ? name.substr(root_.size()) : name);
    }
    EXPECT_EQ(below, (std::multiset<std::string>{"/top.txt", "/docs", "/docs/sub", "/docs/sub/a b.bin",
                                                 "/docs/sub/deep", "/docs/sub/deep/报告 2024.txt", "/中文目录",
                                                 "/中文目录/照片.jpg", "/empty dir"}));
    const std::map<std::string, std::string> arrived = Files(target);
    ASSERT_EQ(arrived.size(), 1u);
    // Without flattening, the file keeps its folders below the searched start folder.
    EXPECT_EQ(arrived.begin()->first, "docs/sub/deep/报告 2024.txt");
    // The comparison sits inside EXPECT_TRUE, so a failure prints the message and not both large
    // contents.
    EXPECT_TRUE(arrived.begin()->second == Remote("docs/sub/deep/报告 2024.txt")) << "the copy differs";
    EXPECT_TRUE(boxes_.boxes.empty());
}

}  // namespace
