// The columns of the local list, the remote list and the queue at a first
// start (no widths stored), in the toolkit's font: the headers, a short file
// name and a date are not cut. Widths the user left stay as they are.

#include "host_session.h"

#include "engine/local/local_path.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/filters/filter_manager.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_view.h"
#include "interface/tab/state.h"
#include "interface/views/local/local_list_view.h"
#include "interface/views/remote/remote_list_view.h"
#include "support/proftpd_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ks::test::GuiSession;

const char kName[] = "ks-hist.txt";

// What the generic list takes from a column's width before its text: a
// margin, and the icon with its gap where the column shows one.
constexpr int kTextMargin = 8;
constexpr int kIconAndGap = 16 + 5;

class ColumnWidths : public ::testing::Test
{
protected:
    ColumnWidths()
    {
        filters_ = ks::test::MakeTempDir("filters");
        CFilterManager::SetStoreFiles(wxString::FromUTF8(filters_ + "/filters.xml"),
                                      wxString::FromUTF8(filters_ + "/defaultfilters.xml"));
        ks::test::ProftpdPeer::Options o;
        o.tls = false;
        ftp_ = std::make_unique<ks::test::ProftpdPeer>(o);
        std::ofstream(ftp_->HomeDir() + "/" + kName) << "remote";
        ftp_->Start();
        server_.SetProtocol(INSECURE_FTP);
        server_.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(ftp_->Port()));
        server_.SetLogonType(NORMAL);
        server_.SetUser(wxString::FromUTF8(ftp_->User()), wxString::FromUTF8(ftp_->Password()));
        local_ = fs::canonical(ks::test::MakeTempDir("local")).string();
        std::ofstream(local_ + "/" + kName) << "local";
    }

    ~ColumnWidths() override
    {
        if (frame_) {
            frame_->Destroy();
            host_.RunUntil([this] {
                wxTheApp->ProcessIdle();
                return !wxTopLevelWindows.Find(frame_);
            });
        }
        CFilterManager::SetStoreFiles(wxString(), wxString());
    }

    // The two lists side by side above the queue, as the main window has
    // them; the local list shows the local folder, the remote one the
    // server's, and the queue one download.
    void Build()
    {
        frame_ = new wxFrame(&host_.Frame(), wxID_ANY, "Columns", wxPoint(0, 0), wxSize(1000, 560));
        queue_ = new CQueue(frame_, frame_, &host_.RequestQueue());
        local_list_ = new CLocalListView(frame_, tab_, queue_->GetQueueView());
        remote_list_ = new CRemoteListView(frame_, tab_, queue_->GetQueueView());
        auto* lists = new wxBoxSizer(wxHORIZONTAL);
        for (wxWindow* list : std::initializer_list<wxWindow*>{local_list_, remote_list_}) {
            // Half the width each, as the main window's splitter gives them.
            list->SetMinSize(wxSize(0, 0));
            lists->Add(list, 1, wxEXPAND);
        }
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(lists, 3, wxEXPAND);
        sizer->Add(queue_, 2, wxEXPAND);
        frame_->SetSizer(sizer);
        frame_->Show();
        frame_->Layout();
        ASSERT_TRUE(host_.RunUntil([this] { return remote_list_->GetMainWindow()->IsShownOnScreen(); }));

        tab_.SetLocalDir(CLocalPath(wxString::FromUTF8(local_ + "/")));
        ASSERT_TRUE(tab_.Connect(server_, CServerPath(wxS("/"))));
        ASSERT_TRUE(host_.RunUntil([this] {
            return tab_.IsRemoteIdle() && Row(remote_list_, kName) != -1 && Row(local_list_, kName) != -1;
        }));
        CQueueView* view = queue_->GetQueueView();
        view->QueueFile(true, true, wxString::FromUTF8(kName), wxString(),
                        CLocalPath(wxString::FromUTF8(local_ + "/")), CServerPath(wxS("/")), server_, 6);
        view->FinishQueueing(false);
        ASSERT_TRUE(host_.RunUntil([view] { return view->GetItemCount() == 2; }));
    }

    static long Row(const wxListCtrl* list, const std::string& name)
    {
        for (long row = 0; row < list->GetItemCount(); ++row) {
            if (list->GetItemText(row, 0).utf8_string() == name) {
                return row;
            }
        }
        return -1;
    }
    static std::vector<int> Widths(const wxListCtrl* list)
    {
        std::vector<int> widths;
        for (int col = 0; col < list->GetColumnCount(); ++col) {
            widths.push_back(list->GetColumnWidth(col));
        }
        return widths;
    }

    // Every header and the texts of `row` in the columns `texts` fit their
    // columns; each column is at least as wide as described.
    static void ExpectNothingCut(wxListCtrl* list, long row, const std::vector<int>& described,
                                 const std::vector<int>& texts, bool icons)
    {
        ASSERT_EQ(list->GetColumnCount(), static_cast<int>(described.size()));
        for (int col = 0; col < list->GetColumnCount(); ++col) {
            const int width = list->GetColumnWidth(col);
            EXPECT_GE(width, described[static_cast<size_t>(col)]) << col;
            wxListItem header;
            header.SetMask(wxLIST_MASK_TEXT);
            list->GetColumn(col, header);
            EXPECT_LE(list->GetTextExtent(header.GetText()).x + 2 * kTextMargin, width) << header.GetText();
            if (std::find(texts.begin(), texts.end(), col) == texts.end()) {
                continue;
            }
            const wxString text = list->GetItemText(row, col);
            const int icon = icons && col == 0 ? kIconAndGap : 0;
            EXPECT_LE(list->GetTextExtent(text).x + kTextMargin + icon, width) << text;
        }
    }

    bool gui_{(ks::test::StartHostGui(), true)};
    ks::test::TestHost host_;
    CState& tab_{host_.NewTab()};
    std::string filters_;
    std::unique_ptr<ks::test::ProftpdPeer> ftp_;
    std::string local_;
    CServer server_;
    wxFrame* frame_{};
    CQueue* queue_{};
    CLocalListView* local_list_{};
    CRemoteListView* remote_list_{};
};

