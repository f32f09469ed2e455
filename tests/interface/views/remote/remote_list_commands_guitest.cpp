// The remote list's commands in the test host, on a tab connected to
// proftpd: new directories (and changing into them), new empty files,
// deleting, renaming in place, permissions, URLs on the clipboard and
// queueing downloads, double-clicks by their options and symbolic links
// entered or downloaded, each checked on the server's disk, in the
// engine's log, in the local folder and in the listing that follows.

#include "bell_listener.h"
#include "double_click.h"
#include "host_session.h"
#include "message_box_recorder.h"

#include "engine/commands.h"
#include "engine/listing/directory_listing.h"
#include "engine/server.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/engine_notification_dispatch.h"
#include "interface/filters/filter_manager.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_view.h"
#include "interface/tab/recursive_operation.h"
#include "interface/queue/server_item.h"
#include "interface/views/remote/remote_list_view.h"
#include "interface/tab/state.h"
#include "interface/app/theme_provider.h"
#include "support/proftpd_peer.h"
#include "support/server_account.h"
#include "support/scripted_ftp_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using ks::test::AskGui;
using ks::test::GuiSession;

const char kChinese[] = "\xe6\x96\x87\xe4\xbb\xb6.txt";  // 文件.txt

// Each test gets its own proftpd whose home holds sub/inner and six files of the 7-byte text
// "content". It also gets an insecure FTP CServer pointed at that peer, an empty local temp
// directory as the tab's local side, and a frame with the remote list above the queue. Members are
// built in declaration order, so gui_ starts the host GUI before host_ exists, and tab_ can bind
// to host_.NewTab() only because host_ is declared before it.
class RemoteListCommandsHost : public ::testing::Test
{
protected:
    RemoteListCommandsHost()
    {
        // The filter manager's store files are pointed into this test's own temp directory and
        // emptied again in the destructor.
        filters_ = ks::test::MakeTempDir("filters");
        CFilterManager::SetStoreFiles(wxString::FromUTF8(filters_ + "/filters.xml"),
                                      wxString::FromUTF8(filters_ + "/defaultfilters.xml"));
        ks::test::ProftpdPeer::Options o;
        o.tls = false;
        ftp_ = std::make_unique<ks::test::ProftpdPeer>(o);
        home_ = ftp_->HomeDir();
        fs::create_directories(home_ + "/sub/inner");
        // Every file holds "content", 7 bytes; the size check on a.txt after the refused
        // empty-file command relies on that number.
        for (const std::string name : {"a.txt", "b.txt", "my file.txt", "100%.txt", "a#b.txt", kChinese}) {
            std::ofstream(home_ + "/" + name) << "content";
        }
        // What the server's sessions change must be theirs to change.
        ks::test::GiveToServers(home_);
        // The CServer is filled in only after Start, from the peer's Port(), User() and
        // Password().
        ftp_->Start();
        server_.SetProtocol(INSECURE_FTP);
        server_.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(ftp_->Port()));
        server_.SetLogonType(NORMAL);
        server_.SetUser(wxString::FromUTF8(ftp_->User()), wxString::FromUTF8(ftp_->Password()));

