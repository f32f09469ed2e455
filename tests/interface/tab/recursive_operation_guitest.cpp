// A tab's walk of remote trees in the test host, against the scripted FTP
// server (its command log shows what the walk sent) and proftpd: recursive
// deletes and permission changes, failed and cancelled listings, downloads
// that turn queue-only when processing stops, folder items for empty
// directories, and files dropped on the tab.

#include "host_session.h"

#include "engine/listing/directory_listing.h"
#include "engine/server.h"
#include "interface/app/message_box.h"
#include "interface/dialogs/chmod_dialog.h"
#include "interface/filters/filter_manager.h"
#include "interface/queue/file_item.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_view.h"
#include "interface/queue/server_item.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/recursive_operation.h"
#include "interface/tab/state.h"
#include "interface/tab/state_event_handler.h"
#include "interface/views/remote/remote_list_view.h"
#include "interface/views/remote_data_object.h"
#include "support/proftpd_peer.h"
#include "support/server_account.h"
#include "support/scripted_ftp_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using ks::test::AskGui;
using ks::test::GuiSession;

void Write(const std::string& file, const std::string& content)
{
    // Parent folders are made first, so a deep path such as "top/a/aa/x" is written in one call.
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

std::string Read(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every regular file below `root`, relative name to content.
std::map<std::string, std::string> Files(const std::string& root)
{
    std::map<std::string, std::string> files;
    // The default iterator does not enter linked directories, and links to files are skipped too.
    // So only real files count, keyed by relative path such as "sub/b.bin".
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            files[fs::relative(entry.path(), root).string()] = Read(entry.path().string());
        }
    }
    return files;
}

// Calls `action` after the handlers registered before it heard a listing.
class ListingWatcher final : public CStateEventHandler
{
public:
    ListingWatcher(CState& state, std::function<void(const CServerPath&)> action)
        : CStateEventHandler(&state)
        , action_(std::move(action))
    {
        // It hears only changes of the remote listing. A change with no listing yet does nothing,
        // else the action gets the current listing's path.
        state.RegisterHandler(this, STATECHANGE_REMOTE_DIR);
    }
    void OnStateChange(CState* state, t_statechange_notifications, const wxString&, const void*) override
    {
        if (auto listing = state->GetRemoteDir()) {
            action_(listing->m_path);
        }
    }

private:
    std::function<void(const CServerPath&)> action_;
};

class RecursiveOperationHost : public ::testing::Test
{
protected:
    RecursiveOperationHost()
    {
        filters_ = ks::test::MakeTempDir("filters");
        // One filter, on for remote entries: names holding "skipme". Walks
        // that take the remote side's active filters leave them out.
        Write(filters_ + "/filters.xml",
              "<?xml version=\"1.0\"?>\n<Kestrelon3><Filters><Filter><Name>Skip</Name><ApplyToFiles>1</ApplyToFiles>"
              "<ApplyToDirs>1</ApplyToDirs><MatchType>Any</MatchType><MatchCase>0</MatchCase><Conditions>"
              "<Condition><Type>0</Type><Condition>0</Condition><Value>skipme</Value></Condition></Conditions>"
              "</Filter></Filters><Sets Current=\"0\"><Set><Item><Local>0</Local><Remote>1</Remote></Item></Set>"
              "</Sets></Kestrelon3>\n");
        // The filter manager reads these files. The destructor sets empty names again, so later
        // tests do not pick up this filter.
        CFilterManager::SetStoreFiles(wxString::FromUTF8(filters_ + "/filters.xml"),
                                      wxString::FromUTF8(filters_ + "/defaultfilters.xml"));
        local_ = ks::test::MakeTempDir("local");
        // The local directory needs a trailing slash to form a folder path.
        tab_.SetLocalDir(wxString::FromUTF8(local_ + "/"));
        view_ = &host_.QueueView();
    }
    ~RecursiveOperationHost() override
    {
        // Destroy is deferred, so idle processing runs until the frame leaves the top-level window
        // list. The list view built on tab_ is then gone before the host_ and tab_ members are
        // destroyed.
        if (frame_) {
            frame_->Destroy();
            host_.RunUntil([this] {
                wxTheApp->ProcessIdle();
                return !wxTopLevelWindows.Find(frame_);
            });
        }
        CFilterManager::SetStoreFiles(wxString(), wxString());
    }

