// A server record with the logon type "interactive" against proftpd in the
// test host: the engine asks for the password when the server wants it,
// the request queue shows the password dialog, and the answer decides
// whether the tab logs in.

#include "dialog_driver.h"
#include "host_session.h"

#include "engine/kestrelon_engine.h"
#include "engine/server.h"
#include "interface/tab/async_request_queue.h"
#include "interface/tab/state.h"
#include "support/proftpd_peer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using ks::test::ClickControl;
using ks::test::GuiSession;

class InteractiveLoginHost : public ::testing::Test
{
protected:
    InteractiveLoginHost()
    {
        ks::test::ProftpdPeer::Options o;
        o.tls = false;
        ftp = std::make_unique<ks::test::ProftpdPeer>(o);
        ftp->Start();
        server.SetProtocol(INSECURE_FTP);
        server.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(ftp->Port()));
        server.SetLogonType(INTERACTIVE);
        server.SetUser(wxString::FromUTF8(ftp->User()));
    }

    // Connects while `answer` deals with the password dialog.
    bool Connect(const std::function<void(const std::string& window)>& answer)
    {
        bool connected = false;
        const std::string failure = ks::test::WhileShown([&] { connected = host.Connect(tab, server); },
                                                         [&] { answer(Display().FindWindow("^Enter password$")); });
        EXPECT_EQ(failure, "");
        EXPECT_EQ(host.RequestQueue().PendingCount(), 0u);
        return connected;
    }

    static ks::test::XvfbDisplay& Display() { return GuiSession::Get().Display(); }

    bool gui{(ks::test::StartHostGui(), true)};
    ks::test::TestHost host;
    CState& tab{host.NewTab()};
    std::unique_ptr<ks::test::ProftpdPeer> ftp;
    CServer server;
};

TEST_F(InteractiveLoginHost, ThePasswordTypedInTheDialogLogsIn)
{
    const std::string password = ftp->Password();
    EXPECT_TRUE(Connect([&](const std::string& window) {
        Display().Screenshot(window, "password");
        ks::test::TypeInto("ID_PASSWORD", password);
        ClickControl(window, "wxID_OK");
    }));
    EXPECT_TRUE(tab.IsRemoteConnected());
    ASSERT_NE(tab.GetRemoteDir(), nullptr);
}

TEST_F(InteractiveLoginHost, CancelClosesTheConnection)
{
    EXPECT_FALSE(Connect([](const std::string& window) { ClickControl(window, "wxID_CANCEL"); }));
    EXPECT_FALSE(tab.GetEngine()->IsConnected());
    EXPECT_EQ(tab.GetServer(), nullptr);
}

}  // namespace