        // The destructor resets this source and deletes provider_ through wxArtProvider::Delete,
        // so both are set up once per test here.
        CThemeProvider::SetResourceDirSource(
            [] { return CLocalPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/")); });
        provider_ = new CThemeProvider;

        local_ = ks::test::MakeTempDir("local");
        // The local directory is given with a trailing slash, as the tab takes directory paths.
        tab_.SetLocalDir(wxString::FromUTF8(local_ + "/"));

        frame_ = new wxFrame(&host_.Frame(), wxID_ANY, "Remote commands", wxPoint(0, 0), wxSize(700, 500));
        // The queue uses the host's request queue, so requests from its items go through the same
        // host loop the tests pump with RunUntil.
        queue_ = new CQueue(frame_, frame_, &host_.RequestQueue());
        // Queued files really transfer, as in the main window.
        queue_->GetQueueView()->Attach(host_.Dispatch(), host_.Context());
        // The list and the recursive operation share one queue view, so files found by walking a
        // directory land in the same queue that single files go to.
        list_ = new CRemoteListView(frame_, tab_, queue_->GetQueueView());
        tab_.GetRecursiveOperation()->SetQueue(queue_->GetQueueView());
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        // The list gets two thirds of the height and the queue one third.
        sizer->Add(list_, 2, wxEXPAND);
        sizer->Add(queue_, 1, wxEXPAND);
        frame_->SetSizer(sizer);
        frame_->Show();
        // The frame must be on screen before double-clicks and row rectangles give usable screen
        // points.
        host_.RunUntil([this] { return list_->GetMainWindow()->IsShownOnScreen(); });
    }

    // Teardown runs roughly in reverse. The dispatch's hooks are emptied first, then the frame is
    // destroyed, then static state is put back so the next test starts without it.
    ~RemoteListCommandsHost() override
    {
        host_.Dispatch().SetQueueHandoff({});
        host_.Dispatch().SetEngineGrantTarget(nullptr);
        frame_->Destroy();
        // wxWindow::Destroy on a top-level window only schedules the deletion, which happens
        // during idle processing. The loop drives idle until the frame has left wxTopLevelWindows.
        host_.RunUntil([this] {
            wxTheApp->ProcessIdle();
            return !wxTopLevelWindows.Find(frame_);
        });
        wxArtProvider::Delete(provider_);
        CThemeProvider::SetResourceDirSource({});
        CFilterManager::SetStoreFiles(wxString(), wxString());
    }

    // A failed ASSERT here returns only from this helper. The test goes on, and its later checks
    // then fail instead.
    void Connect(const std::string& path = "/")
    {
        ASSERT_TRUE(tab_.Connect(server_, CServerPath(wxString::FromUTF8(path))));
        // Connecting counts as done once the tab is idle and holds a listing, not merely once the
        // connect call is accepted.
        ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && tab_.GetRemoteDir(); }));
    }
    // Returns whether the tab became idle within RunUntil's limit; some callers ignore the result.
    bool Idle()
    {
        return host_.RunUntil([this] { return tab_.IsRemoteIdle(); });
    }
    std::string Current() const { return tab_.GetRemotePath().GetPath().utf8_string(); }
    // Looks in the tab's listing, which is the engine's data and not the rows of the view. With no
    // listing it returns false.
    bool Listed(const std::string& name) const
    {
        const auto listing = tab_.GetRemoteDir();
        if (!listing) {
            return false;
        }
        for (unsigned int i = 0; i < listing->GetCount(); ++i) {
            if ((*listing)[i].name.utf8_string() == name) {
                return true;
            }
        }
        return false;
    }
    // Returns the view row whose first column equals the name, or -1. Rows follow the view's sort
    // order, so indices can change after any refresh.
    long Row(const std::string& name) const
    {
        for (long row = 0; row < list_->GetItemCount(); ++row) {
            if (list_->GetItemText(row, 0).utf8_string() == name) {
                return row;
            }
        }
        return -1;
    }
    // Selects exactly these rows, as clicks with Ctrl held do.
    void Select(const std::vector<std::string>& names)
    {
        // Passing 0 as the state with wxLIST_STATE_SELECTED as the mask clears that bit on every
        // row. An empty name list therefore leaves nothing selected.
        for (long row = 0; row < list_->GetItemCount(); ++row) {
            list_->SetItemState(row, 0, wxLIST_STATE_SELECTED);
        }
        for (const std::string& name : names) {
            const long row = Row(name);
            ASSERT_NE(row, -1) << name;
            // Each named row is selected and focused, so focus ends on the last name given.
            list_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        }
    }
    // A real double-click on a row's name, which the list took as one.
    void DoubleClick(const std::string& name)
    {
        ASSERT_NE(Row(name), -1) << name;
        // The point is passed as a function, so each attempt reads the row's rectangle anew.
        // wxEVT_LIST_ITEM_ACTIVATED is the event the list must send to prove it took the clicks as
        // a double-click.
        ks::test::DoubleClickUntil(
            GuiSession::Get().Display(),
            [&] {
                wxRect rect;
                list_->GetItemRect(Row(name), rect);
                // Twenty pixels in from the row's left edge and half its height down puts the
                // point inside the name column.
                return list_->ClientToScreen(wxPoint(rect.x + 20, rect.y + rect.height / 2));
            },
            wxEVT_LIST_ITEM_ACTIVATED);
    }
    void Command(const char* id)
    {
        // A menu event with the XRC id, sent straight to the list's handler, reaches the same
        // handler a context-menu choice would, without opening a menu. It is processed
        // synchronously.
        wxCommandEvent command(wxEVT_MENU, XRCID(id));
        command.SetEventObject(list_);
        list_->GetEventHandler()->ProcessEvent(command);
    }
    void Key(int code, int modifiers = wxMOD_NONE)
    {
        // Only the key code and the three modifier flags are set. Keys go to the list's main
        // window, whose handler is where the list reacts to them.
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = code;
        key.m_controlDown = modifiers & wxMOD_CONTROL;
        key.m_shiftDown = modifiers & wxMOD_SHIFT;
        key.m_altDown = modifiers & wxMOD_ALT;
        key.SetEventObject(list_->GetMainWindow());
        list_->GetMainWindow()->GetEventHandler()->ProcessEvent(key);
    }
    // Answers the input dialog titled `title` that `action` opens.
    std::string AnswerInput(const std::function<void()>& action, const std::string& title, const std::string& text,
                            std::string* proposed = nullptr)
    {
        return ks::test::WhileShown(action, [&] {
            // The title is matched with ^ and $, so only a window with exactly this title is
            // taken.
            const std::string window = GuiSession::Get().Display().FindWindow("^" + title + "$");
            // The proposed text is read before typing, so it is the dialog's default and not the
            // answer.
            if (proposed) {
                *proposed = AskGui<std::string>(
                    [] { return ks::test::TopTextField("ID_STRING")->GetValue().utf8_string(); });
            }
            ks::test::TypeInto("ID_STRING", text);
            ks::test::ClickControl(window, "wxID_OK");
        });
    }
    // Renames a row in place: F2 opens the editor, the new name is put in
    // and accepted.
    void RenameInPlace(const std::string& name, const std::string& newName)
    {
        Select({name});
        // F2 opens the label editor on the focused row that Select just set. EndEditLabel(false)
        // means "not cancelled", so the new text is accepted, and RunPending lets the events it
        // posts run.
        Key(WXK_F2);
        wxTextCtrl* editor = list_->GetEditControl();
        ASSERT_NE(editor, nullptr);
        editor->SetValue(wxString::FromUTF8(newName));
        list_->EndEditLabel(false);
        host_.RunPending();
    }
    size_t Count(const std::string& part, size_t from = 0) const
    {
        size_t n = 0;
        for (size_t i = from; i < host_.Log().size(); ++i) {
            // The comparison gives 0 or 1, so each log line counts once however often the text
            // appears in it. Passing the log size taken before an action counts only lines that
            // action added.
            n += host_.Log()[i].find(part) != std::string::npos;
        }
        return n;
    }
    static std::string Clipboard()
    {
        // Returns an empty string when the clipboard cannot be opened or holds no text.
        std::string text;
        if (wxTheClipboard->Open()) {
            wxTextDataObject data;
            if (wxTheClipboard->GetData(data)) {
                text = data.GetText().utf8_string();
            }
            wxTheClipboard->Close();
        }
        return text;
    }

    // The comma operator lets a member initializer run StartHostGui before host_ is built.
    bool gui_{(ks::test::StartHostGui(), true)};
    ks::test::TestHost host_;
    CState& tab_{host_.NewTab()};
    std::string filters_;
    std::unique_ptr<ks::test::ProftpdPeer> ftp_;
    std::string home_;
    std::string local_;
    CServer server_;
    // provider_ is owned here and freed in the destructor. frame_, queue_ and list_ belong to the
    // wx window tree and go away with frame_.
    CThemeProvider* provider_{};
    wxFrame* frame_{};
    CQueue* queue_{};
    CRemoteListView* list_{};
};

