// A status line fed by a real download in the test host, as the transfer
// queue will feed it: the engine's transfer-status notifications start it,
// its timer fetches the engine's status while the transfer runs, and the
// empty status at the end brings back the slot's text after the file's
// size went to the slot, with the made-progress news on the way.

#include "host_session.h"

#include "engine/commands.h"
#include "engine/kestrelon_engine.h"
#include "engine/notification.h"
#include "engine/option_index.h"
#include "engine/server.h"
#include "interface/app/options.h"
#include "interface/queue/status_line_ctrl.h"
#include "interface/queue/status_line_slot.h"
#include "interface/tab/async_request_queue.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/engine_notification_dispatch.h"
#include "interface/tab/state.h"
#include "support/proftpd_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

class TabSlot final : public CStatusLineSlot
{
public:
    explicit TabSlot(CState& tab) : tab_(tab) {}
    CKestrelonEngine* GetEngine() const override { return tab_.GetEngine(); }
    Phase GetPhase() const override { return Phase::transferring; }
    const CServer& GetServer() const override { return server_; }
    void OnTransferMadeProgress() override { ++madeProgress; }
    void OnTotalSizeKnown(int64_t size) override { reportedSizes.push_back(size); }

    int madeProgress{};
    std::vector<int64_t> reportedSizes;

private:
    CState& tab_;
    CServer server_;
};

TEST(StatusLineHost, FollowsARealDownload)
{
    ks::test::StartHostGui();
    ks::test::ProftpdPeer::Options o;
    o.tls = false;
    ks::test::ProftpdPeer ftp(o);
    const std::string data(768 * 1024, 'k');
    std::ofstream(ftp.HomeDir() + "/big.bin", std::ios::binary) << data;
    ftp.Start();

    ks::test::TestHost host;
    // Slow enough for the line to follow it over a few seconds.
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_INBOUND, 256);
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    CState& tab = host.NewTab();
    CServer server;
    server.SetProtocol(INSECURE_FTP);
    server.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(ftp.Port()));
    server.SetLogonType(NORMAL);
    server.SetUser(wxString::FromUTF8(ftp.User()), wxString::FromUTF8(ftp.Password()));
    ASSERT_TRUE(host.Connect(tab, server));

    TabSlot slot(tab);
    // On a panel of its own, as on the queue's list (a frame would stretch
    // its only child).
    auto* panel = new wxPanel(&host.Frame());
    host.Frame().SendSizeEvent();
    auto* line = new CStatusLineCtrl(panel, slot, wxRect(0, 0, 800, 22));
    line->Show();
    int notifications = 0;
    host.Dispatch().SetQueueHandoff([&](CKestrelonEngine&, std::unique_ptr<CNotification> notification) {
        if (notification->GetID() == NotificationId::transferstatus) {
            ++notifications;
            line->SetTransferStatus(static_cast<CTransferStatusNotification&>(*notification).GetStatus());
        }
    });

    const std::string local = ks::test::MakeTempDir("downloads") + "/big.bin";
    tab.GetCommandQueue()->ProcessCommand(std::make_unique<CFileTransferCommand>(
        wxString::FromUTF8(local), CServerPath(wxS("/")), wxS("big.bin"), true, t_transferSettings{}));

    // Under way: the line shows the transfer, part of the file done.
    ASSERT_TRUE(host.RunUntil([&] {
        const CStatusLineCtrl::Drawn& drawn = line->GetDrawn();
        return drawn.statusText.empty() && drawn.elapsedSeconds >= 1 && drawn.permill >= 400 && drawn.permill < 900;
    }));
    EXPECT_GT(slot.madeProgress, 0);
    EXPECT_EQ(slot.reportedSizes, std::vector<int64_t>{});
    ks::test::XvfbDisplay& display = ks::test::GuiSession::Get().Display();
    const auto pump = [&] { host.RunPending(); };
    display.Screenshot(display.FindWindow("^Kestrelon test host$", std::chrono::seconds(30), pump),
                       "status-line-download", pump);

    // The end: the file's size goes to the slot once, and the text is back.
    ASSERT_TRUE(host.RunUntil([&] { return tab.IsRemoteIdle() && !line->GetDrawn().statusText.empty(); }));
    EXPECT_EQ(line->GetDrawn().statusText, wxS("Transferring"));
    EXPECT_EQ(slot.reportedSizes, std::vector<int64_t>{static_cast<int64_t>(data.size())});
    EXPECT_GE(notifications, 1);
    EXPECT_EQ(std::filesystem::file_size(local), data.size());
    panel->Destroy();
}

}  // namespace