    // The scripted server over its own root; `configure` scripts it first.
    void StartScripted(const std::function<void(ks::test::ScriptedFtpPeer&)>& configure = {})
    {
        scripted_ = std::make_unique<ks::test::ScriptedFtpPeer>();
        root_ = scripted_->RootDir();
        // `configure` runs before Start, so replies, delays and disabled commands are in place for
        // the first command the client sends.
        if (configure) {
            configure(*scripted_);
        }
        scripted_->Start();
        SetServer(scripted_->Port(), scripted_->User(), scripted_->Password());
    }
    void StartProftpd()
    {
        ks::test::ProftpdPeer::Options o;
        o.tls = false;
        proftpd_ = std::make_unique<ks::test::ProftpdPeer>(o);
        root_ = proftpd_->HomeDir();
        proftpd_->Start();
        SetServer(proftpd_->Port(), proftpd_->User(), proftpd_->Password());
    }
    void SetServer(int port, const std::string& user, const std::string& password)
    {
        server_.SetProtocol(INSECURE_FTP);
        server_.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(port));
        server_.SetLogonType(NORMAL);
        server_.SetUser(wxString::FromUTF8(user), wxString::FromUTF8(password));
    }
    void Connect()
    {
        ASSERT_TRUE(host_.Connect(tab_, server_));
    }
    CRecursiveOperation& Walk() { return *tab_.GetRecursiveOperation(); }
    bool Idle()
    {
        // True once the tab's remote side reports idle within RunUntil's wait.
        return host_.RunUntil([this] { return tab_.IsRemoteIdle(); });
    }
    // Runs `mode` over `names` in the remote directory `parent`, each into
    // the local directory of its name, until the tab is idle again.
    void RunWalk(RecursiveOperationMode mode, const std::string& parent, const std::vector<std::string>& names,
                 bool link = false)
    {
        const CServerPath path(wxString::FromUTF8(parent));
        for (const std::string& name : names) {
            // Every directory is added before the walk starts; the walk then begins at `parent`
            // with an empty filter list.
            Walk().AddDirectory(path, wxString::FromUTF8(name), CLocalPath(wxString::FromUTF8(local_ + "/" + name + "/")),
                                link);
        }
        Walk().StartRecursiveOperation(mode, path, std::vector<CFilter>());
        // A walk that failed to start would leave the mode at recursive_none, and Idle would
        // return at once. So the start is checked first.
        ASSERT_NE(Walk().GetOperationMode(), recursive_none);
        ASSERT_TRUE(Idle());
        EXPECT_EQ(Walk().GetOperationMode(), recursive_none);
    }
    // The scripted server's command lines that start with one of `verbs`.
    std::vector<std::string> Sent(std::initializer_list<const char*> verbs) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : scripted_->Commands()) {
            for (const char* verb : verbs) {
                // rfind from position 0 matches only at the start of a line, so a verb inside an
                // argument is not counted.
                if (line.rfind(verb, 0) == 0) {
                    lines.push_back(line);
                }
            }
        }
        return lines;
    }
    // Every file item of the queue.
    std::vector<const CFileItem*> QueuedItems() const
    {
        std::vector<const CFileItem*> items;
        for (CServerItem* server : view_->GetServers()) {
            for (int i = 0; i < server->ChildCount(false); ++i) {
                // Only direct children of each server item that are file items. Folder items are
                // file items too; the empty-directory test tells them apart by type.
                if (auto* file = dynamic_cast<const CFileItem*>(server->ChildAt(i, false))) {
                    items.push_back(file);
                }
            }
        }
        return items;
    }
    bool QueueDone()
    {
        // Done when no files remain in the queue and none are active.
        return host_.RunUntil([this] { return view_->GetFileCount() == 0 && !view_->GetActiveCount(); });
    }
    // A remote list on a frame of its own, showing the tab.
    CRemoteListView& List()
    {
        if (!list_) {
            frame_ = new wxFrame(&host_.Frame(), wxID_ANY, "Remote list", wxPoint(0, 0), wxSize(600, 400));
            list_ = new CRemoteListView(frame_, tab_, view_);
            auto* sizer = new wxBoxSizer(wxVERTICAL);
            sizer->Add(list_, 1, wxEXPAND);
            frame_->SetSizer(sizer);
            frame_->Show();
            // Waits until the list is on screen, so selections and menu commands act on a shown
            // window.
            host_.RunUntil([this] { return list_->GetMainWindow()->IsShownOnScreen(); });
        }
        return *list_;
    }
    void SelectOnly(const std::string& name)
    {
        CRemoteListView& list = List();
        for (long row = 0; row < list.GetItemCount(); ++row) {
            const bool wanted = list.GetItemText(row, 0).utf8_string() == name;
            // The mask names both states: the wanted row gets them and every other row has them
            // cleared.
            list.SetItemState(row, wanted ? wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED : 0,
                              wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        }
    }
    void Command(const char* id)
    {
        // The menu command goes straight to the list's handler, with the list as the event's
        // source.
        wxCommandEvent command(wxEVT_MENU, XRCID(id));
        command.SetEventObject(list_);
        list_->GetEventHandler()->ProcessEvent(command);
    }

    // The comma expression starts the host GUI before host_ is built, since members are
    // initialized in declaration order; tab_ then comes from host_.
    bool gui_{(ks::test::StartHostGui(), true)};
    ks::test::TestHost host_;
    CState& tab_{host_.NewTab()};
    CQueueView* view_{};
    std::string filters_;
    std::string local_;
    std::string root_;
    std::unique_ptr<ks::test::ScriptedFtpPeer> scripted_;
    std::unique_ptr<ks::test::ProftpdPeer> proftpd_;
    CServer server_;
    wxFrame* frame_{};
    CRemoteListView* list_{};
};