TEST_F(RemoteListCommandsHost, NewDirectoriesHereAndByAbsolutePath)
{
    // Connecting without a path lists "/", so new names are relative to the home directory.
    Connect();
    std::string proposed;
    EXPECT_EQ(AnswerInput([this] { Key('N', wxMOD_CONTROL | wxMOD_SHIFT); }, "Create directory", "made", &proposed),
              "");
    // The default offered is the current path joined with "New directory". The typed "made"
    // replaces it and becomes /made.
    EXPECT_EQ(proposed, "/New directory");
    ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && Listed("made"); }));
    EXPECT_TRUE(fs::is_directory(home_ + "/made"));
    EXPECT_NE(Row("made"), -1);

    // Typed over the default with an absolute path: made, then listed.
    EXPECT_EQ(AnswerInput([this] { Command("ID_MKDIR_CHGDIR"); }, "Create directory", "/sub/inner/there"), "");
    ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && Current() == "/sub/inner/there"; }))
        << Current();
    EXPECT_TRUE(fs::is_directory(home_ + "/sub/inner/there"));
}

TEST_F(RemoteListCommandsHost, NewEmptyFilesAreEmptyAndNeverReplaceOnes)
{
    // A planted file under the name an older form of the command used.
    std::ofstream(local_ + "/empty_file_yq744zm") << "planted";
    Connect();
    // An empty return from AnswerInput means the dialog was found and answered.
    EXPECT_EQ(AnswerInput([this] { Command("ID_NEW_FILE"); }, "Create empty file", "new.txt"), "");
    ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && Listed("new.txt"); }));
    ASSERT_TRUE(fs::exists(home_ + "/new.txt"));
    // Zero bytes shows the new file was created empty and not filled from the planted local file.
    EXPECT_EQ(fs::file_size(home_ + "/new.txt"), 0u);

    ks::test::MessageBoxRecorder boxes;
    // The same command on an existing name must stop at a message box; a.txt still has its 7 bytes
    // of "content" afterwards.
    EXPECT_EQ(AnswerInput([this] { Command("ID_NEW_FILE"); }, "Create empty file", "a.txt"), "");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Target filename already exists!");
    Idle();
    EXPECT_EQ(fs::file_size(home_ + "/a.txt"), 7u);
}

