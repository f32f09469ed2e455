// The remote directory tree in the test host, on a tab whose engine lists
// proftpd's directories: what listings and the engine's cache make of it,
// selections that list, expansion of cached and uncached directories,
// modified listings, a disconnect, and the tree's commands (renaming in
// place, new directories, permissions, URLs) checked on the server's disk
// and in the listings that follow.

#include "file_manager_window.h"
#include "host_session.h"
#include "pointer_drag.h"
#include "message_box_recorder.h"
#include "tab_test_support.h"

#include "engine/commands.h"
#include "engine/listing/directory_listing.h"
#include "engine/server.h"
#include "interface/tab/command_queue.h"
#include "interface/views/drag_drop_manager.h"
#include "interface/filters/filter_manager.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_view.h"
#include "interface/tab/recursive_operation.h"
#include "interface/queue/server_item.h"
#include "interface/views/remote/remote_tree_view.h"
#include "interface/tab/state.h"
#include "interface/app/theme_provider.h"
#include "support/proftpd_peer.h"
#include "support/server_account.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/frame.h>
#include <wx/artprov.h>
#include <wx/dnd.h>
#include <wx/imagpng.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using ks::test::GuiSession;

class RemoteTreeHost : public ::testing::Test
{
protected:
    RemoteTreeHost()
    {
        filters_ = ks::test::MakeTempDir("filters");
        CFilterManager::SetStoreFiles(wxString::FromUTF8(filters_ + "/filters.xml"),
                                      wxString::FromUTF8(filters_ + "/defaultfilters.xml"));
        ks::test::ProftpdPeer::Options o;
        o.tls = false;
        ftp_ = std::make_unique<ks::test::ProftpdPeer>(o);
        home_ = ftp_->HomeDir();
        // What the server's sessions change must be theirs to change.
        for (const char* dir : {"/sub/deeper/deepest", "/Apps", "/with blank"}) {
            fs::create_directories(home_ + dir);
        }
        std::ofstream(home_ + "/file.txt") << "x";
        ks::test::GiveToServers(home_);
        ftp_->Start();
        server_.SetProtocol(INSECURE_FTP);
        server_.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(ftp_->Port()));
        server_.SetLogonType(NORMAL);
        server_.SetUser(wxString::FromUTF8(ftp_->User()), wxString::FromUTF8(ftp_->Password()));