TEST_F(RecursiveOperationHost, DeleteEmptiesEachDirectoryWithOneCommandBeforeRemovingIt)
{
    StartScripted();
    // One file per path, each holding its own relative name as content; keep.txt lies outside the
    // tree and must survive.
    for (const char* file : {"top/f1", "top/f2", "top/a/a1", "top/a/a2", "top/a/aa/x", "top/b/b1", "keep.txt"}) {
        Write(root_ + "/" + file, file);
    }
    fs::create_directories(root_ + "/top/empty");
    Connect();

    RunWalk(recursive_delete, "/", {"top"}, true);
    EXPECT_FALSE(fs::exists(root_ + "/top"));
    EXPECT_TRUE(fs::exists(root_ + "/keep.txt"));

    // Each directory's files go in one block before the directory goes;
    // children before their parents, the top last.
    std::vector<std::pair<std::string, std::string>> order;  // verb, directory
    CServerPath cwd;
    for (const std::string& line : Sent({"DELE", "RMD", "CWD"})) {
        const wxString argument = wxString::FromUTF8(line.substr(line.find(' ') + 1));
        if (line.rfind("CWD", 0) == 0) {
            // CWD arguments may be relative, so each one is resolved against the previous
            // directory.
            cwd.ChangePath(argument);
        }
        else if (line.rfind("DELE", 0) == 0) {
            // A DELE counts for the directory that was current when it was sent.
            order.emplace_back("DELE", cwd.GetPath().utf8_string());
        }
        else {
            // An RMD's argument is resolved against the current directory, giving the full path
            // removed.
            CServerPath removed = cwd;
            removed.ChangePath(argument);
            order.emplace_back("RMD", removed.GetPath().utf8_string());
        }
    }
    // Runs of equal pairs collapse into one. "DELE /top, DELE /top, RMD /top/a" becomes "DELE
    // /top, RMD /top/a", so a directory's files split into two blocks would show two DELE entries.
    order.erase(std::unique(order.begin(), order.end()), order.end());
    std::vector<std::string> removed;
    std::set<std::string> emptied;
    for (const auto& [verb, dir] : order) {
        if (verb == "DELE") {
            // A failed insert means this directory already had a block of deletes earlier.
            EXPECT_TRUE(emptied.insert(dir).second) << dir << ": its files in more than one block";
            continue;
        }
        removed.push_back(dir);
    }
    for (const std::string& dir : removed) {
        for (const std::string& later : removed) {
            // For each pair where `later` lies below `dir`, the deeper path must come first, e.g.
            // "/top/a/aa" before "/top/a".
            if (later.rfind(dir + "/", 0) == 0) {
                EXPECT_LT(std::find(removed.begin(), removed.end(), later) - removed.begin(),
                          std::find(removed.begin(), removed.end(), dir) - removed.begin())
                    << later << " after its parent " << dir;
            }
        }
    }
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
              (std::set<std::string>{"/top", "/top/a", "/top/a/aa", "/top/b", "/top/empty"}));
    ASSERT_FALSE(removed.empty());
    EXPECT_EQ(removed.back(), "/top");
    // "/top/empty" is removed but never emptied, having no files.
    EXPECT_EQ(emptied, (std::set<std::string>{"/top", "/top/a", "/top/a/aa", "/top/b"}));
    // A directory's files went before the directory.
    for (const std::string& dir : emptied) {
        const auto dele = std::find(order.begin(), order.end(), std::make_pair(std::string("DELE"), dir));
        const auto rmd = std::find(order.begin(), order.end(), std::make_pair(std::string("RMD"), dir));
        EXPECT_LT(dele - order.begin(), rmd - order.begin()) << dir;
    }
    // The final directory is listed again.
    ASSERT_TRUE(tab_.GetRemoteDir());
    // After the walk the tab lists "/", the directory it started from.
    EXPECT_EQ(tab_.GetRemotePath().GetPath(), "/");
}