TEST_F(RemoteListCommandsHost, DeleteAsksByCountsAndSendsOneCommandForTheFiles)
{
    Connect();
    ks::test::MessageBoxRecorder boxes;

    struct Case
    {
        std::vector<std::string> rows;
        const char* question;
    };
    // Only the parent entry gives 0 files: ".." is not counted as a file or as a directory. Files
    // and directories are counted separately and joined with "and".
    const Case questions[] = {
        {{".."}, "Really delete 0 files from the server?"},
        {{"sub"}, "Really delete 1 directory with its contents from the server?"},
        {{"a.txt", "b.txt", "sub"}, "Really delete 2 files and 1 directory with its contents from the server?"},
    };
    // Answering No to each question keeps the files on disk, which the check after the loop relies
    // on.
    boxes.answer = wxNO;
    for (const Case& c : questions) {
        boxes.boxes.clear();
        Select(c.rows);
        Key(WXK_DELETE);
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.question;
        EXPECT_EQ(boxes.boxes[0].text, c.question);
        EXPECT_EQ(boxes.boxes[0].caption, "Confirmation needed");
    }
    EXPECT_TRUE(fs::exists(home_ + "/a.txt"));

    boxes.answer = wxYES;
    // A file two levels down makes sub a non-empty tree, so deleting it has to walk into it.
    std::ofstream(home_ + "/sub/inner/deep.txt") << "deep";
    ks::test::GiveToServers(home_ + "/sub/inner/deep.txt");
    // Taking the log size here makes Count look only at lines written by this delete.
    const size_t before = host_.Log().size();
    Select({"a.txt", "b.txt", "sub"});
    Command("ID_DELETE");
    ASSERT_TRUE(host_.RunUntil([this] {
        return tab_.IsRemoteIdle() && !Listed("a.txt") && !Listed("b.txt") && !Listed("sub");
    }));
    EXPECT_FALSE(fs::exists(home_ + "/a.txt"));
    EXPECT_FALSE(fs::exists(home_ + "/b.txt"));
    EXPECT_FALSE(fs::exists(home_ + "/sub")) << "the directory with its contents";
    // Exactly one log line names both files, so the two files went into one delete command, and
    // sub was handled apart from them.
    EXPECT_EQ(Count("Deleting 2 files from \"/\"", before), 1u) << "one command for both";
    EXPECT_EQ(Row("a.txt"), -1);
}

TEST_F(RemoteListCommandsHost, DeleteAndRenameKeysWithAnyModifiersAndABeepWhenNothingIsSelected)
{
    Connect();
    ks::test::MessageBoxRecorder boxes;
    boxes.answer = wxNO;
    struct Press
    {
        const char* what;
        int code;
        int modifiers;
    };
    // Both the main and the keypad Delete key, with any modifiers, must lead to the same question.
    const Press deletes[] = {
        {"Delete", WXK_DELETE, wxMOD_NONE},
        {"Shift+Delete", WXK_DELETE, wxMOD_SHIFT},
        {"Ctrl+Delete", WXK_DELETE, wxMOD_CONTROL},
        {"Alt+keypad Delete", WXK_NUMPAD_DELETE, wxMOD_ALT},
        {"Ctrl+Shift+keypad Delete", WXK_NUMPAD_DELETE, wxMOD_CONTROL | wxMOD_SHIFT},
    };
    for (const Press& press : deletes) {
        SCOPED_TRACE(press.what);
        boxes.boxes.clear();
        Select({"a.txt"});
        Key(press.code, press.modifiers);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Really delete 1 file from the server?");
    }

    // Nothing selected: a beep and no question.
    ks::test::BellListener bells;
    // Plain Delete and Alt with keypad Delete are tried with an empty selection. Each must raise
    // the bell count above its earlier value, and no box may appear.
    for (const Press& press : {deletes[0], deletes[3]}) {
        SCOPED_TRACE(press.what);
        boxes.boxes.clear();
        Select({});
        const int before = bells.Count();
        Key(press.code, press.modifiers);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_TRUE(host_.RunUntil([&] { return bells.Count() > before; }));
    }
    EXPECT_TRUE(fs::exists(home_ + "/a.txt"));

    const Press renames[] = {
        {"F2", WXK_F2, wxMOD_NONE},
        {"Shift+F2", WXK_F2, wxMOD_SHIFT},
        {"Ctrl+F2", WXK_F2, wxMOD_CONTROL},
        {"Alt+F2", WXK_F2, wxMOD_ALT},
    };
    for (const Press& press : renames) {
        SCOPED_TRACE(press.what);
        Select({"b.txt"});
        Key(press.code, press.modifiers);
        // Each F2 variant opens the editor filled with the current name. EndEditLabel(true)
        // cancels it, and the loop waits for the editor to close before the next key.
        ASSERT_NE(list_->GetEditControl(), nullptr);
        EXPECT_EQ(list_->GetEditControl()->GetValue(), "b.txt");
        list_->EndEditLabel(true);
        host_.RunUntil([this] { return !list_->GetEditControl(); });
    }
}