        // The tree's marks come from the default theme, in PNG files, as in
        // the program.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) {
            wxImage::AddHandler(new wxPNGHandler);
        }
        CThemeProvider::SetResourceDirSource(
            [] { return CLocalPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/")); });
        provider_ = new CThemeProvider;

        frame_ = new wxFrame(&host_.Frame(), wxID_ANY, "Remote tree", wxPoint(0, 0), wxSize(360, 420));
        queue_ = new CQueue(frame_, frame_, &host_.RequestQueue());
        tree_ = new CRemoteTreeView(frame_, wxID_ANY, tab_, queue_->GetQueueView());
        tab_.GetRecursiveOperation()->SetQueue(queue_->GetQueueView());
        local_ = ks::test::MakeTempDir("local");
        tab_.SetLocalDir(wxString::FromUTF8(local_ + "/"));
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(tree_, 2, wxEXPAND);
        sizer->Add(queue_, 1, wxEXPAND);
        frame_->SetSizer(sizer);
        frame_->Show();
        host_.RunUntil([this] { return tree_->IsShownOnScreen(); });
    }

    ~RemoteTreeHost() override
    {
        frame_->Destroy();
        host_.RunUntil([this] {
            wxTheApp->ProcessIdle();
            return !wxTopLevelWindows.Find(frame_);
        });
        wxArtProvider::Delete(provider_);
        CThemeProvider::SetResourceDirSource({});
        CFilterManager::SetStoreFiles(wxString(), wxString());
    }

    void Connect(const std::string& path = "/")
    {
        ASSERT_TRUE(tab_.Connect(server_, CServerPath(wxString::FromUTF8(path))));
        ASSERT_TRUE(Idle());
    }
    bool Idle()
    {
        return host_.RunUntil([this] { return tab_.IsRemoteIdle() && tab_.GetRemoteDir(); });
    }
    void List(const std::string& path)
    {
        ASSERT_TRUE(tab_.ChangeRemoteDir(CServerPath(wxString::FromUTF8(path))));
        ASSERT_TRUE(host_.RunUntil([&] { return tab_.IsRemoteIdle() && Current() == path; }));
    }
    std::string Current() const { return tab_.GetRemotePath().GetPath().utf8_string(); }

    // The item of a path ("/", "/sub/deeper"), invalid when the tree has none.
    wxTreeItemId Item(const std::string& path) const
    {
        wxTreeItemIdValue cookie;
        wxTreeItemId item = tree_->GetFirstChild(tree_->GetRootItem(), cookie);
        if (!item.IsOk() || tree_->GetItemText(item) != "/") {
            return wxTreeItemId();
        }
        std::string rest = path.substr(1);
        while (!rest.empty()) {
            const size_t slash = rest.find('/');
            const std::string segment = rest.substr(0, slash);
            rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
            wxTreeItemId child = tree_->GetFirstChild(item, cookie);
            while (child.IsOk() && tree_->GetItemText(child).utf8_string() != segment) {
                child = tree_->GetNextChild(item, cookie);
            }
            if (!child.IsOk()) {
                return child;
            }
            item = child;
        }
        return item;
    }
    // The labels of an item's children, placeholders as "".
    std::vector<std::string> Children(const std::string& path) const
    {
        std::vector<std::string> names;
        const wxTreeItemId item = Item(path);
        if (!item.IsOk()) {
            return {"<no item>"};
        }
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree_->GetFirstChild(item, cookie); child.IsOk();
             child = tree_->GetNextChild(item, cookie)) {
            names.push_back(tree_->GetItemText(child).utf8_string());
        }
        return names;
    }
    int Image(const std::string& path) const { return tree_->GetItemImage(Item(path)); }
    std::string Selected() const
    {
        const wxTreeItemId selection = tree_->GetSelection();
        return selection.IsOk() ? tree_->GetPathOfItem(selection).GetPath().utf8_string() : std::string();
    }

    // Opens the items above the path, as a user does to reach it.
    void Reveal(const std::string& path)
    {
        tree_->Expand(Item("/"));
        for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            tree_->Expand(Item(path.substr(0, slash)));
        }
    }
    // Selects the item as a click does (the tree's own reaction runs).
    void Select(const std::string& path)
    {
        Reveal(path);
        const wxTreeItemId item = Item(path);
        ASSERT_TRUE(item.IsOk()) << path;
        // A click on the selected item changes nothing: it is selected
        // anew, so that it is listed whatever the tab shows.
        if (tree_->GetSelection() == item) {
            tree_->UnselectAll();
        }
        tree_->SelectItem(item);
    }
    // A key the tree does not act on: the tree's commands then act on its
    // selection, as after a key press.
    void Target(const std::string& path)
    {
        Select(path);
        ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle(); }));
        Key(WXK_F12);
    }
    void Key(int code)
    {
        wxKeyEvent key(wxEVT_CHAR);
        key.m_keyCode = code;
        key.SetEventObject(tree_);
        tree_->GetEventHandler()->ProcessEvent(key);
    }
    void Command(const char* id)
    {
        wxCommandEvent command(wxEVT_MENU, XRCID(id));
        command.SetEventObject(tree_);
        tree_->GetEventHandler()->ProcessEvent(command);
    }
    // Opens the item's context menu as a right click does and closes it
    // with Escape; the entries' enabled states while it was open.
    std::map<std::string, bool> ContextMenu(const std::string& path)
    {
        std::map<std::string, bool> enabled;
        std::atomic<bool> open{false};
        auto record = [&](wxMenuEvent& event) {
            if (wxMenu* menu = event.GetMenu()) {
                for (const char* id : {"ID_DOWNLOAD", "ID_ADDTOQUEUE", "ID_MKDIR", "ID_MKDIR_CHGDIR", "ID_DELETE",
                                       "ID_RENAME", "ID_CHMOD", "ID_GETURL"}) {
                    enabled[id] = menu->IsEnabled(XRCID(id));
                }
            }
            open = true;
            event.Skip();
        };
        tree_->Bind(wxEVT_MENU_OPEN, record);
        const wxTreeItemId item = Item(path);
        const std::string failure = ks::test::WhileShown(
            [&] {
                wxTreeEvent event(wxEVT_TREE_ITEM_MENU, tree_, item);
                tree_->GetEventHandler()->ProcessEvent(event);
            },
            [&] {
                if (!ks::test::PollUntil([&] { return open.load(); }, std::chrono::seconds(20))) {
                    throw std::runtime_error("no menu opened");
                }
                GuiSession::Get().Display().Key("Escape");
            });
        tree_->Unbind(wxEVT_MENU_OPEN, record);
        EXPECT_EQ(failure, "");
        return enabled;
    }
    // The middle of an item's label on the screen.
    wxPoint ItemPoint(const std::string& path) const
    {
        wxRect rect;
        tree_->GetBoundingRect(Item(path), rect, true);
        return tree_->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    }
    // Drags with the mouse from one point to another: presses, moves until
    // the drag runs (`started`, asked on the GUI thread), moves to the
    // target, releases and waits until `done` (also asked there).
    std::string Drag(wxPoint from, wxPoint to, const std::function<bool()>& started,
                     const std::function<bool()>& done)
    {
        return ks::test::AsUser([&] { ks::test::PointerDragSteps(from, to, done, "", started); });
    }
    static bool Dragging() { return CDragDropManager::Get() != nullptr; }

    // Renames the item in place: F2 opens the editor, the text is typed in
    // and accepted.
    bool RenameInPlace(const std::string& path, const std::string& name)
    {
        Target(path);
        Key(WXK_F2);
        wxTextCtrl* editor = tree_->GetEditControl();
        if (!editor) {
            return false;
        }
        editor->SetValue(wxString::FromUTF8(name));
        tree_->EndEditLabel(tree_->GetSelection(), false);
        host_.RunPending();
        return true;
    }
    // Answers the input dialog that `action` opens with `text` (empty:
    // cancels it).
    std::string AnswerInput(const std::function<void()>& action, const std::string& text, std::string* shown = nullptr)
    {
        return ks::test::WhileShown(action, [&] {
            const std::string window = GuiSession::Get().Display().FindWindow("^Create directory$");
            if (shown) {
                *shown = ks::test::AskGui<std::string>(
                    [] { return ks::test::TopTextField("ID_STRING")->GetStringSelection().utf8_string(); });
            }
            if (text.empty()) {
                ks::test::ClickControl(window, "wxID_CANCEL");
                return;
            }
            ks::test::TypeInto("ID_STRING", text);
            ks::test::ClickControl(window, "wxID_OK");
        });
    }

    bool gui_{(ks::test::StartHostGui(), true)};
    ks::test::TestHost host_;
    CState& tab_{host_.NewTab()};
    std::string filters_;
    std::unique_ptr<ks::test::ProftpdPeer> ftp_;
    std::string home_;
    CServer server_;
    CThemeProvider* provider_{};
    wxFrame* frame_{};
    CQueue* queue_{};
    std::string local_;
    CRemoteTreeView* tree_{};
};