TEST_F(RecursiveOperationHost, PermissionsThroughTheDialogForAllFilesOrDirectories)
{
    struct Case
    {
        const char* apply;
        // The commands expected for this case, each with the entry's full path.
        std::set<std::string> sent;
    };
    // "x40" keeps each entry's own owner digit, as the dialog gives it.
    const Case cases[] = {
        {"ID_APPLYALL",
         {"SITE CHMOD 740 /d1", "SITE CHMOD 740 /d1/f1", "SITE CHMOD 640 /d1/f2", "SITE CHMOD 740 /d1/sub",
          "SITE CHMOD 640 /d1/sub/f3"}},
        {"ID_APPLYFILES", {"SITE CHMOD 740 /d1/f1", "SITE CHMOD 640 /d1/f2", "SITE CHMOD 640 /d1/sub/f3"}},
        {"ID_APPLYDIRS", {"SITE CHMOD 740 /d1", "SITE CHMOD 740 /d1/sub"}},
    };
    // Its machine-readable listings write modes as "(0o755)": the plain
    // listing gives them as servers do.
    StartScripted([](ks::test::ScriptedFtpPeer& peer) {
        peer.Disable("MLSD");
        peer.Disable("MLST");
    });
    for (const char* file : {"d1/f1", "d1/f2", "d1/sub/f3"}) {
        Write(root_ + "/" + file, file);
    }
    List();
    Connect();
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.apply);
        // Modes are reset before each case, since the previous case changed them. d1 and f1 start
        // with owner digit 7, f2 and f3 with 6.
        for (const auto& [name, mode] : std::map<std::string, fs::perms>{
                 {"d1", fs::perms(0755)}, {"d1/f1", fs::perms(0755)}, {"d1/f2", fs::perms(0644)},
                 {"d1/sub", fs::perms(0755)}, {"d1/sub/f3", fs::perms(0644)}}) {
            fs::permissions(root_ + "/" + name, mode);
        }
        // Refreshed so the listing and the dialog see the modes just reset.
        ASSERT_TRUE(tab_.RefreshRemote());
        ASSERT_TRUE(Idle());
        // Waits for rows beyond the first before d1 is selected.
        ASSERT_TRUE(host_.RunUntil([this] { return list_->GetItemCount() > 1; }));
        SelectOnly("d1");
        const std::string failure = ks::test::WhileShown([this] { Command("ID_CHMOD"); }, [&] {
            const std::string window = GuiSession::Get().Display().FindWindow("^Change file attributes$");
            ks::test::TypeInto("ID_NUMERIC", "x40");
            ks::test::ClickControl(window, "ID_RECURSE");
            // After ticking recurse, waits up to ten seconds for the apply choices to be enabled
            // before picking one.
            ks::test::PollUntil([] { return AskGui<bool>([] { return ks::test::TopControl("ID_APPLYFILES")->IsEnabled(); }); },
                                std::chrono::seconds(10));
            ks::test::ClickControl(window, c.apply);
            if (std::string(c.apply) == "ID_APPLYFILES") {
                GuiSession::Get().Display().Screenshot(window, "chmod-recursive-files");
            }
            ks::test::ClickControl(window, "wxID_OK");
        });
        EXPECT_EQ(failure, "");
        ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && Walk().GetOperationMode() == recursive_none; }));

        std::set<std::string> sent;
        CServerPath cwd;
        const std::vector<std::string> lines = Sent({"SITE CHMOD", "CWD"});
        // Earlier cases' commands stay in the log. Every CWD is replayed from the start to keep
        // cwd right, but only SITE CHMOD lines at index seen or later count for this case.
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("CWD ", 0) == 0) {
                cwd.ChangePath(wxString::FromUTF8(lines[i].substr(4)));
                continue;
            }
            // "SITE CHMOD mode name", the name relative to the directory.
            std::istringstream words(lines[i]);
            std::string site, chmod, mode, name;
            words >> site >> chmod >> mode >> name;
            wxString file = wxString::FromUTF8(name);
            CServerPath dir = cwd;
            // The name is resolved against cwd and written as a full path, e.g. "f3" after "CWD
            // /d1/sub" gives "/d1/sub/f3".
            dir.ChangePath(file, true);
            if (i >= seen) {
                sent.insert("SITE CHMOD " + mode + " " + dir.FormatFilename(file).utf8_string());
            }
        }
        seen = lines.size();
        EXPECT_EQ(sent, c.sent);
    }
    // Left by the last, directories-only case: sub took 0740, while f2 kept its reset 0644.
    EXPECT_EQ(fs::status(root_ + "/d1/sub").permissions(), fs::perms(0740));
    EXPECT_EQ(fs::status(root_ + "/d1/f2").permissions(), fs::perms(0644)) << "directories only";
}