TEST_F(RemoteListCommandsHost, RenameInPlace)
{
    Connect("/sub");
    std::ofstream(home_ + "/sub/x.txt") << "x";
    std::ofstream(home_ + "/sub/y.txt") << "y";
    ks::test::GiveToServers(home_ + "/sub/x.txt");
    ks::test::GiveToServers(home_ + "/sub/y.txt");
    // The two files are written after the listing was fetched, so a refresh is needed before they
    // can be selected.
    ASSERT_TRUE(tab_.RefreshRemote());
    ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && Listed("x.txt") && Listed("y.txt"); }));

    ks::test::MessageBoxRecorder boxes;
    boxes.answer = wxNO;

    // Unchanged: nothing is sent.
    size_t before = host_.Log().size();
    RenameInPlace("x.txt", "x.txt");
    Idle();
    EXPECT_EQ(Count("Renaming", before), 0u);
    EXPECT_TRUE(boxes.boxes.empty());

    // Onto an existing name: asked, and refused.
    RenameInPlace("x.txt", "y.txt");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Target filename already exists, really continue?");
    EXPECT_EQ(boxes.boxes[0].caption, "File exists");
    Idle();
    EXPECT_EQ(Count("Renaming", before), 0u);
    // After the refusal the row keeps its old label instead of the edited text.
    EXPECT_EQ(list_->GetItemText(Row("x.txt"), 0), "x.txt") << "the old label stays";

    // Into the parent: moved without a question.
    boxes.boxes.clear();
    // A relative name with ".." moves the file from /sub into /, and no question is asked since
    // /moved.txt does not exist there.
    RenameInPlace("x.txt", "../moved.txt");
    ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && !Listed("x.txt"); }));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(fs::exists(home_ + "/moved.txt"));
    EXPECT_FALSE(fs::exists(home_ + "/sub/x.txt"));

    // A plain new name.
    RenameInPlace("y.txt", "z.txt");
    ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && Listed("z.txt"); }));
    EXPECT_TRUE(fs::exists(home_ + "/sub/z.txt"));
}

TEST_F(RemoteListCommandsHost, PermissionsOfTwoFilesWithMixedModes)
{
    Connect();
    // Only the owner may change a mode: the session uploads its own files.
    const std::string source = local_ + "/upload.txt";
    std::ofstream(source) << "up";
    for (const char* name : {"p1.txt", "p2.txt"}) {
        // The two uploads and two chmods go through the tab's command queue and run in the order
        // given, so each mode is set on a file that already exists.
        tab_.GetCommandQueue()->ProcessCommand(std::make_unique<CFileTransferCommand>(
            wxString::FromUTF8(source), CServerPath(wxS("/")), wxString::FromUTF8(name), false, t_transferSettings{}));
    }
    tab_.GetCommandQueue()->ProcessCommand(std::make_unique<CChmodCommand>(CServerPath(wxS("/")), "p1.txt", "755"));
    tab_.GetCommandQueue()->ProcessCommand(std::make_unique<CChmodCommand>(CServerPath(wxS("/")), "p2.txt", "644"));
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(tab_.RefreshRemote());
    ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && Listed("p1.txt") && Listed("p2.txt"); }));

    Select({"p1.txt", "p2.txt"});
    std::vector<int> states;
    const std::string failure = ks::test::WhileShown([this] { Command("ID_CHMOD"); }, [&] {
        const std::string window = GuiSession::Get().Display().FindWindow("^Change file attributes$");
        // A box that cannot be found is recorded as -1, which cannot match any wxCheckBoxState
        // value.
        states = AskGui<std::vector<int>>([] {
            std::vector<int> s;
            for (const char* id : {"ID_OWNERREAD", "ID_OWNERWRITE", "ID_OWNEREXECUTE", "ID_GROUPREAD",
                                   "ID_GROUPWRITE", "ID_GROUPEXECUTE", "ID_PUBLICREAD", "ID_PUBLICWRITE",
                                   "ID_PUBLICEXECUTE"}) {
                auto* box = dynamic_cast<wxCheckBox*>(ks::test::TopControl(id));
                s.push_back(box ? static_cast<int>(box->Get3StateValue()) : -1);
            }
            return s;
        });
        GuiSession::Get().Display().Screenshot(window, "chmod-two-files");
        // The numeric field is typed into, and the boxes are not clicked, so both files get the
        // same new mode.
        ks::test::TypeInto("ID_NUMERIC", "640");
        ks::test::ClickControl(window, "wxID_OK");
    });
    EXPECT_EQ(failure, "");
    const int on = wxCHK_CHECKED;
    const int off = wxCHK_UNCHECKED;
    const int mixed = wxCHK_UNDETERMINED;
    // 755 is rwxr-xr-x and 644 is rw-r--r--. Read is on in all three classes for both, and write
    // is on only for the owner. Execute is on in every class for one file and off for the other,
    // so it shows as undetermined. That gives on,on,mixed, on,off,mixed, on,off,mixed.
    EXPECT_EQ(states, (std::vector<int>{on, on, mixed, on, off, mixed, on, off, mixed}));

    ASSERT_TRUE(host_.RunUntil([&] {
        return tab_.IsRemoteIdle() && host_.Logged("Set permissions of '/p1.txt' to '640'") &&
               host_.Logged("Set permissions of '/p2.txt' to '640'");
    }));
    for (const char* name : {"/p1.txt", "/p2.txt"}) {
        struct stat st {};
        ASSERT_EQ(stat((home_ + name).c_str(), &st), 0);
        // Masking with 0777 keeps only the permission bits, which must be exactly 0640 for both
        // files.
        EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
    }
}