TEST_F(RemoteTreeHost, ListingsBuildTheTreeAndSelectionsList)
{
    EXPECT_FALSE(tree_->IsEnabled()) << "no listing yet";
    // Four folder images: the unlisted ones carry the theme's mark.
    wxImageList* images = tree_->GetImageList();
    ASSERT_NE(images, nullptr);
    ASSERT_EQ(images->GetImageCount(), 4);
    ASSERT_TRUE(wxArtProvider::GetBitmap("ART_UNKNOWN", wxART_OTHER, wxSize(16, 16)).IsOk());
    auto pixels = [images](int index) {
        const wxImage image = images->GetBitmap(index).ConvertToImage();
        return std::string(reinterpret_cast<const char*>(image.GetData()), image.GetWidth() * image.GetHeight() * 3);
    };
    EXPECT_NE(pixels(CRemoteTreeView::image_listed), pixels(CRemoteTreeView::image_unlisted));
    EXPECT_NE(pixels(CRemoteTreeView::image_listed_open), pixels(CRemoteTreeView::image_unlisted_open));

    Connect();
    EXPECT_TRUE(tree_->IsEnabled());
    EXPECT_EQ(Selected(), "/");
    EXPECT_EQ(Image("/"), CRemoteTreeView::image_listed);
    EXPECT_EQ(Children("/"), std::vector<std::string>{""}) << "a placeholder until it opens";
    // Opened from the cache: sorted, none of them listed yet.
    tree_->Expand(Item("/"));
    EXPECT_EQ(Children("/"), (std::vector<std::string>{"Apps", "sub", "with blank"}));
    EXPECT_EQ(Image("/sub"), CRemoteTreeView::image_unlisted);

    // A selection lists the directory; the tree follows without a second
    // listing and shows that it has subdirectories.
    const size_t before = host_.Log().size();
    Select("/sub");
    ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && Current() == "/sub"; }));
    int lists = 0;
    for (size_t i = before; i < host_.Log().size(); ++i) {
        lists += host_.Log()[i].find("Directory listing of") != std::string::npos;
    }
    EXPECT_EQ(lists, 1);
    EXPECT_EQ(Selected(), "/sub");
    EXPECT_EQ(Image("/sub"), CRemoteTreeView::image_listed);
    EXPECT_EQ(Children("/sub"), std::vector<std::string>{""}) << "a placeholder";

    // A listing of a path the tree does not hold yet builds the chain.
    List("/sub/deeper/deepest");
    EXPECT_EQ(Selected(), "/sub/deeper/deepest");
    EXPECT_TRUE(tree_->IsExpanded(Item("/sub")));
    EXPECT_TRUE(tree_->IsExpanded(Item("/sub/deeper")));
    EXPECT_EQ(Children("/sub/deeper"), std::vector<std::string>{"deepest"});

    // An uncached directory with children from before stays closed without
    // them only when it has none; a cached one opens.
    tree_->Expand(Item("/Apps"));
    EXPECT_FALSE(tree_->IsExpanded(Item("/Apps")));
    EXPECT_EQ(Image("/Apps"), CRemoteTreeView::image_unlisted);
    tree_->Collapse(Item("/sub"));
    tree_->Expand(Item("/sub"));
    EXPECT_TRUE(tree_->IsExpanded(Item("/sub")));
    GuiSession::Get().Display().Screenshot(GuiSession::Get().Display().FindWindow("^Remote tree$"), "remote-tree",
                                           [this] { host_.RunPending(); });

    // A disconnect empties and disables the tree.
    ASSERT_TRUE(tab_.Disconnect());
    ASSERT_TRUE(host_.RunUntil([this] { return !tab_.GetRemoteDir(); }));
    EXPECT_FALSE(tree_->IsEnabled());
    EXPECT_FALSE(Item("/").IsOk());
}