TEST_F(RecursiveOperationHost, FailedListingsAreRetriedOnceAndCancelledOnesEndTheWalk)
{
    StartScripted([](ks::test::ScriptedFtpPeer& peer) {
        // Both the absolute and the relative form fail, whichever the engine sends.
        peer.Reply("CWD /top/bad", "550 Not today");
        peer.Reply("CWD bad", "550 Not today");
        // The second walk's first listing is still under way when it is
        // cancelled, however long the test takes to get there.
        peer.Delay("CWD fresh", 600);
    });
    for (const char* file : {"top/a/a.txt", "top/bad/b.txt", "top/c/c.txt", "fresh/x/x.txt"}) {
        Write(root_ + "/" + file, file);
    }
    Connect();

    RunWalk(recursive_queue_download, "/", {"top"});
    std::vector<std::string> queued;
    for (const CFileItem* item : QueuedItems()) {
        queued.push_back(item->GetRemotePath().GetPath().utf8_string() + "/" + item->GetSourceFile().utf8_string());
    }
    std::sort(queued.begin(), queued.end());
    // bad's file is missing because its listing failed on both tries; the walk went on to c.
    EXPECT_EQ(queued, (std::vector<std::string>{"/top/a/a.txt", "/top/c/c.txt"}));
    size_t attempts = 0;
    for (const std::string& line : scripted_->Commands()) {
        // Both forms are counted together; 2 means one attempt and one retry.
        attempts += line == "CWD /top/bad" || line == "CWD bad";
    }
    EXPECT_EQ(attempts, 2u);

    // Cancelled while its first listing runs (a directory the engine has
    // not listed yet): the walk ends, the tab idles.
    const size_t before = scripted_->Commands().size();
    Walk().AddDirectory(CServerPath(wxS("/")), wxS("fresh"), CLocalPath(wxString::FromUTF8(local_ + "/again/")));
    Walk().StartRecursiveOperation(recursive_queue_download, CServerPath(wxS("/")), std::vector<CFilter>());
    // The delayed CWD keeps the tab busy, so it cannot be idle straight after the start.
    ASSERT_FALSE(tab_.IsRemoteIdle());
    tab_.GetCommandQueue()->Cancel();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Walk().GetOperationMode(), recursive_none);
    for (size_t i = before; i < scripted_->Commands().size(); ++i) {
        // No later command mentions an "x": the walk never went on into fresh's folder or its
        // file.
        EXPECT_EQ(scripted_->Commands()[i].find("x"), std::string::npos) << scripted_->Commands()[i];
    }
    // Still only the two items from the first walk.
    EXPECT_EQ(QueuedItems().size(), 2u);
}