TEST_F(RemoteListCommandsHost, UrlsOfOneAndOfSeveralEntries)
{
    Connect();
    // The URL holds the user, host and port but no password.
    const std::string prefix = "ftp://" + ftp_->User() + "@127.0.0.1:" + std::to_string(ftp_->Port());
    Select({"my file.txt"});
    Command("ID_GETURL");
    // The space becomes %20.
    EXPECT_EQ(Clipboard(), prefix + "/my%20file.txt");

    Select({"100%.txt", "a#b.txt", kChinese});
    Command("ID_GETURL");
    // In row order: the list sorts by name.
    std::string expected;
    for (long row = 0; row < list_->GetItemCount(); ++row) {
        const std::string name = list_->GetItemText(row, 0).utf8_string();
        if (name == "100%.txt") {
            // "%" itself is escaped to %25, and "#" is escaped to %23.
            expected += prefix + "/100%25.txt\r\n";
        }
        else if (name == "a#b.txt") {
            expected += prefix + "/a%23b.txt\r\n";
        }
        else if (name == kChinese) {
            // Each UTF-8 byte of kChinese is percent-encoded in upper-case hex, and ".txt" stays
            // as it is.
            expected += prefix + "/%E6%96%87%E4%BB%B6.txt\r\n";
        }
    }
    EXPECT_EQ(Clipboard(), expected);
}

TEST_F(RemoteListCommandsHost, QueueingFilesLeavesProcessingOff)
{
    Connect();
    Select({"a.txt", "my file.txt"});
    Command("ID_ADDTOQUEUE");
    CQueueView* view = queue_->GetQueueView();
    // Two files are queued, and a.txt is not downloaded, so queueing does not start processing.
    EXPECT_EQ(view->GetFileCount(), 2);
    EXPECT_FALSE(fs::exists(local_ + "/a.txt"));

    // While the tab is busy, files are still queued, but not with a
    // directory among them.
    Select({"b.txt", "sub"});
    // The refresh keeps the tab busy while the next command runs.
    ASSERT_TRUE(tab_.RefreshRemote());
    ASSERT_FALSE(tab_.IsRemoteIdle());
    Command("ID_ADDTOQUEUE");
    // With a directory in the selection, nothing is queued while busy, not even b.txt; the count
    // stays 2.
    EXPECT_EQ(view->GetFileCount(), 2);
    Select({"b.txt"});
    Command("ID_ADDTOQUEUE");
    // The same file alone is queued while busy, which gives 3.
    EXPECT_EQ(view->GetFileCount(), 3);
    Idle();
    GuiSession::Get().Display().Screenshot(GuiSession::Get().Display().FindWindow("^Remote commands$"),
                                           "queued-downloads", [this] { host_.RunPending(); });
}

TEST_F(RemoteListCommandsHost, QueueingFilesAndDirectoriesIntoTheLocalDirectory)
{
    std::ofstream(home_ + "/sub/inner/deep.txt") << "deep";
    ks::test::GiveToServers(home_ + "/sub/inner/deep.txt");
    Connect();
    Select({"a.txt", "sub"});
    Command("ID_ADDTOQUEUE");
    // A selected directory is queued by walking it. The walk is done once the recursive operation
    // is back at recursive_none.
    ASSERT_TRUE(host_.RunUntil([this] {
        return tab_.IsRemoteIdle() && tab_.GetRecursiveOperation()->GetOperationMode() == recursive_none;
    }));
    std::set<std::string> queued;
    for (CServerItem* server : queue_->GetQueueView()->GetServers()) {
        for (int i = 0; i < server->ChildCount(false); ++i) {
            const auto* item = dynamic_cast<const CFileItem*>(server->ChildAt(i, false));
            ASSERT_NE(item, nullptr);
            // Each queued file is written as "remote path -> local path", so the set below checks
            // where every file comes from and where it goes.
            queued.insert(item->GetRemotePath().FormatFilename(item->GetSourceFile()).utf8_string() + " -> " +
                          item->GetLocalPath().GetPath().utf8_string() + item->GetLocalFile().utf8_string());
        }
    }
    // The local paths keep the remote tree below the local directory: /sub/inner/deep.txt goes to
    // local_/sub/inner/deep.txt. Only files are items; sub and inner add none of their own.
    EXPECT_EQ(queued, (std::set<std::string>{"/a.txt -> " + local_ + "/a.txt",
                                             "/sub/inner/deep.txt -> " + local_ + "/sub/inner/deep.txt"}));
    EXPECT_EQ(queue_->GetQueueView()->GetProcessingMode(), 0);
    // The walk changes directories on the server, so the list must return to "/" at the end.
    EXPECT_EQ(Current(), "/") << "the listed directory again";
}