TEST_F(RemoteTreeHost, TheContextMenuEnablesByItem)
{
    Connect("/sub");
    using Menu = std::map<std::string, bool>;
    const Menu top = ContextMenu("/");
    EXPECT_FALSE(top.at("ID_RENAME")) << "the top item keeps its name";
    EXPECT_TRUE(top.at("ID_MKDIR"));
    EXPECT_TRUE(top.at("ID_CHMOD"));
    EXPECT_TRUE(top.at("ID_GETURL"));
    const Menu sub = ContextMenu("/sub");
    EXPECT_TRUE(sub.at("ID_RENAME"));
    EXPECT_TRUE(sub.at("ID_MKDIR_CHGDIR"));
    EXPECT_TRUE(sub.at("ID_DOWNLOAD"));
    EXPECT_TRUE(sub.at("ID_ADDTOQUEUE"));
    EXPECT_TRUE(sub.at("ID_DELETE"));
}

TEST_F(RemoteTreeHost, ADirectoryIsQueuedWholeAndDeletedWhole)
{
    std::ofstream(home_ + "/sub/deeper/inner.txt") << "inner";
    ks::test::GiveToServers(home_ + "/sub/deeper/inner.txt");
    Connect("/sub/deeper");
    Target("/sub");

    // Queued into the local directory under the item's name; the empty
    // directory as a folder item.
    Command("ID_ADDTOQUEUE");
    ASSERT_TRUE(host_.RunUntil(
        [this] { return tab_.IsRemoteIdle() && tab_.GetRecursiveOperation()->GetOperationMode() == recursive_none; }));
    std::set<std::string> queued;
    for (CServerItem* server : queue_->GetQueueView()->GetServers()) {
        for (int i = 0; i < server->ChildCount(false); ++i) {
            const auto* item = dynamic_cast<const CFileItem*>(server->ChildAt(i, false));
            ASSERT_NE(item, nullptr);
            queued.insert(item->GetLocalPath().GetPath().utf8_string() + item->GetLocalFile().utf8_string());
        }
    }
    EXPECT_EQ(queued, (std::set<std::string>{local_ + "/sub/deeper/inner.txt", local_ + "/sub/deeper/deepest/"}));
    EXPECT_EQ(Current(), "/sub") << "the selection is listed at the end";

    // The directory holding the current one: deleted with its contents,
    // and the tab ends in its parent.
    ks::test::MessageBoxRecorder boxes;
    boxes.answer = wxYES;
    Key(WXK_DELETE);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Really delete all selected files and/or directories from the server?");
    EXPECT_EQ(boxes.boxes[0].caption, "Confirmation needed");
    ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && Current() == "/"; })) << Current();
    EXPECT_FALSE(fs::exists(home_ + "/sub"));
    EXPECT_TRUE(fs::exists(home_ + "/Apps"));
}

