// The local side's commands and drops in the test host: the local list's
// and the local tree's commands on real directories of the test's own
// (home, XDG folders and trash in the test's folder), mount points from a
// mount table of the test's own, the client's own copy and move of dropped
// local files (with a small tmpfs as a second file system), and real
// pointer drags between the views.

#include "edit_test_support.h"
#include "host_session.h"
#include "message_box_recorder.h"
#include "pointer_drag.h"

#include "engine/local/local_path.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/edit/edit_handler.h"
#include "interface/filters/filter_manager.h"
#include "interface/tab/state.h"
#include "interface/tab/state_event_handler.h"
#include "interface/views/drag_drop_manager.h"
#include "interface/views/local/local_list_view.h"
#include "interface/views/local/local_tree_view.h"
#include "interface/views/view.h"
#include "platform/mount_table.h"
#include "support/root_cases.h"
#include "support/small_tmpfs.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ks::test::GuiSession;
using Names = std::vector<std::string>;

// Replaces the whole file. Errors are not reported, so a failed write shows up only in the checks
// that follow.
void Write(const std::string& path, const std::string& text = "x")
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file reads as an empty string, because the stream just yields
    // nothing.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct stat Stat(const std::string& path)
{
    struct stat st{};
    // lstat describes a link itself rather than its target. On failure the zeroed struct is
    // returned, so mode and time checks fail instead of crashing.
    lstat(path.c_str(), &st);
    return st;
}