TEST_F(RemoteListCommandsHost, LinksToDirectoriesAreDeletedAsLinksByChoice)
{
    // The scripted server answers every listing with this text; what the
    // client asks of it is read from its command log.
    ks::test::ScriptedFtpPeer peer;
    // With MLSD and MLST off, the client has to list with LIST and parse the scripted text, where
    // "link" is an "l" entry with "-> dir".
    peer.Disable("MLSD");
    peer.Disable("MLST");
    peer.SetListing("drwxr-xr-x 1 u g 0 Jan 01 2024 dir\r\n"
                    "lrwxrwxrwx 1 u g 3 Jan 01 2024 link -> dir\r\n"
                    "-rw-r--r-- 1 u g 5 Jan 01 2024 f.txt\r\n");
    peer.Start();
    server_.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(peer.Port()));
    server_.SetUser(wxString::FromUTF8(peer.User()), wxString::FromUTF8(peer.Password()));
    Connect();
    ASSERT_NE(Row("link"), -1);

    ks::test::MessageBoxRecorder boxes;
    boxes.answer = wxYES;
    // Picks from the peer's command log only deletes, directory removals and changes into /link.
    // Nothing in the loop clears that log between cases.
    auto deletes = [&peer] {
        std::vector<std::string> sent;
        for (const std::string& line : peer.Commands()) {
            if (line.rfind("DELE", 0) == 0 || line.rfind("RMD", 0) == 0 || line.rfind("CWD /link", 0) == 0) {
                sent.push_back(line);
            }
        }
        return sent;
    };

    struct Case
    {
        const char* radio;
        std::vector<std::string> sent;
    };
    // Following the link lists it as a link: the server's answer that it
    // is no directory makes the walk delete the link itself.
    const Case cases[] = {{"ID_LINKS_ONLY", {"DELE link"}}, {"ID_RECURSE", {"DELE link", "DELE link"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        // The server lists the same text every time, so after a delete the refresh shows the link
        // again for the next case.
        ASSERT_TRUE(tab_.RefreshRemote());
        ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && Row("link") != -1; }));
        Select({"link"});
        const std::string failure = ks::test::WhileShown([this] { Key(WXK_DELETE); }, [&] {
            const std::string window = GuiSession::Get().Display().FindWindow("^Deleting symbolic links$");
            // The dialog must open with "only the link" chosen. Throwing ends the dialog handling
            // with an error, and the test checks that error as failure.
            const bool onlyLinkFirst = AskGui<bool>([] {
                auto* button = dynamic_cast<wxRadioButton*>(ks::test::TopControl("ID_LINKS_ONLY"));
                return button && button->GetValue();
            });
            if (!onlyLinkFirst) {
                throw std::runtime_error("deleting only the link is not the first choice");
            }
            GuiSession::Get().Display().Screenshot(window, std::string("delete-symlink-") + c.radio);
            // The radio button is set on the GUI thread. The poll then waits, for at most ten
            // seconds, until the dialog reads it back as chosen, before OK is clicked.
            ks::test::OnGuiThread([radio = std::string(c.radio)] {
                if (auto* button = dynamic_cast<wxRadioButton*>(ks::test::TopControl(radio))) {
                    button->SetValue(true);
                }
            });
            ks::test::PollUntil(
                [&] {
                    return AskGui<bool>([radio = std::string(c.radio)] {
                        auto* button = dynamic_cast<wxRadioButton*>(ks::test::TopControl(radio));
                        return button && button->GetValue();
                    });
                },
                std::chrono::seconds(10));
            ks::test::ClickControl(window, "wxID_OK");
        });
        EXPECT_EQ(failure, "");
        ASSERT_TRUE(Idle());
        ASSERT_FALSE(boxes.boxes.empty());
        // The general confirmation still comes after the link dialog and counts the link as a
        // directory.
        EXPECT_EQ(boxes.boxes.back().text, "Really delete 1 directory with its contents from the server?");
        EXPECT_EQ(deletes(), c.sent);
    }
}