TEST_F(RemoteTreeHost, AModifiedListingKeepsExpandedAndSelectedSubtrees)
{
    Connect("/sub/deeper/deepest");
    List("/sub");
    ASSERT_TRUE(tree_->IsExpanded(Item("/sub")));
    tree_->Expand(Item("/sub/deeper"));
    ASSERT_TRUE(tree_->IsExpanded(Item("/sub/deeper")));

    // A new directory in the shown one: the engine changes its cached
    // listing and the tab shows it as modified.
    tab_.GetCommandQueue()->ProcessCommand(std::make_unique<CMkdirCommand>(CServerPath(wxS("/sub/added"))));
    ASSERT_TRUE(host_.RunUntil([this] {
        return tab_.IsRemoteIdle() && Children("/sub") == std::vector<std::string>{"added", "deeper"};
    }));
    EXPECT_TRUE(fs::is_directory(home_ + "/sub/added"));
    EXPECT_TRUE(tree_->IsExpanded(Item("/sub/deeper"))) << "the expanded subtree stays open";
    EXPECT_EQ(Children("/sub/deeper"), std::vector<std::string>{"deepest"});
    EXPECT_EQ(Selected(), "/sub");
}

TEST_F(RemoteTreeHost, RenamingADirectoryAboveTheCurrentOneMovesTheTabThere)
{
    Connect("/sub/deeper/deepest");
    // The context menu picks the item; the selection stays below it.
    ContextMenu("/sub");
    EXPECT_EQ(Selected(), "/sub/deeper/deepest");
    Command("ID_RENAME");
    wxTextCtrl* editor = tree_->GetEditControl();
    ASSERT_NE(editor, nullptr);
    editor->SetValue("moved");
    tree_->EndEditLabel(Item("/sub"), false);
    ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && Current() == "/moved/deeper/deepest"; }))
        << Current();
    EXPECT_TRUE(fs::is_directory(home_ + "/moved/deeper/deepest"));
    EXPECT_FALSE(fs::exists(home_ + "/sub"));
    EXPECT_EQ(Selected(), "/moved/deeper/deepest");
}