// 2026-03-02 12:00 UTC.
void SetTime(const std::string& path)
{
    // Access and modification times are both set to the one moment. A failed ASSERT here only
    // leaves this helper, and the caller carries on.
    const timeval times[2] = {{1772452800, 0}, {1772452800, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

// Counts the tab's announcements of a new local directory (the end of a
// local copy or move).
class LocalDirCounter final : public CStateEventHandler
{
public:
    // Registers for local-directory changes only. Drop waits on this count, so a copy or move
    // counts as finished once the tab announces its directory.
    explicit LocalDirCounter(CState& state)
        : CStateEventHandler(&state)
    {
        state.RegisterHandler(this, STATECHANGE_LOCAL_DIR);
    }
    // Every notification adds one, whatever its arguments.
    void OnStateChange(CState*, t_statechange_notifications, const wxString&, const void*) override { ++count; }
    int count{};
};

class LocalCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host's toolkit starts with TZ set to UTC in its private environment.
        ks::test::StartHostGui([](ks::test::PrivateEnvironment& env) { env.Set("TZ", "UTC"); });
        host_ = std::make_unique<ks::test::TestHost>();
        const std::string filters = ks::test::MakeTempDir("filters");
        // Filter settings are kept in this case's own folder and are reset in TearDown.
        CFilterManager::SetStoreFiles(wxString::FromUTF8(filters + "/filters.xml"),
                                      wxString::FromUTF8(filters + "/defaultfilters.xml"));
        // Canonical paths let the tab's resolved directories compare equal to strings built from
        // root_, even when the temporary folder's path runs through links.
        root_ = fs::canonical(ks::test::MakeTempDir("local")).string();
        mounts_ = fs::canonical(ks::test::MakeTempDir("mounts")).string();
        // Until a case adds mount points, the table holds only "/", so nothing below root_ counts
        // as a mount point.
        WriteMounts({});
        tab_ = &host_->NewTab();
        counter_ = std::make_unique<LocalDirCounter>(*tab_);
    }

    void TearDown() override
    {
        // The counter goes first, while the tab it is registered with still exists inside the
        // host.
        counter_.reset();
        if (frame_) {
            frame_->Destroy();
            // Destroy takes effect later from the event loop; waiting until the frame leaves the
            // top-level list makes sure the views are gone before the host that owns the tab.
            Until([this] { return !wxTopLevelWindows.Find(frame_); });
        }
        host_.reset();
        // Clears the mount table that was set for this case.
        ks::platform::SetMountSources({}, {});
        CFilterManager::SetStoreFiles(wxString(), wxString());
    }

    // The local tree beside the local list, each in its panel.
    void Build()
    {
        frame_ = new wxFrame(nullptr, wxID_ANY, "Local commands", wxPoint(0, 0), wxSize(760, 460));
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        // Each view sits inside a CView panel, which receives it through SetWindow.
        auto* treeView = new CView(frame_);
        tree_ = new CLocalTreeView(treeView, wxID_ANY, *tab_);
        treeView->SetWindow(tree_);
        sizer->Add(treeView, 2, wxEXPAND);
        auto* listView = new CView(frame_);
        list_ = new CLocalListView(listView, *tab_);
        listView->SetWindow(list_);
        sizer->Add(listView, 3, wxEXPAND);
        frame_->SetSizer(sizer);
        frame_->Show();
        frame_->Layout();
        // Commands, keys and drags need the list on screen first.
        ASSERT_TRUE(Until([this] { return list_->GetMainWindow()->IsShownOnScreen(); }));
    }

    // Each round handles pending events and idle-time work before asking, so deferred calls and
    // refreshes happen between the checks.
    bool Until(const std::function<bool()>& done)
    {
        return host_->RunUntil([&] {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
            return done();
        });
    }
    ks::test::XvfbDisplay& Display() { return GuiSession::Get().Display(); }

    // A mount table of the test's own: "/" and the given mount points.
    void WriteMounts(const Names& mounts)
    {
        // The lines follow the mountinfo layout: id, parent id, device, root, mount point,
        // options, "-", type, source and super options. "/" takes id 20 and each given point takes
        // an id from 21 up, with 20 as its parent.
        std::ofstream out(mounts_ + "/mountinfo");
        out << "20 1 8:1 / / rw - ext4 /dev/root rw\n";
        int id = 21;
        for (const std::string& m : mounts) {
            out << id++ << " 20 8:2 / " << m << " rw - ext4 /dev/sdb1 rw\n";
        }
        out.close();
        fs::create_directories(mounts_ + "/labels");
        // The platform reads mounts and labels from these two paths from now on.
        ks::platform::SetMountSources(mounts_ + "/mountinfo", mounts_ + "/labels");
    }

    void ChangeDir(const std::string& path)
    {
        // The trailing slash makes the text a directory path for CLocalPath.
        ASSERT_TRUE(tab_->SetLocalDir(CLocalPath(wxString::FromUTF8(path + "/")))) << path;
    }
    // The path ends with a slash, so checks compare it against root_ + "/...".
    std::string LocalDir() const { return tab_->GetLocalDir().GetPath().utf8_string(); }

    long Row(const std::string& name) const
    {
        // Finds a row by the text of its first column, with -1 when no row has that name.
        for (long row = 0; row < list_->GetItemCount(); ++row) {
            if (list_->GetItemText(row, 0).utf8_string() == name) {
                return row;
            }
        }
        return -1;
    }
    void Select(const Names& names)
    {
        // First clears the selection and focus of every row, so that afterwards only the named
        // rows are selected.
        for (long row = 0; row < list_->GetItemCount(); ++row) {
            list_->SetItemState(row, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        }
        for (const std::string& name : names) {
            ASSERT_NE(Row(name), -1) << name;
            list_->SetItemState(Row(name), wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        }
    }
    void Command(wxWindow* window, const char* id)
    {
        // Sends the menu command straight to the window's handler, with no menu shown.
        wxCommandEvent command(wxEVT_MENU, XRCID(id));
        command.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(command);
    }
    void ListKey(int code)
    {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = code;
        key.SetEventObject(list_->GetMainWindow());
        // Keys go to the list's main window, which handles them.
        list_->GetMainWindow()->GetEventHandler()->ProcessEvent(key);
    }
    // Renames a row in place: F2 opens the editor; false when it did not.
    bool RenameInPlace(const std::string& name, const std::string& newName)
    {
        Select({name});
        ListKey(WXK_F2);
        wxTextCtrl* editor = list_->GetEditControl();
        if (!editor) {
            return false;
        }
        editor->SetValue(wxString::FromUTF8(newName));
        // false commits the edit instead of cancelling it. RunPending lets the rename that the
        // edit triggers run.
        list_->EndEditLabel(false);
        host_->RunPending();
        return true;
    }

    // The tree's item of a directory, made on the way.
    wxTreeItemId TreeItem(const std::string& dir)
    {
        // ShowDir opens the tree down to the directory and selects it, so the selection is that
        // directory's item.
        tree_->ShowDir(wxString::FromUTF8(dir + "/"));
        return tree_->GetSelection();
    }
    // A key the tree does not act on selects its target for the tree's
    // commands, as a key press does.
    void TreeTarget(const wxTreeItemId& item)
    {
        // F12 is no command of the tree.
        tree_->SelectItem(item);
        wxKeyEvent key(wxEVT_CHAR);
        key.m_keyCode = WXK_F12;
        key.SetEventObject(tree_);
        // The item was selected first, so this key press marks it as the target of the tree's
        // commands.
        tree_->GetEventHandler()->ProcessEvent(key);
    }

    // Opens the item's context menu as a right click does (the item
    // becomes the commands' target) and closes it with Escape; the
    // entries' enabled states while it was open.
    std::map<std::string, bool> TreeMenu(const wxTreeItemId& item)
    {
        std::map<std::string, bool> enabled;
        // open is atomic because the second callable polls it while the menu's own loop runs.
        std::atomic<bool> open{false};
        auto record = [&](wxMenuEvent& event) {
            if (wxMenu* menu = event.GetMenu()) {
                for (const char* id :
                     {"ID_UPLOAD", "ID_ADDTOQUEUE", "ID_MKDIR", "ID_MKDIR_CHGDIR", "ID_DELETE", "ID_RENAME", "ID_OPEN"}) {
                    // Only the enabled state is read, so an entry missing from the menu is not
                    // told apart here.
                    enabled[id] = menu->IsEnabled(XRCID(id));
                }
            }
            open = true;
            event.Skip();
        };
        // Bound only around this call and unbound after it, because record refers to locals of
        // this function.
        tree_->Bind(wxEVT_MENU_OPEN, record);
        const std::string failure = ks::test::WhileShown(
            [&] {
                wxTreeEvent event(wxEVT_TREE_ITEM_MENU, tree_, item);
                tree_->GetEventHandler()->ProcessEvent(event);
            },
            [&] {
                // A menu that never opens ends the wait with a message, which comes back as the
                // failure text.
                if (!ks::test::PollUntil([&] { return open.load(); }, std::chrono::seconds(20))) {
                    throw std::runtime_error("no menu opened");
                }
                // Escape closes the menu so that the call that opened it can return.
                Display().Key("Escape");
            });
        tree_->Unbind(wxEVT_MENU_OPEN, record);
        EXPECT_EQ(failure, "");
        return enabled;
    }

    // Answers the input dialog that `action` opens with `text`.
    std::string AnswerInput(const std::function<void()>& action, const std::string& text,
                            std::string* proposed = nullptr)
    {
        return ks::test::WhileShown(action, [&] {
            // Only the "Create directory" dialog is looked for, so this helper fits only the
            // create-directory commands.
            const std::string window = Display().FindWindow("^Create directory$");
            if (proposed) {
                *proposed = ks::test::AskGui<std::string>([] {
                    wxTextCtrl* field = ks::test::TopTextField("ID_STRING");
                    // Gives the proposed text and its selected part, joined by "|".
                    return (field->GetValue() + wxS("|") + field->GetStringSelection()).utf8_string();
                });
            }
            ks::test::TypeInto("ID_STRING", text);
            ks::test::ClickControl(window, "wxID_OK");
        });
    }

    // Runs the local copy or move and waits for its end.
    void Drop(const Names& files, const std::string& target, bool copy)
    {
        wxArrayString names;
        for (const std::string& f : files) {
            names.push_back(wxString::FromUTF8(f));
        }
        // The wait needs the drop to announce a local directory when it ends, refused drops
        // included; otherwise the assertion fails once RunUntil gives up.
        const int before = counter_->count;
        tab_->HandleDroppedFiles(names, CLocalPath(wxString::FromUTF8(target + "/")), copy);
        ASSERT_TRUE(Until([&] { return counter_->count > before; }));
    }

    // The one message of a drop refused because `target` holds `source`.
    static void ExpectRefusedAsHolding(const ks::test::MessageBoxRecorder& boxes, bool copy, const std::string& source,
                                       const std::string& target)
    {
        // Exactly one box, captioned by copy or move, whose text names the source and the folder
        // it would replace.
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, copy ? "Copying failed" : "Moving failed");
        EXPECT_NE(boxes.boxes[0].text.find(source + ": It cannot replace \"" + target + "\", which holds it."),
                  std::string::npos)
            << boxes.boxes[0].text;
    }

    static std::string Drag(wxPoint from, wxPoint to, const std::function<bool()>& done, const std::string& key = "")
    {
        // A real pointer drag on the display, with the given key held down while dragging; it
        // returns the failure text, which is empty on success.
        return ks::test::PointerDrag(from, to, done, key);
    }
    wxPoint RowPoint(const std::string& name) const
    {
        wxRect rect;
        list_->GetItemRect(Row(name), rect);
        // Returns a point 30 pixels into the row, halfway down, in screen coordinates, which is
        // what the display's pointer needs.
        return list_->ClientToScreen(rect.GetPosition() + wxPoint(30, rect.height / 2));
    }
    // Scrolls the tree so that the item stands in its middle, away from
    // the zones where a drag scrolls it.
    void CentreItem(const wxTreeItemId& item)
    {
        wxRect rect;
        tree_->GetBoundingRect(item, rect, true);
        int unitX = 0;
        int unitY = 0;
        tree_->GetScrollPixelsPerUnit(&unitX, &unitY);
        const wxPoint start = tree_->GetViewStart();
        if (unitY > 0) {
            // Scrolls by the item's distance from the middle, counted in scroll units and never
            // below 0. For example, an item at y 400 with a client height of 200 and 20 pixels per
            // unit, starting at 0, scrolls to unit 15. A tree without vertical scrolling has 0
            // pixels per unit and is left as it is.
            tree_->Scroll(-1, std::max(0, start.y + (rect.y - tree_->GetClientSize().y / 2) / unitY));
        }
        host_->RunPending();
    }
    wxPoint ItemPoint(const wxTreeItemId& item) const
    {
        wxRect rect;
        tree_->GetBoundingRect(item, rect, true);
        // The middle of the item's label, since textOnly is true.
        return tree_->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    }

    // What a user would find at the path: a file's size and first bytes, a
    // link's text, a directory's entries.
    static std::string Describe(const std::string& path)
    {
        // symlink_status keeps links from being followed, so a link is described by its text and
        // never by what it leads to.
        const fs::file_status status = fs::symlink_status(path);
        if (fs::is_symlink(status)) {
            return "link to " + fs::read_symlink(path).string();
        }
        if (fs::is_directory(status)) {
            Names entries;
            for (const auto& entry : fs::directory_iterator(path)) {
                entries.push_back(entry.path().filename().string() + ": " + Describe(entry.path().string()));
            }
            // Entries are sorted so that the description does not depend on directory order, for
            // example "directory {inner.txt: file old}".
            std::sort(entries.begin(), entries.end());
            std::string text = "directory {";
            for (const std::string& entry : entries) {
                text += (&entry == &entries.front() ? "" : "; ") + entry;
            }
            return text + "}";
        }
        if (fs::exists(status)) {
            const std::string content = Read(path);
            // Files up to 16 bytes are shown whole; longer ones are shown as their size and their
            // first 16 bytes.
            return content.size() <= 16 ? "file " + content
                                        : "file of " + std::to_string(content.size()) + " bytes " + content.substr(0, 16);
        }
        return "nothing";
    }

    // The trash's files folder under XDG_DATA_HOME.
    std::string Trash() const { return std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files"; }

    std::unique_ptr<ks::test::TestHost> host_;
    std::string root_;
    std::string mounts_;
    // Points into host_, which owns the tab; it stays valid until host_ is reset.
    CState* tab_{};
    std::unique_ptr<LocalDirCounter> counter_;
    // The frame and the views in it are owned by the toolkit and go when the frame is destroyed.
    wxFrame* frame_{};
    CLocalTreeView* tree_{};
    CLocalListView* list_{};
};

// ---- The client's own copy and move

TEST_F(LocalCommands, DroppedFilesAreCopiedOrMovedKeepingModesTimesAndLinks)
{
    const std::string src = root_ + "/src";
    const std::string dst = root_ + "/dst";
    fs::create_directories(src + "/dir/inner");
    fs::create_directories(dst);
    Write(src + "/file.txt", "content");
    Write(src + "/dir/inner/deep.txt", "deep");
    // The modes and times differ from the defaults, so they show whether the copy kept them.
    chmod((src + "/file.txt").c_str(), 0640);
    chmod((src + "/dir/inner").c_str(), 0750);
    SetTime(src + "/file.txt");
    SetTime(src + "/dir/inner");
    ASSERT_EQ(symlink("file.txt", (src + "/link").c_str()), 0);
    // A named pipe is something the copy does not take; it has to fail while the other sources
    // still arrive.
    ASSERT_EQ(mkfifo((src + "/pipe").c_str(), 0600), 0);

    ks::test::MessageBoxRecorder boxes;
    Drop({src + "/file.txt", src + "/dir", src + "/link", src + "/pipe"}, dst, true);
    EXPECT_EQ(Read(dst + "/file.txt"), "content");
    EXPECT_EQ(Read(dst + "/dir/inner/deep.txt"), "deep");
    EXPECT_EQ(Stat(dst + "/file.txt").st_mode & 07777, 0640u);
    // Modes are compared without the file-type bits.
    EXPECT_EQ(Stat(dst + "/dir/inner").st_mode & 07777, 0750u);
    EXPECT_EQ(Stat(dst + "/file.txt").st_mtime, 1772452800);
    EXPECT_EQ(Stat(dst + "/dir/inner").st_mtime, 1772452800);
    EXPECT_TRUE(S_ISLNK(Stat(dst + "/link").st_mode));
    // The link is copied as a link and keeps its relative text.
    EXPECT_EQ(fs::read_symlink(dst + "/link"), "file.txt");
    // symlink_status makes sure nothing at all, not even a dangling link, stands at the pipe's
    // name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst + "/pipe")));
    EXPECT_TRUE(fs::exists(src + "/file.txt"));
    // The pipe is named in the one message.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Copying failed");
    EXPECT_NE(boxes.boxes[0].text.find(src + "/pipe"), std::string::npos) << boxes.boxes[0].text;

    // A move renames.
    fs::remove(src + "/pipe");
    boxes.boxes.clear();
    const std::string moved = root_ + "/moved";
    fs::create_directories(moved);
    // Both folders are on one file system, so the move is a rename and the sources disappear.
    Drop({src + "/dir", src + "/file.txt"}, moved, false);
    EXPECT_EQ(Read(moved + "/dir/inner/deep.txt"), "deep");
    EXPECT_EQ(Read(moved + "/file.txt"), "content");
    EXPECT_FALSE(fs::exists(src + "/dir"));
    EXPECT_FALSE(fs::exists(src + "/file.txt"));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(LocalCommands, DroppedFilesAreRefusedOntoThemselvesAndAskBeforeReplacing)
{
    const std::string a = root_ + "/a";
    fs::create_directories(a + "/sub/below");
    Write(a + "/sub/file.txt", "new");
    Write(root_ + "/file.txt", "old");
    ASSERT_EQ(symlink((a + "/sub").c_str(), (root_ + "/link-to-sub").c_str()), 0);
    ASSERT_EQ(symlink(a.c_str(), (root_ + "/link-to-a").c_str()), 0);
    ASSERT_EQ(symlink((a + "/sub/below").c_str(), (root_ + "/link-to-below").c_str()), 0);
    // A snapshot of a, compared after each case to prove it was left alone.
    const std::string was = Describe(a);

    struct Case
    {
        const char* what;
        std::string file;
        std::string target;
        int answer;
        // The message's caption, empty for none.
        std::string box;
    };
    // The answer is given to any question that comes up. An empty caption means no box is
    // expected: a file dropped onto its own folder, directly or through a link, and "/" dropped on
    // root_ do nothing silently. Folders dropped into or below themselves are refused with a
    // message.
    const std::vector<Case> cases = {
        {"a directory into itself", a + "/sub", a + "/sub", wxYES, "Copying failed"},
        {"a directory below itself", a + "/sub", a + "/sub/below", wxYES, "Copying failed"},
        {"a file onto itself", a + "/sub/file.txt", a + "/sub", wxYES, ""},
        {"a file onto itself through a link", a + "/sub/file.txt", root_ + "/link-to-sub", wxYES, ""},
        {"a directory onto itself through a link", a + "/sub", root_ + "/link-to-a", wxYES, ""},
        {"a directory below itself through a link", a + "/sub", root_ + "/link-to-below", wxYES, "Copying failed"},
        {"the root", "/", root_, wxYES, ""},
        {"an existing target kept", a + "/sub/file.txt", root_, wxNO, "Target exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ks::test::MessageBoxRecorder boxes;
        boxes.answer = c.answer;
        Drop({c.file}, c.target, true);
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.boxes.empty());
        }
        else {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].caption, c.box);
        }
        EXPECT_EQ(Describe(a), was);
        // The outer file.txt keeps "old" in every case, including the one that declines with wxNO.
        EXPECT_EQ(Read(root_ + "/file.txt"), "old");
    }

    // Agreed: replaced.
    ks::test::MessageBoxRecorder boxes;
    boxes.answer = wxYES;
    Drop({a + "/sub/file.txt"}, root_, true);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The question names the target that is about to be replaced.
    EXPECT_NE(boxes.boxes[0].text.find(root_ + "/file.txt"), std::string::npos);
    EXPECT_EQ(Read(root_ + "/file.txt"), "new");
}

TEST_F(LocalCommands, AReplaceOfTheFolderThatHoldsTheSourceIsRefused)
{
    // "a/x/x" dropped on "a" would replace "a/x", the folder it is read from.
    // The inner "x" named as its folder is, so that a merge would also
    // replace the source itself.
    const std::string a = root_ + "/a";
    const std::string link = root_ + "/link-to-a";
    ASSERT_EQ(symlink(a.c_str(), link.c_str()), 0);
    // Eight rounds: a folder or a file, copied or moved, dropped on a directly or through the link
    // to it.
    for (const bool folder : {true, false}) {
        for (const bool copy : {true, false}) {
            for (const std::string& onto : {a, link}) {
                SCOPED_TRACE(std::string(folder ? "a folder" : "a file") + (copy ? ", copied" : ", moved") +
                             (onto == link ? ", through a link" : ""));
                // a is rebuilt each round; the link lives outside a and keeps pointing at the new
                // one.
                fs::remove_all(a);
                fs::create_directories(a + "/x");
                Write(a + "/x/beside.txt", "beside");
                if (folder) {
                    fs::create_directories(a + "/x/x");
                    Write(a + "/x/x/x", "inner x");
                    Write(a + "/x/x/kept.txt", "kept");
                }
                else {
                    Write(a + "/x/x", "the file");
                }
                const std::string was = Describe(a);

                ks::test::MessageBoxRecorder boxes;
                boxes.answer = wxYES;
                // The target is onto/x, the folder that holds the source. A folder source also
                // holds its own "x", so a merge would overwrite the source itself.
                Drop({a + "/x/x"}, onto, copy);
                EXPECT_EQ(Describe(a), was);
                // Through the link, the message names the target by the link's path.
                ExpectRefusedAsHolding(boxes, copy, a + "/x/x", onto + "/x");
            }
        }
    }
}

TEST_F(LocalCommands, AReplaceOfALinkToTheFolderThatHoldsTheSourceIsRefused)
{
    // "a/x" leads to "c": "a/x/x" dropped on "a" would replace the link,
    // after which the source's path names the replacement's own child.
    const std::string a = root_ + "/a";
    const std::string c = root_ + "/c";
    for (const bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copied" : "moved");
        fs::remove_all(a);
        fs::remove_all(c);
        fs::create_directories(a);
        fs::create_directories(c + "/x");
        // The relative link "../c" makes a/x lead to c, so the source a/x/x is c/x/x.
        ASSERT_EQ(symlink("../c", (a + "/x").c_str()), 0);
        Write(c + "/x/x", "inner x");
        Write(c + "/x/kept.txt", "kept");
        const std::string wasA = Describe(a);
        const std::string wasC = Describe(c);

        ks::test::MessageBoxRecorder boxes;
        boxes.answer = wxYES;
        // The target is the link a/x itself. Neither a nor c may change.
        Drop({a + "/x/x"}, a, copy);
        EXPECT_EQ(Describe(a), wasA);
        EXPECT_EQ(Describe(c), wasC);
        ExpectRefusedAsHolding(boxes, copy, a + "/x/x", a + "/x");
    }
}

// Registers this case as one that needs root, which the small tmpfs's mount requires.
KS_CASES_NEED_ROOT("LocalCommands.DroppedFilesAcrossFileSystemsAndOntoAReadOnlyOne", ks::test::kSmallTmpfsNeedsRoot);

TEST_F(LocalCommands, DroppedFilesAcrossFileSystemsAndOntoAReadOnlyOne)
{
    ks::test::SmallTmpfs tmpfs;
    if (!tmpfs.Mount()) {
        // Without the mount the case is skipped instead of failed.
        GTEST_SKIP() << "cannot mount a tmpfs here: " << tmpfs.Error();
    }
    const std::string src = root_ + "/src";
    fs::create_directories(src + "/dir");
    Write(src + "/dir/in.txt", "in");
    Write(src + "/one.txt", "1");
    // An unusual mode and a fixed time show whether they survive the copy to another file system.
    chmod((src + "/dir").c_str(), 0751);
    SetTime(src + "/dir");
    SetTime(src + "/one.txt");

    // A move onto the other file system copies and then deletes.
    ks::test::MessageBoxRecorder boxes;
    // Across file systems, a move copies and then deletes the sources; modes and times must come
    // along and no box may appear.
    Drop({src + "/dir", src + "/one.txt"}, tmpfs.Dir(), false);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Read(tmpfs.Dir() + "/dir/in.txt"), "in");
    EXPECT_EQ(Stat(tmpfs.Dir() + "/dir").st_mode & 07777, 0751u);
    EXPECT_EQ(Stat(tmpfs.Dir() + "/dir").st_mtime, 1772452800);
    EXPECT_EQ(Stat(tmpfs.Dir() + "/one.txt").st_mtime, 1772452800);
    EXPECT_FALSE(fs::exists(src + "/dir"));
    EXPECT_FALSE(fs::exists(src + "/one.txt"));

    // Read-only: every failure in one message, the sources kept.
    Write(src + "/two.txt", "2");
    Write(src + "/three.txt", "3");
    // Remounting read-only makes every write to the tmpfs fail.
    ASSERT_EQ(mount(nullptr, tmpfs.Dir().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    Drop({src + "/two.txt", src + "/three.txt"}, tmpfs.Dir(), false);
    // All failures are gathered into one box that names each file, and no source is removed.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Moving failed");
    EXPECT_NE(boxes.boxes[0].text.find("two.txt"), std::string::npos);
    EXPECT_NE(boxes.boxes[0].text.find("three.txt"), std::string::npos);
    EXPECT_TRUE(fs::exists(src + "/two.txt"));
    EXPECT_TRUE(fs::exists(src + "/three.txt"));
}

KS_CASES_NEED_ROOT("LocalCommands.AReplacedTargetStaysWhenItsReplacementDoesNotFit", ks::test::kSmallTmpfsNeedsRoot);

TEST_F(LocalCommands, AReplacedTargetStaysWhenItsReplacementDoesNotFit)
{
    ks::test::SmallTmpfs tmpfs;
    if (!tmpfs.Mount()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << tmpfs.Error();
    }
    const std::string src = root_ + "/src";
    fs::create_directories(src);
    // 200 KiB is far more than the four pages left free below.
    const std::string big(200 * 1024, 'n');
    const std::string target = tmpfs.Dir() + "/file.txt";

    for (const bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "move across file systems");
        Write(src + "/file.txt", big);
        Write(target, "old");
        // The tmpfs is filled until only four pages are free, by a file named "filler".
        ASSERT_TRUE(tmpfs.FillLeaving(4));

        ks::test::MessageBoxRecorder boxes;
        boxes.answer = wxYES;
        Drop({src + "/file.txt"}, tmpfs.Dir(), copy);
        // First the question about the existing target, answered yes, then the failure naming the
        // target with the text for ENOSPC.
        ASSERT_EQ(boxes.boxes.size(), 2u);
        EXPECT_EQ(boxes.boxes[0].caption, "Target exists");
        EXPECT_EQ(boxes.boxes[1].caption, copy ? "Copying failed" : "Moving failed");
        EXPECT_NE(boxes.boxes[1].text.find(target + ": " + std::strerror(ENOSPC)), std::string::npos)
            << boxes.boxes[1].text;
        // The old target and the source both survive, for a copy and for a move alike.
        EXPECT_EQ(Read(target), "old");
        EXPECT_EQ(Read(src + "/file.txt"), big);
        // Nothing half-copied stays beside it.
        Names left;
        for (const auto& entry : fs::directory_iterator(tmpfs.Dir())) {
            left.push_back(entry.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (Names{"file.txt", "filler"}));
        // Freeing the filler gives the next round the same starting state.
        fs::remove(tmpfs.Dir() + "/filler");
    }

    // With room, the replacement takes the target's place, a directory in
    // the way included.
    fs::remove(target);
    // A directory now stands at the target's name, which the file has to replace.
    fs::create_directories(target + "/inside");
    ks::test::MessageBoxRecorder boxes;
    boxes.answer = wxYES;
    Drop({src + "/file.txt"}, tmpfs.Dir(), true);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Target exists");
    EXPECT_EQ(Read(target), big);
    // Only the replacement remains: the old directory and any temporary names are gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmpfs.Dir()), fs::directory_iterator()), 1);
}

KS_CASES_NEED_ROOT("LocalCommands.AReplacementOfAnotherKindThatDoesNotFitKeepsTheOldTarget",
                   ks::test::kSmallTmpfsNeedsRoot);

TEST_F(LocalCommands, AReplacementOfAnotherKindThatDoesNotFitKeepsTheOldTarget)
{
    ks::test::SmallTmpfs tmpfs;
    if (!tmpfs.Mount()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << tmpfs.Error();
    }
    enum class Kind { file, dir, link };
    // A file and a directory's file too big for four free pages; a link
    // too long to be kept in its inode, so it needs a page of its own.
    const auto makeSource = [](Kind kind, const std::string& path) {
        const std::string big(200 * 1024, 'n');
        if (kind == Kind::file) {
            Write(path, big);
        }
        else if (kind == Kind::dir) {
            fs::create_directories(path);
            Write(path + "/inner.txt", big);
        }
        else {
            // A 200-character link text is the one the existing comment calls too long to be kept
            // in its inode.
            ASSERT_EQ(symlink(std::string(200, 'l').c_str(), path.c_str()), 0);
        }
    };
    const auto makeOld = [](Kind kind, const std::string& path) {
        if (kind == Kind::file) {
            Write(path, "old");
        }
        else if (kind == Kind::dir) {
            fs::create_directories(path);
            Write(path + "/inner.txt", "old");
        }
        else {
            ASSERT_EQ(symlink("old", path.c_str()), 0);
        }
    };
    const auto tmpfsNames = [&tmpfs] {
        // Sorted names on the tmpfs, used to show that no temporary entry was left behind.
        Names names;
        for (const auto& entry : fs::directory_iterator(tmpfs.Dir())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    };

    struct Case
    {
        const char* what;
        Kind source;
        Kind old;
        // Left free on the full disk.
        int pages;
        // Below the target: what the failure names.
        std::string failed;
    };
    // pages is the free space left after filling: links get 0, because the page a long link needs
    // is all it takes to fail. failed is the path under the target that the failure names, such as
    // the directory's inner.txt.
    const std::vector<Case> cases = {
        {"a directory over a file", Kind::dir, Kind::file, 4, "/inner.txt"},
        {"a directory over a link", Kind::dir, Kind::link, 4, "/inner.txt"},
        {"a link over a file", Kind::link, Kind::file, 0, ""},
        {"a link over a directory", Kind::link, Kind::dir, 0, ""},
        {"a link over a link", Kind::link, Kind::link, 0, ""},
        {"a file over a directory", Kind::file, Kind::dir, 4, ""},
        {"a file over a link", Kind::file, Kind::link, 4, ""},
    };
    const std::string src = root_ + "/src";
    const std::string source = src + "/entry";
    const std::string target = tmpfs.Dir() + "/entry";
    for (const Case& c : cases) {
        for (const bool copy : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (copy ? ", copied" : ", moved across file systems"));
            fs::remove_all(src);
            fs::create_directories(src);
            // The tmpfs is emptied before each round, filler included, so every round starts with
            // the same free space.
            for (const std::string& name : tmpfsNames()) {
                fs::remove_all(tmpfs.Dir() + "/" + name);
            }
            makeSource(c.source, source);
            makeOld(c.old, target);
            const std::string sourceWas = Describe(source);
            const std::string oldWas = Describe(target);
            // Filled after both the source and the old target exist, so only the replacement runs
            // short.
            ASSERT_TRUE(tmpfs.FillLeaving(c.pages));

            ks::test::MessageBoxRecorder boxes;
            boxes.answer = wxYES;
            Drop({source}, tmpfs.Dir(), copy);
            ASSERT_EQ(boxes.boxes.size(), 2u);
            EXPECT_EQ(boxes.boxes[0].caption, "Target exists");
            EXPECT_EQ(boxes.boxes[1].caption, copy ? "Copying failed" : "Moving failed");
            EXPECT_NE(boxes.boxes[1].text.find(target + c.failed + ": " + std::strerror(ENOSPC)), std::string::npos)
                << boxes.boxes[1].text;
            EXPECT_EQ(Describe(target), oldWas);
            EXPECT_EQ(Describe(source), sourceWas);
            // Nothing half-made stays beside it.
            EXPECT_EQ(tmpfsNames(), (Names{"entry", "filler"}));

            // With room, the replacement takes its place.
            fs::remove(tmpfs.Dir() + "/filler");
            boxes.boxes.clear();
            Drop({source}, tmpfs.Dir(), copy);
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].caption, "Target exists");
            EXPECT_EQ(Describe(target), sourceWas);
            EXPECT_EQ(tmpfsNames(), (Names{"entry"}));
            // The source remains only after a copy; a move across file systems deletes it.
            EXPECT_EQ(fs::exists(fs::symlink_status(source)), copy);
        }
    }
}