// Symbolic links on proftpd, whose MLSD reports them as links
// ("type=OS.unix=slink:<target>"), which the list takes for directories
// until entering them says otherwise. A link to a directory is entered; a
// link to a file, once the server refuses to enter it, is downloaded into
// the local directory that was current when it was entered.
TEST_F(RemoteListCommandsHost, LinksAreEnteredOrDownloadedWhenTheyProveToBeFiles)
{
    fs::create_directories(home_ + "/dir");
    std::ofstream(home_ + "/dir/inside.txt") << "inside";
    std::ofstream(home_ + "/real.txt") << "linked file";
    // Both links have relative targets, which resolve inside the home directory.
    fs::create_symlink("real.txt", home_ + "/tofile");
    fs::create_symlink("dir", home_ + "/todir");
    // Only the targets are handed to the server's user; the links themselves are left as they are.
    for (const std::string path : {"/dir", "/real.txt"}) {
        ks::test::GiveToServers(home_ + path);
    }
    // Returns false both when the name is missing and when the listing is absent.
    const auto isLink = [this](const std::string& name) {
        const auto listing = tab_.GetRemoteDir();
        for (unsigned int i = 0; listing && i < listing->GetCount(); ++i) {
            if ((*listing)[i].name.utf8_string() == name) {
                return (*listing)[i].is_link();
            }
        }
        return false;
    };
    Connect();
    ASSERT_TRUE(isLink("tofile")) << "proftpd's MLSD no longer tells links: list with LIST (advertise_mlst off)";
    ASSERT_TRUE(isLink("todir"));

    // Entered by a double-click: the link to the directory lists it.
    DoubleClick("todir");
    ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && Listed("inside.txt"); }));
    EXPECT_EQ(Current(), "/dir") << "the server names the directory the link leads to";
    // Entering ".." goes back to "/", where both links are listed.
    Select({".."});
    Command("ID_ENTER");
    ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && Listed("tofile"); }));

    // The link to the file, by a double-click: downloaded, processing on.
    CQueueView* queue = queue_->GetQueueView();
    DoubleClick("tofile");
    // Waiting for the inactive queue as well as the file means the download has finished writing.
    ASSERT_TRUE(host_.RunUntil([&] { return fs::exists(local_ + "/tofile") && !queue->IsActive(); }));
    std::ifstream first(local_ + "/tofile");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "linked file");
    EXPECT_EQ(Current(), "/") << "the directory shown stays";

    // Entered through the context command, and the local directory changed
    // before the server answered: the file goes where the user was when
    // entering.
    const std::string later = ks::test::MakeTempDir("later");
    fs::remove(local_ + "/tofile");
    Select({"tofile"});
    Command("ID_ENTER");
    // The tab must still be busy here, or changing the local directory would come after the
    // server's answer.
    ASSERT_FALSE(tab_.IsRemoteIdle());
    ASSERT_TRUE(tab_.SetLocalDir(wxString::FromUTF8(later + "/")));
    ASSERT_TRUE(host_.RunUntil([&] { return fs::exists(local_ + "/tofile") && !queue->IsActive(); }));
    // The download uses the local directory from the moment of entering, so nothing lands in the
    // later one.
    EXPECT_FALSE(fs::exists(later + "/tofile"));

    // A refused directory that is no link downloads nothing.
    fs::remove(local_ + "/tofile");
    Select({"dir"});
    // The directory is removed after selection, so the view still shows it but the server refuses
    // to enter it.
    fs::remove_all(home_ + "/dir");
    Command("ID_ENTER");
    ASSERT_TRUE(Idle());
    EXPECT_EQ(queue->GetFileCount(), 0);
    // local_ is empty because tofile was removed just before.
    EXPECT_TRUE(fs::is_empty(local_));
}

// Double-clicks by the options "File doubleclock action" (103) and "Dir
// doubleclock action" (104): a file is downloaded (0), queued (1) or left
// alone (3); a directory is queued (2) or left alone (3).
TEST_F(RemoteListCommandsHost, DoubleClicksFollowTheDoubleClickOptions)
{
    std::ofstream(home_ + "/sub/x.txt") << "x";
    ks::test::GiveToServers(home_ + "/sub/x.txt");
    Connect();
    CQueueView* queue = queue_->GetQueueView();
    struct Case
    {
        std::string name;
        int option;
        int fileAction;
        // Queued counts files only. For sub that is x.txt and the file item made for its empty
        // subdirectory inner, which gives 2.
        int queued;  // files in the queue afterwards
        bool downloaded;
    };
    const Case cases[] = {
        {"a.txt", OPTION_DOUBLECLICK_ACTION_FILE, 0, 0, true},
        {"b.txt", OPTION_DOUBLECLICK_ACTION_FILE, 3, 0, false},
        {"b.txt", OPTION_DOUBLECLICK_ACTION_FILE, 1, 1, false},
        {"sub", OPTION_DOUBLECLICK_ACTION_DIRECTORY, 3, 0, false},
        // Its file and its empty subdirectory.
        {"sub", OPTION_DOUBLECLICK_ACTION_DIRECTORY, 2, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.fileAction));
        // The queue is emptied each time, so queued compares against this case alone.
        queue->RemoveAllItems();
        // The option applies to the next double-click. Files and directories read different
        // options, so each case sets the one that applies to it.
        COptions::Get()->SetIntOption(c.option, c.fileAction);
        DoubleClick(c.name);
        ASSERT_TRUE(host_.RunUntil([&] {
            return tab_.IsRemoteIdle() && tab_.GetRecursiveOperation()->GetOperationMode() == recursive_none &&
                   !queue->IsActive() && queue->GetFileCount() == c.queued &&
                   fs::exists(local_ + "/" + c.name) == c.downloaded;
        })) << queue->GetFileCount();
        EXPECT_EQ(Current(), "/");
        // fs::remove returns false without throwing when nothing was downloaded, so this is
        // harmless for the cases that do not download.
        fs::remove(local_ + "/" + c.name);
    }
}

}  // namespace