TEST_F(RemoteTreeHost, RefusedNamesSendNothing)
{
    Connect();
    List("/sub");
    struct Case
    {
        const char* name;
    };
    const Case cases[] = {{""}, {"a/b"}, {"deeper"}};  // the last one: unchanged
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = host_.Log().size();
        ASSERT_TRUE(RenameInPlace("/sub/deeper", c.name));
        host_.RunUntil([this] { return tab_.IsRemoteIdle(); });
        for (size_t i = before; i < host_.Log().size(); ++i) {
            EXPECT_EQ(host_.Log()[i].find("Renaming"), std::string::npos) << host_.Log()[i];
        }
        EXPECT_TRUE(fs::is_directory(home_ + "/sub/deeper"));
    }

    // The top item is never renamed.
    Target("/");
    Key(WXK_F2);
    EXPECT_EQ(tree_->GetEditControl(), nullptr);
    EXPECT_TRUE(tree_->GetItemData(Item("/")));
}

TEST_F(RemoteTreeHost, NewDirectoriesWithTheProposedPathOrCancelled)
{
    Connect("/sub");
    Target("/sub");
    std::string selected;
    EXPECT_EQ(AnswerInput([this] { Command("ID_MKDIR_CHGDIR"); }, "/sub/made here", &selected), "");
    EXPECT_EQ(selected, "New directory") << "only the new segment is selected";
    ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && Current() == "/sub/made here"; }))
        << Current();
    EXPECT_TRUE(fs::is_directory(home_ + "/sub/made here"));
    EXPECT_EQ(Selected(), "/sub/made here");

    // Made below the selection: the parent is listed, then the tab returns.
    Target("/sub");
    EXPECT_EQ(AnswerInput([this] { Command("ID_MKDIR"); }, "second"), "");
    ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle(); }));
    EXPECT_TRUE(fs::is_directory(home_ + "/sub/second"));
    EXPECT_EQ(Current(), "/sub");
    EXPECT_EQ(Children("/sub"), (std::vector<std::string>{"deeper", "made here", "second"}));

    // Cancelled: the selection is listed again all the same.
    Target("/sub/deeper");
    ks::test::RecordingHandler listings(&tab_);
    tab_.RegisterHandler(&listings, STATECHANGE_REMOTE_DIR);
    EXPECT_EQ(AnswerInput([this] { Command("ID_MKDIR"); }, ""), "");
    ASSERT_TRUE(host_.RunUntil([&] { return tab_.IsRemoteIdle() && listings.Count(STATECHANGE_REMOTE_DIR) == 1; }));
    EXPECT_EQ(Current(), "/sub/deeper");
    tab_.UnregisterHandler(&listings, STATECHANGE_NONE);
}

