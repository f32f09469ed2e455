// Remote entries dragged onto the queued-files list with the real pointer:
// the program's own entries are queued for download into the current tab's
// local directory (a directory walked, nothing transferred), a drag of
// another instance is refused with its message, and a local directory that
// cannot be written refuses the drag, or beeps when it became read-only
// during the drag.

#include "host_session.h"
#include "message_box_recorder.h"
#include "pointer_drag.h"

#include "engine/local/local_path.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/filters/filter_manager.h"
#include "interface/queue/file_item.h"
#include "interface/queue/queue_view.h"
#include "interface/queue/server_item.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/state.h"
#include "interface/views/drag_drop_manager.h"
#include "interface/views/remote/remote_list_view.h"
#include "interface/views/remote_data_object.h"
#include "support/peer_process.h"
#include "support/private_environment.h"
#include "support/root_cases.h"
#include "support/scripted_ftp_peer.h"
#include "support/small_tmpfs.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>

#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bell_listener.h"

namespace {

namespace fs = std::filesystem;
using ks::test::AskGui;
using ks::test::GuiSession;

class QueueDrops : public ::testing::Test
{
protected:
    QueueDrops()
    {
        filters_ = ks::test::MakeTempDir("filters");
        CFilterManager::SetStoreFiles(wxString::FromUTF8(filters_ + "/filters.xml"),
                                      wxString::FromUTF8(filters_ + "/defaultfilters.xml"));
        const fs::path root(ftp_.RootDir());
        std::ofstream(root / "a.bin") << "aaa";
        fs::create_directories(root / "dir" / "deeper");
        std::ofstream(root / "dir" / "c.bin") << "c";
        std::ofstream(root / "dir" / "deeper" / "d.bin") << "d";
        ftp_.Start();
        server_.SetProtocol(INSECURE_FTP);
        server_.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(ftp_.Port()));
        server_.SetLogonType(NORMAL);
        server_.SetUser(wxString::FromUTF8(ftp_.User()), wxString::FromUTF8(ftp_.Password()));

        // The queue on the host's frame, the remote list below it.
        view_ = &host_.QueueView();
        host_.Frame().SetSize(0, 0, 800, 560);
        frame_ = new wxFrame(&host_.Frame(), wxID_ANY, "Remote list", wxPoint(0, 580), wxSize(800, 180));
        list_ = new CRemoteListView(frame_, tab_, view_);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(list_, 1, wxEXPAND);
        frame_->SetSizer(sizer);
        frame_->Show();
        frame_->Layout();
        host_.RunUntil([this] { return list_->GetMainWindow()->IsShownOnScreen(); });
        CContextManager::Get()->SetCurrentContext(&tab_);
    }

    ~QueueDrops() override
    {
        frame_->Destroy();
        host_.RunUntil([this] {
            wxTheApp->ProcessIdle();
            return !wxTopLevelWindows.Find(frame_);
        });
        CFilterManager::SetStoreFiles(wxString(), wxString());
    }

    void Connect(const std::string& localDir)
    {
        tab_.SetLocalDir(CLocalPath(wxString::FromUTF8(localDir + "/")));
        ASSERT_TRUE(tab_.Connect(server_, CServerPath(wxS("/"))));
        ASSERT_TRUE(host_.RunUntil([this] { return tab_.IsRemoteIdle() && Row("dir") != -1; }));
    }