TEST_F(RecursiveOperationHost, QueueOnlyWalkQueuesFolderItemsForEmptyDirectories)
{
    StartScripted();
    Write(root_ + "/top/a/file.txt", "x");
    fs::create_directories(root_ + "/top/empty");
    fs::create_directories(root_ + "/top/a/hollow");
    Connect();

    RunWalk(recursive_queue_download, "/", {"top"});
    std::set<std::string> folders;
    std::set<std::string> files;
    for (const CFileItem* item : QueuedItems()) {
        EXPECT_TRUE(item->queued());
        if (item->GetType() == QueueItemType_Folder) {
            folders.insert(item->GetLocalPath().GetPath().utf8_string());
        }
        else {
            files.insert(item->GetLocalPath().GetPath().utf8_string() + item->GetLocalFile().utf8_string());
        }
    }
    // Folder items carry the local path, with its trailing slash, of each directory that holds no
    // file.
    EXPECT_EQ(folders, (std::set<std::string>{local_ + "/top/empty/", local_ + "/top/a/hollow/"}));
    EXPECT_EQ(files, (std::set<std::string>{local_ + "/top/a/file.txt"}));
    // Queue-only: no local folder is made for the tree.
    EXPECT_FALSE(fs::exists(local_ + "/top")) << "nothing made locally";
    // The walk left the queue's processing off.
    EXPECT_EQ(view_->GetProcessingMode(), 0);
}

TEST_F(RecursiveOperationHost, ProcessingSwitchedOffDuringADownloadQueuesTheRest)
{
    StartScripted();
    Write(root_ + "/top/first/one.txt", "1");
    Write(root_ + "/top/second/two.txt", "2");
    Connect();

    // Right after the walk handled its first directory, processing stops.
    ListingWatcher watcher(tab_, [this](const CServerPath& path) {
        // Stops the queue once, while it is still active. Later listings find it inactive and
        // leave it alone.
        if (path.GetPath() == wxS("/top/first") && view_->IsActive()) {
            view_->SetActive(false);
        }
    });
    RunWalk(recursive_download, "/", {"top"});
    // Waits for the active transfers to drain before the items are checked.
    ASSERT_TRUE(host_.RunUntil([this] { return !view_->GetActiveCount(); }));
    EXPECT_EQ(view_->GetProcessingMode(), 0) << "the rest of the walk restarted the queue";
    bool secondQueued = false;
    for (const CFileItem* item : QueuedItems()) {
        if (item->GetSourceFile() == wxS("two.txt")) {
            secondQueued = item->queued();
        }
    }
    EXPECT_TRUE(secondQueued);
    // two.txt was queued but stays untransferred.
    EXPECT_FALSE(fs::exists(local_ + "/top/second/two.txt"));
}

// The action after completion waits while a download walk still runs (its
// files are not all queued yet) and runs once when the walk and the queue
// have ended; a queue-only walk transfers nothing and holds nothing back.
TEST_F(RecursiveOperationHost, ActionAfterCompletionWaitsForTheDownloadWalk)
{
    StartScripted([](ks::test::ScriptedFtpPeer& ftp) {
        // Slow listings: the first file is done before the walk ends.
        ftp.Delay("MLSD", 0.3);
    });
    Write(root_ + "/top/first/one.txt", "1");
    Write(root_ + "/top/second/two.txt", "2");
    Connect();
    struct Seen
    {
        bool walking;
        bool bothDownloaded;
    };
    std::vector<Seen> seen;
    // Records at each message whether the walk still ran and whether both files were there.
    // Returning wxOK means no box waits for a click.
    SetMessageBoxHook([&](const wxString&, const wxString&, long) {
        seen.push_back({Walk().GetOperationMode() != recursive_none,
                        fs::exists(local_ + "/top/first/one.txt") && fs::exists(local_ + "/top/second/two.txt")});
        return wxOK;
    });
    struct Unhook
    {
        // Removes the hook when the test ends, even when an assertion returns from it early.
        ~Unhook() { SetMessageBoxHook({}); }
    } unhook;
    const auto chooseMessage = [this] {
        wxCommandEvent event(wxEVT_MENU, XRCID("ID_ACTIONAFTER_SHOWMESSAGE"));
        event.SetEventObject(view_);
        event.SetInt(1);
        view_->GetEventHandler()->ProcessEvent(event);
        ASSERT_EQ(view_->GetActionAfter(), CQueueView::ActionAfter_ShowMessage);
    };
    const auto startWalk = [this](RecursiveOperationMode mode) {
        Walk().AddDirectory(CServerPath(wxS("/")), wxS("top"), CLocalPath(wxString::FromUTF8(local_ + "/top/")));
        Walk().StartRecursiveOperation(mode, CServerPath(wxS("/")), std::vector<CFilter>());
        ASSERT_EQ(Walk().GetOperationMode(), mode);
    };

    chooseMessage();
    startWalk(recursive_download);
    // Asked to run while the download walk still runs, the action holds back: no message yet, and
    // the choice stays set.
    view_->RunActionAfter(false);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(view_->GetActionAfter(), CQueueView::ActionAfter_ShowMessage);
    ASSERT_TRUE(host_.RunUntil([&] { return !seen.empty() && tab_.IsRemoteIdle() && !view_->GetActiveCount(); }));
    // Pending events run too, so a second message would show up before the count is checked.
    host_.RunPending();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].walking);
    EXPECT_TRUE(seen[0].bothDownloaded);
    // The action ran once and then reset to none.
    EXPECT_EQ(view_->GetActionAfter(), CQueueView::ActionAfter_None);

    // A queue-only walk: the action runs while it walks.
    fs::remove_all(local_ + "/top");
    chooseMessage();
    startWalk(recursive_queue_download);
    view_->RunActionAfter(false);
    // A queue-only walk holds nothing back: the message comes at once.
    EXPECT_EQ(seen.size(), 2u);
    ASSERT_TRUE(Idle());
    // Both files are queued, the queue is off and nothing was downloaded.
    EXPECT_EQ(view_->GetFileCount(), 2);
    EXPECT_FALSE(view_->IsActive());
    EXPECT_FALSE(fs::exists(local_ + "/top"));
}