TEST_F(RemoteTreeHost, PermissionsOfACachedDirectory)
{
    Connect();
    // Only the owner may change a mode: the session makes its own.
    tab_.GetCommandQueue()->ProcessCommand(std::make_unique<CMkdirCommand>(CServerPath(wxS("/own"))));
    ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle(); }));
    tree_->Expand(Item("/"));
    ASSERT_TRUE(Item("/own").IsOk());
    Target("/own");
    const std::string failure = ks::test::WhileShown([this] { Command("ID_CHMOD"); }, [] {
        const std::string window = GuiSession::Get().Display().FindWindow("^Change file attributes$");
        ks::test::TypeInto("ID_NUMERIC", "750");
        ks::test::ClickControl(window, "wxID_OK");
    });
    EXPECT_EQ(failure, "");
    ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle(); }));
    EXPECT_TRUE(host_.Logged("Set permissions of '/own' to '750'"));
    struct stat st {};
    ASSERT_EQ(stat((home_ + "/own").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST_F(RemoteTreeHost, TheUrlOfADirectoryIsEncoded)
{
    Connect();
    Target("/with blank");
    Command("ID_GETURL");
    wxString text;
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject data;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
        wxTheClipboard->GetData(data);
        text = data.GetText();
    }
    wxTheClipboard->Close();
    EXPECT_EQ(text.utf8_string(),
              "ftp://" + ftp_->User() + "@127.0.0.1:" + std::to_string(ftp_->Port()) + "/with%20blank");
}

TEST_F(RemoteTreeHost, DirectoriesDraggedWithinTheTree)
{
    Connect("/sub/deeper/deepest");
    List("/");
    tree_->Expand(Item("/"));
    ks::test::MessageBoxRecorder boxes;
    // A press selects the item, which lists it; the drag starts from an
    // item already selected and listed, so that the tab is idle.
    // A selection made while the tab is busy is refused with a beep, so the
    // work of the step before (the rename and its relisting) ends first.
    auto pick = [this](const std::string& path) {
        ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle(); }));
        Select(path);
        ASSERT_TRUE(host_.RunUntil([&] { return tab_.IsRemoteIdle() && Current() == path; }, std::chrono::seconds(20)))
            << path << ": the tab shows " << Current() << ", the tree selects " << Selected();
    };

    // Onto itself: nothing at all.
    pick("/Apps");
    EXPECT_EQ(Drag(ItemPoint("/Apps"), ItemPoint("/Apps"), Dragging, [] { return !Dragging(); }), "");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(fs::is_directory(home_ + "/Apps"));

    // Into its own subdirectory: refused with a message.
    pick("/sub");
    EXPECT_EQ(Drag(ItemPoint("/sub"), ItemPoint("/sub/deeper"), Dragging,
                   [&boxes] { return !Dragging() && !boxes.boxes.empty(); }),
              "");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "A directory cannot be dragged into one of its subdirectories.");
    EXPECT_TRUE(fs::is_directory(home_ + "/sub/deeper"));

    // Onto another directory: moved there on the server.
    pick("/sub/deeper");
    const size_t before = host_.Log().size();
    EXPECT_EQ(Drag(ItemPoint("/sub/deeper"), ItemPoint("/Apps"), Dragging,
                   [this] { return !Dragging() && fs::is_directory(home_ + "/Apps/deeper"); }),
              "");
    size_t renames = 0;
    for (size_t i = before; i < host_.Log().size(); ++i) {
        renames += host_.Log()[i].find("Renaming '/sub/deeper' to '/Apps/deeper'") != std::string::npos;
    }
    EXPECT_EQ(renames, 1u);
    EXPECT_FALSE(fs::exists(home_ + "/sub/deeper"));

    // The top item is not dragged.
    pick("/");
    EXPECT_NE(Drag(ItemPoint("/"), ItemPoint("/Apps"), Dragging, [] { return true; }), "");
}

TEST_F(RemoteTreeHost, LocalFilesDroppedAreQueuedForUploadAndStayInPlace)
{
    Connect("/sub");
    tree_->Expand(Item("/sub"));
    ASSERT_TRUE(Item("/sub/deeper").IsOk());
    const std::string local = ks::test::MakeTempDir("drop");
    const std::vector<std::string> files{local + "/one.txt", local + "/two.txt"};
    for (const std::string& file : files) {
        std::ofstream(file) << "data";
    }
    auto* source = new ks::test::FileManagerWindow(files, wxPoint(400, 0));
    host_.RunUntil([source] { return source->IsShownOnScreen(); });
    const wxPoint from = source->GetScreenPosition() + wxPoint(100, 100);
    EXPECT_EQ(Drag(from, ItemPoint("/sub/deeper"), [source] { return source->dragging; },
                   [source] { return source->finished; }),
              "");
    EXPECT_EQ(queue_->GetQueueView()->GetFileCount(), 2);
    EXPECT_NE(source->result, wxDragMove);
    for (const std::string& file : files) {
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    source->Destroy();
}

}  // namespace