    long Row(const std::string& name) const
    {
        for (long row = 0; row < list_->GetItemCount(); ++row) {
            if (list_->GetItemText(row, 0).utf8_string() == name) {
                return row;
            }
        }
        return -1;
    }
    void Select(const std::set<std::string>& names)
    {
        for (long row = 0; row < list_->GetItemCount(); ++row) {
            const bool wanted = names.count(list_->GetItemText(row, 0).utf8_string()) > 0;
            list_->SetItemState(row, wanted ? wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED : 0,
                                wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        }
    }
    wxPoint RowPoint(const std::string& name) const
    {
        wxRect rect;
        list_->GetItemRect(Row(name), rect);
        return list_->ClientToScreen(rect.GetPosition() + wxPoint(30, rect.height / 2));
    }
    // Inside the queue's list, left of where another instance's window
    // stands.
    wxPoint QueuePoint() const
    {
        const wxRect rect = view_->GetMainWindow()->GetScreenRect();
        return wxPoint(rect.x + 150, rect.y + rect.height / 2);
    }

    // Every queued file: local path and name, each a download not started.
    std::set<std::string> Queued() const
    {
        std::set<std::string> files;
        for (CServerItem* server : view_->GetServers()) {
            for (int i = 0; i < server->ChildCount(false); ++i) {
                auto* item = static_cast<CFileItem*>(server->ChildAt(i, false));
                EXPECT_TRUE(item->Download());
                EXPECT_TRUE(item->queued());
                files.insert(item->GetLocalPath().GetPath().utf8_string() + item->GetLocalFile().utf8_string());
            }
        }
        return files;
    }

    bool gui_{(ks::test::StartHostGui(), true)};
    ks::test::TestHost host_;
    CState& tab_{host_.NewTab()};
    std::string filters_;
    ks::test::ScriptedFtpPeer ftp_;
    CServer server_;
    CQueueView* view_{};
    wxFrame* frame_{};
    CRemoteListView* list_{};
};

TEST_F(QueueDrops, OwnRemoteEntriesAreQueuedForTheLocalDirectory)
{
    const std::string target = fs::canonical(ks::test::MakeTempDir("target")).string();
    Connect(target);
    Select({"a.bin", "dir"});
    EXPECT_EQ(ks::test::PointerDrag(RowPoint("a.bin"), QueuePoint(),
                                    [this] { return view_->GetFileCount() == 3 && tab_.IsRemoteIdle(); }),
              "");
    EXPECT_EQ(Queued(), (std::set<std::string>{target + "/a.bin", target + "/dir/c.bin", target + "/dir/deeper/d.bin"}));
    EXPECT_FALSE(view_->IsActive());
    EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(QueueDrops, ADragOfAnotherInstanceIsRefused)
{
    const std::string target = ks::test::MakeTempDir("target");
    Connect(target);
    // The document this process would send for the tab's own server: from
    // another process it is still another instance's.
    CRemoteDataObject forged(server_, CServerPath(wxS("/")));
    forged.AddFile(wxS("a.bin"), false, 3, false);
    forged.Finalize();
    ks::test::PrivateEnvironment env;
    ks::test::PeerProcess other("other-instance", ks::test::MakeTempDir("other"));
    ks::test::StartOtherInstance(env, other, forged.GetDocument());
    ks::test::MessageBoxRecorder boxes;
    const wxPoint into = QueuePoint();
    const std::string failure = ks::test::AsUser([&] {
        ks::test::DragFromOtherInstance(other, into, [&] { return !boxes.boxes.empty(); });
    });
    ASSERT_EQ(failure, "") << other.Stderr();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Drag&drop between different instances of Kestrelon has not been implemented yet.");
    EXPECT_EQ(view_->GetFileCount(), 0);
}

// Remounts the tmpfs read-only when the drop arrives: after the list has
// accepted the drag over it, before it takes the data.
gboolean RemountOnDrop(GSignalInvocationHint*, guint, const GValue*, gpointer data)
{
    static_cast<ks::test::SmallTmpfs*>(data)->Remount(true);
    return TRUE;  // the test removes it
}

KS_CASES_NEED_ROOT("QueueDrops.AReadOnlyLocalDirectoryTakesNothing", ks::test::kSmallTmpfsNeedsRoot);

TEST_F(QueueDrops, AReadOnlyLocalDirectoryTakesNothing)
{
    ks::test::SmallTmpfs tmpfs;
    if (!tmpfs.Mount()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << tmpfs.Error();
    }
    Connect(tmpfs.Dir());
    Select({"a.bin"});
    const auto dragEnded = [] { return CDragDropManager::Get() == nullptr; };

    // Read-only before the drag: the list refuses it while it passes over.
    ASSERT_TRUE(tmpfs.Remount(true)) << tmpfs.Error();
    EXPECT_EQ(ks::test::PointerDrag(RowPoint("a.bin"), QueuePoint(), dragEnded), "");
    EXPECT_EQ(view_->GetFileCount(), 0);

    // Read-only by the time of the drop: a beep.
    ASSERT_TRUE(tmpfs.Remount(false)) << tmpfs.Error();
    ks::test::BellListener bells;
    const int before = bells.Count();
    const gulong hook = g_signal_add_emission_hook(g_signal_lookup("drag-drop", GTK_TYPE_WIDGET), 0, RemountOnDrop,
                                                   &tmpfs, nullptr);
    const std::string failure =
        ks::test::PointerDrag(RowPoint("a.bin"), QueuePoint(), [&] { return dragEnded() && bells.Count() > before; });
    g_signal_remove_emission_hook(g_signal_lookup("drag-drop", GTK_TYPE_WIDGET), hook);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(view_->GetFileCount(), 0);
    EXPECT_TRUE(fs::is_empty(tmpfs.Dir()));
}

}  // namespace