KS_CASES_NEED_ROOT("LocalCommands.AReplacedDirectoryThatCannotBeMovedAsideStays", ks::test::kSmallTmpfsNeedsRoot);

TEST_F(LocalCommands, AReplacedDirectoryThatCannotBeMovedAsideStays)
{
    // A mount point is a directory that no rename moves.
    ks::test::SmallTmpfs tmpfs;
    if (!tmpfs.Mount()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << tmpfs.Error();
    }
    // The tmpfs's own directory is a mount point, so it is the target that cannot be renamed out
    // of the way.
    const std::string target = tmpfs.Dir();
    const std::string parent = fs::path(target).parent_path().string();
    const std::string name = fs::path(target).filename().string();
    Write(target + "/inner.txt", "old");
    const std::string src = root_ + "/src";
    const auto parentNames = [&parent] {
        Names names;
        for (const auto& entry : fs::directory_iterator(parent)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    };

    struct Case
    {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const std::vector<Case> cases = {
        {"a file", [](const std::string& path) { Write(path, "new"); }},
        {"a link", [](const std::string& path) { ASSERT_EQ(symlink("elsewhere", path.c_str()), 0); }},
    };
    for (const Case& c : cases) {
        for (const bool copy : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (copy ? ", copied" : ", moved"));
            fs::remove_all(src);
            fs::create_directories(src);
            // The source has the mount point's name, so dropping it on the parent lands on the
            // mount point.
            c.make(src + "/" + name);
            const std::string sourceWas = Describe(src + "/" + name);
            const Names namesWere = parentNames();

            ks::test::MessageBoxRecorder boxes;
            boxes.answer = wxYES;
            Drop({src + "/" + name}, parent, copy);
            ASSERT_EQ(boxes.boxes.size(), 2u);
            EXPECT_EQ(boxes.boxes[0].caption, "Target exists");
            // The failure names the mount point with the text for EBUSY.
            EXPECT_NE(boxes.boxes[1].text.find(target + ": " + std::strerror(EBUSY)), std::string::npos)
                << boxes.boxes[1].text;
            EXPECT_EQ(Describe(target), "directory {inner.txt: file old}");
            EXPECT_EQ(Describe(src + "/" + name), sourceWas);
            // The parent's entries are unchanged, so no temporary name was left there.
            EXPECT_EQ(parentNames(), namesWere);
        }
    }
}

// ---- The list's commands

TEST_F(LocalCommands, ListCreatesDirectoriesWithAllTheirLevels)
{
    Build();
    ChangeDir(root_);
    // Sets the variable that the "$KS_LEVEL/z" entry is expected to expand.
    setenv("KS_LEVEL", "from-env", 1);
    struct Case
    {
        std::string entry;
        std::string made;
    };
    // Each entry must create all its missing levels. "." and ".." are resolved, variables are
    // expanded and "~" means HOME.
    const std::vector<Case> cases = {
        {"a/b/c", root_ + "/a/b/c"},
        {"./x/../y", root_ + "/y"},
        {"$KS_LEVEL/z", root_ + "/from-env/z"},
        {"~/in-home", std::string(std::getenv("HOME")) + "/in-home"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // An empty result means the dialog was found and answered.
        EXPECT_EQ(AnswerInput([this] { Command(list_, "ID_MKDIR"); }, c.entry), "");
        EXPECT_TRUE(fs::is_directory(c.made));
    }
    // Created and entered.
    EXPECT_EQ(AnswerInput([this] { Command(list_, "ID_MKDIR_CHGDIR"); }, "new/inner"), "");
    // This command also enters the new directory, given with a trailing slash.
    EXPECT_EQ(LocalDir(), root_ + "/new/inner/");
}

TEST_F(LocalCommands, ListDeletesToTheTrashOrForGoodAndReportsFailures)
{
    Build();
    Write(root_ + "/one.txt");
    fs::create_directories(root_ + "/dir/inner");
    Write(root_ + "/two.txt");
    Write(root_ + "/kept.txt");
    ChangeDir(root_);

    ks::test::MessageBoxRecorder boxes;
    boxes.answer = wxYES;
    Select({"dir", "one.txt"});
    Command(list_, "ID_DELETE");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The question counts files and directories separately.
    EXPECT_EQ(boxes.boxes[0].text, "Move 1 file and 1 directory to the trash?");
    EXPECT_FALSE(fs::exists(root_ + "/one.txt"));
    EXPECT_TRUE(fs::exists(Trash() + "/one.txt"));
    // A directory goes to the trash with its contents.
    EXPECT_TRUE(fs::exists(Trash() + "/dir/inner"));
    EXPECT_EQ(Row("one.txt"), -1);

    // Declined: nothing goes.
    boxes.boxes.clear();
    boxes.answer = wxNO;
    Select({"kept.txt"});
    Command(list_, "ID_DELETE");
    // Declining still shows the one question but removes nothing.
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(fs::exists(root_ + "/kept.txt"));

    // With Shift held: for good, after its own question.
    boxes.boxes.clear();
    boxes.answer = wxYES;
    Select({"two.txt"});
    // Shift is pressed on the display as a user would press it, so the command sees it held. It is
    // released after the command runs.
    ASSERT_EQ(ks::test::AsUser([this] { Display().Xdotool({"keydown", "shift"}); }), "");
    Command(list_, "ID_DELETE");
    ASSERT_EQ(ks::test::AsUser([this] { Display().Xdotool({"keyup", "shift"}); }), "");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Delete for good");
    EXPECT_FALSE(fs::exists(root_ + "/two.txt"));
    // Deleted for good: the file is in neither place.
    EXPECT_FALSE(fs::exists(Trash() + "/two.txt"));
}

KS_CASES_NEED_ROOT("LocalCommands.ListDeleteOnAReadOnlyFileSystemReportsWhatStayed", ks::test::kSmallTmpfsNeedsRoot);

TEST_F(LocalCommands, ListDeleteOnAReadOnlyFileSystemReportsWhatStayed)
{
    ks::test::SmallTmpfs tmpfs;
    if (!tmpfs.Mount()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << tmpfs.Error();
    }
    Build();
    Write(tmpfs.Dir() + "/stuck.txt");
    fs::create_directories(tmpfs.Dir() + "/sub");
    // On a read-only file system the file can go neither to the trash nor away for good.
    ASSERT_EQ(mount(nullptr, tmpfs.Dir().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    ChangeDir(tmpfs.Dir());

    ks::test::MessageBoxRecorder boxes;
    boxes.answer = wxYES;
    Select({"stuck.txt"});
    Command(list_, "ID_DELETE");
    // The question, the offer to delete for good, the failure.
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[1].caption, "Delete for good");
    EXPECT_EQ(boxes.boxes[2].caption, "Deleting failed");
    EXPECT_NE(boxes.boxes[2].text.find(tmpfs.Dir() + "/stuck.txt"), std::string::npos);
    EXPECT_TRUE(fs::exists(tmpfs.Dir() + "/stuck.txt"));
}

TEST_F(LocalCommands, ListRenamesInPlaceNeverReplacing)
{
    Build();
    Write(root_ + "/a.txt", "a");
    Write(root_ + "/b.txt", "b");
    ChangeDir(root_);

    ks::test::MessageBoxRecorder boxes;
    {
        SCOPED_TRACE("the same name");
        ASSERT_TRUE(RenameInPlace("a.txt", "a.txt"));
        // Renaming to the same name does nothing and shows no message.
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(Read(root_ + "/a.txt"), "a");
    }
    {
        SCOPED_TRACE("an existing name");
        ASSERT_TRUE(RenameInPlace("a.txt", "b.txt"));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        // A name already in use is refused with the system's "File exists" text, and both files
        // keep their contents.
        EXPECT_NE(boxes.boxes[0].text.find("File exists"), std::string::npos) << boxes.boxes[0].text;
        EXPECT_EQ(Read(root_ + "/a.txt"), "a");
        EXPECT_EQ(Read(root_ + "/b.txt"), "b");
    }
    {
        SCOPED_TRACE("a name too long: cut at a character boundary");
        std::string longName;
        for (int i = 0; i < 100; ++i) {
            longName += "\xe6\x96\x87";  // 文, three bytes
        }
        ASSERT_TRUE(RenameInPlace("a.txt", longName));
        // 100 three-byte characters make 300 bytes. Cutting at 255 bytes leaves 85 whole
        // characters, since 255 is a multiple of 3, so no character is split.
        const std::string cut = longName.substr(0, 85 * 3);
        EXPECT_EQ(Read(root_ + "/" + cut), "a");
        // The list shows the shortened name once it has refreshed.
        EXPECT_TRUE(Until([&] { return Row(cut) != -1; }));
    }
    {
        SCOPED_TRACE("the parent row");
        Select({".."});
        ListKey(WXK_F2);
        // The parent row cannot be edited.
        EXPECT_EQ(list_->GetEditControl(), nullptr);
    }
}

TEST_F(LocalCommands, MountPointsAreNeitherDeletedNorRenamed)
{
    const std::string mounted = root_ + "/mounted";
    fs::create_directories(mounted + "/inside");
    // The mount table is written before the views are built, so they see the mount point when they
    // list root_.
    WriteMounts({mounted});
    Build();
    ChangeDir(root_);

    ks::test::MessageBoxRecorder boxes;
    boxes.answer = wxYES;
    Select({"mounted"});
    Command(list_, "ID_DELETE");
    // Delete on a mount point asks nothing and does nothing.
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(fs::exists(mounted + "/inside"));
    ListKey(WXK_F2);
    EXPECT_EQ(list_->GetEditControl(), nullptr);

    // In the tree: the same, and its menu says so.
    const wxTreeItemId item = TreeItem(mounted);
    ASSERT_TRUE(item.IsOk());
    // In the tree's menu, delete and rename are disabled for a mount point, while creating a
    // directory inside it stays enabled.
    const std::map<std::string, bool> enabled = TreeMenu(item);
    EXPECT_FALSE(enabled.at("ID_DELETE"));
    EXPECT_FALSE(enabled.at("ID_RENAME"));
    EXPECT_TRUE(enabled.at("ID_MKDIR"));
    Command(tree_, "ID_DELETE");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(fs::exists(mounted + "/inside"));
    Command(tree_, "ID_RENAME");
    // Rename opens no editor on a mount point.
    EXPECT_EQ(tree_->GetEditControl(), nullptr);
}

TEST_F(LocalCommands, TreeRenameAndDeleteMoveTheTabsDirectory)
{
    Build();
    fs::create_directories(root_ + "/top/mid/low");
    fs::create_directories(root_ + "/gone/below");
    ChangeDir(root_ + "/top/mid/low");
    ASSERT_TRUE(TreeItem(root_ + "/top/mid/low").IsOk());

    // Renaming a directory above the tab's directory takes it along.
    const wxTreeItemId top = tree_->GetItemParent(tree_->GetItemParent(tree_->GetSelection()));
    ASSERT_TRUE(top.IsOk());
    TreeTarget(top);
    // The tab is set back below the item after targeting it, so the rename has to carry the tab's
    // directory along.
    ChangeDir(root_ + "/top/mid/low");
    Command(tree_, "ID_RENAME");
    wxTextCtrl* editor = tree_->GetEditControl();
    ASSERT_NE(editor, nullptr);
    editor->SetValue(wxS("renamed"));
    // false commits the new label.
    tree_->EndEditLabel(top, false);
    // The tab's directory follows the rename, and the wait lasts until it does.
    ASSERT_TRUE(Until([this] { return LocalDir() == root_ + "/renamed/mid/low/"; }));
    EXPECT_TRUE(fs::is_directory(root_ + "/renamed/mid/low"));
    EXPECT_EQ(tree_->GetItemText(top), "renamed");

    // Deleting the directory that holds it moves the tab to the parent.
    ChangeDir(root_ + "/gone/below");
    const wxTreeItemId gone = tree_->GetItemParent(TreeItem(root_ + "/gone/below"));
    ks::test::MessageBoxRecorder boxes;
    boxes.answer = wxYES;
    TreeTarget(gone);
    // The tab is placed below the targeted "gone" again before the delete.
    ChangeDir(root_ + "/gone/below");
    Command(tree_, "ID_DELETE");
    EXPECT_FALSE(fs::exists(root_ + "/gone"));
    // After its directory is deleted, the tab moves to the deleted directory's parent.
    EXPECT_EQ(LocalDir(), root_ + "/");

    // The top items are protected.
    boxes.boxes.clear();
    // Home, Desktop and Documents can be neither deleted nor renamed, but can be opened and can
    // have directories made in them; the commands do nothing and ask nothing.
    for (const wxTreeItemId& item : {tree_->GetHomeItem(), tree_->GetDesktopItem(), tree_->GetDocumentsItem()}) {
        const std::map<std::string, bool> enabled = TreeMenu(item);
        EXPECT_FALSE(enabled.at("ID_DELETE"));
        EXPECT_FALSE(enabled.at("ID_RENAME"));
        EXPECT_TRUE(enabled.at("ID_MKDIR"));
        EXPECT_TRUE(enabled.at("ID_OPEN"));
        Command(tree_, "ID_DELETE");
        Command(tree_, "ID_RENAME");
        EXPECT_EQ(tree_->GetEditControl(), nullptr);
    }
    EXPECT_TRUE(boxes.boxes.empty());
    // "Computer" takes no uploads or deletes but can create a directory and enter it.
    const std::map<std::string, bool> computer = TreeMenu(tree_->GetComputerItem());
    EXPECT_FALSE(computer.at("ID_DELETE"));
    EXPECT_FALSE(computer.at("ID_UPLOAD"));
    EXPECT_TRUE(computer.at("ID_MKDIR_CHGDIR"));
}

TEST_F(LocalCommands, TreeProposesANewDirectoryBelowTheItem)
{
    Build();
    fs::create_directories(root_ + "/base");
    const wxTreeItemId item = TreeItem(root_ + "/base");
    TreeTarget(item);
    std::string proposed;
    EXPECT_EQ(AnswerInput([this] { Command(tree_, "ID_MKDIR_CHGDIR"); }, root_ + "/base/made/two", &proposed), "");
    // The proposal is the item's full path plus "New directory", with that last part selected so
    // that typing replaces it.
    EXPECT_EQ(proposed, root_ + "/base/New directory|New directory");
    EXPECT_TRUE(fs::is_directory(root_ + "/base/made/two"));
    // An absolute path typed into the dialog creates both levels and enters the last one.
    EXPECT_EQ(LocalDir(), root_ + "/base/made/two/");
}

// ---- Real drags between the local views

TEST_F(LocalCommands, FilesDraggedFromTheListOntoTreeItemsAndRows)
{
    Build();
    fs::create_directories(root_ + "/target");
    fs::create_directories(root_ + "/rowdir");
    Write(root_ + "/copied.txt", "c");
    Write(root_ + "/moved.txt", "m");
    ChangeDir(root_);
    // Showing the directory in the tree may move the tab, so it is set back to root_ afterwards.
    const wxTreeItemId target = TreeItem(root_ + "/target");
    ASSERT_TRUE(target.IsOk());
    ChangeDir(root_);
    ASSERT_TRUE(Until([this] { return Row("copied.txt") != -1; }));
    // The item is centred so the drag ends away from the zones that scroll the tree.
    CentreItem(target);

    // Copied onto a tree item.
    Select({"copied.txt"});
    // A plain drag onto a tree item copies, so the source stays.
    EXPECT_EQ(Drag(RowPoint("copied.txt"), ItemPoint(target),
                   [this] { return fs::exists(root_ + "/target/copied.txt"); }),
              "");
    EXPECT_TRUE(fs::exists(root_ + "/copied.txt"));

    // Moved onto a directory row with the move key.
    Select({"moved.txt"});
    // With Shift held, the drag onto a directory row moves the file.
    EXPECT_EQ(Drag(RowPoint("moved.txt"), RowPoint("rowdir"),
                   [this] { return fs::exists(root_ + "/rowdir/moved.txt") && !fs::exists(root_ + "/moved.txt"); },
                   "shift"),
              "");

    // Nothing is dropped on "Computer".
    ks::test::MessageBoxRecorder boxes;
    Select({"copied.txt"});
    tree_->EnsureVisible(tree_->GetComputerItem());
    host_->RunPending();
    // The drag is over once the drag-and-drop manager is gone; dropping on "Computer" writes
    // nothing and shows no message.
    const std::string failure = Drag(RowPoint("copied.txt"), ItemPoint(tree_->GetComputerItem()),
                                     [] { return CDragDropManager::Get() == nullptr; });
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(fs::exists("/copied.txt"));
}

// ---- Opening

TEST_F(LocalCommands, OpenStartsTheAssociatedProgramAndAsksForPrograms)
{
    // EditDesktop records each program run with the file in place of %f. The edit handler must
    // exist before Open and is released at the end.
    ks::test::EditDesktop desktop("%f");
    CEditHandler::Create();
    Build();
    Write(root_ + "/notes.txt", "text");
    Write(root_ + "/run.txt", "#!/bin/sh\n");
    // Executable and starting with "#!", so Open treats the file as one that would run.
    chmod((root_ + "/run.txt").c_str(), 0755);
    ChangeDir(root_);

    ks::test::MessageBoxRecorder boxes;
    Select({"notes.txt"});
    Command(list_, "ID_OPEN");
    EXPECT_TRUE(boxes.boxes.empty());
    const auto records = desktop.WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    // The associated program gets the file's full path as its last argument.
    EXPECT_EQ(records[0].back(), root_ + "/notes.txt");

    // A file that would run asks first; declined, nothing starts.
    boxes.answer = wxNO;
    Select({"run.txt"});
    Command(list_, "ID_OPEN");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Dangerous filetype");
    // Declining starts nothing, so the record count stays at 1.
    EXPECT_EQ(desktop.Records().size(), 1u);

    CEditHandler::Get()->Release();
}

// ---- The context menu

TEST_F(LocalCommands, ContextMenuOfTheListWithoutAConnection)
{
    Build();
    Write(root_ + "/file.txt");
    fs::create_directories(root_ + "/dir");
    ChangeDir(root_);
    // The option is set to 0 before the menu opens and is read with it.
    COptions::Get()->SetIntOption(OPTION_EDIT_TRACK_LOCAL, 0);
    Select({"file.txt"});

    std::map<std::string, bool> enabled;
    std::atomic<bool> open{false};
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
    auto record = [&](wxMenuEvent& event) {
        if (wxMenu* menu = event.GetMenu()) {
            for (const char* id : {"ID_UPLOAD", "ID_ADDTOQUEUE", "ID_ENTER", "ID_OPEN", "ID_EDIT", "ID_MKDIR",
                                   "ID_MKDIR_CHGDIR", "ID_DELETE", "ID_RENAME", "ID_CONTEXT_REFRESH"}) {
                // FindItem makes entries missing from the menu count as disabled.
                enabled[id] = menu->FindItem(XRCID(id)) && menu->IsEnabled(XRCID(id));
            }
            ++opened;
        }
        open = true;
        event.Skip();
    };
    auto recordClose = [&](wxMenuEvent& event) {
        ++closed;
        event.Skip();
    };
    list_->Bind(wxEVT_MENU_OPEN, record);
    list_->Bind(wxEVT_MENU_CLOSE, recordClose);
    wxRect rect;
    list_->GetItemRect(Row("file.txt"), rect);
    const wxPoint point = list_->ClientToScreen(rect.GetPosition() + wxPoint(20, rect.height / 2));
    const std::string failure = ks::test::AsUser([&] {
        // A right click on the display at the row, as a user would do it.
        Display().ClickAt(point.x, point.y, "3");
        if (!ks::test::PollUntil([&] { return open.load(); }, std::chrono::seconds(30))) {
            throw std::runtime_error("the context menu did not open");
        }
        Display().Screenshot("root", "local-list-context-menu");
        Display().Key("Escape");
        // Waits for the menu to close before going on.
        if (!ks::test::PollUntil([&] { return closed.load() == 1; }, std::chrono::seconds(30))) {
            throw std::runtime_error("the context menu did not close");
        }
        // Whatever the click left queued runs before this (a second menu
        // would be open by then, with this running in its loop).
        std::atomic<bool> settled{false};
        // The CallAfter runs only after whatever the click queued, so a second menu opened by the
        // click would already be open by then.
        wxTheApp->CallAfter([&settled] { settled = true; });
        if (!ks::test::PollUntil([&] { return settled.load(); }, std::chrono::seconds(30))) {
            throw std::runtime_error("the event loop did not run");
        }
        // A second menu is closed as well, so the call can return and the check below can report
        // it.
        if (opened.load() > 1) {
            Display().Key("Escape");
            ks::test::PollUntil([&] { return closed.load() == opened.load(); }, std::chrono::seconds(30));
        }
    });
    list_->Unbind(wxEVT_MENU_OPEN, record);
    list_->Unbind(wxEVT_MENU_CLOSE, recordClose);
    ASSERT_EQ(failure, "");
    EXPECT_EQ(opened.load(), 1) << "one menu per click";
    const std::map<std::string, bool> expected = {
        {"ID_UPLOAD", false}, {"ID_ADDTOQUEUE", false}, {"ID_ENTER", false},     {"ID_OPEN", true},
        {"ID_EDIT", true},    {"ID_MKDIR", true},       {"ID_MKDIR_CHGDIR", true}, {"ID_DELETE", true},
        {"ID_RENAME", true},  {"ID_CONTEXT_REFRESH", true},
    };
    // Without a connection, upload and add-to-queue are disabled, and enter is disabled for a
    // file; all the other entries are enabled.
    EXPECT_EQ(enabled, expected);
}

}  // namespace