TEST_F(ColumnWidths, AtAFirstStartNamesDatesAndHeadersAreNotCut)
{
    Build();
    // Name, size and date of the file; the queue's file row by direction,
    // size and priority.
    ExpectNothingCut(local_list_, Row(local_list_, kName), {120, 80, 100, 120}, {0, 1, 3}, true);
    ExpectNothingCut(remote_list_, Row(remote_list_, kName), {80, 75, 80, 100}, {0, 1, 3}, true);
    ExpectNothingCut(queue_->GetQueueView(), 1, {180, 60, 180, 80, 60, 150}, {1, 3, 4}, false);
    const std::string window = GuiSession::Get().Display().FindWindow("^Columns$", std::chrono::seconds(30),
                                                                      [this] { host_.RunPending(); });
    GuiSession::Get().Display().Screenshot(window, "first-start", [this] { host_.RunPending(); });
}

TEST_F(ColumnWidths, StoredWidthsStayAsTheUserLeftThem)
{
    COptions::Get()->SetStringOption(OPTION_LOCALFILELIST_COLUMN_WIDTHS, wxS("70 50 60 90"));
    COptions::Get()->SetStringOption(OPTION_REMOTEFILELIST_COLUMN_WIDTHS, wxS("71 51 61 91"));
    COptions::Get()->SetStringOption(OPTION_QUEUE_COLUMN_WIDTHS, wxS("150 40 150 70 50 140"));
    Build();
    EXPECT_EQ(Widths(local_list_), (std::vector<int>{70, 50, 60, 90}));
    EXPECT_EQ(Widths(remote_list_), (std::vector<int>{71, 51, 61, 91}));
    EXPECT_EQ(Widths(queue_->GetQueueView()), (std::vector<int>{150, 40, 150, 70, 50, 140}));
}

}  // namespace