TEST_F(RecursiveOperationHost, DownloadOfATreeWithALinkCycleIsByteExact)
{
    StartProftpd();
    std::string binary;
    for (int i = 0; i < 70000; ++i) {
        // Since 7 and 256 share no factor, the 70000 bytes cycle through every byte value, and the
        // file is longer than 65536 bytes.
        binary.push_back(static_cast<char>(i * 7 % 256));
    }
    // Mixed CRLF and LF endings must arrive unchanged, which a line-ending conversion would break.
    Write(root_ + "/tree/a.txt", "alpha\r\nbeta\n");
    Write(root_ + "/tree/sub/b.bin", binary);
    Write(root_ + "/tree/sub/deeper/c.txt", "gamma");
    // The colon is not allowed in a local name, so this file must arrive as "x_y.txt".
    Write(root_ + "/tree/x:y.txt", "replaced");
    fs::create_directories(root_ + "/tree/empty");
    // A link from sub back to tree, so following it would walk the tree again.
    fs::create_directory_symlink("..", root_ + "/tree/sub/loop");
    ks::test::GiveToServers(root_ + "/tree");
    Connect();

    RunWalk(recursive_download, "/", {"tree"});
    ASSERT_TRUE(QueueDone());
    std::map<std::string, std::string> expected = Files(root_ + "/tree");
    // The expected local tree is the remote one with the colon name replaced.
    expected["x_y.txt"] = expected["x:y.txt"];
    expected.erase("x:y.txt");
    EXPECT_EQ(Files(local_ + "/tree"), expected);
    EXPECT_TRUE(fs::is_directory(local_ + "/tree/empty"));
    // The walk did not follow the loop back into a copy of sub.
    EXPECT_FALSE(fs::exists(local_ + "/tree/sub/loop/sub"));
}

TEST_F(RecursiveOperationHost, DroppedRemoteEntriesAreDownloadedInsideTheTarget)
{
    StartProftpd();
    Write(root_ + "/src/plain.txt", "plain");
    Write(root_ + "/src/d:ir/inner.txt", "inner");
    Write(root_ + "/src/dir/deep.txt", "deep");
    Write(root_ + "/src/dir/skipme.txt", "filtered");
    Write(root_ + "/src/dir/skipme/inside.txt", "filtered");
    ks::test::GiveToServers(root_ + "/src");
    Connect();
    const std::string target = local_ + "/target";
    fs::create_directories(target);
    auto drag = [this](std::initializer_list<std::pair<const char*, bool>> entries) {
        auto data = std::make_unique<CRemoteDataObject>(server_, CServerPath(wxS("/src")));
        for (const auto& [name, dir] : entries) {
            // Directories get size -1, files a size of 5.
            data->AddFile(wxString::FromUTF8(name), dir, dir ? -1 : 5, false);
        }
        data->Finalize();
        return data;
    };

    // A directory is refused while the tab is busy; its files wait too.
    ASSERT_TRUE(tab_.RefreshRemote());
    // The refresh keeps the tab busy for the drops that follow.
    ASSERT_FALSE(tab_.IsRemoteIdle());
    // Refused as a whole: not even plain.txt is queued.
    EXPECT_FALSE(tab_.DownloadDroppedFiles(*drag({{"plain.txt", false}, {"dir", true}}),
                                           CLocalPath(wxString::FromUTF8(target + "/"))));
    EXPECT_EQ(view_->GetFileCount(), 0);
    // Files alone are queued while it is busy.
    EXPECT_TRUE(tab_.DownloadDroppedFiles(*drag({{"plain.txt", false}}), CLocalPath(wxString::FromUTF8(target + "/"))));
    EXPECT_EQ(view_->GetFileCount(), 1);
    ASSERT_TRUE(Idle());
    // An empty drop is accepted and does nothing.
    EXPECT_TRUE(tab_.DownloadDroppedFiles(*drag({}), CLocalPath(wxString::FromUTF8(target + "/"))));

    // The ".." entry adds nothing inside the target or beside it, as the checks below show.
    EXPECT_TRUE(tab_.DownloadDroppedFiles(*drag({{"dir", true}, {"d:ir", true}, {"..", true}}),
                                          CLocalPath(wxString::FromUTF8(target + "/"))));
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(QueueDone());
    // The remote side's filter left its names out.
    const std::map<std::string, std::string> expected = {
        {"plain.txt", "plain"}, {"dir/deep.txt", "deep"}, {"d_ir/inner.txt", "inner"}};
    // plain.txt comes from the earlier drop. The filter left out skipme.txt and the skipme folder,
    // and "d:ir" arrived as "d_ir".
    EXPECT_EQ(Files(target), expected);
    // Nothing landed beside the target.
    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator(local_)) {
        beside.insert(entry.path().filename().string());
    }
    EXPECT_EQ(beside, (std::set<std::string>{"target"}));
}

TEST_F(RecursiveOperationHost, DroppedLocalFilesAndDirectoriesAreUploadedIntoTheTarget)
{
    StartProftpd();
    fs::create_directories(root_ + "/in");
    ks::test::GiveToServers(root_ + "/in");
    Connect();
    Write(local_ + "/up.txt", "uploaded");
    Write(local_ + "/folder/one.txt", "one");
    Write(local_ + "/folder/deeper/two.txt", "two");
    Write(local_ + "/root.txt", "at the root");
    wxArrayString first;
    for (const char* name : {"/up.txt", "/missing.txt", "/folder"}) {
        first.push_back(wxString::FromUTF8(local_ + name));
    }
    // The drop also holds a missing file and "/"; the checks below look only at up.txt and the
    // folder.
    first.push_back(wxS("/"));

    tab_.UploadDroppedFiles(first, CServerPath(wxS("/in")), false);
    // The folder is scanned on its own thread, then uploaded.
    ASSERT_TRUE(host_.RunUntil([this] { return !view_->GetQueuedFolderCount(); }));
    // After the scan the queue may be off; turning it on lets the uploads run.
    if (!view_->IsActive()) {
        view_->SetActive(true);
    }
    ASSERT_TRUE(QueueDone());
    EXPECT_EQ(Read(root_ + "/in/up.txt"), "uploaded");
    EXPECT_EQ(Files(root_ + "/in/folder"), Files(local_ + "/folder"));

    // Relative to the shown listing: ".." at the root stays at the root.
    ASSERT_TRUE(tab_.ChangeRemoteDir(CServerPath(wxS("/"))));
    ASSERT_TRUE(Idle());
    wxArrayString second;
    second.push_back(wxString::FromUTF8(local_ + "/root.txt"));
    // ".." is taken relative to the shown listing "/" and stays there, so root.txt lands at the
    // server root.
    tab_.UploadDroppedFiles(second, wxS(".."), false);
    ASSERT_TRUE(QueueDone());
    EXPECT_EQ(Read(root_ + "/root.txt"), "at the root");
}

}  // namespace
